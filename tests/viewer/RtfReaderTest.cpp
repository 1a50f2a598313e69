// The text pane's reading of values: RTF formatting and characters, tables,
// malformed and hostile RTF, the demo database's letters, plain text with
// its line ends, and the choice between the two.
#include "viewer/RtfReader.h"
#include "viewer/CodePage.h"
#include "viewer/TextValue.h"

#include "support/EncodedImage.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace quillon::viewer;

namespace {

// Converts to std::string so that EXPECT_EQ failures print the text itself rather than a QString's
// internals.
std::string text(const QString &s) {
  return s.toStdString();
}

// Wraps readRtf for tests that expect RTF: on a value not taken as RTF it records a non-fatal
// failure showing the first 80 bytes and returns an empty document, so the calling test carries on
// without a null pointer.
std::unique_ptr<QTextDocument> rtf(const QByteArray &bytes) {
  auto document = readRtf(bytes);
  if (!document) {
    ADD_FAILURE() << "not read as RTF: " << bytes.left(80).toStdString();
    return std::make_unique<QTextDocument>();
  }
  // The reader's result holds a unique_ptr inside an optional; it is moved out here so the caller
  // owns the document.
  return std::move(*document);
}

// Shorthand for the text of a value read through rtf; a value rejected as RTF yields an empty
// string after the recorded failure.
QString plain(const QByteArray &bytes) {
  return rtf(bytes)->toPlainText();
}

// The document's text with each stretch of characters whose format passes
// the test in [brackets], paragraphs joined by '|'.
QString marked(const QTextDocument &document,
               const std::function<bool(const QTextCharFormat &)> &test) {
  // Built fragment by fragment; a fragment is a run of characters sharing one format, so brackets
  // can only fall on format changes.
  QString out;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block != document.begin())
      out += u'|';
    // Reset for every block, so a stretch never runs across the '|' between paragraphs.
    bool inside = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const bool passes = test(it.fragment().charFormat());
      // A bracket is written only when the result changes, so neighbouring fragments that both
      // pass merge into one stretch: fragments "one ", "two" (bold) and " three" give "one [two]
      // three".
      if (passes != inside)
        out += passes ? u'[' : u']';
      inside = passes;
      out += it.fragment().text();
    }
    // Closes a stretch that runs to the end of its block, keeping every '[' matched before the
    // next '|'.
    if (inside)
      out += u']';
  }
  return out;
}

// Compares the weight exactly, so any weight other than QFont::Bold, heavier or lighter, counts as
// not bold.
bool isBold(const QTextCharFormat &f) {
  return f.fontWeight() == QFont::Bold;
}

