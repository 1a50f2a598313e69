/*
 * Parameterized tests, run once on SQLite and once on a PostgreSQL server, drive the main window's
 * result refresh. Each test picks a table or types a free query, refreshes, then checks the grid's
 * shown cells, tips, titles and widths and the messages the fixture records. SetUp writes a data
 * link for the backend, starts the program, opens the connection, drops and recreates the tables,
 * fills grid_docs with twelve rows, and reconnects. TearDown closes the result before dropping the
 * same tables. The helpers read the grid's model, so they see what the user sees rather than the
 * stored values.
 */
#include "forms/FileDialog.h"
#include "forms/RecordNavigator.h"
#include "forms/ResultGrid.h"
#include "forms/WindowsFixture.h"
#include "forms/uFilter.h"

#include "data/Query.h"
#include "viewer/Facts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;

namespace {

// The tables the tests make; dropped before and after each.
const char *const kTables[] = {"grid_docs", "\"grid lines\"", "grid_log", "grid_texts",
                               "grid_order"};

// Refreshing the result through the main window, on SQLite and on the live
// PostgreSQL server.
class RefreshTest : public WindowsFixture, public testing::WithParamInterface<Backend> {
protected:
  // Order matters here: the connection must be open before the DROP and CREATE statements, and the
  // reconnect must come after them.
  void SetUp() override {
    WindowsFixture::SetUp();
    QUILLON_REQUIRE_BACKEND(GetParam());
    if (isPostgres(GetParam())) {
      writeServerDataLink(GetParam());
    } else {
      // The SQLite database starts as an empty file in the program directory, which the data link
      // names relative to it.
      const QString file = programDir.file(QStringLiteral("grid.db"));
      writeFile(file, {});
      writeDataLink(QStringLiteral("Provider=SQLite;Data Source=grid.db"));
    }
    start();
    w = frmMainForm;
    w->ADOConn.open();
    // Dropping first means tables left behind by an interrupted run cannot make the CREATE
    // statements fail.
    const bool pg = isPostgres(GetParam());
    for (const char *table : kTables)
      exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
    exec(pg ? "CREATE TABLE grid_docs (id serial primary key, name varchar(255), img bytea, "
              "notes text, n integer)"
            : "CREATE TABLE grid_docs (id integer primary key, name varchar(255), img image, "
              "notes text, n int)");
    // Row i gets a two-byte binary when i is odd and notes 'text' unless i is a multiple of 3. So
    // doc 1 has both, doc 2 has a NULL img, and doc 3 has NULL notes, which the first test reads
    // as rows 0, 1 and 2.
    for (int i = 1; i <= 12; ++i)
      exec(QStringLiteral(
               "INSERT INTO grid_docs (name, img, notes, n) VALUES ('doc %1', %2, %3, %1)")
               .arg(i)
               .arg(i % 2 ? (pg ? "'\\x0102'::bytea" : "x'0102'") : "NULL")
               .arg(i % 3 ? "'text'" : "NULL"));
    exec("CREATE TABLE \"grid lines\" (n int)");
    exec("INSERT INTO \"grid lines\" VALUES (7)");
    exec("CREATE TABLE grid_log (n int)");
    // Tables made after the connection opened must show up in the picker that pick() searches.
    // grid_texts and grid_order are reconnected for the same reason.
    reconnect();
    // gtest evaluates the streamed message only when the assertion fails, so messages[0] is read
    // only when messages is not empty.
    ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  }

  void TearDown() override {
    // w stays null if SetUp failed before start(), and the DROP statements need an open
    // connection.
    if (w && w->ADOConn.connected()) {
      // The result is closed first so no open query still refers to a table being dropped.
      w->qrList.close();
      for (const char *table : kTables)
        exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
    }
    WindowsFixture::TearDown();
  }

  void exec(const QString &sql) { execOnConnection(sql); }

  void pick(const QString &table) {
    const int index = w->cbTables->findText(table);
    ASSERT_GE(index, 0) << table.toStdString();
    w->cbTables->setCurrentIndex(index);
  }

  void freeQuery(const QString &text) {
    // A click toggles the box, so it is clicked only when unchecked; repeated calls stay in
    // free-query mode.
    if (!w->cbSQL->isChecked())
      QTest::mouseClick(w->cbSQL, Qt::LeftButton);
    w->memSQL->setPlainText(text);
  }

