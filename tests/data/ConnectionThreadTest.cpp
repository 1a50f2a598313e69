// The connection's thread: jobs run there one after another, their
// outcomes come back to the thread that posted them, and a job queued or
// running stops when cancelled or out of time. Gated jobs: nothing here
// waits for a clock.
#include "data/session/ConnectionThread.h"
#include "data/DatabaseFixture.h"
#include "support/SilentServer.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace quillon::data;
using namespace std::chrono_literals;

// Holds a job until the engine is interrupted, as a statement would.
class Gate {
public:
  // Called through the hook given to setInterrupt, from whichever thread cancels or times out the
  // job. Setting the flag under the mutex before notify_all means a job not yet waiting in enter()
  // still sees it, so the wake-up cannot be lost.
  void interrupt() {
    const std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  // Runs on the connection thread as a job's work. It signals waitEntered, then blocks until
  // interrupt() and throws the way an aborted statement would. It never returns normally, so the
  // job can end only through the thread's interrupt hook.
  void enter() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The predicate covers spurious wake-ups and an interrupt that came before the wait began.
    changed_.wait(lock, [this] { return interrupted_; });
    throw DataError(QStringLiteral("interrupted"));
  }
  // Lets the test thread act only once the job is really running, so a cancel hits a running job
  // and not a queued one.
  void waitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Both flags only go from false to true and are read only under mutex_, so one Gate serves
  // exactly one job.
  bool entered_ = false;
  bool interrupted_ = false;
};

// What a job's outcome said: nothing yet, success, or the error's type.
enum class Outcome { Pending, Done, Cancelled, TimedOut, Failed };

// A null pointer means the work returned. Otherwise the exception is rethrown so that catch can
// sort it by type. The catch-all is last, so any other error, DataError included, reads as Failed.
Outcome outcomeOf(std::exception_ptr failure) {
  if (!failure)
    return Outcome::Done;
  try {
    std::rethrow_exception(failure);
  } catch (const JobCancelled &) {
    return Outcome::Cancelled;
  } catch (const CommandTimedOut &) {
    return Outcome::TimedOut;
  } catch (...) {
    return Outcome::Failed;
  }
}

// Outcomes are delivered through the event loop.
void ensureApplication() {
  // QCoreApplication keeps the argc and argv it is given for its whole life, so these are static
  // and outlive the application.
  static int argc = 1;
  static char name[] = "test";
  static char *argv[] = {name, nullptr};
  // A static local builds the application once per process; later suites that call this reuse that
  // instance.
  if (!QCoreApplication::instance())
    static QCoreApplication app(argc, argv);
}

