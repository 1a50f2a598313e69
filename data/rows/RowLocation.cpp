/*
 * Turns a row's identity into text and SQL. label and fileStem show the identity values for
 * messages and file names. keyPart and locatorPart build each part's comparison and its NULL form.
 * identityCondition, originalCondition and heldOriginals build WHERE conditions whose '?' markers
 * match the parameters they collect, and joined combines them.
 */
#include "data/rows/RowLocation.h"

#include <algorithm>

namespace quillon::data {

namespace {

// How a key value reads in a message: numbers as they are, text quoted,
// long values cut.
QString shownValue(const CellValue &value) {
  constexpr int kLongest = 40;
  switch (value.type()) {
  case CellValue::Type::Null:
    return QStringLiteral("NULL");
  case CellValue::Type::Integer:
  case CellValue::Type::Real:
    return QString::fromUtf8(value.data());
  case CellValue::Type::Deferred:
    return QStringLiteral("(%1 bytes)").arg(value.size());
  case CellValue::Type::Bytes:
    // Bytes show as the hex of their first 20 bytes (40 digits), plus an ellipsis when longer;
    // text is cut at 40 characters and quoted.
    return QStringLiteral("0x") + QString::fromLatin1(value.data().left(kLongest / 2).toHex()) +
           (value.size() > kLongest / 2 ? QStringLiteral("…") : QString());
  case CellValue::Type::Text:
    break;
  }
  QString text = QString::fromUtf8(value.data());
  if (text.size() > kLongest)
    text = text.left(kLongest) + QStringLiteral("…");
  return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString RowLocation::label() const {
  QStringList parts;
  for (const IdentityPart &part : identity)
    parts << part.name + QLatin1Char('=') + shownValue(part.value.value);
  return parts.join(QLatin1String(", "));
}

QString RowLocation::fileStem() const {
  // Example: table sales.orders with identity values integer 7 and text ab gives orders-7-ab; text
  // goes in bare, other types as shownValue shows them.
  QStringList parts{table.section(QLatin1Char('.'), -1)};
  for (const IdentityPart &part : identity) {
    const CellValue &value = part.value.value;
    parts << (value.type() == CellValue::Type::Text ? QString::fromUtf8(value.data())
                                                    : shownValue(value));
  }
  return parts.join(QLatin1Char('-'));
}

bool RowLocation::located() const {
  return std::any_of(identity.begin(), identity.end(),
                     [](const IdentityPart &part) { return part.locator; });
}

IdentityPart keyPart(const SqlDialect &dialect, const ColumnRef &column, const CellValue &value) {
  const QString quoted = dialect.quote(column.name);
  return {column.name,
          quoted + QLatin1String(" = ?"),
          quoted + QLatin1String(" IS NULL"),
          {value, column}};
}

IdentityPart locatorPart(const SqlDialect::LocatorPart &part, const CellValue &value) {
  // A NULL locator value becomes 1 = 0, so the condition matches no row rather than every row with
  // a NULL locator.
  return {part.name, part.compare, QStringLiteral("1 = 0"), {value}, true};
}

Condition identityCondition(const RowLocation &row) {
  Condition condition;
  QStringList parts;
  for (const IdentityPart &part : row.identity) {
    if (part.value.value.isNull()) {
      parts << part.isNull;
    } else {
      parts << part.compare;
      condition.parameters.push_back(part.value);
    }
  }
  // Only non-null parts bind a parameter, so parameters follow the order of the '?' markers; with
  // no parts, 1 = 1 matches every row.
  condition.sql = parts.isEmpty() ? QStringLiteral("1 = 1") : parts.join(QLatin1String(" AND "));
  return condition;
}

std::optional<Condition> originalCondition(const SqlDialect &dialect, const Criterion &criterion) {
  const CellValue &original = criterion.original;
  const QString column = dialect.quote(criterion.column.name);
  // A deferred value was never read, so there is nothing to compare and no condition is added.
  if (original.isDeferred())
    return std::nullopt;
  if (original.isNull())
    return Condition{column + QLatin1String(" IS NULL"), {}};
  if (!isLargeValueKind(criterion.column.kind))
    return Condition{column + QLatin1String(" = ?"), {{original, criterion.column}}};
  const SqlDialect::Comparison comparison =
      dialect.compareLargeValue(column, criterion.column.kind == FieldKind::ftBlob);
  if (comparison.bindsLength)
    return std::nullopt; // a length says nothing certain of the value
  return Condition{comparison.sql, {{original, criterion.column}}};
}

std::optional<Condition> heldOriginals(const SqlDialect &dialect, const RowLocation &row) {
  std::optional<Condition> same;
  for (const Criterion &original : row.originals)
    if (const std::optional<Condition> held = originalCondition(dialect, original))
      same = same ? joined(*same, *held) : *held;
  return same;
}

Condition joined(Condition a, const Condition &b) {
  a.sql = QStringLiteral("%1 AND %2").arg(a.sql, b.sql);
  // b's parameters follow a's, as b's markers follow a's in the joined text.
  a.parameters.insert(a.parameters.end(), b.parameters.begin(), b.parameters.end());
  return a;
}

} // namespace quillon::data