  QString cell(int row, int column) const {
    return w->grdList->model()->index(row, column).data().toString();
  }
  QVariant tip(int row, int column) const {
    return w->grdList->model()->index(row, column).data(Qt::ToolTipRole);
  }
  QString title(int column) const {
    return w->grdList->model()->headerData(column, Qt::Horizontal).toString();
  }
  int columns() const { return w->grdList->model()->columnCount(); }

  TfrmMainForm *w = nullptr;
};

TEST_P(RefreshTest, TableQueryShowsTheFirstTenRows) {
  pick("grid_docs");
  QTest::keyClick(w->cbTables, Qt::Key_F5);
  waitForJobs();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  ASSERT_TRUE(w->qrList.active());
  // All twelve rows exist, yet ten are read; the count reaches 12 only after ARunFilter is toggled
  // below.
  EXPECT_EQ(w->qrList.recordCount(), 10);
  ASSERT_EQ(columns(), 5);
  EXPECT_EQ(title(1), "name");
  EXPECT_EQ(cell(0, 1), "doc 1");
  // A non-null binary shows "(BLOB)" with its size as the tip, while the NULL one in doc 2 shows
  // "(Blob)" with no tip.
  EXPECT_EQ(cell(0, 2), "(BLOB)");
  EXPECT_EQ(tip(0, 2).toString(), "BLOB, " + viewer::byteSizeFacts(2));
  EXPECT_EQ(cell(1, 2), "(Blob)");
  EXPECT_FALSE(tip(1, 2).isValid());
  EXPECT_EQ(cell(0, 3), "text");
  EXPECT_EQ(cell(2, 3), "(Memo)");
  EXPECT_FALSE(tip(0, 3).isValid());
  // The transfer commands follow the rows of an open result.
  EXPECT_TRUE(w->AFromFile->isEnabled());
  EXPECT_TRUE(w->AToClipBoard->isEnabled());

  // varchar(255) is capped at 160 pixels; the int column keeps its width.
  EXPECT_EQ(w->grdList->columnWidth(1), 160);
  const int intWidth = w->grdList->columnWidth(4);
  EXPECT_LT(intWidth, 160);
  // The int column is not capped: its width matches the grid's default width for field n.
  EXPECT_EQ(intWidth, w->resultGrid()->defaultWidth(w->qrList.fieldByName("n")));

  // The filter off: every row.
  runCommand(w->ARunFilter);
  QTest::keyClick(w->cbTables, Qt::Key_Return);
  waitForJobs();
  EXPECT_EQ(w->qrList.recordCount(), 12);
}

TEST_P(RefreshTest, FailingFilterShowsTheTableModeMessage) {
  pick("grid_docs");
  // An unquoted string value makes the filtered query fail; the refresh reports the quoting hint
  // and leaves the result closed.
  frmFilter->filter.rows = {{"name", "=", "doc 1"}};
  refreshResult();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].second,
            QStringLiteral("Скорее всего ошибка в фильтре.\rПроверте что "
                           "строковые значения заключены в одиночные кавычки."));
  EXPECT_FALSE(w->qrList.active());

  messages.clear();
  // With the value quoted the same filter works and matches the single row named doc 3.
  frmFilter->filter.rows = {{"name", "=", "'doc 3'"}};
  refreshResult();
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(w->qrList.recordCount(), 1);
}

TEST_P(RefreshTest, TableWhoseNameNeedsQuotingOpens) {
  // The picker shows the bare name, while kTables holds the quoted form, so the refresh must quote
  // the name itself.
  pick("grid lines");
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(w->qrList.recordCount(), 1);
  EXPECT_EQ(cell(0, 0), "7");
}

