/*
 * Checks the floating viewer that shows the grid's current cell. ViewerStart looks only at the
 * window right after start. ViewerTest builds the demo database with an external tool, opens a
 * table, makes a cell current and waits for the viewer. It then checks which pane shows (picture,
 * text or hex), what that pane holds and what the facts label says. Many tests first overwrite one
 * row through a separate SQLite connection. ViewerUnderLockTest holds an exclusive transaction
 * from another connection while a large value is read. An empty messages list stands for no error
 * having been reported.
 */
#include "forms/DbTextPane.h"
#include "forms/HexView.h"
#include "forms/PictureView.h"
#include "forms/ResultGrid.h"
#include "forms/WindowsFixture.h"
#include "forms/uFilter.h"
#include "forms/uOwnWindow.h"
#include "support/EncodedImage.h"
#include "viewer/HexDump.h"
#include "viewer/RtfReader.h"
#include "viewer/TextValue.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QWheelEvent>
#include <QtEndian>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;

namespace {

// Path of the demo-database tool, fixed at build time by a macro; SetUp runs it with the target
// file as its only argument.
const QString kMakeDemoDb = QStringLiteral(QUILLON_MAKE_DEMO_DB);

// Uses a connection of its own, so the edit lands in the file whether or not the program holds it
// open. A failed ASSERT returns from this helper only, not from the calling test.
void sqliteStoreBlob(const QString &file, const char *sql, const QByteArray &blob) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_stmt *statement = nullptr;
  // A length of -1 makes SQLite read the SQL up to its terminating null.
  ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, so the QByteArray only has to live
  // through this call.
  sqlite3_bind_blob(statement, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
  // An UPDATE returns no rows, so one step must end with SQLITE_DONE rather than SQLITE_ROW.
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
  // The statement is finalized before the close, since sqlite3_close refuses with SQLITE_BUSY
  // while statements are still open.
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Every picture pixel is unique over 1000 by 800: the drawn pixels tell
// which part of the picture is visible.
QRgb codedPixel(int x, int y) {
  // Worked example: pixel (300, 10) gives red 44, green 10 and blue 1*16+0 = 16. Up to 1000 by
  // 800, x/256 and y/256 are at most 3, so the blue byte keeps the two high parts apart.
  return qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256);
}

// Encoded as BMP, which is lossless, so each pixel's colour survives storage and can be compared
// exactly after drawing.
QByteArray codedBitmap(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, codedPixel(x, y));
  return encoded(image, "BMP");
}

// Uses no database; only what start() alone puts on screen is checked.
class ViewerStart : public WindowsFixture {};

TEST_F(ViewerStart, ViewerIsShownOnTopWithTheEmptyPicturePane) {
  start();
  TfrmOwnWindow *viewer = frmOwnWindow;
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Quillon - Просмотр"));
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_TRUE(viewer->windowFlags() & Qt::WindowStaysOnTopHint);
  // frameGeometry includes the window decorations, so 400 by 300 is the outer size of the window.
  EXPECT_EQ(viewer->frameGeometry().size(), QSize(400, 300));
  EXPECT_TRUE(frmMainForm->btnOwnWindow->isChecked());
  // Both panes fill the window above the status bar; the picture lies on top.
  EXPECT_TRUE(viewer->DBRichEdit->isVisible());
  EXPECT_TRUE(viewer->pnlImage->isVisible());
  EXPECT_TRUE(viewer->Image1->isEmpty());
  EXPECT_EQ(viewer->StatusBar1->height(), 19);
  // QRect::bottom() is top + height - 1, so the +1 shows the picture pane ends exactly where the
  // status bar begins.
  EXPECT_EQ(viewer->pnlImage->geometry().bottom() + 1, viewer->StatusBar1->geometry().top());
  EXPECT_EQ(viewer->pnlImage->geometry(), viewer->DBRichEdit->geometry());
  // childAt returns the topmost widget at that point; getting the picture viewport there, with
  // both panes at the same geometry, proves the picture pane covers the text pane.
  EXPECT_EQ(viewer->childAt(200, 100), viewer->Image1->viewport());
  EXPECT_TRUE(viewer->StatusBar1->currentMessage().isEmpty());
}

// Closing only hides the window. The same object comes back through AShowOwnWindow, and the main
// form's button follows its visibility.
TEST_F(ViewerStart, CloseBoxHidesTheViewerAndRaisesItsButton) {
  start();
  frmOwnWindow->close();
  EXPECT_FALSE(frmOwnWindow->isVisible());
  EXPECT_FALSE(frmMainForm->btnOwnWindow->isChecked());
  // Each run of AShowOwnWindow flips visibility: this first run shows the window and the next one
  // hides it again.
  runCommand(frmMainForm->AShowOwnWindow);
  EXPECT_TRUE(frmOwnWindow->isVisible());
  EXPECT_TRUE(frmMainForm->btnOwnWindow->isChecked());
  runCommand(frmMainForm->AShowOwnWindow);
  EXPECT_FALSE(frmOwnWindow->isVisible());
  EXPECT_FALSE(frmMainForm->btnOwnWindow->isChecked());
}

TEST_F(ViewerStart, EscapeLeavesTheViewerOpen) {
  start();
  // The window is activated first so the key event goes to the window that would react to it.
  frmOwnWindow->activateWindow();
  QTest::keyClick(frmOwnWindow, Qt::Key_Escape);
  EXPECT_TRUE(frmOwnWindow->isVisible());
  EXPECT_TRUE(frmMainForm->btnOwnWindow->isChecked());
}

