#include "data/drivers/SqliteDriver.h"

#include "data/DataError.h"
#include "data/TextHead.h"
#include "data/drivers/sqlite/StatementCache.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <atomic>
#include <limits>
#include <thread>

namespace quillon::data {

namespace {

const SqlDialect &sqlite() {
  return SqlDialect::of(Dialect::Sqlite);
}

QString quoteIdentifier(const QString &name) {
  return sqlite().quote(name);
}

// The engine's refusal of what the connection asked, with its own text.
DataError engineError(sqlite3 *db) {
  // The length limit holds for the whole row: its other columns take their
  // share of it.
  if (sqlite3_errcode(db) == SQLITE_TOOBIG)
    return DataError(QStringLiteral("The row would be longer than SQLite's length limit of %1 "
                                    "bytes: the new value and the row's other columns do not "
                                    "fit in it")
                         .arg(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)),
                     DataError::Cause::Refused);
  return DataError(QString::fromUtf8(sqlite3_errmsg(db)), DataError::Cause::Refused);
}

// A prepared statement of its own, or one lent by a cache until done.
class Statement {
public:
  Statement(sqlite3 *db, const QString &sql) : db_(db) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
      throw engineError(db);
  }
  // Takes over a statement prepared elsewhere.
  Statement(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
  Statement(StatementCache &cache, const QString &sql)
      : db_(cache.db()), cache_(&cache), text_(sql.toUtf8()), stmt_(cache.take(text_)) {}
  ~Statement() {
    if (cache_)
      cache_->giveBack(std::move(text_), stmt_);
    else
      sqlite3_finalize(stmt_);
  }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  sqlite3 *db() const { return db_; }
  sqlite3_stmt *get() const { return stmt_; }

  // Steps once; true while a row is available.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    throw engineError(db_);
  }

