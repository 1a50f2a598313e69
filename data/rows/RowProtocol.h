#pragma once

#include "data/Driver.h"
#include "data/rows/RowLocation.h"

#include <functional>
#include <memory>

namespace quillon::data {

// A new value for one column. A non-null `stream` supplies the new bytes
// (at least one) and `value` is then ignored.
struct Assignment {
  ColumnRef column;
  CellValue value;
  std::shared_ptr<ByteSource> stream = {};
};

// Writing one row and reading its large values, the same on every engine:
// the row is the one its location names and no other, a write goes ahead
// only over the version of the row that was read, and a value is read from
// one version of its row. Every refusal is a RowError that names the table
// and the row; nothing is written then.
class RowProtocol {
public:
  explicit RowProtocol(Driver &driver) : driver_(driver) {}

  struct Write {
    RowLocation row;
    std::vector<Assignment> assignments;
    // Called just before the commit; it may throw to roll back instead.
    std::function<void()> beforeCommit = {};
  };
  // Writes the assignments into the row in a transaction (a savepoint in a
  // write group). Returns the row as the write leaves it: its key as
  // written, its locator and version anew.
  RowLocation write(const Write &write);

  // A reader over the value of `column` in the row, all of it from one
  // version of the row: a value another client rewrites meanwhile fails to
  // read rather than mix two. The reader keeps the connection alive.
  std::unique_ptr<ByteSource> read(const RowLocation &row, const ColumnRef &column);

  // Throws unless exactly the one row is there.
  void locate(const RowLocation &row);

private:
  // The condition that finds the row as it was read: a locator, which
  // another row may take over once this one moved, with the version read.
  Condition asRead(const RowLocation &row);
  // What a write found instead of its row; always throws.
  [[noreturn]] void diagnose(const RowLocation &row, const Condition &check);
  // Rows that match `condition`, counting to `most`.
  qint64 count(const QString &table, const Condition &condition, std::optional<int> most);
  // The condition a write checks beside the identity: the version read or,
  // where there is none, the values read of the columns it writes.
  Condition versionCheck(const RowLocation &row, const std::vector<Assignment> &assignments);

  Driver &driver_;
};

} // namespace quillon::data
