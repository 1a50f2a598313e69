/*
 * Maps the wire metadata of MariaDB and MySQL result columns to the program's field kinds and
 * widths, and asks information_schema for base-column facts, keys, read-only columns and column
 * order. catalogRows is the common path: it prepares a Statement on the shared Session, runs it
 * with the result stored client-side, and copies every value as bytes, which the other functions
 * turn into strings. describeColumns runs one catalogue query for each distinct (database, table)
 * pair among the wire columns and merges the answers onto what kindOf and widthOf derive. The
 * table queries take a TableName, whose empty database goes as NULL so coalesce(?, database())
 * picks the session's current database.
 */
#include "data/drivers/mariadb/MariaCatalog.h"

#include "data/dialects/SqlDialect.h"

#include <map>

namespace quillon::data::maria {

namespace {

// The character-set number the wire reports for binary data; kindOf uses it to tell bytes from
// text among the string and blob types.
constexpr unsigned int kBinaryCharset = 63;

const SqlDialect &mariaDb() {
  return SqlDialect::of(Dialect::MariaDb);
}

// A generated column, as MariaDB and MySQL both show it in `extra` ("STORED
// GENERATED", "VIRTUAL GENERATED"; MySQL's "DEFAULT_GENERATED" is none).
const QLatin1String kGenerated("(extra like '%VIRTUAL%' or extra like '%STORED%' or extra like "
                               "'%PERSISTENT%')");

// An empty string goes as SQL NULL rather than '', so the catalogue queries fall back to
// database() through coalesce.
Parameter textOrNull(const QString &text) {
  return text.isEmpty() ? Parameter{CellValue::null()} : Parameter::text(text);
}

// Catalogue values arrive as the UTF-8 bytes of a utf8mb4 connection.
QString textOf(const QByteArray &bytes) {
  return QString::fromUtf8(bytes);
}

// What the catalogue holds of one base column.
struct BaseColumn {
  QString type;      // column_type: "mediumblob", "varchar(20)", "enum('a','b')"
  qint64 octets = 0; // character_octet_length: the most bytes a value holds
  QString charset;
  // Set from the query's last column, which is "1" when the kGenerated test held.
  bool generated = false;
};

} // namespace

// Auto-increment is tested before signedness, so an unsigned auto-increment INT is ftAutoInc.
// Otherwise an unsigned INT (MYSQL_TYPE_LONG) widens to ftLargeint, since its top values pass a
// signed 32-bit range, while an unsigned MEDIUMINT (INT24) stays ftInteger because its whole range
// fits.
FieldKind kindOf(const WireColumn &column) {
  const bool isUnsigned = (column.flags & UNSIGNED_FLAG) != 0;
  const bool binary = column.charset == kBinaryCharset;
  switch (column.type) {
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_YEAR:
    return FieldKind::ftSmallint;
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_INT24:
    if (column.flags & AUTO_INCREMENT_FLAG)
      return FieldKind::ftAutoInc;
    return isUnsigned && column.type == MYSQL_TYPE_LONG ? FieldKind::ftLargeint
                                                        : FieldKind::ftInteger;
  case MYSQL_TYPE_LONGLONG:
    // Unsigned values above 2^63 read as their text.
    return FieldKind::ftLargeint;
  case MYSQL_TYPE_BIT:
    return FieldKind::ftLargeint;
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE:
    return FieldKind::ftFloat;
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
    return FieldKind::ftBCD;
  case MYSQL_TYPE_DATE:
  case MYSQL_TYPE_NEWDATE:
    return FieldKind::ftDate;
  case MYSQL_TYPE_TIME:
    return FieldKind::ftTime;
  case MYSQL_TYPE_DATETIME:
  case MYSQL_TYPE_TIMESTAMP:
    return FieldKind::ftDateTime;
  case MYSQL_TYPE_ENUM:
  case MYSQL_TYPE_SET:
    return FieldKind::ftString;
  // With the binary character set, CHAR becomes fixed bytes, VARCHAR variable bytes and the blob
  // types ftBlob; with any other set they are text or memo.
  case MYSQL_TYPE_STRING:
    return binary ? FieldKind::ftBytes : FieldKind::ftString;
  case MYSQL_TYPE_VARCHAR:
  case MYSQL_TYPE_VAR_STRING:
    return binary ? FieldKind::ftVarBytes : FieldKind::ftString;
  case MYSQL_TYPE_TINY_BLOB:
  case MYSQL_TYPE_MEDIUM_BLOB:
  case MYSQL_TYPE_LONG_BLOB:
  case MYSQL_TYPE_BLOB:
    return binary ? FieldKind::ftBlob : FieldKind::ftMemo;
  case MYSQL_TYPE_JSON:
    return FieldKind::ftMemo;
  case MYSQL_TYPE_GEOMETRY:
    return FieldKind::ftBlob;
  // Wire types not listed here read as text.
  default:
    return FieldKind::ftString;
  }
}

// Only ftString columns get a width. The wire length is in bytes, so it is divided by the
// character set's most bytes per character: VARCHAR(50) in utf8mb4 reports 200 bytes, and 200 / 4
// gives 50. An unknown set counts one byte per character, and the result is capped at 65535.
int widthOf(const WireColumn &column) {
  if (kindOf(column) != FieldKind::ftString)
    return 0;
  unsigned int perCharacter = 1;
  // qMax keeps a set that reports 0 bytes per character from causing a division by zero.
  if (const MARIADB_CHARSET_INFO *charset = mariadb_get_charset_by_nr(column.charset))
    perCharacter = qMax(1u, charset->char_maxlen);
  return int(qMin<unsigned long>(column.length / perCharacter, 65535));
}

// Only the last two parts count, as database and table: parts [a, b, c] give {b, c}, one part
// gives an empty database, and no parts give both empty.
TableName tableNameOf(const QString &table) {
  const QStringList parts = SqlDialect::tableNameParts(table);
  if (parts.size() >= 2)
    return {parts[parts.size() - 2], parts.back()};
  return {QString(), parts.value(0)};
}

std::vector<std::vector<QByteArray>> catalogRows(const std::shared_ptr<Session> &session,
                                                 const QString &sql,
                                                 const std::vector<Parameter> &parameters) {
  // A fresh statement each call; storing the whole result means the session is never marked
  // streaming while these rows are read.
  Statement statement(session, sql);
  statement.execute(parameters, true);
  std::vector<std::vector<QByteArray>> rows;
  // Each row is copied column by column through bytes() before the next fetch; the fetch that
  // finds no more rows frees the result.
  while (statement.fetch()) {
    std::vector<QByteArray> row;
    for (int c = 0; c < int(statement.columns().size()); ++c)
      row.push_back(statement.bytes(c));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ColumnInfo> describeColumns(const std::shared_ptr<Session> &session,
                                        const std::vector<WireColumn> &columns,
                                        const QString &currentDatabase) {
  // The base columns' facts, by database, table and column.
  std::map<std::tuple<QString, QString, QString>, BaseColumn> facts;
  // Ensures one catalogue query per table even when several result columns come from it; columns
  // with no base table, such as expressions, are skipped.
  std::map<std::pair<QString, QString>, bool> asked;
  for (const WireColumn &c : columns) {
    if (c.table.isEmpty() || asked.count({c.database, c.table}))
      continue;
    asked[{c.database, c.table}] = true;
    const auto rows =
        catalogRows(session,
                    QStringLiteral("select column_name, column_type, character_octet_length, "
                                   "character_set_name, %1 from information_schema.columns where "
                                   "table_schema = ? and table_name = ?")
                        .arg(kGenerated),
                    {Parameter::text(c.database), Parameter::text(c.table)});
    // Keys use the lower-cased column name, so the lookup below matches whatever case the wire
    // reports.
    for (const auto &row : rows)
      facts[{c.database, c.table, textOf(row[0]).toLower()}] = {textOf(row[1]), row[2].toLongLong(),
                                                                textOf(row[3]), row[4] == "1"};
  }

  std::vector<ColumnInfo> described;
  for (const WireColumn &c : columns) {
    ColumnInfo info;
    info.name = c.name;
    info.kind = kindOf(c);
    info.displayWidth = widthOf(c);
    info.autoIncrement = (c.flags & AUTO_INCREMENT_FLAG) != 0;
    const auto base = facts.find({c.database, c.table, c.column.toLower()});
    // With no catalogue row (an expression, or a table the catalogue does not show), the column
    // keeps only its wire facts and can never be written.
    if (base == facts.end()) {
      info.updatable = false;
      described.push_back(info);
      continue;
    }
    info.typeName = base->second.type;
    info.baseTable = mariaDb().qualifiedName(c.database, c.table, c.database == currentDatabase);
    info.baseColumn = c.column;
    // Numbers the engine assigns are its own, as PostgreSQL's serials.
    info.updatable = !base->second.generated && !info.autoIncrement;
    // Text of a UTF-8 column is held as the bytes the program sends; the
    // server converts other text, which then takes fewer bytes or more.
    const bool sentAsHeld =
        info.kind == FieldKind::ftBlob || base->second.charset.startsWith(QLatin1String("utf8"));
    // Capacity is set only for large-value kinds whose stored bytes equal the bytes sent, and only
    // when the catalogue gives a positive octet length; a latin1 TEXT column gets none, since its
    // stored size differs from the UTF-8 the program sends.
    if (isLargeValueKind(info.kind) && sentAsHeld && base->second.octets > 0)
      info.capacity = base->second.octets;
    described.push_back(info);
  }
  return described;
}

QStringList keyColumns(const std::shared_ptr<Session> &session, const TableName &table) {
  // The primary key first, then unique keys by name; each column with
  // whether it may be NULL.
  const auto rows = catalogRows(
      session,
      QStringLiteral(
          "select k.constraint_name, k.column_name, c.is_nullable = 'YES' from "
          "information_schema.table_constraints t join information_schema.key_column_usage k on "
          "k.constraint_schema = t.constraint_schema and k.table_name = t.table_name and "
          "k.constraint_name = t.constraint_name join information_schema.columns c on "
          "c.table_schema = k.table_schema and c.table_name = k.table_name and c.column_name = "
          "k.column_name where t.table_schema = coalesce(?, database()) and t.table_name = ? and "
          "t.constraint_type in ('PRIMARY KEY', 'UNIQUE') order by t.constraint_type = 'PRIMARY "
          "KEY' desc, k.constraint_name, k.ordinal_position"),
      {textOrNull(table.database), Parameter::text(table.table)});
  // Rows come grouped by constraint, primary key first. The loop runs one step past the end so the
  // last group is judged too: when the constraint name changes, the finished group is returned
  // unless one of its columns is nullable. With no primary key, a unique u1(a) with a nullable and
  // u2(b) with b not null, u1 is dropped on reaching u2, and [b] is returned at the end.
  QString constraint;
  QStringList key;
  bool usable = false;
  for (size_t r = 0; r <= rows.size(); ++r) {
    const QString next = r < rows.size() ? textOf(rows[r][0]) : QString();
    if (r == rows.size() || next != constraint) {
      if (usable && !key.isEmpty())
        return key;
      constraint = next;
      key.clear();
      usable = true;
    }
    if (r == rows.size())
      break;
    // The query's comparison yields "1" for a nullable column, which spoils the whole key.
    if (rows[r][2] == "1")
      usable = false;
    key << textOf(rows[r][1]);
  }
  return {};
}

// For a base table the left join finds no view row, so v.is_updatable is NULL and only the
// generated test selects columns.
QStringList readOnlyColumns(const std::shared_ptr<Session> &session, const TableName &table) {
  const auto rows = catalogRows(
      session,
      QStringLiteral("select c.column_name from information_schema.columns c left join "
                     "information_schema.views v on v.table_schema = c.table_schema and "
                     "v.table_name = c.table_name where c.table_schema = coalesce(?, database()) "
                     "and c.table_name = ? and (%1 or v.is_updatable = 'NO') order by "
                     "c.ordinal_position")
          .arg(kGenerated),
      {textOrNull(table.database), Parameter::text(table.table)});
  QStringList columns;
  for (const auto &row : rows)
    columns << textOf(row[0]);
  return columns;
}

// Columns come in their declared order; an empty list when the table is not found.
QStringList columnNames(const std::shared_ptr<Session> &session, const TableName &table) {
  const auto rows = catalogRows(session,
                                QStringLiteral("select column_name from information_schema.columns "
                                               "where table_schema = coalesce(?, database()) and "
                                               "table_name = ? order by ordinal_position"),
                                {textOrNull(table.database), Parameter::text(table.table)});
  QStringList columns;
  for (const auto &row : rows)
    columns << textOf(row[0]);
  return columns;
}

} // namespace quillon::data::maria
