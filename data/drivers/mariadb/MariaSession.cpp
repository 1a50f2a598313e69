/*
 * Wraps MariaDB Connector/C: a Session owns one MYSQL connection, and each Statement one prepared
 * MYSQL_STMT over a shared Session. Session::open sets the character set, the packet limit and the
 * db.udl options, then connects; errors from either class pass through errorOf, which sorts them
 * into a lost connection, a refusal or a plain error. Statement::execute binds parameters, streams
 * long values, runs the statement and leaves any result pending for fetch and bytes until
 * endResult. While an unstored, cursorless result is read the Session is marked streaming, and
 * statements closed meanwhile wait in closeLater_ until it ends, so no close goes to the server
 * mid-result.
 */
#include "data/drivers/mariadb/MariaSession.h"

#include "data/DataError.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cstring>
#include <map>

namespace quillon::data::maria {

namespace {

// The largest packet the connector takes from the server: a row of a
// statement of the user's may carry a value of up to a gigabyte.
constexpr unsigned long kLargestPacket = 1ul << 30;

// Errors after which the connection cannot go on; errorOf tags them ConnectionLost ahead of any
// other test.
bool meansConnectionLost(unsigned int number) {
  switch (number) {
  case CR_CONNECTION_ERROR:
  case CR_CONN_HOST_ERROR:
  case CR_SERVER_GONE_ERROR:
  case CR_SERVER_LOST:
  case CR_SERVER_LOST_EXTENDED:
  case ER_CONNECTION_KILLED:
  case ER_SERVER_SHUTDOWN:
  case ER_NORMAL_SHUTDOWN:
    return true;
  default:
    return false;
  }
}

// Statements stopped by KILL QUERY or a time limit: not the server's
// verdict on the statement itself.
bool meansStopped(unsigned int number) {
  return number == ER_QUERY_INTERRUPTED || number == ER_STATEMENT_TIMEOUT || number == 3024;
}

// An empty setting becomes a null QByteArray, so orNull passes NULL to mysql_real_connect rather
// than an empty string.
QByteArray utf8OrNull(const QString &text) {
  return text.isEmpty() ? QByteArray() : text.toUtf8();
}

// The pointer lives only as long as the QByteArray, so the arrays in open are kept in locals that
// outlive the connect call.
const char *orNull(const QByteArray &bytes) {
  return bytes.isNull() ? nullptr : bytes.constData();
}

// The connector options db.udl may name, by their option-file names.
enum class OptionArgument { Text, Number, Flag, None };
// The connector option a name maps to, and the shape of its argument, which decides how setOption
// passes the value.
struct OptionKind {
  mysql_option option;
  OptionArgument argument;
};

const std::map<QString, OptionKind> &optionKinds() {
  static const std::map<QString, OptionKind> kinds = {
      {QStringLiteral("ssl-ca"), {MYSQL_OPT_SSL_CA, OptionArgument::Text}},
      {QStringLiteral("ssl-capath"), {MYSQL_OPT_SSL_CAPATH, OptionArgument::Text}},
      {QStringLiteral("ssl-cert"), {MYSQL_OPT_SSL_CERT, OptionArgument::Text}},
      {QStringLiteral("ssl-key"), {MYSQL_OPT_SSL_KEY, OptionArgument::Text}},
      {QStringLiteral("ssl-cipher"), {MYSQL_OPT_SSL_CIPHER, OptionArgument::Text}},
      {QStringLiteral("ssl-crl"), {MYSQL_OPT_SSL_CRL, OptionArgument::Text}},
      {QStringLiteral("ssl-crlpath"), {MYSQL_OPT_SSL_CRLPATH, OptionArgument::Text}},
      {QStringLiteral("tls-version"), {MARIADB_OPT_TLS_VERSION, OptionArgument::Text}},
      {QStringLiteral("ssl-fp"), {MARIADB_OPT_TLS_PEER_FP, OptionArgument::Text}},
      {QStringLiteral("ssl-verify-server-cert"),
       {MYSQL_OPT_SSL_VERIFY_SERVER_CERT, OptionArgument::Flag}},
      {QStringLiteral("ssl"), {MYSQL_OPT_SSL_ENFORCE, OptionArgument::Flag}},
      {QStringLiteral("compress"), {MYSQL_OPT_COMPRESS, OptionArgument::None}},
      {QStringLiteral("init-command"), {MYSQL_INIT_COMMAND, OptionArgument::Text}},
      {QStringLiteral("default-auth"), {MYSQL_DEFAULT_AUTH, OptionArgument::Text}},
      {QStringLiteral("plugin-dir"), {MYSQL_PLUGIN_DIR, OptionArgument::Text}},
      {QStringLiteral("read-timeout"), {MYSQL_OPT_READ_TIMEOUT, OptionArgument::Number}},
      {QStringLiteral("write-timeout"), {MYSQL_OPT_WRITE_TIMEOUT, OptionArgument::Number}},
  };
  return kinds;
}

void setOption(MYSQL *mysql, const QString &name, const QString &value) {
  // Names match after trimming, lower-casing and turning underscores into hyphens, so "SSL_CA" and
  // "ssl-ca" find the same entry; an unknown name throws.
  const QString key = name.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  const auto kind = optionKinds().find(key);
  if (kind == optionKinds().end())
    throw DataError(QStringLiteral("db.udl names \"%1\", which is neither a data-link property "
                                   "nor an option MariaDB Connector/C knows.")
                        .arg(name));
  int failed = 0;
  switch (kind->second.argument) {
  case OptionArgument::Text:
    failed = mysql_optionsv(mysql, kind->second.option, value.toUtf8().constData());
    break;
  case OptionArgument::Number: {
    bool ok = false;
    // The value must parse as an unsigned integer: "30" gives 30, while "30s" throws.
    const unsigned int number = value.toUInt(&ok);
    if (!ok)
      throw DataError(QStringLiteral("db.udl gives \"%1\" the value \"%2\"; it takes a number.")
                          .arg(name, value));
    failed = mysql_optionsv(mysql, kind->second.option, &number);
    break;
  }
  case OptionArgument::Flag: {
    const QString v = value.trimmed().toLower();
    // An empty value, 1, true, yes or on, in any case, turns the flag on, so a bare "ssl=" enables
    // it; any other value turns it off.
    const my_bool on = v.isEmpty() || v == QLatin1String("1") || v == QLatin1String("true") ||
                       v == QLatin1String("yes") || v == QLatin1String("on");
    failed = mysql_optionsv(mysql, kind->second.option, &on);
    break;
  }
  case OptionArgument::None:
    // The option takes no argument, so the given value is ignored.
    failed = mysql_optionsv(mysql, kind->second.option);
    break;
  }
  // Any nonzero return from mysql_optionsv throws, naming the option as the file spells it.
  if (failed)
    throw DataError(QStringLiteral("MariaDB Connector/C refused the option \"%1\".").arg(name));
}

} // namespace

// Lost connections are tested first; other numbers below CR_MIN_ERROR become Refused unless they
// mark a stopped statement; everything else carries no cause.
DataError errorOf(unsigned int number, const char *message) {
  const QString text = QString::fromUtf8(message).trimmed();
  if (meansConnectionLost(number))
    return DataError(text, DataError::Cause::ConnectionLost);
  if (number < CR_MIN_ERROR && !meansStopped(number))
    return DataError(text, DataError::Cause::Refused);
  return DataError(text);
}

std::shared_ptr<Session> Session::open(const SessionOptions &options) {
  MYSQL *mysql = mysql_init(nullptr);
  if (!mysql)
    throw DataError(QStringLiteral("MariaDB Connector/C cannot allocate a connection"));
  // The handle is owned by the Session at once, so a throw from setOption or a failed connect
  // still closes it through the destructor.
  std::shared_ptr<Session> session(new Session(mysql));
  // utf8mb4 makes text move as UTF-8 both ways, matching the toUtf8 and fromUtf8 calls throughout.
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(mysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &kLargestPacket);
  // A timeout of zero or less leaves the connector's own timeout in place.
  if (options.connectTimeoutSeconds > 0)
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &options.connectTimeoutSeconds);
  // Options are applied before connecting; a bad one throws, and the half-built session is
  // destroyed with the connection.
  for (const auto &[name, value] : options.options)
    setOption(mysql, name, value);
  const QByteArray host = utf8OrNull(options.host), user = utf8OrNull(options.user),
                   password = utf8OrNull(options.password), database = utf8OrNull(options.database),
                   socket = utf8OrNull(options.socket);
  // Found rows, not changed ones: an UPDATE that writes the value a row
  // holds already still counts that row.
  if (!mysql_real_connect(mysql, orNull(host), orNull(user), orNull(password), orNull(database),
                          options.port, orNull(socket),
                          CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS))
    session->fail();
  session->threadId_ = mysql_thread_id(mysql);
  return session;
}

