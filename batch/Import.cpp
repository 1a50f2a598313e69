/*
 * Writes each file of a folder into one column of the table row that its name points to. run has
 * describe find the value and matching columns, turns each file name into a Target holding the
 * row's identity or a reason to skip, and starts a FileReadAhead over the files to write, in that
 * same order. Each target then goes through tryWriting, which turns row errors into skips or
 * failures. write streams the file into its row through RowProtocol inside a write group, which
 * commitGroup ends after a file or byte limit or at the end. A dry run only locates the rows.
 */
#include "batch/Commands.h"

#include "batch/FileReadAhead.h"
#include "batch/Options.h"
#include "batch/Report.h"
#include "data/DataError.h"
#include "data/Driver.h"
#include "data/FileValue.h"
#include "data/TextCheck.h"
#include "data/rows/RowProtocol.h"

#include <QDir>
#include <QRegularExpression>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quillon::batch {

namespace {

// Rows written in one transaction, each in a savepoint of its own: many
// rows pay for one commit, and a file that fails undoes only its own row.
constexpr qsizetype kGroupFiles = 256;
// 64 MiB; a group is committed as soon as either limit is reached.
constexpr qint64 kGroupBytes = qint64(64) << 20;

using data::CellValue;
using data::ColumnInfo;
using data::columnRefOf;
using data::DataError;
using data::Driver;

// A key as the file name gives it, typed as its column compares.
CellValue keyValue(const ColumnInfo &column, const QString &text) {
  // For a whole-number column "0042" becomes the integer 42, while "4a" stays text, as does every
  // key of another kind.
  if (data::isWholeNumberKind(column.kind)) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok)
      return CellValue::integer(value);
  }
  return CellValue::text(text.toUtf8());
}

// "{ID}.*" as a regular expression whose one group is the key.
QRegularExpression namePattern(const QString &pattern, const QString &key) {
  QString expression = QStringLiteral("^");
  int placeholders = 0;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('{')) {
      const qsizetype close = pattern.indexOf(QLatin1Char('}'), i + 1);
      if (close < 0)
        throw DataError(QStringLiteral("--match \"%1\": '{' is not closed").arg(pattern));
      const QString name = pattern.mid(i + 1, close - i - 1);
      if (name.compare(key, Qt::CaseInsensitive) != 0)
        throw DataError(
            QStringLiteral("--match \"%1\": {%2} is not the key {%3}").arg(pattern, name, key));
      // Lazy, so with the default {ID}.* the key ends at the first dot: 42.tar.gz gives 42, and a
      // name with no dot does not match.
      expression += QStringLiteral("(.+?)");
      ++placeholders;
      i = close;
    } else if (c == QLatin1Char('*')) {
      expression += QStringLiteral(".*");
    } else if (c == QLatin1Char('?')) {
      expression += QLatin1Char('.');
    } else {
      expression += QRegularExpression::escape(QString(c));
    }
  }
  // Zero or two placeholders are refused, since the single capture group must be the key.
  if (placeholders != 1)
    throw DataError(QStringLiteral("--match \"%1\" must hold {%2} once").arg(pattern, key));
  return QRegularExpression(expression + QLatin1Char('$'));
}

class Importer {
public:
  Importer(Driver &driver, const Options &options, Report &report, const std::atomic<bool> &stop)
      : driver_(driver), options_(options), report_(report), stop_(stop) {}

  void run() {
    describe();
    const QDir dir(options_.dir);
    if (!dir.exists())
      throw DataError(QStringLiteral("no folder %1").arg(options_.dir));
    // Regular files only: a FIFO or a device is never waited on.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    qint64 bytes = 0;
    for (const QFileInfo &file : files)
      bytes += file.size();
    report_.expect(files.size(), bytes);
    // Without a key no pattern is built and the whole file name is compared with fromColumn.
    const std::optional<QRegularExpression> matcher =
        options_.key.isEmpty()
            ? std::nullopt
            : std::optional(namePattern(options_.match.isEmpty()
                                            ? QStringLiteral("{%1}.*").arg(options_.key)
                                            : options_.match,
                                        options_.key));
    // A file's row follows from its name alone, so the files that name one
    // can be read ahead in the order they are written.
    std::vector<Target> targets;
    QStringList toRead;
    for (const QFileInfo &file : files) {
      targets.push_back(targetOf(file, matcher));
      if (targets.back().skipped.isEmpty())
        toRead << file.filePath();
    }
    // A dry run reads nothing ahead. reader.next() must be called once for each unskipped target,
    // in order, to stay matched with toRead.
    FileReadAhead reader(options_.dryRun ? QStringList() : toRead,
                         options_.jobs > 1 ? options_.jobs : 0);
    for (const Target &target : targets) {
      // Stopping ends the loop, but the rows written so far are still committed below.
      if (stop_)
        break;
      if (!target.skipped.isEmpty())
        report_.skipped(target.what, target.skipped);
      else if (options_.dryRun)
        tryWriting(target, [&] {
          // Finding the row is the whole check; its errors are reported just as a write's would
          // be.
          protocol_.locate(target.row);
          report_.wouldWrite(target.what, target.size);
        });
      else
        tryWriting(target, [&] { write(target, reader.next()); });
      report_.progress();
    }
    commitGroup();
  }

private:
  void describe() {
    const data::SqlDialect &dialect = data::SqlDialect::of(driver_.dialect());
    // "where 1 = 0" yields the columns without reading any row.
    const std::unique_ptr<data::ResultSet> result = driver_.execute(
        dialect.selectStatement(dialect.tableReference(options_.table),
                                QStringLiteral(" where 1 = 0"), QString(), std::nullopt));
    if (!result)
      throw DataError(QStringLiteral("%1 gives no columns").arg(options_.table));
    // Case-insensitive, skipping row-id columns; a name that no column has throws.
    const auto find = [&](const QString &name) {
      for (const ColumnInfo &column : result->columns())
        if (!column.rowId && column.name.compare(name, Qt::CaseInsensitive) == 0)
          return column;
      throw DataError(QStringLiteral("%1 has no column %2").arg(options_.table, name));
    };
    // The first requested column receives the file contents; the key, or fromColumn when there is
    // none, is what names are matched against.
    value_ = find(options_.columns.front());
    match_ = find(options_.key.isEmpty() ? options_.fromColumn : options_.key);
    // When the column reports no base table, the table named in the options is used.
    table_ = value_.baseTable.isEmpty() ? options_.table : value_.baseTable;
  }