// The viewer over the demo database: Docs holds one value of each format in
// its image column and a description in its text column.
class ViewerTest : public WindowsFixture {
protected:
  // The tool gets 60 s and must exit with code 0; on failure its standard error is printed. Every
  // ViewerTest therefore starts from a fresh demo.db.
  void SetUp() override {
    WindowsFixture::SetUp();
    database = programDir.file(QStringLiteral("demo.db"));
    QProcess tool;
    tool.start(kMakeDemoDb, {database});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    writeDataLink(QStringLiteral("Provider=SQLite;Data Source=demo.db"));
  }

  // Starting and opening are split so a test can look at the viewer between the two, as
  // TheEmptyPicturePaneLooksTheSameAtStartAndLater does.
  void open(const QString &table) {
    start();
    openTable(table);
  }

  // Stores the form pointers, reconnects, picks the table in the combo by its shown text and
  // refreshes. A missing table name fails with the name printed.
  void openTable(const QString &table) {
    w = frmMainForm;
    viewer = frmOwnWindow;
    reconnect();
    const int index = w->cbTables->findText(table);
    ASSERT_GE(index, 0) << table.toStdString();
    w->cbTables->setCurrentIndex(index);
    refreshResult();
    // gtest builds the streamed message only when the assertion fails, so messages[0] is read only
    // when the list is not empty.
    ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
    ASSERT_TRUE(w->qrList.active());
  }

  // Makes the cell current without letting the viewer finish with it.
  void select(int row, const QString &fieldName) {
    const data::Field &field = w->qrList.fieldByName(fieldName);
    const int column = w->resultGrid()->model()->columnOf(&field);
    // columnOf gives a negative column when the field is not shown in the grid.
    ASSERT_GE(column, 0) << fieldName.toStdString();
    w->grdList->setCurrentIndex(w->grdList->model()->index(row, column));
    ASSERT_EQ(w->qrList.recNo(), row);
    ASSERT_EQ(w->resultGrid()->currentField(), &field);
  }

  void moveTo(int row, const QString &fieldName) {
    select(row, fieldName);
    // Blocks until the viewer has finished with the new cell, so the checks that follow see its
    // final state.
    waitForViewer();
  }

  bool textShown() const { return viewer->DBRichEdit->isVisible(); }
  bool pictureShown() const { return viewer->pnlImage->isVisible(); }
  QString text() const { return viewer->DBRichEdit->toPlainText(); }
  QString facts() const { return viewer->lblFacts->text(); }
  // Grabs the viewer from its top-left corner at the picture pane's size; the pane fills the
  // window above the status bar, as ViewerStart checks.
  QImage panes() const {
    return viewer->grab(QRect(QPoint(0, 0), viewer->pnlImage->size())).toImage();
  }

  // Full path of demo.db, used by the direct SQLite edits that tests make before or after opening
  // the table.
  QString database;
  TfrmMainForm *w = nullptr;
  TfrmOwnWindow *viewer = nullptr;
};

