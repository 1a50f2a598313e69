/*
 * Each Field is one column of a Query's result, and every read and write goes through that Query.
 * Reads take the current row's value, or a pending edit when one exists. Writes become pending
 * values through Query::setPending and wait there until the row is posted. Text is converted by
 * kind in convertText. Large-value kinds are taken as raw bytes, and a large loaded file stays
 * open as a pending FileValue instead of being read. Saving or writing a large value is split: the
 * checks run when the work is built, and the copy runs later in the returned work through the
 * Query's ValueOpener, either in place through an exclusive file or atomically through QSaveFile.
 */
#include "data/Field.h"

#include "data/DataError.h"
#include "data/FileValue.h"
#include "data/Query.h"

#include "platform/ExclusiveFile.h"

#include <QSaveFile>

#include <cstring>
#include <vector>

namespace quillon::data {

namespace {

// Used only in error messages: the bytes are decoded as UTF-8 and wrapped in single quotes, so 12a
// shows as '12a'.
QString quoted(const QByteArray &text) {
  return QLatin1Char('\'') + QString::fromUtf8(text) + QLatin1Char('\'');
}

// The field's own conversion of a text into a value of its kind. A text
// longer than the column's declared length goes to the engine whole: SQLite
// keeps it, an engine that enforces the length refuses it, and nothing is
// cut without a word.
CellValue convertText(FieldKind kind, const QByteArray &text) {
  // The trimmed copy decides emptiness and is what numbers and booleans are parsed from. String
  // kinds store the untrimmed text, so " 42 " stays " 42 " in an ftString field but becomes 42 in
  // an ftInteger field.
  const QByteArray trimmed = text.trimmed();
  switch (kind) {
  case FieldKind::ftString:
  case FieldKind::ftWideString:
    return CellValue::text(text);
  case FieldKind::ftSmallint:
  case FieldKind::ftInteger:
  case FieldKind::ftWord:
  case FieldKind::ftAutoInc:
  case FieldKind::ftLargeint: {
    // For number kinds, a blank or all-space text means NULL, not an error.
    if (trimmed.isEmpty())
      return CellValue::null();
    bool ok = false;
    // Parsed in base 10. "12.5", "1e3" and values beyond the qint64 range leave ok false and
    // throw.
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok)
      throw DataError(QStringLiteral("%1 is not a valid integer value").arg(quoted(text)));
    return CellValue::integer(value);
  }
  case FieldKind::ftFloat:
  case FieldKind::ftCurrency:
  case FieldKind::ftBCD: {
    if (trimmed.isEmpty())
      return CellValue::null();
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok)
      throw DataError(QStringLiteral("%1 is not a valid floating point value").arg(quoted(text)));
    // Only ftFloat becomes a real, and it keeps its trimmed text beside the double. Currency and
    // BCD keep only the trimmed text once it has parsed, so "0.10" is passed on as "0.10" and is
    // never held as a double.
    return kind == FieldKind::ftFloat ? CellValue::real(value, trimmed) : CellValue::text(trimmed);
  }
  case FieldKind::ftBoolean: {
    if (trimmed.isEmpty())
      return CellValue::null();
    // The match ignores case, so "TRUE", "Yes" and "1" all store integer 1. Any other word, such
    // as "y" or "2", throws.
    const QByteArray lower = trimmed.toLower();
    if (lower == "true" || lower == "1" || lower == "yes")
      return CellValue::integer(1);
    if (lower == "false" || lower == "0" || lower == "no")
      return CellValue::integer(0);
    throw DataError(QStringLiteral("%1 is not a valid boolean value").arg(quoted(text)));
  }
  case FieldKind::ftBytes:
  case FieldKind::ftVarBytes:
    // Byte kinds test the untrimmed text: only a truly empty text is NULL, and a single space is
    // stored as one byte.
    return text.isEmpty() ? CellValue::null() : CellValue::bytes(text);
  default:
    // Dates, times, GUIDs and the like: the server converts the text.
    return trimmed.isEmpty() ? CellValue::null() : CellValue::text(text);
  }
}

using ValueReader = std::function<std::unique_ptr<ByteSource>()>;

// Written in place, not atomically: the file has other names, or its
// folder may not be written.
void saveInPlace(const QString &path, const ValueReader &value) {
  // Every failure to create, write or sync throws DataError carrying the file's own error text.
  platform::ExclusiveFile file;
  if (!file.create(path))
    throw DataError(file.errorString());
  // value() opens a fresh source each time it is called. The sink throws to abort the copy
  // partway.
  copyInChunks(*value(), [&](const char *bytes, qint64 count) {
    if (!file.write(bytes, count))
      throw DataError(file.errorString());
  });
  // The save counts as done only once the sync has succeeded.
  if (!file.sync())
    throw DataError(file.errorString());
}