  void bindText(int index, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    check(sqlite3_bind_text64(stmt_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
  }

  void bindInt(int index, qint64 value) { check(sqlite3_bind_int64(stmt_, index, value)); }

  // Binds values with the storage class they were read with, so that
  // comparisons match what the table holds. The bytes are not copied:
  // `parameters` outlive the statement's run.
  void bind(const std::vector<Parameter> &parameters) {
    int index = 0;
    for (const Parameter &parameter : parameters) {
      const CellValue &value = parameter.value;
      const QByteArray &data = value.data();
      const auto size = sqlite3_uint64(data.size());
      switch (value.type()) {
      case CellValue::Type::Null:
        check(sqlite3_bind_null(stmt_, ++index));
        break;
      case CellValue::Type::Integer:
        bindInt(++index, value.asInteger());
        break;
      case CellValue::Type::Real:
        check(sqlite3_bind_double(stmt_, ++index, value.asReal()));
        break;
      case CellValue::Type::Text:
        check(sqlite3_bind_text64(stmt_, ++index, data.constData(), size, SQLITE_STATIC,
                                  SQLITE_UTF8));
        break;
      case CellValue::Type::Bytes:
        check(sqlite3_bind_blob64(stmt_, ++index, data.constData(), size, SQLITE_STATIC));
        break;
      case CellValue::Type::Deferred:
        throw DataError(QStringLiteral("A value not held in memory cannot be bound"));
      }
    }
  }

private:
  void check(int rc) {
    if (rc != SQLITE_OK)
      throw engineError(db_);
  }

  sqlite3 *db_;
  StatementCache *cache_ = nullptr;
  QByteArray text_;
  sqlite3_stmt *stmt_ = nullptr;
};

// Runs a statement without results.
void run(sqlite3 *db, const char *sql) {
  char *message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const QString text =
        message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(message);
    throw DataError(text, DataError::Cause::Refused);
  }
}

// A transaction that rolls back unless committed; `nested` in one already
// open, a savepoint released or rolled back to instead.
class SqliteTransaction : public Transaction {
public:
  SqliteTransaction(StatementCache &statements, bool nested)
      : statements_(statements), nested_(nested) {
    Statement(statements_, QLatin1String(nested_ ? "SAVEPOINT quillon_write" : "BEGIN IMMEDIATE"))
        .step();
  }
  ~SqliteTransaction() override {
    if (open_)
      sqlite3_exec(statements_.db(),
                   nested_ ? "ROLLBACK TO quillon_write; RELEASE quillon_write" : "ROLLBACK",
                   nullptr, nullptr, nullptr);
  }
  void commit() override {
    Statement(statements_, QLatin1String(nested_ ? "RELEASE quillon_write" : "COMMIT")).step();
    open_ = false;
  }

private:
  StatementCache &statements_;
  bool nested_;
  bool open_ = true;
};

// Streams a value out of a blob handle of one row. The handle fails once
// the row is written, by this connection or another: what it gives is all
// of one version. The reader keeps the connection open.
// What a blob handle reads, for the message when the row changes under it.
struct BlobRead {
  QString table;
  QString column;
  qint64 rowid = 0;
};

class BlobSource : public ByteSource {
public:
  BlobSource(sqlite3 *db, sqlite3_blob *blob, std::shared_ptr<const Driver> owner = {},
             BlobRead read = {})
      : db_(db), blob_(blob), owner_(std::move(owner)), read_(std::move(read)) {}
  ~BlobSource() override { sqlite3_blob_close(blob_); }
  qint64 size() const override { return sqlite3_blob_bytes(blob_); }
  qint64 read(char *buffer, qint64 max) override {
    const qint64 n = qMin(max, size() - position_);
    if (n <= 0)
      return 0;
    const int rc = sqlite3_blob_read(blob_, buffer, int(n), int(position_));
    if (rc == SQLITE_ABORT) {
      const QString row = QStringLiteral("rowid=%1").arg(read_.rowid);
      throw RowError(RowError::Kind::Changed,
                     QStringLiteral("The value of %1 in row %2 of %3 was changed while it was "
                                    "read; nothing of it was kept.")
                         .arg(read_.column, row, read_.table),
                     read_.table, row);
    }
    if (rc != SQLITE_OK)
      throw engineError(db_);
    position_ += n;
    return n;
  }
  bool seek(qint64 position) override {
    position_ = qBound<qint64>(0, position, size());
    return true;
  }

private:
  sqlite3 *db_;
  sqlite3_blob *blob_;
  std::shared_ptr<const Driver> owner_;
  BlobRead read_;
  qint64 position_ = 0;
};

// "rowid", "oid" or "_rowid_" where the table has no column of that name:
// the engine's own row number, which is no data.
bool isImplicitRowid(sqlite3 *db, const char *database, const QString &table,
                     const QString &column) {
  static const QStringList names = {"rowid", "oid", "_rowid_"};
  if (!names.contains(column, Qt::CaseInsensitive))
    return false;
  Statement declared(db, QStringLiteral("SELECT 1 FROM pragma_table_xinfo(?, ?) WHERE name = ? "
                                        "COLLATE NOCASE"));
  declared.bindText(1, table);
  declared.bindText(2, QString::fromUtf8(database ? database : "main"));
  declared.bindText(3, column);
  return !declared.step();
}

// Primary-key and rowid facts of a column that comes from a table.
void describeOrigin(sqlite3 *db, ColumnInfo &info, const char *database) {
  const QByteArray table = info.baseTable.toUtf8();
  const QByteArray column = info.baseColumn.toUtf8();
  const char *declared = nullptr;
  int primaryKey = 0;
  if (sqlite3_table_column_metadata(db, database, table.constData(), column.constData(), &declared,
                                    nullptr, nullptr, &primaryKey, nullptr) != SQLITE_OK)
    return;
  if (isImplicitRowid(db, database, info.baseTable, info.baseColumn)) {
    info.rowId = true;
    return;
  }
  // An INTEGER PRIMARY KEY is the rowid under another name: assigned by
  // the engine, like an identity column.
  if (declared && primaryKey &&
      QString::fromUtf8(declared).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
    info.autoIncrement = true;
    info.kind = FieldKind::ftAutoInc;
    info.updatable = false;
  }
}

// The kind of an expression without a declared type, from the value of the
// current row.
FieldKind kindFromValue(sqlite3_stmt *stmt, int column, int *width) {
  switch (sqlite3_column_type(stmt, column)) {
  case SQLITE_INTEGER:
    return FieldKind::ftLargeint;
  case SQLITE_FLOAT:
    return FieldKind::ftFloat;
  case SQLITE_BLOB:
    return FieldKind::ftBlob;
  default:
    *width = qMax(1, sqlite3_column_bytes(stmt, column));
    return FieldKind::ftString;
  }
}

// The columns of a prepared statement. An expression without a declared
// type takes its kind from the current row, where there is one (`onRow`):
// a string without one, and ftUnknown when the row is yet to come
// (`described`).
std::vector<ColumnInfo> describeStatement(sqlite3 *db, sqlite3_stmt *stmt, bool onRow,
                                          bool described = false) {
  std::vector<ColumnInfo> columns;
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    ColumnInfo info;
    info.name = QString::fromUtf8(sqlite3_column_name(stmt, i));
    const char *declared = sqlite3_column_decltype(stmt, i);
    const char *table = sqlite3_column_table_name(stmt, i);
    const char *origin = sqlite3_column_origin_name(stmt, i);
    info.typeName = QString::fromUtf8(declared);
    if (declared)
      info.kind = sqliteFieldKind(info.typeName, &info.displayWidth);
    else if (table && origin)
      info.kind = FieldKind::ftBlob; // a column without a type holds any bytes
    else if (onRow)
      info.kind = kindFromValue(stmt, i, &info.displayWidth);
    else
      info.kind = described ? FieldKind::ftUnknown : FieldKind::ftString;
    if (table && origin) {
      info.baseTable = QString::fromUtf8(table);
      info.baseColumn = QString::fromUtf8(origin);
      describeOrigin(db, info, sqlite3_column_database_name(stmt, i));
    } else {
      info.updatable = false;
    }
    columns.push_back(info);
  }
  return columns;
}