TEST_F(ViewerTest, EachPictureFormatShowsInThePicturePaneAtItsOwnSize) {
  open(QStringLiteral("Docs"));
  struct Expected {
    int row;
    PictureView::Type type;
  };
  // Row n holds the demo row whose ID is n + 1, the relation the UPDATE statements in later tests
  // rely on.
  for (const Expected &e : {Expected{0, PictureView::Type::Bitmap},   // JPEG
                            Expected{1, PictureView::Type::Bitmap},   // GIF
                            Expected{2, PictureView::Type::Bitmap},   // BMP
                            Expected{3, PictureView::Type::Metafile}, // WMF
                            Expected{4, PictureView::Type::Icon}}) {  // ICO
    // SCOPED_TRACE labels any failure inside the loop with the row being checked.
    SCOPED_TRACE(e.row);
    moveTo(e.row, QStringLiteral("Data"));
    EXPECT_TRUE(pictureShown());
    EXPECT_FALSE(textShown());
    ASSERT_FALSE(viewer->Image1->isEmpty());
    EXPECT_EQ(viewer->Image1->type(), e.type);
  }
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(32, 32)); // the icon
  // A JPEG right after the icon is a bitmap again.
  moveTo(0, QStringLiteral("Data"));
  EXPECT_EQ(viewer->Image1->type(), PictureView::Type::Bitmap);
  EXPECT_FALSE(viewer->Image1->isEmpty());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewerTest, EveryValueShowsByWhatItHolds) {
  open(QStringLiteral("Docs"));
  // A PNG has no signature of the viewer's own, but is a picture by its
  // content.
  moveTo(5, QStringLiteral("Data"));
  EXPECT_TRUE(pictureShown());
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(120, 120));
  // The facts label starts with the detected format and the picture's size in pixels.
  EXPECT_TRUE(facts().startsWith(QStringLiteral("PNG 120 × 120"))) << facts().toStdString();
  // RTF and texts in a binary column show in the text pane.
  moveTo(6, QStringLiteral("Data"));
  EXPECT_TRUE(textShown());
  EXPECT_FALSE(pictureShown());
  EXPECT_TRUE(text().contains(QStringLiteral("Здравствуйте!"))) << text().toStdString();
  EXPECT_TRUE(facts().startsWith(QStringLiteral("Документ RTF · "))) << facts().toStdString();
  moveTo(7, QStringLiteral("Data"));
  EXPECT_TRUE(text().startsWith(QStringLiteral("Quillon — демонстрационная")));
  EXPECT_TRUE(facts().startsWith(QStringLiteral("Текст UTF-8, 7 строк · ")))
      << facts().toStdString();
  moveTo(8, QStringLiteral("Data"));
  EXPECT_TRUE(text().startsWith(QStringLiteral("Quillon demo database\n\nEach row")));
  // NULL leaves the empty picture pane of a binary column.
  moveTo(9, QStringLiteral("Data"));
  EXPECT_TRUE(pictureShown());
  EXPECT_FALSE(textShown());
  EXPECT_TRUE(viewer->Image1->isEmpty());
  EXPECT_EQ(facts(), QStringLiteral("NULL"));
  // Bytes of no kind show as bytes.
  sqliteExec(database, "UPDATE Docs SET Data = x'00FF1B' WHERE ID = 2");
  // The query is read again so the grid holds the changed value; moving alone would show what was
  // read before.
  refreshResult();
  moveTo(1, QStringLiteral("Data"));
  EXPECT_TRUE(viewer->hexView->isVisible());
  EXPECT_FALSE(pictureShown());
  // The 18 characters are 8 offset digits, two spaces and "00 FF 1B": 8 + 2 + 8 = 18.
  EXPECT_EQ(viewer->hexView->shownRows().value(0).left(18), QStringLiteral("00000000  00 FF 1B"));
  // Byte counts in the facts label are written in Russian, with the word form that follows the
  // number.
  EXPECT_TRUE(facts().endsWith(QStringLiteral(" · 3 байта"))) << facts().toStdString();
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewerTest, APictureThatCannotBeShownSaysWhyInItsPane) {
  // Keeps only the first 600 bytes of row 0's picture, so the value still looks like a picture but
  // cannot be decoded.
  sqliteExec(database, "UPDATE Docs SET Data = substr(Data, 1, 600) WHERE ID = 1");
  open(QStringLiteral("Docs"));
  moveTo(0, QStringLiteral("Data"));
  EXPECT_TRUE(pictureShown());
  EXPECT_FALSE(textShown());
  EXPECT_TRUE(viewer->Image1->isEmpty());
  EXPECT_TRUE(viewer->Image1->message().startsWith(QStringLiteral("Рисунок не показан.\n")))
      << viewer->Image1->message().toStdString();
  EXPECT_TRUE(messages.isEmpty());
  // The next good value shows, and the reason goes.
  moveTo(2, QStringLiteral("Data"));
  EXPECT_FALSE(viewer->Image1->isEmpty());
  EXPECT_TRUE(viewer->Image1->message().isEmpty());
}

TEST_F(ViewerTest, HexPaneReadsOnlyThePagesItShowsOfALargeValue) {
  // 40 MB whose every 4-byte word holds its own offset.
  QByteArray value(40 << 20, Qt::Uninitialized);
  for (qint64 at = 0; at < value.size(); at += 4)
    qToBigEndian(quint32(at), value.data() + at);
  // The matches sit at offsets (30 << 20) + 3 = 31,457,283 and (35 << 20) + 1 = 36,700,161, off
  // the 4-byte boundaries, so each crosses two words.
  value.replace((30 << 20) + 3, 6, "NEEDLE");
  value.replace((35 << 20) + 1, 6, "NEEDLE");
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 3", value);
  open(QStringLiteral("Docs"));
  moveTo(2, QStringLiteral("Data"));
  EXPECT_TRUE(viewer->hexView->isVisible());
  // valueSize reports the whole length even though only a few pages have been read.
  EXPECT_EQ(viewer->hexView->valueSize(), value.size());
  EXPECT_EQ(viewer->hexView->shownRows().value(1),
            viewer::hexRow(16, QByteArrayView(value).sliced(16, 16), 8));
  EXPECT_TRUE(facts().endsWith(QStringLiteral("41\u00A0943\u00A0040 байт (40 МБ)")))
      << facts().toStdString();
  // One offset in the middle and the very last byte. The first is sent as 0x1400005, since (20 <<
  // 20) + 5 = 20,971,525.
  for (qint64 offset : {qint64(20 << 20) + 5, qint64(value.size()) - 1}) {
    SCOPED_TRACE(offset);
    ASSERT_TRUE(w->viewerRefresh().goToOffset(QStringLiteral("0x%1").arg(offset, 0, 16)));
    waitForViewer();
    EXPECT_EQ(viewer->hexView->markedOffset(), offset);
    const QStringList rows = viewer->hexView->shownRows();
    const qint64 top = viewer->hexView->topOffset();
    ASSERT_FALSE(rows.isEmpty());
    for (int i = 0; i < rows.size(); ++i) {
      // Row i starts at topOffset + 16·i. qMin keeps the expected slice inside the value should a
      // row run past its end.
      const qint64 at = top + qint64(i) * 16;
      EXPECT_EQ(rows[i],
                viewer::hexRow(
                    at, QByteArrayView(value).sliced(at, qMin<qint64>(16, value.size() - at)), 8));
    }
    // Only the pages about the rows shown are held.
    EXPECT_FALSE(viewer->hexView->holdsPage(1));
  }
  // Text that is not an offset is refused with false.
  EXPECT_FALSE(w->viewerRefresh().goToOffset(QStringLiteral("nowhere")));
  // The keys reach both ends.
  QTest::keyClick(viewer->hexView, Qt::Key_Home);
  waitForViewer();
  EXPECT_EQ(viewer->hexView->topOffset(), 0);
  EXPECT_EQ(viewer->hexView->shownRows().value(0),
            viewer::hexRow(0, QByteArrayView(value).first(16), 8));
  QTest::keyClick(viewer->hexView, Qt::Key_End);
  waitForViewer();
  // After End, the last shown row is the value's final 16 bytes, starting at value.size() - 16.
  EXPECT_EQ(viewer->hexView->shownRows().last(),
            viewer::hexRow(value.size() - 16, QByteArrayView(value).last(16), 8));

  // Bytes found beyond what any page held, then the next match.
  ASSERT_TRUE(w->viewerRefresh().goToOffset(QStringLiteral("0")));
  waitForViewer();
  // A quoted pattern searches for its text. The second search, written as hex bytes, starts after
  // the marked match, so it lands on the second NEEDLE.
  ASSERT_TRUE(w->viewerRefresh().find(QStringLiteral("\"NEEDLE\"")));
  waitForViewer();
  EXPECT_EQ(viewer->hexView->markedOffset(), (30 << 20) + 3);
  ASSERT_TRUE(w->viewerRefresh().find(QStringLiteral("4E 45 45 44 4C 45")));
  waitForViewer();
  EXPECT_EQ(viewer->hexView->markedOffset(), (35 << 20) + 1);
  // A pattern that is neither quoted nor hex is refused with false.
  EXPECT_FALSE(w->viewerRefresh().find(QStringLiteral("not hex")));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewerTest, HexModeShowsEveryValueAsBytesUntilItIsLeft) {
  open(QStringLiteral("Docs"));
  moveTo(0, QStringLiteral("Data"));
  ASSERT_TRUE(pictureShown());
  // Hex mode overrides the chosen pane, yet the facts label still names the detected format.
  viewer->btnHex->click();
  waitForViewer();
  EXPECT_TRUE(viewer->hexView->isVisible());
  EXPECT_FALSE(pictureShown());
  EXPECT_EQ(viewer->hexView->shownRows().value(0).left(18), QStringLiteral("00000000  FF D8 FF"));
  EXPECT_TRUE(facts().startsWith(QStringLiteral("JPEG"))) << facts().toStdString();
  // A short string too.
  moveTo(1, QStringLiteral("Name"));
  EXPECT_TRUE(viewer->hexView->isVisible());
  // A hex row ends in a character column, so a short string shows its text at the row's end.
  EXPECT_EQ(viewer->hexView->shownRows().value(0).right(5), QStringLiteral("Chart"));
  // The second click leaves hex mode, and the same cell shows again in its own pane.
  viewer->btnHex->click();
  waitForViewer();
  EXPECT_FALSE(viewer->hexView->isVisible());
  EXPECT_EQ(text(), QStringLiteral("Chart"));
}