  // A file, the row it names, or why it is skipped.
  struct Target {
    QString what;
    qint64 size = 0;
    data::RowLocation row;
    QString skipped;
  };

  Target targetOf(const QFileInfo &file, const std::optional<QRegularExpression> &matcher) const {
    Target target{QStringLiteral("file ") + file.filePath(), file.size(), {}, {}};
    QString matchText = file.fileName();
    if (matcher) {
      const QRegularExpressionMatch found = matcher->match(file.fileName());
      if (!found.hasMatch()) {
        target.skipped = QStringLiteral("the name does not match --match");
        return target;
      }
      // Group 1 is the key part of the name, the only capture namePattern builds.
      matchText = found.captured(1);
    }
    target.what += QStringLiteral(" row %1=%2").arg(match_.name, matchText);
    // Named by a column of the user's choosing, which may not be a key:
    // a name that several rows match writes none of them.
    target.row.table = table_;
    target.row.identity = {
        data::keyPart(driver_.sqlDialect(), columnRefOf(match_), keyValue(match_, matchText))};
    target.row.certain = false;
    return target;
  }

  // Runs `work`; a row that is not there or not alone is skipped, any other
  // refusal fails the file alone.
  void tryWriting(const Target &target, const std::function<void()> &work) {
    try {
      work();
    } catch (const data::RowError &error) {
      if (error.kind() == data::RowError::Kind::NotFound)
        report_.skipped(target.what, QStringLiteral("no row matches"));
      else if (error.kind() == data::RowError::Kind::NotUnique)
        report_.skipped(target.what, error.message());
      else
        report_.failed(target.what, error.message());
    } catch (const DataError &error) {
      if (error.connectionLost())
        throw;
      report_.failed(target.what, error.message());
    }
  }

  void write(const Target &target, FileReadAhead::Opened file) {
    // An unreadable file fails this target alone, with the read-ahead's message.
    if (!file.value)
      throw DataError(file.error);
    const qint64 size = file.value->size();
    // Checked before anything is sent, so an oversized file costs no write.
    data::refuseTooLarge(size, driver_.largestValue(), driver_.largestValueSetting(),
                         columnRefOf(value_));
    // Each call gives a fresh source from the start, since the text check and the write each read
    // the whole content.
    const auto reader = [&]() -> std::unique_ptr<data::ByteSource> {
      if (file.whole)
        return std::make_unique<data::MemoryByteSource>(file.bytes);
      return file.value->reader();
    };
    data::refuseUnstorableText(driver_, value_.kind, value_.typeName,
                               [&](const auto &sink) { data::copyInChunks(*reader(), sink); });
    data::Assignment assignment{columnRefOf(value_), CellValue::null()};
    // An empty file stores an empty value of the column's kind, not the NULL the assignment starts
    // with.
    if (size > 0)
      assignment.stream = reader();
    else
      assignment.value =
          value_.kind == data::FieldKind::ftBlob ? CellValue::bytes("") : CellValue::text("");
    // The group opens lazily, so a run whose files are all skipped never begins one.
    if (!groupOpen_) {
      driver_.beginWriteGroup();
      groupOpen_ = true;
    }
    protocol_.write({target.row, {assignment}});
    // Counted as written only once the group commits.
    group_.push_back({target.what, size});
    groupBytes_ += size;
    // 256 files, or 64 MiB in total (a single large enough file), end a group.
    if (qsizetype(group_.size()) >= kGroupFiles || groupBytes_ >= kGroupBytes)
      commitGroup();
  }

  // The rows written since the last commit count once it is done.
  void commitGroup() {
    if (!groupOpen_)
      return;
    // Cleared first, so a failed end is not tried again by the final commitGroup.
    groupOpen_ = false;
    try {
      driver_.endWriteGroup();
      for (const auto &[what, size] : group_)
        report_.written(size);
    } catch (const DataError &error) {
      // A failed commit undoes the whole group, so each of its files is reported as failed; a lost
      // connection is rethrown only after that.
      for (const auto &[what, size] : group_)
        report_.failed(what, QStringLiteral("not committed: ") + error.message());
      if (error.connectionLost())
        throw;
    }
    group_.clear();
    groupBytes_ = 0;
  }

  Driver &driver_;
  // Built from driver_, so it must stay declared after driver_.
  data::RowProtocol protocol_{driver_};
  const Options &options_;
  Report &report_;
  const std::atomic<bool> &stop_;
  bool groupOpen_ = false;
  std::vector<std::pair<QString, qint64>> group_;
  qint64 groupBytes_ = 0;
  ColumnInfo value_;
  ColumnInfo match_;
  QString table_;
};

} // namespace

void runImport(Driver &driver, const Options &options, Report &report,
               const std::atomic<bool> &stop) {
  Importer(driver, options, report, stop).run();
}

} // namespace quillon::batch
