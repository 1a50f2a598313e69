#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quillon::viewer {

// An encoding a text value may be read in: the Unicode ones, or an 8-bit
// code page by its Windows number (1251, 20866 = KOI8-R, 866, 28591 =
// ISO-8859-1, 28595 = ISO-8859-5).
struct TextEncoding {
  enum class Unicode { None, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };
  Unicode unicode = Unicode::Utf8;
  int codePage = 0; // where unicode is None

  static TextEncoding codePaged(int codePage) { return {Unicode::None, codePage}; }
  bool operator==(const TextEncoding &) const = default;
};

// The encodings a user may choose from, in the chooser's order.
const std::vector<TextEncoding> &choosableTextEncodings();

// The encoding's usual name: "UTF-8", "UTF-16LE", "Windows-1251", "KOI8-R".
QString textEncodingName(TextEncoding encoding);

// The encoding the bytes' byte-order mark names (UTF-8, UTF-16 or UTF-32
// in either order); nullopt without one.
std::optional<TextEncoding> encodingOfByteOrderMark(const QByteArray &bytes);

// How a value's text is read when the user chose nothing: by its
// byte-order mark (UTF-8, UTF-16 and UTF-32 in either order), then as
// UTF-8 where every sequence is one (a sequence cut off at the end
// allowed), else as Windows-1251, the code page such texts were written
// in.
TextEncoding guessTextEncoding(const QByteArray &bytes);

// The bytes in `encoding`, without that encoding's byte-order mark; a
// character cut off at the end is left out, and bytes that form none
// become U+FFFD.
QString decodeText(const QByteArray &bytes, TextEncoding encoding);

} // namespace quillon::viewer