TEST_P(RefreshTest, FreeQueriesShowTheFirstResultOrTheFreeQueryMessage) {
  // The UPDATE finds no rows, the INSERT adds 42, and the SELECT then yields the single row shown.
  freeQuery("UPDATE grid_log SET n = 1;\nINSERT INTO grid_log VALUES (42);\n"
            "SELECT n FROM grid_log");
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  ASSERT_EQ(w->qrList.recordCount(), 1);
  EXPECT_EQ(cell(0, 0), "42");
  // In free-query mode only the reading commands are available.
  EXPECT_FALSE(w->AFromFile->isEnabled());
  EXPECT_TRUE(w->AToFile->isEnabled());

  // An UPDATE on its own returns no result set, so the free-query message is shown and the result
  // closed.
  freeQuery("UPDATE grid_log SET n = 43");
  refreshResult();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].second,
            QStringLiteral("Скорее всего ошибка в тексте запроса SQL\r\rОригинальное сообщение:\r"
                           "qrList: CommandText does not return a result set"));
  EXPECT_FALSE(w->qrList.active());

  // The update ran all the same.
  messages.clear();
  // The earlier UPDATE set the one row (42) to 43, so the count is 1.
  freeQuery("select count(*) from grid_log where n = 43");
  refreshResult();
  ASSERT_TRUE(messages.isEmpty());
  EXPECT_EQ(cell(0, 0), "1");
}

// The grid lays out no more of a text than a cell can show: a megabyte in
// one line shows its first 4 KB, cut between characters. PostgreSQL gives
// such an expression a large-value kind, which shows its first 256
// characters.
TEST_P(RefreshTest, AHugeTextCellShowsOnlyItsBeginning) {
  const bool pg = isPostgres(GetParam());
  // On SQLite, zeroblob(1000000) becomes 2,000,000 hex zeros, and replacing each '00' with 'ж'
  // yields one million characters.
  freeQuery(pg ? "select repeat('ж', 1000000) as t"
               : "select replace(hex(zeroblob(1000000)), '00', 'ж') as t");
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  const QString shown = cell(0, 0);
  if (pg) {
    EXPECT_EQ(shown, QString(256, u'ж'));
    return;
  }
  EXPECT_TRUE(shown.startsWith(QString(100, u'ж'))) << shown.left(20).toStdString();
  // 'ж' takes two bytes in UTF-8, so 4096 bytes hold 2048 characters; one more for the ellipsis
  // gives 2049.
  EXPECT_LE(shown.size(), 2049);
  EXPECT_TRUE(shown.endsWith(u'…'));
  // No replacement character shows that the cut did not split a two-byte character.
  EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
}

// Every text column of SQLite and every text of PostgreSQL is a large
// value: its cells show their first line, at most 256 characters, read with
// the result however large the value; binary values their kind, and their
// size as the cell's tip.
TEST_P(RefreshTest, TextCellsShowTheirFirstLineAndBinaryCellsTheirSize) {
  const bool pg = isPostgres(GetParam());
  exec(QStringLiteral("CREATE TABLE grid_texts (id %1 primary key, notes text, img %2)")
           .arg(pg ? QStringLiteral("serial") : QStringLiteral("integer"),
                pg ? QStringLiteral("bytea") : QStringLiteral("image")));
  const QString newline = pg ? QStringLiteral("chr(10)") : QStringLiteral("char(10)");
  // decode of 1234 'ab' pairs from hex gives 1234 bytes, the same size as randomblob(1234).
  const QString binary =
      pg ? QStringLiteral("decode(repeat('ab', 1234), 'hex')") : QStringLiteral("randomblob(1234)");
  // Ten characters past the inline limit, so row 3's text cannot be read inline with the result.
  const QString large = QString::number(data::kInlineValueLimit + 10);
  exec(QStringLiteral("INSERT INTO grid_texts (notes, img) VALUES ('%1' || %2 || '%3', %4)")
           .arg(QString(150, u'a'), newline, QString(149, u'b'), binary));
  exec(QStringLiteral("INSERT INTO grid_texts (notes) VALUES ('%1')").arg(QString(300, u'ж')));
  exec("INSERT INTO grid_texts (notes) VALUES (NULL)");
  exec(QStringLiteral("INSERT INTO grid_texts (notes) VALUES ('Начало' || %1 || %2)")
           .arg(newline, pg ? "repeat('x', " + large + ")"
                            : "replace(hex(zeroblob(" + large + ")), '00', 'x')"));
  reconnect();
  pick("grid_texts");
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  ASSERT_EQ(w->qrList.recordCount(), 4);
  ASSERT_EQ(title(1), "notes");

  // Row 0 holds 150 a's, a newline and 149 b's; only the first line shows.
  EXPECT_EQ(cell(0, 1), QString(150, u'a'));
  EXPECT_EQ(cell(1, 1), QString(256, u'ж'));
  EXPECT_EQ(cell(2, 1), "(Memo)");
  EXPECT_EQ(cell(3, 1), "Начало");
  const int notes = w->qrList.fieldByName("notes").index();
  // A deferred cell means the large value was not fetched with the rows; the streamed text is only
  // the failure message.
  EXPECT_TRUE(w->qrList.cell(3, notes).isDeferred()) << "the whole text was read";
  for (int row = 0; row < 4; ++row)
    EXPECT_FALSE(tip(row, 1).isValid()) << row;

  EXPECT_EQ(cell(0, 2), "(BLOB)");
  EXPECT_EQ(tip(0, 2).toString(), "BLOB, " + viewer::byteSizeFacts(1234));
  EXPECT_EQ(cell(1, 2), "(Blob)");
  EXPECT_FALSE(tip(1, 2).isValid());
  // The text columns keep the width of a large value.
  EXPECT_EQ(w->grdList->columnWidth(1),
            w->resultGrid()->defaultWidth(w->qrList.fieldByName("notes")));
}

