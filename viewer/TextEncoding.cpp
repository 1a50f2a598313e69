/*
 * Names, detects and decodes the text encodings the viewer offers. Two local helpers map a Unicode
 * variant to its byte-order mark and to Qt's decoder. Guessing goes from a mark, to a trial UTF-8
 * decode, to Windows-1251. Decoding strips the encoding's own mark and hands the rest to a Qt
 * decoder, or sends code pages to decodeCodePage.
 */
#include "viewer/TextEncoding.h"

#include "viewer/CodePage.h"

#include <QStringDecoder>

namespace quillon::viewer {

namespace {

using Unicode = TextEncoding::Unicode;

// Yields an empty array for None; encodingOfByteOrderMark leaves None out, and decodeText returns
// before reaching here for it.
QByteArray byteOrderMark(Unicode unicode) {
  switch (unicode) {
  case Unicode::Utf8:
    return QByteArray("\xef\xbb\xbf", 3);
  case Unicode::Utf16LE:
    return QByteArray("\xff\xfe", 2);
  case Unicode::Utf16BE:
    return QByteArray("\xfe\xff", 2);
  case Unicode::Utf32LE:
    return QByteArray("\xff\xfe\0\0", 4);
  case Unicode::Utf32BE:
    return QByteArray("\0\0\xfe\xff", 4);
  case Unicode::None:
    break;
  }
  return {};
}

// None falls to UTF-8 here, but decodeText handles code pages first, so only the five Unicode
// variants reach this.
QStringDecoder::Encoding qtEncoding(Unicode unicode) {
  switch (unicode) {
  case Unicode::Utf16LE:
    return QStringDecoder::Utf16LE;
  case Unicode::Utf16BE:
    return QStringDecoder::Utf16BE;
  case Unicode::Utf32LE:
    return QStringDecoder::Utf32LE;
  case Unicode::Utf32BE:
    return QStringDecoder::Utf32BE;
  default:
    return QStringDecoder::Utf8;
  }
}

} // namespace

const std::vector<TextEncoding> &choosableTextEncodings() {
  // Built once on the first call and kept for the program's life, so callers may hold the returned
  // reference.
  static const std::vector<TextEncoding> encodings = {
      {Unicode::Utf8},
      {Unicode::Utf16LE},
      {Unicode::Utf16BE},
      {Unicode::Utf32LE},
      {Unicode::Utf32BE},
      TextEncoding::codePaged(1251),
      TextEncoding::codePaged(20866),
      TextEncoding::codePaged(866),
      TextEncoding::codePaged(1252),
      TextEncoding::codePaged(28591),
      TextEncoding::codePaged(28595),
  };
  return encodings;
}

QString textEncodingName(TextEncoding encoding) {
  switch (encoding.unicode) {
  case Unicode::Utf8:
    return QStringLiteral("UTF-8");
  case Unicode::Utf16LE:
    return QStringLiteral("UTF-16LE");
  case Unicode::Utf16BE:
    return QStringLiteral("UTF-16BE");
  case Unicode::Utf32LE:
    return QStringLiteral("UTF-32LE");
  case Unicode::Utf32BE:
    return QStringLiteral("UTF-32BE");
  case Unicode::None:
    break;
  }
  // Only code pages without a Windows-style name are listed; 1251 and 1252 take the default and
  // read as Windows-1251 and Windows-1252.
  switch (encoding.codePage) {
  case 866:
    return QStringLiteral("CP866");
  case 20866:
    return QStringLiteral("KOI8-R");
  case 28591:
    return QStringLiteral("ISO-8859-1");
  case 28595:
    return QStringLiteral("ISO-8859-5");
  default:
    return QStringLiteral("Windows-%1").arg(encoding.codePage);
  }
}

std::optional<TextEncoding> encodingOfByteOrderMark(const QByteArray &bytes) {
  // UTF-32 LE first: its mark begins with UTF-16 LE's.
  for (const Unicode unicode :
       {Unicode::Utf8, Unicode::Utf32LE, Unicode::Utf32BE, Unicode::Utf16LE, Unicode::Utf16BE})
    if (bytes.startsWith(byteOrderMark(unicode)))
      return TextEncoding{unicode};
  return std::nullopt;
}

TextEncoding guessTextEncoding(const QByteArray &bytes) {
  if (const std::optional<TextEncoding> marked = encodingOfByteOrderMark(bytes))
    return *marked;
  // A decoder that keeps state keeps a cut-off sequence to itself.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8.decode(bytes); // decodes only when taken
  // A single malformed sequence sends the whole value to Windows-1251, while an empty or
  // pure-ASCII value has no error and is taken as UTF-8.
  return utf8.hasError() ? TextEncoding::codePaged(1251) : TextEncoding{Unicode::Utf8};
}

QString decodeText(const QByteArray &bytes, TextEncoding encoding) {
  if (encoding.unicode == Unicode::None)
    return decodeCodePage(bytes, encoding.codePage);
  const QByteArray mark = byteOrderMark(encoding.unicode);
  // Only the chosen encoding's own mark is dropped: UTF-16LE bytes that begin with its mark lose
  // those two bytes, and unmarked bytes are decoded whole.
  const QByteArrayView text =
      bytes.startsWith(mark) ? QByteArrayView(bytes).sliced(mark.size()) : QByteArrayView(bytes);
  // A decoder with state keeps a cut-off character back rather than end
  // in U+FFFD.
  QStringDecoder decoder(qtEncoding(encoding.unicode));
  return decoder.decode(text);
}

} // namespace quillon::viewer
