/*
 * Tests for the batch naming helpers. NamePattern turns brace placeholders into a row's column
 * values. safeFileName turns any text into one file name that fits a UTF-8 byte limit.
 * NameRegister gives each row a distinct name by adding numbers, checking both earlier claims and
 * a caller-supplied "already on disk" test.
 */
#include "batch/FileNames.h"

#include <gtest/gtest.h>

using namespace quillon::batch;

namespace {

// Parses the pattern and expands it against the row, returning an empty string when parsing fails;
// a failed parse is a non-fatal expectation that prints the parser's error. row.at throws if the
// pattern names a column the row lacks, so each test row must hold every placeholder it uses.
QString expanded(const QString &pattern, const std::map<QString, QString> &row) {
  QString error;
  const auto parsed = NamePattern::parse(pattern, &error);
  EXPECT_TRUE(parsed) << error.toStdString();
  return parsed ? parsed->expand([&](const QString &c) { return row.at(c); }) : QString();
}

TEST(NamePatternTest, PlaceholdersTakeTheRowsColumns) {
  const std::map<QString, QString> row{{"ID", "7"}, {"Name", "Ёжик"}};
  EXPECT_EQ(expanded("{ID}", row), "7");
  EXPECT_EQ(expanded("{ID}-{Name}", row), "7-Ёжик");
  // Doubled braces are literal: "{{" gives "{", then "{ID}" gives 7, then "}}" gives "}", so the
  // result is "photo {7}".
  EXPECT_EQ(expanded("photo {{{ID}}}", row), "photo {7}");
  QString error;
  // columns() lists each placeholder once, in order of first appearance, so the repeated ID is not
  // listed again.
  EXPECT_EQ(NamePattern::parse("{ID}-{Name}-{ID}", &error)->columns(), (QStringList{"ID", "Name"}));
  // Unclosed, unopened and empty placeholders, and an empty pattern, each fail and must leave a
  // message in error.
  for (const char *bad : {"{ID", "ID}", "{}", ""}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_FALSE(NamePattern::parse(bad, &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(NamePatternTest, NamesStayOneFileInsideTheFolder) {
  EXPECT_EQ(safeFileName("a/b\\c"), "a_b_c");
  // Only separators are replaced, and the dots stay; with no slash left the name cannot climb out
  // of the folder.
  EXPECT_EQ(safeFileName("../../etc/passwd"), ".._.._etc_passwd");
  // A name made only of dots has each dot replaced, so ".." becomes two underscores.
  EXPECT_EQ(safeFileName(".."), "__");
  EXPECT_EQ(safeFileName("."), "_");
  EXPECT_EQ(safeFileName(""), "_");
  EXPECT_EQ(safeFileName("what? *now* <a|b> \"c\": d"), "what_ _now_ _a_b_ _c__ d");
  EXPECT_EQ(safeFileName(QString::fromUtf8("tab\there\nnew")), "tab_here_new");
  EXPECT_EQ(safeFileName("  blanks stay  "), "  blanks stay  ");
  EXPECT_EQ(safeFileName("Фото №1"), "Фото №1");
  // Cut between characters: 'Ж' is two bytes, the emoji four.
  EXPECT_EQ(safeFileName(QString(150, QChar(0x416)), 9), QString(4, QChar(0x416)));
  // "ab" plus the four-byte emoji is six bytes, over five, so the emoji is dropped whole rather
  // than split.
  EXPECT_EQ(safeFileName(QString::fromUtf8("ab\xf0\x9f\x98\x80"), 5), "ab");
}

TEST(NamePatternTest, NamesTakenAreNumberedNeverShared) {
  NameRegister names;
  const auto none = [](const QString &) { return false; };
  EXPECT_EQ(names.claim("photo", "jpg", none), "photo.jpg");
  EXPECT_EQ(names.claim("photo", "jpg", none), "photo-2.jpg");
  // Names that differ only by case share one counter, so PHOTO gets the next free number, 3.
  EXPECT_EQ(names.claim("PHOTO", "jpg", none), "PHOTO-3.jpg") << "as a case-blind disk sees it";
  // A different extension makes a different name, so "photo.gif" is still free.
  EXPECT_EQ(names.claim("photo", "gif", none), "photo.gif");
  EXPECT_EQ(names.claim("notes", "", none), "notes");
  // A number already on the disk, or given to another row, is passed over.
  const auto onDisk = [](const QString &name) { return name == "a.txt" || name == "a-2.txt"; };
  // Both a.txt and a-2.txt are reported as on disk, so the first free number is 3.
  EXPECT_EQ(names.claim("a", "txt", onDisk), "a-3.txt");
  // reserve marks one exact name as taken: b.txt is still free, b-2.txt is skipped, and the next
  // claim gets b-3.txt.
  names.reserve("b-2.txt");
  EXPECT_EQ(names.claim("b", "txt", none), "b.txt");
  EXPECT_EQ(names.claim("b", "txt", none), "b-3.txt");
}

} // namespace
