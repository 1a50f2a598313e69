/*
 * Gives the SQL Server statement dialect and, derived from it, the dialect for ODBC sources of
 * unknown kind, each as one function-local static object. SqlServer fills in the abstract
 * SqlDialect with T-SQL: bracket quoting, TOP for row limits, DATALENGTH and SUBSTRING for large
 * values, CASTs that turn the legacy image, text and ntext types into their (max) forms. Other
 * inherits all of that but swaps in standard double-quote quoting, a default lexicon and plain
 * comparisons, and turns off slicing, text heads and the rowversion lookup. keywordSet and
 * isKeyword turn the reserved-word table into a set and test names against it regardless of letter
 * case.
 */
#include "data/dialects/Engines.h"

#include <QRegularExpression>

namespace quillon::data {

namespace {

// T-SQL's reserved words.
const char *const kReserved[] = {"ADD",
                                 "ALL",
                                 "ALTER",
                                 "AND",
                                 "ANY",
                                 "AS",
                                 "ASC",
                                 "AUTHORIZATION",
                                 "BACKUP",
                                 "BEGIN",
                                 "BETWEEN",
                                 "BREAK",
                                 "BROWSE",
                                 "BULK",
                                 "BY",
                                 "CASCADE",
                                 "CASE",
                                 "CHECK",
                                 "CHECKPOINT",
                                 "CLOSE",
                                 "CLUSTERED",
                                 "COALESCE",
                                 "COLLATE",
                                 "COLUMN",
                                 "COMMIT",
                                 "COMPUTE",
                                 "CONSTRAINT",
                                 "CONTAINS",
                                 "CONTAINSTABLE",
                                 "CONTINUE",
                                 "CONVERT",
                                 "CREATE",
                                 "CROSS",
                                 "CURRENT",
                                 "CURRENT_DATE",
                                 "CURRENT_TIME",
                                 "CURRENT_TIMESTAMP",
                                 "CURRENT_USER",
                                 "CURSOR",
                                 "DATABASE",
                                 "DBCC",
                                 "DEALLOCATE",
                                 "DECLARE",
                                 "DEFAULT",
                                 "DELETE",
                                 "DENY",
                                 "DESC",
                                 "DISK",
                                 "DISTINCT",
                                 "DISTRIBUTED",
                                 "DOUBLE",
                                 "DROP",
                                 "DUMP",
                                 "ELSE",
                                 "END",
                                 "ERRLVL",
                                 "ESCAPE",
                                 "EXCEPT",
                                 "EXEC",
                                 "EXECUTE",
                                 "EXISTS",
                                 "EXIT",
                                 "EXTERNAL",
                                 "FETCH",
                                 "FILE",
                                 "FILLFACTOR",
                                 "FOR",
                                 "FOREIGN",
                                 "FREETEXT",
                                 "FREETEXTTABLE",
                                 "FROM",
                                 "FULL",
                                 "FUNCTION",
                                 "GOTO",
                                 "GRANT",
                                 "GROUP",
                                 "HAVING",
                                 "HOLDLOCK",
                                 "IDENTITY",
                                 "IDENTITY_INSERT",
                                 "IDENTITYCOL",
                                 "IF",
                                 "IN",
                                 "INDEX",
                                 "INNER",
                                 "INSERT",
                                 "INTERSECT",
                                 "INTO",
                                 "IS",
                                 "JOIN",
                                 "KEY",
                                 "KILL",
                                 "LEFT",
                                 "LIKE",
                                 "LINENO",
                                 "LOAD",
                                 "MERGE",
                                 "NATIONAL",
                                 "NOCHECK",
                                 "NONCLUSTERED",
                                 "NOT",
                                 "NULL",
                                 "NULLIF",
                                 "OF",
                                 "OFF",
                                 "OFFSETS",
                                 "ON",
                                 "OPEN",
                                 "OPENDATASOURCE",
                                 "OPENQUERY",
                                 "OPENROWSET",
                                 "OPENXML",
                                 "OPTION",
                                 "OR",
                                 "ORDER",
                                 "OUTER",
                                 "OVER",
                                 "PERCENT",
                                 "PIVOT",
                                 "PLAN",
                                 "PRECISION",
                                 "PRIMARY",
                                 "PRINT",
                                 "PROC",
                                 "PROCEDURE",
                                 "PUBLIC",
                                 "RAISERROR",
                                 "READ",
                                 "READTEXT",
                                 "RECONFIGURE",
                                 "REFERENCES",
                                 "REPLICATION",
                                 "RESTORE",
                                 "RESTRICT",
                                 "RETURN",
                                 "REVERT",
                                 "REVOKE",
                                 "RIGHT",
                                 "ROLLBACK",
                                 "ROWCOUNT",
                                 "ROWGUIDCOL",
                                 "RULE",
                                 "SAVE",
                                 "SCHEMA",
                                 "SECURITYAUDIT",
                                 "SELECT",
                                 "SESSION_USER",
                                 "SET",
                                 "SETUSER",
                                 "SHUTDOWN",
                                 "SOME",
                                 "STATISTICS",
                                 "SYSTEM_USER",
                                 "TABLE",
                                 "TABLESAMPLE",
                                 "TEXTSIZE",
                                 "THEN",
                                 "TO",
                                 "TOP",
                                 "TRAN",
                                 "TRANSACTION",
                                 "TRIGGER",
                                 "TRUNCATE",
                                 "TRY_CONVERT",
                                 "TSEQUAL",
                                 "UNION",
                                 "UNIQUE",
                                 "UNPIVOT",
                                 "UPDATE",
                                 "UPDATETEXT",
                                 "USE",
                                 "USER",
                                 "VALUES",
                                 "VARYING",
                                 "VIEW",
                                 "WAITFOR",
                                 "WHEN",
                                 "WHERE",
                                 "WHILE",
                                 "WITH",
                                 "WITHIN",
                                 "WRITETEXT",
                                 nullptr};

// The longest value a column other than (max) holds, in bytes.
constexpr qint64 kMaxShortBytes = 8000;

// Every member is const and the object keeps no state, so the one static instance can serve every
// connection.
class SqlServer : public SqlDialect {
public:
  Dialect engine() const override { return Dialect::SqlServer; }

