#include "data/dialects/Engines.h"

#include <QRegularExpression>

namespace quillon::data {

namespace {

// PostgreSQL's reserved key words, and those that cannot name a table
// unquoted.
const char *const kReserved[] = {"ALL",
                                 "ANALYSE",
                                 "ANALYZE",
                                 "AND",
                                 "ANY",
                                 "ARRAY",
                                 "AS",
                                 "ASC",
                                 "ASYMMETRIC",
                                 "AUTHORIZATION",
                                 "BINARY",
                                 "BOTH",
                                 "CASE",
                                 "CAST",
                                 "CHECK",
                                 "COLLATE",
                                 "COLLATION",
                                 "COLUMN",
                                 "CONCURRENTLY",
                                 "CONSTRAINT",
                                 "CREATE",
                                 "CROSS",
                                 "CURRENT_CATALOG",
                                 "CURRENT_DATE",
                                 "CURRENT_ROLE",
                                 "CURRENT_SCHEMA",
                                 "CURRENT_TIME",
                                 "CURRENT_TIMESTAMP",
                                 "CURRENT_USER",
                                 "DEFAULT",
                                 "DEFERRABLE",
                                 "DESC",
                                 "DISTINCT",
                                 "DO",
                                 "ELSE",
                                 "END",
                                 "EXCEPT",
                                 "FALSE",
                                 "FETCH",
                                 "FOR",
                                 "FOREIGN",
                                 "FREEZE",
                                 "FROM",
                                 "FULL",
                                 "GRANT",
                                 "GROUP",
                                 "HAVING",
                                 "ILIKE",
                                 "IN",
                                 "INITIALLY",
                                 "INNER",
                                 "INTERSECT",
                                 "INTO",
                                 "IS",
                                 "ISNULL",
                                 "JOIN",
                                 "LATERAL",
                                 "LEADING",
                                 "LEFT",
                                 "LIKE",
                                 "LIMIT",
                                 "LOCALTIME",
                                 "LOCALTIMESTAMP",
                                 "NATURAL",
                                 "NOT",
                                 "NOTNULL",
                                 "NULL",
                                 "OFFSET",
                                 "ON",
                                 "ONLY",
                                 "OR",
                                 "ORDER",
                                 "OUTER",
                                 "OVERLAPS",
                                 "PLACING",
                                 "PRIMARY",
                                 "REFERENCES",
                                 "RETURNING",
                                 "RIGHT",
                                 "SELECT",
                                 "SESSION_USER",
                                 "SIMILAR",
                                 "SOME",
                                 "SYMMETRIC",
                                 "SYSTEM_USER",
                                 "TABLE",
                                 "TABLESAMPLE",
                                 "THEN",
                                 "TO",
                                 "TRAILING",
                                 "TRUE",
                                 "UNION",
                                 "UNIQUE",
                                 "USER",
                                 "USING",
                                 "VARIADIC",
                                 "VERBOSE",
                                 "WHEN",
                                 "WHERE",
                                 "WINDOW",
                                 "WITH",
                                 nullptr};

// What a written row needs beside its large value: the tuple's header and
// null bitmap, and a few small columns.
constexpr qint64 kRowHeaderRoom = 64;

// The longest varchar(n) PostgreSQL allows; the ODBC driver is told to
// report a varchar without a length as one longer than that.
constexpr qint64 kMaxVarcharLength = 10485760;

class Postgres : public SqlDialect {
public:
  Dialect engine() const override { return Dialect::PostgreSql; }

  SqlLexicon lexicon() const override {
    SqlLexicon lexicon;
    lexicon.escapeStrings = true;
    lexicon.dollarQuotes = true;
    lexicon.nestedComments = true;
    return lexicon;
  }

  QString quote(const QString &name) const override {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
  }

  // Unquoted names are folded to lower case, so only lower-case ones stand
  // for themselves.
  bool standsUnquoted(const QString &name) const override {
    static const QRegularExpression regular(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_$]*$"));
    static const QRegularExpression upperAscii(QStringLiteral("[A-Z]"));
    static const QSet<QString> keywords = keywordSet(kReserved);
    return regular.match(name).hasMatch() && !name.contains(upperAscii) &&
           !isKeyword(keywords, name);
  }

  QString selectStatement(const QString &table, const QString &where, const QString &order,
                          std::optional<quint32> limit) const override {
    const QString tail = limit ? QStringLiteral(" limit ") + QString::number(*limit) : QString();
    return QStringLiteral("select  * from ") + table + where + order + tail;
  }
  // A heap gives its rows as they lie, and an UPDATE writes a new version
  // of the row wherever there is room.
  bool keepsRowOrder() const override { return false; }

  // Tables the search path reaches by their name alone, the other
  // schemas' (the system's left out) schema-qualified; a part a reader
  // would take apart is quoted.
  QString tableListStatement() const override {
    return QStringLiteral(
               "select \"Name\" from (select case when pg_catalog.pg_table_is_visible(c.oid) then "
               "%1 else %2 || '.' || %1 end as \"Name\" from pg_catalog.pg_class c join "
               "pg_catalog.pg_namespace n on n.oid = c.relnamespace where c.relkind in ('r', 'p') "
               "and "
               "not c.relispartition and n.nspname <> 'information_schema' and n.nspname !~ "
               "'^pg_') "
               "tables order by lower(\"Name\"), \"Name\"")
        .arg(quotedWhereAwkward(QStringLiteral("c.relname")),
             quotedWhereAwkward(QStringLiteral("n.nspname")));
  }

