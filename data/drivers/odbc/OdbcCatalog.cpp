// Key lookup through SQLPrimaryKeys, SQLColumns and SQLStatistics, SQL
// Server's sp_describe_first_result_set, and the column attributes that give
// a result column its kind, base table and updatability.
#include "data/drivers/odbc/OdbcCatalog.h"

#include "data/DataError.h"
#include "data/drivers/OdbcDriver.h"
#include "data/drivers/odbc/OdbcValues.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillon::data::odbc {

namespace {

// A table name's parts as the catalog functions take them.
struct TableName {
  // The parts are kept as UTF-8 bytes, and the Arg methods return pointers into these arrays, so a
  // TableName must outlive the catalog call it is passed to.
  QByteArray catalog, schema, table;
  // An empty part goes to the catalog functions as a null pointer with length 0 instead of an
  // empty string, which ODBC reads as a name of its own.
  SQLCHAR *catalogArg() {
    return catalog.isEmpty() ? nullptr : reinterpret_cast<SQLCHAR *>(catalog.data());
  }
  SQLSMALLINT catalogLength() const { return catalog.isEmpty() ? 0 : SQL_NTS; }
  SQLCHAR *schemaArg() {
    return schema.isEmpty() ? nullptr : reinterpret_cast<SQLCHAR *>(schema.data());
  }
  SQLSMALLINT schemaLength() const { return schema.isEmpty() ? 0 : SQL_NTS; }
  // The table part is passed even when empty, always as a null-terminated string.
  SQLCHAR *tableArg() { return reinterpret_cast<SQLCHAR *>(table.data()); }
};

// Takes parts from the end of SqlDialect::tableNameParts: last is the table, the one before it the
// schema, the one before that the catalog. For example, "sales.dbo.orders" gives catalog sales,
// schema dbo and table orders, and "orders" gives only a table. With no parts, QStringList::value
// gives an empty table name.
TableName tableName(const QString &table) {
  const QStringList parts = SqlDialect::tableNameParts(table);
  TableName name;
  name.table = parts.value(parts.size() - 1).toUtf8();
  if (parts.size() >= 2)
    name.schema = parts.value(parts.size() - 2).toUtf8();
  if (parts.size() >= 3)
    name.catalog = parts.value(parts.size() - 3).toUtf8();
  return name;
}

// Reads a string attribute into a zeroed 512-byte buffer; a failed call gives an empty string, and
// a longer value comes back cut short by the driver.
QString columnText(const Statement &statement, SQLUSMALLINT column, SQLUSMALLINT field) {
  SQLCHAR buffer[512] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(statement.handle(), column, field, buffer, sizeof buffer,
                                     &length, nullptr)))
    return {};
  return fromSql(buffer);
}

// Reads a numeric attribute into `value`; a driver that refuses the attribute yields `fallback`.
SQLLEN columnNumber(const Statement &statement, SQLUSMALLINT column, SQLUSMALLINT field,
                    SQLLEN fallback) {
  SQLLEN value = fallback;
  if (!SQL_SUCCEEDED(
          SQLColAttribute(statement.handle(), column, field, nullptr, 0, nullptr, &value)))
    return fallback;
  return value;
}

// A table name as the layers above keep it: schema-qualified outside the
// default schemas.
QString qualified(const SqlDialect &sqlDialect, const QString &schema, const QString &table) {
  // The comparison is case-sensitive, so "DBO" or "Public" is not treated as a default schema.
  const bool implied = schema == QLatin1String("public") || schema == QLatin1String("dbo");
  return sqlDialect.qualifiedName(schema, table, implied);
}

// PostgreSQL's system columns identify a row version, they are no data.
bool isPostgresRowId(const QString &column, const QString &typeName) {
  // A column named oid counts only when its type is also oid, so an ordinary user column with that
  // name stays data.
  static const QStringList systemColumns = {"ctid", "xmin", "xmax", "cmin", "cmax", "tableoid"};
  return systemColumns.contains(column) ||
         (column == QLatin1String("oid") && typeName == QLatin1String("oid"));
}

} // namespace

