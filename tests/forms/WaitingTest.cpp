// The window while a refresh waits on the database: it stays live, says
// what runs, refuses a second command, and Escape or the button stops the
// wait through the engine; the connection's time per command ends it with
// the refresh's own message. The database waits for the test (a lock held,
// a sleep): nothing here races a clock.
#include "forms/JobIndicator.h"
#include "forms/WindowsFixture.h"
#include "support/SilentServer.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <sqlite3.h>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;
using namespace std::chrono_literals;

namespace {

class WaitingTest : public WindowsFixture {
protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    JobIndicator::setShowDelay(0ms);
    const QString file = programDir.file(QStringLiteral("wait.db"));
    writeFile(file, {});
    sqliteExec(file, "CREATE TABLE docs (id integer primary key, v image);"
                     "INSERT INTO docs (v) VALUES (x'0102');");
    writeDataLink(QStringLiteral("Provider=SQLite;Data Source=wait.db"));
    start();
    w = frmMainForm;
    reconnect();
    w->cbTables->setCurrentIndex(w->cbTables->findText(QStringLiteral("docs")));
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &locker_), SQLITE_OK);
  }

  void TearDown() override {
    sqlite3_close(locker_);
    JobIndicator::setShowDelay(500ms);
    WindowsFixture::TearDown();
  }

  // Another client holds the database: every reader waits on it.
  void lock() { ASSERT_EQ(sqlite3_exec(locker_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), 0); }
  void unlock() { ASSERT_EQ(sqlite3_exec(locker_, "COMMIT", nullptr, nullptr, nullptr), 0); }

  TfrmMainForm *w = nullptr;
  sqlite3 *locker_ = nullptr;
};

TEST_F(WaitingTest, ARefreshOnALockedDatabaseWaitsLiveAndEscapeStopsIt) {
  lock();
  runCommand(w->ARefresh);
  ASSERT_TRUE(w->jobIndicator().running());
  waitForLine();
  ASSERT_TRUE(w->jobIndicator().shown());
  EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
  const auto *line = w->findChild<QLabel *>(QStringLiteral("lblWaiting"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text().startsWith(QStringLiteral("Выполняется запрос")));
  // The commands that need the connection wait; the others do not.
  EXPECT_FALSE(w->ARefresh->isEnabled());
  EXPECT_FALSE(w->AReConnect->isEnabled());
  EXPECT_FALSE(w->AToFile->isEnabled());
  EXPECT_TRUE(w->AShowAbout->isEnabled());
  auto refreshes = spyOn(w->ARefresh);
  QTest::keyClick(w->cbTables, Qt::Key_F5);
  EXPECT_EQ(refreshes->count(), 0) << "a second refresh ran while the first waited";

  QTest::keyClick(w, Qt::Key_Escape);
  waitForJobs();
  EXPECT_TRUE(messages.isEmpty()) << "a cancel the user asked for needs no message";
  EXPECT_FALSE(w->qrList.active());
  EXPECT_FALSE(w->jobIndicator().shown());
  EXPECT_NE(w->cursor().shape(), Qt::BusyCursor);
  EXPECT_TRUE(w->ARefresh->isEnabled());

  unlock();
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(w->qrList.recordCount(), 1);
  EXPECT_TRUE(w->AToFile->isEnabled());
}

TEST_F(WaitingTest, ARefreshPastTheTimePerCommandFailsWithItsOwnMessage) {
  w->ADOConn.setCommandLimit(1s);
  lock();
  refreshResult();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].second,
            QStringLiteral("Скорее всего ошибка в фильтре.\rПроверте что "
                           "строковые значения заключены в одиночные кавычки."));
  EXPECT_FALSE(w->qrList.active());
  EXPECT_TRUE(w->ARefresh->isEnabled());
}

// A server that takes the connection and never answers: the connect waits
// live until the user stops it.
class SilentServerTest : public WindowsFixture {
protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    JobIndicator::setShowDelay(0ms);
    writeDataLink(server.postgresInitString());
    start();
    w = frmMainForm;
  }
  void TearDown() override {
    JobIndicator::setShowDelay(500ms);
    WindowsFixture::TearDown();
  }

  SilentServer server;
  TfrmMainForm *w = nullptr;
};

