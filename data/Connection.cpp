#include "data/Connection.h"

#include "data/ConnectionSettings.h"
#include "data/DataError.h"
#include "data/DataLink.h"
#include "data/drivers/OdbcDriver.h"
#include "data/drivers/PostgresDriver.h"
#include "data/drivers/SqliteDriver.h"
#include "data/session/ThreadBoundSource.h"

#include <QDir>
#include <QFileInfo>

namespace quillon::data {

namespace {

const QLatin1String kFileNameKey("FILE NAME=");

} // namespace

std::shared_ptr<Driver> openDriver(const QString &initString, const QString &dataLinkDir,
                                   std::chrono::seconds *limit) {
  using Backend = ConnectionSettings::Backend;
  const ConnectionSettings settings =
      connectionSettingsFrom(initString, dataLinkDir, OdbcDriver::installedDrivers());
  if (limit)
    *limit = std::chrono::seconds(settings.commandTimeoutSeconds);
  if (settings.backend == Backend::Sqlite)
    return SqliteDriver::connect(settings);
  if (settings.backend == Backend::Postgres)
    return PostgresDriver::connect(settings);
  return OdbcDriver::connect(settings.odbcConnectionString, settings);
}

Connection::Connection(QString name) : name_(std::move(name)) {}

Connection::~Connection() {
  close();
}

const std::shared_ptr<ConnectionThread> &Connection::thread() {
  if (!thread_)
    thread_ = std::make_shared<ConnectionThread>();
  return thread_;
}

std::shared_ptr<Driver> Connection::currentDriver() const {
  const std::lock_guard lock(mutex_);
  return driver_;
}

bool Connection::connected() const {
  return currentDriver() != nullptr;
}

void Connection::setConnected(bool connected) {
  if (connected)
    open();
  else
    close();
}

void Connection::open() {
  if (connected())
    return;
  if (beforeConnect)
    beforeConnect();
  QString initString = connectionString_;
  QString folder = QDir::currentPath();
  if (connectionString_.startsWith(kFileNameKey, Qt::CaseInsensitive)) {
    const QString path = connectionString_.mid(kFileNameKey.size()).trimmed();
    const std::optional<QString> text = readDataLinkText(path);
    if (!text)
      throw DataError(QStringLiteral("Cannot read the data-link file %1").arg(path));
    initString = initStringOf(*text);
    folder = QFileInfo(path).absolutePath();
  }
  std::shared_ptr<Driver> driver;
  std::chrono::seconds limit{0};
  thread()->call([&] { driver = openDriver(initString, folder, &limit); });
  thread()->setInterrupt([weak = std::weak_ptr<Driver>(driver)] {
    if (const std::shared_ptr<Driver> open = weak.lock())
      open->interrupt();
  });
  {
    const std::lock_guard lock(mutex_);
    driver_ = std::move(driver);
    limit_ = limitOverride_.count() > 0 ? limitOverride_ : limit;
  }
  if (afterConnect)
    afterConnect();
}

void Connection::close() {
  std::shared_ptr<Driver> closed;
  {
    const std::lock_guard lock(mutex_);
    closed = std::move(driver_);
  }
  // The driver goes where it lived, unless a reader still holds it.
  if (closed)
    thread()->call([&] { closed.reset(); });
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

std::shared_ptr<CancelToken> Connection::post(ConnectionThread::Job job) {
  if (job.limit.count() == 0)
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

QString Connection::defaultDatabase() {
  QString database;
  call([&] { database = driver().defaultDatabase(); });
  return database;
}

Dialect Connection::dialect() const {
  const std::shared_ptr<Driver> driver = currentDriver();
  return driver ? driver->dialect() : Dialect::Other;
}

Driver &Connection::driver() {
  const std::shared_ptr<Driver> driver = currentDriver();
  if (!driver)
    throw DataError(QStringLiteral("%1: the connection is closed").arg(name_));
  return *driver;
}

} // namespace quillon::data
