#include "data/drivers/PostgresDriver.h"

#include "data/DataError.h"
#include "data/drivers/postgres/PgCatalog.h"
#include "data/drivers/postgres/PgSession.h"

#include <QtEndian>

#include <cstring>

namespace quillon::data {

using pg::Param;
using pg::Result;
using pg::Session;

namespace {

// Rows fetched from a cursor at a time: with values of up to a megabyte
// inline, a batch stays within a few dozen megabytes.
constexpr int kFetchRows = 32;

const SqlDialect &postgres() {
  return SqlDialect::of(Dialect::PostgreSql);
}

const char *const kMissingParameters = "No value given for one or more required parameters.";

// The rows of a single SELECT, fetched from a cursor held past the end of
// its transaction, so that other statements may run between fetches. Every
// column comes as text except bytea, both in binary format: their bytes as
// they are.
class CursorResultSet : public ResultSet {
public:
  CursorResultSet(std::shared_ptr<Session> session, QString cursor, std::vector<ColumnInfo> columns)
      : session_(std::move(session)), cursor_(std::move(cursor)), columns_(std::move(columns)) {}
  ~CursorResultSet() override { close(); }

  const std::vector<ColumnInfo> &columns() const override { return columns_; }

  bool fetch() override {
    if (++row_ < batch_.rows())
      return true;
    if (done_)
      return false;
    batch_ = session_->run(QStringLiteral("FETCH FORWARD %1 FROM %2").arg(kFetchRows).arg(cursor_),
                           {}, true);
    row_ = 0;
    if (batch_.rows() == 0) {
      close();
      return false;
    }
    return true;
  }

  CellValue value(int column, qint64 inlineLimit) override {
    if (batch_.isNull(row_, column))
      return CellValue::null();
    return cellOfText(columns_[size_t(column)], batch_.bytes(row_, column), inlineLimit);
  }

private:
  void close() {
    if (done_)
      return;
    done_ = true;
    batch_ = Result();
    if (PQstatus(session_->get()) == CONNECTION_OK)
      PQclear(PQexec(session_->get(), ("CLOSE " + cursor_).toUtf8().constData()));
  }

  std::shared_ptr<Session> session_;
  QString cursor_;
  std::vector<ColumnInfo> columns_;
  Result batch_;
  int row_ = -1;
  bool done_ = false;
};

// The rows of a script's first result, held whole in text format.
class ScriptResultSet : public ResultSet {
public:
  ScriptResultSet(Result result, std::vector<ColumnInfo> columns)
      : result_(std::move(result)), columns_(std::move(columns)) {}

  const std::vector<ColumnInfo> &columns() const override { return columns_; }
  bool fetch() override { return ++row_ < result_.rows(); }

  CellValue value(int column, qint64 inlineLimit) override {
    if (result_.isNull(row_, column))
      return CellValue::null();
    QByteArray bytes = result_.bytes(row_, column);
    if (PQftype(result_.get(), column) == pg::kBytea) {
      size_t length = 0;
      unsigned char *raw =
          PQunescapeBytea(reinterpret_cast<const unsigned char *>(bytes.constData()), &length);
      bytes = QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length));
      PQfreemem(raw);
    }
    return cellOfText(columns_[size_t(column)], std::move(bytes), inlineLimit);
  }

private:
  Result result_;
  std::vector<ColumnInfo> columns_;
  int row_ = -1;
};

// The rows of a statement the program wrote, in binary format: the bytes
// of bytea and text as they are, numbers decoded. Such statements select
// nothing else.
class ProgramResultSet : public ResultSet {
public:
  explicit ProgramResultSet(Result result) : result_(std::move(result)) {
    for (int c = 0; c < result_.columns(); ++c) {
      ColumnInfo info;
      info.name = QString::fromUtf8(PQfname(result_.get(), c));
      info.kind = pg::kindOfType(PQftype(result_.get(), c), PQfmod(result_.get(), c), 'X');
      columns_.push_back(info);
    }
  }

  const std::vector<ColumnInfo> &columns() const override { return columns_; }
  bool fetch() override { return ++row_ < result_.rows(); }

  CellValue value(int column, qint64) override {
    if (result_.isNull(row_, column))
      return CellValue::null();
    const QByteArray bytes = result_.bytes(row_, column);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    switch (PQftype(result_.get(), column)) {
    case pg::kBytea:
      return CellValue::bytes(bytes.isNull() ? QByteArray("") : bytes);
    case pg::kInt2:
      return CellValue::integer(qFromBigEndian<qint16>(data));
    case pg::kInt4:
      return CellValue::integer(qFromBigEndian<qint32>(data));
    case pg::kOid:
      return CellValue::integer(qFromBigEndian<quint32>(data));
    case pg::kInt8:
      return CellValue::integer(qFromBigEndian<qint64>(data));
    case pg::kBool:
      return CellValue::integer(bytes.startsWith('\1') ? 1 : 0);
    case pg::kText:
    case pg::kVarchar:
    case pg::kName:
    case pg::kBpchar:
    case pg::kUnknown:
      return CellValue::text(bytes.isNull() ? QByteArray("") : bytes);
    default:
      throw DataError(QStringLiteral("A statement of the program's gave a value of type %1")
                          .arg(PQftype(result_.get(), column)));
    }
  }

private:
  Result result_;
  std::vector<ColumnInfo> columns_;
  int row_ = -1;
};