// One entry per block, masked to the horizontal bits so that a vertical alignment flag never
// changes the comparison.
QList<Qt::Alignment> alignments(const QTextDocument &document) {
  QList<Qt::Alignment> result;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    result << (block.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
  return result;
}

// The format of the first character of the first occurrence of a text.
QTextCharFormat formatOf(const QTextDocument &document, const QString &what) {
  // A missing text records a failure here; the lookup still goes on with the null cursor's
  // position.
  const QTextCursor found = document.find(what);
  EXPECT_FALSE(found.isNull()) << text(what);
  // QTextCursor needs a non-const document; the cursor is only read from.
  QTextCursor at(const_cast<QTextDocument *>(&document));
  // QTextCursor::charFormat gives the format of the character before the cursor, so the cursor
  // sits one past the start to get the first character of the match rather than the one before it.
  at.setPosition(found.selectionStart() + 1);
  return at.charFormat();
}

// Looks only at direct children of the root frame, so a table nested inside a cell is not found;
// returns nullptr when the document has no table.
QTextTable *firstTable(const QTextDocument &document) {
  for (QTextFrame *frame : document.rootFrame()->childFrames())
    if (auto *table = qobject_cast<QTextTable *>(frame))
      return table;
  return nullptr;
}

QString cellText(QTextTable *table, int row, int column) {
  QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
  cursor.setPosition(table->cellAt(row, column).lastPosition(), QTextCursor::KeepAnchor);
  return cursor.selectedText();
}

// ---------------------------------------------------------------- formatting

TEST(RtfFormatting, BoldItalicUnderlineAndStrikeCoverExactlyTheirRanges) {
  const auto doc = rtf(R"({\rtf1\ansi one \b two\b0  three \i four \ul five\ulnone\i0  six)"
                       R"( \strike seven\strike0  \uldb eight\ul0  nine \b\i ten\plain  eleven})");
  // \b0 ends bold after "two", and \plain ends both bold and italic after "ten".
  EXPECT_EQ(text(marked(*doc, isBold)),
            "one [two] three four five six seven eight nine [ten] eleven");
  EXPECT_EQ(text(marked(*doc, [](auto &f) { return f.fontItalic(); })),
            "one two three [four five] six seven eight nine [ten] eleven");
  EXPECT_EQ(text(marked(*doc, [](auto &f) { return f.fontUnderline(); })),
            "one two three four [five] six seven [eight] nine ten eleven");
  EXPECT_EQ(text(marked(*doc, [](auto &f) { return f.fontStrikeOut(); })),
            "one two three four five six [seven] eight nine ten eleven");
}

TEST(RtfFormatting, FontSizeIsInHalfPointsAndFamiliesComeFromTheFontTable) {
  const auto doc = rtf(R"({\rtf1\ansi\deff1{\fonttbl{\f0\froman Times New Roman;})"
                       R"({\f1\fswiss\fcharset0 Arial;}{\f2\fmodern{\*\panose 02}Courier New;}})"
                       R"(plain \fs32 big \f2\fs17 small \f0 roman \f9 unknown\plain  reset})");
  EXPECT_EQ(formatOf(*doc, "plain").fontPointSize(), 12.0); // 24 half-points by default
  // \fs32 is 32 half-points, 16 points; \fs17 is 8.5 points, so half-point sizes are not rounded.
  EXPECT_EQ(formatOf(*doc, "big").fontPointSize(), 16.0);
  EXPECT_EQ(formatOf(*doc, "small").fontPointSize(), 8.5);
  // "plain" precedes every \f word, so the family comes from \deff1, which names Arial.
  EXPECT_EQ(formatOf(*doc, "plain").fontFamilies().toStringList(), QStringList{"Arial"});
  // The {\*\panose 02} group inside the font entry adds nothing to the family name.
  EXPECT_EQ(formatOf(*doc, "small").fontFamilies().toStringList(), QStringList{"Courier New"});
  EXPECT_EQ(formatOf(*doc, "roman").fontFamilies().toStringList(), QStringList{"Times New Roman"});
  // \f9 names no entry in the font table, so no family is set rather than a wrong one.
  EXPECT_FALSE(formatOf(*doc, "unknown").hasProperty(QTextFormat::FontFamilies));
  // \plain returns to the \deff1 font and the 24 half-point default, not to the last \f used.
  EXPECT_EQ(formatOf(*doc, "reset").fontFamilies().toStringList(), QStringList{"Arial"});
  EXPECT_EQ(formatOf(*doc, "reset").fontPointSize(), 12.0);
}

TEST(RtfFormatting, ColoursIndexTheColourTableAndZeroIsAutomatic) {
  const auto doc = rtf(R"({\rtf1{\colortbl ;\red255\green0\blue0;\red0\green128\blue0;})"
                       R"(auto \cf1 red\cf2 green\cf0  back \cf7 beyond \highlight2 marked)"
                       R"(\highlight0  clear \cb1 shaded})");
  // The colour table opens with an empty entry, so \cf0 and text before any \cf leave the
  // foreground unset.
  EXPECT_FALSE(formatOf(*doc, "auto").hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_EQ(formatOf(*doc, "red").foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(formatOf(*doc, "green").foreground().color(), QColor(0, 128, 0));
  EXPECT_FALSE(formatOf(*doc, "back").hasProperty(QTextFormat::ForegroundBrush));
  // \cf7 points past the table's three entries and sets no colour rather than failing.
  EXPECT_FALSE(formatOf(*doc, "beyond").hasProperty(QTextFormat::ForegroundBrush));
  // \highlight and \cb index the same table as \cf: \highlight2 is the second colour, green, and
  // \cb1 the first, red.
  EXPECT_EQ(formatOf(*doc, "marked").background().color(), QColor(0, 128, 0));
  EXPECT_FALSE(formatOf(*doc, "clear").hasProperty(QTextFormat::BackgroundBrush));
  EXPECT_EQ(formatOf(*doc, "shaded").background().color(), QColor(255, 0, 0));
}

TEST(RtfFormatting, ParagraphsTakeTheAlignmentAndIndentsInForceAtTheirEnd) {
  const auto doc =
      rtf(R"({\rtf1 left\par\qc centre\par\pard\qr right\par\qj justified\par)"
          R"(\pard\li1440\ri720\fi-360\sb150\sa300 indented\par late\qc\par\pard plain})");
  // A trailing \par adds no empty last line, so seven paragraphs give seven lines.
  EXPECT_EQ(text(doc->toPlainText()), "left\ncentre\nright\njustified\nindented\nlate\nplain");
  using A = QList<Qt::Alignment>;
  // \qr stays in force after "right" until \qj replaces it, and "late" is centred because \qc
  // comes before its \par.
  EXPECT_EQ(alignments(*doc), (A{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify,
                                 Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignLeft}));
  const QTextBlockFormat indented = doc->findBlockByNumber(4).blockFormat();
  // 1440 twips are one inch, 96 pixels, so each margin is its twips divided by 15.
  EXPECT_EQ(indented.leftMargin(), 96.0); // one inch
  // \ri720: 720 / 15 = 48; \fi-360 gives -24 and \sb150 and \sa300 give 10 and 20.
  EXPECT_EQ(indented.rightMargin(), 48.0);
  EXPECT_EQ(indented.textIndent(), -24.0);
  EXPECT_EQ(indented.topMargin(), 10.0);
  EXPECT_EQ(indented.bottomMargin(), 20.0);
  // \pard before "plain" drops the indents of the paragraphs above.
  EXPECT_EQ(doc->findBlockByNumber(6).blockFormat().leftMargin(), 0.0);
}

TEST(RtfFormatting, LineTabAndParagraphBreaksAndATrailingParIsNoExtraLine) {
  // Two \par in a row leave one empty line, and the final \par no extra one.
  EXPECT_EQ(text(plain(R"({\rtf1 a\line b\tab c\par\par d\par})")), "a\nb\tc\n\nd");
  const auto doc = rtf(R"({\rtf1 a\line b\par})");
  EXPECT_EQ(doc->blockCount(), 1);
  // \line stays inside its block as U+2028, which toPlainText shows as "\n".
  EXPECT_EQ(doc->begin().text(), QStringLiteral("a\u2028b"));
}

TEST(RtfFormatting, GroupsRestoreCharacterAndParagraphState) {
  const auto doc = rtf(R"({\rtf1\fs20 a{\b b{\i c{\ul\fs40 d}e}f}g{\qc\pard\b h\par}i\par})");
  // Each closing brace restores the state from before its group: italic begun in {\i c...} ends
  // before "f", and bold begun in the paragraph group ends before "i".
  EXPECT_EQ(text(marked(*doc, isBold)), "a[bcdef]g[h]|i");
  EXPECT_EQ(text(marked(*doc, [](auto &f) { return f.fontItalic(); })), "ab[cde]fgh|i");
  EXPECT_EQ(text(marked(*doc, [](auto &f) { return f.fontUnderline(); })), "abc[d]efgh|i");
  // \fs40 holds only inside the innermost group, so "d" alone is not at the \fs20 size.
  EXPECT_EQ(text(marked(*doc, [](auto &f) { return f.fontPointSize() == 10.0; })),
            "[abc]d[efgh]|[i]");
}

// ---------------------------------------------------------------- characters

TEST(RtfCharacters, HexEscapesReadInTheDocumentCodePage) {
  // \ansicpg1251 picks the code page that every \'hh escape is read in.
  EXPECT_EQ(text(plain(R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2, \'a8\'b8 \'b9})")),
            "Привет, Ёё №");
  // With no \ansicpg the escapes read as code page 1252 would, \'80 included.
  EXPECT_EQ(text(plain(R"({\rtf1\ansi \'c7\'e4 \'80})")), "Çä €");
  EXPECT_EQ(text(plain(R"({\rtf1\ansi\ansicpg1252 caf\'e9})")), "café");
}

TEST(RtfCharacters, AFontsCharsetDecidesOverTheDocumentCodePage) {
  const QByteArray doc = R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial;})"
                         R"({\f2\fcharset161 Arial;}{\f3\fcharset1 Arial;})"
                         R"({\f4\fcharset0\cpg1251 Arial;}})"
                         R"(\f0\'e4 \f1\'e4 \f2\'e4 \f3\'e4 \f4\'e4})";
  // \f0 has no charset and keeps the document's page; \fcharset204 and 161 choose their own pages,
  // \fcharset1 falls back to the document's, and \cpg1251 on a font outranks its \fcharset0.
  EXPECT_EQ(text(plain(doc)), "ä д δ ä д");
}

TEST(RtfCharacters, DoubleByteCodePagesJoinLeadAndTrailBytes) {
  // Skipped rather than failed when the Qt build has neither decoder name.
  if (!QStringDecoder("windows-31j").isValid() && !QStringDecoder("Shift_JIS").isValid())
    GTEST_SKIP() << "this Qt has no Shift_JIS";
  // Each pair of escapes, lead then trail, makes one character.
  EXPECT_EQ(text(plain(R"({\rtf1\ansi\ansicpg932 \'82\'a0\'82\'a2 \'93\'fa\'96\'7b})")),
            "あい 日本");
  // The trail byte may be a plain character: 82 60 is a fullwidth A.
  EXPECT_EQ(text(plain(R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 MS Mincho;}}\f0\'82`})")), "Ａ");
}

TEST(RtfCharacters, MacRomanByTheMacCharsetItsCodePageOrAFont) {
  // The same seven characters are expected from each of the three heads below.
  const QString expected = QString::fromUtf16(u"\u00e4\u00e9\u2022\u201c\u201d\u20ac\u00df");
  for (const char *doc :
       {R"({\rtf1\mac \'8a\'8e\'a5\'d2\'d3\'db\'a7})",
        R"({\rtf1\ansi\ansicpg10000 \'8a\'8e\'a5\'d2\'d3\'db\'a7})",
        R"({\rtf1\ansi{\fonttbl{\f0\fcharset77 Times;}}\f0\'8a\'8e\'a5\'d2\'d3\'db\'a7})"})
    EXPECT_EQ(text(plain(doc)), text(expected)) << doc;
}

TEST(RtfCharacters, MacJapaneseIsShiftJisWithApplesOwnSingleBytes) {
  if (!QStringDecoder("Shift_JIS").isValid())
    GTEST_SKIP() << "this Qt has no Shift_JIS";
  // Lead and trail bytes join across escapes, a trail byte may be a plain
  // character; 0xFD..0xFF and 0xA0 are Apple's, 0xB1 a half-width katakana.
  const QString expected =
      QString::fromUtf16(u"\u3042\u3044 \u65e5\u672c\uff21\u00a9\u2122\u2026\u00a0\uff71A");
  // Shared by both heads; its bytes cover lead-trail pairs, a plain-character trail, the single
  // bytes the comment above names and a final plain A.
  const QByteArray body = R"(\'82\'a0\'82\'a2 \'93\'fa\'96\'7b\'82`\'fd\'fe\'ff\'a0\'b1A})";
  for (const QByteArray &head : {QByteArray(R"({\rtf1\ansi\ansicpg10001 )"),
                                 QByteArray(R"({\rtf1\mac{\fonttbl{\f0\fcharset78 Osaka;}}\f0 )")})
    EXPECT_EQ(text(rtf(head + body)->toRawText()), text(expected)) << head.toStdString();
  // A lead byte with nothing after it is one unknown character.
  EXPECT_EQ(text(plain(R"({\rtf1\ansicpg10001 a\'82})")), "a\xef\xbf\xbd");
}

TEST(RtfCharacters, UnicodeEscapesSkipTheirFallbackCharacters) {
  EXPECT_EQ(text(plain(R"({\rtf1\uc1\u1055?\u1088?\u1080?\u1074?\u1077?\u1090?!})")), "Привет!");
  // \ucN counts a hex escape or a control word as one fallback character.
  EXPECT_EQ(text(plain(R"({\rtf1\ansi\uc2\u1071\'3f\'3fa\u1071\emdash\bullet b})")), "ЯaЯb");
  EXPECT_EQ(text(plain(R"({\rtf1\uc0\u1071 x})")), "Яx");
  // The default is one, and the count belongs to the group.
  EXPECT_EQ(text(plain(R"({\rtf1\u1071xy{\uc3\u1071abcd}\u1071?z})")), "ЯyЯdЯz");
  // A group boundary ends the fallback early.
  EXPECT_EQ(text(plain(R"({\rtf1\uc5\u1071{ab}cd})")), "Яabcd");
  // Values above 32767 come as negative numbers; pairs make one character.
  EXPECT_EQ(text(plain(R"({\rtf1\u-3?\u-10179?\u-8704?})")), "\xef\xbf\xbd\xf0\x9f\x98\x80");
  EXPECT_EQ(text(plain(R"({\rtf1 x\u8212\'97y})")), "x\xe2\x80\x94y");
}

TEST(RtfCharacters, SymbolWordsAndEscapedCharacters) {
  EXPECT_EQ(text(plain(R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})")),
            "—–•‘’“”");
  // begin().text() keeps \~ as U+00A0 and \_ as U+2011, which toPlainText would alter; \\, \{ and
  // \} stand for their own characters.
  EXPECT_EQ(text(rtf(R"({\rtf1 a\\b\{c\}d\~e\_f})")->begin().text()), "a\\b{c}d\xc2\xa0"
                                                                      "e\xe2\x80\x91"
                                                                      "f");
  // Line ends in the source are not text; an escaped one is a paragraph.
  EXPECT_EQ(text(plain("{\\rtf1 a\r\nb\nc\\\nd}")), "abc\nd");
}

// ---------------------------------------------------------------- structure

TEST(RtfStructure, DestinationsThatAreNotTheDocumentAreSkipped) {
  // Info, stylesheet, header, footer and \* groups, nested ones included, add no text.
  const QByteArray doc =
      R"({\rtf1{\info{\title T}{\author A}}{\stylesheet{\s1 Heading;}}{\header H}{\footer F})"
      R"({\*\generator G;}{\*\unknownthing U{\b nested}}{\pict\wmetafile8 0102{}03})"
      R"({\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}} body{\*\bkmkstart b}.)"
      R"({\object\objemb{\objclass Word}{\*\objdata 0102}{\result  kept}}})";
  // A field shows its result, an object the rendering it keeps for readers.
  EXPECT_EQ(text(plain(doc)), "[рисунок]shown body. kept");
}

TEST(RtfStructure, TablesBecomeRealTables) {
  // The second row's last cell holds a \par, giving one cell two paragraphs.
  const auto doc = rtf(R"({\rtf1 Before\par\trowd\cellx1500\cellx3000)"
                       R"(\pard\intbl A1\cell\b B1\b0\cell\row)"
                       R"(\trowd\cellx1500\cellx3000\pard\intbl A2\cell B2\par more\cell\row)"
                       R"(\pard After\par})");
  QTextTable *table = firstTable(*doc);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows(), 2);
  ASSERT_EQ(table->columns(), 2);
  EXPECT_EQ(text(cellText(table, 0, 0)), "A1");
  EXPECT_EQ(text(cellText(table, 0, 1)), "B1");
  EXPECT_EQ(text(cellText(table, 1, 0)), "A2");
  // U+2029 is selectedText's paragraph break inside the cell.
  EXPECT_EQ(text(cellText(table, 1, 1)), "B2\u2029more");
  EXPECT_TRUE(isBold(formatOf(*doc, "B1")));
  EXPECT_EQ(doc->begin().text(), "Before");
  EXPECT_EQ(doc->lastBlock().text(), "After");
  // The table lies between the "Before" and "After" paragraphs, not after them.
  EXPECT_LT(table->firstPosition(), doc->find("After").selectionStart());
}

TEST(RtfStructure, TableRowsWiderThanTheirDefinitionGrowWithinBounds) {
  // The row definition gives one \cellx, yet the first row holds three cells and the second
  // kMaxRtfTableColumns + 10.
  QByteArray doc = R"({\rtf1\trowd\cellx1000\pard\intbl a\cell b\cell c\cell\row )";
  for (int i = 0; i < kMaxRtfTableColumns + 10; ++i)
    doc += "x\\cell ";
  doc += "\\row}";
  const auto read = rtf(doc);
  QTextTable *table = firstTable(*read);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows(), 2);
  // Columns stop at kMaxRtfTableColumns however many cells a row holds.
  ASSERT_EQ(table->columns(), kMaxRtfTableColumns);
  EXPECT_EQ(text(cellText(table, 0, 2)), "c");
  // The kMaxRtfTableColumns + 10 cells of the second row fill the first kMaxRtfTableColumns - 1
  // columns one each; the last column takes the remaining 11, so no "x" is lost.
  EXPECT_EQ(cellText(table, 1, kMaxRtfTableColumns - 1).count(u'x'), 11);
}

TEST(RtfStructure, LongTablesContinueAsFurtherTablesAndKeepEveryCell) {
  // Two cells per row, so kMaxRtfTableCells / 2 rows fill one table and the other 5 rows must
  // start another.
  const int rows = int(kMaxRtfTableCells / 2) + 5;
  QByteArray doc = R"({\rtf1\trowd\cellx1000\cellx2000\pard)";
  for (int i = 0; i < rows; ++i)
    doc += "\\intbl a\\cell b\\cell\\row ";
  doc += "\\pard end}";
  const auto read = rtf(doc);
  const QList<QTextFrame *> frames = read->rootFrame()->childFrames();
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(qobject_cast<QTextTable *>(frames[0])->rows(), int(kMaxRtfTableCells / 2));
  EXPECT_EQ(qobject_cast<QTextTable *>(frames[1])->rows(), 5);
  const QString plainText = read->toPlainText();
  // Every cell's text survives the split into two tables.
  EXPECT_EQ(plainText.count(u'a'), rows);
  EXPECT_EQ(plainText.count(u'b'), rows);
  EXPECT_EQ(read->lastBlock().text(), "end");
}

TEST(RtfStructure, TablesBeyondTheirLimitAreReadAsText) {
  QByteArray doc = "{\\rtf1 ";
  // Each round writes a one-row table followed by a "p" paragraph, kMaxRtfTables + 2 tables in
  // all.
  for (int i = 0; i < kMaxRtfTables + 2; ++i)
    doc += "\\trowd\\cellx100\\cellx200\\pard\\intbl a\\cell b\\cell\\row\\pard p\\par ";
  doc += "}";
  const auto read = rtf(doc);
  // Only kMaxRtfTables tables are built; the rest stay in the document as text.
  EXPECT_EQ(read->rootFrame()->childFrames().size(), kMaxRtfTables);
  EXPECT_EQ(text(read->lastBlock().text()), "p");
  // A table past the limit reads as text, each \cell a tab and \row the paragraph end, giving
  // "a\tb\t" before the last "p".
  EXPECT_EQ(text(read->lastBlock().previous().text()), "a\tb\t");
}

TEST(RtfStructure, CellsAndRowsOutsideATableAreTabsAndParagraphs) {
  // Outside a table \cell and \nestcell become tabs and \row a paragraph break.
  EXPECT_EQ(text(plain(R"({\rtf1 a\cell b\row c\nestcell d})")), "a\tb\nc\td");
}

// ---------------------------------------------------------------- pictures

// An image drawn in the document: its format and the resource it names.
struct DrawnImage {
  // The image character's format, whose width and height are the size it is drawn at.
  QTextImageFormat format;
  // The resource the format names, as a QImage; null when no such resource exists.
  QImage image;
};

// Adds one entry per character of an image fragment, since several image characters can share one
// fragment; each looks up its image through the format's name.
std::vector<DrawnImage> drawnImages(const QTextDocument &document) {
  std::vector<DrawnImage> drawn;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat())
        continue;
      const QTextImageFormat image = format.toImageFormat();
      for (int i = 0; i < it.fragment().length(); ++i)
        drawn.push_back(
            {image,
             document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>()});
    }
  return drawn;
}

