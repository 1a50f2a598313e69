#include "data/drivers/MariaDbDriver.h"

#include "data/DataError.h"
#include "data/dialects/Engines.h"
#include "data/drivers/mariadb/MariaCatalog.h"
#include "data/drivers/mariadb/MariaSession.h"

#include <cstring>

namespace quillon::data {

using maria::Session;
using maria::Statement;
using maria::WireColumn;

namespace {

// Rows a cursor hands over at a time: with values of up to a megabyte
// inline, a batch stays within a few dozen megabytes.
constexpr unsigned long kFetchRows = 32;
// Connections a driver holds at most: the main one and those that run
// statements while reads hold the others.
constexpr size_t kMostSessions = 4;
// A value read in pieces: the first small, for a caller that looks at the
// first bytes only, then doubling up to the longest.
constexpr qint64 kFirstPiece = 64 << 10;
constexpr qint64 kLongestPiece = 8 << 20;
// The largest value the engine holds (LONGBLOB).
constexpr qint64 kLargestStored = (qint64(1) << 32) - 1;

// Read committed, so that what a failed write finds is the row as it is
// now, not as the transaction's first read saw it.
const QLatin1String
    kBeginTransaction("SET TRANSACTION ISOLATION LEVEL READ COMMITTED; START TRANSACTION");

const char *const kMissingParameters = "No value given for one or more required parameters.";

// BIT values come as their bytes, most significant first.
CellValue bitValue(const QByteArray &bytes) {
  quint64 value = 0;
  for (const char byte : bytes)
    value = (value << 8) | quint8(byte);
  return CellValue::integer(qint64(value));
}

CellValue cellOf(const ColumnInfo &info, enum_field_types type, QByteArray bytes,
                 qint64 inlineLimit) {
  if (type == MYSQL_TYPE_BIT)
    return bitValue(bytes);
  return cellOfText(info, std::move(bytes), inlineLimit);
}

// The rows of a prepared statement: a SELECT of the user's through a
// cursor, or a statement of the program's, stored whole.
class StatementResultSet : public ResultSet {
public:
  StatementResultSet(std::unique_ptr<Statement> statement, std::vector<ColumnInfo> columns)
      : statement_(std::move(statement)), columns_(std::move(columns)) {}

  const std::vector<ColumnInfo> &columns() const override { return columns_; }
  bool fetch() override { return statement_->fetch(); }
  CellValue value(int column, qint64 inlineLimit) override {
    if (statement_->isNull(column))
      return CellValue::null();
    return cellOf(columns_[size_t(column)], statement_->columns()[size_t(column)].type,
                  statement_->bytes(column), inlineLimit);
  }

private:
  std::unique_ptr<Statement> statement_;
  std::vector<ColumnInfo> columns_;
};

// The kinds of a statement's columns as its wire types tell them.
std::vector<ColumnInfo> wireKinds(const std::vector<WireColumn> &wire) {
  std::vector<ColumnInfo> columns;
  for (const WireColumn &c : wire) {
    ColumnInfo info;
    info.name = c.name;
    info.kind = maria::kindOf(c);
    columns.push_back(info);
  }
  return columns;
}

// The first result of a script that has columns, held whole as text.
class ScriptResultSet : public ResultSet {
public:
  ScriptResultSet(MYSQL_RES *result, std::vector<ColumnInfo> columns)
      : result_(result), columns_(std::move(columns)) {
    const MYSQL_FIELD *fields = mysql_fetch_fields(result_);
    for (size_t c = 0; c < columns_.size(); ++c)
      types_.push_back(fields[c].type);
  }
  ~ScriptResultSet() override { mysql_free_result(result_); }

