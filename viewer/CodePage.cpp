/*
 * Turns bytes in a legacy code page into Unicode text. decodeCodePage and CodePageDecoders::decode
 * get a QStringDecoder from makeDecoder, which tries candidate names in order. decodeWith then
 * picks one of three paths. Mac Japanese and Traditional Chinese go through decodeMacDoubleByte,
 * which pulls out Apple's own single bytes and decodes the runs between them. Otherwise a valid
 * decoder reads the whole buffer, and without one the built-in tables are used. CodePageDecoders
 * keeps one decoder per code page and resets it before each use, so no state carries between
 * calls.
 */
#include "viewer/CodePage.h"

#include <QList>

#include <array>

namespace quillon::viewer {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to C1 controls as
// Windows and ICU do.
constexpr std::array<char16_t, 32> kCp1252From80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Windows-1251 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kCp1251From80 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Mac Roman 0x80..0xFF, as Apple maps it since the euro replaced the
// currency sign at 0xDB.
constexpr std::array<char16_t, 128> kMacRomanFrom80 = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// ICU names first where the plain "windows-N" form is not the Windows table.
QList<QByteArray> decoderNames(int codePage) {
  // Names are returned in the order makeDecoder tries them, and the first one that yields a valid
  // decoder wins.
  switch (codePage) {
  case 932:
    return {"windows-31j", "Shift_JIS"};
  case 936:
    return {"GBK"};
  case 949:
    return {"windows-949", "EUC-KR"};
  case 950:
    return {"windows-950", "Big5"};
  case 866:
    return {"IBM866", "cp866"};
  case 10000:
    return {"macintosh"};
  case 10001: // the double bytes; decodeMacDoubleByte reads Apple's own
    return {"Shift_JIS", "windows-31j"};
  case 10002:
    return {"Big5"};
  case 10003:
    return {"EUC-KR"};
  case 10006:
    return {"x-mac-greek"};
  case 10007:
    return {"x-mac-cyrillic"};
  case 10008:
    return {"GB2312"};
  case 10029:
    return {"x-mac-centraleurroman"};
  case 10081:
    return {"x-mac-turkish"};
  case 20866:
    return {"KOI8-R"};
  case 21866:
    return {"KOI8-U"};
  case 28595:
    return {"ISO-8859-5"};
  case 20127:
    return {"US-ASCII"};
  case 28591:
    return {"ISO-8859-1"};
  case 65001:
    return {"UTF-8"};
  default:
    break;
  }
  // Any other code page gets three guesses; 1250, for example, tries "windows-1250", then
  // "cp1250", then "IBM1250".
  const QByteArray number = QByteArray::number(codePage);
  return {"windows-" + number, "cp" + number, "IBM" + number};
}

QStringDecoder makeDecoder(int codePage) {
  // A code page of zero or below, such as codePageOfCharset's 0 for an unknown charset, gives an
  // invalid decoder, so decodeWith falls back to the built-in tables.
  if (codePage > 0)
    for (const QByteArray &name : decoderNames(codePage)) {
      QStringDecoder decoder(name.constData());
      if (decoder.isValid())
        return decoder;
    }
  return QStringDecoder();
}

bool isMacDoubleByte(int codePage) {
  return codePage == 10001 || codePage == 10002;
}

// Code page 10001 uses the Shift_JIS lead-byte ranges; the other caller here is 10002, which uses
// the Big5 range 0xA1..0xFC.
bool isLeadByte(uchar byte, int codePage) {
  if (codePage == 10001)
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0xA1 && byte <= 0xFC;
}

// Apple's Japanese and Traditional Chinese are Shift_JIS and Big5 with five
// single bytes of their own, which those decoders would not read. Without a
// decoder, ASCII and (in Japanese) half-width katakana are still read.
QString decodeMacDoubleByte(QStringDecoder &decoder, const QByteArray &bytes, int codePage) {
  QString text;
  text.reserve(bytes.size());
  qsizetype runStart = 0;
  // Decodes the ordinary bytes from runStart up to runEnd, meaning everything since the last
  // special byte.
  const auto flush = [&](qsizetype runEnd) {
    if (runEnd <= runStart)
      return;
    const QByteArray run = bytes.mid(runStart, runEnd - runStart);
    if (decoder.isValid()) {
      // Resetting keeps a half-read character left over from the previous run from joining this
      // one.
      decoder.resetState();
      text += decoder.decode(run);
      return;
    }
    // With no decoder, half-width katakana map linearly; 0xB1, for example, becomes U+FF61 + 0x10
    // = U+FF71. Any other high byte gives one replacement character, and a lead byte also swallows
    // its trail byte.
    for (qsizetype i = 0; i < run.size(); ++i) {
      const uchar byte = uchar(run[i]);
      if (byte < 0x80)
        text += QChar(byte);
      else if (codePage == 10001 && byte >= 0xA1 && byte <= 0xDF)
        text += QChar(char16_t(0xFF61 + byte - 0xA1));
      else {
        text += QChar::ReplacementCharacter;
        if (isLeadByte(byte, codePage))
          ++i;
      }
    }
  };
  // A lead byte advances by two, so its trail byte is never tested as special. In the Shift_JIS
  // pair 0x82 0xA0, the trail 0xA0 stays part of the character and is not read as a no-break
  // space.
  for (qsizetype i = 0; i < bytes.size();) {
    const uchar byte = uchar(bytes[i]);
    char16_t special = 0;
    switch (byte) {
    case 0x80:
      special = u'\\';
      break;
    case 0xA0:
      special = 0x00A0;
      break;
    case 0xFD:
      special = 0x00A9;
      break;
    case 0xFE:
      special = 0x2122;
      break;
    case 0xFF:
      special = 0x2026;
      break;
    default:
      break;
    }
    // Catching this here keeps half a character from ever reaching the decoder, so i never steps
    // past the end.
    if (!special && isLeadByte(byte, codePage) && i + 1 == bytes.size())
      special = QChar::ReplacementCharacter; // its trail byte is missing
    if (special) {
      flush(i);
      text += QChar(special);
      // The special byte ends the current run, and the next run starts just after it.
      runStart = ++i;
    } else {
      i += isLeadByte(byte, codePage) ? 2 : 1;
    }
  }
  // Decodes whatever ordinary bytes are left after the last special byte.
  flush(bytes.size());
  return text;
}

QString decodeWith(QStringDecoder &decoder, const QByteArray &bytes, int codePage) {
  // Empty input returns a null QString without touching any decoder.
  if (bytes.isEmpty())
    return QString();
  if (isMacDoubleByte(codePage))
    return decodeMacDoubleByte(decoder, bytes, codePage);
  if (decoder.isValid()) {
    decoder.resetState();
    return decoder.decode(bytes);
  }
  // A null result means no table exists for this code page, so the text is read with
  // kDefaultCodePage's table instead.
  QString text = detail::decodeWithBuiltInTable(bytes, codePage);
  return text.isNull() ? detail::decodeWithBuiltInTable(bytes, kDefaultCodePage) : text;
}

} // namespace

