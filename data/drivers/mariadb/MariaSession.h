#pragma once

// One MariaDB Connector/C connection and the prepared statements run on
// it: errors turned into DataError with the server's message, values read
// a column at a time so that no buffer is larger than the value itself.
#include "data/DataError.h"
#include "data/Driver.h"

#include <QByteArray>
#include <QString>

#include <mysql.h>

#include <memory>
#include <utility>
#include <vector>

namespace quillon::data {
class CancelToken;
}

namespace quillon::data::maria {

// What a connection is opened with: the keys of the data link turned into
// the connector's, the rest of them as option-file names ("ssl-ca").
struct SessionOptions {
  QString host;
  unsigned int port = 0;
  QString socket;
  QString database;
  QString user;
  QString password;
  unsigned int connectTimeoutSeconds = 0;
  std::vector<std::pair<QString, QString>> options;
};

class Session {
public:
  // Connects in utf8mb4; throws DataError with the connector's message, and
  // for an option it does not know.
  static std::shared_ptr<Session> open(const SessionOptions &options);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  MYSQL *get() const { return mysql_; }
  unsigned long threadId() const { return threadId_; }
  // A transaction is open on the connection (one of the user's statements
  // began it and has not ended it).
  bool inTransaction() const { return (mysql_->server_status & SERVER_STATUS_IN_TRANS) != 0; }

  // Runs text (several statements allowed) and reads and drops whatever it
  // gives; throws DataError for the first statement that failed.
  void run(const QString &sql);
  // Throws the connection's last error.
  [[noreturn]] void fail() const;

  // An unbuffered result is being read from the connection: nothing else
  // can run on it, nor a statement be closed, until that result ends.
  bool streaming() const { return streaming_; }
  void setStreaming(bool streaming);
  // Closes a statement now or, while a result is read, once it ends.
  void close(MYSQL_STMT *statement);

private:
  explicit Session(MYSQL *mysql) : mysql_(mysql), threadId_(mysql_thread_id(mysql)) {}

  MYSQL *mysql_;
  unsigned long threadId_;
  bool streaming_ = false;
  std::vector<MYSQL_STMT *> closeLater_;
};

// The DataError for a connector error number and message: the connection's
// loss, the server's refusal or the program's own fault.
DataError errorOf(unsigned int number, const char *message);

// A result column as the connector describes it.
struct WireColumn {
  QString name;
  QString table;    // the base table, empty for an expression
  QString column;   // its name there
  QString database; // the base table's database
  enum_field_types type = MYSQL_TYPE_NULL;
  unsigned int flags = 0;
  unsigned int charset = 0;
  unsigned long length = 0; // the column's largest value in bytes
};

std::vector<WireColumn> wireColumnsOf(MYSQL_RES *metadata);

// A prepared statement of the binary protocol; its rows are read either
// stored on the client (`store`) or one at a time from the connection.
class Statement {
public:
  Statement(std::shared_ptr<Session> session, const QString &sql);
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  unsigned int parameterCount() const;
  // The result's columns as prepared; empty for a statement without rows.
  const std::vector<WireColumn> &columns() const { return columns_; }
  // Asks the server to keep the rows in a cursor read `rows` at a time, so
  // that other statements may run on the connection between fetches.
  void useCursor(unsigned long rows);

  // Binds the parameters (streams sent as long data, a chunk at a time)
  // and runs the statement. Without a cursor and unless `store`, the rows
  // stay on the connection until read or the statement ends.
  void execute(const std::vector<Parameter> &parameters, bool store);
  bool fetch();
  bool isNull(int column) const { return nulls_[size_t(column)] != 0; }
  // The current row's value of a column, as bytes: numbers and dates in
  // their text form.
  QByteArray bytes(int column);
  // Rows the statement changed (or found, as the connection counts them).
  qint64 affectedRows() const;

private:
  [[noreturn]] void fail() const;
  void endResult();

  std::shared_ptr<Session> session_;
  MYSQL_STMT *stmt_ = nullptr;
  std::vector<WireColumn> columns_;
  std::vector<MYSQL_BIND> results_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  bool pending_ = false; // rows not yet read
  bool streaming_ = false;
};

} // namespace quillon::data::maria