// A picture whose pixels tell their place: each square of `side` pixels one
// colour.
QImage squares(int width, int height, int side = 8) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(
          x, y, qRgb(x / side * 50 % 256, y / side * 70 % 256, (x / side + y / side) % 2 * 200));
  return image;
}

using quillon::test::encoded;

// The largest difference of a colour channel between two pictures of one
// size; 256 when their sizes differ.
int largestDifference(const QImage &a, const QImage &b) {
  // 256 exceeds any channel difference, which is at most 255, so a size mismatch fails every bound
  // a test can set.
  if (a.size() != b.size())
    return 256;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

// Low byte first: 0x0300 is written as 00 03.
void putU16(QByteArray &out, int word) {
  out.append(char(word & 0xFF)).append(char((word >> 8) & 0xFF));
}

// A metafile as RTF holds it, without the placeable header: a window of
// 200 by 100 units, its left half red and its right half blue.
QByteArray halvesMetafile() {
  QByteArray records;
  // Each record is its length in 16-bit words (three header words plus its parameters) as a low
  // and a high word, then its function and parameters; a Rectangle with four parameters is 7
  // words, 14 bytes.
  const auto record = [&](int function, std::initializer_list<int> params) {
    putU16(records, int(3 + params.size()));
    putU16(records, 0);
    putU16(records, function);
    for (const int p : params)
      putU16(records, p);
  };
  // \wmetafile8 in the tests names the same anisotropic mode these records set.
  record(0x0103, {8});             // SetMapMode MM_ANISOTROPIC
  record(0x020B, {0, 0});          // SetWindowOrg
  record(0x020C, {100, 200});      // SetWindowExt: y, x
  record(0x02FA, {5, 0, 0, 0, 0}); // CreatePenIndirect PS_NULL
  record(0x012D, {0});
  record(0x02FC, {0, 0x00FF, 0x0000, 0}); // CreateBrushIndirect red
  record(0x012D, {1});
  record(0x041B, {100, 100, 0, 0});       // Rectangle: bottom, right, top, left
  record(0x02FC, {0, 0x0000, 0x00FF, 0}); // blue
  record(0x012D, {2});
  record(0x041B, {100, 200, 0, 100});
  record(0x0000, {}); // end of file
  // The header: type 1, a header of 9 words, version 0x0300, then the file's length in words, 9
  // plus the records' bytes halved, split low and high.
  QByteArray header;
  putU16(header, 1);
  putU16(header, 9);
  putU16(header, 0x0300);
  putU16(header, int((9 + records.size() / 2) & 0xFFFF));
  putU16(header, int((9 + records.size() / 2) >> 16));
  putU16(header, 3);
  putU16(header, 6);
  putU16(header, 0);
  putU16(header, 0);
  return header + records;
}

TEST(RtfPictures, PngIsDrawnAtItsGoalSizeWithItsOwnPixels) {
  const QImage source = squares(40, 32);
  // encoded gives an empty array when the format cannot be written, checked next.
  const QByteArray png = encoded(source, "PNG");
  ASSERT_FALSE(png.isEmpty());
  // 600 by 480 twips are 40 by 32 pixels; hex may be split across lines.
  QByteArray hex = png.toHex();
  // The CR LF lands in the middle of the hex, so the reader must step over line ends inside
  // picture data.
  hex.insert(hex.size() / 2, "\r\n");
  const auto doc = rtf(R"({\rtf1 before {\pict\pngblip\picw40\pich32\picwgoal600\pichgoal480 )" +
                       hex + "} after}");
  const auto images = drawnImages(*doc);
  ASSERT_EQ(images.size(), 1u);
  // \picwgoal600 is 600 / 15 = 40 pixels and \pichgoal480 is 32; the goal decides the drawn size.
  EXPECT_EQ(images[0].format.width(), 40);
  EXPECT_EQ(images[0].format.height(), 32);
  // Converted first so the comparison ignores which pixel format the decoder chose.
  EXPECT_EQ(images[0].image.convertToFormat(QImage::Format_RGB32), source);
  // The picture takes one character in the text, U+FFFC, between the words around it.
  EXPECT_EQ(text(doc->toPlainText()), "before \xef\xbf\xbc after");

  // Without a goal the picture's own size, scaled by the percentages given.
  const auto scaled = rtf(R"({\rtf1{\pict\pngblip\picscalex50\picscaley200 )" + png.toHex() + "}}");
  const auto scaledImages = drawnImages(*scaled);
  ASSERT_EQ(scaledImages.size(), 1u);
  // Without a goal the picture's own 40 by 32 is scaled: 50% of 40 is 20 and 200% of 32 is 64,
  // while its pixels stay unscaled.
  EXPECT_EQ(scaledImages[0].format.width(), 20);
  EXPECT_EQ(scaledImages[0].format.height(), 64);
  EXPECT_EQ(scaledImages[0].image.convertToFormat(QImage::Format_RGB32), source);

  // \binN holds the bytes themselves.
  const auto binary =
      rtf("{\\rtf1{\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}x}");
  const auto binaryImages = drawnImages(*binary);
  ASSERT_EQ(binaryImages.size(), 1u);
  EXPECT_EQ(binaryImages[0].image.convertToFormat(QImage::Format_RGB32), source);
  // The "x" after the group is still read, so \bin took exactly its count of bytes.
  EXPECT_TRUE(binary->toPlainText().endsWith(u'x'));
}

TEST(RtfPictures, JpegIsDrawnWithItsPixels) {
  // Squares as large as the JPEG's colour blocks keep their colours.
  const QImage source = squares(96, 48, 16);
  // Highest quality keeps the squares' colours close enough for the bound of 8 below.
  const QByteArray jpeg = encoded(source, "JPG", 100);
  if (jpeg.isEmpty())
    GTEST_SKIP() << "this Qt writes no JPEG";
  const auto doc = rtf(R"({\rtf1{\pict\jpegblip\picwgoal1440\pichgoal720 )" + jpeg.toHex() + "}}");
  const auto images = drawnImages(*doc);
  ASSERT_EQ(images.size(), 1u);
  // 1440 twips by 720 are 96 by 48 pixels.
  EXPECT_EQ(images[0].format.width(), 96); // an inch
  EXPECT_EQ(images[0].format.height(), 48);
  // Colour is smoothed across the squares' edges; their middles keep it.
  ASSERT_EQ(images[0].image.size(), source.size());
  // Each sampled 8 by 8 region starts 4 pixels inside its 16-pixel square, so it stays clear of
  // the blurred edges.
  for (int y = 4; y < source.height(); y += 16)
    for (int x = 4; x < source.width(); x += 16) {
      const QRect middle(x, y, 8, 8);
      EXPECT_LE(largestDifference(images[0].image.copy(middle), source.copy(middle)), 8)
          << "the square at " << x << "," << y;
    }
}

TEST(RtfPictures, MetafilesWithoutTheirPlaceableHeaderAreDrawnAtTheirSize) {
  const QByteArray wmf = halvesMetafile().toHex();
  // 5292 by 2646 hundredths of a millimetre are 200 by 100 pixels.
  for (const QByteArray &size : {QByteArray(R"(\picw5292\pich2646)"),
                                 QByteArray(R"(\picw1000\pich1000\picwgoal3000\pichgoal1500)")}) {
    // In the second size the goal of 3000 by 1500 twips, 200 by 100 pixels, outranks \picw and
    // \pich of 1000.
    const auto doc = rtf(R"({\rtf1{\pict\wmetafile8)" + size + " " + wmf + "}}");
    const auto images = drawnImages(*doc);
    ASSERT_EQ(images.size(), 1u) << size.toStdString();
    EXPECT_EQ(images[0].format.width(), 200);
    EXPECT_EQ(images[0].format.height(), 100);
    const QImage &image = images[0].image;
    ASSERT_EQ(image.size(), QSize(200, 100));
    // Points in the left half, drawn by the red brush; those below lie in the right half, drawn
    // blue.
    for (const QPoint at : {QPoint(5, 5), QPoint(50, 50), QPoint(95, 95)})
      EXPECT_EQ(image.pixel(at), qRgb(255, 0, 0)) << at.x() << "," << at.y();
    for (const QPoint at : {QPoint(105, 5), QPoint(150, 50), QPoint(194, 94)})
      EXPECT_EQ(image.pixel(at), qRgb(0, 0, 255)) << at.x() << "," << at.y();
  }
  // Drawn at the scaled size, not stretched from the unscaled one.
  const auto half =
      rtf(R"({\rtf1{\pict\wmetafile8\picw5292\pich2646\picscalex50\picscaley50 )" + wmf + "}}");
  const auto images = drawnImages(*half);
  ASSERT_EQ(images.size(), 1u);
  // 50% of the 200 by 100 size is 100 by 50, and the halves keep their colours at that size.
  EXPECT_EQ(images[0].image.size(), QSize(100, 50));
  EXPECT_EQ(images[0].image.pixel(25, 25), qRgb(255, 0, 0));
  EXPECT_EQ(images[0].image.pixel(75, 25), qRgb(0, 0, 255));
}

TEST(RtfPictures, PackedBitmapsAreDrawnBottomRowFirst) {
  // 2 by 2 at 24 bits: rows of 4 bytes, the bottom row first, blue first.
  const QByteArray dib = "28000000020000000200000001001800000000001000000000000000000000000000"
                         "000000000000"
                         "0000ff00ff000000"
                         "ff0000ffffff0000";
  // \dibitmap0 holds the packed bitmap as hex, \picw and \pich giving its size in pixels.
  const auto doc = rtf(R"({\rtf1{\pict\dibitmap0\picw2\pich2 )" + dib + "}}");
  const auto images = drawnImages(*doc);
  ASSERT_EQ(images.size(), 1u);
  const QImage &image = images[0].image;
  ASSERT_EQ(image.size(), QSize(2, 2));
  // The top row comes from the last row in the data.
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(0, 1), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 1), qRgb(0, 255, 0));
}

