/*
 * Describes SQLite's SQL dialect for the data layer: how to quote and recognise names, how to
 * refer to tables, and the SQL text for listing tables, selecting rows, measuring and cutting
 * values, and versioning and locating rows. The keyword table is read once by the check for names
 * that can stand unquoted. The dialect object holds no state, and one instance is handed out by
 * reference from sqliteDialect().
 */
#include "data/dialects/Engines.h"

#include <QRegularExpression>

#include <limits>

namespace quillon::data {

namespace {

// SQLite's keywords (sqlite3_keyword_name); some may stand as names, but a
// quoted one always does.
const char *const kKeywords[] = {"ABORT",
                                 "ACTION",
                                 "ADD",
                                 "AFTER",
                                 "ALL",
                                 "ALTER",
                                 "ALWAYS",
                                 "ANALYZE",
                                 "AND",
                                 "AS",
                                 "ASC",
                                 "ATTACH",
                                 "AUTOINCREMENT",
                                 "BEFORE",
                                 "BEGIN",
                                 "BETWEEN",
                                 "BY",
                                 "CASCADE",
                                 "CASE",
                                 "CAST",
                                 "CHECK",
                                 "COLLATE",
                                 "COLUMN",
                                 "COMMIT",
                                 "CONFLICT",
                                 "CONSTRAINT",
                                 "CREATE",
                                 "CROSS",
                                 "CURRENT",
                                 "CURRENT_DATE",
                                 "CURRENT_TIME",
                                 "CURRENT_TIMESTAMP",
                                 "DATABASE",
                                 "DEFAULT",
                                 "DEFERRABLE",
                                 "DEFERRED",
                                 "DELETE",
                                 "DESC",
                                 "DETACH",
                                 "DISTINCT",
                                 "DO",
                                 "DROP",
                                 "EACH",
                                 "ELSE",
                                 "END",
                                 "ESCAPE",
                                 "EXCEPT",
                                 "EXCLUDE",
                                 "EXCLUSIVE",
                                 "EXISTS",
                                 "EXPLAIN",
                                 "FAIL",
                                 "FILTER",
                                 "FIRST",
                                 "FOLLOWING",
                                 "FOR",
                                 "FOREIGN",
                                 "FROM",
                                 "FULL",
                                 "GENERATED",
                                 "GLOB",
                                 "GROUP",
                                 "GROUPS",
                                 "HAVING",
                                 "IF",
                                 "IGNORE",
                                 "IMMEDIATE",
                                 "IN",
                                 "INDEX",
                                 "INDEXED",
                                 "INITIALLY",
                                 "INNER",
                                 "INSERT",
                                 "INSTEAD",
                                 "INTERSECT",
                                 "INTO",
                                 "IS",
                                 "ISNULL",
                                 "JOIN",
                                 "KEY",
                                 "LAST",
                                 "LEFT",
                                 "LIKE",
                                 "LIMIT",
                                 "MATCH",
                                 "MATERIALIZED",
                                 "NATURAL",
                                 "NO",
                                 "NOT",
                                 "NOTHING",
                                 "NOTNULL",
                                 "NULL",
                                 "NULLS",
                                 "OF",
                                 "OFFSET",
                                 "ON",
                                 "OR",
                                 "ORDER",
                                 "OTHERS",
                                 "OUTER",
                                 "OVER",
                                 "PARTITION",
                                 "PLAN",
                                 "PRAGMA",
                                 "PRECEDING",
                                 "PRIMARY",
                                 "QUERY",
                                 "RAISE",
                                 "RANGE",
                                 "RECURSIVE",
                                 "REFERENCES",
                                 "REGEXP",
                                 "REINDEX",
                                 "RELEASE",
                                 "RENAME",
                                 "REPLACE",
                                 "RESTRICT",
                                 "RETURNING",
                                 "RIGHT",
                                 "ROLLBACK",
                                 "ROW",
                                 "ROWS",
                                 "SAVEPOINT",
                                 "SELECT",
                                 "SET",
                                 "TABLE",
                                 "TEMP",
                                 "TEMPORARY",
                                 "THEN",
                                 "TIES",
                                 "TO",
                                 "TRANSACTION",
                                 "TRIGGER",
                                 "UNBOUNDED",
                                 "UNION",
                                 "UNIQUE",
                                 "UPDATE",
                                 "USING",
                                 "VACUUM",
                                 "VALUES",
                                 "VIEW",
                                 "VIRTUAL",
                                 "WHEN",
                                 "WHERE",
                                 "WINDOW",
                                 "WITH",
                                 "WITHOUT",
                                 nullptr};

// Every member depends only on its arguments and constants, so one shared instance can serve all
// callers.
class Sqlite : public SqlDialect {
public:
  Dialect engine() const override { return Dialect::Sqlite; }

  // Adds [name] and `name` as name forms alongside double quotes, since SQLite accepts both; every
  // other field of the lexicon keeps its default.
  SqlLexicon lexicon() const override {
    SqlLexicon lexicon;
    lexicon.bracketedNames = true;
    lexicon.backquotedNames = true;
    return lexicon;
  }

  // Doubles each embedded double quote before wrapping the name, so it stays one identifier: a"b
  // becomes "a""b".
  QString quote(const QString &name) const override {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
  }