class SqliteResultSet : public ResultSet {
public:
  // `parameters` are the values bound to the statement, kept while it runs.
  explicit SqliteResultSet(std::unique_ptr<Statement> statement,
                           std::vector<Parameter> parameters = {})
      : statement_(std::move(statement)), parameters_(std::move(parameters)),
        stmt_(statement_->get()) {
    // The first row is fetched now: columns without a declared type take
    // their kind from it.
    peeked_ = statement_->step();
    columns_ = describeStatement(statement_->db(), stmt_, peeked_);
  }

  const std::vector<ColumnInfo> &columns() const override { return columns_; }

  bool fetch() override {
    if (peeked_) {
      peeked_ = false;
      return onRow_ = true;
    }
    if (!onRow_)
      return false;
    return onRow_ = statement_->step();
  }

  CellValue value(int column, qint64 inlineLimit) override {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return CellValue::null();
    case SQLITE_INTEGER:
      return CellValue::integer(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(stmt_, column);
      return CellValue::real(v, QByteArray::number(v, 'g', 17));
    }
    case SQLITE_TEXT: {
      const int size = sqlite3_column_bytes(stmt_, column);
      const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
      // The engine holds the whole text by now: its beginning costs nothing.
      if (isLargeValueKind(columns_[size_t(column)].kind) && size > inlineLimit)
        return CellValue::deferred(size, true, utf8Head(QByteArray::fromRawData(text, size)));
      return CellValue::text(QByteArray(text, size));
    }
    default: {
      const int size = sqlite3_column_bytes(stmt_, column);
      if (isLargeValueKind(columns_[size_t(column)].kind) && size > inlineLimit)
        return CellValue::deferred(size, false);
      const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
      return CellValue::bytes(size == 0 ? QByteArray("") : QByteArray(blob, size));
    }
    }
  }

private:
  std::unique_ptr<Statement> statement_;
  std::vector<Parameter> parameters_;
  sqlite3_stmt *stmt_;
  std::vector<ColumnInfo> columns_;
  bool peeked_ = false;
  bool onRow_ = true;
};

} // namespace

