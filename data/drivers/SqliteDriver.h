#pragma once

#include "data/ConnectionSettings.h"
#include "data/Driver.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>

struct sqlite3;

namespace quillon::data {

class StatementCache;

// The kind a column declared with `declaredType` gets; SQLite's declared
// types are read as SQL Server type names ("image", "varchar(50)", ...).
// `width` receives the declared length of text columns.
FieldKind sqliteFieldKind(const QString &declaredType, int *width = nullptr);

// The embedded SQLite engine through the sqlite3 C API. Large values move
// through incremental blob I/O where the table has a rowid, whose handles
// hold a value to the version of the row they opened on.
class SqliteDriver : public Driver {
public:
  // Opens an existing database file; throws DataError when it is missing or
  // is no database.
  static std::unique_ptr<Driver> connect(const ConnectionSettings &settings);
  ~SqliteDriver() override;

  Dialect dialect() const override { return Dialect::Sqlite; }
  QString defaultDatabase() override;
  std::optional<std::vector<ColumnInfo>> describe(const QString &sql) override;
  std::unique_ptr<ResultSet> execute(const QString &sql) override;
  qint64 largestValue() const override;
  QStringList keyColumns(const QString &table) override;
  QStringList readOnlyColumns(const QString &table) override;
  std::vector<SqlDialect::LocatorPart> rowLocator(const QString &table) override;
  void interrupt() override;
  void resume() override;
  void beginWriteGroup() override;
  void endWriteGroup() override;

  std::unique_ptr<ResultSet> query(const QString &sql,
                                   const std::vector<Parameter> &parameters) override;
  qint64 change(const QString &sql, const std::vector<Parameter> &parameters) override;
  std::unique_ptr<Transaction> transaction() override;
  std::unique_ptr<StagedValue> stage(const QString &table, const ColumnRef &column,
                                     std::shared_ptr<ByteSource> value) override;
  std::unique_ptr<ByteSource> openValue(const QString &table, const ColumnRef &column,
                                        const Condition &row) override;

private:
  explicit SqliteDriver(sqlite3 *db);
  bool hasRowid(const QString &table);
  // Waits for another connection's lock as sqlite3_busy_timeout would, but
  // gives up at once when interrupted.
  static int busyWait(void *self, int attempt);

  sqlite3 *db_;
  std::chrono::milliseconds busyLimit_{0};
  std::chrono::steady_clock::time_point busySince_;
  std::atomic<bool> interrupted_{false};
  std::unique_ptr<StatementCache> statements_;
  bool grouped_ = false;                // within beginWriteGroup
  std::map<QString, bool> groupRowids_; // hasRowid's answers within the group
};

} // namespace quillon::data