// Outcomes are set by callbacks that this thread's event loop runs. Each pass blocks until an
// event arrives instead of spinning. If no outcome is ever delivered, this never returns.
void waitFor(const Outcome &outcome) {
  while (outcome == Outcome::Pending)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class ConnectionThreadTest : public testing::Test {
protected:
  static void SetUpTestSuite() { ensureApplication(); }

  // Posts `work` with an outcome recorded in `outcome`.
  std::shared_ptr<CancelToken> post(std::function<void(const CancelToken &)> work, Outcome *outcome,
                                    std::chrono::seconds limit = 0s, QObject *context = nullptr) {
    *outcome = Outcome::Pending;
    // The job is sent with the fixture's context_ unless another is given. The limit stays 0s
    // except in AJobOutOfTimeIsStopped, which passes one.
    return thread_.post({QStringLiteral("job"), std::move(work),
                         [outcome](std::exception_ptr failure) { *outcome = outcomeOf(failure); },
                         context ? context : &context_, limit});
  }

  // Declared before thread_, so it is destroyed after it: the thread ends while the context its
  // outcomes go to still exists.
  QObject context_;
  ConnectionThread thread_;
};

TEST_F(ConnectionThreadTest, JobsRunInOrderOnTheThreadAndReportHere) {
  std::vector<int> order;
  std::thread::id ranOn;
  Outcome first, second;
  // Only the second job is waited for. The first one's outcome is checked after that wait, so the
  // first outcome has already arrived by then.
  post([&](const CancelToken &) { order.push_back(1); }, &first);
  post(
      [&](const CancelToken &) {
        order.push_back(2);
        ranOn = std::this_thread::get_id();
      },
      &second);
  waitFor(second);
  EXPECT_EQ(first, Outcome::Done);
  EXPECT_EQ(second, Outcome::Done);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // The work ran on another thread, yet its outcome was written here through the event loop.
  EXPECT_NE(ranOn, std::this_thread::get_id());

  Outcome failed;
  // An ordinary error from the work comes back as Failed, not as a cancel or a timeout.
  post([](const CancelToken &) { throw DataError(QStringLiteral("refused")); }, &failed);
  waitFor(failed);
  EXPECT_EQ(failed, Outcome::Failed);
}

TEST_F(ConnectionThreadTest, CancellingStopsARunningJobThroughTheEngineAndSkipsAQueuedOne) {
  Gate gate;
  thread_.setInterrupt([&] { gate.interrupt(); });
  Outcome running, queued;
  bool queuedRan = false;
  // This job holds the thread inside the gate, so the next one stays queued behind it.
  const auto runningToken = post([&](const CancelToken &) { gate.enter(); }, &running);
  const auto queuedToken = post([&](const CancelToken &) { queuedRan = true; }, &queued);
  gate.waitEntered();
  // The queued job is cancelled first. If the running one were cancelled first, the thread could
  // take up the queued job before its cancel arrived.
  queuedToken->cancel();
  runningToken->cancel();
  waitFor(running);
  waitFor(queued);
  // The work threw DataError("interrupted"), yet the outcome is Cancelled, because the thread
  // reports the cancel that caused the interrupt.
  EXPECT_EQ(running, Outcome::Cancelled) << "the engine's error stands for the cancel";
  EXPECT_EQ(queued, Outcome::Cancelled);
  EXPECT_FALSE(queuedRan);

  // The next job runs, its interrupt not spent on it.
  Outcome next;
  // check() passes here, so no cancel from the earlier jobs is left over for this one.
  post([](const CancelToken &token) { token.check(); }, &next);
  waitFor(next);
  EXPECT_EQ(next, Outcome::Done);
}

TEST_F(ConnectionThreadTest, AJobOutOfTimeIsStopped) {
  Gate gate;
  thread_.setInterrupt([&] { gate.interrupt(); });
  Outcome outcome;
  // Nothing but the interrupt hook can release this gate, and no token is cancelled. The TimedOut
  // outcome therefore shows that the 1s limit drove the interrupt.
  post([&](const CancelToken &) { gate.enter(); }, &outcome, 1s);
  waitFor(outcome);
  EXPECT_EQ(outcome, Outcome::TimedOut);
}

TEST_F(ConnectionThreadTest, AnOutcomeForAnObjectGoneIsDropped) {
  std::optional<QObject> gone;
  gone.emplace();
  Outcome dropped, after;
  std::mutex held;
  // Holding the mutex keeps the job blocked in its lock_guard until the context it reports to has
  // been destroyed.
  std::unique_lock hold(held);
  post([&](const CancelToken &) { const std::lock_guard wait(held); }, &dropped, 0s, &*gone);
  gone.reset();
  hold.unlock();
  // This job reports to context_. Once its outcome arrives, the dropped job's outcome would
  // already have been delivered had it been kept.
  post([](const CancelToken &) {}, &after);
  waitFor(after);
  EXPECT_EQ(dropped, Outcome::Pending);
}

TEST_F(ConnectionThreadTest, CallWaitsRethrowsAndRunsInlineWithinAJob) {
  int value = 0;
  // call runs the function on the thread and waits for it, so value is set as soon as call
  // returns.
  thread_.call([&] { value = 1; });
  EXPECT_EQ(value, 1);
  // An exception thrown inside call comes back out of call to its caller.
  EXPECT_THROW(thread_.call([] { throw DataError(QStringLiteral("refused")); }), DataError);

  Outcome outcome;
  // A call made from within a job runs inline. Waiting on its own busy thread would never end.
  post([&](const CancelToken &) { thread_.call([&] { value = 2; }); }, &outcome);
  waitFor(outcome);
  EXPECT_EQ(outcome, Outcome::Done);
  EXPECT_EQ(value, 2);
}

TEST(ConnectionThreadEnd, EndingCancelsWhatRunsAndWhatWaits) {
  Gate gate;
  bool queuedRan = false;
  {
    // Destroying the thread at the end of this block must go through the interrupt hook. Otherwise
    // gate.enter never returns and the destructor would not finish.
    ConnectionThread thread;
    thread.setInterrupt([&] { gate.interrupt(); });
    thread.post({QStringLiteral("running"), [&](const CancelToken &) { gate.enter(); }});
    thread.post({QStringLiteral("queued"), [&](const CancelToken &) { queuedRan = true; }});
    gate.waitEntered();
  }
  EXPECT_FALSE(queuedRan);
}

TEST(BackgroundConnect, AConnectToAServerThatNeverAnswersStopsAtItsToken) {
  ensureApplication();
  // A server that never answers keeps the connect attempt blocked, so only the token can end it.
  quillon::test::SilentServer server;
  Connection connection;
  connection.setConnectionString(server.postgresInitString());
  bool hookRan = false;
  connection.afterConnect = [&] { hookRan = true; };
  QObject context;
  Outcome outcome = Outcome::Pending;
  const std::shared_ptr<CancelToken> token = connection.openInBackground(
      QStringLiteral("connect"), [&](std::exception_ptr failure) { outcome = outcomeOf(failure); },
      &context);
  ASSERT_NE(token, nullptr);
  // The cancel is made only once the client has reached the server, so it stops a connect in
  // progress.
  server.waitForClient();
  token->cancel();
  waitFor(outcome);
  EXPECT_EQ(outcome, Outcome::Cancelled);
  // A cancelled connect leaves the connection closed, and afterConnect is not run.
  EXPECT_FALSE(connection.connected());
  EXPECT_FALSE(hookRan);
}

TEST(BackgroundConnect, AnUnreadableDataLinkFailsAtOnceWithoutAJob) {
  ensureApplication();
  quillon::test::ScratchDir dir;
  Connection connection;
  // The data link file is never written in the scratch directory, so it cannot be read.
  connection.setConnectionString(QStringLiteral("FILE NAME=") + dir.file(QStringLiteral("no.udl")));
  QObject context;
  Outcome outcome = Outcome::Pending;
  // No token comes back, and the callback has already set Failed before openInBackground returns,
  // since no waitFor comes before the check.
  EXPECT_EQ(connection.openInBackground(
                QStringLiteral("connect"),
                [&](std::exception_ptr failure) { outcome = outcomeOf(failure); }, &context),
            nullptr);
  EXPECT_EQ(outcome, Outcome::Failed);
}

// A result that the database keeps waiting ends at the connection's time
// per command, stopped through the engine; the connection goes on.
class BackgroundOpenTest : public quillon::test::DatabaseTest {
protected:
  static void SetUpTestSuite() { ensureApplication(); }
};

TEST_P(BackgroundOpenTest, AFetchPastTheTimePerCommandIsStopped) {
  sqlite3 *locker = nullptr;
  QString statement;
  if (postgres()) {
    // The server's own limit off: only the connection's ends the sleep.
    statement = QStringLiteral("set statement_timeout = 0;\nselect pg_sleep(600)");
  } else if (mariaDb()) {
    statement = QStringLiteral("select sleep(600) as n");
  } else {
    exec("CREATE TABLE t (n int)");
    // A second handle on the same file takes an exclusive lock, so the fixture's SELECT keeps
    // waiting on the lock instead of on a sleep.
    ASSERT_EQ(sqlite3_open(scratch_.file(QStringLiteral("test.db")).toUtf8().constData(), &locker),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    statement = QStringLiteral("SELECT * FROM t");
  }
  // One second per command; each branch's statement waits far longer, so the limit is what ends
  // it.
  connection_.setCommandLimit(1s);
  Query query(QStringLiteral("qrList"), connection_);
  query.setSQL({statement});
  Outcome outcome = Outcome::Pending;
  query.openInBackground(QStringLiteral("fetch"),
                         [&](std::exception_ptr failure) { outcome = outcomeOf(failure); });
  waitFor(outcome);
  EXPECT_EQ(outcome, Outcome::TimedOut);
  EXPECT_FALSE(query.active());
  // The lock is released so the next query on the same connection can read the file.
  if (locker)
    sqlite3_close(locker);

  // The connection still works after a timed-out fetch.
  query.setSQL({QStringLiteral("SELECT 1 AS n")});
  ASSERT_NO_THROW(query.open());
  EXPECT_EQ(query.recordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, BackgroundOpenTest,
                         testing::ValuesIn(quillon::test::sqliteAndPostgres()),
                         quillon::test::BackendName());

} // namespace