TEST_F(ViewerTest, AnEncodingChosenForAColumnHoldsForItsOtherRows) {
  // "Привет" in KOI8-R and in CP866.
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 8",
                  QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4"));
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 9",
                  QByteArray("\x8f\xe0\xa8\xa2\xa5\xe2"));
  open(QStringLiteral("Docs"));
  moveTo(7, QStringLiteral("Data"));
  const int koi8 = viewer->cbEncoding->findText(QStringLiteral("KOI8-R"));
  const int dos = viewer->cbEncoding->findText(QStringLiteral("CP866"));
  // Index 0 is the guessing entry, as the checks below on another column and on activated(0) show,
  // so a real encoding must lie past it.
  ASSERT_GT(koi8, 0);
  ASSERT_GT(dos, 0);
  // activated is emitted by hand because setCurrentIndex would not emit it, and only a user's
  // choice should stick to the column.
  emit viewer->cbEncoding->activated(koi8);
  waitForViewer();
  EXPECT_EQ(viewer->cbEncoding->currentIndex(), koi8);
  EXPECT_EQ(text(), QStringLiteral("Привет"));
  EXPECT_TRUE(facts().startsWith(QStringLiteral("Текст KOI8-R, 1 строка")))
      << facts().toStdString();
  // Another column keeps guessing.
  moveTo(0, QStringLiteral("Notes"));
  EXPECT_EQ(viewer->cbEncoding->currentIndex(), 0);
  moveTo(8, QStringLiteral("Data"));
  // Back in the Data column, on another row, the KOI8-R choice still applies.
  EXPECT_EQ(viewer->cbEncoding->currentIndex(), koi8);
  emit viewer->cbEncoding->activated(dos);
  waitForViewer();
  EXPECT_EQ(text(), QStringLiteral("Привет"));
  emit viewer->cbEncoding->activated(0);
  waitForViewer();
  EXPECT_EQ(text(), QStringLiteral("ЏаЁўҐв")) << "Windows-1251, as guessed";
}

TEST_F(ViewerTest, TextIsFoundAndWrappedOnRequest) {
  open(QStringLiteral("Docs"));
  moveTo(7, QStringLiteral("Data"));
  // find selects the match in the text pane at once; no wait is needed before reading the
  // selection.
  ASSERT_TRUE(w->viewerRefresh().find(QStringLiteral("булок")));
  EXPECT_EQ(viewer->DBRichEdit->textCursor().selectedText(), QStringLiteral("булок"));
  // Text wraps to the pane's width by default; btnWrap switches wrapping off.
  EXPECT_TRUE(viewer->DBRichEdit->lineWrapMode() == QTextEdit::WidgetWidth);
  viewer->btnWrap->click();
  EXPECT_TRUE(viewer->DBRichEdit->lineWrapMode() == QTextEdit::NoWrap);
}

