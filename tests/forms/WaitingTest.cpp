// The window while a refresh waits on the database: it stays live, says
// what runs, refuses a second command, and Escape or the button stops the
// wait through the engine; the connection's time per command ends it with
// the refresh's own message. The database waits for the test (a lock held,
// a sleep): nothing here races a clock.
#include "forms/JobIndicator.h"
#include "forms/WindowsFixture.h"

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
    runCommand(w->AReConnect);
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

  // Lets the window show the waiting line, which it does at once here.
  void waitForLine() {
    while (!w->jobIndicator().shown() && w->jobIndicator().running())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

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
    runCommand(w->AReConnect);
    if (!w->cbSQL->isChecked())
      QTest::mouseClick(w->cbSQL, Qt::LeftButton);
  }
  void TearDown() override {
    JobIndicator::setShowDelay(500ms);
    WindowsFixture::TearDown();
  }

  TfrmMainForm *w = nullptr;
};

TEST_P(ServerWaitingTest, TheCancelButtonStopsASleepingQuery) {
  // The server's own limit off: only the cancel ends the sleep.
  w->memSQL->setPlainText(QStringLiteral("set statement_timeout = 0;\nselect pg_sleep(600)"));
  runCommand(w->ARefresh);
  while (!w->jobIndicator().shown() && w->jobIndicator().running())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  auto *cancel = w->findChild<QPushButton *>(QStringLiteral("btnCancelWaiting"));
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  waitForJobs();
  EXPECT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_FALSE(w->qrList.active());

  // The connection goes on.
  w->memSQL->setPlainText(QStringLiteral("select 7 as n"));
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(w->qrList.fieldByName(QStringLiteral("n")).asString(), "7");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ServerWaitingTest, testing::ValuesIn(postgresBackends()),
                         BackendName());

} // namespace
