#pragma once

// What PostgreSQL's catalogue tells of result columns and tables: kinds by
// type, base tables and columns, keys.
#include "data/Driver.h"
#include "data/drivers/postgres/PgSession.h"

#include <vector>

namespace quillon::data::pg {

// A result column as the server describes it.
struct WireColumn {
  QString name;
  Oid type = 0;
  int typmod = -1;
  Oid table = 0;  // the base table, 0 for an expression
  int attnum = 0; // its column number there
};

// The columns a described or fetched result has.
std::vector<WireColumn> wireColumns(const PGresult *result);

// The kind of a type by its OID and modifier, given the category, kind and
// base type the catalogue holds for types it does not know by number.
FieldKind kindOfType(Oid type, int typmod, char category);
// The declared length of text types (varchar(n), char(n)); 0 otherwise.
int widthOfType(Oid type, int typmod);

// Turns the wire columns into the program's column descriptions, asking the
// catalogue for base tables, types it does not know and engine-assigned
// columns.
std::vector<ColumnInfo> describeColumns(Session &session, const std::vector<WireColumn> &columns);

// Primary key, else the first unique index over non-NULL columns without
// expressions; empty when the table has neither.
QStringList keyColumns(Session &session, const QString &quotedTable);

// The types the program names by number (pg_type.h).
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kChar = 18,
  kName = 19,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kOid = 26,
  kJson = 114,
  kXml = 142,
  kUnknown = 705,
  kFloat4 = 700,
  kFloat8 = 701,
  kMoney = 790,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kTimeTz = 1266,
  kNumeric = 1700,
  kUuid = 2950,
  kJsonb = 3802,
};

} // namespace quillon::data::pg