// Thirds of red, green and blue, larger than the screen: the middle green
// is what a view at the own size shows first.
QByteArray threeColourJpeg(int width, int height) {
  // Stripe edges fall at width/3 and 2*width/3; for 3000 pixels that is 1000 and 2000.
  QImage image(width, height, QImage::Format_RGB32);
  for (int x = 0; x < width; ++x) {
    const QRgb colour = x < width / 3       ? qRgb(255, 0, 0)
                        : x < 2 * width / 3 ? qRgb(0, 255, 0)
                                            : qRgb(0, 0, 255);
    for (int y = 0; y < height; ++y)
      image.setPixel(x, y, colour);
  }
  // JPEG at quality 95 is lossy, so these colours are compared with near() and not exactly.
  return encoded(image, "JPG", 95);
}

// Each channel may differ by less than 40, enough for JPEG artefacts: (250, 12, 0) counts as red.
bool near(QRgb a, QRgb b) {
  return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 &&
         qAbs(qBlue(a) - qBlue(b)) < 40;
}

TEST_F(ViewerTest, PicturesFitZoomAndScrollAndAreDecodedWholeWhenScrolled) {
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 3", threeColourJpeg(3000, 1200));
  open(QStringLiteral("Docs"));
  moveTo(2, QStringLiteral("Data"));
  PictureView &view = *viewer->Image1;
  ASSERT_EQ(view.pictureSize(), QSize(3000, 1200));
  // The picture opens at its own size, so the horizontal scroll range is the width that does not
  // fit.
  EXPECT_EQ(view.shownZoom(), 1.0);
  QScrollBar &across = *view.horizontalScrollBar();
  EXPECT_EQ(across.maximum(), 3000 - view.viewport()->width());
  const auto shownAt = [&](int x, int y) { return view.viewport()->grab().toImage().pixel(x, y); };
  // Green at the viewport's corner means the first view starts inside the middle third, from x =
  // 1000 on.
  EXPECT_TRUE(near(shownAt(5, 5), qRgb(0, 255, 0)));
  // Only the middle was decoded: scrolling to the left edge decodes the
  // rest.
  across.setValue(0);
  // Scrolling to the red third needs decoding that was not done for the first view, so the test
  // waits before reading pixels.
  waitForViewer();
  EXPECT_TRUE(near(shownAt(5, 5), qRgb(255, 0, 0))) << std::hex << shownAt(5, 5);
  EXPECT_EQ(across.value(), 0);

  viewer->actFit->trigger();
  waitForViewer();
  EXPECT_TRUE(view.fitsView());
  // The expected zoom divides by the width, so the width is the limiting side here: the picture is
  // 2.5 times as wide as it is tall.
  EXPECT_DOUBLE_EQ(view.shownZoom(), double(view.viewport()->width()) / 3000);
  // A fitted picture leaves nothing to scroll horizontally.
  EXPECT_EQ(across.maximum(), 0);
  // Fitted, all three thirds are on show at once.
  const int middle = view.viewport()->height() / 2;
  // Pixels 3 from each edge and one in the middle must show the three thirds.
  EXPECT_TRUE(near(shownAt(3, middle), qRgb(255, 0, 0)));
  EXPECT_TRUE(near(shownAt(view.viewport()->width() / 2, middle), qRgb(0, 255, 0)));
  EXPECT_TRUE(near(shownAt(view.viewport()->width() - 3, middle), qRgb(0, 0, 255)));
  // The next picture is fitted too.
  moveTo(5, QStringLiteral("Data"));
  EXPECT_TRUE(view.fitsView());
  // Fit mode carries over to the next value; the zoom is the smaller of the two
  // viewport-to-picture ratios.
  EXPECT_DOUBLE_EQ(view.shownZoom(),
                   qMin(view.viewport()->width() / 120.0, view.viewport()->height() / 120.0));

  // Zooming leaves the fitted view; Ctrl+wheel zooms as the keys do.
  viewer->actOwnSize->trigger();
  EXPECT_FALSE(viewer->actFit->isChecked());
  EXPECT_EQ(view.shownZoom(), 1.0);
  viewer->actZoomIn->trigger();
  // One zoom-in step multiplies by 1.25.
  EXPECT_DOUBLE_EQ(view.shownZoom(), 1.25);
  // An angle delta of (0, -120) is one wheel notch back. With Ctrl held it zooms out one step,
  // from 1.25 to 1.0.
  QWheelEvent wheel(QPointF(10, 10), view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.viewport(), &wheel);
  EXPECT_DOUBLE_EQ(view.shownZoom(), 1.0);
  viewer->actFit->trigger();
  EXPECT_TRUE(view.fitsView());
  viewer->actZoomOut->trigger();
  // Zooming out from the fitted view unchecks Fit, as the own-size action did before.
  EXPECT_FALSE(viewer->actFit->isChecked());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewerTest, SvgAndPdfAreDrawnAndTheirFactsTold) {
  // ID 1, that is row 0, gets a 90 by 40 SVG.
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 1",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='90' height='40'>"
                  "<rect width='90' height='40' fill='#00ff00'/></svg>");
  QByteArray pdf;
  {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Zero margins make the page and the filled area exactly 72 by 36 points.
    writer.setPageSize(QPageSize(QSizeF(72, 36), QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::blue);
    // newPage adds an empty second page, which the facts report as "2 pages".
    writer.newPage();
  }
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 2", pdf);
  open(QStringLiteral("Docs"));
  moveTo(0, QStringLiteral("Data"));
  EXPECT_TRUE(pictureShown());
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(90, 40));
  EXPECT_TRUE(facts().startsWith(QStringLiteral("SVG 90 × 40 · "))) << facts().toStdString();
  moveTo(1, QStringLiteral("Data"));
  EXPECT_TRUE(pictureShown());
  // 72 by 36 points at 96 dpi.
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(96, 48));
  EXPECT_TRUE(facts().startsWith(QStringLiteral("PDF, 2 pages"))) << facts().toStdString();
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewerTest, AnAnimationPlaysAndCanBeStopped) {
  // The animated GIF comes from the fuzz corpus in the source tree and is stored in ID 2, row 1.
  QFile gif(QStringLiteral(QUILLON_SOURCE_DIR "/fuzz/corpus/fuzz_gif/animated.gif"));
  ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 2", gif.readAll());
  open(QStringLiteral("Docs"));
  moveTo(1, QStringLiteral("Data"));
  EXPECT_TRUE(facts().contains(QStringLiteral("2 frames"))) << facts().toStdString();
  EXPECT_TRUE(viewer->btnPlay->isVisible());
  // Playback starts by itself; btnPlay is the user's way to stop it.
  EXPECT_TRUE(viewer->actPlay->isChecked());
  viewer->btnPlay->click();
  EXPECT_FALSE(viewer->actPlay->isChecked());
  // A still picture offers nothing to play.
  moveTo(0, QStringLiteral("Data"));
  // On a still picture both the button and the action are hidden, not merely disabled.
  EXPECT_FALSE(viewer->btnPlay->isVisible());
  EXPECT_FALSE(viewer->actPlay->isVisible());
}