FieldKind sqliteFieldKind(const QString &declaredType, int *width) {
  static const QRegularExpression pattern(
      QStringLiteral(
          "^\\s*([a-z_][a-z0-9_ ]*?)\\s*(?:\\(\\s*(max|\\d+)\\s*(?:,\\s*\\d+\\s*)?\\))?\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(declaredType);
  const QString name = match.hasMatch() ? match.captured(1).toLower() : declaredType.toLower();
  const QString size = match.captured(2).toLower();
  const bool isMax = size == QLatin1String("max");
  const int length = size.toInt();
  int ignored = 0;
  int &declaredWidth = width ? *width : ignored;

  if (name == QLatin1String("image") || name == QLatin1String("blob"))
    return FieldKind::ftBlob;
  if (name == QLatin1String("varbinary"))
    return isMax || size.isEmpty() ? FieldKind::ftBlob : FieldKind::ftVarBytes;
  if (name == QLatin1String("binary") || name == QLatin1String("timestamp") ||
      name == QLatin1String("rowversion"))
    return FieldKind::ftBytes;
  if (name == QLatin1String("text") || name == QLatin1String("ntext") ||
      name == QLatin1String("xml") || name == QLatin1String("clob"))
    return FieldKind::ftMemo;
  if (name == QLatin1String("varchar") || name == QLatin1String("char") ||
      name == QLatin1String("character") || name == QLatin1String("varying character") ||
      name == QLatin1String("character varying") || name == QLatin1String("varchar2")) {
    if (isMax)
      return FieldKind::ftMemo;
    declaredWidth = size.isEmpty() ? 1 : length;
    return FieldKind::ftString;
  }
  if (name == QLatin1String("nvarchar") || name == QLatin1String("nchar") ||
      name == QLatin1String("native character") || name == QLatin1String("sysname") ||
      name == QLatin1String("nvarchar2") || name == QLatin1String("national character varying")) {
    if (isMax)
      return FieldKind::ftMemo;
    declaredWidth = name == QLatin1String("sysname") ? 128 : size.isEmpty() ? 1 : length;
    return FieldKind::ftWideString;
  }
  if (name == QLatin1String("int") || name == QLatin1String("integer") ||
      name == QLatin1String("mediumint"))
    return FieldKind::ftInteger;
  if (name == QLatin1String("smallint") || name == QLatin1String("int2"))
    return FieldKind::ftSmallint;
  if (name == QLatin1String("tinyint"))
    return FieldKind::ftWord;
  if (name == QLatin1String("bigint") || name == QLatin1String("int8"))
    return FieldKind::ftLargeint;
  if (name == QLatin1String("bit") || name == QLatin1String("boolean") ||
      name == QLatin1String("bool"))
    return FieldKind::ftBoolean;
  if (name == QLatin1String("real") || name == QLatin1String("float") ||
      name == QLatin1String("double") || name == QLatin1String("double precision"))
    return FieldKind::ftFloat;
  if (name == QLatin1String("decimal") || name == QLatin1String("numeric") ||
      name == QLatin1String("money") || name == QLatin1String("smallmoney"))
    return FieldKind::ftBCD;
  if (name == QLatin1String("date"))
    return FieldKind::ftDate;
  if (name == QLatin1String("time"))
    return FieldKind::ftTime;
  if (name == QLatin1String("datetime") || name == QLatin1String("datetime2") ||
      name == QLatin1String("smalldatetime") || name == QLatin1String("datetimeoffset"))
    return FieldKind::ftDateTime;
  if (name == QLatin1String("uniqueidentifier"))
    return FieldKind::ftGuid;
  if (name == QLatin1String("sql_variant"))
    return FieldKind::ftVariant;

  // Names that say the column holds text, though SQLite gives them numeric
  // affinity.
  static const QStringList textual = {"json",   "jsonb", "string", "uuid", "guid", "enum",
                                      "citext", "set",   "name",   "str",  "url"};
  if (textual.contains(name))
    return FieldKind::ftMemo;
  static const QStringList numeric = {"num", "number", "dec", "fixed"};
  if (numeric.contains(name))
    return FieldKind::ftBCD;

  // Anything else follows SQLite's own affinity rules, except that a name
  // that says nothing of its content holds any bytes, as no type does.
  if (name.contains(QLatin1String("int")))
    return FieldKind::ftLargeint;
  if (name.contains(QLatin1String("char")) || name.contains(QLatin1String("clob")) ||
      name.contains(QLatin1String("text")))
    return FieldKind::ftMemo;
  if (name.contains(QLatin1String("real")) || name.contains(QLatin1String("floa")) ||
      name.contains(QLatin1String("doub")))
    return FieldKind::ftFloat;
  return FieldKind::ftBlob;
}

namespace {

// quillon_data_version(): the connection's serial number and its
// PRAGMA data_version, which changes whenever another connection commits
// and never for this connection's own commits; read within a statement, it
// is that of the statement's transaction.
void dataVersionFunction(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_stmt *pragma = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &pragma, nullptr) != SQLITE_OK ||
      sqlite3_step(pragma) != SQLITE_ROW) {
    sqlite3_finalize(pragma);
    sqlite3_result_error(context, "quillon_data_version: PRAGMA data_version failed", -1);
    return;
  }
  const auto serial = reinterpret_cast<quintptr>(sqlite3_user_data(context));
  const QByteArray version =
      QByteArray::number(serial) + '.' + QByteArray::number(sqlite3_column_int64(pragma, 0));
  sqlite3_finalize(pragma);
  sqlite3_result_text(context, version.constData(), int(version.size()), SQLITE_TRANSIENT);
}

} // namespace