// Statements whose close was deferred are closed before the connection they belong to.
Session::~Session() {
  for (MYSQL_STMT *statement : closeLater_)
    mysql_stmt_close(statement);
  mysql_close(mysql_);
}

// Turning streaming off closes every statement deferred while the result was being read, then
// empties the list.
void Session::setStreaming(bool streaming) {
  streaming_ = streaming;
  if (streaming_)
    return;
  for (MYSQL_STMT *statement : closeLater_)
    mysql_stmt_close(statement);
  closeLater_.clear();
}

// While a result is streaming, the close waits until setStreaming(false).
void Session::close(MYSQL_STMT *statement) {
  if (streaming_)
    closeLater_.push_back(statement);
  else
    mysql_stmt_close(statement);
}

void Session::fail() const {
  throw errorOf(mysql_errno(mysql_), mysql_error(mysql_));
}

// Runs text that may hold several statements, which CLIENT_MULTI_STATEMENTS allows, reading and
// discarding each result set; an error in any statement throws. mysql_next_result gives -1 when
// none remain and a positive value on error.
void Session::run(const QString &sql) {
  const QByteArray text = sql.toUtf8();
  if (mysql_real_query(mysql_, text.constData(), static_cast<unsigned long>(text.size())) != 0)
    fail();
  for (;;) {
    // A null result with error number 0 is a statement that returns no rows.
    if (MYSQL_RES *result = mysql_use_result(mysql_))
      mysql_free_result(result);
    else if (mysql_errno(mysql_) != 0)
      fail();
    const int next = mysql_next_result(mysql_);
    if (next < 0)
      return;
    if (next > 0)
      fail();
  }
}

