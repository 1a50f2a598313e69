/*
 * Checks the viewer's hex dump and size-wording helpers on fixed inputs against exact strings or
 * offsets. The helpers covered are: rows formatted from an offset, a byte slice and an offset
 * width; the parsing of offsets and search patterns a user types; a finder fed a value piece by
 * piece that must report absolute offsets; and the Russian phrases for byte sizes and line counts.
 */
#include "viewer/HexDump.h"
#include "viewer/Facts.h"

#include <gtest/gtest.h>

using namespace quillon::viewer;

TEST(HexDump, RowsKeepTheirColumnsWhateverTheirBytes) {
  const QByteArray bytes = QByteArray("Hello, world!\n\x00\xFF", 16);
  // The third argument is the number of offset digits. With 8, the row opens with 00001230,
  // followed by two spaces.
  const QString row = hexRow(0x1230, bytes, 8);
  EXPECT_EQ(row,
            QStringLiteral(
                "00001230  48 65 6C 6C 6F 2C 20 77  6F 72 6C 64 21 0A 00 FF  Hello, world!..."));
  // hexRowWidth gives the length of a full 16-byte row, so rows line up in a monospaced view.
  EXPECT_EQ(row.size(), hexRowWidth(8));
  // A short last row has its characters where a full row has them.
  const QString last = hexRow(0x40, QByteArray("AB"), 8);
  // The search starts at index 10, past the 8 offset digits and their two spaces. 'AB' must start
  // at the column that characterColumnOf gives for byte 0.
  EXPECT_EQ(last.indexOf(QLatin1String("AB"), 10), characterColumnOf(0, 8));
  // Byte 1 is 'B', and it appears as hex 42 at the column that hexColumnOf gives for index 1.
  EXPECT_EQ(last.mid(hexColumnOf(1, 8), 2), QStringLiteral("42"));
  // Bytes above ASCII are dots, not characters of some code page.
  EXPECT_EQ(hexRow(0, QByteArray("\xC3\xA9\x7F"), 8).right(3), QStringLiteral("..."));
}

TEST(HexDump, OffsetColumnGrowsOnlyPastFourGigabytes) {
  // The argument acts as a length. 2^32 still gives 8 digits, one more byte gives 9, and 2^40
  // gives 10.
  EXPECT_EQ(offsetDigits(0), 8);
  EXPECT_EQ(offsetDigits(qint64(1) << 32), 8);
  EXPECT_EQ(offsetDigits((qint64(1) << 32) + 1), 9);
  EXPECT_EQ(offsetDigits(qint64(1) << 40), 10);
  // With 9 digits, the offset 0xABCDEF012 is printed in full at the start of the row.
  EXPECT_TRUE(
      hexRow(qint64(0xABCDEF012), QByteArray("x"), 9).startsWith(QStringLiteral("ABCDEF012")));
}

TEST(HexDump, OffsetsAreTypedInHexOrDecimal) {
  // Hex input takes a 0x prefix or an h suffix. Decimal input may use spaces or commas as thousand
  // separators, and blanks around it are ignored.
  EXPECT_EQ(parseOffset(QStringLiteral("0x1F")), 31);
  EXPECT_EQ(parseOffset(QStringLiteral("1fh")), 31);
  EXPECT_EQ(parseOffset(QStringLiteral(" 1 048 576 ")), 1048576);
  EXPECT_EQ(parseOffset(QStringLiteral("1,024")), 1024);
  // Empty, non-numeric, signed, prefix-only and trailing-junk input all give no value at all,
  // never a partial number.
  for (const char *wrong : {"", "abc", "-5", "0x", "12q", "+3"})
    EXPECT_FALSE(parseOffset(QString::fromLatin1(wrong)).has_value()) << wrong;
}

TEST(HexDump, SearchIsHexPairsOrQuotedText) {
  // Hex pairs may be separated by spaces, and letter case does not matter.
  EXPECT_EQ(parseSearchBytes(QStringLiteral("FF d8 ff")), QByteArray("\xFF\xD8\xFF"));
  EXPECT_EQ(parseSearchBytes(QStringLiteral("\"JFIF\"")), QByteArray("JFIF"));
  // Quoted text is searched for as its UTF-8 bytes.
  EXPECT_EQ(parseSearchBytes(QStringLiteral("\"Привет\"")), QStringLiteral("Привет").toUtf8());
  // An odd count of hex digits, unquoted text, empty quotes and non-hex letters are all rejected.
  for (const char *wrong : {"", "F", "FFD", "JFIF", "\"\"", "zz"})
    EXPECT_FALSE(parseSearchBytes(QString::fromLatin1(wrong)).has_value()) << wrong;
}

