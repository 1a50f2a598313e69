#pragma once

#include "data/ByteSource.h"
#include "data/CellValue.h"
#include "data/FieldKind.h"
#include "data/dialects/SqlDialect.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace quillon::data {

// What a driver reports of one result column.
struct ColumnInfo {
  QString name; // as the statement names it; may be empty
  FieldKind kind = FieldKind::ftUnknown;
  QString typeName;     // the driver's own type name ("varchar", "bytea", ...)
  int displayWidth = 0; // declared length in characters of text columns
  bool updatable = true;
  bool rowId = false; // a row-identifier column: gets no field
  bool autoIncrement = false;
  // The most bytes a large value of the column holds where its type holds
  // fewer than the engine's largest value (MySQL's BLOB, MEDIUMBLOB); 0
  // where only the engine's limit applies.
  qint64 capacity = 0;
  QString baseTable;  // the table the column comes from; empty for expressions
  QString baseColumn; // the column's name in that table
};

// A column of a base table as writing and re-reading refer to it.
struct ColumnRef {
  QString name;
  FieldKind kind = FieldKind::ftUnknown;
  QString typeName;
  qint64 capacity = 0; // as ColumnInfo's
};

// A result column as writing refers to it: its base column's name, else
// its own.
ColumnRef columnRefOf(const ColumnInfo &column);

// One condition on a column: it held `original` when the result was read.
struct Criterion {
  ColumnRef column;
  CellValue original;
};

// A value bound to one '?' of a statement the program writes.
struct Parameter {
  CellValue value;
  // The column the value is compared with or written to, which decides how
  // it travels (ODBC's SQL types); empty for numbers and row versions.
  ColumnRef column = {};
  // A new large value sent while the statement runs (ODBC's data at
  // execution); `value` is then ignored.
  std::shared_ptr<ByteSource> stream = {};

  static Parameter number(qint64 n) { return {CellValue::integer(n)}; }
  static Parameter text(const QString &t) { return {CellValue::text(t.toUtf8())}; }
};

// A statement fragment with its parameters, in the order of its '?'.
struct Condition {
  QString sql;
  std::vector<Parameter> parameters;
};

// The rows of one result set, fetched forward once.
class ResultSet {
public:
  virtual ~ResultSet() = default;
  virtual const std::vector<ColumnInfo> &columns() const = 0;
  // Advances to the next row; false after the last one.
  virtual bool fetch() = 0;
  // A value of the current row; columns are asked for in increasing order.
  // A large value longer than `inlineLimit` bytes may come back deferred.
  virtual CellValue value(int column, qint64 inlineLimit) = 0;
};

// A transaction of the row protocol: rolled back unless committed.
class Transaction {
public:
  virtual ~Transaction() = default;
  virtual void commit() = 0;
};

// A new large value on its way into one row: what the UPDATE sets the
// column to, and what completes the write once the row is updated.
class StagedValue {
public:
  explicit StagedValue(Condition assigned) : assigned_(std::move(assigned)) {}
  virtual ~StagedValue() = default;
  // The expression the UPDATE assigns, its '?' bound to its parameters.
  const Condition &assigned() const { return assigned_; }
  // Runs after the UPDATE changed the one row `row` finds.
  virtual void finish(const Condition &row) { Q_UNUSED(row); }

private:
  Condition assigned_;
};

class Driver;

// A new value staged in a table of its own, dropped as soon as the row
// holds it rather than at the commit, which a write group puts off.
class StagedTable : public StagedValue {
public:
  StagedTable(Driver &driver, QString table, Condition assigned)
      : StagedValue(std::move(assigned)), driver_(driver), table_(std::move(table)) {}
  void finish(const Condition &row) override;

private:
  Driver &driver_;
  QString table_;
};

// An open connection to one database. Every method throws DataError, with
// the driver's own message where the driver gave one.
//
// A driver gives the engine's primitives only; finding rows again, checking
// their versions and writing exactly one row is the row protocol's
// (data/rows). Readers it hands out keep the driver alive, so closing a
// connection never frees what a reader still uses.
class Driver : public std::enable_shared_from_this<Driver> {
public:
  virtual ~Driver() = default;

