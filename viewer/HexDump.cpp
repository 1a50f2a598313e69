/*
 * Lays out the fixed columns of hex dump rows and parses what a user types to go to an offset or
 * to search. Each column position is built from the one before it, so a change to kGap or to the
 * split between groups moves every later column. ByteFinder scans a value chunk by chunk and
 * carries the last bytes over, so a match across a chunk boundary is still found.
 */
#include "viewer/HexDump.h"

#include <QRegularExpression>

namespace quillon::viewer {

namespace {

constexpr int kGap = 2; // blanks between the parts of a row

char hexDigit(int value) {
  return "0123456789ABCDEF"[value & 0xF];
}

bool isShownAsItself(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

} // namespace

int offsetDigits(qint64 valueSize) {
  int digits = 8;
  // Eight digits hold every offset below 2^32; each hex digit above that adds one. A size of
  // 0x100000001 gives 9 digits, and a size of 0 gives 8.
  for (qint64 last = qMax<qint64>(valueSize - 1, 0) >> 32; last != 0; last >>= 4)
    ++digits;
  return digits;
}

int hexColumnOf(int byteInRow, int digits) {
  // Each byte takes three columns, with one more blank before the second group. With 8 digits,
  // byte 0 is at 10, byte 8 at 35 and byte 15 at 56.
  return digits + kGap + byteInRow * 3 + (byteInRow >= kHexBytesPerRow / 2 ? 1 : 0);
}

int characterColumnOf(int byteInRow, int digits) {
  // hexColumnOf(16) already includes byte 15's trailing blank, hence kGap - 1. With 8 digits the
  // characters start at 60, and a row is 76 wide.
  return hexColumnOf(kHexBytesPerRow, digits) + kGap - 1 + byteInRow;
}

int hexRowWidth(int digits) {
  return characterColumnOf(kHexBytesPerRow, digits);
}

QString hexRow(qint64 offset, QByteArrayView bytes, int digits) {
  QString row(hexRowWidth(digits), QLatin1Char(' '));
  // Writes the offset from the right, low nibble first; bits beyond `digits` are dropped.
  for (int i = digits - 1; i >= 0; --i, offset >>= 4)
    row[i] = QLatin1Char(hexDigit(int(offset)));
  const int count = int(qMin<qsizetype>(bytes.size(), kHexBytesPerRow));
  for (int i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const int column = hexColumnOf(i, digits);
    row[column] = QLatin1Char(hexDigit(byte >> 4));
    row[column + 1] = QLatin1Char(hexDigit(byte));
    row[characterColumnOf(i, digits)] = isShownAsItself(byte) ? QChar(byte) : QLatin1Char('.');
  }
  // Cuts the trailing blanks a short last row would leave.
  return row.left(characterColumnOf(count, digits));
}

std::optional<qint64> parseOffset(const QString &text) {
  QString digits =
      text.simplified().remove(QLatin1Char(' ')).remove(QLatin1Char(',')).remove(QChar(0x00A0));
  int base = 10;
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    digits = digits.mid(2);
    base = 16;
  } else if (digits.endsWith(QLatin1Char('h'), Qt::CaseInsensitive)) {
    digits.chop(1);
    base = 16;
  }
  bool ok = false;
  const qint64 offset = digits.toLongLong(&ok, base);
  // The sign is refused separately because toLongLong accepts one, and "-0" would pass the
  // negative check.
  if (!ok || offset < 0 || digits.startsWith(QLatin1Char('+')) ||
      digits.startsWith(QLatin1Char('-')))
    return std::nullopt;
  return offset;
}

std::optional<QByteArray> parseSearchBytes(const QString &text) {
  const QString typed = text.trimmed();
  // Needs at least three characters, so `""` is not empty text; it falls to the hex parse and
  // fails.
  if (typed.size() >= 3 && typed.startsWith(QLatin1Char('"')) && typed.endsWith(QLatin1Char('"')))
    return typed.mid(1, typed.size() - 2).toUtf8();
  QString digits = typed;
  digits.remove(QRegularExpression(QStringLiteral("\\s")));
  // Needs an even number of hex digits, at least two; anything else gives none.
  static const QRegularExpression hexPairs(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
  if (!hexPairs.match(digits).hasMatch())
    return std::nullopt;
  return QByteArray::fromHex(digits.toLatin1());
}

ByteFinder::ByteFinder(QByteArray pattern, qint64 start)
    : pattern_(std::move(pattern)), tailOffset_(start) {}

std::optional<qint64> ByteFinder::feed(QByteArrayView chunk) {
  // An empty pattern never matches.
  if (pattern_.isEmpty())
    return std::nullopt;
  // The tail holds fewer bytes than the pattern, so a match found in it
  // and the chunk's start was not found before.
  const QByteArray window = tail_ + chunk.toByteArray();
  const qsizetype at = window.indexOf(pattern_);
  if (at >= 0)
    return tailOffset_ + at;
  // Keeps pattern size minus one bytes, since any longer tail would hold a whole match already
  // looked for. With a 3-byte pattern and a 10-byte window, 2 bytes are kept and the offset moves
  // on by 8.
  const qsizetype kept = qMin<qsizetype>(pattern_.size() - 1, window.size());
  tailOffset_ += window.size() - kept;
  tail_ = window.right(kept);
  return std::nullopt;
}

} // namespace quillon::viewer