  SqlLexicon lexicon() const override {
    SqlLexicon lexicon;
    lexicon.bracketedNames = true;
    lexicon.nestedComments = true;
    return lexicon;
  }

  // A ']' inside is doubled, so the bracket stays closed only at the end: a]b becomes [a]]b].
  QString quote(const QString &name) const override {
    return QLatin1Char('[') + QString(name).replace(QLatin1Char(']'), QLatin1String("]]")) +
           QLatin1Char(']');
  }

  // Both tests must pass: Order matches the pattern but is reserved, so it needs quoting, while
  // 1abc fails the pattern because a digit cannot begin a regular identifier.
  bool standsUnquoted(const QString &name) const override {
    // The first character is a letter, '_', '@' or '#'; later ones may also be digits or '$'.
    // Function-local statics are built once, on the first call.
    static const QRegularExpression regular(QStringLiteral("^[\\p{L}_@#][\\p{L}\\p{N}_@$#]*$"));
    static const QSet<QString> keywords = keywordSet(kReserved);
    // isKeyword upper-cases the name, so order, Order and ORDER are all caught.
    return regular.match(name).hasMatch() && !isKeyword(keywords, name);
  }

  // The original form: " top N" right after "select ".
  QString selectStatement(const QString &table, const QString &where, const QString &order,
                          std::optional<quint32> limit) const override {
    // With limit 10 the statement reads select, top 10, then * from and the table, condition and
    // order; with no limit the TOP part is left out and every row is read.
    const QString top = limit ? QStringLiteral(" top ") + QString::number(*limit) : QString();
    return QStringLiteral("select ") + top + QStringLiteral(" * from ") + table + where + order;
  }

  // The one column is selected as Name, the name the table list expects, and the rows come back
  // sorted by it.
  QString tableListStatement() const override {
    return QStringLiteral("select Name from SysObjects where xType = 'U' order by Name");
  }

  // Used for the lengths of sized columns through valueLength and for comparing binary values.
  QString octetLength(const QString &column) const override {
    return QStringLiteral("DATALENGTH(%1)").arg(column);
  }

  // With rows 50 and condition k = ? this gives SELECT TOP 50 a, b FROM [t] WHERE k = ?; without
  // rows no TOP is written.
  QString selectWhere(const QString &columns, const QString &table, const QString &condition,
                      std::optional<int> rows) const override {
    const QString top = rows ? QStringLiteral("TOP %1 ").arg(*rows) : QString();
    // All four parts are substituted in one arg call, so a '%' inside a column list or condition
    // is not taken for a later placeholder.
    return QStringLiteral("SELECT %1%2 FROM %3 WHERE %4").arg(top, columns, table, condition);
  }

  // A table's rowversion column, which the server sets anew, unique in the
  // database, with every write of the row; one parameter, the table.
  QString rowVersionColumnStatement() const override {
    // OBJECT_ID resolves the table name bound to the parameter; a name it does not know gives
    // NULL, which matches no row, so the statement then returns no rows.
    return QStringLiteral("SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(?) AND "
                          "system_type_id = 189");
  }

