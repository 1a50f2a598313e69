/*
 * Builds table mode's SELECT from the filter. Quoting, where the limit goes and the row order are
 * left to the dialect. tableOrderKey supplies the order key only for engines that need one.
 */
#include "query/StatementComposer.h"

#include "data/Driver.h"

namespace quillon::query {

namespace {

QString rowText(const ConditionRow &row) {
  const QString lineEnd = QStringLiteral("\r\n");
  // Each part is followed by CRLF. The join below turns CR into a blank and drops LF, so the row
  // "id", "=", "5" becomes "id = 5 ".
  return row.field + lineEnd + row.op + lineEnd + row.value + lineEnd;
}

} // namespace

QString composeTableStatement(const QString &table, bool filterApplied, const FilterState &filter,
                              data::Dialect dialect, const QStringList &key) {
  std::optional<quint32> limit;
  QString where;
  if (filterApplied) {
    // The top count is used only while the filter is applied; otherwise the limit stays empty and
    // no limit is written.
    limit = filter.topCount;
    if (filter.hasConditions()) {
      for (const ConditionRow &row : filter.rows) {
        if (!where.isEmpty())
          where += QStringLiteral(" and ");
        where += rowText(row);
      }
      where.replace(QLatin1Char('\r'), QLatin1Char(' ')).remove(QLatin1Char('\n'));
      where.prepend(QStringLiteral(" where "));
    }
  }
  const data::SqlDialect &sql = data::SqlDialect::of(dialect);
  return sql.selectStatement(sql.tableReference(table), where, sql.keyOrder(key), limit);
}

QStringList tableOrderKey(data::Driver &driver, const QString &table) {
  // An engine that keeps its own row order needs no key, so no catalog query runs.
  if (driver.sqlDialect().keepsRowOrder())
    return {};
  return data::keyColumnsIfKnown(driver, table);
}

} // namespace quillon::query