TEST(HexDump, FinderFindsMatchesAcrossChunksAtTheirFirstOffset) {
  const QByteArray value = QByteArray(1000, 'a') + "needle" + QByteArray(500, 'b') + "needle";
  // Chunks of 1, 3 and 7 split 'needle' across several feeds. A chunk of 1003 splits it after its
  // third byte, and 4096 holds the whole value in one feed.
  for (int chunk : {1, 3, 7, 1000, 1003, 4096}) {
    SCOPED_TRACE(chunk);
    ByteFinder finder("needle", 0);
    std::optional<qint64> found;
    // Feeding stops at the first report. It must be the first occurrence, at 1000, not the second
    // one at 1000 + 6 + 500 = 1506.
    for (qsizetype at = 0; at < value.size() && !found; at += chunk)
      found =
          finder.feed(QByteArrayView(value).sliced(at, qMin<qsizetype>(chunk, value.size() - at)));
    EXPECT_EQ(found, 1000);
  }
  // A search from an offset reports offsets in the whole value.
  ByteFinder fromLater("needle", 1001);
  // The finder is told that its data starts at 1001. The needle at index 505 of the slice
  // therefore comes back as 1506.
  EXPECT_EQ(fromLater.feed(QByteArrayView(value).sliced(1001)), 1506);
  ByteFinder absent("needle", 0);
  EXPECT_FALSE(absent.feed(QByteArray(100, 'n')).has_value());
  // Across the two feeds the data ends in 'needl', one byte short of a match, so neither feed
  // reports one.
  EXPECT_FALSE(absent.feed("eedl").has_value());
}

TEST(Facts, SizesAreExactAndReadable) {
  // Exact sizes group their digits in threes with non-breaking spaces. From 1024 bytes on, a
  // rounded size with a decimal comma follows in parentheses.
  EXPECT_EQ(byteSizeFacts(0), QStringLiteral("0 байт"));
  EXPECT_EQ(byteSizeFacts(1), QStringLiteral("1 байт"));
  EXPECT_EQ(byteSizeFacts(3), QStringLiteral("3 байта"));
  // 1023 bytes get no parenthesis, because the rounded form starts at 1 KB.
  EXPECT_EQ(byteSizeFacts(1023), QStringLiteral("1\u00A0023 байта"));
  EXPECT_EQ(byteSizeFacts(1024), QStringLiteral("1\u00A0024 байта (1,0 КБ)"));
  EXPECT_EQ(byteSizeFacts(1234567), QStringLiteral("1\u00A0234\u00A0567 байт (1,2 МБ)"));
  EXPECT_EQ(byteSizeFacts(qint64(3) << 30),
            QStringLiteral("3\u00A0221\u00A0225\u00A0472 байта (3,0 ГБ)"));
}

TEST(Facts, RussianCountsTakeTheirWordForm) {
  // countedWord picks the singular, the few form or the many form according to the number.
  const auto lines = [](qint64 n) {
    return countedWord(n, QStringLiteral("строка"), QStringLiteral("строки"),
                       QStringLiteral("строк"));
  };
  EXPECT_EQ(lines(1), QStringLiteral("строка"));
  EXPECT_EQ(lines(21), QStringLiteral("строка"));
  EXPECT_EQ(lines(3), QStringLiteral("строки"));
  EXPECT_EQ(lines(104), QStringLiteral("строки"));
  // 21 ends in 1 and 104 ends in 4, but 11 to 14 take the many form, as do numbers ending in 0 or
  // in 5 to 9.
  for (qint64 n : {0, 5, 11, 12, 14, 111, 1000})
    EXPECT_EQ(lines(n), QStringLiteral("строк")) << n;
  // The last argument says whether the count is exact. When it is false the phrase reads 'не
  // менее', and even 1 then takes the form 'строки'.
  EXPECT_EQ(textFacts(QStringLiteral("UTF-16LE"), 1234, true),
            QStringLiteral("Текст UTF-16LE, 1\u00A0234 строки"));
  EXPECT_EQ(textFacts(QStringLiteral("UTF-8"), 1, false),
            QStringLiteral("Текст UTF-8, не менее 1 строки"));
}
