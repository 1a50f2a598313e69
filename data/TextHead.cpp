#include "data/TextHead.h"

namespace quillon::data {

namespace {

// Where the beginning of at most `characters` characters of `bytes` ends,
// at the first line end as well where `oneLine`. Reads no further than
// that, however long the value.
qsizetype headEnd(const QByteArray &bytes, qsizetype characters, bool oneLine) {
  qsizetype begun = 0;
  qsizetype end = 0;
  for (; end < bytes.size(); ++end) {
    const char byte = bytes[end];
    if (oneLine && (byte == '\n' || byte == '\r'))
      break;
    if ((uchar(byte) & 0xC0) == 0x80) // 10xxxxxx continues a character
      continue;
    if (begun == characters)
      break;
    ++begun;
  }
  return end;
}

} // namespace

QByteArray utf8Head(const QByteArray &bytes, qsizetype characters) {
  return bytes.left(headEnd(bytes, characters, false));
}

std::optional<QString> textBeginning(const CellValue &value) {
  if (value.isNull() || (value.isDeferred() && value.head().isEmpty()))
    return std::nullopt;
  const QByteArray &bytes = value.isDeferred() ? value.head() : value.data();
  return QString::fromUtf8(bytes.constData(), headEnd(bytes, kTextHeadCharacters, true));
}

} // namespace quillon::data
