// The beginning of a text as the grid shows it and as a result keeps it
// for a value it holds by its size only.
#include "data/TextHead.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillon::data;

namespace {

// A char8_t literal needs a cast before it can build a QByteArray; the constructor stops at the
// first NUL, and none of these literals holds one.
QByteArray utf8(const char8_t *text) {
  return QByteArray(reinterpret_cast<const char *>(text));
}

// utf8Head keeps the first `characters` characters: a lead byte starts a character and the
// continuation bytes after it stay with it. For example, "aж€😀b" with 4 keeps 1+2+3+4 = 10 bytes
// and drops the "b". A lead byte whose continuation is cut off at the end still counts as a
// character, so "ab\xd0" with 3 comes back whole.
TEST(Utf8Head, CutsBetweenCharactersNeverWithinOne) {
  const struct {
    const char *name;
    QByteArray bytes;
    qsizetype characters;
    QByteArray head;
  } cases[] = {
      {"empty", "", 3, ""},
      {"shorter", "ab", 3, "ab"},
      {"exactly", "abc", 3, "abc"},
      {"one more", "abcd", 3, "abc"},
      {"none", "abc", 0, ""},
      {"two bytes each", utf8(u8"жжжж"), 3, utf8(u8"жжж")},
      {"three bytes", utf8(u8"€€"), 1, utf8(u8"€")},
      {"four bytes", utf8(u8"😀😀😀"), 2, utf8(u8"😀😀")},
      {"mixed", utf8(u8"aж€😀b"), 4, utf8(u8"aж€😀")},
      // A byte that begins no character stays with the one before it.
      {"stray continuation",
       QByteArray("a\x80\x80"
                  "bc"),
       2,
       QByteArray("a\x80\x80"
                  "b")},
      {"leading continuation",
       QByteArray("\x80"
                  "ab"),
       1,
       QByteArray("\x80"
                  "a")},
      {"cut short at the end", QByteArray("ab\xd0"), 3, QByteArray("ab\xd0")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8Head(c.bytes, c.characters), c.head);
  }
  // By default as many as a cell shows.
  EXPECT_EQ(utf8Head(QString(300, u'ж').toUtf8()), QString(kTextHeadCharacters, u'ж').toUtf8());
}

// textBeginning gives nullopt when there is nothing to show: a NULL, or a value held by size with
// no beginning read. Otherwise it gives the first line, ended by LF, CR LF or a lone CR, cut to
// 256 characters.
TEST(TextBeginning, IsTheFirstLineAtMost256Characters) {
  // This character lies beyond the basic plane and is a surrogate pair in QString, so 256 of them
  // are 512 QChar units. The cut counts characters, not units.
  const QString emoji = QString::fromUtf8(utf8(u8"😀"));
  const struct {
    const char *name;
    // The deferred cases carry only a size of 5000, plus the beginning's bytes in one case.
    CellValue value;
    std::optional<QString> shown;
  } cases[] = {
      {"NULL", CellValue::null(), std::nullopt},
      {"empty", CellValue::text(""), QString()},
      {"one line", CellValue::text("abc"), QStringLiteral("abc")},
      {"two lines", CellValue::text("abc\ndef"), QStringLiteral("abc")},
      {"CR LF", CellValue::text("abc\r\ndef"), QStringLiteral("abc")},
      {"CR alone", CellValue::text("abc\rdef"), QStringLiteral("abc")},
      {"empty first line", CellValue::text("\nabc"), QString()},
      {"long line", CellValue::text(QByteArray(300, 'a') + "\nb"), QString(256, u'a')},
      {"Cyrillic", CellValue::text(QString(300, u'ж').toUtf8()), QString(256, u'ж')},
      {"beyond the basic plane", CellValue::text(emoji.repeated(300).toUtf8()),
       emoji.repeated(256)},
      {"bytes of a text column", CellValue::bytes(utf8(u8"ёж\nx")), QStringLiteral("ёж")},
      {"held by size, beginning read", CellValue::deferred(5000, true, "first\nsecond"),
       QStringLiteral("first")},
      {"held by size, nothing read", CellValue::deferred(5000, true), std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textBeginning(c.value), c.shown);
  }
}

} // namespace