  // True only for a name that needs no quotes: it must fit the pattern and must not be a keyword.
  bool standsUnquoted(const QString &name) const override {
    // The pattern needs a letter or underscore first, then letters, digits, underscores or $. So
    // price$2 passes, 2x and my-col fail, and order passes the pattern but is rejected as a
    // keyword. Function-local statics are built once, on the first call.
    static const QRegularExpression regular(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_$]*$"));
    // kKeywords ends in nullptr, which marks where the list stops.
    static const QSet<QString> keywords = keywordSet(kKeywords);
    return regular.match(name).hasMatch() && !isKeyword(keywords, name);
  }

  // A database file has no schemas: a name with a full stop is one name.
  QString tableReference(const QString &table) const override {
    // A name that already starts with a quoting character is taken as already quoted and passed
    // through unchanged.
    if (table.startsWith(QLatin1Char('"')) || table.startsWith(QLatin1Char('[')) ||
        table.startsWith(QLatin1Char('`')))
      return table;
    return quoteIfNeeded(table);
  }

  // Unlike tableReference, this always quotes, even a name that is already quoted: "t" becomes
  // """t""".
  QString quotedTable(const QString &table) const override { return quote(table); }

  QString selectStatement(const QString &table, const QString &where, const QString &order,
                          std::optional<quint32> limit) const override {
    // Only whether a limit is present matters, not its value: a limit of 0 still yields " limit
    // 0", and no limit yields an empty tail.
    const QString tail = limit ? QStringLiteral(" limit ") + QString::number(*limit) : QString();
    // The where and order parts are joined with no separator, so each must bring its own leading
    // space. For example, table t with " where a = ?", " order by a" and limit 10 gives "select  *
    // from t where a = ? order by a limit 10".
    return QStringLiteral("select  * from ") + table + where + order + tail;
  }

  QString tableListStatement() const override {
    // Lists tables only, not views. The ^ escape makes the underscore literal; otherwise LIKE
    // would treat it as a one-character wildcard and also drop a name such as sqlitex. Sorting by
    // name a second time fixes the order of names that differ only in case.
    return QStringLiteral("select name as Name from sqlite_master where type = 'table' and "
                          "name not like 'sqlite^_%' escape '^' order by name collate nocase, "
                          "name");
  }

  QString octetLength(const QString &column) const override {
    // Casting to BLOB makes length count bytes instead of characters. In a UTF-8 database, text
    // 'é' has length 1 but 2 bytes.
    return QStringLiteral("length(CAST(%1 AS BLOB))").arg(column);
  }

  // length() of a blob answers from the record header; of text it counts
  // characters, so text is measured as bytes.
  QString valueLength(const QString &column, const SizedColumn &) const override {
    // The SizedColumn argument is not used. A NULL value falls to the ELSE branch, and its length
    // stays NULL.
    return QStringLiteral("CASE WHEN typeof(%1) = 'blob' THEN length(%1) ELSE %2 END")
        .arg(column, octetLength(column));
  }

  // substr counts the characters of text, the bytes of a blob.
  QString textHead(const QString &column, const SizedColumn &, int characters) const override {
    // substr starts counting at 1, so this keeps the first `characters` units. The SizedColumn
    // argument is not used.
    return QStringLiteral("substr(%1, 1, %2)").arg(column).arg(characters);
  }

  // A function of the program's own connections: the connection and its
  // data_version, which changes when another connection commits anything.
  // Coarser than a row's version, and as safe.
  QString rowVersion() const override { return QStringLiteral("quillon_data_version()"); }
  // A commit anywhere in the database changes the version of every row, so a row can look changed
  // when it is not, but a real change is never missed.
  bool rowVersionIsCoarse() const override { return true; }
  // The rowid of a rowid table, which stays while the row does (VACUUM may
  // renumber rows without an INTEGER PRIMARY KEY, and changes the version).
  std::vector<LocatorPart> rowLocator() const override {
    // A single locator part, rowid, selected under that name and matched with one bound parameter.
    return {{QStringLiteral("rowid"), QStringLiteral("rowid"), QStringLiteral("rowid = ?")}};
  }

  // Writes may use UPDATE … RETURNING to read back the stored row in the same statement.
  bool updateReturns() const override { return true; }
  // RETURNING runs as a trigger, which loads every old column.
  bool returningReadsWholeRow() const override { return true; }

  QString readOnlyColumnsStatement() const override {
    // Hidden 2 and 3: generated columns, virtual and stored.
    return QStringLiteral("select name from pragma_table_xinfo(?) where hidden in (2, 3)");
  }

  // Declared lengths bind nothing in SQLite.
  qint64 longestBoundedText() const override { return std::numeric_limits<qint64>::max(); }
  // SQLITE_MAX_LENGTH as built; a connection may lower it.
  qint64 largestValue() const override { return 1000000000; }
};

} // namespace

// A function-local static is built on the first call, and that start-up is thread-safe. Every
// caller gets the same instance, which lives until the program exits.
const SqlDialect &sqliteDialect() {
  static const Sqlite dialect;
  return dialect;
}

} // namespace quillon::data