// org_table and org_name are the base table and column, empty for expressions, which is how
// describeColumns tells which columns to look up.
std::vector<WireColumn> wireColumnsOf(MYSQL_RES *metadata) {
  std::vector<WireColumn> columns;
  const unsigned int count = mysql_num_fields(metadata);
  const MYSQL_FIELD *fields = mysql_fetch_fields(metadata);
  for (unsigned int c = 0; c < count; ++c) {
    const MYSQL_FIELD &f = fields[c];
    columns.push_back({QString::fromUtf8(f.name, int(f.name_length)),
                       QString::fromUtf8(f.org_table, int(f.org_table_length)),
                       QString::fromUtf8(f.org_name, int(f.org_name_length)),
                       QString::fromUtf8(f.db, int(f.db_length)), f.type, f.flags, f.charsetnr,
                       f.length});
  }
  return columns;
}

Statement::Statement(std::shared_ptr<Session> session, const QString &sql)
    : session_(std::move(session)), stmt_(mysql_stmt_init(session_->get())) {
  if (!stmt_)
    session_->fail();
  const QByteArray text = sql.toUtf8();
  if (mysql_stmt_prepare(stmt_, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
    // The error is read before the handle is closed, since it lives in that handle.
    const DataError error = errorOf(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
    session_->close(stmt_);
    throw error;
  }
  // Statements that return no rows have no metadata; columns_ stays empty, and execute returns
  // right after running them.
  if (MYSQL_RES *metadata = mysql_stmt_result_metadata(stmt_)) {
    columns_ = wireColumnsOf(metadata);
    mysql_free_result(metadata);
  }
  const size_t n = columns_.size();
  results_.assign(n, MYSQL_BIND{});
  lengths_.assign(n, 0);
  nulls_.assign(n, 0);
  for (size_t c = 0; c < n; ++c) {
    // Every value as bytes, numbers and dates in their text form; read
    // with bytes() once its length is known.
    results_[c].buffer_type = MYSQL_TYPE_STRING;
    results_[c].length = &lengths_[c];
    results_[c].is_null = &nulls_[c];
  }
}

Statement::~Statement() {
  // An unfinished result is freed first, which also ends the session's streaming.
  if (pending_)
    endResult();
  session_->close(stmt_);
}

void Statement::fail() const {
  throw errorOf(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
}

unsigned int Statement::parameterCount() const {
  return static_cast<unsigned int>(mysql_stmt_param_count(stmt_));
}

// A read-only server-side cursor fetching `rows` rows per round trip; a result behind it is not
// marked streaming by execute.
void Statement::useCursor(unsigned long rows) {
  const unsigned long type = CURSOR_TYPE_READ_ONLY;
  mysql_stmt_attr_set(stmt_, STMT_ATTR_CURSOR_TYPE, &type);
  mysql_stmt_attr_set(stmt_, STMT_ATTR_PREFETCH_ROWS, &rows);
}

void Statement::execute(const std::vector<Parameter> &parameters, bool store) {
  // A result still pending from an earlier execute is freed before rerunning.
  if (pending_)
    endResult();
  // The count must match the statement's placeholders exactly.
  if (parameters.size() != parameterCount())
    throw DataError(QStringLiteral("A statement of the program's has %1 parameters, given %2")
                        .arg(parameterCount())
                        .arg(parameters.size()));
  std::vector<MYSQL_BIND> binds(parameters.size(), MYSQL_BIND{});
  // Integer parameters need storage that lasts until mysql_stmt_execute; the vector is sized up
  // front, so the addresses taken never move.
  std::vector<long long> numbers(parameters.size(), 0);
  for (size_t p = 0; p < parameters.size(); ++p) {
    const Parameter &parameter = parameters[p];
    MYSQL_BIND &bind = binds[p];
    const CellValue &value = parameter.value;
    // Text goes as the connection's character set, which the server turns
    // into the column's; bytes go as they are.
    const bool binary = parameter.stream ? isBinaryKind(parameter.column.kind)
                                         : value.type() == CellValue::Type::Bytes;
    // A streamed parameter gets only its type here; its bytes go after binding, in chunks, through
    // mysql_stmt_send_long_data.
    if (parameter.stream) {
      bind.buffer_type = binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      continue;
    }
    switch (value.type()) {
    case CellValue::Type::Null:
      bind.buffer_type = MYSQL_TYPE_NULL;
      break;
    case CellValue::Type::Integer:
      numbers[p] = value.asInteger();
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &numbers[p];
      break;
    case CellValue::Type::Deferred:
      throw DataError(QStringLiteral("A value not held in memory cannot be sent whole"));
    default:
      bind.buffer_type = binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      // The bind points into the CellValue's own bytes, which must stay unchanged until the
      // statement runs.
      bind.buffer = const_cast<char *>(value.data().constData());
      bind.buffer_length = static_cast<unsigned long>(value.data().size());
      break;
    }
  }
  // Binding is skipped when there are no parameters.
  if (!binds.empty() && mysql_stmt_bind_param(stmt_, binds.data()) != 0)
    fail();
  for (size_t p = 0; p < parameters.size(); ++p) {
    if (!parameters[p].stream)
      continue;
    copyInChunks(*parameters[p].stream, [&](const char *bytes, qint64 count) {
      if (mysql_stmt_send_long_data(stmt_, static_cast<unsigned int>(p), bytes,
                                    static_cast<unsigned long>(count)) != 0)
        fail();
    });
  }
  if (mysql_stmt_execute(stmt_) != 0)
    fail();
  // Statements without result columns leave nothing pending; affectedRows then gives their count.
  if (columns_.empty())
    return;
  if (store && mysql_stmt_store_result(stmt_) != 0)
    fail();
  // The cursor type read back decides streaming: a result neither stored nor behind a cursor is
  // read from the connection itself, so the session defers closes until endResult. catalogRows
  // passes store as true, so it never streams.
  unsigned long cursor = CURSOR_TYPE_NO_CURSOR;
  mysql_stmt_attr_get(stmt_, STMT_ATTR_CURSOR_TYPE, &cursor);
  if (mysql_stmt_bind_result(stmt_, results_.data()) != 0)
    fail();
  pending_ = true;
  streaming_ = !store && cursor == CURSOR_TYPE_NO_CURSOR;
  if (streaming_)
    session_->setStreaming(true);
}

bool Statement::fetch() {
  if (!pending_)
    return false;
  // The result binds carry no buffers, so a row with non-empty values reports truncation; any
  // return other than no-data or 1 counts as a row, and values are read through bytes().
  const int fetched = mysql_stmt_fetch(stmt_);
  if (fetched == MYSQL_NO_DATA) {
    endResult();
    return false;
  }
  if (fetched == 1) {
    const DataError error = errorOf(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
    // The error is taken before endResult frees the result, then thrown.
    endResult();
    throw error;
  }
  return true;
}

// NULL gives a null QByteArray and a zero-length value the non-null "", so callers can tell the
// two apart; otherwise a buffer of the reported length is filled from the current row. A value
// "42" has length 2 and comes back as two bytes.
QByteArray Statement::bytes(int column) {
  if (isNull(column))
    return {};
  QByteArray bytes(qsizetype(lengths_[size_t(column)]), Qt::Uninitialized);
  if (bytes.isEmpty())
    return QByteArray("");
  MYSQL_BIND bind{};
  unsigned long length = 0;
  bind.buffer_type = MYSQL_TYPE_STRING;
  bind.buffer = bytes.data();
  bind.buffer_length = static_cast<unsigned long>(bytes.size());
  bind.length = &length;
  if (mysql_stmt_fetch_column(stmt_, &bind, static_cast<unsigned int>(column), 0) != 0)
    fail();
  // Cut to the length the connector reports, never past the buffer it was given.
  bytes.truncate(qsizetype(qMin<unsigned long>(length, static_cast<unsigned long>(bytes.size()))));
  return bytes;
}

qint64 Statement::affectedRows() const {
  return qint64(mysql_stmt_affected_rows(stmt_));
}

// pending_ is cleared first, so fetch returns false from here on; a streaming result also releases
// the session's deferred closes.
void Statement::endResult() {
  pending_ = false;
  mysql_stmt_free_result(stmt_);
  if (streaming_) {
    streaming_ = false;
    session_->setStreaming(false);
  }
}

} // namespace quillon::data::maria