TEST_F(SilentServerTest, AReConnectWaitsLiveAndEscapeStopsItWithoutAMessage) {
  runCommand(w->AReConnect);
  ASSERT_TRUE(w->jobIndicator().running());
  server.waitForClient();
  waitForLine();
  const auto *line = w->findChild<QLabel *>(QStringLiteral("lblWaiting"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), QStringLiteral("Подключение к базе данных…"));
  EXPECT_FALSE(w->ARefresh->isEnabled());
  EXPECT_FALSE(w->AReConnect->isEnabled());

  QTest::keyClick(w, Qt::Key_Escape);
  waitForJobs();
  EXPECT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_FALSE(w->ADOConn.connected());
  EXPECT_EQ(w->lblDB->text(), QStringLiteral("Текущая база:"));
  EXPECT_TRUE(w->AReConnect->isEnabled());
}

TEST_F(SilentServerTest, ARefreshConnectsFirstAndTheButtonStopsTheConnect) {
  QTest::mouseClick(w->cbSQL, Qt::LeftButton);
  w->memSQL->setPlainText(QStringLiteral("select 1"));
  runCommand(w->ARefresh);
  server.waitForClient();
  waitForLine();
  cancelWithTheButton();
  EXPECT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_FALSE(w->ADOConn.connected());
  EXPECT_FALSE(w->qrList.active());
  EXPECT_TRUE(w->ARefresh->isEnabled());
}

// A free query that sleeps on the server stops at the button.
class ServerWaitingTest : public WindowsFixture, public testing::WithParamInterface<Backend> {
protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    QUILLON_REQUIRE_BACKEND(GetParam());
    JobIndicator::setShowDelay(0ms);
    writeServerDataLink(GetParam());
    start();
    w = frmMainForm;
    reconnect();
    if (!w->cbSQL->isChecked())
      QTest::mouseClick(w->cbSQL, Qt::LeftButton);
  }
  void TearDown() override {
    JobIndicator::setShowDelay(500ms);
    WindowsFixture::TearDown();
  }

  // Asks the server from a connection of the test's own until the window's
  // statement runs there.
  void waitUntilTheServerSleeps() {
    data::Connection watcher(QStringLiteral("watcher"));
    watcher.setConnectionString(serverInitString(GetParam()));
    data::Query running(QStringLiteral("running"), watcher);
    running.setSQL(
        {QStringLiteral("SELECT count(*) AS n FROM pg_stat_activity WHERE state = 'active' "
                        "AND query LIKE '%pg_sleep(600)%' AND pid <> pg_backend_pid()")});
    for (;;) {
      running.open();
      if (running.fieldByName(QStringLiteral("n")).asString() != "0")
        return;
      running.close();
      QCoreApplication::processEvents();
    }
  }

  TfrmMainForm *w = nullptr;
};

TEST_P(ServerWaitingTest, TheCancelButtonStopsASleepingQuery) {
  // A script, with the server's own limit off, and a single SELECT, which
  // is tried in other forms when one fails: the cancel ends either, and
  // nothing runs it again (it would end, at the earliest, at the
  // connection's limit, with a message).
  for (const char *statement :
       {"set statement_timeout = 0;\nselect pg_sleep(600)", "select pg_sleep(600)"}) {
    SCOPED_TRACE(statement);
    w->memSQL->setPlainText(QString::fromUtf8(statement));
    runCommand(w->ARefresh);
    waitUntilTheServerSleeps();
    cancelWithTheButton();
    EXPECT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
    EXPECT_FALSE(w->qrList.active());
  }

  // The connection goes on.
  w->memSQL->setPlainText(QStringLiteral("select 7 as n"));
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(w->qrList.fieldByName(QStringLiteral("n")).asString(), "7");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ServerWaitingTest, testing::ValuesIn(postgresBackends()),
                         BackendName());

} // namespace