std::unique_ptr<Driver> SqliteDriver::connect(const ConnectionSettings &settings) {
  const QString &path = settings.sqliteFile;
  if (!QFileInfo(path).isFile())
    throw DataError(QStringLiteral("SQLite database file not found: %1").arg(path));
  sqlite3 *db = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    throw DataError(QStringLiteral("%1: %2").arg(path, message));
  }
  std::unique_ptr<SqliteDriver> driver(new SqliteDriver(db));
  driver->busyLimit_ = std::chrono::seconds(settings.commandTimeoutSeconds);
  sqlite3_busy_handler(db, &SqliteDriver::busyWait, driver.get());
  sqlite3_extended_result_codes(db, 1);
  static std::atomic<quintptr> connections{0};
  sqlite3_create_function_v2(db, "quillon_data_version", 0, SQLITE_UTF8,
                             reinterpret_cast<void *>(++connections), dataVersionFunction, nullptr,
                             nullptr, nullptr);
  // Reading the schema proves the file is a database.
  run(db, "SELECT count(*) FROM sqlite_master");
  return driver;
}

SqliteDriver::SqliteDriver(sqlite3 *db)
    : db_(db), statements_(std::make_unique<StatementCache>(db)) {}

SqliteDriver::~SqliteDriver() {
  statements_.reset(); // finalized before the connection closes
  sqlite3_close_v2(db_);
}

QString SqliteDriver::defaultDatabase() {
  return QStringLiteral("main");
}

std::optional<std::vector<ColumnInfo>> SqliteDriver::describe(const QString &sql) {
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
    throw engineError(db_);
  if (!stmt)
    return std::nullopt;
  std::vector<ColumnInfo> columns = describeStatement(db_, stmt, false, true);
  sqlite3_finalize(stmt);
  return columns;
}

qint64 SqliteDriver::largestValue() const {
  return sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1);
}

std::unique_ptr<ResultSet> SqliteDriver::execute(const QString &sql) {
  const QByteArray text = sql.toUtf8();
  const char *tail = text.constData();
  const char *end = tail + text.size();
  while (tail < end) {
    sqlite3_stmt *stmt = nullptr;
    const char *next = nullptr;
    if (sqlite3_prepare_v2(db_, tail, int(end - tail), &stmt, &next) != SQLITE_OK)
      throw engineError(db_);
    tail = next;
    if (!stmt)
      continue; // blank text or a comment
    if (sqlite3_bind_parameter_count(stmt) > 0) {
      sqlite3_finalize(stmt);
      throw DataError(QStringLiteral("No value given for one or more required parameters."));
    }
    if (sqlite3_column_count(stmt) > 0) {
      return std::make_unique<SqliteResultSet>(std::make_unique<Statement>(db_, stmt));
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
      throw engineError(db_);
  }
  return nullptr;
}

QStringList SqliteDriver::keyColumns(const QString &table) {
  QStringList primary;
  {
    Statement info(*statements_,
                   QStringLiteral("SELECT name, pk FROM pragma_table_info(?) WHERE pk > 0 "
                                  "ORDER BY pk"));
    info.bindText(1, table);
    while (info.step())
      primary << QString::fromUtf8(
          reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 0)));
  }
  if (!primary.isEmpty())
    return primary;

  // Otherwise the first full unique index over columns that cannot be NULL.
  Statement indexes(*statements_,
                    QStringLiteral("SELECT name FROM pragma_index_list(?) "
                                   "WHERE \"unique\" = 1 AND partial = 0 ORDER BY seq"));
  indexes.bindText(1, table);
  while (indexes.step()) {
    const QString index =
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(indexes.get(), 0)));
    Statement columns(*statements_, QStringLiteral("SELECT ii.name, ti.\"notnull\" FROM "
                                                   "pragma_index_info(?) ii LEFT JOIN "
                                                   "pragma_table_info(?) ti ON ti.name = ii.name "
                                                   "ORDER BY ii.seqno"));
    columns.bindText(1, index);
    columns.bindText(2, table);
    QStringList names;
    bool usable = true;
    while (columns.step()) {
      const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 0));
      if (!name || sqlite3_column_int(columns.get(), 1) == 0)
        usable = false; // an expression or a nullable column
      else
        names << QString::fromUtf8(name);
    }
    if (usable && !names.isEmpty())
      return names;
  }
  return {};
}

