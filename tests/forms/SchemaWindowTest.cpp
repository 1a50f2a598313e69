// The main window over schemas as users have them, on SQLite and on
// PostgreSQL through both ODBC drivers: every listed table opens and takes
// a load, the list is ordered and short, computed columns are left alone,
// and a connection the server ended is opened again by the next refresh.
#include "forms/ResultGrid.h"
#include "forms/WindowsFixture.h"
#include "platform/ClipboardBytes.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTableView>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;

namespace {

class SchemaWindowTest : public WindowsFixture, public testing::WithParamInterface<Backend> {
protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    QUILLON_REQUIRE_BACKEND(GetParam());
    if (pg()) {
      writeServerDataLink(GetParam());
    } else {
      writeFile(programDir.file(QStringLiteral("schema.db")), {});
      writeDataLink(QStringLiteral("Provider=SQLite;Data Source=schema.db"));
    }
    start();
    w = frmMainForm;
    w->ADOConn.open();
    dropTables();
    if (pg())
      exec("CREATE SCHEMA schema_win");
    const QString key = pg() ? "id serial primary key" : "id integer primary key";
    const QString blob = pg() ? "bytea" : "image";
    for (const QString &table : tables()) {
      // On SQLite the last placeholder is empty and the generated column takes SQLite's default
      // kind; on PostgreSQL " stored" is appended. For b_schema_win on SQLite this gives "CREATE
      // TABLE b_schema_win (id integer primary key, "Picture" image, n integer, twice integer
      // generated always as (n * 2))".
      exec(QStringLiteral("CREATE TABLE %1 (%2, \"Picture\" %3, n integer, twice integer "
                          "generated always as (n * 2)%4)")
               .arg(table, key, blob, pg() ? " stored" : ""));
      // Each table gets exactly one row with n = 1, so twice is 2; the tests rely on recordCount()
      // being 1.
      exec(QStringLiteral("INSERT INTO %1 (n) VALUES (1)").arg(table));
    }
  }

  void TearDown() override {
    // Tables are dropped only while the connection is still up, and the open result is closed
    // before its tables go.
    if (w && w->ADOConn.connected()) {
      w->qrList.close();
      dropTables();
    }
    WindowsFixture::TearDown();
  }

  bool pg() const { return isPostgres(GetParam()); }

  // Names that need quoting, names that sort apart by case, and on
  // PostgreSQL a table of a schema off the search path.
  QStringList tables() const {
    QStringList names = {"\"MixedCase\"", "\"select\"", "b_schema_win", "\"A_schema_win\""};
    if (pg())
      names << "schema_win.orders";
    return names;
  }

  void dropTables() {
    for (const QString &table : tables())
      exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    // The schema is dropped after the loop has dropped its table, because a plain DROP SCHEMA
    // fails while the schema still holds one.
    if (pg())
      exec("DROP SCHEMA IF EXISTS schema_win");
  }

  void exec(const QString &sql) { execOnConnection(sql); }

  void pick(const QString &table) {
    const int index = w->cbTables->findText(table);
    // findText gives -1 for a name the picker lacks; the streamed name tells which one.
    ASSERT_GE(index, 0) << table.toStdString();
    w->cbTables->setCurrentIndex(index);
  }

  void refresh() {
    refreshResult();
    // messages[0] is read only when the assertion fails, so it is never read from an empty list.
    ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  }

  // Row 0 is always the target, since each table holds one row; the field is mapped to its grid
  // column through the result grid's model.
  void moveTo(const char *fieldName) {
    const data::Field &field = w->qrList.fieldByName(QLatin1String(fieldName));
    w->grdList->setCurrentIndex(
        w->grdList->model()->index(0, w->resultGrid()->model()->columnOf(&field)));
  }

  TfrmMainForm *w = nullptr;
};

TEST_P(SchemaWindowTest, EveryListedTableOpensAndTakesALoad) {
  reconnect();
  // Names as the picker shows them, without quotes; the table off the search path keeps its schema
  // prefix.
  QStringList listed = {"MixedCase", "select"};
  if (pg())
    listed << "schema_win.orders";
  for (const QString &table : listed) {
    SCOPED_TRACE(table.toStdString());
    pick(table);
    refresh();
    ASSERT_EQ(w->qrList.recordCount(), 1);
    EXPECT_TRUE(w->AFromClipBoard->isEnabled());
    moveTo("Picture");
    platform::setClipboardBytes("picture of " + table.toUtf8());
    runAndWait(w->AFromClipBoard);
    // The load leaves exactly two messages, with the success text last.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].second, QStringLiteral("Значение загружено из буфера обмена"));
    messages.clear();
    // Refreshing reads the row again, so the check below sees what was stored, not the cached
    // edit.
    refresh();
    EXPECT_EQ(w->qrList.fieldByName(QStringLiteral("Picture")).asString(),
              "picture of " + table.toUtf8());
  }
}

