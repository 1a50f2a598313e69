/*
 * Opens a database driver chosen by the parsed initialization string and runs every piece of
 * driver work on the connection's own thread. A connect has three steps. prepareOpen runs on the
 * caller's thread and handles the hook and the data-link file. openOnThread runs on the connection
 * thread. adopt runs back on the caller's side, where it stores the results under mutex_, installs
 * the interrupt and runs the after-connect hook. open() waits for these steps, while
 * openInBackground posts them as a job. close() marks the connection closed at once but frees the
 * driver only in a job queued behind earlier work.
 */
#include "data/Connection.h"

#include "data/ConnectionSettings.h"
#include "data/DataError.h"
#include "data/DataLink.h"
#include "data/drivers/MariaDbDriver.h"
#include "data/drivers/OdbcDriver.h"
#include "data/drivers/PostgresDriver.h"
#include "data/drivers/SqliteDriver.h"
#include "data/session/ThreadBoundSource.h"

#include <QDir>
#include <QFileInfo>

namespace quillon::data {

namespace {

// Compared case-insensitively; the rest of the string, trimmed, is the data-link file's path.
const QLatin1String kFileNameKey("FILE NAME=");

} // namespace

std::shared_ptr<Driver> openDriver(const QString &initString, const QString &dataLinkDir,
                                   std::chrono::seconds *limit, const CancelToken *stop) {
  using Backend = ConnectionSettings::Backend;
  const ConnectionSettings settings =
      connectionSettingsFrom(initString, dataLinkDir, OdbcDriver::installedDrivers());
  if (limit)
    *limit = std::chrono::seconds(settings.commandTimeoutSeconds);
  if (settings.backend == Backend::Sqlite)
    return SqliteDriver::connect(settings);
  if (settings.backend == Backend::Postgres)
    return PostgresDriver::connect(settings, stop);
  if (settings.backend == Backend::MariaDb)
    return MariaDbDriver::connect(settings);
  // The SQL Server and ODBC backends both arrive here, each with the ODBC connection string built
  // for it.
  return OdbcDriver::connect(settings.odbcConnectionString, settings);
}

Connection::Connection(QString name) : name_(std::move(name)) {}

Connection::~Connection() {
  // close() only queues the driver's release; the empty call below waits until the thread has run
  // that job.
  close();
  // The driver goes on its thread, before that thread ends.
  if (thread_)
    thread_->call([] {});
}

const std::shared_ptr<ConnectionThread> &Connection::thread() {
  // Created on first use and kept for the connection's life, since readers bound to it share it.
  if (!thread_)
    thread_ = std::make_shared<ConnectionThread>();
  return thread_;
}

std::shared_ptr<Driver> Connection::currentDriver() const {
  const std::lock_guard lock(mutex_);
  return driver_;
}

bool Connection::connected() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

void Connection::setConnected(bool connected) {
  if (connected)
    open();
  else
    close();
}

Connection::Target Connection::prepareOpen() {
  if (beforeConnect)
    beforeConnect();
  // Without the prefix the string is the initialization string itself, and relative SQLite paths
  // are taken from the current directory.
  if (!connectionString_.startsWith(kFileNameKey, Qt::CaseInsensitive))
    return {connectionString_, QDir::currentPath()};
  const QString path = connectionString_.mid(kFileNameKey.size()).trimmed();
  const std::optional<QString> text = readDataLinkText(path);
  if (!text)
    throw DataError(QStringLiteral("Cannot read the data-link file %1").arg(path));
  // Relative paths follow the file's folder: "FILE NAME=/srv/app/db.udl" naming Data
  // Source=data.db opens /srv/app/data.db.
  return {initStringOf(*text), QFileInfo(path).absolutePath()};
}

Connection::Opened Connection::openOnThread(const Target &target, const CancelToken *stop) {
  Opened opened;
  opened.driver = openDriver(target.initString, target.folder, &opened.limit, stop);
  // Queried here, on the driver's thread, so the accessors can later answer from the cached copies
  // under mutex_.
  opened.database = opened.driver->defaultDatabase();
  opened.largestValue = opened.driver->largestValue();
  opened.largestValueSetting = opened.driver->largestValueSetting();
  return opened;
}

void Connection::adopt(Opened opened) {
  // A weak pointer, so the interrupt hook never keeps a released driver alive; once the driver is
  // gone it does nothing.
  thread()->setInterrupt([weak = std::weak_ptr<Driver>(opened.driver)] {
    if (const std::shared_ptr<Driver> open = weak.lock())
      open->interrupt();
  });
  {
    const std::lock_guard lock(mutex_);
    driver_ = std::move(opened.driver);
    open_ = true;
    database_ = opened.database;
    largest_ = opened.largestValue;
    largestSetting_ = opened.largestValueSetting;
    // A limit set by setCommandLimit outranks the settings: after setCommandLimit(60s), a data
    // link giving 30 still yields 60. Zero means no override.
    limit_ = limitOverride_.count() > 0 ? limitOverride_ : opened.limit;
  }
  // Runs outside the lock, so the hook may call the locked accessors without deadlocking on the
  // non-recursive mutex.
  if (afterConnect)
    afterConnect();
}

void Connection::open() {
  if (connected())
    return;
  const Target target = prepareOpen();
  Opened opened;
  thread()->call([&] { opened = openOnThread(target, nullptr); });
  adopt(std::move(opened));
}

std::shared_ptr<CancelToken>
Connection::openInBackground(const QString &what, std::function<void(std::exception_ptr)> done,
                             QObject *context, std::shared_ptr<CancelToken> chain) {
  if (connected()) {
    // Answered synchronously with no failure, and no token is returned.
    done(nullptr);
    return nullptr;
  }
  Target target;
  try {
    target = prepareOpen();
  } catch (...) {
    done(std::current_exception());
    return nullptr;
  }
  // Shared, because the job fills it on the connection thread and the completion reads it later,
  // after this frame has returned.
  auto opened = std::make_shared<Opened>();
  ConnectionThread::Job job{
      what, [target, opened](const CancelToken &token) { *opened = openOnThread(target, &token); }};
  // Captures this, so the Connection must outlive the job.
  job.done = [this, opened, done = std::move(done)](std::exception_ptr failure) {
    if (!failure) {
      try {
        // A throw from the after-connect hook is handed to done as the failure.
        adopt(std::move(*opened));
      } catch (...) {
        failure = std::current_exception();
      }
    }
    done(failure);
  };
  job.context = context;
  job.chain = std::move(chain);
  // The server's own login timeout limits the wait.
  return thread()->post(std::move(job));
}

void Connection::close() {
  {
    const std::lock_guard lock(mutex_);
    // Closing an already closed connection does nothing.
    if (!open_)
      return;
    open_ = false;
    database_.clear();
  }
  // Work posted before still has the driver; then it goes, on its thread,
  // unless a reader still holds it.
  thread()->post({QString(), [this](const CancelToken &) {
                    // Declared before the lock, so the driver is destroyed after the lock_guard
                    // has released mutex_.
                    std::shared_ptr<Driver> closed;
                    const std::lock_guard lock(mutex_);
                    // If a reconnect happened meanwhile, open_ is true again and the new driver
                    // stays.
                    if (!open_)
                      closed = std::move(driver_);
                  }});
}

void Connection::resumeDriver() {
  if (const std::shared_ptr<Driver> driver = currentDriver())
    driver->resume();
}

void Connection::call(const std::function<void()> &work) {
  if (thread()->onThread()) {
    work(); // within a job, which may have been interrupted
    return;
  }
  thread()->call([&] {
    resumeDriver();
    work();
  });
}

void Connection::run(const SplitWork &work) {
  // A token that is never cancelled; then() runs only if onThread returned normally, because call
  // rethrows.
  CancelToken unstopped;
  call([&] { work.onThread(unstopped); });
  work.then();
}

std::shared_ptr<CancelToken> Connection::post(ConnectionThread::Job job, Limit limit) {
  // A job's own nonzero limit is kept; Limit::None leaves zero.
  if (job.limit.count() == 0 && limit == Limit::PerCommand)
    job.limit = commandLimit();
  job.work = [this, work = std::move(job.work)](const CancelToken &token) {
    resumeDriver();
    work(token);
  };
  return thread()->post(std::move(job));
}

std::unique_ptr<ByteSource> Connection::boundToThread(std::unique_ptr<ByteSource> reader) {
  return std::make_unique<ThreadBoundSource>(std::move(reader), thread());
}

void Connection::setCommandLimit(std::chrono::seconds limit) {
  const std::lock_guard lock(mutex_);
  limit_ = limitOverride_ = limit;
}

std::chrono::seconds Connection::commandLimit() const {
  const std::lock_guard lock(mutex_);
  return limit_;
}

qint64 Connection::largestValue() const {
  const std::lock_guard lock(mutex_);
  return largest_;
}

QString Connection::largestValueSetting() const {
  const std::lock_guard lock(mutex_);
  return largestSetting_;
}

QString Connection::defaultDatabase() const {
  const std::lock_guard lock(mutex_);
  return database_;
}

Dialect Connection::dialect() const {
  const std::shared_ptr<Driver> driver = currentDriver();
  // Reports Other once closed, even while the driver is still held for pending work.
  return driver && connected() ? driver->dialect() : Dialect::Other;
}

Driver &Connection::driver() {
  const std::shared_ptr<Driver> driver = currentDriver();
  // Closed: only the work posted before the close still reaches it.
  if (!driver || (!connected() && !thread()->onThread()))
    throw DataError(QStringLiteral("%1: the connection is closed").arg(name_));
  return *driver;
}

} // namespace quillon::data
