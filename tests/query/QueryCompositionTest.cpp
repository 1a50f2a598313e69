/*
 * Pins the exact text of two query functions: composeTableStatement, which builds a table's select
 * from a filter, a dialect and optionally a key, and markParameters, which turns named colon
 * parameters into ? markers and lists their names. Most tests are tables of cases run through one
 * shared expectation, compared as whole strings, so every blank counts, the doubled blank after
 * "select" included. The table tests cover SQL Server's top form, the trailing limit of SQLite and
 * PostgreSQL, quoting of table and key names, and PostgreSQL's ordering by the key.
 */
#include "query/ParameterMarkers.h"
#include "query/StatementComposer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillon;
using namespace quillon::query;
using data::Dialect;

namespace {

// Blanks written as ␣ in the expectations, so runs of them can be counted.
QString blanks(const char *text) {
  // Swaps each ␣ for a real blank, so an expectation written with ␣ compares against the composed
  // text while its runs of blanks stay countable.
  return QString::fromUtf8(text).replace(u'␣', u' ');
}

// The limit defaults to 10, which the expectations show as "top␣10" or "limit␣10"; rows are copied
// in the order given.
FilterState filterWith(std::initializer_list<ConditionRow> rows, quint32 top = 10) {
  FilterState filter;
  filter.topCount = top;
  filter.rows = rows;
  return filter;
}

// The cases show that an unapplied filter drops both the top and the where clause. A first row
// with an empty field gives no conditions at all, even when later rows are filled. quint32(-5)
// wraps to 4294967296 - 5 = 4294967291 and is printed unsigned. The CR LF inside a value becomes a
// single blank. A trailing empty row still adds "␣and␣" and its empty parts.
TEST(TableStatement, WorkedExamplesOnSqlServer) {
  const struct {
    const char *name;
    bool applied;
    FilterState filter;
    const char *expected;
  } cases[] = {
      {"applied, none", true, FilterState{}, "select␣␣top␣10␣*␣from␣Docs"},
      {"not applied", false, filterWith({{"ID", "=", "5"}}), "select␣␣*␣from␣Docs"},
      {"one condition", true, filterWith({{"ID", "=", "5"}}),
       "select␣␣top␣10␣*␣from␣Docs␣where␣ID␣=␣5␣"},
      {"two conditions", true, filterWith({{"ID", ">", "5"}, {"Name", "LIKE", "'a%'"}}),
       "select␣␣top␣10␣*␣from␣Docs␣where␣ID␣>␣5␣␣and␣Name␣LIKE␣'a%'␣"},
      {"list value", true, filterWith({{"Kind", "IN", "(1,2)"}}),
       "select␣␣top␣10␣*␣from␣Docs␣where␣Kind␣IN␣(1,2)␣"},
      {"limit 0", true, filterWith({{}}, 0), "select␣␣top␣0␣*␣from␣Docs"},
      {"then an empty row", true, filterWith({{"ID", "=", "5"}, {}}),
       "select␣␣top␣10␣*␣from␣Docs␣where␣ID␣=␣5␣␣and␣␣␣␣"},
      {"limit read from -5", true, filterWith({{}}, quint32(-5)),
       "select␣␣top␣4294967291␣*␣from␣Docs"},
      {"value across two lines", true, filterWith({{"Name", "=", "'a\r\nb'"}}),
       "select␣␣top␣10␣*␣from␣Docs␣where␣Name␣=␣'a␣b'␣"},
      {"first field empty means no conditions", true,
       filterWith({{"", "=", "5"}, {"ID", "=", "1"}}), "select␣␣top␣10␣*␣from␣Docs"},
  };
  // SCOPED_TRACE puts the case's name on any failure, since every case goes through the same
  // expectation.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composeTableStatement("Docs", c.applied, c.filter, Dialect::SqlServer),
              blanks(c.expected));
  }
}

// Neither dialect has a top: each case expects the limit last, after any where clause.
TEST(TableStatement, SqliteAndPostgresPutTheLimitLast) {
  // PostgreSQL would fold an unquoted Docs to docs.
  for (const auto &[dialect, docs] :
       {std::pair{Dialect::Sqlite, "Docs"}, std::pair{Dialect::PostgreSql, "\"Docs\""}}) {
    // The table is left bare for SQLite and double-quoted for PostgreSQL; only the part after it
    // differs between the three expectations.
    const QString from = blanks("select␣␣*␣from␣") + QLatin1String(docs);
    EXPECT_EQ(composeTableStatement("Docs", true, FilterState{}, dialect),
              from + blanks("␣limit␣10"));
    EXPECT_EQ(composeTableStatement("Docs", true, filterWith({{"ID", "=", "5"}}), dialect),
              from + blanks("␣where␣ID␣=␣5␣␣limit␣10"));
    // With the filter not applied there is neither a condition nor a limit, only the from part.
    EXPECT_EQ(composeTableStatement("Docs", false, filterWith({{"ID", "=", "5"}}), dialect), from);
  }
}

// Brackets for SQL Server around a name with a blank, double quotes for PostgreSQL around mixed
// case and for SQLite around the keyword select, and a dotted name quoted part by part.
TEST(TableStatement, TheTableIsQuotedWhereTheEngineNeedsIt) {
  EXPECT_EQ(composeTableStatement("Order Details", true, FilterState{}, Dialect::SqlServer),
            blanks("select␣␣top␣10␣*␣from␣[Order␣Details]"));
  EXPECT_EQ(composeTableStatement("MixedCase", true, FilterState{}, Dialect::PostgreSql),
            blanks("select␣␣*␣from␣\"MixedCase\"␣limit␣10"));
  EXPECT_EQ(composeTableStatement("select", false, FilterState{}, Dialect::Sqlite),
            blanks("select␣␣*␣from␣\"select\""));
  EXPECT_EQ(composeTableStatement("Sales.Orders", false, FilterState{}, Dialect::PostgreSql),
            blanks("select␣␣*␣from␣\"Sales\".\"Orders\""));
}