TEST(RtfPictures, AShapePictureIsShownAndItsFallbackIsNot) {
  const QByteArray png = encoded(squares(16, 16), "PNG").toHex();
  const QByteArray wmf = halvesMetafile().toHex();
  // A \shppict picture followed by a \nonshppict fallback.
  const auto doc = rtf(R"({\rtf1 a{\*\shppict{\pict\pngblip )" + png +
                       R"(}}{\nonshppict{\pict\wmetafile8\picw5292\pich2646 )" + wmf + "}}b}");
  const auto images = drawnImages(*doc);
  ASSERT_EQ(images.size(), 1u);
  // Only the 16 by 16 PNG is drawn, not the 200 by 100 metafile.
  EXPECT_EQ(images[0].image.size(), QSize(16, 16));
  EXPECT_EQ(text(doc->toPlainText()), "a\xef\xbf\xbc"
                                      "b");
  // A fallback with no shape picture before it is all there is.
  const auto alone = rtf(R"({\rtf1{\nonshppict{\pict\wmetafile8\picw5292\pich2646 )" + wmf + "}}}");
  const auto aloneImages = drawnImages(*alone);
  ASSERT_EQ(aloneImages.size(), 1u);
  // Alone, the fallback metafile is drawn at its own size.
  EXPECT_EQ(aloneImages[0].image.size(), QSize(200, 100));
}