  const std::vector<ColumnInfo> &columns() const override { return columns_; }
  bool fetch() override {
    row_ = mysql_fetch_row(result_);
    lengths_ = row_ ? mysql_fetch_lengths(result_) : nullptr;
    return row_ != nullptr;
  }
  CellValue value(int column, qint64 inlineLimit) override {
    if (!row_[column])
      return CellValue::null();
    return cellOf(columns_[size_t(column)], types_[size_t(column)],
                  QByteArray(row_[column], qsizetype(lengths_[column])), inlineLimit);
  }

private:
  MYSQL_RES *result_;
  std::vector<ColumnInfo> columns_;
  std::vector<enum_field_types> types_;
  MYSQL_ROW row_ = nullptr;
  unsigned long *lengths_ = nullptr;
};

// A transaction of the row protocol on one connection; within a write
// group, a savepoint.
class MariaTransaction : public Transaction {
public:
  MariaTransaction(MariaDbDriver &driver, std::shared_ptr<Session> session, bool nested)
      : driver_(driver), session_(std::move(session)), nested_(nested) {
    if (nested_) {
      session_->run(QStringLiteral("SAVEPOINT quillon_write"));
      return;
    }
    try {
      session_->run(kBeginTransaction);
    } catch (...) {
      driver_.release(session_);
      throw;
    }
  }
  ~MariaTransaction() override {
    if (!open_)
      return;
    try {
      session_->run(nested_ ? QStringLiteral("ROLLBACK TO SAVEPOINT quillon_write")
                            : QStringLiteral("ROLLBACK"));
    } catch (const DataError &) {
      // A lost connection has rolled it back.
    }
    if (!nested_)
      driver_.release(session_);
  }
  MariaTransaction(const MariaTransaction &) = delete;
  MariaTransaction &operator=(const MariaTransaction &) = delete;

  void commit() override {
    session_->run(nested_ ? QStringLiteral("RELEASE SAVEPOINT quillon_write")
                          : QStringLiteral("COMMIT"));
    open_ = false;
    if (!nested_)
      driver_.release(session_);
  }

private:
  MariaDbDriver &driver_;
  std::shared_ptr<Session> session_;
  bool nested_;
  bool open_ = true;
};

// A value read by one statement that gives it in pieces, so that the row
// is read once, from one version, and no more than a piece is held here.
class PiecesSource : public ByteSource {
public:
  PiecesSource(std::shared_ptr<MariaDbDriver> driver, QString sql, std::vector<Parameter> row)
      : driver_(std::move(driver)), sql_(std::move(sql)), row_(std::move(row)) {}
  ~PiecesSource() override {
    try {
      stop();
    } catch (const DataError &) {
      // The connection is gone; so is the statement.
    }
  }

  // Runs the statement from `start`; false when it found no row.
  bool open(qint64 start) {
    session_ = driver_->freeSession();
    statement_ = std::make_unique<Statement>(session_, sql_);
    // Pieces enough for the largest value the engine holds.
    const qint64 pieces = (kLargestStored - start) / kLongestPiece + 16;
    std::vector<Parameter> parameters = {Parameter::number(start), Parameter::number(kFirstPiece),
                                         Parameter::number(kLongestPiece),
                                         Parameter::number(pieces)};
    parameters.insert(parameters.end(), row_.begin(), row_.end());
    statement_->execute(parameters, false);
    if (!statement_->fetch())
      return false;
    const qint64 size = statement_->isNull(1) ? 0 : statement_->bytes(1).toLongLong();
    if (size_ >= 0 && size != size_)
      throw DataError(QStringLiteral("The value changed while it was read: it had %1 bytes, now %2")
                          .arg(size_)
                          .arg(size));
    size_ = size;
    delivered_ = start;
    takePiece(0);
    return true;
  }

  qint64 size() const override { return size_; }

  qint64 read(char *buffer, qint64 max) override {
    qint64 done = 0;
    while (done < max && delivered_ < size_) {
      if (offset_ == piece_.size()) {
        if (!statement_->fetch())
          throw DataError(QStringLiteral("The value ended after %1 of its %2 bytes: it changed "
                                         "while it was read")
                              .arg(delivered_)
                              .arg(size_));
        takePiece(next_);
      }
      const qint64 n = qMin(max - done, qMin(piece_.size() - offset_, size_ - delivered_));
      std::memcpy(buffer + done, piece_.constData() + offset_, size_t(n));
      offset_ += n;
      done += n;
      delivered_ += n;
      read_ = true;
    }
    if (delivered_ == size_ && statement_) {
      // The last piece is in: the connection is free again.
      if (statement_->fetch())
        throw DataError(QStringLiteral("The value is longer than its %1 bytes: it changed while "
                                       "it was read")
                            .arg(size_));
      statement_.reset();
    }
    return done;
  }

