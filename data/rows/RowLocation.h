#pragma once

#include "data/Driver.h"

#include <QString>

#include <vector>

namespace quillon::data {

// One part of what names a row: a key column with its value, or a part of
// the engine's own locator (SqlDialect::LocatorPart).
struct IdentityPart {
  QString name;    // for messages: the column's or the locator's name
  QString compare; // a condition with one '?' for `value`
  QString isNull;  // the condition where `value` is NULL
  Parameter value;
  bool locator = false; // the engine's, which a write moves
};

// A row of a base table as a result read it, and how to find it again.
struct RowLocation {
  QString table;
  std::vector<IdentityPart> identity;
  // The identity names at most one row (a key, the engine's locator); a
  // name of the user's choosing may match several, and then nothing is
  // written.
  bool certain = true;
  // The row's version when it was read; null where the engine keeps none
  // or the result could not tell.
  CellValue version;
  // The values of the row's other columns as they were read; `allHeld`
  // tells whether all of them were held in memory (none deferred).
  std::vector<Criterion> originals;
  bool allHeld = true;
  // Why the row cannot be found again; empty when it can.
  QString unidentified;

  // The key values as messages name the row: "id=5, region='EU'".
  QString label() const;
  // The table and the key values as a file of the row's value is named:
  // "Orders-EU-5". Not yet safe as a file name.
  QString fileStem() const;
  // Part of the identity is the engine's locator, which a write moves and
  // another row may take over.
  bool located() const;
};

// A key column's part of an identity: compared by value, whatever its
// type.
IdentityPart keyPart(const SqlDialect &dialect, const ColumnRef &column, const CellValue &value);
// A part of the engine's locator with the text the result gave for it.
IdentityPart locatorPart(const SqlDialect::LocatorPart &part, const CellValue &value);

// The condition that finds the row by its identity alone.
Condition identityCondition(const RowLocation &row);
// The condition that `column` still holds `original`; nullopt for a value
// not held in memory, which cannot be compared.
std::optional<Condition> originalCondition(const SqlDialect &dialect, const Criterion &criterion);
// The condition that every value held of the row is still as it was read;
// nullopt where none is held.
std::optional<Condition> heldOriginals(const SqlDialect &dialect, const RowLocation &row);
// `a` AND `b`.
Condition joined(Condition a, const Condition &b);

} // namespace quillon::data