  // image, text and ntext cannot be the result of a CASE: their (max)
  // types can.
  QString caseValue(const QString &column, const SizedColumn &sized) const override {
    // The type name is compared in lower case, so NTEXT and ntext both lead to the nvarchar(max)
    // cast; any other type passes through unchanged.
    const QString type = sized.typeName.toLower();
    if (type == QLatin1String("image"))
      return QStringLiteral("CAST(%1 AS varbinary(max))").arg(column);
    if (type == QLatin1String("text"))
      return QStringLiteral("CAST(%1 AS varchar(max))").arg(column);
    if (type == QLatin1String("ntext"))
      return QStringLiteral("CAST(%1 AS nvarchar(max))").arg(column);
    return column;
  }

  // SUBSTRING takes text, ntext and the (max) types as they are; xml only
  // as text.
  QString textHead(const QString &column, const SizedColumn &sized, int characters) const override {
    // The xml test ignores letter case, like the one in caseValue.
    const QString text = sized.typeName.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("CAST(%1 AS nvarchar(max))").arg(column)
                             : column;
    // The head starts at character 1: for [doc] and 100 characters the text is SUBSTRING([doc], 1,
    // 100).
    return QStringLiteral("SUBSTRING(%1, 1, %2)").arg(text).arg(characters);
  }

  // Text arrives converted, in bytes no server function counts: only binary
  // values are sliced.
  QString slice(const QString &column, bool binary) const override {
    // The two '?' are the 1-based start and the length in bytes: SUBSTRING([img], ?, ?) reads only
    // that part of the value.
    return binary ? QStringLiteral("SUBSTRING(%1, ?, ?)").arg(column) : QString();
  }

  // With bindsLength set for binary values, the caller binds the value's length in bytes, not the
  // value itself.
  Comparison compareLargeValue(const QString &column, bool binary) const override {
    // text, ntext and the (max) types cannot be compared with '=': binary
    // values by their length, text by its length in one encoding.
    if (binary)
      return {octetLength(column) + QLatin1String(" = ?"), true};
    // Both sides go through the same nvarchar(max) cast, so a column value and a bound value of
    // the same text give equal byte counts however each was stored; the value itself is bound
    // here, as bindsLength stays false.
    return {QStringLiteral("DATALENGTH(CAST(%1 AS nvarchar(max))) = "
                           "DATALENGTH(CAST(? AS nvarchar(max)))")
                .arg(column),
            false};
  }

  // A declared length of 8000 is still bounded; anything longer counts as the unbounded (max)
  // text.
  qint64 longestBoundedText() const override { return kMaxShortBytes; }
  // 2^31 − 1 bytes, that is 2147483647.
  qint64 largestValue() const override { return (qint64(1) << 31) - 1; }
};

// An ODBC source of unknown kind: statements as SQL Server writes them,
// names quoted as the SQL standard does.
class Other : public SqlServer {
public:
  // Everything not overridden here (TOP limits, the SysObjects table list, the CASE casts, the
  // T-SQL keyword list and identifier pattern, the value limits) still comes from SqlServer.
  Dialect engine() const override { return Dialect::Other; }
  // The default lexicon: only double-quoted names and unnested block comments, no brackets.
  SqlLexicon lexicon() const override { return {}; }
  // An embedded '"' is doubled: a"b becomes "a""b".
  QString quote(const QString &name) const override {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
  }
  // The large value is compared with a plain '=', so the bound parameter is the value itself, not
  // its length.
  Comparison compareLargeValue(const QString &column, bool) const override {
    return {column + QLatin1String(" = ?"), false};
  }
  // valueLength falls back to octetLength, so result columns are measured with LENGTH here too.
  QString octetLength(const QString &column) const override {
    return QStringLiteral("LENGTH(%1)").arg(column);
  }
  // With no slice expression the source's large values are read whole rather than in parts.
  QString slice(const QString &, bool) const override { return {}; }
  // An empty text head means sizedSelect gives no head column for any sized column of such a
  // source.
  QString textHead(const QString &, const SizedColumn &, int) const override { return {}; }
  // Without this lookup no column is taken as a server-set rowversion.
  QString rowVersionColumnStatement() const override { return {}; }
};

} // namespace

// Reads the words until the nullptr entry that ends the list, so the table needs no separate
// count.
QSet<QString> keywordSet(const char *const *words) {
  QSet<QString> set;
  // The set holds the words as written, all in upper case, which isKeyword relies on.
  for (; *words; ++words)
    set.insert(QLatin1String(*words));
  return set;
}

// Upper-casing the name makes the test ignore letter case, as T-SQL keywords do.
bool isKeyword(const QSet<QString> &keywords, const QString &name) {
  return keywords.contains(name.toUpper());
}

// Built once on the first call and returned as the same object by every later call.
const SqlDialect &sqlServerDialect() {
  static const SqlServer dialect;
  return dialect;
}

// A separate object from the SQL Server one, so callers can tell the two apart by engine().
const SqlDialect &otherDialect() {
  static const Other dialect;
  return dialect;
}

} // namespace quillon::data