  // Only before the first byte is read: the whole value still comes from
  // one statement.
  bool seek(qint64 position) override {
    position = qBound<qint64>(0, position, size_);
    if (read_)
      return position == delivered_;
    stop();
    if (!open(position))
      throw DataError(QStringLiteral("The row was deleted while its value was read"));
    return true;
  }

private:
  void takePiece(qint64 number) {
    if (statement_->bytes(0).toLongLong() != number)
      throw DataError(QStringLiteral("The value's pieces came out of order"));
    next_ = number + 1;
    piece_ = QByteArray(); // the old piece goes before the next is read
    piece_ = statement_->bytes(2);
    offset_ = 0;
  }

  void stop() {
    if (!statement_)
      return;
    const bool rowsLeft = delivered_ < size_;
    if (rowsLeft)
      driver_->stopStatementOn(*session_);
    statement_.reset();
    if (rowsLeft)
      driver_->clearStop(*session_);
  }

  std::shared_ptr<MariaDbDriver> driver_;
  QString sql_;
  std::vector<Parameter> row_;
  std::shared_ptr<Session> session_;
  std::unique_ptr<Statement> statement_;
  qint64 size_ = -1;
  qint64 delivered_ = 0;
  QByteArray piece_;
  qint64 offset_ = 0;
  qint64 next_ = 0;
  bool read_ = false;
};

maria::SessionOptions sessionOptionsOf(const ConnectionSettings &settings) {
  maria::SessionOptions options;
  for (const auto &[key, value] : settings.mariaDbParameters) {
    if (key == QLatin1String("host"))
      options.host = value;
    else if (key == QLatin1String("port"))
      options.port = value.toUInt();
    else if (key == QLatin1String("socket"))
      options.socket = value;
    else if (key == QLatin1String("database"))
      options.database = value;
    else if (key == QLatin1String("user"))
      options.user = value;
    else if (key == QLatin1String("password"))
      options.password = value;
    else if (key == QLatin1String("connect-timeout"))
      options.connectTimeoutSeconds = value.toUInt();
    else
      options.options.emplace_back(key, value);
  }
  return options;
}

} // namespace

std::unique_ptr<Driver> MariaDbDriver::connect(const ConnectionSettings &settings) {
  std::unique_ptr<MariaDbDriver> driver(
      new MariaDbDriver(std::make_unique<maria::SessionOptions>(sessionOptionsOf(settings))));
  const std::shared_ptr<Session> main = driver->openSession();
  const auto facts = maria::catalogRows(main, QStringLiteral("select @@max_allowed_packet"), {});
  driver->largest_ = facts.empty() ? 0 : facts[0][0].toLongLong();
  driver->readMode(main);
  return driver;
}

MariaDbDriver::MariaDbDriver(std::unique_ptr<maria::SessionOptions> options)
    : options_(std::move(options)) {}

MariaDbDriver::~MariaDbDriver() = default;

std::shared_ptr<Session> MariaDbDriver::openSession() {
  std::shared_ptr<Session> session = Session::open(*options_);
  // No value is ever cut to fit: a server that is not strict would store
  // what fits of a value too long for its column and call it a warning.
  session->run(QStringLiteral(
      "SET SESSION sql_mode = IF(@@sql_mode LIKE '%STRICT_%', @@sql_mode, CONCAT_WS(',', "
      "NULLIF(@@sql_mode, ''), 'STRICT_ALL_TABLES'))"));
  sessions_.push_back(session);
  const std::lock_guard lock(threadsMutex_);
  threadIds_.push_back(session->threadId());
  return session;
}

void MariaDbDriver::readMode(const std::shared_ptr<Session> &session) {
  const auto rows = maria::catalogRows(session, QStringLiteral("select @@session.sql_mode"), {});
  const QByteArray mode = rows.empty() ? QByteArray() : rows[0][0].toUpper();
  const QList<QByteArray> flags = mode.split(',');
  ansiQuotes_ = flags.contains("ANSI_QUOTES") || flags.contains("ANSI");
  noBackslashEscapes_ = flags.contains("NO_BACKSLASH_ESCAPES");
}

const SqlDialect &MariaDbDriver::sqlDialect() const {
  return mariaDbDialect(ansiQuotes_, noBackslashEscapes_);
}

QString MariaDbDriver::largestValueSetting() const {
  return QStringLiteral("max_allowed_packet");
}

std::shared_ptr<Session> MariaDbDriver::freeSession() {
  if (transactionSession_) {
    if (transactionSession_->streaming())
      throw DataError(QStringLiteral("The connection of the open transaction is reading a value"));
    return transactionSession_;
  }
  for (const std::shared_ptr<Session> &session : sessions_)
    if (!session->streaming())
      return session;
  if (sessions_.size() >= kMostSessions)
    throw DataError(QStringLiteral("Too many values are being read at once on this connection"));
  return openSession();
}

void MariaDbDriver::release(const std::shared_ptr<Session> &session) {
  if (!grouped_ && transactionSession_ == session)
    transactionSession_.reset();
}

void MariaDbDriver::stopStatementOn(const Session &session) {
  try {
    if (!control_)
      control_ = Session::open(*options_);
    control_->run(QStringLiteral("KILL QUERY %1").arg(session.threadId()));
  } catch (const DataError &) {
    control_.reset(); // the rows that remain are read and dropped instead
  }
}

void MariaDbDriver::clearStop(Session &session) {
  // A KILL QUERY that came after the statement had ended would stop the
  // connection's next one.
  try {
    session.run(QStringLiteral("DO 0"));
  } catch (const DataError &) {
  }
}

QString MariaDbDriver::defaultDatabase() {
  const auto rows = maria::catalogRows(freeSession(), QStringLiteral("select database()"), {});
  return rows.empty() ? QString() : QString::fromUtf8(rows[0][0]);
}

std::optional<std::vector<ColumnInfo>> MariaDbDriver::describe(const QString &sql) {
  const std::shared_ptr<Session> session = freeSession();
  Statement statement(session, sql);
  // A statement with parameters is the user's: no value is ever given.
  if (statement.parameterCount() > 0)
    throw DataError(QLatin1String(kMissingParameters), DataError::Cause::Refused);
  return maria::describeColumns(session, statement.columns(), defaultDatabase());
}

std::unique_ptr<ResultSet> MariaDbDriver::runScript(const QString &sql) {
  const std::shared_ptr<Session> session = freeSession();
  MYSQL *mysql = session->get();
  const QByteArray text = sql.toUtf8();
  if (mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0)
    session->fail();
  MYSQL_RES *first = nullptr;
  std::optional<DataError> failure;
  for (;;) {
    MYSQL_RES *result = mysql_store_result(mysql);
    if (!result && mysql_field_count(mysql) > 0 && !failure)
      failure = maria::errorOf(mysql_errno(mysql), mysql_error(mysql));
    if (result && !first)
      first = result;
    else if (result)
      mysql_free_result(result);
    const int next = mysql_next_result(mysql);
    if (next > 0 && !failure)
      failure = maria::errorOf(mysql_errno(mysql), mysql_error(mysql));
    if (next != 0)
      break;
  }
  // The script may have changed the SQL_MODE.
  if (session == sessions_.front() && !failure)
    readMode(session);
  if (failure) {
    if (first)
      mysql_free_result(first);
    throw *failure;
  }
  if (!first)
    return nullptr;
  std::vector<ColumnInfo> columns =
      maria::describeColumns(session, maria::wireColumnsOf(first), defaultDatabase());
  return std::make_unique<ScriptResultSet>(first, std::move(columns));
}

std::unique_ptr<ResultSet> MariaDbDriver::execute(const QString &sql) {
  if (!sqlDialect().isSingleSelect(sql))
    return runScript(sql);
  const std::shared_ptr<Session> session = freeSession();
  std::unique_ptr<Statement> statement;
  try {
    statement = std::make_unique<Statement>(session, sql);
  } catch (const DataError &error) {
    // What the server will not prepare runs as it is.
    if (error.connectionLost() || interrupted_)
      throw;
    return runScript(sql);
  }
  if (statement->parameterCount() > 0)
    throw DataError(QLatin1String(kMissingParameters), DataError::Cause::Refused);
  std::vector<ColumnInfo> columns =
      maria::describeColumns(session, statement->columns(), defaultDatabase());
  statement->useCursor(kFetchRows);
  statement->execute({}, false);
  return std::make_unique<StatementResultSet>(std::move(statement), std::move(columns));
}

QStringList MariaDbDriver::keyColumns(const QString &table) {
  return maria::keyColumns(freeSession(), maria::tableNameOf(table));
}

QStringList MariaDbDriver::readOnlyColumns(const QString &table) {
  return maria::readOnlyColumns(freeSession(), maria::tableNameOf(table));
}

QString MariaDbDriver::rowVersion(const QString &table) {
  const QStringList columns = maria::columnNames(freeSession(), maria::tableNameOf(table));
  return columns.isEmpty() ? QString() : sqlDialect().contentVersion(columns);
}

std::unique_ptr<ResultSet> MariaDbDriver::query(const QString &sql,
                                                const std::vector<Parameter> &parameters) {
  auto statement = std::make_unique<Statement>(freeSession(), sql);
  statement->execute(parameters, true);
  if (statement->columns().empty())
    return nullptr;
  std::vector<ColumnInfo> columns = wireKinds(statement->columns());
  return std::make_unique<StatementResultSet>(std::move(statement), std::move(columns));
}

qint64 MariaDbDriver::change(const QString &sql, const std::vector<Parameter> &parameters) {
  Statement statement(freeSession(), sql);
  statement.execute(parameters, true);
  return statement.affectedRows();
}

std::shared_ptr<Session> MariaDbDriver::writableSession() {
  // Not inside a transaction the user's statements left open: the write
  // is committed when it is done, not when the user ends theirs.
  for (const std::shared_ptr<Session> &open : sessions_)
    if (!open->streaming() && !open->inTransaction())
      return open;
  if (sessions_.size() >= kMostSessions)
    throw DataError(QStringLiteral("No connection is free for the write"));
  return openSession();
}

std::unique_ptr<Transaction> MariaDbDriver::transaction() {
  if (grouped_)
    return std::make_unique<MariaTransaction>(*this, transactionSession_, true);
  transactionSession_ = writableSession();
  return std::make_unique<MariaTransaction>(*this, transactionSession_, false);
}

void MariaDbDriver::beginWriteGroup() {
  if (grouped_)
    return;
  std::shared_ptr<Session> session = writableSession();
  session->run(kBeginTransaction);
  transactionSession_ = std::move(session);
  grouped_ = true;
}

void MariaDbDriver::endWriteGroup() {
  if (!grouped_)
    return;
  grouped_ = false;
  const std::shared_ptr<Session> session = std::move(transactionSession_);
  session->run(QStringLiteral("COMMIT"));
}

std::unique_ptr<StagedValue> MariaDbDriver::stage(const QString &table, const ColumnRef &column,
                                                  std::shared_ptr<ByteSource> value) {
  if (value->size() <= kTransferChunk)
    return Driver::stage(table, column, std::move(value));
  // Sent as long data with the UPDATE, a chunk at a time.
  return std::make_unique<StagedValue>(
      Condition{QStringLiteral("?"), {Parameter{CellValue::null(), column, std::move(value)}}});
}

std::unique_ptr<ByteSource> MariaDbDriver::openValue(const QString &table, const ColumnRef &column,
                                                     const Condition &row) {
  const QString sql =
      sqlDialect().piecesSelect(sqlDialect().quote(column.name), sqlDialect().quotedTable(table),
                                row.sql, isBinaryKind(column.kind));
  auto source = std::make_unique<PiecesSource>(
      std::static_pointer_cast<MariaDbDriver>(shared_from_this()), sql, row.parameters);
  if (!source->open(0))
    return nullptr;
  if (source->size() == 0)
    return std::make_unique<MemoryByteSource>(QByteArray());
  return source;
}

void MariaDbDriver::interrupt() {
  interrupted_ = true;
  std::vector<unsigned long> threads;
  {
    const std::lock_guard lock(threadsMutex_);
    threads = threadIds_;
  }
  try {
    const std::shared_ptr<Session> killer = Session::open(*options_);
    for (const unsigned long thread : threads)
      killer->run(QStringLiteral("KILL QUERY %1").arg(thread));
  } catch (const DataError &) {
    // Nothing more can be done from here; the job's own limit stands.
  }
}

void MariaDbDriver::resume() {
  interrupted_ = false;
}

} // namespace quillon::data