  virtual Dialect dialect() const = 0;
  // The engine's dialect as this connection reads statements (MySQL's
  // SQL_MODE changes what quotes mean).
  virtual const SqlDialect &sqlDialect() const { return SqlDialect::of(dialect()); }
  // The database the connection is in, as the server reports it.
  virtual QString defaultDatabase() = 0;
  // Runs the user's text (possibly several statements) as the engine reads
  // it, unchanged, and returns the first result set that has columns;
  // nullptr when the text produced none (it has run).
  virtual std::unique_ptr<ResultSet> execute(const QString &sql) = 0;
  // The columns a single SELECT gives, described as execute would describe
  // them, without running it; nullopt when the driver cannot tell. Throws
  // DataError for a statement the engine refuses.
  virtual std::optional<std::vector<ColumnInfo>> describe(const QString &sql) {
    Q_UNUSED(sql);
    return std::nullopt;
  }
  // The largest large value the engine stores, in bytes.
  virtual qint64 largestValue() const { return sqlDialect().largestValue(); }
  // The server's setting that sets largestValue, to be named where a value
  // is refused; empty where the engine's own limit does.
  virtual QString largestValueSetting() const { return {}; }
  // Columns that identify a row of `table`: its primary key, else a unique
  // index over columns that cannot be NULL; empty when it has neither.
  virtual QStringList keyColumns(const QString &table) = 0;
  // Columns of `table` that a write may not set: generated ones, identities
  // the engine always assigns, columns of a view that cannot be updated
  // through it. Empty when there are none or the driver cannot tell.
  virtual QStringList readOnlyColumns(const QString &table) = 0;
  // What names a row of `table` that has no key, as the engine keeps it;
  // empty where the engine offers nothing certain.
  virtual std::vector<SqlDialect::LocatorPart> rowLocator(const QString &table) {
    Q_UNUSED(table);
    return sqlDialect().rowLocator();
  }
  // An expression over a row of `table` that changes whenever another
  // client writes the row; empty where the engine keeps none.
  virtual QString rowVersion(const QString &table) {
    Q_UNUSED(table);
    return sqlDialect().rowVersion();
  }
  // The encoding text values must be valid in (SqlDialect::checksText), as
  // the engine names it ("UTF8"); empty where any bytes pass. Asked once
  // per connection.
  QString textEncoding();
  // Lets the next writes share one transaction, each row's write in a
  // savepoint of its own, so that one that fails undoes only itself and
  // many rows cost one commit; endWriteGroup commits them (a group never
  // ended is rolled back with the connection). A driver that cannot keeps
  // one transaction per row.
  virtual void beginWriteGroup() {}
  virtual void endWriteGroup() {}
  // Stops what another thread runs on this connection as soon as the
  // engine can: the statement fails. Safe from any thread; nothing when
  // the driver cannot.
  virtual void interrupt() {}
  // Lets statements run again after an interrupt, which may have stopped
  // none; called on the connection's thread before each piece of work.
  virtual void resume() {}

  // ---- primitives of the row protocol

  // Runs a statement the program wrote, its '?' (outside quotes and
  // comments) bound to `parameters` in order; its rows, or nullptr when it
  // gives none. The rows are read to their end before the next statement.
  virtual std::unique_ptr<ResultSet> query(const QString &sql,
                                           const std::vector<Parameter> &parameters) = 0;
  // Runs a statement the program wrote that changes rows; how many it
  // changed.
  virtual qint64 change(const QString &sql, const std::vector<Parameter> &parameters) = 0;
  // A transaction for one row's write; within a write group, a savepoint.
  virtual std::unique_ptr<Transaction> transaction() = 0;
  // A new large value for `column` of `table`, in a transaction. The base
  // binds it whole as a parameter.
  virtual std::unique_ptr<StagedValue> stage(const QString &table, const ColumnRef &column,
                                             std::shared_ptr<ByteSource> value);
  // The type a staged value of `column` takes on its way into it where it
  // is text (json and xml take text by their own); empty where the dialect
  // does not tell.
  QString stagingType(const QString &table, const ColumnRef &column);
  // A reader over the value of `column` in the one row `row` finds, which
  // the engine itself keeps to one version of the row; nullptr where the
  // engine has none, and the value is read in slices.
  virtual std::unique_ptr<ByteSource> openValue(const QString &table, const ColumnRef &column,
                                                const Condition &row) {
    Q_UNUSED(table);
    Q_UNUSED(column);
    Q_UNUSED(row);
    return nullptr;
  }
  // Whether openValue finds the row and measures the value itself, so that
  // a row named by a key needs no statement before it.
  virtual bool opensUnmeasured() const { return false; }
  // A reader over the one value `select` gives, read by one statement from
  // first byte to last; `size` is its length as measured. The base reads it
  // whole.
  virtual std::unique_ptr<ByteSource> streamValue(const Condition &select, bool textual,
                                                  qint64 size);

private:
  std::optional<QString> textEncoding_;
};

// driver.keyColumns(table), or none where the driver cannot tell; a lost
// connection still throws.
QStringList keyColumnsIfKnown(Driver &driver, const QString &table);
// The positions in `columns` of the result columns that hold `key`, the
// key of `table`, in the key's order; empty when the key is empty or the
// result lacks part of it.
std::vector<int> keyColumnsIn(const QStringList &key, const std::vector<ColumnInfo> &columns,
                              const QString &table);
// A value of a result column from the bytes a driver read: its text, or
// its bytes for a binary column; a large value longer than `inlineLimit`
// as its size (and a text's beginning).
CellValue cellOfText(const ColumnInfo &info, QByteArray bytes, qint64 inlineLimit);
// Throws ValueTooLarge, before anything moves, for a value of `size` bytes
// that `column` cannot take: more than its type holds, or than the engine
// takes in one value (`largest`, set by the server's `setting` where it
// names one).
void refuseTooLarge(qint64 size, qint64 largest, const QString &setting, const ColumnRef &column);
// The single value of a statement's first row; null without a row.
CellValue singleValue(Driver &driver, const QString &sql,
                      const std::vector<Parameter> &parameters = {});

} // namespace quillon::data
