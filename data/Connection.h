#pragma once

#include "data/Driver.h"
#include "data/session/ConnectionThread.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace quillon::data {

// Work in two parts: `onThread` on the connection's thread, then `then`
// on the thread that asked for it, once the first part has succeeded.
struct SplitWork {
  std::function<void(const CancelToken &)> onThread;
  std::function<void()> then = [] {};
};

// The program's database connection. Its connection string is either
// "FILE NAME=" and the path of a data-link file, read anew at every connect,
// or an OLE DB initialization string itself. Connecting never asks the user
// anything: credentials come from the string alone.
//
// The driver lives on the connection's own thread and is touched only
// there: by the jobs posted to it and by the work call() hands it, which
// the caller waits for.
class Connection {
public:
  explicit Connection(QString name = QStringLiteral("ADOConn"));
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  QString name() const { return name_; }
  void setConnectionString(const QString &text) { connectionString_ = text; }
  QString connectionString() const { return connectionString_; }

  bool connected() const;
  // false closes, true opens.
  void setConnected(bool connected);
  // Runs the before-connect hook, connects and runs the after-connect hook.
  // A failure throws DataError and leaves the connection closed.
  void open();
  // The same with the connecting on the connection's thread: `done`
  // follows on `context`'s thread, after the after-connect hook, with the
  // failure if any; it runs at once, with no token, when the connection
  // is open or its data-link file cannot be read. The token stops the wait
  // for the server. `chain` is the token
  // of the work the connect is a step of.
  std::shared_ptr<CancelToken> openInBackground(const QString &what,
                                                std::function<void(std::exception_ptr)> done,
                                                QObject *context,
                                                std::shared_ptr<CancelToken> chain = nullptr);
  // Lets the driver go, on its thread once what runs there has ended.
  void close();

  // The database the open connection is in, as the server reported it at
  // connect.
  QString defaultDatabase() const;
  Dialect dialect() const;
  // The largest value the open connection's database stores, in bytes.
  qint64 largestValue() const;
  // The server's setting that sets it; empty where the engine does.
  QString largestValueSetting() const;
  // The open driver, on the connection's thread; throws DataError when
  // closed.
  Driver &driver();

  // Runs `work` on the connection's thread and waits for it, rethrowing
  // what it threw; at once when called there.
  void call(const std::function<void()> &work);
  // Runs both parts of `work` and waits for them.
  void run(const SplitWork &work);
  // Queues a job on the connection's thread. A job of one command is
  // stopped after the connection's time per command unless it sets its own
  // limit; one that moves a whole value runs as long as the value takes.
  enum class Limit { PerCommand, None };
  std::shared_ptr<CancelToken> post(ConnectionThread::Job job, Limit limit = Limit::PerCommand);
  // A reader of the driver's whose reads run on the connection's thread.
  std::unique_ptr<ByteSource> boundToThread(std::unique_ptr<ByteSource> reader);
  // The time one command may take, from the connection's settings.
  std::chrono::seconds commandLimit() const;
  // Replaces the settings' time per command, now and at every connect.
  void setCommandLimit(std::chrono::seconds limit);

  std::function<void()> beforeConnect;
  std::function<void()> afterConnect;

private:
  // What a connect reaches: the initialization string and the folder of
  // relative paths.
  struct Target {
    QString initString;
    QString folder;
  };
  // A driver opened on the connection's thread, not yet taken.
  struct Opened {
    std::shared_ptr<Driver> driver;
    std::chrono::seconds limit{0};
    QString database;
    qint64 largestValue = 0;
    QString largestValueSetting;
  };
  // Runs the before-connect hook and reads the data-link file.
  Target prepareOpen();
  static Opened openOnThread(const Target &target, const CancelToken *stop);
  // Takes the driver and runs the after-connect hook.
  void adopt(Opened opened);
  const std::shared_ptr<ConnectionThread> &thread();
  std::shared_ptr<Driver> currentDriver() const;
  void resumeDriver();

  QString name_;
  QString connectionString_;
  mutable std::mutex mutex_; // guards open_, driver_, database_, largest_ and limit_
  // Open as the caller sees it; the driver stays until the work posted
  // before a close has run.
  bool open_ = false;
  // Shared with the readers the driver hands out, so that closing the
  // connection never frees what a reader still uses.
  std::shared_ptr<Driver> driver_;
  QString database_;
  qint64 largest_ = 0;
  QString largestSetting_;
  std::chrono::seconds limit_{30};
  std::chrono::seconds limitOverride_{0};
  // Shared with the readers bound to it.
  std::shared_ptr<ConnectionThread> thread_;
};

// Opens the driver that an initialization string names. `dataLinkDir` is
// the folder relative SQLite paths are taken from; `limit` receives the
// time one command may take.
// `stop`, when given, ends the wait for a server.
std::shared_ptr<Driver> openDriver(const QString &initString, const QString &dataLinkDir,
                                   std::chrono::seconds *limit = nullptr,
                                   const CancelToken *stop = nullptr);

} // namespace quillon::data