// A new file renamed over the old one once the value is whole in it.
void saveReplacing(const QString &path, const ValueReader &value,
                   const std::function<void()> &committing) {
  // QSaveFile writes to a temporary file and replaces path only on commit. An exception before
  // commit discards the temporary file and leaves the old one as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw DataError(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
  copyInChunks(*value(), [&](const char *bytes, qint64 count) {
    // A write shorter than asked counts as a failure.
    if (file.write(bytes, count) != count)
      throw DataError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  });
  // The hook runs once every byte is written but before the rename, so a hook that throws leaves
  // the old file in place.
  if (committing)
    committing();
  if (!file.commit())
    throw DataError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

// readOnly_ starts from the column's updatable flag. Query::apply may later set it for columns the
// driver reports as read-only.
Field::Field(Query &query, int index, ColumnInfo column, QString fieldName)
    : query_(query), index_(index), column_(std::move(column)), fieldName_(std::move(fieldName)),
      readOnly_(!column_.updatable) {}

void Field::setVisible(bool visible) {
  // An unchanged flag returns early, so no layout signal is sent.
  if (visible_ == visible)
    return;
  visible_ = visible;
  query_.notifyLayout();
}

int Field::displayWidth() const {
  // Checked first, so large kinds never reach the switch whatever else they are.
  if (isLargeValue())
    return 10;
  if (isTextKind(column_.kind))
    return column_.displayWidth;
  switch (column_.kind) {
  case FieldKind::ftSmallint:
  case FieldKind::ftWord:
    return 6;
  case FieldKind::ftInteger:
  case FieldKind::ftAutoInc:
    return 11;
  case FieldKind::ftLargeint:
    return 15;
  case FieldKind::ftBoolean:
    return 5;
  case FieldKind::ftGuid:
    return 38;
  case FieldKind::ftDate:
  case FieldKind::ftTime:
    return 10;
  case FieldKind::ftDateTime:
    return 18;
  default:
    return 10;
  }
}

bool Field::isNull() const {
  const Query::Pending *pending = query_.pendingFor(*this);
  // A pending file always makes the field non-null without being read. Otherwise the pending
  // value, or else the row's value, decides.
  return !(pending && pending->file) && query_.currentValue(*this).isNull();
}

qint64 Field::valueSize() const {
  // The size is the one recorded when the file was opened; no bytes are read.
  if (const Query::Pending *pending = query_.pendingFor(*this); pending && pending->file)
    return pending->file->size();
  return query_.currentValue(*this).size();
}

QByteArray Field::asString() const {
  // Large values go through a blob stream, which may read a pending value, the result or the row
  // in the database. Other kinds return their stored data unchanged.
  if (isLargeValue())
    return readAll(*query_.createBlobStream(*this));
  return query_.currentValue(*this).data();
}

void Field::setAsString(const QByteArray &text) {
  query_.requireEditable(*this);
  // A large field given empty text keeps this default value, the same kind of value Query uses as
  // its null.
  CellValue value;
  if (!isLargeValue())
    value = convertText(column_.kind, text);
  else if (!text.isEmpty())
    value = column_.kind == FieldKind::ftBlob ? CellValue::bytes(text) : CellValue::text(text);
  // Any earlier pending file for this field is replaced, which lets that FileValue go once nothing
  // else holds it.
  query_.setPending(*this, {value, nullptr});
}

void Field::clear() {
  // setPending itself checks that the field is editable, so clear is refused just as setAsString
  // is.
  query_.setPending(*this, {CellValue::null(), nullptr});
}

void Field::requireLargeValue() const {
  if (!isLargeValue())
    query_.fail(QStringLiteral("Field '%1' is not a BLOB field").arg(fieldName_));
}

void Field::loadFromFile(const QString &path) {
  // The checks run in order: large kind, then editability, and only then is the file opened. A
  // refused file is closed when its shared pointer drops.
  requireLargeValue();
  query_.requireEditable(*this);
  std::shared_ptr<FileValue> file = FileValue::open(path);
  // Refused before anything moves, rather than by the engine halfway.
  refuseTooLarge(file->size(), query_.connection().largestValue(),
                 query_.connection().largestValueSetting(), columnRefOf(column_));
  // A file of exactly kInlineValueLimit bytes is still read at once. An empty file reaches
  // setAsString as empty bytes and so stores NULL.
  if (file->size() <= kInlineValueLimit) {
    // Small files are read at once and let go.
    QByteArray bytes = readAll(*file->reader());
    setAsString(bytes);
    return;
  }
  // For a larger file, the pending entry holds the open file with a null placeholder value. Reads
  // and sizes come from pendingFor, not from the value.
  query_.setPending(*this, {CellValue::null(), std::move(file)});
}

void Field::saveToFile(const QString &path, const TransferHooks &hooks) const {
  query_.connection().run(saveWork(path, hooks));
}

SplitWork Field::saveWork(const QString &path, const TransferHooks &hooks) const {
  requireLargeValue();
  // The platform decides between writing in place and replacing the file. A non-empty refusal text
  // rejects the path before anything is read.
  const platform::SaveTarget target = platform::saveTargetFor(path);
  if (!target.refusal.isEmpty())
    throw DataError(target.refusal);
  // The in-use check applies only to replacing, since an in-place write goes through the exclusive
  // file instead.
  if (!target.inPlace && platform::isHeldByAnotherProgram(path))
    throw DataError(QStringLiteral("%1: the file is in use by another program").arg(path));
  // The opener is taken now, so the work copies the pending or row value as it is at this call,
  // not as it is when the work runs.
  const Query::ValueOpener opener = query_.blobOpener(*this);
  return {[opener, path, inPlace = target.inPlace, hooks](const CancelToken &) {
    // Each call opens a new source wrapped by the observer hook, so the chosen save routine pulls
    // the bytes only when it needs them.
    const auto value = [&] { return observed(opener.open(), hooks.observer); };
    if (inPlace)
      saveInPlace(path, value);
    else
      saveReplacing(path, value, hooks.committing);
  }};
}

void Field::writeTo(const ChunkSink &write, const TransferHooks &hooks) const {
  query_.connection().run(writeWork(write, hooks));
}

SplitWork Field::writeWork(ChunkSink write, const TransferHooks &hooks) const {
  requireLargeValue();
  const Query::ValueOpener opener = query_.blobOpener(*this);
  // write is moved into the work and is called there chunk by chunk, in whatever thread runs the
  // work.
  return {[opener, write = std::move(write), observer = hooks.observer](const CancelToken &) {
    copyInChunks(*observed(opener.open(), observer), write);
  }};
}

} // namespace quillon::data
