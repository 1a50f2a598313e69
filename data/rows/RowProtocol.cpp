#include "data/rows/RowProtocol.h"

#include "data/DataError.h"
#include "data/SlicedSource.h"

#include <limits>

namespace quillon::data {

namespace {

constexpr qint64 kWhole = std::numeric_limits<qint64>::max();
const QLatin1String kNothingWritten(" Nothing was written.");

// "Row id=5 of docs" and what became of it.
RowError rowError(RowError::Kind kind, const RowLocation &row, const QString &what,
                  bool writing = true) {
  return {kind,
          QStringLiteral("Row %1 of %2 %3").arg(row.label(), row.table, what) +
              (writing ? kNothingWritten : QLatin1String()),
          row.table, row.label()};
}

RowError notFound(const RowLocation &row, bool writing) {
  return rowError(RowError::Kind::NotFound, row,
                  QStringLiteral("is not there: another client deleted it or changed its key "
                                 "since it was read."),
                  writing);
}

RowError notUnique(const RowLocation &row, qint64 matches, bool writing) {
  return rowError(RowError::Kind::NotUnique, row,
                  QStringLiteral("cannot be identified uniquely: %1 rows match it.").arg(matches),
                  writing);
}

RowError changed(const RowLocation &row) {
  return rowError(RowError::Kind::Changed, row,
                  QStringLiteral("was changed by another client since it was read; refresh to "
                                 "see it as it is now."));
}

// A row named by the engine's locator, which moves with every write: it was
// written or deleted, which the locator cannot tell.
RowError movedAway(const RowLocation &row, bool writing) {
  return rowError(RowError::Kind::Changed, row,
                  QStringLiteral("was changed or deleted by another client since it was read; "
                                 "refresh to see the table as it is now."),
                  writing);
}

// A version of the whole database changed, and the row's own values cannot
// tell whether it was this row.
RowError mayHaveChanged(const RowLocation &row) {
  return rowError(RowError::Kind::Changed, row,
                  QStringLiteral("may have been changed: another client wrote to the database "
                                 "since the rows were read, and the row's values were too large "
                                 "to keep for comparing; refresh and try again."));
}

RowError unverifiable(const RowLocation &row, const QString &column) {
  return rowError(RowError::Kind::Changed, row,
                  QStringLiteral("cannot be checked for another client's changes: its value of "
                                 "%1 was not kept when the rows were read, and the result holds "
                                 "no version of the row.")
                      .arg(column));
}

RowError unidentified(const RowLocation &row) {
  return {
      RowError::Kind::Unidentified,
      QStringLiteral("The rows of %1 cannot be told apart: %2.").arg(row.table, row.unidentified) +
          kNothingWritten,
      row.table, QString()};
}

RowError refused(const RowLocation &row, QString why) {
  if (!why.endsWith(QLatin1Char('.')))
    why += QLatin1Char('.');
  return {RowError::Kind::Refused,
          QStringLiteral("The server refused to change row %1 of %2: %3")
                  .arg(row.label(), row.table, why) +
              kNothingWritten,
          row.table, row.label()};
}

// The server's own refusals of a statement become the row's; the
// connection's loss, a cancelled transfer and the program's own errors
// pass as they are.
template <typename Work> auto refusalsOf(const RowLocation &row, Work &&work) {
  try {
    return work();
  } catch (const RowError &) {
    throw;
  } catch (const DataError &error) {
    if (!error.refusedByEngine())
      throw;
    throw refused(row, error.message());
  }
}

void drain(ResultSet &result) {
  while (result.fetch()) {
  }
}

bool sameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

qint64 RowProtocol::count(const QString &table, const Condition &condition,
                          std::optional<int> most) {
  const std::unique_ptr<ResultSet> rows = driver_.query(
      driver_.sqlDialect().selectWhere(QStringLiteral("1"), table, condition.sql, most),
      condition.parameters);
  qint64 n = 0;
  while (rows && rows->fetch())
    ++n;
  return n;
}

Condition RowProtocol::asRead(const RowLocation &row) {
  const Condition identity = identityCondition(row);
  const QString version =
      row.located() && !row.version.isNull() ? driver_.rowVersion(row.table) : QString();
  if (version.isEmpty())
    return identity;
  Condition check{version + QLatin1String(" = ?"), {{row.version}}};
  if (driver_.sqlDialect().rowVersionIsCoarse()) {
    // A version of the whole database moves with any write: the row is
    // still the one read where the values held of it are.
    if (const std::optional<Condition> same = heldOriginals(driver_.sqlDialect(), row)) {
      check.sql = QStringLiteral("(%1 OR (%2))").arg(check.sql, same->sql);
      check.parameters.insert(check.parameters.end(), same->parameters.begin(),
                              same->parameters.end());
    }
  }
  return joined(identity, check);
}

void RowProtocol::locate(const RowLocation &row) {
  if (!row.unidentified.isEmpty())
    throw unidentified(row);
  const QString table = driver_.sqlDialect().quotedTable(row.table);
  const Condition found = asRead(row);
  const qint64 n = count(table, found, 2);
  if (n == 0)
    throw row.located() ? movedAway(row, false) : notFound(row, false);
  if (n > 1)
    throw notUnique(row, count(table, found, std::nullopt), false);
}

Condition RowProtocol::versionCheck(const RowLocation &row,
                                    const std::vector<Assignment> &assignments) {
  Condition check{QStringLiteral("1 = 1"), {}};
  const QString version = row.version.isNull() ? QString() : driver_.rowVersion(row.table);
  if (!version.isEmpty()) {
    check = {version + QLatin1String(" = ?"), {{row.version}}};
    // A version of the whole database misses the connection's own writes.
    if (!driver_.sqlDialect().rowVersionIsCoarse())
      return check;
  }
  // The columns written must still hold what was read, as optimistic
  // locking has always checked.
  for (const Criterion &original : row.originals) {
    const bool written = std::any_of(assignments.begin(), assignments.end(), [&](const auto &a) {
      return sameName(a.column.name, original.column.name);
    });
    if (!written)
      continue;
    if (const std::optional<Condition> held = originalCondition(driver_.sqlDialect(), original))
      check = joined(check, *held);
    else if (version.isEmpty())
      throw unverifiable(row, original.column.name);
  }
  return check;
}

void RowProtocol::diagnose(const RowLocation &row, const Condition &check) {
  const QString table = driver_.sqlDialect().quotedTable(row.table);
  const Condition identity = identityCondition(row);
  const qint64 found = count(table, identity, 2);
  if (found == 0)
    throw row.located() ? movedAway(row, true) : notFound(row, true);
  if (found > 1)
    throw notUnique(row, count(table, identity, std::nullopt), true);
  if (count(table, joined(identity, check), 1) == 0)
    throw changed(row);
  throw refused(row,
                QStringLiteral("it is there as it was read, but the UPDATE changed no row "
                               "(a row-level security policy, a rule or a trigger keeps it)."));
}

RowLocation RowProtocol::write(const Write &write) {
  const RowLocation &row = write.row;
  if (!row.unidentified.isEmpty())
    throw unidentified(row);
  const SqlDialect &dialect = driver_.sqlDialect();
  const QString table = dialect.quotedTable(row.table);
  // The version the row has after the write, for a caller that writes it
  // again: asked for where the row came with one.
  const QString version = row.version.isNull() ? QString() : driver_.rowVersion(row.table);

  const std::unique_ptr<Transaction> transaction = driver_.transaction();
  const Condition identity = identityCondition(row);
  Condition check = versionCheck(row, write.assignments);

  // A large value is staged only for a row that is there to take it (a
  // version of the whole database may have moved on while the row stayed).
  const bool large = std::any_of(write.assignments.begin(), write.assignments.end(),
                                 [](const Assignment &a) { return a.stream != nullptr; });
  if (large && !dialect.rowVersionIsCoarse() && count(table, joined(identity, check), 2) != 1)
    diagnose(row, check);

  std::vector<std::unique_ptr<StagedValue>> staged;
  Condition set;
  QStringList sets;
  for (const Assignment &a : write.assignments) {
    const QString column = dialect.quote(a.column.name);
    if (!a.stream) {
      sets << column + QLatin1String(" = ?");
      set.parameters.push_back({a.value, a.column});
      continue;
    }
    staged.push_back(refusalsOf(row, [&] { return driver_.stage(row.table, a.column, a.stream); }));
    const Condition &assigned = staged.back()->assigned();
    sets << column + QLatin1String(" = ") + assigned.sql;
    set.parameters.insert(set.parameters.end(), assigned.parameters.begin(),
                          assigned.parameters.end());
  }
  set.sql = sets.join(QLatin1String(", "));

  // The row as the write leaves it: a key column written takes its new
  // value; a locator and the version come back from the UPDATE itself
  // where the engine returns them.
  RowLocation after = row;
  for (IdentityPart &part : after.identity)
    for (const Assignment &a : write.assignments)
      if (!a.stream && sameName(part.name, a.column.name) && !part.locator)
        part.value.value = a.value;
  // Where RETURNING would read a large old value whole, a write that moves
  // no part of the row's identity asks for the version afterwards.
  const bool movesIdentity =
      std::any_of(write.assignments.begin(), write.assignments.end(), [&](const Assignment &a) {
        return std::any_of(row.identity.begin(), row.identity.end(), [&](const IdentityPart &part) {
          return sameName(part.name, a.column.name);
        });
      });
  QStringList returned;
  if (dialect.updateReturns() && (movesIdentity || !dialect.returningReadsWholeRow())) {
    if (row.located())
      for (const SqlDialect::LocatorPart &part : driver_.rowLocator(row.table))
        returned << part.select;
    if (!version.isEmpty())
      returned << version;
  }

  // The UPDATE; how many rows it changed.
  const auto update = [&](const Condition &condition) -> qint64 {
    const Condition where = joined(identity, condition);
    std::vector<Parameter> parameters = set.parameters;
    parameters.insert(parameters.end(), where.parameters.begin(), where.parameters.end());
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, set.sql, where.sql);
    return refusalsOf(row, [&]() -> qint64 {
      if (returned.isEmpty())
        return driver_.change(sql, parameters);
      const std::unique_ptr<ResultSet> rows = driver_.query(
          sql + QLatin1String(" RETURNING ") + returned.join(QLatin1String(", ")), parameters);
      qint64 n = 0;
      while (rows && rows->fetch()) {
        if (++n > 1)
          continue;
        int column = 0;
        for (IdentityPart &part : after.identity)
          if (part.locator)
            part.value.value = rows->value(column++, kWhole);
        if (!version.isEmpty())
          after.version = rows->value(column, kWhole);
      }
      return n;
    });
  };