// A written row stays where it was after a refresh: PostgreSQL, which
// gives a heap's rows as they lie and stores a new version of a row after
// the others, orders table mode by the key.
TEST_P(RefreshTest, AWrittenRowKeepsItsPlace) {
  exec("CREATE TABLE grid_order (id integer primary key, notes text)");
  // The rows are inserted in the order 3, 1, 2, yet table mode shows them by key.
  for (const char *id : {"3", "1", "2"})
    exec(QStringLiteral("INSERT INTO grid_order (id, notes) VALUES (%1, 'row %1')")
             .arg(QLatin1String(id)));
  reconnect();
  pick("grid_order");
  const auto rows = [&] {
    QStringList shown;
    for (int row = 0; row < w->qrList.recordCount(); ++row)
      shown << cell(row, 0) + ": " + cell(row, 1);
    return shown;
  };
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(rows(), (QStringList{"1: row 1", "2: row 2", "3: row 3"}));

  // On PostgreSQL this UPDATE stores a new version of row 1 after the others, which ordering by
  // key hides.
  exec("UPDATE grid_order SET notes = 'written' WHERE id = 1");
  refreshResult();
  EXPECT_EQ(rows(), (QStringList{"1: written", "2: row 2", "3: row 3"}));
}

TEST_P(RefreshTest, NothingRunsWithoutATableOrQueryText) {
  pick("grid_docs");
  refreshResult();
  ASSERT_TRUE(w->qrList.active());
  // Without a table, the refresh runs nothing and the previous ten-row result stays open.
  w->cbTables->setCurrentIndex(-1);
  refreshResult();
  EXPECT_TRUE(w->qrList.active());
  EXPECT_EQ(w->qrList.recordCount(), 10);
  // An empty query text is likewise ignored, with no message.
  freeQuery(QString());
  refreshResult();
  EXPECT_TRUE(w->qrList.active());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_P(RefreshTest, FieldChooserHidesAndShowsColumns) {
  pick("grid_docs");
  refreshResult();
  runCommand(w->AFields);
  ASSERT_FALSE(w->pnlFields->isHidden());
  ASSERT_EQ(w->clbFields->count(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(w->clbFields->item(i)->checkState(), Qt::Checked);

  w->clbFields->item(1)->setCheckState(Qt::Unchecked);
  w->clbFields->item(3)->setCheckState(Qt::Unchecked);
  // Return applies the choice and closes the panel; with name and notes unchecked, id, img and n
  // remain, so img is now column 1.
  QTest::keyClick(w->clbFields, Qt::Key_Return);
  EXPECT_TRUE(w->pnlFields->isHidden());
  ASSERT_EQ(columns(), 3);
  EXPECT_EQ(title(1), "img");

  runCommand(w->AFields);
  EXPECT_EQ(w->clbFields->item(1)->checkState(), Qt::Unchecked);
  // A column shown again comes back at its default width, not capped.
  w->clbFields->item(1)->setCheckState(Qt::Checked);
  // Closing the chooser applies the recheck; the name column returns at its default width, which
  // exceeds the 160-pixel cap from the first refresh.
  runCommand(w->AFields);
  EXPECT_EQ(w->grdList->columnWidth(1),
            w->resultGrid()->defaultWidth(w->qrList.fieldByName("name")));
  EXPECT_GT(w->grdList->columnWidth(1), 160);

  // "Снять все" hides every column: one empty column, no current cell.
  runCommand(w->AFields);
  QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
  runCommand(w->AFields);
  EXPECT_EQ(columns(), 1);
  EXPECT_TRUE(title(0).isEmpty());
  EXPECT_EQ(w->currentField(), nullptr);
  // A transfer then says so, in the program's language.
  messages.clear();
  // The override returns /dev/null so no dialog waits for input, and it is reset afterwards so
  // later tests get the real dialog.
  setFileDialogOverride(
      [](FileDialog::Kind, const QString &) { return QStringLiteral("/dev/null"); });
  runAndWait(w->AToFile);
  setFileDialogOverride({});
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].second.contains(QStringLiteral("Нет текущей ячейки: все поля скрыты")))
      << messages[0].second.toStdString();
}

TEST_P(RefreshTest, ChooserAfterAFailedRefreshDoesNothingHarmful) {
  pick("grid_docs");
  refreshResult();
  frmFilter->filter.rows = {{"nosuchcolumn", "=", "1"}};
  // The unknown column makes this refresh fail, leaving no result open for the chooser.
  refreshResult();
  ASSERT_EQ(messages.size(), 1);
  runCommand(w->AFields);
  runCommand(w->AFields);
  // Opening and closing the chooser with no result adds no message and leaves the panel hidden.
  EXPECT_EQ(messages.size(), 1);
  EXPECT_TRUE(w->pnlFields->isHidden());
  // The mode switch with no result open leaves the transfers off, silently.
  QTest::mouseClick(w->cbSQL, Qt::LeftButton);
  EXPECT_FALSE(w->AToFile->isEnabled());
  EXPECT_EQ(messages.size(), 1);
}

TEST_P(RefreshTest, UnnamedColumnIsColumn1AndTheNavigatorMovesTheRow) {
  // Only the SQLite branch runs this part; there the empty column name is shown as COLUMN1 in both
  // the grid and the chooser.
  if (GetParam() == Backend::Sqlite) {
    // A column the statement leaves without a name.
    freeQuery("select count(*) as \"\" from grid_docs");
    refreshResult();
    ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
    EXPECT_EQ(title(0), "COLUMN1");
    EXPECT_EQ(cell(0, 0), "12");
    ASSERT_EQ(w->clbFields->count(), 1);
    EXPECT_EQ(w->clbFields->item(0)->text(), "COLUMN1");
  }

  freeQuery("select n from grid_docs order by n");
  refreshResult();
  auto *last = w->DBNavigator->findChild<QPushButton *>("nbLast");
  QTest::mouseClick(last, Qt::LeftButton);
  // The twelve rows are ordered by n; after Last, recNo and the grid's current row are both 11,
  // and Last is disabled there.
  EXPECT_EQ(w->qrList.recNo(), 11);
  EXPECT_EQ(w->grdList->currentIndex().row(), 11);
  EXPECT_FALSE(last->isEnabled());
  // Moving the grid's current cell moves the query's record too.
  w->grdList->setCurrentIndex(w->grdList->model()->index(3, 0));
  EXPECT_EQ(w->qrList.recNo(), 3);
}

TEST_P(RefreshTest, PickerSearchesByTypedPrefixIgnoringCase) {
  w->cbTables->setFocus();
  w->cbTables->setCurrentIndex(-1);
  // With nothing selected, Down picks the first name in the picker.
  QTest::keyClick(w->cbTables, Qt::Key_Down);
  EXPECT_EQ(w->cbTables->currentText(), tablePicker().first());
  // The typed prefix is matched without regard to case, so "GRID_L" finds grid_log.
  QTest::keyClicks(w->cbTables, "GRID_L");
  EXPECT_EQ(w->cbTables->currentText(), "grid_log");
  // A character that matches no name changes nothing.
  QTest::keyClick(w->cbTables, Qt::Key_Q);
  EXPECT_EQ(w->cbTables->currentText(), "grid_log");
  // Up moves to the name before grid_log in the picker.
  QTest::keyClick(w->cbTables, Qt::Key_Up);
  EXPECT_EQ(w->cbTables->currentText(), "grid_docs");
  // The search runs on keystrokes, without the picker ever becoming editable.
  EXPECT_FALSE(w->cbTables->isEditable());
}

// Each test runs once per backend from sqliteAndPostgres(), named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, RefreshTest, testing::ValuesIn(sqliteAndPostgres()),
                         BackendName());

} // namespace
