#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quillon::viewer {

// A hex dump's rows: the offset, sixteen bytes in two groups of eight and
// the same bytes as characters, printable ASCII shown and the rest as dots.
inline constexpr int kHexBytesPerRow = 16;

// Digits of the offset column: eight, or as many as the last offset needs.
int offsetDigits(qint64 valueSize);
// The row of the bytes at `offset` (at most kHexBytesPerRow of them; a
// shorter last row keeps its columns in place).
QString hexRow(qint64 offset, QByteArrayView bytes, int digits);
// The columns where a byte of a row begins in its hex and character parts.
int hexColumnOf(int byteInRow, int digits);
int characterColumnOf(int byteInRow, int digits);
// Characters of a whole row.
int hexRowWidth(int digits);

// An offset as typed: "0x1F" or "1Fh" in hex, else decimal; blanks and
// digit-group separators allowed. None when it is no number.
std::optional<qint64> parseOffset(const QString &text);

// What to find as typed: pairs of hex digits ("FF D8 FF", "ffd8ff"), or
// text between double quotes as UTF-8. None when it is neither or empty.
std::optional<QByteArray> parseSearchBytes(const QString &text);

// Finds bytes in a value fed to it chunk by chunk, in order, including
// matches that span two chunks.
class ByteFinder {
public:
  // `start`: the offset of the first byte fed.
  ByteFinder(QByteArray pattern, qint64 start);
  // The offset of the first match, once the bytes fed hold one.
  std::optional<qint64> feed(QByteArrayView chunk);

private:
  QByteArray pattern_;
  QByteArray tail_; // the last bytes fed, a match may begin in them
  qint64 tailOffset_;
};

} // namespace quillon::viewer