QStringList SqliteDriver::readOnlyColumns(const QString &table) {
  Statement generated(*statements_, sqlite().readOnlyColumnsStatement());
  generated.bindText(1, table);
  QStringList columns;
  while (generated.step())
    columns << QString::fromUtf8(
        reinterpret_cast<const char *>(sqlite3_column_text(generated.get(), 0)));
  return columns;
}

bool SqliteDriver::hasRowid(const QString &table) {
  // Within a write group the schema cannot change under the open
  // transaction's write lock, so the answer is kept for its rows.
  if (const auto known = groupRowids_.find(table); grouped_ && known != groupRowids_.end())
    return known->second;
  Statement probe(*statements_, QStringLiteral("SELECT \"wr\" FROM pragma_table_list(?)"));
  probe.bindText(1, table);
  const bool rowid = probe.step() && sqlite3_column_int(probe.get(), 0) == 0;
  if (grouped_)
    groupRowids_[table] = rowid;
  return rowid;
}

std::vector<SqlDialect::LocatorPart> SqliteDriver::rowLocator(const QString &table) {
  if (!hasRowid(table))
    return {};
  // The first of the rowid's names that no column of the table takes.
  for (const char *name : {"rowid", "_rowid_", "oid"}) {
    Statement declared(*statements_, QStringLiteral("SELECT 1 FROM pragma_table_xinfo(?) WHERE "
                                                    "name = ? COLLATE NOCASE"));
    declared.bindText(1, table);
    declared.bindText(2, QLatin1String(name));
    if (!declared.step())
      return {{QStringLiteral("rowid"), QLatin1String(name), QLatin1String(name) + " = ?"}};
  }
  return {};
}

std::unique_ptr<ResultSet> SqliteDriver::query(const QString &sql,
                                               const std::vector<Parameter> &parameters) {
  auto statement = std::make_unique<Statement>(*statements_, sql);
  statement->bind(parameters);
  if (sqlite3_column_count(statement->get()) == 0) {
    while (statement->step()) {
    }
    return nullptr;
  }
  return std::make_unique<SqliteResultSet>(std::move(statement), parameters);
}

qint64 SqliteDriver::change(const QString &sql, const std::vector<Parameter> &parameters) {
  Statement statement(*statements_, sql);
  statement.bind(parameters);
  while (statement.step()) {
  }
  return sqlite3_changes64(db_);
}

std::unique_ptr<Transaction> SqliteDriver::transaction() {
  return std::make_unique<SqliteTransaction>(*statements_, grouped_);
}

namespace {

// A blob larger than a chunk: the UPDATE makes room for it, and it is
// written into the row through a blob handle, so that only a chunk of it is
// ever in memory.
class StagedBlob : public StagedValue {
public:
  StagedBlob(SqliteDriver &driver, sqlite3 *db, QString table, QString column,
             std::shared_ptr<ByteSource> value)
      : StagedValue({QStringLiteral("zeroblob(?)"), {Parameter::number(value->size())}}),
        driver_(driver), db_(db), table_(std::move(table)), column_(std::move(column)),
        value_(std::move(value)) {}

