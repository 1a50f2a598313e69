#include "data/rows/IdentifiedResults.h"

#include "data/DataError.h"
#include "data/TextHead.h"
#include "data/session/ConnectionThread.h"

#include <QSet>

#include <limits>

namespace quillon::data {

namespace {

constexpr qint64 kWhole = std::numeric_limits<qint64>::max();
// A key column of text is shown as a string this wide.
constexpr int kKeyTextWidth = 40;

// Where the wrapped result gives a column of the statement: its length
// and, for a text, its beginning when it is sized (else -1); its value.
struct WrappedColumn {
  int size = -1;
  int value = -1;
  int head = -1;
};

// The wrapped result seen as the statement's own: the described columns,
// each sized one read as its length and, where small, its value, a text
// with its beginning where not; then the hidden columns.
class WrappedResultSet : public ResultSet {
public:
  WrappedResultSet(std::unique_ptr<ResultSet> inner, std::vector<ColumnInfo> columns,
                   std::vector<WrappedColumn> wrapped)
      : inner_(std::move(inner)), columns_(std::move(columns)), wrapped_(std::move(wrapped)) {
    // Kinds that only values tell (SQLite expressions) come from the rows.
    for (size_t c = 0; c < columns_.size(); ++c)
      if (columns_[c].kind == FieldKind::ftUnknown)
        columns_[c].kind = inner_->columns()[size_t(wrapped_[c].value)].kind;
  }

  const std::vector<ColumnInfo> &columns() const override { return columns_; }
  bool fetch() override { return inner_->fetch(); }

