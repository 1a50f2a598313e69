/*
 * Helpers that drivers share, plus Driver's fallback behaviour. readExactly underlies every read
 * here, so any source that ends early raises DataError. ChunkedRead keeps the bytes it has read
 * across readNextChunk calls until takeBytes hands them over. cellOfText turns a driver's raw
 * bytes into a typed CellValue. The base Driver reads large values whole and answers its one-value
 * questions through singleValue.
 */
#include "data/Driver.h"

#include "data/DataError.h"
#include "data/TextHead.h"

#include <algorithm>
#include <vector>

namespace quillon::data {

// Loops because read may return fewer bytes than asked. A count of zero or less means the source
// ended early, and the message gives how far it got, e.g. 4096 of 10000 bytes.
void readExactly(ByteSource &source, char *buffer, qint64 count) {
  qint64 done = 0;
  while (done < count) {
    const qint64 n = source.read(buffer + done, count - done);
    if (n <= 0)
      throw DataError(QStringLiteral("The value ended after %1 of %2 bytes").arg(done).arg(count));
    done += n;
  }
}

// Seeks when the source can. Otherwise it reads forward in kTransferChunk pieces and drops them,
// calling `between` after each piece so the caller can act while a long skip runs.
void skipTo(ByteSource &source, qint64 position, const std::function<void()> &between) {
  if (source.seek(position))
    return;
  QByteArray dropped(int(kTransferChunk), Qt::Uninitialized);
  for (qint64 done = 0; done < position;) {
    const qint64 n = qMin(kTransferChunk, position - done);
    readExactly(source, dropped.data(), n);
    done += n;
    if (between)
      between();
  }
}

QByteArray readAll(ByteSource &source) {
  QByteArray bytes;
  // takeWhole lets a source hand over bytes it already holds; otherwise the buffer is sized from
  // size() and filled exactly.
  if (source.takeWhole(&bytes))
    return bytes;
  bytes.resize(source.size());
  readExactly(source, bytes.data(), bytes.size());
  return bytes;
}

QByteArray readFirst(ByteSource &source, qint64 most) {
  // `most` is clamped to 0..size(): a negative request reads nothing, and asking for 100 bytes of
  // a 40-byte source reads 40.
  QByteArray bytes(qBound<qint64>(0, most, source.size()), Qt::Uninitialized);
  readExactly(source, bytes.data(), bytes.size());
  return bytes;
}

ChunkedRead::ChunkedRead(std::unique_ptr<ByteSource> source, qint64 wanted)
    : source_(std::move(source)), sourceSize_(source_->size()),
      wanted_(qBound<qint64>(0, wanted, sourceSize_)) {}

bool ChunkedRead::readNextChunk(qint64 most) {
  // Clamped to what remains, so a call once every wanted byte is held reads nothing and returns
  // true.
  const qint64 n = qMin(most, wanted_ - held_);
  // The first read takes only its own room: a caller may look at the first
  // bytes and stop.
  if (held_ > 0)
    bytes_.reserve(wanted_);
  bytes_.resize(held_ + n);
  readExactly(*source_, bytes_.data() + held_, n);
  held_ += n;
  return held_ == wanted_;
}

QByteArray ChunkedRead::takeBytes() {
  // Zeroing both counts leaves the reader done: a later readNextChunk reads nothing and returns
  // true.
  held_ = 0;
  wanted_ = 0;
  return std::move(bytes_);
}

void copyInChunks(ByteSource &source, const std::function<void(const char *, qint64)> &write) {
  copyInChunks(source, source.size(), write);
}

void copyInChunks(ByteSource &source, qint64 count,
                  const std::function<void(const char *, qint64)> &write) {
  qint64 left = count;
  // The buffer holds at least one byte and at most kTransferChunk. A count of zero skips the loop
  // and never calls `write`.
  std::vector<char> chunk(size_t(qBound<qint64>(1, left, kTransferChunk)));
  while (left > 0) {
    const qint64 n = source.read(chunk.data(), qMin(left, qint64(chunk.size())));
    if (n <= 0)
      throw DataError(QStringLiteral("The value ended %1 bytes before its end").arg(left));
    write(chunk.data(), n);
    left -= n;
  }
}

QStringList keyColumnsIfKnown(Driver &driver, const QString &table) {
  try {
    return driver.keyColumns(table);
  } catch (const DataError &error) {
    // Only a lost connection propagates; any other failure counts as "key unknown".
    if (error.connectionLost())
      throw;
    return {};
  }
}

QString Driver::textEncoding() {
  if (textEncoding_)
    return *textEncoding_;
  const QString statement = sqlDialect().textEncodingStatement();
  // The optional also caches an empty answer, so a dialect with no statement is asked only once.
  textEncoding_ =
      statement.isEmpty() ? QString() : QString::fromUtf8(singleValue(*this, statement).data());
  return *textEncoding_;
}

ColumnRef columnRefOf(const ColumnInfo &column) {
  return {column.baseColumn.isEmpty() ? column.name : column.baseColumn, column.kind,
          column.typeName, column.capacity};
}

void refuseTooLarge(qint64 size, qint64 largest, const QString &setting, const ColumnRef &column) {
  using Source = ValueTooLarge::Source;
  // The column type's capacity applies only when it is tighter than the engine's limit. With
  // capacity 65535, largest 1 GiB and size 70000, the error names the column type; a size of 2 GiB
  // with no capacity names the server setting, or the engine when the setting is empty.
  if (column.capacity > 0 && column.capacity < largest && size > column.capacity)
    throw ValueTooLarge(size, column.capacity, Source::ColumnType, column.typeName);
  if (size > largest)
    throw ValueTooLarge(size, largest, setting.isEmpty() ? Source::Engine : Source::ServerSetting,
                        setting);
}

CellValue cellOfText(const ColumnInfo &info, QByteArray bytes, qint64 inlineLimit) {
  // Deferral is checked first. After that, text that fails a boolean or number parse falls through
  // to the next case and ends up as text. A null array becomes an empty one.
  if (isLargeValueKind(info.kind) && bytes.size() > inlineLimit) {
    const bool textual = info.kind != FieldKind::ftBlob;
    return CellValue::deferred(bytes.size(), textual, textual ? utf8Head(bytes) : QByteArray());
  }
  if (isBinaryKind(info.kind))
    return CellValue::bytes(bytes.isNull() ? QByteArray("") : std::move(bytes));
  if (info.kind == FieldKind::ftBoolean) {
    if (bytes == "t" || bytes == "true")
      return CellValue::integer(1);
    if (bytes == "f" || bytes == "false")
      return CellValue::integer(0);
  }
  if (isWholeNumberKind(info.kind)) {
    bool ok = false;
    const qint64 v = bytes.toLongLong(&ok);
    if (ok)
      return CellValue::integer(v);
  }
  if (info.kind == FieldKind::ftFloat) {
    bool ok = false;
    const double v = bytes.toDouble(&ok);
    if (ok)
      return CellValue::real(v, bytes);
  }
  return CellValue::text(bytes.isNull() ? QByteArray("") : std::move(bytes));
}

CellValue singleValue(Driver &driver, const QString &sql,
                      const std::vector<Parameter> &parameters) {
  const std::unique_ptr<ResultSet> result = driver.query(sql, parameters);
  CellValue value;
  if (result && result->fetch())
    value = result->value(0, std::numeric_limits<qint64>::max());
  // The remaining rows are drained because query's results must be read to their end before the
  // next statement.
  if (result)
    while (result->fetch()) {
    }
  return value;
}

std::unique_ptr<StagedValue> Driver::stage(const QString &, const ColumnRef &column,
                                           std::shared_ptr<ByteSource> value) {
  // The base reads the whole value into memory and binds it to a single '?': as bytes for ftBlob,
  // as text otherwise.
  QByteArray bytes = readAll(*value);
  return std::make_unique<StagedValue>(
      Condition{QStringLiteral("?"),
                {{column.kind == FieldKind::ftBlob ? CellValue::bytes(std::move(bytes))
                                                   : CellValue::text(std::move(bytes)),
                  column}}});
}

QString Driver::stagingType(const QString &table, const ColumnRef &column) {
  const QString statement = sqlDialect().columnTypeStatement();
  // Binary columns take no staging type.
  if (statement.isEmpty() || isBinaryKind(column.kind))
    return {};
  return QString::fromUtf8(
      singleValue(*this, statement,
                  {Parameter::text(sqlDialect().quotedTable(table)), Parameter::text(column.name)})
          .data());
}

void StagedTable::finish(const Condition &) {
  driver_.change(QStringLiteral("DROP TABLE %1").arg(table_), {});
}

std::unique_ptr<ByteSource> Driver::streamValue(const Condition &select, bool, qint64) {
  return std::make_unique<MemoryByteSource>(
      singleValue(*this, select.sql, select.parameters).data());
}

std::vector<int> keyColumnsIn(const QStringList &key, const std::vector<ColumnInfo> &columns,
                              const QString &table) {
  std::vector<int> found;
  for (const QString &part : key) {
    // Every key part must match a non-row-id column from `table`, compared case-insensitively; one
    // unmatched part makes the whole result empty.
    const auto c = std::find_if(columns.begin(), columns.end(), [&](const ColumnInfo &i) {
      return !i.rowId && i.baseTable == table &&
             i.baseColumn.compare(part, Qt::CaseInsensitive) == 0;
    });
    if (c == columns.end())
      return {};
    found.push_back(int(c - columns.begin()));
  }
  return found;
}

} // namespace quillon::data