TEST_F(ViewerTest, APictureIsCopiedAsAnImageAndAsItsOwnBytes) {
  open(QStringLiteral("Docs"));
  moveTo(5, QStringLiteral("Data")); // the PNG
  // The clipboard is cleared first, so an image found later can only come from this copy.
  QGuiApplication::clipboard()->clear();
  viewer->actCopyPicture->trigger();
  waitForViewer();
  const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  ASSERT_TRUE(copied->hasImage());
  EXPECT_EQ(qvariant_cast<QImage>(copied->imageData()).size(), QSize(120, 120));
  const QByteArray stored = w->qrList.fieldByName(QStringLiteral("Data")).asString();
  // Besides the decoded image, the stored bytes themselves go under image/png.
  EXPECT_EQ(copied->data(QStringLiteral("image/png")), stored);
  // Text has no picture to copy.
  moveTo(7, QStringLiteral("Data"));
  QGuiApplication::clipboard()->clear();
  viewer->actCopyPicture->trigger();
  waitForViewer();
  const QMimeData *after = QGuiApplication::clipboard()->mimeData();
  // After a text value the clipboard may hold nothing or data without an image; both pass.
  EXPECT_TRUE(after == nullptr || !after->hasImage());
}

TEST_F(ViewerTest, TextColumnsShowInTheTextPaneAndFollowTheRow) {
  open(QStringLiteral("Docs"));
  moveTo(0, QStringLiteral("Notes"));
  EXPECT_TRUE(textShown());
  EXPECT_FALSE(pictureShown());
  EXPECT_TRUE(text().startsWith(QStringLiteral("Горный пейзаж"))) << text().toStdString();
  moveTo(1, QStringLiteral("Notes"));
  EXPECT_TRUE(text().startsWith(QStringLiteral("Bar chart"))) << text().toStdString();
  // A short string column is text too.
  moveTo(1, QStringLiteral("Name"));
  EXPECT_EQ(text(), QStringLiteral("Chart"));
  // dataField names the column whose value the text pane shows.
  EXPECT_EQ(viewer->DBRichEdit->dataField(), QStringLiteral("Name"));
}

TEST_F(ViewerTest, OtherKindsKeepTheVisiblePaneButEmptyIt) {
  open(QStringLiteral("Docs"));
  moveTo(0, QStringLiteral("Notes"));
  ASSERT_FALSE(text().isEmpty());
  // A cell that is neither text nor picture empties the visible text pane and clears its field,
  // and the pane stays visible.
  moveTo(0, QStringLiteral("Counter"));
  EXPECT_TRUE(textShown());
  EXPECT_FALSE(pictureShown());
  EXPECT_TRUE(text().isEmpty());
  EXPECT_TRUE(viewer->DBRichEdit->dataField().isEmpty());

  moveTo(0, QStringLiteral("Data"));
  ASSERT_FALSE(viewer->Image1->isEmpty());
  // Starting from the picture pane, the same kind of cell leaves the picture pane visible and
  // empty.
  moveTo(0, QStringLiteral("ID"));
  EXPECT_TRUE(pictureShown());
  EXPECT_FALSE(textShown());
  EXPECT_TRUE(viewer->Image1->isEmpty());
}