TEST(RtfPictures, PicturesInTableCellsStayInTheirCells) {
  const QByteArray png = encoded(squares(8, 8), "PNG").toHex();
  const auto doc = rtf(R"({\rtf1\trowd\cellx1000\cellx2000\pard\intbl a\cell{\pict\pngblip )" +
                       png + R"(}\cell\row})");
  QTextTable *table = firstTable(*doc);
  ASSERT_NE(table, nullptr);
  // The picture's one character sits inside the second cell, not after the table.
  EXPECT_EQ(text(cellText(table, 0, 1)), "\xef\xbf\xbc");
  EXPECT_EQ(drawnImages(*doc).size(), 1u);
}

TEST(RtfPictures, PicturesThatCannotBeShownLeaveAPlaceholder) {
  const QByteArray png = encoded(squares(8, 8), "PNG");
  const QByteArray wmf = halvesMetafile();
  // Each entry is a \pict body the reader cannot draw: cut-off data, headers alone, no data,
  // unknown bytes, a metafile cut short or without a size, and the other formats listed.
  for (const QByteArray &picture : QList<QByteArray>{
           R"(\pngblip )" + png.left(png.size() / 2).toHex(), // cut short
           R"(\pngblip 89504e470d0a1a0a)",
           R"(\jpegblip ffd8ffe000104a464946)",
           R"(\pngblip )",                                             // no data
           R"(\pngblip 0102030405060708)",                             // no picture at all
           R"(\wmetafile8\picw5292\pich2646 )" + wmf.left(40).toHex(), // records cut off
           R"(\wmetafile8 )" + wmf.toHex(),                            // no size
           R"(\emfblip 0100000050000000)",
           R"(\macpict 0000)",
           R"(\dibitmap0 28000000ffffff7f)",
       }) {
    const auto doc = rtf(R"({\rtf1 a{\pict)" + picture + "}b}");
    // Each undrawable picture leaves the same placeholder text, with no image drawn.
    EXPECT_EQ(text(doc->toPlainText()), "a[рисунок]b") << picture.left(60).toStdString();
    EXPECT_TRUE(drawnImages(*doc).empty());
  }
}

TEST(RtfPictures, ADocumentsPicturesShareABoundedAmountOfMemory) {
  // Each 2000 by 2000 pixels at 4 bytes: four fit, the fifth does not.
  const QByteArray wmf = halvesMetafile().toHex();
  QByteArray doc = "{\\rtf1 ";
  // Five metafiles with goals of 30000 twips, 2000 pixels on each side.
  for (int i = 0; i < 5; ++i)
    doc += R"({\pict\wmetafile8\picwgoal30000\pichgoal30000 )" + wmf + "}";
  doc += "}";
  // At 4 bytes a pixel one picture takes 16,000,000 bytes: four fit within kMaxRtfPictureBytes,
  // five do not.
  static_assert(4 * qint64(2000) * 2000 * 4 <= kMaxRtfPictureBytes);
  static_assert(5 * qint64(2000) * 2000 * 4 > kMaxRtfPictureBytes);
  const auto read = rtf(doc);
  EXPECT_EQ(drawnImages(*read).size(), 4u);
  // The fifth picture, over the budget, leaves the placeholder text that ends the document's text.
  EXPECT_TRUE(read->toPlainText().endsWith(QStringLiteral("[рисунок]")));
}

// ---------------------------------------------------------------- hidden text

TEST(RtfHiddenText, HiddenTextIsNotShownUntilItEndsOrItsGroupCloses) {
  // {\v hidden} ends at its closing brace, "c" ends at \v0, and \plain ends the hiding of "e".
  EXPECT_EQ(text(plain(R"({\rtf1 a{\v hidden}b \v c\v0 d\v e\plain f})")), "ab df");
  // Escapes, Unicode and symbols are hidden as plain characters are.
  EXPECT_EQ(text(plain(R"({\rtf1 a\v\'e4\u1071?\emdash\tab\v0 b})")), "ab");
  // A hidden paragraph mark joins its paragraph to the next.
  EXPECT_EQ(text(plain(R"({\rtf1 one{\v two\par}three\par four})")), "onethree\nfour");
  // A hidden picture is neither drawn nor replaced.
  const QByteArray png = encoded(squares(8, 8), "PNG").toHex();
  // The picture is hidden by the \v in its enclosing group.
  const auto doc = rtf(R"({\rtf1 a{\v{\pict\pngblip )" + png + "}}b}");
  EXPECT_TRUE(drawnImages(*doc).empty());
  EXPECT_EQ(text(doc->toPlainText()), "ab");
}

// ---------------------------------------------------------------- robustness

