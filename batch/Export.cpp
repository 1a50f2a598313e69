/*
 * Writes one column value per row of a query or table into files in a folder. runExport builds an
 * Exporter whose run opens the result and has prepare resolve the requested columns, the name
 * pattern and the sorted set of columns each row needs. It then fetches row by row and hands each
 * value to exportValue. Values already held in the row may go to a WriterPool when several jobs
 * are asked for, while deferred values are streamed from their row through RowProtocol on the
 * calling thread. claimName and the NameRegister give each value a file name that no other value
 * of the run uses, following the existing-files policy.
 */
#include "batch/Commands.h"

#include "batch/FileNames.h"
#include "batch/FileWriter.h"
#include "batch/Options.h"
#include "batch/Report.h"
#include "data/DataError.h"
#include "data/Driver.h"
#include "data/Query.h"
#include "data/rows/IdentifiedResults.h"
#include "data/rows/RowProtocol.h"
#include "platform/WholeFile.h"
#include "viewer/Content.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillon::batch {

namespace {

using data::CellValue;
using data::ColumnInfo;
using data::DataError;
using data::Driver;

// A read limit meaning the whole value, never cut at the inline limit.
constexpr qint64 kWhole = std::numeric_limits<qint64>::max();

// A deferred value has not been read, so names and labels see it as empty text.
QString textOf(const CellValue &value) {
  return value.isDeferred() ? QString() : QString::fromUtf8(value.data());
}

// The result's columns by name.
class ResultShape {
public:
  // Keeps a reference, not a copy, so the vector must outlive the shape, as result_.columns does
  // while run is going.
  explicit ResultShape(const std::vector<ColumnInfo> &columns) : columns_(columns) {}

  // Case-insensitive, and row-id columns never match, so a name can only pick a real column; -1
  // when none matches.
  int find(const QString &name) const {
    for (size_t c = 0; c < columns_.size(); ++c)
      if (!columns_[c].rowId && columns_[c].name.compare(name, Qt::CaseInsensitive) == 0)
        return int(c);
    return -1;
  }
  int require(const QString &name) const {
    const int c = find(name);
    if (c < 0)
      throw DataError(QStringLiteral("the result has no column %1").arg(name));
    return c;
  }
  const ColumnInfo &operator[](int c) const { return columns_[size_t(c)]; }
  const std::vector<ColumnInfo> &columns() const { return columns_; }

private:
  const std::vector<ColumnInfo> &columns_;
};

struct ValueColumn {
  int index = -1;
  QString name;
  const data::TableIdentity *table = nullptr; // how its rows are found again
};

// The rows' count, for the progress line; -1 when it cannot be told.
qint64 countRows(Driver &driver, const QString &sql) {
  const data::SqlDialect &dialect = data::SqlDialect::of(driver.dialect());
  // Only a single select can be wrapped in a count; anything else leaves the total unknown.
  if (!dialect.isSingleSelect(sql))
    return -1;
  try {
    const auto result = driver.execute(dialect.countSelect(sql));
    if (result && result->fetch())
      return result->value(0, kWhole).data().toLongLong();
  } catch (const DataError &error) {
    if (error.connectionLost())
      throw;
  }
  return -1;
}

class Exporter {
public:
  Exporter(Driver &driver, const Options &options, Report &report, const std::atomic<bool> &stop)
      : driver_(driver), options_(options), report_(report), stop_(stop) {}

