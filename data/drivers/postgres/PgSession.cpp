/*
 * Wraps one libpq connection. Session::open keeps only the parameters libpq knows, adds UTF-8
 * client encoding and connects through a polling loop that a CancelToken or connect_timeout can
 * end. Statements go through run (one statement with parameters) or runScript (several statements,
 * one result kept), and each failed result goes through check and fail, which throw DataError
 * marked as a lost connection, a refusal or another cause. Transaction starts BEGIN or a savepoint
 * on a Session and rolls back in its destructor unless commit succeeded.
 */
#include "data/drivers/postgres/PgSession.h"

#include "data/DataError.h"
#include "data/dialects/SqlScanner.h"

#include "data/session/ConnectionThread.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <optional>

#ifdef _WIN32
#include <winsock2.h>
// WSAPoll takes the same pollfd array, count and millisecond timeout as POSIX poll, so the one
// call below serves both platforms.
#define poll WSAPoll
#else
#include <poll.h>
#endif

namespace quillon::data::pg {

namespace {

// SQLSTATE class 08 is a connection exception, and 57P01 to 57P03 are server shutdown or startup
// refusals: the session is gone, not the statement wrong.
bool meansConnectionLost(const QByteArray &sqlState) {
  return sqlState.startsWith("08") || sqlState == "57P01" || sqlState == "57P02" ||
         sqlState == "57P03";
}

// The keywords libpq takes, so that other keys of db.udl are left out.
QStringList libpqKeywords() {
  QStringList keywords;
  PQconninfoOption *options = PQconndefaults();
  for (PQconninfoOption *option = options; option && option->keyword; ++option)
    keywords << QString::fromLatin1(option->keyword);
  PQconninfoFree(options);
  return keywords;
}

// libpq's connect_timeout, which its own waiting honours and polling must.
std::optional<std::chrono::seconds>
connectTimeout(const std::vector<std::pair<QString, QString>> &parameters) {
  // Example: connect_timeout=1 gives a 2-second deadline and 30 gives 30; 0, a negative number or
  // non-numeric text gives no deadline, so only stop ends the wait.
  for (const auto &[key, value] : parameters)
    if (key.compare(QLatin1String("connect_timeout"), Qt::CaseInsensitive) == 0)
      if (const int seconds = value.toInt(); seconds > 0)
        return std::chrono::seconds(std::max(seconds, 2));
  return std::nullopt;
}

// Connects without blocking in libpq, so that `stop` ends the wait for a
// server that does not answer. Returns a connection that is OK.
PGconn *connectPolling(const char *const *keys, const char *const *values,
                       std::optional<std::chrono::seconds> timeout, const CancelToken *stop) {
  PGconn *conn = PQconnectStartParams(keys, values, 0);
  if (!conn)
    throw DataError(QStringLiteral("libpq cannot allocate a connection"));
  const auto failed = [conn](const QString &message) {
    PQfinish(conn);
    throw DataError(message);
  };
  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                : std::chrono::steady_clock::time_point::max();
  // libpq expects the socket to be writable before the first PQconnectPoll, hence this starting
  // value.
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
         polling != PGRES_POLLING_FAILED) {
    pollfd socket{PQsocket(conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    // Short waits, so that a stop is seen soon.
    if (poll(&socket, 1, 100) == 0) {
      // poll returned 0, so 100 ms passed with no socket event; only then are stop and the
      // deadline checked. A ready socket or a poll error goes on to PQconnectPoll.
      if (stop && stop->cancelled()) {
        PQfinish(conn);
        stop->check();
      }
      if (std::chrono::steady_clock::now() > deadline)
        failed(QStringLiteral("timeout expired"));
      continue;
    }
    polling = PQconnectPoll(conn);
  }
  if (PQstatus(conn) != CONNECTION_OK)
    failed(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
  return conn;
}

} // namespace

std::unique_ptr<Session> Session::open(const std::vector<std::pair<QString, QString>> &parameters,
                                       const CancelToken *stop) {
  const QStringList known = libpqKeywords();
  std::vector<QByteArray> keys, values;
  for (const auto &[key, value] : parameters) {
    const QString keyword = key.toLower();
    if (!known.contains(keyword))
      continue;
    keys.push_back(keyword.toUtf8());
    values.push_back(value.toUtf8());
  }
  // Results and messages in UTF-8, the locale's 8-bit text.
  keys.emplace_back("client_encoding");
  values.emplace_back("UTF8");
  // keys and values own the bytes and these arrays only point into them, so neither vector may
  // change before connectPolling returns.
  std::vector<const char *> keyPointers, valuePointers;
  for (size_t i = 0; i < keys.size(); ++i) {
    keyPointers.push_back(keys[i].constData());
    valuePointers.push_back(values[i].constData());
  }
  keyPointers.push_back(nullptr);
  valuePointers.push_back(nullptr);
  PGconn *conn =
      connectPolling(keyPointers.data(), valuePointers.data(), connectTimeout(parameters), stop);
  // Notices (a table dropped IF EXISTS that was not there) are no errors,
  // and nobody reads the standard error of a window program.
  PQsetNoticeProcessor(
      conn, [](void *, const char *) {}, nullptr);
  return std::unique_ptr<Session>(new Session(conn));
}

Session::~Session() {
  PQfreeCancel(cancel_);
  PQfinish(conn_);
}

void Session::cancel() const {
  char error[256];
  if (cancel_)
    PQcancel(cancel_, error, sizeof error);
}

void Session::fail(const PGresult *result) const {
  QString message = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed() : QString();
  if (message.isEmpty())
    message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
  const QByteArray sqlState =
      result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
  // Example: SQLSTATE 23505 on a live connection gives the message plus " (SQLSTATE 23505)" as
  // Refused; a broken connection is ConnectionLost; no SQLSTATE on a live connection is Other.
  const bool lost = PQstatus(conn_) != CONNECTION_OK || meansConnectionLost(sqlState);
  if (!sqlState.isEmpty())
    message += QStringLiteral(" (SQLSTATE %1)").arg(QString::fromLatin1(sqlState));
  throw DataError(message, lost                 ? DataError::Cause::ConnectionLost
                           : sqlState.isEmpty() ? DataError::Cause::Other
                                                : DataError::Cause::Refused);
}

void Session::check(const PGresult *result) const {
  // A null result, which PQexecParams gives when it cannot send, counts as fatal, so fail falls
  // back to the connection's message.
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN &&
      status != PGRES_COPY_OUT)
    fail(result);
}

Result Session::run(const QString &sql, const std::vector<Param> &params, bool binary) {
  const QByteArray text = sql.toUtf8();
  std::vector<const char *> values;
  std::vector<int> lengths, formats;
  for (const Param &p : params) {
    values.push_back(p.null ? nullptr : p.bytes.constData());
    lengths.push_back(int(p.bytes.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  Result result(PQexecParams(conn_, text.constData(), int(params.size()), nullptr, values.data(),
                             lengths.data(), formats.data(), binary ? 1 : 0));
  check(result.get());
  return result;
}

Result Session::runScript(const QString &sql) {
  const QByteArray text = sql.toUtf8();
  if (!PQsendQuery(conn_, text.constData()))
    fail(nullptr);
  Result kept;
  Result failure;
  // Every result must be read until PQgetResult returns null before the connection takes another
  // command, so reading goes on after a failure.
  while (PGresult *next = PQgetResult(conn_)) {
    Result result(next);
    const ExecStatusType status = PQresultStatus(next);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
      if (!failure)
        failure = std::move(result);
      continue;
    }
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) {
      // COPY to or from the client has no place in a free query.
      PQputCopyEnd(conn_, "COPY is not supported here");
      continue;
    }
    // The first result is kept until one with rows comes, and the first with rows stays: CREATE,
    // SELECT a, SELECT b keeps the rows of SELECT a.
    if (!kept || (PQresultStatus(kept.get()) != PGRES_TUPLES_OK && status == PGRES_TUPLES_OK))
      kept = std::move(result);
  }
  if (failure)
    fail(failure.get());
  if (!kept)
    fail(nullptr);
  return kept;
}

Transaction::Transaction(Session &session, bool nested) : session_(session), nested_(nested) {
  session_.run(nested_ ? QStringLiteral("SAVEPOINT quillon_write") : QStringLiteral("BEGIN"));
}

Transaction::~Transaction() {
  // PQexec with PQclear rather than run, so the destructor throws nothing; the savepoint is rolled
  // back to and then released, so the outer transaction goes on.
  if (open_)
    PQclear(PQexec(session_.get(), nested_ ? "ROLLBACK TO SAVEPOINT quillon_write; RELEASE "
                                             "SAVEPOINT quillon_write"
                                           : "ROLLBACK"));
}

void Transaction::commit() {
  session_.run(nested_ ? QStringLiteral("RELEASE SAVEPOINT quillon_write")
                       : QStringLiteral("COMMIT"));
  // Cleared only after run returned: if COMMIT or RELEASE throws, the destructor still rolls back.
  open_ = false;
}

QString numberedMarkers(const QString &sql) {
  // The PostgreSQL lexicon tells the scanner which quotes and comments to skip; each '?' outside
  // them becomes '$' plus the number the scanner passes.
  return SqlScanner(sql, SqlDialect::of(Dialect::PostgreSql).lexicon()).replaceMarkers([](int n) {
    return QLatin1Char('$') + QString::number(n);
  });
}

} // namespace quillon::data::pg
