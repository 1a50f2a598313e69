#pragma once

// What MariaDB's and MySQL's catalogue (information_schema) tells of result
// columns and tables: kinds by type, base tables, keys, columns a write may
// not set.
#include "data/Driver.h"
#include "data/drivers/mariadb/MariaSession.h"

#include <memory>
#include <vector>

namespace quillon::data::maria {

// The kind of a result column by its wire type, flags and character set
// (63 is binary).
FieldKind kindOf(const WireColumn &column);
// The declared length in characters of a text column of a few characters;
// 0 otherwise.
int widthOf(const WireColumn &column);

// A table as the drivers keep it, taken apart: its database (empty for the
// current one) and its name.
struct TableName {
  QString database;
  QString table;
};
TableName tableNameOf(const QString &table);

// Turns the wire columns into the program's column descriptions, asking
// the catalogue for the base columns' types, generated and engine-numbered
// columns and the largest value each type holds.
std::vector<ColumnInfo> describeColumns(const std::shared_ptr<Session> &session,
                                        const std::vector<WireColumn> &columns,
                                        const QString &currentDatabase);

// Primary key, else the first unique key over columns that cannot be NULL;
// empty when the table has neither.
QStringList keyColumns(const std::shared_ptr<Session> &session, const TableName &table);
// Generated columns, and every column of a view that cannot be updated.
QStringList readOnlyColumns(const std::shared_ptr<Session> &session, const TableName &table);
// The table's columns in their order.
QStringList columnNames(const std::shared_ptr<Session> &session, const TableName &table);

// The rows of a catalogue statement, each value as bytes (null as a null
// QByteArray).
std::vector<std::vector<QByteArray>> catalogRows(const std::shared_ptr<Session> &session,
                                                 const QString &sql,
                                                 const std::vector<Parameter> &parameters);

} // namespace quillon::data::maria