  // Columns are read in the wrapped result's order, as some drivers need.
  CellValue value(int column, qint64 inlineLimit) override {
    const WrappedColumn &at = wrapped_[size_t(column)];
    if (at.size < 0)
      return inner_->value(at.value, kWhole);
    const CellValue length = inner_->value(at.size, kWhole);
    if (length.isNull())
      return CellValue::null();
    const qint64 size =
        length.type() == CellValue::Type::Integer ? length.asInteger() : length.data().toLongLong();
    const bool textual = columns_[size_t(column)].kind != FieldKind::ftBlob;
    if (size == 0)
      return textual ? CellValue::text(QByteArray("")) : CellValue::bytes(QByteArray(""));
    if (size > inlineLimit && !textual)
      return CellValue::deferred(size, false);
    // NULL where larger than the statement let through: then read from its
    // row when used.
    const CellValue value = inner_->value(at.value, kWhole);
    if (size <= inlineLimit && !value.isNull())
      return value;
    if (!textual)
      return CellValue::deferred(size, false);
    // A text held by its size keeps its beginning: the one the statement
    // read, or cut here from the whole value where the statement gave it
    // and the row holds no more large values.
    QByteArray head;
    if (!value.isNull())
      head = utf8Head(value.data());
    else if (at.head >= 0)
      head = inner_->value(at.head, kWhole).data();
    return CellValue::deferred(size, true, head);
  }

private:
  std::unique_ptr<ResultSet> inner_;
  std::vector<ColumnInfo> columns_;
  std::vector<WrappedColumn> wrapped_; // by column, hidden ones given whole
};

bool namesAreUsable(const std::vector<ColumnInfo> &columns) {
  QSet<QString> seen;
  for (const ColumnInfo &column : columns) {
    const QString name = column.name.toLower();
    if (name.isEmpty() || seen.contains(name))
      return false;
    seen.insert(name);
  }
  return true;
}

// The base tables of the result's columns, each with the key it holds; a
// text key column becomes a string.
std::vector<TableIdentity> identifyByKeys(Driver &driver, std::vector<ColumnInfo> &columns) {
  std::vector<TableIdentity> tables;
  for (const ColumnInfo &column : columns) {
    if (column.rowId || column.baseTable.isEmpty())
      continue;
    if (std::none_of(tables.begin(), tables.end(),
                     [&](const TableIdentity &t) { return t.table == column.baseTable; }))
      tables.push_back({column.baseTable, {}, {}, {}, -1, {}});
  }
  for (TableIdentity &table : tables) {
    const QStringList key = keyColumnsIfKnown(driver, table.table);
    table.key = keyColumnsIn(key, columns, table.table);
    for (int k : table.key) {
      ColumnInfo &column = columns[size_t(k)];
      if (isLargeValueKind(column.kind)) {
        column.kind = FieldKind::ftString;
        column.displayWidth = kKeyTextWidth;
      }
    }
    if (key.isEmpty())
      table.unidentified = QStringLiteral("it has no primary key nor a unique index over columns "
                                          "that cannot be NULL");
    else if (table.key.empty())
      table.unidentified =
          QStringLiteral("the result does not hold all of its key (%1)").arg(key.join(", "));
  }
  return tables;
}

// The result as the statement gives it, its tables found by their keys;
// their large values may come by their size where the driver gives it so.
IdentifiedResult openPlain(Driver &driver, const QString &sql) {
  IdentifiedResult result;
  result.rows = driver.execute(sql);
  if (!result.rows)
    return result;
  result.columns = result.rows->columns();
  result.tables = identifyByKeys(driver, result.columns);
  for (size_t c = 0; c < result.columns.size(); ++c) {
    const TableIdentity *table = result.tableOf(result.columns[c].baseTable);
    result.sized.push_back(isLargeValueKind(result.columns[c].kind) && table &&
                           table->identified() && !table->isKeyColumn(int(c)));
  }
  return result;
}

bool sameTable(const QString &named, const QString &table) {
  const QStringList a = SqlDialect::tableNameParts(named);
  const QStringList b = SqlDialect::tableNameParts(table);
  for (qsizetype i = 1; i <= qMin(a.size(), b.size()); ++i)
    if (a[a.size() - i].compare(b[b.size() - i], Qt::CaseInsensitive) != 0)
      return false;
  return true;
}

// A column the wrapped statement adds after the statement's own.
struct Hidden {
  QString expression;
  size_t table;
  bool version; // else a part of the locator
};

// A keyless table that the statement reads alone, which the engine's
// locator can name.
struct Located {
  size_t table;
  std::vector<SqlDialect::LocatorPart> locator;
  qsizetype listStart; // where the locator goes into the statement
};

std::optional<Located> locatedTable(Driver &driver, const QString &sql,
                                    const std::vector<TableIdentity> &tables) {
  const SqlDialect &dialect = driver.sqlDialect();
  const std::optional<QString> sole = dialect.soleTable(sql);
  const std::optional<qsizetype> listStart = dialect.selectListStart(sql);
  std::optional<Located> located;
  for (size_t t = 0; t < tables.size(); ++t) {
    if (!tables[t].key.empty())
      continue;
    if (located || !sole || !listStart || !sameTable(*sole, tables[t].table))
      return std::nullopt;
    std::vector<SqlDialect::LocatorPart> locator = driver.rowLocator(tables[t].table);
    if (locator.empty())
      return std::nullopt;
    located = Located{t, std::move(locator), *listStart};
  }
  return located;
}

// The statement with the locator and the row version of `table` selected
// first; they join `hidden` as columns of the wrapped statement.
QString withLocator(Driver &driver, const QString &sql, const Located &located,
                    const QString &table, std::vector<Hidden> *hidden) {
  const SqlDialect &dialect = driver.sqlDialect();
  QStringList injected;
  const auto inject = [&](const QString &expression, const QString &name, bool version) {
    injected << QStringLiteral("%1 AS %2").arg(expression, dialect.quote(name));
    hidden->push_back({QStringLiteral("q.") + dialect.quote(name), located.table, version});
  };
  for (size_t p = 0; p < located.locator.size(); ++p)
    inject(located.locator[p].select, QStringLiteral("quillon$l%1").arg(p), false);
  if (const QString version = driver.rowVersion(table); !version.isEmpty())
    inject(version, QStringLiteral("quillon$v"), true);
  return sql.left(located.listStart) + QLatin1Char(' ') + injected.join(QLatin1String(", ")) +
         QLatin1Char(',') + sql.mid(located.listStart);
}

// The versions of the rows of the tables found by their keys, each found
// again by its key in the same statement, and so in the same snapshot.
void addKeyedVersions(Driver &driver, const std::vector<ColumnInfo> &columns,
                      const std::vector<TableIdentity> &tables, std::vector<Hidden> *hidden) {
  const SqlDialect &dialect = driver.sqlDialect();
  for (size_t t = 0; t < tables.size(); ++t) {
    if (tables[t].key.empty())
      continue;
    const QString version = driver.rowVersion(tables[t].table);
    if (version.isEmpty())
      continue;
    if (dialect.rowVersionIsCoarse()) {
      hidden->push_back({version, t, true});
      continue;
    }
    QStringList matches;
    for (int k : tables[t].key)
      matches << QStringLiteral("r.%1 = q.%2")
                     .arg(dialect.quote(columns[size_t(k)].baseColumn),
                          dialect.quote(columns[size_t(k)].name));
    hidden->push_back({QStringLiteral("(SELECT %1 FROM %2 r WHERE %3)")
                           .arg(version, dialect.quotedTable(tables[t].table),
                                matches.join(QLatin1String(" AND "))),
                       t, true});
  }
}

} // namespace

bool TableIdentity::isKeyColumn(int column) const {
  return std::find(key.begin(), key.end(), column) != key.end();
}

const TableIdentity *IdentifiedResult::tableOf(const QString &table) const {
  for (const TableIdentity &identity : tables)
    if (identity.table == table)
      return &identity;
  return nullptr;
}

IdentifiedResult openIdentified(Driver &driver, const QString &sql, qint64 inlineLimit,
                                const CancelToken *stop) {
  // A form that failed because the user or the time limit stopped it is
  // not followed by the next: that would run the statement once more.
  const auto giveUpWhenStopped = [stop](const DataError &error) {
    if (error.connectionLost())
      throw;
    if (stop)
      stop->check();
  };
  const SqlDialect &dialect = driver.sqlDialect();
  if (!dialect.isSingleSelect(sql))
    return openPlain(driver, sql);
  std::optional<std::vector<ColumnInfo>> described;
  try {
    described = driver.describe(sql);
  } catch (const DataError &error) {
    giveUpWhenStopped(error);
    return openPlain(driver, sql); // it reports what is wrong with the statement
  }
  if (!described || !namesAreUsable(*described))
    return openPlain(driver, sql);
  std::vector<ColumnInfo> columns = std::move(*described);
  const std::vector<TableIdentity> keyed = identifyByKeys(driver, columns);
  const std::optional<Located> located = locatedTable(driver, sql, keyed);

  // Tried with the locator and versions, then without the locator, then
  // without versions; what none of them runs runs as it is.
  for (int attempt = located ? 0 : 1; attempt < 3; ++attempt) {
    std::vector<TableIdentity> tables = keyed;
    std::vector<Hidden> hidden;
    QString inner = sql;
    if (attempt == 0) {
      inner = withLocator(driver, sql, *located, keyed[located->table].table, &hidden);
      tables[located->table].locator = located->locator;
    }
    if (attempt < 2)
      addKeyedVersions(driver, columns, tables, &hidden);

    // Large values come sized where their row is found again by one of
    // its versions.
    const auto tableIndex = [&](const ColumnInfo &column) -> std::optional<size_t> {
      for (size_t t = 0; t < tables.size(); ++t)
        if (tables[t].table == column.baseTable)
          return t;
      return std::nullopt;
    };
    const auto versioned = [&](size_t t) {
      return std::any_of(hidden.begin(), hidden.end(),
                         [&](const Hidden &h) { return h.table == t && h.version; });
    };
    std::vector<SqlDialect::SizedColumn> wrapped;
    std::vector<WrappedColumn> places;
    std::vector<bool> sized;
    int next = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
      const ColumnInfo &column = columns[c];
      const std::optional<size_t> t = tableIndex(column);
      const bool isSized = isLargeValueKind(column.kind) && t && versioned(*t) &&
                           (!tables[*t].key.empty() || attempt == 0) &&
                           !tables[*t].isKeyColumn(int(c));
      wrapped.push_back({column.name, isSized, column.kind == FieldKind::ftBlob, column.typeName});
      WrappedColumn place;
      place.size = isSized ? next++ : -1;
      place.value = next++;
      place.head = dialect.givesHead(wrapped.back()) ? next++ : -1;
      places.push_back(place);
      sized.push_back(isSized);
    }
    if (hidden.empty() && std::none_of(sized.begin(), sized.end(), [](bool s) { return s; }))
      break;

    QStringList extra;
    for (const Hidden &h : hidden)
      extra << h.expression;
    std::unique_ptr<ResultSet> rows;
    try {
      rows = driver.execute(dialect.sizedSelect(inner, wrapped, inlineLimit, extra));
    } catch (const DataError &error) {
      giveUpWhenStopped(error);
      continue;
    }
    if (!rows || rows->columns().size() != size_t(next) + hidden.size())
      continue;

    IdentifiedResult result;
    result.columns = columns;
    for (size_t h = 0; h < hidden.size(); ++h) {
      ColumnInfo column;
      column.kind = FieldKind::ftString;
      column.updatable = false;
      column.rowId = true;
      column.baseTable = tables[hidden[h].table].table;
      const int index = int(result.columns.size());
      result.columns.push_back(column);
      places.push_back({-1, next + int(h), -1});
      sized.push_back(false);
      TableIdentity &table = tables[hidden[h].table];
      if (hidden[h].version)
        table.versionColumn = index;
      else
        table.locatorColumns.push_back(index);
    }
    if (attempt == 0)
      tables[located->table].unidentified.clear();
    result.rows = std::make_unique<WrappedResultSet>(std::move(rows), std::move(result.columns),
                                                     std::move(places));
    result.columns = result.rows->columns();
    result.tables = std::move(tables);
    result.sized = std::move(sized);
    return result;
  }
  return openPlain(driver, sql);
}