// Up to three catalog queries, in order: SQLPrimaryKeys, then only without a primary key
// SQLColumns and SQLStatistics. Each statement is scoped in its own block so its handle is freed
// before the next is allocated.
QStringList keyColumns(const std::shared_ptr<Link> &link, const QString &table) {
  TableName name = tableName(table);

  // Pairs of KEY_SEQ and COLUMN_NAME, as SQLPrimaryKeys reports them in its result columns 5 and
  // 4.
  std::vector<std::pair<int, QString>> primary;
  {
    Statement statement(link);
    statement.check(SQLPrimaryKeys(statement.handle(), name.catalogArg(), name.catalogLength(),
                                   name.schemaArg(), name.schemaLength(), name.tableArg(), SQL_NTS),
                    "SQLPrimaryKeys");
    // Without a schema the name may match tables in several schemas; only rows whose TABLE_SCHEM
    // (column 2) equals that of the first row are kept.
    QString firstSchema;
    bool first = true;
    while (statement.fetch()) {
      const QString schema = textOf(statement, 2);
      const QString column = textOf(statement, 4);
      const int sequence = textOf(statement, 5).toInt();
      if (first)
        firstSchema = schema;
      first = false;
      if (schema == firstSchema) // one table only, though the name fits several
        primary.emplace_back(sequence, column);
    }
  }
  if (!primary.empty()) {
    // Sorting by KEY_SEQ puts the columns in key order: rows (2, "b") and (1, "a") give a, b.
    std::stable_sort(primary.begin(), primary.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList columns;
    for (const auto &entry : primary)
      columns << entry.second;
    return columns;
  }

  // Otherwise the first unique index over columns that cannot be NULL.
  QStringList nullable;
  {
    // COLUMN_NAME is column 4 and NULLABLE column 11; anything but SQL_NO_NULLS,
    // SQL_NULLABLE_UNKNOWN included, counts as nullable.
    Statement statement(link);
    statement.check(SQLColumns(statement.handle(), name.catalogArg(), name.catalogLength(),
                               name.schemaArg(), name.schemaLength(), name.tableArg(), SQL_NTS,
                               nullptr, 0),
                    "SQLColumns");
    while (statement.fetch()) {
      const QString column = textOf(statement, 4);
      if (textOf(statement, 11).toInt() != SQL_NO_NULLS)
        nullable << column;
    }
  }
  Statement statement(link);
  // Index rows come grouped by index name; `index`, `columns` and `usable` track the current
  // group.
  statement.check(SQLStatistics(statement.handle(), name.catalogArg(), name.catalogLength(),
                                name.schemaArg(), name.schemaLength(), name.tableArg(), SQL_NTS,
                                SQL_INDEX_UNIQUE, SQL_QUICK),
                  "SQLStatistics");
  QString index;
  QStringList columns;
  bool usable = false;
  while (statement.fetch()) {
    // Skips the SQL_TABLE_STAT row (TYPE, column 7), which describes the table rather than an
    // index, and any row whose NON_UNIQUE (column 4) is not 0.
    if (textOf(statement, 7).toInt() == SQL_TABLE_STAT || textOf(statement, 4).toInt() != 0)
      continue;
    const QString rowIndex = textOf(statement, 6);
    // When INDEX_NAME (column 6) changes, the group just finished is returned if all its columns
    // were usable. With index A over a nullable x and index B over y, A is marked unusable at x
    // and dropped when B's first row arrives; B is returned after the loop.
    if (rowIndex != index) {
      if (usable && !columns.isEmpty())
        return columns;
      index = rowIndex;
      columns.clear();
      usable = true;
    }
    const QString column = textOf(statement, 9);
    if (column.isEmpty() || nullable.contains(column))
      usable = false; // an expression or a column that may be NULL
    columns << column;
  }
  // The last group is checked here, after the rows run out.
  if (usable && !columns.isEmpty())
    return columns;
  return {};
}

// Runs sp_describe_first_result_set with the statement text as one nvarchar parameter; browse mode
// 1 makes the server fill the source_schema, source_table and source_column columns.
std::map<int, ColumnInfo> describeFirstResult(const std::shared_ptr<Link> &link, const QString &sql,
                                              Dialect dialect) {
  std::map<int, ColumnInfo> columns;
  try {
    Statement statement(link);
    Parameters parameters(dialect);
    parameters.addValue({QString(), FieldKind::ftMemo, QStringLiteral("nvarchar")},
                        CellValue::text(sql.toUtf8()));
    parameters.bind(statement);
    run(statement, QStringLiteral("EXEC sp_describe_first_result_set @tsql = ?, @params = NULL, "
                                  "@browse_information_mode = 1"));
    SQLSMALLINT count = 0;
    statement.check(SQLNumResultCols(statement.handle(), &count), "SQLNumResultCols");
    // Result columns are found by their lowercase label instead of their position; a label the
    // server does not return reads as an empty string through `field`.
    std::vector<QString> labels;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c)
      labels.push_back(columnText(statement, c, SQL_DESC_LABEL).toLower());
    const auto field = [](const std::map<QString, QString> &row, const char *name) {
      const auto found = row.find(QLatin1String(name));
      return found == row.end() ? QString() : found->second;
    };
    while (statement.fetch()) {
      std::map<QString, QString> row;
      for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c)
        row[labels[c - 1]] = textOf(statement, c);
      // Extra columns the server adds while browsing carry is_hidden 1 and are not part of the
      // statement's result.
      if (field(row, "is_hidden") == QLatin1String("1"))
        continue;
      ColumnInfo info;
      info.baseTable = qualified(SqlDialect::of(dialect), field(row, "source_schema"),
                                 field(row, "source_table"));
      info.baseColumn = field(row, "source_column");
      info.autoIncrement = field(row, "is_identity_column") == QLatin1String("1");
      // A column counts as updatable only when the server says so and it is not computed.
      info.updatable = field(row, "is_updateable") == QLatin1String("1") &&
                       field(row, "is_computed_column") != QLatin1String("1");
      // Keyed by column_ordinal, which is 1-based like the column numbers describeColumns looks
      // up.
      columns[field(row, "column_ordinal").toInt()] = info;
    }
    statement.close();
  } catch (const DataError &) {
    // A partly filled map is cleared too, so callers get either every row or none.
    columns.clear(); // the statement itself reports what is wrong with it
  }
  return columns;
}

