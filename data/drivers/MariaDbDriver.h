#pragma once

#include "data/ConnectionSettings.h"
#include "data/Driver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace quillon::data {

namespace maria {
class Session;
struct SessionOptions;
} // namespace maria

// MariaDB and MySQL through MariaDB Connector/C's binary protocol. Results
// are read through server-side cursors a few rows at a time; a large value
// is written as long data a chunk at a time and read by one statement in
// pieces, so that a value of any size the server allows moves in bounded
// memory. While such a read holds a connection, other statements run on a
// second one.
class MariaDbDriver : public Driver {
public:
  // Connects with the data link's parameters; throws DataError with the
  // connector's message.
  static std::unique_ptr<Driver> connect(const ConnectionSettings &settings);
  ~MariaDbDriver() override;

  Dialect dialect() const override { return Dialect::MariaDb; }
  const SqlDialect &sqlDialect() const override;
  QString defaultDatabase() override;
  std::optional<std::vector<ColumnInfo>> describe(const QString &sql) override;
  std::unique_ptr<ResultSet> execute(const QString &sql) override;
  qint64 largestValue() const override { return largest_; }
  QString largestValueSetting() const override;
  QStringList keyColumns(const QString &table) override;
  QStringList readOnlyColumns(const QString &table) override;
  QString rowVersion(const QString &table) override;
  void beginWriteGroup() override;
  void endWriteGroup() override;
  void interrupt() override;
  void resume() override;

  std::unique_ptr<ResultSet> query(const QString &sql,
                                   const std::vector<Parameter> &parameters) override;
  qint64 change(const QString &sql, const std::vector<Parameter> &parameters) override;
  std::unique_ptr<Transaction> transaction() override;
  std::unique_ptr<StagedValue> stage(const QString &table, const ColumnRef &column,
                                     std::shared_ptr<ByteSource> value) override;
  bool opensUnmeasured() const override { return true; }
  std::unique_ptr<ByteSource> openValue(const QString &table, const ColumnRef &column,
                                        const Condition &row) override;

  // A connection for the next statement: the transaction's while one is
  // open, else one that no read holds.
  std::shared_ptr<maria::Session> freeSession();
  // Stops the statement a read runs on `session`, so that the rows it has
  // not read need not all arrive.
  void stopStatementOn(const maria::Session &session);
  // Makes sure a stop that came too late does not stop the next statement.
  void clearStop(maria::Session &session);
  // Ends the transaction held on a connection.
  void release(const std::shared_ptr<maria::Session> &session);

private:
  explicit MariaDbDriver(std::unique_ptr<maria::SessionOptions> options);
  std::shared_ptr<maria::Session> openSession();
  // A connection for a transaction of the program's: one that no read
  // holds and no transaction of the user's statements is open on.
  std::shared_ptr<maria::Session> writableSession();
  // Reads the SQL_MODE that decides how statements are read.
  void readMode(const std::shared_ptr<maria::Session> &session);
  std::unique_ptr<ResultSet> runScript(const QString &sql);

  std::unique_ptr<maria::SessionOptions> options_;
  qint64 largest_ = 0;
  bool ansiQuotes_ = false;
  bool noBackslashEscapes_ = false;

  std::vector<std::shared_ptr<maria::Session>> sessions_; // the first is the main one
  std::shared_ptr<maria::Session> transactionSession_;
  std::shared_ptr<maria::Session> control_; // for KILL QUERY
  bool grouped_ = false;
  mutable std::mutex threadsMutex_;
  std::vector<unsigned long> threadIds_; // of sessions_, for interrupt()
  std::atomic<bool> interrupted_{false};
};

} // namespace quillon::data