RowLocation locationOf(const SqlDialect &dialect, const TableIdentity &identity,
                       const std::vector<ColumnInfo> &columns,
                       const std::function<const CellValue &(int column)> &valueAt) {
  RowLocation row;
  row.table = identity.table;
  const auto refOf = [&](int c) {
    const ColumnInfo &column = columns[size_t(c)];
    return columnRefOf(column);
  };
  if (!identity.key.empty()) {
    for (int k : identity.key)
      row.identity.push_back(keyPart(dialect, refOf(k), valueAt(k)));
  } else if (!identity.locatorColumns.empty()) {
    for (size_t p = 0; p < identity.locatorColumns.size(); ++p) {
      const CellValue &value = valueAt(identity.locatorColumns[p]);
      if (value.isNull())
        row.unidentified = QStringLiteral("the engine names none of its rows in this result");
      row.identity.push_back(locatorPart(identity.locator[p], value));
    }
  } else {
    row.unidentified = identity.unidentified;
  }
  if (identity.versionColumn >= 0)
    row.version = valueAt(identity.versionColumn);
  for (size_t c = 0; c < columns.size(); ++c) {
    const ColumnInfo &column = columns[c];
    if (column.rowId || column.baseTable != identity.table || identity.isKeyColumn(int(c)) ||
        column.baseColumn.isEmpty())
      continue;
    const CellValue &value = valueAt(int(c));
    row.allHeld = row.allHeld && !value.isDeferred();
    row.originals.push_back({refOf(int(c)), value});
  }
  return row;
}

} // namespace quillon::data
