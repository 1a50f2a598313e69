#pragma once

#include "data/FieldKind.h"
#include "data/dialects/SqlScanner.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillon::data {

// The engine a connection reaches, which decides its statement dialect.
enum class Dialect { SqlServer, Sqlite, PostgreSql, MariaDb, Other };

// Everything engine-specific in the SQL the program writes: quoting, the
// row limit, the table list, length functions, catalogue lookups and the
// rules the engine applies to names and text. One object per engine, used
// by the statement composer and the drivers alike.
class SqlDialect {
public:
  virtual ~SqlDialect() = default;

  // The dialect of `engine`; Other (an ODBC source of unknown kind) writes
  // statements as SQL Server does and quotes names the SQL standard's way.
  static const SqlDialect &of(Dialect engine);

  virtual Dialect engine() const = 0;

  // A column of a statement that sizedSelect wraps.
  struct SizedColumn {
    QString name;
    bool sized = false;  // a large value, given as its length first
    bool binary = false; // bytes, not text
    QString typeName;    // the engine's own
  };

  // ---- names

  // `name` quoted the engine's way, whatever it holds.
  virtual QString quote(const QString &name) const = 0;
  // True when `name` written unquoted means the same name: a regular
  // identifier of the engine that is no keyword.
  virtual bool standsUnquoted(const QString &name) const = 0;
  QString quoteIfNeeded(const QString &name) const;

  // The parts of a table name as the table list or a driver gives it ("t",
  // "s.t", "\"a.b\"", "[s].[t]"), their quotes removed.
  static QStringList tableNameParts(const QString &name);
  // A table name ready for a statement the user's filter joins: each part
  // quoted where it needs it, a part already quoted left as written. SQLite
  // knows no schemas, so there the name is one identifier.
  virtual QString tableReference(const QString &table) const;
  // A table name with every part quoted, for the statements the program
  // writes itself.
  virtual QString quotedTable(const QString &table) const;
  // A schema-qualified name as the drivers keep it: the schema left out
  // where `schemaIsImplied`, a part that a reader would take apart (holding
  // '.', quotes or brackets) quoted.
  QString qualifiedName(const QString &schema, const QString &table, bool schemaIsImplied) const;

  // ---- statements

  // The SELECT of table mode over `table` (as written by tableReference),
  // with the condition text `where` (empty or beginning with " where "),
  // the order `order` (empty or as keyOrder gives it) and the row limit
  // when the filter applies.
  virtual QString selectStatement(const QString &table, const QString &where, const QString &order,
                                  std::optional<quint32> limit) const = 0;
  // Whether a SELECT without ORDER BY gives a table's rows in an order that
  // a write leaves alone (the rowid's, a clustered index's). Where it does
  // not, a row that is written moves, and table mode orders by the key.
  virtual bool keepsRowOrder() const { return true; }
  // " order by " and the columns `key`, each quoted where it needs it,
  // where the engine keeps no row order of its own; empty elsewhere and
  // for an empty key.
  QString keyOrder(const QStringList &key) const;
  // The user tables of the connected database, one column Name, ordered by
  // name without regard to letter case.
  virtual QString tableListStatement() const = 0;
  // The length in bytes of a large value column (quoted).
  virtual QString octetLength(const QString &column) const = 0;
  // The same for a column of a result that is text or bytes of any type.
  virtual QString valueLength(const QString &column, const SizedColumn &sized) const {
    Q_UNUSED(sized);
    return octetLength(column);
  }
  // A column's value where a CASE may give it.
  virtual QString caseValue(const QString &column, const SizedColumn &sized) const {
    Q_UNUSED(sized);
    return column;
  }

  // The first `characters` characters of a text column (quoted) of a
  // result, read without the rest of the value where the engine can; empty
  // where the engine cannot cut the column's text so.
  virtual QString textHead(const QString &column, const SizedColumn &sized, int characters) const {
    Q_UNUSED(column);
    Q_UNUSED(sized);
    Q_UNUSED(characters);
    return {};
  }
  // Whether sizedSelect gives the beginning of a sized column too: a text
  // the engine can cut (textHead).
  bool givesHead(const SizedColumn &column) const;

  // A SELECT over `statement`, a single SELECT, that gives its columns in
  // order as c0, c1, ...; a sized one as two: its length in bytes (s0, s1,
  // ...), then its value where that is at most `inlineLimit` bytes, else
  // NULL; a sized one that givesHead as three, the third its first
  // kTextHeadCharacters characters where the value is larger, else NULL
  // (h0, h1, ...). The large values that are not needed are never read.
  // The expressions `extra` (over the statement's columns as q."name")
  // follow as x0, x1, ...
  QString sizedSelect(const QString &statement, const std::vector<SizedColumn> &columns,
                      qint64 inlineLimit, const QStringList &extra = {}) const;

  // SELECT `columns` FROM `table` (quoted) WHERE `condition`, at most
  // `rows` rows when given.
  virtual QString selectWhere(const QString &columns, const QString &table,
                              const QString &condition, std::optional<int> rows = {}) const;
  // Whether an UPDATE takes a RETURNING list, which gives the changed rows'
  // new values in the same statement.
  virtual bool updateReturns() const { return false; }
  // Whether the engine reads the whole old row, large values included, to
  // give a RETURNING list; its locator stays where no key is written.
  virtual bool returningReadsWholeRow() const { return false; }

  // A SELECT of the number of rows `statement`, a single SELECT, gives.
  QString countSelect(const QString &statement) const;

  // ---- rows

