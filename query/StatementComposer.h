#pragma once

#include "data/dialects/SqlDialect.h"
#include "query/FilterState.h"

#include <QString>
#include <QStringList>

namespace quillon::data {
class Driver;
}

namespace quillon::query {

// The SELECT of table mode: "select " + top part + " * from " + table +
// where part, in the dialect's form (SQLite and PostgreSQL move the limit
// to a trailing " limit N"). The table name is quoted where the dialect
// needs it; conditions are inserted exactly as typed. Where the engine
// keeps no row order of its own, the rows are ordered by `key`, the
// table's key columns, just before the limit.
QString composeTableStatement(const QString &table, bool filterApplied, const FilterState &filter,
                              data::Dialect dialect, const QStringList &key = {});

// The columns that order table mode's rows of `table`: the key its rows
// are identified by (the primary key, else a unique index over columns
// that cannot be NULL), looked up only where the engine keeps no row order
// of its own; empty otherwise, and for a table without a key. On the
// connection's thread; a lost connection throws DataError.
QStringList tableOrderKey(data::Driver &driver, const QString &table);

} // namespace quillon::query