  void run() {
    const data::SqlDialect &dialect = data::SqlDialect::of(driver_.dialect());
    const QString sql = options_.query.isEmpty()
                            ? dialect.selectStatement(dialect.tableReference(options_.table),
                                                      QString(), QString(), std::nullopt)
                            : options_.query;
    if (!QDir().mkpath(options_.dir))
      throw DataError(QStringLiteral("cannot create the folder %1").arg(options_.dir));
    dir_ = QDir(options_.dir);
    // Each row gives one file per requested column, so the expected total is rows times columns.
    report_.expect(countRows(driver_, sql) * options_.columns.size(), -1);

    // Values up to kInlineValueLimit come with the row; larger ones arrive deferred and are read
    // later through their row's identity.
    result_ = data::openIdentified(driver_, sql, data::kInlineValueLimit);
    if (!result_.rows)
      throw DataError(QStringLiteral("the statement gives no rows"));
    // shape refers to result_.columns and prepare keeps its address in shape_, so rowLabel may
    // only be used while run is on the stack.
    const ResultShape shape(result_.columns);
    prepare(shape);

    std::unique_ptr<WriterPool> pool;
    // With one job every value is written on this thread; a pool only ever receives values already
    // held in memory.
    if (options_.jobs > 1)
      pool = std::make_unique<WriterPool>(options_.jobs, replacing(), report_);
    qint64 rowNumber = 0;
    // The stop flag is checked before each fetch, so a stop lets the current row finish all of its
    // columns.
    while (!stop_ && result_.rows->fetch()) {
      ++rowNumber;
      std::map<int, CellValue> row;
      // Only the needed columns are read, in increasing order; a sized column is read up to the
      // inline limit, so a large value stays deferred, while others are read whole.
      for (int c : needed_)
        row[c] =
            result_.rows->value(c, result_.sized[size_t(c)] ? data::kInlineValueLimit : kWhole);
      for (const ValueColumn &column : valueColumns_)
        exportValue(shape, column, row, rowNumber, pool.get());
      report_.progress();
    }
    // Waits for the queued writes before the folder is synced.
    if (pool)
      pool->finish();
    // Once for the whole run rather than file by file.
    QString error;
    if (!platform::syncFileSystem(options_.dir, &error))
      report_.failed(QStringLiteral("the folder"), error);
  }

private:
  void prepare(const ResultShape &shape) {
    for (const QString &name : options_.columns) {
      ValueColumn column;
      column.index = shape.require(name);
      column.name = shape[column.index].name;
      column.table = result_.tableOf(shape[column.index].baseTable);
      // The first value column that has a table identity supplies the key columns used for row
      // labels and for the default name.
      if (column.table && keyLabel_.empty())
        keyLabel_ = column.table->key;
      valueColumns_.push_back(column);
    }
    QString patternText = options_.namePattern;
    if (patternText.isEmpty()) {
      QStringList parts;
      for (int c : keyLabel_)
        parts << QLatin1Char('{') + shape[c].name + QLatin1Char('}');
      // With key columns ID and Part the default pattern is {ID}-{Part}; with no key it is {#},
      // the row number.
      patternText = parts.isEmpty() ? QStringLiteral("{#}") : parts.join(QLatin1Char('-'));
    }
    QString error;
    pattern_ = NamePattern::parse(patternText, &error);
    if (!pattern_)
      throw DataError(error);
    // # stands for the row number and is no column; every other name must exist in the result, or
    // require throws before any file is written.
    for (const QString &name : pattern_->columns())
      if (name != QLatin1String("#"))
        patternColumns_[name.toCaseFolded()] = shape.require(name);

    for (const auto &[name, c] : patternColumns_)
      needed_.push_back(c);
    for (int c : keyLabel_)
      needed_.push_back(c);
    // A deferred value is found again from its table's key, locator and version columns, so those
    // are read for every row too.
    for (const ValueColumn &column : valueColumns_) {
      needed_.push_back(column.index);
      if (!column.table)
        continue;
      const data::TableIdentity &table = *column.table;
      needed_.insert(needed_.end(), table.key.begin(), table.key.end());
      needed_.insert(needed_.end(), table.locatorColumns.begin(), table.locatorColumns.end());
      if (table.versionColumn >= 0)
        needed_.push_back(table.versionColumn);
    }
    // A result gives its columns in increasing order only.
    std::sort(needed_.begin(), needed_.end());
    needed_.erase(std::unique(needed_.begin(), needed_.end()), needed_.end());
    shape_ = &shape;
  }

  bool replacing() const { return options_.existing == ExistingFiles::Overwrite; }

  QString rowLabel(const std::map<int, CellValue> &row, qint64 rowNumber) const {
    // Key ID=5 gives "row ID=5"; with no key the seventh row is "row 7".
    if (keyLabel_.empty())
      return QStringLiteral("row %1").arg(rowNumber);
    QStringList parts;
    for (int c : keyLabel_)
      parts << QStringLiteral("%1=%2").arg((*shape_)[c].name, textOf(row.at(c)));
    return QStringLiteral("row ") + parts.join(QLatin1String(", "));
  }