  qint64 changedRows = update(check);
  if (changedRows == 0 && !row.version.isNull() && dialect.rowVersionIsCoarse()) {
    // The version tells of a write anywhere in the database: the row is
    // still the one read when every value of it is.
    if (!row.allHeld && count(table, identity, 2) == 1)
      throw mayHaveChanged(row);
    changedRows =
        update(heldOriginals(dialect, row).value_or(Condition{QStringLiteral("1 = 1"), {}}));
  }
  if (changedRows == 0)
    diagnose(row, check);
  if (changedRows > 1)
    throw notUnique(row, changedRows, true);

  for (const std::unique_ptr<StagedValue> &value : staged)
    refusalsOf(row, [&] {
      value->finish(identityCondition(after));
      return 0;
    });
  if (!version.isEmpty() && returned.isEmpty())
    after.version =
        singleValue(driver_, dialect.selectWhere(version, table, identityCondition(after).sql),
                    identityCondition(after).parameters);
  if (version.isEmpty())
    after.version = CellValue::null();
  if (write.beforeCommit)
    write.beforeCommit();
  refusalsOf(row, [&] {
    transaction->commit();
    return 0;
  });
  return after;
}

std::unique_ptr<ByteSource> RowProtocol::read(const RowLocation &row, const ColumnRef &column) {
  if (!row.unidentified.isEmpty())
    throw unidentified(row);
  const SqlDialect &dialect = driver_.sqlDialect();
  const QString table = dialect.quotedTable(row.table);
  const QString name = dialect.quote(column.name);
  const bool binary = isBinaryKind(column.kind);
  const QString version = dialect.rowVersionIsCoarse() ? QString() : driver_.rowVersion(row.table);
  const Condition identity = asRead(row);
  // A driver that measures the value as it opens it needs no statement
  // first; where it finds no row, the statements below tell what became
  // of it.
  if (row.certain && driver_.opensUnmeasured())
    if (std::unique_ptr<ByteSource> opened = driver_.openValue(row.table, column, identity))
      return opened;

  const QString length = dialect.valueLength(name, {column.name, true, binary, column.typeName});
  const std::unique_ptr<ResultSet> located =
      driver_.query(dialect.selectWhere(length + QLatin1String(", ") +
                                            (version.isEmpty() ? QStringLiteral("NULL") : version),
                                        table, identity.sql, 2),
                    identity.parameters);
  if (!located || !located->fetch())
    throw row.located() ? movedAway(row, false) : notFound(row, false);
  const CellValue size = located->value(0, kWhole);
  const CellValue rowVersion = located->value(1, kWhole);
  if (located->fetch()) {
    drain(*located);
    throw notUnique(row, count(table, identity, std::nullopt), false);
  }
  const qint64 bytes =
      size.type() == CellValue::Type::Integer ? size.asInteger() : size.data().toLongLong();
  if (size.isNull() || bytes == 0)
    return std::make_unique<MemoryByteSource>(QByteArray());

  if (std::unique_ptr<ByteSource> opened = driver_.openValue(row.table, column, identity))
    return opened;

  const QString slice = dialect.slice(name, binary);
  if (slice.isEmpty() || rowVersion.isNull())
    return driver_.streamValue(
        {dialect.selectWhere(name, table, identity.sql), identity.parameters}, !binary, bytes);
  // Each slice from the version the size came from, or none.
  const Condition sliceRow =
      joined(identityCondition(row), {version + QLatin1String(" = ?"), {{rowVersion}}});
  const QString sql = dialect.selectWhere(slice, table, sliceRow.sql);
  const QString what = QStringLiteral("The value of %1 in row %2 of %3 was changed by another "
                                      "client while it was read; nothing of it was kept.")
                           .arg(column.name, row.label(), row.table);
  return std::make_unique<SlicedSource>(
      bytes, !binary,
      [driver = driver_.shared_from_this(), sql, parameters = sliceRow.parameters, what,
       table = row.table, label = row.label()](qint64 start, qint64 count) {
        std::vector<Parameter> bound = {Parameter::number(start), Parameter::number(count)};
        bound.insert(bound.end(), parameters.begin(), parameters.end());
        const std::unique_ptr<ResultSet> rows = driver->query(sql, bound);
        if (!rows || !rows->fetch())
          throw RowError(RowError::Kind::Changed, what, table, label);
        const CellValue piece = rows->value(0, kWhole);
        drain(*rows);
        return piece.data();
      });
}

} // namespace quillon::data