namespace {

// A result column's name, SQL type and size as SQLDescribeCol gives them.
struct DescribedColumn {
  QString name;
  SQLSMALLINT sqlType = 0;
  SQLULEN size = 0;
};

// Digits and nullability are read but dropped; a failing SQLDescribeCol throws through check, and
// a name longer than 511 bytes is cut short.
DescribedColumn describedColumn(const Statement &statement, SQLUSMALLINT column) {
  SQLCHAR name[512] = {};
  SQLSMALLINT nameLength = 0;
  DescribedColumn described;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
  statement.check(SQLDescribeCol(statement.handle(), column, name, sizeof name, &nameLength,
                                 &described.sqlType, &described.size, &digits, &nullable),
                  "SQLDescribeCol");
  described.name = fromSql(name);
  return described;
}

} // namespace

// For each column, the driver's attributes come first, then `described` fills in a missing base
// table, and then kind, width, row identity and finally updatability are derived.
ResultColumns describeColumns(const Statement &statement, SQLSMALLINT count,
                              const std::map<int, ColumnInfo> &described, Dialect dialect) {
  const SqlDialect &sqlDialect = SqlDialect::of(dialect);
  std::vector<ColumnInfo> columns;
  std::vector<SQLSMALLINT> sqlTypes;
  for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c) {
    const auto [name, sqlType, size] = describedColumn(statement, c);
    ColumnInfo info;
    // The label wins over the SQLDescribeCol name, which is used only when the label is empty.
    info.name = columnText(statement, c, SQL_DESC_LABEL);
    if (info.name.isEmpty())
      info.name = name;
    info.typeName = columnText(statement, c, SQL_DESC_TYPE_NAME);
    const bool isUnsigned = columnNumber(statement, c, SQL_DESC_UNSIGNED, SQL_FALSE) == SQL_TRUE;
    info.autoIncrement =
        columnNumber(statement, c, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE) == SQL_TRUE;
    const QString schema = columnText(statement, c, SQL_DESC_SCHEMA_NAME);
    const QString baseTable = columnText(statement, c, SQL_DESC_BASE_TABLE_NAME);
    // A column with only SQL_DESC_TABLE_NAME still gets a table, but without
    // SQL_DESC_BASE_TABLE_NAME it is not updatable.
    info.baseTable =
        qualified(sqlDialect, schema,
                  baseTable.isEmpty() ? columnText(statement, c, SQL_DESC_TABLE_NAME) : baseTable);
    info.baseColumn = columnText(statement, c, SQL_DESC_BASE_COLUMN_NAME);
    // Updatability the driver cannot tell counts as writable; only an explicit SQL_ATTR_READONLY
    // makes the column read-only.
    info.updatable = !baseTable.isEmpty() &&
                     columnNumber(statement, c, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN) !=
                         SQL_ATTR_READONLY;

    if (const auto found = described.find(int(c)); found != described.end()) {
      // SQL Server names base tables only when the server described them.
      const ColumnInfo &origin = found->second;
      // The server's description is used only where the driver gave no base table; auto-increment
      // is taken from either source.
      if (baseTable.isEmpty() && !origin.baseTable.isEmpty()) {
        info.baseTable = origin.baseTable;
        info.baseColumn = origin.baseColumn;
        info.updatable = origin.updatable;
      }
      info.autoIncrement = info.autoIncrement || origin.autoIncrement;
    }
    // Without a table there is no base column; otherwise it defaults to the label, so "SELECT id
    // AS x" with no base column name gives x.
    if (info.baseTable.isEmpty())
      info.baseColumn.clear();
    else if (info.baseColumn.isEmpty())
      info.baseColumn = info.name;

    info.kind =
        odbcFieldKind(sqlType, size, isUnsigned, info.autoIncrement, info.typeName, sqlDialect);
    // Sizes beyond int are capped: an unbounded text size of 4294967295 becomes 2147483647.
    if (isTextKind(info.kind))
      info.displayWidth = int(qMin<SQLULEN>(size, SQLULEN(std::numeric_limits<int>::max())));
    const QString type = info.typeName.toLower();
    // PostgreSQL row ids are judged by the base column after its default, and SQL Server's by a
    // timestamp or rowversion type.
    if (dialect == Dialect::PostgreSql && !info.baseTable.isEmpty())
      info.rowId = isPostgresRowId(info.baseColumn, type);
    else if (dialect == Dialect::SqlServer)
      info.rowId = type == QLatin1String("timestamp") || type == QLatin1String("rowversion");
    // Auto-increment and row-version columns are never offered for update.
    if (info.autoIncrement || info.rowId)
      info.updatable = false;
    columns.push_back(info);
    sqlTypes.push_back(sqlType);
  }
  // Both vectors are parallel: entry i of sqlTypes is the type of columns[i].
  return {std::move(columns), std::move(sqlTypes)};
}

// Takes names only from SQLDescribeCol, with no signedness or auto-increment, and marks each
// column read-only.
ResultColumns describeValueColumns(const Statement &statement, SQLSMALLINT count, Dialect dialect) {
  ResultColumns result;
  for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c) {
    const auto [name, sqlType, size] = describedColumn(statement, c);
    ColumnInfo info;
    info.name = name;
    info.typeName = columnText(statement, c, SQL_DESC_TYPE_NAME);
    info.kind = odbcFieldKind(sqlType, size, false, false, info.typeName, SqlDialect::of(dialect));
    info.updatable = false;
    result.columns.push_back(info);
    result.sqlTypes.push_back(sqlType);
  }
  return result;
}

} // namespace quillon::data::odbc