// PostgreSQL gives a heap's rows as they lie, and a written row lies
// elsewhere: its table mode orders by the key, after the conditions and
// before the limit. The engines that keep an order of their own are left
// as they were.
TEST(TableStatement, PostgresOrdersByTheKeyTheOthersNeedNone) {
  // key holds the key columns passed to the composer; postgres is the text expected from
  // PostgreSQL for the same inputs.
  const struct {
    const char *name;
    bool applied;
    FilterState filter;
    QStringList key;
    const char *postgres;
  } cases[] = {
      {"no key", true, FilterState{}, {}, "select␣␣*␣from␣\"Docs\"␣limit␣10"},
      {"key, filter off",
       false,
       filterWith({{"ID", "=", "5"}}),
       {"id"},
       "select␣␣*␣from␣\"Docs\"␣order␣by␣id"},
      {"key and limit",
       true,
       FilterState{},
       {"id"},
       "select␣␣*␣from␣\"Docs\"␣order␣by␣id␣limit␣10"},
      {"key, condition and limit",
       true,
       filterWith({{"ID", ">", "5"}}),
       {"id"},
       "select␣␣*␣from␣\"Docs\"␣where␣ID␣>␣5␣␣order␣by␣id␣limit␣10"},
      {"composite key",
       true,
       filterWith({{}}, 3),
       {"region", "no"},
       "select␣␣*␣from␣\"Docs\"␣order␣by␣region,␣no␣limit␣3"},
      {"quoted names",
       false,
       FilterState{},
       {"Year", "doc no", "select"},
       "select␣␣*␣from␣\"Docs\"␣order␣by␣\"Year\",␣\"doc␣no\",␣\"select\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composeTableStatement("Docs", c.applied, c.filter, Dialect::PostgreSql, c.key),
              blanks(c.postgres));
    // For SQLite and SQL Server, passing the key must give exactly the text composed without one.
    for (const Dialect other : {Dialect::Sqlite, Dialect::SqlServer})
      EXPECT_EQ(composeTableStatement("Docs", c.applied, c.filter, other, c.key),
                composeTableStatement("Docs", c.applied, c.filter, other));
  }
  // On SQL Server the key adds no order by, and the dotted name is left as written.
  EXPECT_EQ(composeTableStatement("Sales.Orders", true, FilterState{}, Dialect::SqlServer, {"id"}),
            blanks("select␣␣top␣10␣*␣from␣Sales.Orders"));
}

// Single, double and back quotes each hide a colon, so the text comes back unchanged and no
// parameter is named.
TEST(ParameterMarkers, ColonsInsideQuotesAreHarmless) {
  for (const char *text :
       {"where t = '12:30'", "where t = \"12:30\"", "where t = `12:30`", "select 1"}) {
    SCOPED_TRACE(text);
    const MarkedStatement marked = markParameters(text);
    EXPECT_EQ(marked.text, QString::fromUtf8(text));
    EXPECT_TRUE(marked.parameters.isEmpty());
  }
  // Any quote closes the part another one opened.
  const MarkedStatement mixed = markParameters("'a\" :p");
  EXPECT_EQ(mixed.text, "'a\" ?");
  EXPECT_EQ(mixed.parameters, QStringList{"p"});
}

// Each case traces the marker rules. The colon in "12:30" outside quotes starts a parameter named
// 30. A doubled colon collapses to one literal colon and marks nothing, so ":::x" gives ":" then a
// marker for x. A name in single or double quotes may hold blanks. A colon with no name after it
// stays as it is, and line ends pass through unchanged.
TEST(ParameterMarkers, UnquotedColonsBecomeMarkers) {
  const struct {
    const char *text;
    const char *expected;
    QStringList parameters;
  } cases[] = {
      {"where t = 12:30", "where t = 12?", {"30"}},
      {"select a::int", "select a:int", {}},
      {"select '1'::int", "select '1':int", {}},
      {"x :a b", "x ? b", {"a"}},
      {"(:a,:b)", "(?,?)", {"a", "b"}},
      {":a;:b", "?;?", {"a", "b"}},
      {":a\r\n:b\n", "?\r\n?\n", {"a", "b"}},
      {":'my name' x", "? x", {"my name"}},
      {":\"a b\",1", "?,1", {"a b"}},
      {"ends with:", "ends with:", {}},
      {":::x", ":?", {"x"}},
      {"", "", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const MarkedStatement marked = markParameters(QString::fromUtf8(c.text));
    EXPECT_EQ(marked.text, QString::fromUtf8(c.expected));
    EXPECT_EQ(marked.parameters, c.parameters);
  }
}

// With the second argument true, a doubled colon stays as two colons, as a cast needs, while :b
// still becomes a marker.
TEST(ParameterMarkers, PostgresCastsPassUnchangedAndNamesStillMark) {
  const MarkedStatement cast = markParameters("select 1::int, x::text from t where a = :b", true);
  EXPECT_EQ(cast.text, "select 1::int, x::text from t where a = ?");
  EXPECT_EQ(cast.parameters, QStringList{"b"});
}

} // namespace
