#include "data/drivers/OdbcDriver.h"

#include "data/DataError.h"
#include "data/SlicedSource.h"
#include "data/drivers/odbc/OdbcCatalog.h"
#include "data/drivers/odbc/OdbcHandles.h"
#include "data/drivers/odbc/OdbcValues.h"

#include <map>
#include <optional>
#include <vector>

namespace quillon::data::odbc {

namespace {

// The pieces a value larger than a chunk goes to psqlodbc in: each costs a
// statement, and the driver holds a few copies of one. Larger pieces were
// no faster.
constexpr qint64 kStagedPiece = 1 << 20;

// psqlodbc's own connection attribute for its "UseDeclareFetch" option:
// results are read through a cursor, a hundred rows at a time.
constexpr SQLINTEGER kPsqlodbcUseCursors = 65539;

class OdbcResultSet : public ResultSet {
public:
  OdbcResultSet(std::unique_ptr<Statement> statement, std::vector<ColumnInfo> columns,
                std::vector<SQLSMALLINT> sqlTypes, bool deferText)
      : statement_(std::move(statement)), mark_(statement_->link()), columns_(std::move(columns)),
        sqlTypes_(std::move(sqlTypes)), deferText_(deferText) {}

  const std::vector<ColumnInfo> &columns() const override { return columns_; }

  bool fetch() override {
    if (done_)
      return false;
    if (statement_->fetch())
      return true;
    // Read to the end: the connection is free for the next statement.
    done_ = true;
    statement_->close();
    mark_.release();
    return false;
  }