  QString octetLength(const QString &column) const override {
    return QStringLiteral("octet_length(%1)").arg(column);
  }

  // substring counts bytes of bytea, characters of text; the marked
  // arguments must be typed, or the pattern form of substring is chosen.
  QString slice(const QString &column, bool binary) const override {
    return QStringLiteral("substring(%1 from CAST(? AS int4) for CAST(? AS int4))")
        .arg(binary ? column : column + QLatin1String("::text"));
  }

  // Counted in characters, and read from a value kept out of line only as
  // far as they reach.
  QString textHead(const QString &column, const SizedColumn &, int characters) const override {
    return QStringLiteral("substring(%1::text from 1 for %2)").arg(column).arg(characters);
  }

  // json, xml and arrays are measured by their text, and text in the bytes
  // the client receives: in a database of another encoding than the
  // client's, the server converts every value it sends.
  QString valueLength(const QString &column, const SizedColumn &sized) const override {
    if (sized.binary)
      return octetLength(column);
    const QString text = column + QLatin1String("::text");
    return QStringLiteral("CASE WHEN pg_catalog.pg_client_encoding() = "
                          "pg_catalog.current_setting('server_encoding') THEN %1 ELSE "
                          "octet_length(pg_catalog.convert_to(%2, "
                          "pg_catalog.pg_client_encoding())) END")
        .arg(octetLength(text), text);
  }

  // json and xml have no '=', so texts are compared as text.
  Comparison compareLargeValue(const QString &column, bool binary) const override {
    if (binary)
      return {column + QLatin1String(" = ?"), false};
    return {QStringLiteral("CAST(%1 AS text) = ?").arg(column), false};
  }

  // The transaction that wrote the row's current version: a row written
  // again by anyone, or deleted and written anew, has another.
  QString rowVersion() const override { return QStringLiteral("xmin::text"); }
  // Where a row is stored: its table (a partition's own for a partitioned
  // table) and its place there, which the next write of the row moves.
  std::vector<LocatorPart> rowLocator() const override {
    return {{QStringLiteral("tableoid"), QStringLiteral("tableoid::text"),
             QStringLiteral("tableoid = CAST(? AS oid)")},
            {QStringLiteral("ctid"), QStringLiteral("ctid::text"),
             QStringLiteral("ctid = CAST(? AS tid)")}};
  }

  bool updateReturns() const override { return true; }

  QString stagingTableStatement(const QString &name, bool binary) const override {
    return QStringLiteral("CREATE TEMPORARY TABLE %1 (n int, v %2) ON COMMIT DROP")
        .arg(name, binary ? QStringLiteral("bytea") : QStringLiteral("text"));
  }
  // Text goes into json, xml and the like by the column's own type.
  QString stagedValue(const QString &name, bool binary, bool onePiece,
                      const QString &type) const override {
    const QString value =
        onePiece ? QStringLiteral("v")
                 : QStringLiteral("string_agg(v, %1 ORDER BY n)")
                       .arg(binary ? QStringLiteral("''::bytea") : QStringLiteral("''"));
    const QString as = !type.isEmpty() ? type
                       : binary        ? QStringLiteral("bytea")
                                       : QStringLiteral("text");
    return QStringLiteral("CAST((SELECT %1 FROM %2) AS %3)").arg(value, name, as);
  }
  QString columnTypeStatement() const override {
    return QStringLiteral("SELECT pg_catalog.format_type(atttypid, atttypmod) FROM "
                          "pg_catalog.pg_attribute WHERE attrelid = pg_catalog.to_regclass(?) "
                          "AND attname = ?");
  }

  QString readOnlyColumnsStatement() const override {
    return QStringLiteral(
        "select a.attname from pg_catalog.pg_attribute a where a.attrelid = to_regclass(?) and "
        "a.attnum > 0 and not a.attisdropped and (a.attgenerated <> '' or a.attidentity = 'a' or "
        "not pg_catalog.pg_column_is_updatable(a.attrelid, a.attnum, false))");
  }

  bool doubleColonIsCast() const override { return true; }

  qint64 longestBoundedText() const override { return kMaxVarcharLength; }
  // The server forms the written row whole before it moves its values out
  // of line, in one allocation of at most 1 GB - 1: a value, its 4-byte
  // length and the row's own header (with a few small columns) fit; bytea
  // and text alike.
  qint64 largestValue() const override { return (qint64(1) << 30) - 1 - 4 - kRowHeaderRoom; }
  // Text types end a value at a zero byte and check its characters; only
  // bytea keeps any bytes.
  bool checksText(FieldKind kind) const override {
    return kind != FieldKind::ftBlob && kind != FieldKind::ftGraphic &&
           kind != FieldKind::ftBytes && kind != FieldKind::ftVarBytes;
  }
  // New text arrives in the client's encoding and must be valid there,
  // but for a database that keeps any bytes (SQL_ASCII), which converts
  // nothing.
  QString textEncodingStatement() const override {
    return QStringLiteral(
        "SELECT CASE pg_catalog.current_setting('server_encoding') WHEN 'SQL_ASCII' THEN "
        "'SQL_ASCII' ELSE pg_catalog.pg_client_encoding() END");
  }

private:
  static QString quotedWhereAwkward(const QString &column) {
    return QStringLiteral("case when %1 ~ '[.\"\\[\\]`]' then quote_ident(%1) else %1 end")
        .arg(column);
  }
};

} // namespace

const SqlDialect &postgresDialect() {
  static const Postgres dialect;
  return dialect;
}

} // namespace quillon::data