TEST_F(ViewerTest, RtfIsFormattedAndPlainTextLineEndsAreEqual) {
  // Rows 1–3 end lines with LF, CRLF and CR; char(13, 10) gives the two characters. Row 4 is a
  // small RTF document.
  sqliteExec(database,
             "CREATE TABLE Lines (ID integer primary key, Body text);"
             "INSERT INTO Lines VALUES (1, 'one' || char(10) || 'two' || char(10) || 'three');"
             "INSERT INTO Lines VALUES (2, 'one' || char(13, 10) || 'two' || char(13, 10) || "
             "'three');"
             "INSERT INTO Lines VALUES (3, 'one' || char(13) || 'two' || char(13) || 'three');"
             "INSERT INTO Lines VALUES (4, '{\\rtf1\\ansi plain {\\b bold} end\\par}');");
  open(QStringLiteral("Lines"));
  for (int row : {0, 1, 2}) {
    SCOPED_TRACE(row);
    moveTo(row, QStringLiteral("Body"));
    // All three line-end styles must show as the same three lines.
    EXPECT_EQ(text(), QStringLiteral("one\ntwo\nthree"));
  }
  moveTo(3, QStringLiteral("Body"));
  EXPECT_EQ(text().trimmed(), QStringLiteral("plain bold end"));
  const QTextDocument *document = viewer->DBRichEdit->document();
  bool boldSeen = false;
  // Walks every fragment of every block; boldSeen keeps the weight of the last fragment that
  // contains "bold".
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(QStringLiteral("bold")))
        boldSeen = it.fragment().charFormat().fontWeight() >= QFont::Bold;
  EXPECT_TRUE(boldSeen);
}

TEST_F(ViewerTest, RefreshClearsTheViewerAndKeepsThePaneVisible) {
  open(QStringLiteral("Docs"));
  moveTo(0, QStringLiteral("Data"));
  ASSERT_FALSE(viewer->Image1->isEmpty());
  // Each filter row is column, operator and value; ID = -1 matches no row.
  frmFilter->filter.rows = {{"ID", "=", "-1"}};
  refreshResult();
  ASSERT_TRUE(w->qrList.active());
  // The query stays active with zero records, and the viewer empties while keeping its pane.
  EXPECT_EQ(w->qrList.recordCount(), 0);
  EXPECT_TRUE(pictureShown());
  EXPECT_TRUE(viewer->Image1->isEmpty());

  frmFilter->filter.rows = {};
  refreshResult();
  moveTo(0, QStringLiteral("Data"));
  ASSERT_FALSE(viewer->Image1->isEmpty());
  // A filter on an unknown column makes the refresh fail with one message; the viewer still
  // empties.
  frmFilter->filter.rows = {{"NoSuchColumn", "=", "1"}};
  refreshResult();
  EXPECT_EQ(messages.size(), 1);
  EXPECT_TRUE(pictureShown());
  EXPECT_TRUE(viewer->Image1->isEmpty());
}

TEST_F(ViewerTest, HiddenViewerStillFollowsTheCurrentCell) {
  open(QStringLiteral("Docs"));
  // The viewer is visible after start, so this toggle hides it.
  runCommand(w->AShowOwnWindow);
  ASSERT_FALSE(viewer->isVisible());
  moveTo(4, QStringLiteral("Data"));
  // Row 4 is the icon; it is loaded although the window is hidden.
  EXPECT_EQ(viewer->Image1->type(), PictureView::Type::Icon);
  EXPECT_FALSE(viewer->Image1->isEmpty());
}

TEST_F(ViewerTest, LargePictureShowsItsMiddleUnscaled) {
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 3", codedBitmap(1000, 800));
  open(QStringLiteral("Docs"));
  moveTo(2, QStringLiteral("Data"));
  ASSERT_EQ(viewer->Image1->pictureSize(), QSize(1000, 800));
  const QImage drawn = viewer->Image1->grab().toImage();
  ASSERT_LT(drawn.width(), 1000);
  ASSERT_LT(drawn.height(), 800);
  // The drawn area is centred: with a grab 380 pixels wide, left would be (1000 - 380) / 2 = 310.
  const int left = (1000 - drawn.width()) / 2;
  const int top = (800 - drawn.height()) / 2;
  for (const QPoint at : {QPoint(0, 0), QPoint(drawn.width() - 1, drawn.height() - 1),
                          QPoint(drawn.width() / 2, drawn.height() / 3)}) {
    // Encodes the point for the trace: (12, 34) shows as 120034.
    SCOPED_TRACE(at.x() * 10000 + at.y());
    // The mask drops the alpha byte, so only the three colour channels are compared.
    EXPECT_EQ(drawn.pixel(at) & 0xffffff, codedPixel(left + at.x(), top + at.y()) & 0xffffff);
  }
}

TEST_F(ViewerTest, TheEmptyPicturePaneLooksTheSameAtStartAndLater) {
  start();
  // open() is not used here, so the viewer pointer is taken by hand before the first grab.
  viewer = frmOwnWindow;
  // Captured before any table is open, from the pane as start() left it.
  const QImage atStart = panes();
  openTable(QStringLiteral("Docs"));
  moveTo(9, QStringLiteral("Data")); // NULL: no picture
  ASSERT_TRUE(pictureShown());
  ASSERT_FALSE(textShown());
  EXPECT_TRUE(panes() == atStart);
}