TEST(RtfRobustness, OnlyBytesBeginningWithTheRtfGroupAreRtf) {
  // Rejected: empty input, "{" alone, a cut-off word, leading whitespace, a byte-order mark, upper
  // case and a group other than \rtf.
  for (const QByteArray &bytes :
       {QByteArray(), QByteArray("{"), QByteArray("{\\rt"), QByteArray(" {\\rtf1 x}"),
        QByteArray("\xef\xbb\xbf{\\rtf1 x}"), QByteArray("{\\RTF1 x}"), QByteArray("plain text"),
        QByteArray("{\\pict}")})
    EXPECT_FALSE(readRtf(bytes).has_value()) << bytes.toStdString();
  // "{\rtf" with no version and no closing brace is accepted, giving an empty document.
  EXPECT_TRUE(readRtf("{\\rtf").has_value());
  EXPECT_EQ(text(plain("{\\rtf")), "");
}

TEST(RtfRobustness, BinaryDataIsSkippedByItsLengthBoundedByTheInput) {
  // Braces inside binary data are data, not groups.
  EXPECT_EQ(text(plain("{\\rtf1 a{\\*\\objdata\\bin4 {{{{}b}")), "ab");
  // Binary data in the body is skipped too: \bin3 takes "xyz".
  EXPECT_EQ(text(plain("{\\rtf1 a\\bin3 xyzb}")), "ab");
  // A count past the input's end, one too large for an int, a negative one and a missing one each
  // still give a document that begins with "a".
  for (const char *bytes : {"{\\rtf1 a\\bin999999999 xyz}", "{\\rtf1 a\\bin2147483647999",
                            "{\\rtf1 a\\bin-5 b}", "{\\rtf1 a\\bin"}) {
    const auto doc = readRtf(bytes);
    ASSERT_TRUE(doc.has_value()) << bytes;
    EXPECT_TRUE((*doc)->toPlainText().startsWith(u'a')) << bytes;
  }
  // A negative count takes no bytes; the space after it only ends the word, so " b" shows as "b".
  EXPECT_EQ(text(plain("{\\rtf1 a\\bin-5 b}")), "ab");
}

TEST(RtfRobustness, DeepNestingKeepsTheOuterState) {
  // 100000 groups that never close.
  const QByteArray open(100000, '{');
  // Text after the unclosed groups is kept.
  EXPECT_EQ(text(plain("{\\rtf1 x" + open + "y")), "xy");
  EXPECT_EQ(text(plain("{\\rtf1 x" + open + "y" + QByteArray(100000, '}') + "z}")), "xyz");

  // Beyond the depth bound groups are flattened, not lost.
  const int deep = kMaxRtfDepth + 500;
  // "ignored" follows the document's own closing brace and is not read.
  const auto doc =
      rtf("{\\rtf1 a" + QByteArray(deep, '{') + "\\b b" + QByteArray(deep, '}') + "c}" + "ignored");
  // Even past kMaxRtfDepth the \b stays inside its groups: "c" after them is not bold.
  EXPECT_EQ(text(marked(*doc, isBold)), "a[b]c");
}

// Each of these took time in proportion to the square of its length when
// the document was laid out or a table regrown after every insertion; the
// time itself is a benchmark figure (quillon-bench, section "text").
TEST(RtfRobustness, LargeDocumentsAreReadWholeWithoutBeingLaidOut) {
  // Each unit holds one "x", so every document must show exactly n of them.
  const int n = 20000;
  for (const char *unit : {"{\\b x}y", "x\\par ", "\\intbl x\\cell y\\cell\\row ",
                           "\\intbl x\\cell ", "\\pard\\intbl x\\cell\\row\\pard y\\par "}) {
    // Every document opens with a two-cell row definition, so the \intbl units form table rows.
    QByteArray doc = "{\\rtf1\\trowd\\cellx100\\cellx200 ";
    for (int i = 0; i < n; ++i)
      doc += unit;
    doc += "}";
    const auto read = rtf(doc);
    EXPECT_EQ(read->toPlainText().count(u'x'), n) << unit;
    // A document gets its layout object when it is first laid out; reading
    // must leave that to the pane that shows it.
    EXPECT_TRUE(read->findChildren<QAbstractTextDocumentLayout *>().isEmpty()) << unit;
  }
}

TEST(RtfRobustness, UnbalancedBracesEndOrCloseTheDocument) {
  // The document's group closes at its own brace; what follows is not read.
  EXPECT_EQ(text(plain("{\\rtf1 a}b}c")), "a");
  // The document ends at the brace closing \rtf1; the extra braces, "c" and "{" are not read.
  EXPECT_EQ(text(plain("{\\rtf1 a{\\b b}}}}c{")), "ab");
  // Missing closing braces keep what was read.
  EXPECT_EQ(text(plain("{\\rtf1 a{\\b b{\\i c")), "abc");
}

TEST(RtfRobustness, TruncatedAndOversizedControlWords) {
  // Each input ends inside a control word, escape or destination; the "a" before it is kept.
  for (const char *bytes : {"{\\rtf1 a\\", "{\\rtf1 a\\'", "{\\rtf1 a\\'4", "{\\rtf1 a\\u",
                            "{\\rtf1 a\\u-", "{\\rtf1 a\\b", "{\\rtf1 a\\fs-", "{\\rtf1 a{\\*",
                            "{\\rtf1 a{\\fonttbl{\\f0 Ari", "{\\rtf1 a{\\colortbl\\red300"})
    EXPECT_EQ(text(plain(bytes)).substr(0, 1), "a") << bytes;
  // One hex digit is a byte of its own, here a control character, dropped.
  EXPECT_EQ(text(plain("{\\rtf1 a\\'4")), "a");
  // \'4 takes the one hex digit and leaves "g" as text.
  EXPECT_EQ(text(plain("{\\rtf1 \\'4g}")), "g");
  // Parameters saturate; an overlong word is an unknown one, skipped whole.
  const auto doc = rtf("{\\rtf1\\fs99999999999999999999 big\\u99999999999?x"
                       "\\li-99999999999\\uc99999999999 y\\" +
                       QByteArray(100000, 'q') + "10 z}");
  // The huge \fs yields 1638 points, 3276 half-points.
  EXPECT_EQ(formatOf(*doc, "big").fontPointSize(), 1638.0);
  // The huge negative \li yields -22 inches, -2112 pixels.
  EXPECT_EQ(doc->begin().blockFormat().leftMargin(), -22 * 96.0);
  EXPECT_EQ(text(doc->toPlainText()), "big\xef\xbf\xbdxyz");
}

TEST(RtfRobustness, NulAndControlBytesDoNotBreakTheDocumentStructure) {
  // U+FDD0 and U+FDD1 mark frames inside a document; U+2029 ends a block.
  QByteArray bytes("{\\rtf1 a");
  bytes += '\0';
  bytes += "b\x01\\'00c\\'0d\\'0ad\\u-560?\\u-559?\\u8233?e}";
  const auto doc = rtf(bytes);
  // The NUL, the 0x01 and the \'00, \'0d and \'0a bytes are dropped, U+FDD0 and U+FDD1 become
  // U+FFFD and U+2029 becomes U+2028, which stays inside the block.
  EXPECT_EQ(text(doc->begin().text()), "abcd\xef\xbf\xbd\xef\xbf\xbd\xe2\x80\xa8"
                                       "e");
  EXPECT_EQ(doc->blockCount(), 1);
  EXPECT_EQ(doc->rootFrame()->childFrames().size(), 0);
}

