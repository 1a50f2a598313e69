// The engines' dialects on their own: names, statements and the rules the
// composer and the drivers take from them.
#include "data/dialects/Engines.h"
#include "data/dialects/SqlDialect.h"
#include "data/dialects/SqlScanner.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillon::data;

namespace {

// Each dialect is a reference returned by SqlDialect::of, shared by every test in this file,
// including the MariaDB tests after the namespace.
const SqlDialect &sqlServer = SqlDialect::of(Dialect::SqlServer);
const SqlDialect &sqlite = SqlDialect::of(Dialect::Sqlite);
const SqlDialect &postgres = SqlDialect::of(Dialect::PostgreSql);
const SqlDialect &mariaDb = SqlDialect::of(Dialect::MariaDb);

// Each row gives the same table name and what three engines make of it. PostgreSQL quotes capitals
// because it folds bare names to lower case. A name already quoted in any style passes through
// unchanged. A dot separates schema and table on SQL Server and PostgreSQL, but not on SQLite.
TEST(DialectNames, TableReferencesAreQuotedOnlyWhereTheEngineNeedsIt) {
  const struct {
    const char *table;
    const char *sqlServer;
    const char *sqlite;
    const char *postgres;
  } cases[] = {
      {"Docs", "Docs", "Docs", "\"Docs\""},
      {"docs", "docs", "docs", "docs"},
      {"_x1", "_x1", "_x1", "_x1"},
      {"Order Details", "[Order Details]", "\"Order Details\"", "\"Order Details\""},
      {"a]b", "[a]]b]", "\"a]b\"", "\"a]b\""},
      {"a\"b", "[a\"b]", "\"a\"\"b\"", "\"a\"\"b\""},
      {"1st", "[1st]", "\"1st\"", "\"1st\""},
      {"Таблица", "Таблица", "Таблица", "Таблица"},
      {"select", "[select]", "\"select\"", "\"select\""},
      {"Select", "[Select]", "\"Select\"", "\"Select\""},
      {"user", "[user]", "user", "\"user\""},
      {"[Order Details]", "[Order Details]", "[Order Details]", "[Order Details]"},
      {"\"Order Details\"", "\"Order Details\"", "\"Order Details\"", "\"Order Details\""},
      {"dbo.Docs", "dbo.Docs", "\"dbo.Docs\"", "dbo.\"Docs\""},
      {"sales.orders", "sales.orders", "\"sales.orders\"", "sales.orders"},
      {"\"a.b\"", "\"a.b\"", "\"a.b\"", "\"a.b\""},
      {"#temp", "#temp", "\"#temp\"", "\"#temp\""},
  };
  for (const auto &c : cases) {
    // SCOPED_TRACE puts the input name on any failure, since one loop covers all rows.
    SCOPED_TRACE(c.table);
    const QString table = QString::fromUtf8(c.table);
    EXPECT_EQ(sqlServer.tableReference(table), QString::fromUtf8(c.sqlServer));
    EXPECT_EQ(sqlite.tableReference(table), QString::fromUtf8(c.sqlite));
    EXPECT_EQ(postgres.tableReference(table), QString::fromUtf8(c.postgres));
  }
}

// Each part's quotes are removed and doubled quote characters inside are made single, as with
// "t]]y" becoming "t]y".
TEST(DialectNames, PartsOfATableNameLoseTheirQuotes) {
  EXPECT_EQ(SqlDialect::tableNameParts("t"), QStringList{"t"});
  EXPECT_EQ(SqlDialect::tableNameParts("s.t"), (QStringList{"s", "t"}));
  EXPECT_EQ(SqlDialect::tableNameParts("[s x].[t]]y]"), (QStringList{"s x", "t]y"}));
  EXPECT_EQ(SqlDialect::tableNameParts("\"a.b\".\"c\"\"d\""), (QStringList{"a.b", "c\"d"}));
  EXPECT_EQ(SqlDialect::tableNameParts("db.s.t"), (QStringList{"db", "s", "t"}));
  // Each part is quoted in the engine's own style, taken from the already split name.
  EXPECT_EQ(postgres.quotedTable("sales.\"Order.Lines\""), "\"sales\".\"Order.Lines\"");
  EXPECT_EQ(sqlServer.quotedTable("dbo.Docs"), "[dbo].[Docs]");
  // SQLite has no schemas: the full stop belongs to the name.
  EXPECT_EQ(sqlite.quotedTable("a.b"), "\"a.b\"");
}

// With true, the public schema is dropped. "Docs" stays bare even though tableReference would
// quote it, because only a part with a character such as a dot or bracket gets quotes.
TEST(DialectNames, QualifiedNamesQuoteOnlyPartsAReaderWouldTakeApart) {
  EXPECT_EQ(postgres.qualifiedName("public", "Docs", true), "Docs");
  EXPECT_EQ(postgres.qualifiedName("sales", "orders", false), "sales.orders");
  EXPECT_EQ(postgres.qualifiedName("sales", "a.b", false), "sales.\"a.b\"");
  EXPECT_EQ(sqlServer.qualifiedName("hr", "x]y", false), "hr.[x]]y]");
}

// The double blank after select is part of every expected form. On SQL Server top goes before the
// list; elsewhere limit goes at the end.
TEST(DialectStatements, TheRowLimitTakesEachEnginesForm) {
  EXPECT_EQ(sqlServer.selectStatement("Docs", "", "", 10), "select  top 10 * from Docs");
  EXPECT_EQ(sqlServer.selectStatement("Docs", "", "", std::nullopt), "select  * from Docs");
  // A limit of 0 is still written out; only std::nullopt gives no limit at all.
  EXPECT_EQ(sqlite.selectStatement("Docs", " where a = 1 ", "", 0),
            "select  * from Docs where a = 1  limit 0");
  EXPECT_EQ(postgres.selectStatement("Docs", "", "", std::nullopt), "select  * from Docs");
  // An order comes after the conditions and before the limit.
  EXPECT_EQ(postgres.selectStatement("Docs", " where a = 1 ", " order by id", 10),
            "select  * from Docs where a = 1  order by id limit 10");
  EXPECT_EQ(sqlite.selectStatement("Docs", "", " order by id", std::nullopt),
            "select  * from Docs order by id");
  EXPECT_EQ(sqlServer.selectStatement("Docs", " where a = 1 ", " order by id", 10),
            "select  top 10 * from Docs where a = 1  order by id");
}

// keyOrder follows keepsRowOrder: only PostgreSQL answers false, and only PostgreSQL gets an order
// by key.
TEST(DialectStatements, OnlyAnEngineWithoutARowOrderOfItsOwnOrdersByTheKey) {
  EXPECT_FALSE(postgres.keepsRowOrder());
  EXPECT_TRUE(sqlite.keepsRowOrder());
  EXPECT_TRUE(sqlServer.keepsRowOrder());
  EXPECT_TRUE(SqlDialect::of(Dialect::Other).keepsRowOrder());

  // Key names follow PostgreSQL's quoting: "Year" is quoted for its capital, "order" as a key
  // word, and the ones with blanks or quotes; "no" and the Cyrillic name stay bare.
  const struct {
    const char *name;
    QStringList key;
    const char *order;
  } cases[] = {
      {"no key", {}, ""},
      {"one column", {"id"}, " order by id"},
      {"composite", {"region", "no"}, " order by region, no"},
      {"mixed case", {"Year", "no"}, " order by \"Year\", no"},
      {"blank and quote", {"doc no", "a\"b"}, " order by \"doc no\", \"a\"\"b\""},
      {"key word", {"order"}, " order by \"order\""},
      {"not ASCII", {"номер"}, " order by номер"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(postgres.keyOrder(c.key), QString::fromUtf8(c.order));
    // The engines that keep their rows' order need none.
    EXPECT_EQ(sqlite.keyOrder(c.key), "");
    EXPECT_EQ(sqlServer.keyOrder(c.key), "");
  }
}

// A text held by its size comes with its first characters, cut by the
// engine; binary values and the engines that cannot cut text give none.
TEST(DialectStatements, SizedTextsComeWithTheirBeginning) {
  // "bytes" differs from "text" only in its second flag and "whole" only in its first; givesHead
  // below accepts only "text".
  const SqlDialect::SizedColumn text{"t", true, false, "text"};
  const SqlDialect::SizedColumn bytes{"v", true, true, "bytea"};
  const SqlDialect::SizedColumn whole{"n", false, false, "text"};
  EXPECT_EQ(sqlite.textHead("\"t\"", text, 256), "substr(\"t\", 1, 256)");
  EXPECT_EQ(postgres.textHead("\"t\"", text, 256), "substring(\"t\"::text from 1 for 256)");
  EXPECT_EQ(sqlServer.textHead("[t]", {"t", true, false, "ntext"}, 256), "SUBSTRING([t], 1, 256)");
  // SQL Server cuts ntext directly, but xml must first be cast to nvarchar(max).
  EXPECT_EQ(sqlServer.textHead("[x]", {"x", true, false, "xml"}, 256),
            "SUBSTRING(CAST([x] AS nvarchar(max)), 1, 256)");
  EXPECT_TRUE(SqlDialect::of(Dialect::Other).textHead("\"t\"", text, 256).isEmpty());

  for (const SqlDialect *dialect : {&sqlite, &postgres, &sqlServer}) {
    SCOPED_TRACE(int(dialect->engine()));
    EXPECT_TRUE(dialect->givesHead(text));
    EXPECT_FALSE(dialect->givesHead(bytes));
    EXPECT_FALSE(dialect->givesHead(whole));
  }
  EXPECT_FALSE(SqlDialect::of(Dialect::Other).givesHead(text));

  // Column by column: the whole one; the text's size, value and beginning;
  // the bytes' size and value; then the extra expression.
  const QString select =
      postgres.sizedSelect("select * from docs", {whole, text, bytes}, 1000, {"xmin::text"});
  const QString head = " AS \"h1\"";
  EXPECT_TRUE(select.contains("CASE WHEN " + postgres.valueLength("q.\"t\"", text) +
                              " > 1000 THEN substring(q.\"t\"::text from 1 for 256) END" + head))
      << select.toStdString();
  // Only column 1 is a text given a head, so no h0 or h2 alias may appear.
  EXPECT_FALSE(select.contains("\"h0\"") || select.contains("\"h2\"")) << select.toStdString();
  const QStringList order = {"\"c0\"", "\"s1\"", "\"c1\"", "\"h1\"", "\"s2\"", "\"c2\"", "\"x0\""};
  // Each alias must be found after the previous one. at never moves back, so a missing alias
  // (index -1) fails and the search resumes from the last good position.
  qsizetype at = 0;
  for (const QString &name : order) {
    const qsizetype found = select.indexOf(" AS " + name, at);
    EXPECT_GT(found, at) << name.toStdString() << " out of place in " << select.toStdString();
    at = qMax(at, found);
  }
  // An engine that cannot cut text adds no head column.
  EXPECT_FALSE(SqlDialect::of(Dialect::Other)
                   .sizedSelect("select * from docs", {text}, 1000)
                   .contains("\"h0\""));
}

TEST(DialectStatements, EachEngineListsItsUserTablesAndMeasuresItsValues) {
  EXPECT_EQ(sqlServer.tableListStatement(),
            "select Name from SysObjects where xType = 'U' order by Name");
  EXPECT_TRUE(sqlite.tableListStatement().contains("collate nocase"));
  EXPECT_TRUE(postgres.tableListStatement().contains("pg_table_is_visible"));
  EXPECT_EQ(sqlServer.octetLength("[v]"), "DATALENGTH([v])");
  EXPECT_EQ(postgres.octetLength("\"v\""), "octet_length(\"v\")");
  // On SQL Server a binary value's comparison also binds its length; a text's does not.
  EXPECT_TRUE(sqlServer.compareLargeValue("[v]", true).bindsLength);
  EXPECT_FALSE(sqlServer.compareLargeValue("[t]", false).bindsLength);
  EXPECT_EQ(postgres.compareLargeValue("\"v\"", true).sql, "\"v\" = ?");
  // SQL Server has no statement for read-only columns; PostgreSQL has one.
  EXPECT_TRUE(sqlServer.readOnlyColumnsStatement().isEmpty());
  EXPECT_FALSE(postgres.readOnlyColumnsStatement().isEmpty());
}

TEST(DialectRules, OnlyPostgresReadsDoubleColonsAsCasts) {
  EXPECT_TRUE(postgres.doubleColonIsCast());
  EXPECT_FALSE(sqlServer.doubleColonIsCast());
  EXPECT_FALSE(sqlite.doubleColonIsCast());
}

// Literals, quoted names, dollar quotes and comments (block comments nesting) are skipped when
// looking for a second statement. A trailing semicolon or comment still counts as one select. A
// CTE that deletes is not a plain select, and "selector" is not the select keyword.
TEST(DialectRules, SingleSelectsAreToldFromEverythingElse) {
  const struct {
    const char *sql;
    bool single;
  } cases[] = {
      {"select * from t", true},
      {"  SELECT 1;  \r\n", true},
      {"-- note\nselect 1 -- end", true},
      {"/* a /* nested */ b */ select 1", true},
      {"select ';' as a, \"x;y\" from t", true},
      {"select $$a;b$$, $q$;$q$", true},
      {"select 1; -- trailing\n", true},
      {"select 1; select 2", false},
      {"update t set a = 1; select * from t", false},
      {"with d as (delete from t returning *) select * from d", false},
      {"do $$ begin perform 1; end $$", false},
      {"selector", false},
      {"", false},
      {"-- only a comment", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(postgres.isSingleSelect(QString::fromUtf8(c.sql)), c.single);
  }
}

// What each engine reads as code, as opposed to literals, quoted names and
// comments: a '?' only there is a parameter marker of the program's.
TEST(DialectRules, MarkersAreOnlyWhatEachEngineReadsAsCode) {
  // replaceMarkers swaps each '?' that the lexicon reads as code for the callback's text, numbered
  // from 1 in order.
  const auto numbered = [](const SqlDialect &dialect, const char *sql) {
    return SqlScanner(QString::fromUtf8(sql), dialect.lexicon()).replaceMarkers([](int n) {
      return QStringLiteral("$%1").arg(n);
    });
  };
  const struct {
    const char *sql;
    const char *postgres;
  } cases[] = {
      {"select ? from t where a = '?' -- ?\n and b = ?",
       "select $1 from t where a = '?' -- ?\n and b = $2"},
      {"select $$?$$, $t$ ' ? $t$, ?", "select $$?$$, $t$ ' ? $t$, $1"},
      {"select E'\\'?', '\\', ?", "select E'\\'?', '\\', $1"},
      {"select \"?\"\"?\", ?", "select \"?\"\"?\", $1"},
      {"/* /* ? */ ? */ ?", "/* /* ? */ ? */ $1"},
      {"select x$?$ from t", "select x$$1$ from t"},
      {"select 'open ?", "select 'open ?"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(numbered(postgres, c.sql), QString::fromUtf8(c.postgres));
  }
  // SQL Server and SQLite read brackets as names; comments do not nest in
  // SQLite.
  EXPECT_EQ(numbered(sqlServer, "select [a?]], b], ? /* /* ? */ ? */"),
            "select [a?]], b], $1 /* /* ? */ ? */");
  EXPECT_EQ(numbered(sqlite, "select `?`, [?], ? /* /* ? */ ? */"),
            "select `?`, [?], $1 /* /* ? */ $2 */");

  // MySQL's rules: backslash escapes in either quote, '#' comments, "--"
  // a comment only before a blank; with ANSI_QUOTES and
  // NO_BACKSLASH_ESCAPES the standard's rules come back.
  SqlLexicon mysql{false, false, true, false, false, false, true, true, true, true};
  const auto numberedBy = [](const SqlLexicon &lexicon, const char *sql) {
    return SqlScanner(QString::fromUtf8(sql), lexicon).replaceMarkers([](int n) {
      return QStringLiteral("$%1").arg(n);
    });
  };
  // Traced: the backslash keeps '\'?' and "\"?" one literal each, and backquotes name `?`, so the
  // bare ? is $1. The # comment runs to the newline. In "1--?" the dashes have no blank after
  // them, so that ? is $2. The last bare ? is $3, and "-- ?" is a comment.
  EXPECT_EQ(numberedBy(mysql, "select '\\'?', \"\\\"?\", `?`, ? # ?\n, 1--?\n, ? -- ?"),
            "select '\\'?', \"\\\"?\", `?`, $1 # ?\n, 1--$2\n, $3 -- ?");
  // With these three changes, "a\" is a name that ends at its closing quote, and '\' is a whole
  // string, so both bare markers are numbered.
  SqlLexicon ansi = mysql;
  ansi.doubleQuotedNames = true;
  ansi.doubleQuotedStrings = false;
  ansi.backslashStrings = false;
  EXPECT_EQ(numberedBy(ansi, "select '\\', ?, \"a\\\", ?"), "select '\\', $1, \"a\\\", $2");
}

// listStart 6 is the index just after "select". Where distinct or top already stands there, or the
// statement does not begin with select, there is no place to insert a list.
TEST(DialectRules, TheTableAStatementReadsAloneIsFoundWhereThereIsOne) {
  const struct {
    const char *sql;
    const char *table; // nullptr: no sole table
    int listStart;     // -1: nothing can go before the select list
  } cases[] = {
      {"select  * from Docs", "Docs", 6},
      {"SELECT * FROM \"My T\" WHERE x = 1 ORDER BY 2 LIMIT 3;", "\"My T\"", 6},
      {"select a, b from sales.orders o where o.a > (select max(n) from u)", "sales.orders", 6},
      {"select (select n from u limit 1) as n, * from t -- from u", "t", 6},
      {"select * from t, u", nullptr, 6},
      {"select * from t join u on t.a = u.a", nullptr, 6},
      {"select * from t natural join u", nullptr, 6},
      {"select * from (select * from t) q", nullptr, 6},
      {"select * from generate_series(1, 3)", nullptr, 6},
      {"select * from t union all select * from u", nullptr, 6},
      {"select distinct * from t", "t", -1},
      {"select top 10 * from t", "t", -1},
      {"with q as (select * from t) select * from q", nullptr, -1},
      {"update t set a = 1", nullptr, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    const QString sql = QString::fromUtf8(c.sql);
    EXPECT_EQ(postgres.soleTable(sql),
              c.table ? std::optional(QString::fromUtf8(c.table)) : std::optional<QString>());
    EXPECT_EQ(postgres.selectListStart(sql),
              c.listStart < 0 ? std::optional<qsizetype>() : std::optional<qsizetype>(c.listStart));
  }
}

// The statements of the row protocol, each engine's own; SQL Server's are
// checked here, without a server.
TEST(DialectStatements, RowsAreFoundCheckedAndSlicedEachEnginesWay) {
  // SQL Server puts the row count as TOP before the list, PostgreSQL as LIMIT at the end; with no
  // count, neither is written.
  EXPECT_EQ(sqlServer.selectWhere("DATALENGTH([v]), [rv]", "[dbo].[Docs]", "[id] = ?", 2),
            "SELECT TOP 2 DATALENGTH([v]), [rv] FROM [dbo].[Docs] WHERE [id] = ?");
  EXPECT_EQ(postgres.selectWhere("1", "\"t\"", "\"k\" = ?", 2),
            "SELECT 1 FROM \"t\" WHERE \"k\" = ? LIMIT 2");
  EXPECT_EQ(sqlServer.selectWhere("[v]", "[t]", "1 = 1"), "SELECT [v] FROM [t] WHERE 1 = 1");

  // Only binary values are sliced on SQL Server: text arrives converted.
  EXPECT_EQ(sqlServer.slice("[v]", true), "SUBSTRING([v], ?, ?)");
  // SQL Server has no slice statement for text, since text arrives already converted.
  EXPECT_TRUE(sqlServer.slice("[t]", false).isEmpty());
  EXPECT_TRUE(sqlite.slice("\"v\"", true).isEmpty()) << "SQLite reads through blob handles";
  EXPECT_TRUE(postgres.slice("\"t\"", false).contains("\"t\"::text"));

  // Row versions: a column of the table's own on SQL Server, found in its
  // catalogue; the engine's on the others.
  EXPECT_TRUE(sqlServer.rowVersion().isEmpty());
  // SQL Server's row version is a column found through its catalogue, with the table bound as the
  // OBJECT_ID parameter.
  EXPECT_EQ(sqlServer.rowVersionColumnStatement(),
            "SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(?) AND system_type_id = 189");
  EXPECT_EQ(postgres.rowVersion(), "xmin::text");
  EXPECT_FALSE(postgres.rowVersionIsCoarse());
  EXPECT_TRUE(sqlite.rowVersionIsCoarse());
  EXPECT_TRUE(SqlDialect::of(Dialect::Other).rowVersionColumnStatement().isEmpty());

  // Locators: where a row of a keyless table is, compared in its own type.
  EXPECT_TRUE(sqlServer.rowLocator().empty());
  // PostgreSQL's second locator compares ctid after casting the bound value to tid; SQLite's only
  // locator selects rowid.
  ASSERT_EQ(postgres.rowLocator().size(), 2u);
  EXPECT_EQ(postgres.rowLocator()[1].compare, "ctid = CAST(? AS tid)");
  ASSERT_EQ(sqlite.rowLocator().size(), 1u);
  EXPECT_EQ(sqlite.rowLocator()[0].select, "rowid");

  // Text is measured in the bytes the client receives.
  EXPECT_TRUE(postgres.valueLength("\"t\"", {"t", true, false, "text"})
                  .contains("convert_to(\"t\"::text, pg_catalog.pg_client_encoding())"));
  EXPECT_EQ(postgres.valueLength("\"v\"", {"v", true, true, "bytea"}), "octet_length(\"v\")");
  EXPECT_TRUE(postgres.updateReturns());
  EXPECT_FALSE(sqlServer.updateReturns());
}

} // namespace

// MariaDB and MySQL quote with backquotes in every SQL_MODE, a backquote
// inside doubled; reserved words and names of digits only need them.
TEST(MariaDbDialect, NamesAndStatements) {
  EXPECT_EQ(mariaDb.quote(QStringLiteral("a`b")), QStringLiteral("`a``b`"));
  EXPECT_EQ(mariaDb.quoteIfNeeded(QStringLiteral("Docs")), QStringLiteral("Docs"));
  // Non-ASCII letters, digits after a letter, and a dollar sign stay bare.
  EXPECT_EQ(mariaDb.quoteIfNeeded(QStringLiteral("Фото_1$")), QStringLiteral("Фото_1$"));
  // Each name, whether a reserved word in any case, all digits, or containing a blank, dot or
  // double quote, must start with a backquote.
  for (const char *name : {"order", "Key", "123", "my table", "a.b", "a\"b"})
    EXPECT_EQ(mariaDb.quoteIfNeeded(QString::fromUtf8(name)).front(), QLatin1Char('`')) << name;
  // The where clause has no trailing blank here, so only one blank comes before limit.
  EXPECT_EQ(
      mariaDb.selectStatement(QStringLiteral("Docs"), QStringLiteral(" where id = 5"), {}, 10),
      QStringLiteral("select  * from Docs where id = 5 limit 10"));
  EXPECT_TRUE(mariaDb.keepsRowOrder());
  // The # comment hides the second statement, so this is still one select.
  EXPECT_TRUE(mariaDb.isSingleSelect(QStringLiteral("select 1 # ; select 2")));
  EXPECT_FALSE(mariaDb.isSingleSelect(QStringLiteral("select 1; select 2")));
  // A subquery keeps its order only with a LIMIT.
  const auto wrappedCount = [](const char *sql) {
    return mariaDb.countSelect(QString::fromUtf8(sql));
  };
  // An ORDER BY without a LIMIT gets a LIMIT of the largest unsigned 64-bit value, which keeps the
  // order inside the count's subquery without dropping rows.
  EXPECT_TRUE(wrappedCount("select * from t order by id").contains("LIMIT 18446744073709551615"));
  // No huge LIMIT is added when the query already has a LIMIT, when the order sits only in an
  // inner subquery, or when "order" appears only inside a string literal.
  EXPECT_FALSE(
      wrappedCount("select * from t order by id limit 5").contains("18446744073709551615"));
  EXPECT_FALSE(wrappedCount("select * from (select * from t order by id) x")
                   .contains("18446744073709551615"));
  EXPECT_FALSE(wrappedCount("select 'order' from t").contains("18446744073709551615"));
}

// SQL_MODE decides what quotes mean: with NO_BACKSLASH_ESCAPES a backslash
// ends no string, with ANSI_QUOTES "..." is a name without escapes.
TEST(MariaDbDialect, QuotesFollowTheSqlMode) {
  // With backslash escapes, 'a\'; select 2' is a single literal. Without them, the literal ends
  // after the backslash and "; select 2" makes a second statement.
  const QString escaped = QStringLiteral("select 'a\\'; select 2'");
  EXPECT_TRUE(mariaDbDialect(false, false).isSingleSelect(escaped));
  EXPECT_FALSE(mariaDbDialect(false, true).isSingleSelect(escaped));
  // The first argument turns on ANSI_QUOTES: the double-quoted text becomes a name without
  // escapes, so it ends at the backslash and the semicolon splits the text.
  const QString doubled = QStringLiteral("select \"a\\\"; select 2\"");
  EXPECT_TRUE(mariaDbDialect(false, false).isSingleSelect(doubled));
  EXPECT_FALSE(mariaDbDialect(true, false).isSingleSelect(doubled));
}