  // A text that the engine changes whenever another client writes a row,
  // as an expression over the row an UPDATE or a SELECT of one table is at;
  // empty where the engine keeps none.
  virtual QString rowVersion() const { return {}; }
  // Where the engine keeps no version of its own: an expression over a row
  // of a table with the columns `columns` whose text changes whenever any
  // of the row's values does (a digest of them); empty where the engine
  // keeps versions.
  virtual QString contentVersion(const QStringList &columns) const {
    Q_UNUSED(columns);
    return {};
  }
  // Whether the version changes with writes to other rows too (a whole
  // database's), so that a changed version alone does not mean a changed
  // row.
  virtual bool rowVersionIsCoarse() const { return false; }

  // One part of what the engine itself names a row by where its table has
  // no key: `select` gives it as text in a SELECT of the table, `compare`
  // holds one '?' for that text.
  struct LocatorPart {
    QString name;
    QString select;
    QString compare;
  };
  // A statement with one parameter, a table name as the drivers keep it,
  // giving the name of the table's column whose values the engine changes
  // with every write of a row (SQL Server's rowversion); empty where the
  // engine keeps row versions otherwise.
  virtual QString rowVersionColumnStatement() const { return {}; }

  // The engine's row locator, unique among the rows of one table for as
  // long as the row version stays; empty where the engine has none.
  virtual std::vector<LocatorPart> rowLocator() const { return {}; }

  // A slice of a large value column: an expression with two '?', the
  // 1-based start and the length, in bytes for binary values and in
  // characters for text; empty where the engine's driver streams values
  // itself (SQLite's blob handles) or cannot measure text in the bytes it
  // delivers.
  virtual QString slice(const QString &column, bool binary) const {
    Q_UNUSED(column);
    Q_UNUSED(binary);
    return {};
  }

  // Where the engine reads a large value whole however little of it a
  // statement asks for: one SELECT that gives the value of `column`
  // (quoted) in the one row of `table` (quoted) that `condition` finds in
  // pieces, one row each, so that the value is read once. Its rows give
  // the piece's number from 0, the value's length in bytes (NULL for NULL)
  // and the piece, text as UTF-8. Its first parameters are the byte to
  // start at, the first piece's length, the longest piece and the most
  // pieces; the condition's follow. The first row comes even for an empty
  // value. Empty where slices are read instead.
  virtual QString piecesSelect(const QString &column, const QString &table,
                               const QString &condition, bool binary) const {
    Q_UNUSED(column);
    Q_UNUSED(table);
    Q_UNUSED(condition);
    Q_UNUSED(binary);
    return {};
  }

  // How a row criterion compares a large value held in memory: `sql` holds
  // one '?', for the value or, when `bindsLength`, for its length in bytes.
  struct Comparison {
    QString sql;
    bool bindsLength = false;
  };
  virtual Comparison compareLargeValue(const QString &column, bool binary) const;

  // A statement with one parameter, a table name as the drivers keep it,
  // listing the columns (one column, their names) that a write may not set:
  // generated columns, identities always assigned by the engine, columns of
  // views that cannot be updated through them. Empty where the driver finds
  // them otherwise.
  virtual QString readOnlyColumnsStatement() const { return {}; }

  // ---- staging: a new value written into a table of its own before the
  // row takes it, where the driver writes values so

  // Creates a temporary table `name` for a value, bytes or text, in pieces
  // (n, v) numbered from 1; it goes at the commit at the latest. Empty
  // where the engine stages nothing.
  virtual QString stagingTableStatement(const QString &name, bool binary) const {
    Q_UNUSED(name);
    Q_UNUSED(binary);
    return {};
  }
  // The value the table's pieces make (`onePiece`: the table holds one), as
  // `type`, for the UPDATE to assign.
  virtual QString stagedValue(const QString &name, bool binary, bool onePiece,
                              const QString &type) const {
    Q_UNUSED(name);
    Q_UNUSED(binary);
    Q_UNUSED(onePiece);
    Q_UNUSED(type);
    return {};
  }
  // The declared type of a column, "numeric(10,2)", "json": one row, one
  // value; two parameters, the table as the drivers keep it and the
  // column.
  virtual QString columnTypeStatement() const { return {}; }

  // ---- rules

  // How the engine reads quotes and comments in a statement's text.
  virtual SqlLexicon lexicon() const = 0;
  // True when `sql` is a single SELECT, comments and a final ';' aside:
  // the one kind of statement a server-side cursor can read.
  bool isSingleSelect(const QString &sql) const;
  // Where columns may be put in front of the select list of `sql`, a single
  // SELECT without DISTINCT: just after its SELECT. nullopt otherwise.
  std::optional<qsizetype> selectListStart(const QString &sql) const;
  // The table a single SELECT reads, as it names it, when it reads that one
  // table alone (no join, no second table, no UNION); nullopt otherwise.
  std::optional<QString> soleTable(const QString &sql) const;

  // True where "::" is the engine's cast, which the parameter-marker rule
  // must leave alone.
  virtual bool doubleColonIsCast() const { return false; }
  // The largest large value the engine keeps, in bytes.
  virtual qint64 largestValue() const = 0;
  // Whether a column of the kind holds text that the engine checks: a zero
  // byte would end the value, and bytes must be characters of the
  // database's encoding (textEncodingStatement).
  virtual bool checksText(FieldKind) const { return false; }
  // A SELECT of one value: the name of the encoding text is checked against;
  // empty where no text is checked.
  virtual QString textEncodingStatement() const { return {}; }
  // Declared text lengths above this are the engine's unbounded text
  // (SQL Server's (max), PostgreSQL's varchar without a length).
  virtual qint64 longestBoundedText() const = 0;

protected:
  // `body`, a single SELECT without its final ';', written so that as a
  // subquery it still gives its rows in the order it names.
  virtual QString keepingOrder(const QString &body) const { return body; }

private:
  // `statement` as a subquery q, without its final ';'.
  QString wrapped(const QString &statement) const;
};

} // namespace quillon::data