TEST(RtfRobustness, MutatedDocumentsNeverCrash) {
  const QByteArray seed = R"({\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fcharset204 Arial;}})"
                          R"({\colortbl ;\red1\green2\blue3;}\uc1\pard\qc\b\'cf\u1088?\cf1 x)"
                          R"({\*\x y}\trowd\cellx100\intbl a\cell\row\bin2 {}\par})";
  // A fixed seed makes every round the same on each run, so a failure can be reproduced.
  QRandomGenerator random(12345);
  for (int round = 0; round < 3000; ++round) {
    QByteArray bytes = seed;
    const int edits = 1 + random.bounded(8);
    // At most eight edits, stopping once the bytes shrink to six.
    for (int e = 0; e < edits && bytes.size() > 6; ++e) {
      // Positions start at 5, so the "{\rtf" head is never changed and every mutation must still
      // be read as RTF.
      const int at = 5 + random.bounded(int(bytes.size()) - 5);
      switch (random.bounded(3)) {
      case 0:
        bytes[at] = char(random.bounded(256));
        break;
      case 1:
        // Removes up to five bytes.
        bytes.remove(at, random.bounded(6));
        break;
      default:
        // Inserts a copy of up to eleven bytes from anywhere in the current bytes.
        bytes.insert(at, bytes.mid(random.bounded(int(bytes.size())), random.bounded(12)));
        break;
      }
    }
    const auto doc = readRtf(bytes);
    ASSERT_TRUE(doc.has_value());
    (void)(*doc)->toPlainText();
  }
}

// ---------------------------------------------------------------- demo

const QString kMakeDemoDb = QStringLiteral(QUILLON_MAKE_DEMO_DB);

// Both of make-demo-db's RTF values, read back from the database it writes.
class DemoDatabaseRtf : public ::testing::Test {
protected:
  // Runs once for the whole suite: the tool writes a fresh database into a scratch folder and both
  // values are read back from it.
  static void SetUpTestSuite() {
    quillon::test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("demo.db"));
    QProcess tool;
    tool.start(kMakeDemoDb, {path});
    // The tool gets up to 120 seconds to finish.
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    sqlite3 *db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    // Each value is one row picked by its key; a missing row leaves the value empty and records a
    // failure.
    letter_ = value(db, "select Data from Docs where ID = 7");
    note_ = value(db, "select Body from Loose where Title = 'Записка'");
    sqlite3_close(db);
  }

  static QByteArray value(sqlite3 *db, const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    QByteArray bytes;
    // The blob pointer lasts only until the statement is finalized, so its bytes are copied into a
    // QByteArray first.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)),
                         sqlite3_column_bytes(stmt, 0));
    sqlite3_finalize(stmt);
    // An empty result means a failed prepare, no row or an empty value.
    EXPECT_FALSE(bytes.isEmpty()) << sql;
    return bytes;
  }

  // Static so SetUpTestSuite fills them once for every test in the suite.
  static inline QByteArray letter_;
  static inline QByteArray note_;
};

TEST_F(DemoDatabaseRtf, TheLetterReadsBackAsItsRussianText) {
  const auto doc = rtf(letter_);
  // Cyrillic from both \'hh escapes and Unicode escapes ends up in one text.
  EXPECT_EQ(text(doc->toPlainText()),
            "Quillon\n"
            "This letter has bold, italic and bold italic words, red and blue text, and a line "
            "under a word.\n"
            "Здравствуйте!\n"
            "Это письмо набрано в кодировке Windows-1251: жирный, курсив.\n"
            "Эта строка записана кодами Юникода: ёлка, щука, съезд.\n"
            "select  top 10 * from Docs\n"
            "Сердечно ваш, Quillon");
}

TEST_F(DemoDatabaseRtf, TheLetterKeepsItsFormatting) {
  const auto doc = rtf(letter_);
  EXPECT_TRUE(marked(*doc, isBold)
                  .startsWith("[Quillon]|This letter has [bold], italic and [bold italic] words"))
      << text(marked(*doc, isBold));
  EXPECT_TRUE(isBold(formatOf(*doc, "жирный")));
  EXPECT_FALSE(isBold(formatOf(*doc, "кодировке")));
  EXPECT_TRUE(formatOf(*doc, "курсив").fontItalic());
  EXPECT_TRUE(formatOf(*doc, "line").fontUnderline());
  EXPECT_EQ(formatOf(*doc, "red").foreground().color(), QColor(160, 0, 0));
  EXPECT_EQ(formatOf(*doc, "blue").foreground().color(), QColor(0, 70, 160));
  EXPECT_EQ(formatOf(*doc, "Quillon").fontPointSize(), 16.0);
  EXPECT_EQ(formatOf(*doc, "Quillon").fontFamilies().toStringList(), QStringList{"Arial"});
  EXPECT_EQ(formatOf(*doc, "select").fontFamilies().toStringList(), QStringList{"Courier New"});
  EXPECT_EQ(formatOf(*doc, "select").fontPointSize(), 10.0);
  const QList<Qt::Alignment> aligned = alignments(*doc);
  // Seven paragraphs, the first centred, the fourth left and the last right.
  ASSERT_EQ(aligned.size(), 7);
  EXPECT_EQ(aligned.first(), Qt::AlignHCenter);
  EXPECT_EQ(aligned[3], Qt::AlignLeft);
  EXPECT_EQ(aligned.last(), Qt::AlignRight);
  EXPECT_TRUE(formatOf(*doc, "Сердечно").fontItalic());
}

TEST_F(DemoDatabaseRtf, TheNoteInATextColumnIsFormattedToo) {
  // The second argument is the value's whole size; here it equals the bytes given, so no note is
  // added.
  const auto document = shownDocumentOf(note_, note_.size());
  EXPECT_EQ(text(document->toPlainText()), "Напоминание: полить цветок и позвонить домой.");
  EXPECT_TRUE(isBold(formatOf(*document, "Напоминание")));
  EXPECT_TRUE(formatOf(*document, "полить").fontItalic());
  // The note's size is 11 points.
  EXPECT_EQ(formatOf(*document, "домой").fontPointSize(), 11.0);
}

// ---------------------------------------------------------------- plain text

TEST(PlainText, EveryLineEndBecomesOneNewline) {
  const QString lf = plainTextOf("one\ntwo\n\nthree\n");
  EXPECT_EQ(text(lf), "one\ntwo\n\nthree\n");
  // CR LF, lone CR and LF all give the same text.
  EXPECT_EQ(plainTextOf("one\r\ntwo\r\n\r\nthree\r\n"), lf);
  EXPECT_EQ(plainTextOf("one\rtwo\r\rthree\r"), lf);
  // LF followed by CR counts as two line ends, giving the empty line.
  EXPECT_EQ(plainTextOf("one\r\ntwo\n\rthree\r"), lf);
  // A lone CR and then CR LF make two line ends, not one.
  EXPECT_EQ(text(plainTextOf("a\r\r\nb")), "a\n\nb");
  EXPECT_EQ(plainTextOf(QByteArray()), QString());
}

TEST(PlainText, ReadsUtf8ElseWindows1251) {
  EXPECT_EQ(text(plainTextOf("Тише едешь\r\n")), "Тише едешь\n");
  // A sequence cut off at the end of the bytes shown is left out.
  EXPECT_EQ(text(plainTextOf("Тише\xd0")), "Тише");
  // Bytes that are not UTF-8 are the 8-bit code page's, never boxes.
  EXPECT_EQ(text(plainTextOf("\xd2\xe8\xf8\xe5 \xe5\xe4\xe5\xf8\xfc")), "Тише едешь");
  // \xff is never valid UTF-8, so the whole value, its trailing \xd0 included, reads as 1251.
  EXPECT_EQ(text(plainTextOf("a\xff"
                             "b\xd0")),
            "aяbР");
}

// A text in each Unicode encoding, with and without its byte-order mark.
TEST(PlainText, ByteOrderMarksNameTheirEncodingAndAreNotShown) {
  // The sample includes a character outside the Basic Multilingual Plane, a surrogate pair in
  // UTF-16.
  const QString sample = QStringLiteral("Note: Привет, 𝄞 мир");
  using U = TextEncoding::Unicode;
  const std::pair<QStringConverter::Encoding, U> encodings[] = {
      {QStringConverter::Utf8, U::Utf8},       {QStringConverter::Utf16LE, U::Utf16LE},
      {QStringConverter::Utf16BE, U::Utf16BE}, {QStringConverter::Utf32LE, U::Utf32LE},
      {QStringConverter::Utf32BE, U::Utf32BE},
  };
  for (const auto &[qt, unicode] : encodings) {
    const TextEncoding encoding{unicode};
    SCOPED_TRACE(textEncodingName(encoding).toStdString());
    QStringEncoder withMark(qt, QStringConverter::Flag::WriteBom);
    const QByteArray marked = withMark.encode(sample);
    EXPECT_EQ(guessTextEncoding(marked), encoding);
    EXPECT_EQ(plainTextOf(marked), sample);
    // Cut off halfway through its last character: that character is left
    // out, nothing else is lost.
    EXPECT_EQ(plainTextOf(marked.chopped(1)), sample.chopped(1));
    // Chosen by the user, the same text reads the same without its mark.
    QStringEncoder bare(qt);
    // Without a mark the encoding is given explicitly and must read the same.
    EXPECT_EQ(plainTextOf(bare.encode(sample), encoding), sample);
  }
  // Notepad's "Unicode": UTF-16 LE with its mark, no longer read as
  // Windows-1251.
  EXPECT_EQ(text(plainTextOf(QByteArray("\xff\xfeN\0o\0t\0e\0", 10))), "Note");
}