  void exportValue(const ResultShape &shape, const ValueColumn &column,
                   const std::map<int, CellValue> &row, qint64 rowNumber, WriterPool *pool) {
    QString what = rowLabel(row, rowNumber);
    if (valueColumns_.size() > 1)
      what += QStringLiteral(" column ") + column.name;
    const CellValue &value = row.at(column.index);
    // Under the Skip policy a NULL gives no file and is reported as skipped.
    if (value.isNull() && options_.nulls == NullValues::Skip) {
      report_.skipped(what, QStringLiteral("NULL"));
      return;
    }
    try {
      // A large value is read from its row, its first bytes first.
      std::unique_ptr<data::ByteSource> source;
      QByteArray head = value.data();
      if (value.isDeferred()) {
        // Only the identity's columns were read: the location serves to
        // read, not to write.
        static const CellValue notRead;
        // locationOf asks for columns by index; one absent from row answers with notRead, a static
        // default value.
        const data::RowLocation location = data::locationOf(
            driver_.sqlDialect(), *column.table, shape.columns(), [&](int c) -> const CellValue & {
              const auto found = row.find(c);
              return found == row.end() ? notRead : found->second;
            });
        const ColumnInfo &info = shape[column.index];
        source =
            data::RowProtocol(driver_).read(location, {info.baseColumn, info.kind, info.typeName});
        // Only the first kContentProbeBytes, or the whole value when it is smaller, are read now
        // so claimName can sniff the type; the rest is copied afterwards.
        head.resize(qMin<qint64>(viewer::kContentProbeBytes, source->size()));
        data::readExactly(*source, head.data(), head.size());
      }
      const QString name = claimName(column, row, rowNumber, head);
      if (name.isEmpty()) {
        report_.skipped(what, QStringLiteral("a file of that name is there"));
        return;
      }
      const QString path = dir_.filePath(name);
      what += QStringLiteral(" file ") + path;
      // A deferred value is streamed here from its source; only values held whole in memory are
      // queued on the pool.
      if (!source && pool) {
        pool->submit(path, what, head);
        return;
      }
      // For a deferred value the size comes from the source, head being only its start, and the
      // copy adds size minus head bytes after it.
      const qint64 size = source ? source->size() : head.size();
      writeWholeFile(path, replacing(), [&](const ChunkSink &sink) {
        sink(head.constData(), head.size());
        if (source)
          data::copyInChunks(*source, size - head.size(), sink);
      });
      report_.written(size);
    } catch (const DataError &error) {
      if (error.connectionLost())
        throw;
      report_.failed(what, error.message());
    }
  }

  // The row's file name; empty when it is taken and may not be replaced.
  QString claimName(const ValueColumn &column, const std::map<int, CellValue> &row,
                    qint64 rowNumber, const QByteArray &head) {
    // Each placeholder is looked up by its folded name, the key patternColumns_ was filled with,
    // so {id} and {ID} find the same column.
    QString stem = safeFileName(pattern_->expand([&](const QString &name) {
      if (name == QLatin1String("#"))
        return QString::number(rowNumber);
      return textOf(row.at(patternColumns_.at(name.toCaseFolded())));
    }));
    // With several value columns each gets its own file: stem 5 and column Photo give 5-Photo.
    if (valueColumns_.size() > 1)
      stem = safeFileName(stem + QLatin1Char('-') + column.name);
    // "auto" takes the suffix from the content sniffed in head.
    const QString extension = options_.extension == QLatin1String("auto")
                                  ? viewer::contentOf(head).suffix
                                  : safeFileName(options_.extension, 20);
    const auto onDisk = [&](const QString &name) { return QFileInfo::exists(dir_.filePath(name)); };
    switch (options_.existing) {
    // A name taken earlier in this run is numbered like any repeat, but one only found on disk
    // skips the value. With photo.jpg on disk, Skip skips, Number gives photo-2.jpg and Overwrite
    // replaces photo.jpg.
    case ExistingFiles::Skip: {
      const QString wanted = extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
      if (!register_.isUsed(wanted) && onDisk(wanted))
        return {};
      return register_.claim(stem, extension, onDisk);
    }
    case ExistingFiles::Overwrite:
      // The disk is ignored, yet repeats within the run are still numbered, so two rows never
      // overwrite each other.
      return register_.claim(stem, extension, [](const QString &) { return false; });
    case ExistingFiles::Number:
      break;
    }
    return register_.claim(stem, extension, onDisk);
  }

  Driver &driver_;
  const Options &options_;
  Report &report_;
  const std::atomic<bool> &stop_;
  QDir dir_;
  std::optional<NamePattern> pattern_;
  std::map<QString, int> patternColumns_; // folded name → column
  std::vector<ValueColumn> valueColumns_;
  std::vector<int> keyLabel_;
  std::vector<int> needed_; // the columns each row is read for, in order
  // Points at run's local ResultShape; null until prepare sets it.
  const ResultShape *shape_ = nullptr;
  data::IdentifiedResult result_;
  // Names handed out in this run, shared by all value columns.
  NameRegister register_;
};

} // namespace

void runExport(Driver &driver, const Options &options, Report &report,
               const std::atomic<bool> &stop) {
  // One Exporter per call, so no state carries over between exports.
  Exporter(driver, options, report, stop).run();
}

} // namespace quillon::batch