  CellValue value(int column, qint64 inlineLimit) override {
    const ColumnInfo &info = columns_[size_t(column)];
    const auto number = SQLUSMALLINT(column + 1);
    const bool textual = !isBinaryType(sqlTypes_[size_t(column)]);

    qint64 expected = -1;
    if (isLargeValueKind(info.kind)) {
      const Probe size = probe(*statement_, number, textual);
      switch (size.kind) {
      case Probe::Null:
        return CellValue::null();
      case Probe::Empty:
        return textual ? CellValue::text(QByteArray("")) : CellValue::bytes(QByteArray(""));
      case Probe::Known:
        if (size.size > inlineLimit && (deferText_ || !textual))
          return CellValue::deferred(size.size, textual);
        expected = size.size;
        break;
      case Probe::Unknown:
        break; // read whole: only the bytes tell the size
      }
    }

    const std::optional<QByteArray> bytes = readRest(*statement_, number, textual, expected);
    if (!bytes)
      return CellValue::null();
    if (!textual)
      return CellValue::bytes(bytes->isNull() ? QByteArray("") : *bytes);
    if (isIntegerKind(info.kind)) {
      bool ok = false;
      const qint64 v = bytes->trimmed().toLongLong(&ok);
      if (ok)
        return CellValue::integer(v);
    } else if (info.kind == FieldKind::ftFloat) {
      bool ok = false;
      const double v = bytes->trimmed().toDouble(&ok);
      if (ok)
        return CellValue::real(v, bytes->trimmed());
    }
    return CellValue::text(bytes->isNull() ? QByteArray("") : *bytes);
  }

private:
  std::unique_ptr<Statement> statement_;
  PendingMark mark_;
  std::vector<ColumnInfo> columns_;
  std::vector<SQLSMALLINT> sqlTypes_;
  bool deferText_;
  bool done_ = false;
};

class OdbcConnection final : public OdbcDriver {
public:
  OdbcConnection(QString connectionString, ConnectionSettings settings, std::shared_ptr<Link> link)
      : connectionString_(std::move(connectionString)), settings_(std::move(settings)),
        main_(std::move(link)) {
    const QString dbms = infoString(main_->dbc, SQL_DBMS_NAME);
    if (dbms.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
      dialect_ = Dialect::SqlServer;
    else if (dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
      dialect_ = Dialect::PostgreSql;
    else if (dbms.contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
      dialect_ = Dialect::Sqlite;
    SQLUSMALLINT activities = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(main_->dbc, SQL_MAX_CONCURRENT_ACTIVITIES, &activities,
                                 sizeof activities, nullptr)))
      oneResultAtATime_ = activities == 1;
  }

  Dialect dialect() const override { return dialect_; }

  QString defaultDatabase() override {
    SQLCHAR name[512] = {};
    SQLINTEGER length = 0;
    if (SQL_SUCCEEDED(
            SQLGetConnectAttr(main_->dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length)))
      return fromSql(name);
    return infoString(main_->dbc, SQL_DATABASE_NAME);
  }

  // The links share one set of statements, and main_ never changes.
  void interrupt() override { main_->running->cancelAll(); }

  std::unique_ptr<ResultSet> execute(const QString &sql) override {
    const std::shared_ptr<Link> link = freeLink();
    std::map<int, ColumnInfo> described;
    if (dialect_ == Dialect::SqlServer)
      described = describeFirstResult(link, sql, dialect_);
    if (dialect_ == Dialect::PostgreSql)
      readThroughCursor(*link, sqlDialect().isSingleSelect(sql));

    auto statement = std::make_unique<Statement>(link);
    const SQLHSTMT h = statement->handle();
    QByteArray text = sql.toUtf8();
    SQLRETURN rc =
        SQLExecDirect(h, reinterpret_cast<SQLCHAR *>(text.data()), SQLINTEGER(text.size()));
    if (rc == SQL_NEED_DATA) {
      SQLCancel(h);
      throw DataError(QLatin1String(kMissingParameters));
    }
    if (rc != SQL_NO_DATA)
      statement->check(rc, "SQLExecDirect");
    for (;;) {
      SQLSMALLINT count = 0;
      if (rc != SQL_NO_DATA)
        statement->check(SQLNumResultCols(h, &count), "SQLNumResultCols");
      if (count > 0)
        return makeResultSet(std::move(statement), count, described);
      rc = SQLMoreResults(h);
      if (rc == SQL_NO_DATA)
        return nullptr;
      statement->check(rc, "SQLMoreResults");
    }
  }

  std::optional<std::vector<ColumnInfo>> describe(const QString &sql) override {
    const std::shared_ptr<Link> link = freeLink();
    std::map<int, ColumnInfo> described;
    if (dialect_ == Dialect::SqlServer)
      described = describeFirstResult(link, sql, dialect_);
    Statement statement(link);
    QByteArray text = sql.toUtf8();
    statement.check(SQLPrepare(statement.handle(), reinterpret_cast<SQLCHAR *>(text.data()),
                               SQLINTEGER(text.size())),
                    "SQLPrepare");
    SQLSMALLINT count = 0;
    std::optional<std::vector<ColumnInfo>> columns;
    // A driver that learns its columns only by running says none.
    if (SQL_SUCCEEDED(SQLNumResultCols(statement.handle(), &count)) && count > 0)
      columns = describeColumns(statement, count, described, dialect_).columns;
    // psqlodbc frees what a prepared statement holds only when it is closed.
    statement.close();
    return columns;
  }

  QStringList keyColumns(const QString &table) override {
    return odbc::keyColumns(freeLink(), table);
  }

  QStringList readOnlyColumns(const QString &table) override {
    const QString statementText = sqlDialect().readOnlyColumnsStatement();
    if (statementText.isEmpty())
      return {};
    const std::shared_ptr<Link> link = freeLink();
    Parameters parameters(dialect_);
    parameters.addValue({QString(), FieldKind::ftString, QStringLiteral("varchar")},
                        CellValue::text(quotedTable(table).toUtf8()));
    Statement statement(link);
    parameters.bind(statement);
    run(statement, statementText);
    QStringList columns;
    while (statement.fetch())
      columns << textOf(statement, 1);
    statement.close();
    return columns;
  }

  // SQLite's row version is a function of the program's own connections;
  // SQL Server's is a column of the table's own, where it has one.
  QString rowVersion(const QString &table) override {
    if (dialect_ == Dialect::Sqlite)
      return {};
    const QString statementText = sqlDialect().rowVersionColumnStatement();
    if (statementText.isEmpty())
      return Driver::rowVersion(table);
    const auto known = rowVersions_.find(table);
    if (known != rowVersions_.end())
      return known->second;
    const CellValue column =
        singleValue(*this, statementText, {Parameter::text(quotedTable(table))});
    const QString version = column.isNull() ? QString() : quoted(QString::fromUtf8(column.data()));
    rowVersions_[table] = version;
    return version;
  }

  // PostgreSQL's row locator; other engines' are not certain through ODBC.
  std::vector<SqlDialect::LocatorPart> rowLocator(const QString &table) override {
    return dialect_ == Dialect::PostgreSql ? Driver::rowLocator(table)
                                           : std::vector<SqlDialect::LocatorPart>{};
  }

  std::unique_ptr<ResultSet> query(const QString &sql,
                                   const std::vector<Parameter> &parameters) override {
    bool changedNone = false;
    std::unique_ptr<Statement> statement = runProgramStatement(sql, parameters, &changedNone);
    SQLSMALLINT count = 0;
    if (!changedNone)
      statement->check(SQLNumResultCols(statement->handle(), &count), "SQLNumResultCols");
    if (count == 0) {
      statement->close();
      return nullptr;
    }
    ResultColumns result = describeValueColumns(*statement, count, dialect_);
    return std::make_unique<OdbcResultSet>(std::move(statement), std::move(result.columns),
                                           std::move(result.sqlTypes), true);
  }

  qint64 change(const QString &sql, const std::vector<Parameter> &parameters) override {
    bool changedNone = false;
    const std::unique_ptr<Statement> statement = runProgramStatement(sql, parameters, &changedNone);
    SQLLEN rows = 0;
    if (!changedNone)
      statement->check(SQLRowCount(statement->handle(), &rows), "SQLRowCount");
    statement->close();
    return rows;
  }

  std::unique_ptr<data::Transaction> transaction() override {
    return std::make_unique<OdbcTransaction>(*this, freeLink());
  }

  std::unique_ptr<StagedValue> stage(const QString &table, const ColumnRef &column,
                                     std::shared_ptr<ByteSource> value) override {
    if (dialect_ == Dialect::PostgreSql && value->size() > kTransferChunk)
      return stageInChunks(table, column, *value);
    // Sent a chunk at a time while the UPDATE runs.
    return std::make_unique<StagedValue>(
        Condition{QStringLiteral("?"), {{{}, column, std::move(value)}}});
  }

  std::unique_ptr<ByteSource> streamValue(const Condition &select, bool textual, qint64) override {
    auto statement = runProgramStatement(select.sql, select.parameters);
    if (!statement->fetch())
      throw DataError(QStringLiteral("The row was deleted while its value was read"));
    // The driver's own count of the bytes it delivers, which converted
    // text may not share with the server's.
    const Probe length = probe(*statement, 1, textual);
    switch (length.kind) {
    case Probe::Null:
    case Probe::Empty:
      return std::make_unique<MemoryByteSource>(QByteArray());
    case Probe::Unknown:
      // Without a length up front the value is read whole.
      return std::make_unique<MemoryByteSource>(
          readRest(*statement, 1, textual).value_or(QByteArray()));
    case Probe::Known:
      break;
    }
    return std::make_unique<ColumnSource>(std::move(statement), textual, length.size);
  }

private:
  // A connection that can run a statement now: the main one, or a second
  // one for drivers that allow a single open result per connection
  // (FreeTDS) while a result is still being read.
  std::shared_ptr<Link> freeLink() {
    if (!oneResultAtATime_ || main_->pending == 0)
      return main_;
    if (!spare_) {
      spare_ = openLink(connectionString_, settings_);
      spare_->running = main_->running;
    }
    return spare_;
  }

  const SqlDialect &sqlDialect() const { return SqlDialect::of(dialect_); }
  QString quoted(const QString &identifier) const { return sqlDialect().quote(identifier); }
  QString quotedTable(const QString &table) const { return sqlDialect().quotedTable(table); }

  // A statement of the program's run on the link of the open transaction,
  // or on one free now.
  // `changedNone` learns that the statement changed no row (SQL_NO_DATA),
  // after which the driver has no row count to tell.
  std::unique_ptr<Statement> runProgramStatement(const QString &sql,
                                                 const std::vector<Parameter> &parameters,
                                                 bool *changedNone = nullptr) {
    const std::shared_ptr<Link> link = transactionLink_ ? transactionLink_ : freeLink();
    if (dialect_ == Dialect::PostgreSql)
      readThroughCursor(*link, false);
    Parameters bound(dialect_);
    for (const Parameter &p : parameters) {
      if (p.stream)
        bound.addStream(p.column, p.stream);
      else if (p.column.name.isEmpty() && p.value.type() == CellValue::Type::Integer)
        bound.addLength(p.value.asInteger());
      else
        bound.addValue(p.column, p.value);
    }
    auto statement = std::make_unique<Statement>(link);
    bound.bind(*statement);
    QByteArray text = sql.toUtf8();
    SQLRETURN rc = SQLExecDirect(statement->handle(), reinterpret_cast<SQLCHAR *>(text.data()),
                                 SQLINTEGER(text.size()));
    if (rc == SQL_NEED_DATA) {
      try {
        rc = bound.sendStreams(*statement);
      } catch (...) {
        abandonStreams(*statement);
        throw;
      }
    }
    if (rc != SQL_NO_DATA)
      statement->check(rc, "SQLExecDirect");
    if (changedNone)
      *changedNone = rc == SQL_NO_DATA;
    return statement;
  }

  // psqlodbc would hold a value bound whole in memory several times over,
  // and send it in one message the server must take whole: a value larger
  // than a chunk goes to a table of its own a chunk at a time, in the
  // write's transaction, and from there to the row.
  std::unique_ptr<StagedValue> stageInChunks(const QString &table, const ColumnRef &column,
                                             ByteSource &value) {
    const bool binary = isBinaryKind(column.kind);
    const QString temporary = QStringLiteral("quillon_value_%1").arg(++staged_);
    change(sqlDialect().stagingTableStatement(temporary, binary), {});
    const QString insert = QStringLiteral("INSERT INTO %1 (n, v) VALUES (?, ?)").arg(temporary);
    const ColumnRef piece{QStringLiteral("v"), binary ? FieldKind::ftBlob : FieldKind::ftMemo,
                          QString()};
    int n = 0;
    QByteArray pending; // bytes read and not yet sent
    pending.reserve(kStagedPiece + kTransferChunk);
    const auto send = [&](qint64 count) {
      change(insert, {Parameter::number(++n),
                      {binary ? CellValue::bytes(pending.left(count))
                              : CellValue::text(pending.left(count)),
                       piece}});
      pending.remove(0, count);
    };
    copyInChunks(value, [&](const char *bytes, qint64 count) {
      pending.append(bytes, count);
      if (pending.size() >= kStagedPiece)
        // Text goes in whole characters: the driver converts each piece.
        send(binary ? pending.size() : utf8Boundary(pending.constData(), pending.size()));
    });
    if (!pending.isEmpty())
      send(pending.size());
    return std::make_unique<StagedTable>(
        *this, temporary,
        Condition{sqlDialect().stagedValue(temporary, binary, false, stagingType(table, column)),
                  {}});
  }

  // Autocommit off on one link until committed or rolled back; the
  // program's statements meanwhile run on that link.
  class OdbcTransaction : public data::Transaction {
  public:
    OdbcTransaction(OdbcConnection &owner, std::shared_ptr<Link> link)
        : owner_(owner), link_(std::move(link)), transaction_(*link_) {
      owner_.transactionLink_ = link_;
    }
    ~OdbcTransaction() override { owner_.transactionLink_.reset(); }
    void commit() override { transaction_.commit(); }

  private:
    OdbcConnection &owner_;
    std::shared_ptr<Link> link_;
    odbc::Transaction transaction_;
  };

  // psqlodbc otherwise holds a whole result in memory, as text: twice the
  // size of every picture in it. Its cursors take one plain query only, so
  // everything else (several statements, a WITH that changes data, a DO
  // block) runs as the server is sent it.
  static void readThroughCursor(Link &link, bool on) {
    SQLSetConnectAttr(link.dbc, kPsqlodbcUseCursors, reinterpret_cast<SQLPOINTER>(on ? 1 : 0), 0);
  }

  // Leaves the need-data state of a statement whose streamed value failed.
  void abandonStreams(const Statement &statement) const {
    SQLCancel(statement.handle());
    if (dialect_ == Dialect::PostgreSql) {
      // psqlodbc frees what the cancelled sequence held only when the
      // handle runs again.
      SQLFreeStmt(statement.handle(), SQL_RESET_PARAMS);
      SQLExecDirect(statement.handle(), reinterpret_cast<SQLCHAR *>(const_cast<char *>("SELECT 1")),
                    SQL_NTS);
      SQLFreeStmt(statement.handle(), SQL_CLOSE);
    }
  }

  std::unique_ptr<ResultSet> makeResultSet(std::unique_ptr<Statement> statement, SQLSMALLINT count,
                                           const std::map<int, ColumnInfo> &described) {
    ResultColumns result = describeColumns(*statement, count, described, dialect_);
    // SQL Server's text through a converting driver has a byte length that
    // no server function gives, so such values are never left deferred.
    const bool deferText = dialect_ != Dialect::SqlServer;
    return std::make_unique<OdbcResultSet>(std::move(statement), std::move(result.columns),
                                           std::move(result.sqlTypes), deferText);
  }

  QString connectionString_;
  ConnectionSettings settings_;
  std::shared_ptr<Link> main_;
  std::shared_ptr<Link> spare_;
  Dialect dialect_ = Dialect::Other;
  bool oneResultAtATime_ = false;
  std::shared_ptr<Link> transactionLink_;
  std::map<QString, QString> rowVersions_; // rowVersion's answers by table
  int staged_ = 0;                         // values staged so far, for their tables' names
};

} // namespace

} // namespace quillon::data::odbc

namespace quillon::data {

std::unique_ptr<Driver> OdbcDriver::connect(const QString &connectionString,
                                            const ConnectionSettings &settings) {
  std::shared_ptr<odbc::Link> link = odbc::openLink(connectionString, settings);
  return std::make_unique<odbc::OdbcConnection>(connectionString, settings, std::move(link));
}

QStringList OdbcDriver::installedDrivers() {
  QStringList names;
  SQLHENV env = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env)))
    return names;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR description[512];
  SQLCHAR attributes[1024];
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    const SQLRETURN rc =
        SQLDrivers(env, direction, description, sizeof description, &descriptionLength, attributes,
                   sizeof attributes, &attributesLength);
    if (!SQL_SUCCEEDED(rc))
      break;
    names << odbc::fromSql(description);
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

} // namespace quillon::data