TEST_F(ViewerTest, AMoveDropsTheWorkForTheCellBefore) {
  // Read in chunks between events: 2.4 MB. Read in the first: 180 KB.
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 3", codedBitmap(1000, 800));
  sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 4", codedBitmap(300, 200));
  open(QStringLiteral("Docs"));
  // Left while the picture is read.
  select(2, QStringLiteral("Data"));
  EXPECT_TRUE(w->viewerRefresh().busy());
  moveTo(9, QStringLiteral("Data")); // NULL: the empty pane
  EXPECT_TRUE(pictureShown());
  EXPECT_TRUE(viewer->Image1->isEmpty());
  // Left once it is read, with its decoding handed on: neither the picture
  // nor a failure of the dropped work reaches the pane.
  QSignalSpy read(&w->viewerRefresh(), &ViewerRefresh::valueRead);
  select(3, QStringLiteral("Data"));
  while (read.isEmpty())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  moveTo(9, QStringLiteral("Data"));
  EXPECT_TRUE(pictureShown());
  EXPECT_TRUE(viewer->Image1->isEmpty());
  // Left alone, each shows.
  moveTo(2, QStringLiteral("Data"));
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(1000, 800));
  moveTo(3, QStringLiteral("Data"));
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(300, 200));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewerTest, AnUnbrokenLineOfMegabytesShowsItsFirstPartInShortLines) {
  // 3,000,005 characters without a break.
  sqliteExec(database, "UPDATE Docs SET Notes = 'START' || hex(zeroblob(1500000)) WHERE ID = 1");
  open(QStringLiteral("Docs"));
  moveTo(0, QStringLiteral("Notes"));
  const QTextDocument *document = viewer->DBRichEdit->document();
  // More than 1000 blocks show the single line was split into many short ones.
  ASSERT_GT(document->blockCount(), 1000);
  EXPECT_TRUE(document->firstBlock().text().startsWith(QStringLiteral("START000")));
  EXPECT_EQ(document->lastBlock().text(),
            QStringLiteral("(Показаны первые 2097152 байт из 3000005. Всё значение сохраняет "
                           "команда «В файл».)"));
  qint64 shown = 0;
  for (QTextBlock block = document->firstBlock(); block != document->lastBlock();
       block = block.next()) {
    // length() counts the block separator, hence the - 1. Every block but the closing note holds
    // at most kMaxRtfBlockLength characters.
    EXPECT_LE(block.length() - 1, viewer::kMaxRtfBlockLength);
    shown += block.length() - 1;
  }
  // The shown blocks together hold exactly kShownTextBytes; the last block is a note and not
  // counted.
  EXPECT_EQ(shown, viewer::kShownTextBytes);
}

TEST_F(ViewerTest, TextThatIsNotUtf8ShowsAsWindows1251) {
  sqliteStoreBlob(database, "UPDATE Docs SET Notes = ? WHERE ID = 2",
                  QByteArray("\xd2\xe8\xf8\xe5 \xe5\xe4\xe5\xf8\xfc"));
  open(QStringLiteral("Docs"));
  moveTo(1, QStringLiteral("Notes"));
  // Without a choice, such bytes are read as Windows-1251.
  EXPECT_EQ(text(), QStringLiteral("Тише едешь"));
}

// Another client holds the database while the viewer reads a large value:
// a refresh or a reconnect meanwhile waits its turn on the connection, and
// everything ends as if they had come one after another.
class ViewerUnderLockTest : public ViewerTest {
protected:
  // The table is opened before the lock, because opening it reads the database. select then starts
  // the read of row 2, which blocks on the exclusive transaction.
  void SetUp() override {
    ViewerTest::SetUp();
    sqliteStoreBlob(database, "UPDATE Docs SET Data = ? WHERE ID = 3", codedBitmap(1000, 800));
    open(QStringLiteral("Docs"));
    ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &locker_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    select(2, QStringLiteral("Data"));
    ASSERT_TRUE(w->viewerRefresh().busy());
  }
  void TearDown() override {
    // Closing a connection with an open transaction rolls it back, so a test that never unlocks
    // still frees the file.
    sqlite3_close(locker_);
    ViewerTest::TearDown();
  }
  // COMMIT ends the exclusive transaction and lets the waiting read go on.
  void unlock() { ASSERT_EQ(sqlite3_exec(locker_, "COMMIT", nullptr, nullptr, nullptr), 0); }

  sqlite3 *locker_ = nullptr;
};

TEST_F(ViewerUnderLockTest, AReConnectWaitsForTheReadThatHoldsTheConnection) {
  // The reconnect is queued behind the blocked read: its job runs, and Refresh is disabled
  // meanwhile.
  runCommand(w->AReConnect);
  EXPECT_TRUE(w->jobIndicator().running());
  EXPECT_FALSE(w->ARefresh->isEnabled());
  unlock();
  waitForJobs();
  waitForViewer();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_TRUE(w->ADOConn.connected());
  EXPECT_GE(w->cbTables->findText(QStringLiteral("Docs")), 0);
  // The read begun before the reconnect still completes and shows its picture.
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(1000, 800));
  // The result still reads from the new connection.
  moveTo(0, QStringLiteral("Notes"));
  EXPECT_FALSE(text().isEmpty());
}

TEST_F(ViewerUnderLockTest, ARefreshDropsTheReadAndShowsTheFirstRowOnceFree) {
  // The refresh empties the viewer at once, dropping the blocked read, and waits for the lock.
  runCommand(w->ARefresh);
  EXPECT_TRUE(viewer->Image1->isEmpty()) << "the refresh empties the viewer";
  unlock();
  waitForJobs();
  waitForViewer();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  ASSERT_TRUE(w->qrList.active());
  // After the refresh the first row is current; moving back to row 2 reads the picture afresh.
  EXPECT_EQ(w->qrList.recNo(), 0);
  moveTo(2, QStringLiteral("Data"));
  EXPECT_EQ(viewer->Image1->pictureSize(), QSize(1000, 800));
}

} // namespace