TEST_P(SchemaWindowTest, TheListSortsWithoutRegardToCaseAndShowsSevenRows) {
  // Twelve fillers, named filler_schema_win_00 to filler_schema_win_11, make the list longer than
  // seven rows, so the popup's height must be capped.
  for (int i = 0; i < 12; ++i)
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (n integer)")
             .arg(QStringLiteral("filler_schema_win_%1").arg(i, 2, 10, QLatin1Char('0'))));
  reconnect();
  const QStringList names = tablePicker();
  EXPECT_LT(names.indexOf("A_schema_win"), names.indexOf("b_schema_win"));
  // Without this check, a missing name would give index -1 and the comparison above could pass by
  // accident.
  EXPECT_GE(names.indexOf("A_schema_win"), 0);
  w->cbTables->showPopup();
  const QAbstractItemView *view = w->cbTables->view();
  const int rowHeight = view->sizeHintForRow(0);
  ASSERT_GT(rowHeight, 0);
  // Allows two pixels either way: with rows 20 high, the viewport may be 138 to 142.
  EXPECT_LE(view->viewport()->height(), 7 * rowHeight + 2);
  EXPECT_GE(view->viewport()->height(), 7 * rowHeight - 2);
  w->cbTables->hidePopup();
  for (int i = 0; i < 12; ++i)
    exec(QStringLiteral("DROP TABLE %1")
             .arg(QStringLiteral("filler_schema_win_%1").arg(i, 2, 10, QLatin1Char('0'))));
}

TEST_P(SchemaWindowTest, ReconnectKeepsThePickedTable) {
  reconnect();
  pick("MixedCase");
  // The second reconnect reloads the table list; the picked name must survive the reload.
  reconnect();
  EXPECT_EQ(w->cbTables->currentText(), "MixedCase");
  refresh();
  EXPECT_EQ(w->qrList.recordCount(), 1);
}

TEST_P(SchemaWindowTest, AComputedColumnIsLeftAloneWithoutAWord) {
  reconnect();
  pick("b_schema_win");
  refresh();
  EXPECT_TRUE(w->qrList.fieldByName(QStringLiteral("twice")).readOnly());
  moveTo("twice");
  platform::setClipboardBytes("8");
  // Loading onto the read-only computed column must leave no message and no pending edit.
  runAndWait(w->AFromClipBoard);
  EXPECT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(w->qrList.state(), data::Query::State::Browse);
}

using PostgresWindowTest = SchemaWindowTest;

TEST_P(PostgresWindowTest, RefreshWorksAfterTheServerEndedTheConnection) {
  reconnect();
  pick("b_schema_win");
  refresh();
  // Another session ends this one's server process, as a restart does.
  QByteArray number;
  // The backend pid is read on the window's own connection, so the session ended below is that
  // one.
  w->ADOConn.call([&] {
    auto pid = w->ADOConn.driver().execute("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid->fetch());
    number = pid->value(0, 0).data();
  });
  // The server process is ended from a second session rather than from the session itself.
  data::Connection other(QStringLiteral("other"));
  other.setConnectionString(serverInitString(GetParam()));
  other.open();
  other.driver().execute("SELECT pg_terminate_backend(" + QString::fromLatin1(number) + ")");

  // This refresh must open the connection again instead of failing.
  refresh();
  EXPECT_EQ(w->qrList.recordCount(), 1);
  EXPECT_TRUE(w->ADOConn.connected());
  // The table list survived, so the next refresh finds its table.
  EXPECT_EQ(w->cbTables->currentText(), "b_schema_win");
}

TEST_P(SchemaWindowTest, FreeQueriesKeepPostgresCasts) {
  w->cbSQL->click();
  // The PostgreSQL query carries a :: cast, which must reach the server intact; SQLite gets the
  // same sum without it.
  w->memSQL->setPlainText(pg() ? "select 1::int + 1 as two" : "select 1 + 1 as two");
  refresh();
  EXPECT_EQ(w->qrList.fieldByName(QStringLiteral("two")).asString(), "2");
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaWindowTest, testing::ValuesIn(sqliteAndPostgres()),
                         BackendName());
// The alias gets its own instantiation, so the termination test runs only on the PostgreSQL
// backends.
INSTANTIATE_TEST_SUITE_P(Drivers, PostgresWindowTest, testing::ValuesIn(postgresBackends()),
                         BackendName());

} // namespace
