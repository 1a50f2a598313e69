#pragma once

#include "data/Driver.h"
#include "data/rows/RowLocation.h"

#include <functional>
#include <memory>
#include <vector>

namespace quillon::data {

class CancelToken;

// How the rows of one base table of a result are found again: by the key
// the result holds, else by the engine's locator read with them; and with
// which version of the row they were read.
struct TableIdentity {
  QString table;
  std::vector<int> key; // result columns holding the key, in its order
  std::vector<SqlDialect::LocatorPart> locator;
  std::vector<int> locatorColumns; // result columns holding the locator
  int versionColumn = -1;          // result column holding the row version
  QString unidentified;            // why neither finds the rows; empty when one does

  bool identified() const { return !key.empty() || !locatorColumns.empty(); }
  bool isKeyColumn(int column) const;
};

// A result whose rows can be found again. Its columns are the statement's
// own, then hidden ones (rowId) holding locators and versions. Key columns
// are never large values: a text key reads as a string. A large value of a
// table whose rows are found again may come as its size only (`sized`),
// read from its row when used.
struct IdentifiedResult {
  std::unique_ptr<ResultSet> rows;
  std::vector<ColumnInfo> columns;
  std::vector<TableIdentity> tables;
  std::vector<bool> sized; // by column

  const TableIdentity *tableOf(const QString &table) const;
};

// Runs `sql` so that the rows of its base tables can be found again and
// its large values arrive as their size, and as their bytes only up to
// `inlineLimit`: a result of many pictures, or of one value of a gigabyte,
// opens in little memory. A single SELECT is wrapped so; whatever the
// wrapped form cannot run runs as it is, its tables found by their keys
// alone and its values read whole. Without rows (a statement that gives
// none) `rows` is null. Once `stop` is cancelled no further form is tried:
// its error is thrown.
IdentifiedResult openIdentified(Driver &driver, const QString &sql, qint64 inlineLimit,
                                const CancelToken *stop = nullptr);

// The location of a result row of `identity`'s table: `valueAt` gives the
// row's value of a result column.
RowLocation locationOf(const SqlDialect &dialect, const TableIdentity &identity,
                       const std::vector<ColumnInfo> &columns,
                       const std::function<const CellValue &(int column)> &valueAt);

} // namespace quillon::data