TEST(PlainText, ChosenCodePagesReadTheirOwnCyrillic) {
  const QString word = QStringLiteral("Привет");
  // The same word written in each code page.
  const std::pair<int, QByteArray> pages[] = {
      {1251, "\xcf\xf0\xe8\xe2\xe5\xf2"},
      {20866, "\xf0\xd2\xc9\xd7\xc5\xd4"}, // KOI8-R
      {866, "\x8f\xe0\xa8\xa2\xa5\xe2"},
      {28595, "\xbf\xe0\xd8\xd2\xd5\xe2"}, // ISO-8859-5
  };
  for (const auto &[page, bytes] : pages) {
    const TextEncoding encoding = TextEncoding::codePaged(page);
    SCOPED_TRACE(textEncodingName(encoding).toStdString());
    EXPECT_EQ(plainTextOf(bytes, encoding), word);
  }
  // Code page 28591 reads \xe9 as é.
  EXPECT_EQ(plainTextOf("caf\xe9", TextEncoding::codePaged(28591)), QStringLiteral("café"));
  // Every encoding the chooser offers has a name of its own.
  QStringList names;
  for (const TextEncoding &encoding : choosableTextEncodings())
    names << textEncodingName(encoding);
  // Duplicates are removed, so the counts agree only if every name is distinct.
  names.removeDuplicates();
  EXPECT_EQ(names.size(), qsizetype(choosableTextEncodings().size()));
  EXPECT_TRUE(names.contains(QStringLiteral("KOI8-R")));
  EXPECT_TRUE(names.contains(QStringLiteral("CP866")));
}

TEST(PlainText, ValuesAreOfferedAsRtfFirstThenAsPlainText) {
  // 20 is the byte length of the RTF, so the value is whole.
  const auto rich = shownDocumentOf("{\\rtf1 {\\b x}\\par y}", 20);
  EXPECT_EQ(text(rich->toPlainText()), "x\ny");
  EXPECT_TRUE(isBold(formatOf(*rich, "x")));

  // Text that is not RTF reads as plain text, CR LF becoming one newline, with no bold.
  const auto crlf = shownDocumentOf("x\r\ny", 4);
  EXPECT_EQ(text(crlf->toPlainText()), "x\ny");
  EXPECT_FALSE(isBold(formatOf(*crlf, "x")));

  // Bytes after leading whitespace are not RTF: they show as written.
  EXPECT_EQ(text(shownDocumentOf(" {\\rtf1 x}", 10)->toPlainText()), " {\\rtf1 x}");
  // A NUL and a \xff make two characters; characterCount adds one for the final paragraph end.
  EXPECT_EQ(shownDocumentOf(QByteArray("\x00\xff", 2), 2)->characterCount(), 3);
  EXPECT_EQ(text(failedToLoadText()), "(Failed to Load Stream)");
}

TEST(PlainText, LongLinesContinueInBlocksOfBoundedLength) {
  // Five full blocks and one of 7 characters.
  const QByteArray line(5 * kMaxRtfBlockLength + 7, 'x');
  const QByteArray rtfLine = "{\\rtf1 " + line + "\\par short}";
  for (const QByteArray &value : {line, rtfLine}) {
    SCOPED_TRACE(value.left(8).toStdString());
    const auto document = shownDocumentOf(value, value.size());
    QString joined;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      // block.length counts the paragraph end, hence the minus one.
      EXPECT_LE(block.length() - 1, kMaxRtfBlockLength);
      // The RTF value's second paragraph is left out of the join.
      if (block.text() != QStringLiteral("short"))
        joined += block.text();
    }
    // Joined back, the blocks give the whole line, so splitting drops no character.
    EXPECT_EQ(joined, QString::fromLatin1(line));
  }
  // Short lines stay as they are.
  EXPECT_EQ(shownDocumentOf("ab\ncd", 5)->blockCount(), 2);
}

TEST(PlainText, AValueShownInPartEndsWithANote) {
  // 3 << 20 is 3145728, the whole size, while only 12 bytes are given; a third block with the note
  // follows the text.
  const auto document = shownDocumentOf("first\nsecond", 3 << 20);
  EXPECT_EQ(document->blockCount(), 3);
  EXPECT_EQ(text(document->firstBlock().text()), "first");
  EXPECT_EQ(text(document->lastBlock().text()),
            "(Показаны первые 12 байт из 3145728. Всё значение сохраняет команда «В файл».)");
  // RTF cut off in the middle of a group shows what it had.
  const auto cut = shownDocumentOf("{\\rtf1 {\\b bold} and {\\i ital", 1000);
  EXPECT_TRUE(cut->toPlainText().startsWith(QStringLiteral("bold and ital")))
      << text(cut->toPlainText());
  EXPECT_TRUE(isBold(formatOf(*cut, "bold")));
}

// ---------------------------------------------------------------- code pages

TEST(CodePages, BuiltInTablesAgreeWithIcu) {
  // Every byte value once, in order.
  QByteArray all;
  for (int byte = 0; byte < 256; ++byte)
    all.append(char(byte));
  for (const auto &[name, codePage] :
       {std::pair{"windows-1251", 1251}, std::pair{"windows-1252", 1252},
        std::pair{"macintosh", 10000}}) {
    QStringDecoder icu(name);
    // GTEST_SKIP leaves the test, so the names after a missing one go unchecked too.
    if (!icu.isValid())
      GTEST_SKIP() << "this Qt has no " << name;
    const QString expected = icu.decode(all);
    const QString table = detail::decodeWithBuiltInTable(all, codePage);
    // One character per byte, so positions compare directly with the ICU decoding.
    ASSERT_EQ(table.size(), 256);
    for (int byte = 0; byte < 256; ++byte)
      EXPECT_EQ(table[byte].unicode(), expected[byte].unicode())
          << name << " byte " << std::hex << byte;
  }
  // 1250 has no built-in table, shown by a null string.
  EXPECT_TRUE(detail::decodeWithBuiltInTable("x", 1250).isNull());
}

TEST(CodePages, KnownCodePagesAndAnUnknownOneFallingBackTo1252) {
  EXPECT_EQ(text(decodeCodePage("\xc6", 1251)), "Ж");
  EXPECT_EQ(text(decodeCodePage("\xc6", 1253)), "Ζ");
  EXPECT_EQ(text(decodeCodePage("\xc6", 1250)), "Ć");
  EXPECT_EQ(text(decodeCodePage("\x8a", 10000)), "ä");
  EXPECT_EQ(text(decodeCodePage("\x82\xa0\x80\xfd", 10001)), "\xe3\x81\x82\\\xc2\xa9");
  EXPECT_EQ(text(decodeCodePage("\xa4\x40\xfd", 10002)), "\xe4\xb8\x80\xc2\xa9");
  EXPECT_EQ(text(decodeCodePage("\x80\xdf", 10007)), "\xd0\x90\xd1\x8f");
  EXPECT_EQ(text(decodeCodePage("\x80", 866)), "А");
  // An unknown code page and a negative one read as 1252.
  EXPECT_EQ(text(decodeCodePage("\x80\xc6", 99999)), "€Æ");
  EXPECT_EQ(text(decodeCodePage("\x80\xc6", -1)), "€Æ");
}

} // namespace