// Parameters as libpq sends them: bytes in binary, the rest as text that
// the server takes as the type the statement needs there.
std::vector<Param> paramsOf(const std::vector<Parameter> &parameters) {
  std::vector<Param> params;
  params.reserve(parameters.size());
  for (const Parameter &p : parameters) {
    const CellValue &value = p.value;
    switch (value.type()) {
    case CellValue::Type::Null:
      params.push_back({{}, true, false});
      break;
    case CellValue::Type::Bytes:
      params.push_back({value.data(), false, true});
      break;
    case CellValue::Type::Deferred:
      throw DataError(QStringLiteral("A value not held in memory cannot be sent whole"));
    default:
      params.push_back({value.data(), false, false});
      break;
    }
  }
  return params;
}

// Sends a value to a COPY ... FROM STDIN: bytea in binary format, text in
// text format with its special characters escaped, so the server converts
// it from the client's encoding as it does every text.
void copyIn(Session &session, ByteSource &source, bool textual) {
  PGconn *conn = session.get();
  const auto put = [&](const char *data, qint64 count) {
    if (PQputCopyData(conn, data, int(count)) != 1)
      session.fail(nullptr);
  };
  try {
    if (!textual) {
      static const char header[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
      put(header, 19);
      const quint32 length = quint32(source.size());
      const char tuple[] = {
          0, 1, char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
      put(tuple, 6);
    }
    copyInChunks(source, [&](const char *bytes, qint64 count) {
      if (!textual) {
        put(bytes, count);
        return;
      }
      QByteArray escaped;
      escaped.reserve(count + count / 8);
      for (qint64 i = 0; i < count; ++i) {
        switch (bytes[i]) {
        case '\\':
          escaped += "\\\\";
          break;
        case '\n':
          escaped += "\\n";
          break;
        case '\r':
          escaped += "\\r";
          break;
        case '\t':
          escaped += "\\t";
          break;
        default:
          escaped += bytes[i];
        }
      }
      put(escaped.constData(), escaped.size());
    });
    if (textual)
      put("\n", 1);
    else
      put("\377\377", 2);
  } catch (...) {
    // The server ends the COPY with an error and the transaction goes.
    PQputCopyEnd(conn, "the value could not be read");
    while (PGresult *result = PQgetResult(conn))
      PQclear(result);
    throw;
  }
  if (PQputCopyEnd(conn, nullptr) != 1)
    session.fail(nullptr);
  Result failure;
  while (PGresult *next = PQgetResult(conn)) {
    Result result(next);
    if (PQresultStatus(next) != PGRES_COMMAND_OK && !failure)
      failure = std::move(result);
  }
  if (failure)
    session.fail(failure.get());
}

} // namespace

std::unique_ptr<Driver> PostgresDriver::connect(const ConnectionSettings &settings,
                                                const CancelToken *stop) {
  std::shared_ptr<Session> session = Session::open(settings.postgresParameters, stop);
  std::unique_ptr<PostgresDriver> driver(new PostgresDriver(std::move(session)));
  if (settings.commandTimeoutSeconds > 0)
    driver->session_->run(
        QStringLiteral("SET statement_timeout = %1").arg(settings.commandTimeoutSeconds * 1000));
  return driver;
}

PostgresDriver::PostgresDriver(std::shared_ptr<Session> session) : session_(std::move(session)) {}

PostgresDriver::~PostgresDriver() = default;

QString PostgresDriver::defaultDatabase() {
  return QString::fromUtf8(PQdb(session_->get()));
}

std::vector<pg::WireColumn> PostgresDriver::wireColumnsOf(const QString &sql) {
  const QByteArray text = sql.toUtf8();
  const Result prepared(PQprepare(session_->get(), "", text.constData(), 0, nullptr));
  session_->check(prepared.get());
  const Result described(PQdescribePrepared(session_->get(), ""));
  session_->check(described.get());
  // A statement with parameters is the user's: no value is ever given.
  if (PQnparams(described.get()) > 0)
    throw DataError(QLatin1String(kMissingParameters), DataError::Cause::Refused);
  return pg::wireColumns(described.get());
}

std::optional<std::vector<ColumnInfo>> PostgresDriver::describe(const QString &sql) {
  return pg::describeColumns(*session_, wireColumnsOf(sql));
}

std::unique_ptr<ResultSet> PostgresDriver::runScript(const QString &sql) {
  Result result = session_->runScript(sql);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
    return nullptr;
  std::vector<ColumnInfo> columns = pg::describeColumns(*session_, pg::wireColumns(result.get()));
  return std::make_unique<ScriptResultSet>(std::move(result), std::move(columns));
}

std::unique_ptr<ResultSet> PostgresDriver::execute(const QString &sql) {
  if (!postgres().isSingleSelect(sql))
    return runScript(sql);
  const std::vector<pg::WireColumn> wire = wireColumnsOf(sql);
  std::vector<ColumnInfo> columns = pg::describeColumns(*session_, wire);
  // The statement's columns by position (their names may repeat or be
  // missing), each as text but bytea.
  QStringList aliases, selected;
  for (size_t c = 0; c < wire.size(); ++c) {
    const QString alias = QStringLiteral("\"c%1\"").arg(c);
    aliases << alias;
    selected << (wire[c].type == pg::kBytea ? "q." + alias : "q." + alias + "::text");
  }
  const QString cursor = QStringLiteral("quillon_cursor_%1").arg(++cursors_);
  try {
    session_->run(
        QStringLiteral("DECLARE %1 NO SCROLL CURSOR WITH HOLD FOR SELECT %2 FROM (\n%3\n) q(%4)")
            .arg(cursor, selected.join(", "), sql, aliases.join(", ")));
  } catch (const DataError &error) {
    // What a cursor cannot hold (FOR UPDATE, a final ';') runs as it is,
    // unless the statement was stopped.
    if (error.connectionLost() || interrupted_)
      throw;
    return runScript(sql);
  }
  return std::make_unique<CursorResultSet>(session_, cursor, std::move(columns));
}

QStringList PostgresDriver::keyColumns(const QString &table) {
  return pg::keyColumns(*session_, postgres().quotedTable(table));
}

QStringList PostgresDriver::readOnlyColumns(const QString &table) {
  const Result result = session_->run(pg::numberedMarkers(postgres().readOnlyColumnsStatement()),
                                      {Param::text(postgres().quotedTable(table))});
  QStringList columns;
  for (int r = 0; r < result.rows(); ++r)
    columns << result.text(r, 0);
  return columns;
}

std::unique_ptr<ResultSet> PostgresDriver::query(const QString &sql,
                                                 const std::vector<Parameter> &parameters) {
  Result result = session_->run(pg::numberedMarkers(sql), paramsOf(parameters), true);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
    return nullptr;
  return std::make_unique<ProgramResultSet>(std::move(result));
}

qint64 PostgresDriver::change(const QString &sql, const std::vector<Parameter> &parameters) {
  const Result result = session_->run(pg::numberedMarkers(sql), paramsOf(parameters));
  return QByteArray(PQcmdTuples(result.get())).toLongLong();
}

std::unique_ptr<Transaction> PostgresDriver::transaction() {
  return std::make_unique<pg::Transaction>(*session_, grouped_);
}

std::unique_ptr<StagedValue> PostgresDriver::stage(const QString &table, const ColumnRef &column,
                                                   std::shared_ptr<ByteSource> value) {
  // Up to a chunk, the value is a parameter of the UPDATE itself: a table
  // of its own would cost more than the value.
  if (value->size() <= kTransferChunk)
    return Driver::stage(table, column, std::move(value));
  // Larger, it goes to a table of its own through COPY, so that only a
  // chunk of it is ever in memory here, and from there to the row.
  const bool binary = isBinaryKind(column.kind);
  const QString temporary = QStringLiteral("quillon_value_%1").arg(++staged_);
  session_->run(postgres().stagingTableStatement(temporary, binary));
  session_->run(
      QStringLiteral("COPY %1 (v) FROM STDIN%2").arg(temporary, binary ? " (FORMAT binary)" : ""));
  copyIn(*session_, *value, !binary);
  return std::make_unique<StagedTable>(
      *this, temporary,
      Condition{postgres().stagedValue(temporary, binary, true, stagingType(table, column)), {}});
}

void PostgresDriver::beginWriteGroup() {
  if (grouped_)
    return;
  session_->run(QStringLiteral("BEGIN"));
  grouped_ = true;
}

void PostgresDriver::endWriteGroup() {
  if (!grouped_)
    return;
  grouped_ = false;
  session_->run(QStringLiteral("COMMIT"));
}

void PostgresDriver::interrupt() {
  interrupted_ = true;
  session_->cancel();
}

void PostgresDriver::resume() {
  interrupted_ = false;
}

} // namespace quillon::data