QString decodeCodePage(const QByteArray &bytes, int codePage) {
  QStringDecoder decoder = makeDecoder(codePage);
  return decodeWith(decoder, bytes, codePage);
}

// Maps font charset numbers to code pages. Unknown charsets return 0, which later ends up on the
// default table.
int codePageOfCharset(int charset) {
  switch (charset) {
  case 0:
    return 1252;
  case 2: // symbol fonts: their bytes are glyph numbers, shown as Latin
    return 1252;
  case 77: // the Mac character sets, by their Mac code pages
    return 10000;
  case 78:
    return 10001;
  case 79:
    return 10003;
  case 80:
    return 10008;
  case 81:
    return 10002;
  case 85:
    return 10006;
  case 86:
    return 10081;
  case 88:
    return 10029;
  case 89:
    return 10007;
  case 128:
    return 932;
  case 129:
    return 949;
  case 130:
    return 1361;
  case 134:
    return 936;
  case 136:
    return 950;
  case 161:
    return 1253;
  case 162:
    return 1254;
  case 163:
    return 1258;
  case 177:
    return 1255;
  case 178:
    return 1256;
  case 186:
    return 1257;
  case 204:
    return 1251;
  case 222:
    return 874;
  case 238:
    return 1250;
  case 254:
    return 437;
  case 255:
    return 850;
  default:
    return 0;
  }
}

QString CodePageDecoders::decode(const QByteArray &bytes, int codePage) {
  // The map stores invalid decoders too, so each code page's names are tried only once per
  // CodePageDecoders.
  auto found = decoders_.find(codePage);
  if (found == decoders_.end())
    found = decoders_.emplace(codePage, makeDecoder(codePage)).first;
  return decodeWith(found->second, bytes, codePage);
}

namespace detail {

QString decodeWithBuiltInTable(const QByteArray &bytes, int codePage) {
  // Only these three code pages have tables; any other returns a null QString, which decodeWith
  // reads as "no table".
  if (codePage != 1251 && codePage != 1252 && codePage != 10000)
    return QString();
  // All three code pages are single-byte, so there is exactly one UTF-16 unit per byte.
  QString text(bytes.size(), Qt::Uninitialized);
  QChar *out = text.data();
  for (const char c : bytes) {
    const uchar byte = uchar(c);
    char16_t unit = byte;
    // For 1252, only 0x80..0x9F differ from Latin-1, so 0x80 becomes U+20AC while 0xE9 stays
    // U+00E9.
    if (codePage == 1252 && byte >= 0x80 && byte < 0xA0)
      unit = kCp1252From80[byte - 0x80];
    else if (codePage == 10000 && byte >= 0x80)
      unit = kMacRomanFrom80[byte - 0x80];
    else if (codePage == 1251 && byte >= 0x80)
      unit = byte < 0xC0 ? kCp1251From80[byte - 0x80] : char16_t(0x0410 + byte - 0xC0);
    *out++ = QChar(unit);
  }
  return text;
}

} // namespace detail

} // namespace quillon::viewer