  void finish(const Condition &row) override {
    const std::vector<SqlDialect::LocatorPart> rowid = driver_.rowLocator(table_);
    const sqlite3_int64 target =
        singleValue(driver_,
                    sqlite().selectWhere(rowid.front().select, quoteIdentifier(table_), row.sql),
                    row.parameters)
            .asInteger();
    sqlite3_blob *blob = nullptr;
    const QByteArray table = table_.toUtf8();
    const QByteArray column = column_.toUtf8();
    if (sqlite3_blob_open(db_, "main", table.constData(), column.constData(), target, 1, &blob) !=
        SQLITE_OK) {
      sqlite3_blob_close(blob);
      throw engineError(db_);
    }
    const BlobSource guard(db_, blob); // closes the handle
    std::vector<char> chunk(static_cast<size_t>(kTransferChunk));
    qint64 offset = 0;
    const qint64 total = value_->size();
    while (offset < total) {
      const qint64 n = value_->read(chunk.data(), qMin(kTransferChunk, total - offset));
      if (n <= 0)
        throw DataError(QStringLiteral("The new value of %1 ended after %2 of %3 bytes")
                            .arg(column_)
                            .arg(offset)
                            .arg(total));
      if (sqlite3_blob_write(blob, chunk.data(), int(n), int(offset)) != SQLITE_OK)
        throw engineError(db_);
      offset += n;
    }
  }

private:
  SqliteDriver &driver_;
  sqlite3 *db_;
  QString table_;
  QString column_;
  std::shared_ptr<ByteSource> value_;
};

} // namespace

std::unique_ptr<StagedValue> SqliteDriver::stage(const QString &table, const ColumnRef &column,
                                                 std::shared_ptr<ByteSource> value) {
  // Text cannot go through a blob handle without turning into a blob, so
  // it is bound whole; so are blobs of up to a chunk, which writes their
  // pages once rather than as zeros first.
  if (column.kind == FieldKind::ftMemo || value->size() <= kTransferChunk || !hasRowid(table))
    return Driver::stage(table, column, std::move(value));
  return std::make_unique<StagedBlob>(*this, db_, table, column.name, std::move(value));
}

std::unique_ptr<ByteSource> SqliteDriver::openValue(const QString &table, const ColumnRef &column,
                                                    const Condition &row) {
  const std::vector<SqlDialect::LocatorPart> rowid = rowLocator(table);
  if (rowid.empty())
    return nullptr; // read whole by one statement
  Statement select(*statements_,
                   sqlite().selectWhere(rowid.front().select + QLatin1String(", typeof(") +
                                            quoteIdentifier(column.name) + QLatin1Char(')'),
                                        quoteIdentifier(table), row.sql, 1));
  select.bind(row.parameters);
  if (!select.step())
    throw DataError(
        QStringLiteral("The row of %1 was deleted while its value was read").arg(table));
  const sqlite3_int64 target = sqlite3_column_int64(select.get(), 0);
  // A blob handle cannot be opened on NULL.
  if (qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(select.get(), 1)), "null") == 0)
    return std::make_unique<MemoryByteSource>(QByteArray());
  sqlite3_blob *blob = nullptr;
  const QByteArray tableName = table.toUtf8();
  const QByteArray columnName = column.name.toUtf8();
  if (sqlite3_blob_open(db_, "main", tableName.constData(), columnName.constData(), target, 0,
                        &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    throw engineError(db_);
  }
  return std::make_unique<BlobSource>(db_, blob, shared_from_this(),
                                      BlobRead{table, column.name, target});
}

void SqliteDriver::beginWriteGroup() {
  if (grouped_)
    return;
  run(db_, "BEGIN IMMEDIATE");
  grouped_ = true;
}

void SqliteDriver::endWriteGroup() {
  if (!grouped_)
    return;
  grouped_ = false;
  groupRowids_.clear();
  run(db_, "COMMIT");
}

void SqliteDriver::interrupt() {
  interrupted_ = true;
  sqlite3_interrupt(db_);
}

void SqliteDriver::resume() {
  interrupted_ = false;
}

int SqliteDriver::busyWait(void *self, int attempt) {
  auto *driver = static_cast<SqliteDriver *>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0)
    driver->busySince_ = now;
  if (driver->interrupted_ || now - driver->busySince_ >= driver->busyLimit_)
    return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 1;
}

} // namespace quillon::data
