#include "forms/TransferProgress.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "forms/JobIndicator.h"

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillon;
using namespace quillon::forms;

namespace {

constexpr qint64 kTotal = 10 << 20;

// Steps the worker takes only when the test lets it: what the dialog shows
// is checked at each step, however fast or slow the machine.
class Gate {
public:
  void open() {
    const std::lock_guard lock(mutex_);
    ++opened_;
    changed_.notify_all();
  }
  void wait(int times) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opened_ >= times; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int opened_ = 0;
};

using Work = std::function<void(const data::TransferHooks &)>;

// Runs a transfer whose work is `work`, while `checks` take turns on the
// shown dialog: each check is tried on every pass of the event loop until
// it returns true, then the next one is.
class TransferProgressTest : public testing::Test {
protected:
  void SetUp() override { TransferProgress::setShowDelay(std::chrono::milliseconds(0)); }
  void TearDown() override { TransferProgress::setShowDelay(std::chrono::milliseconds(500)); }

  QProgressDialog *dialog() const {
    auto *found = owner_.findChild<QProgressDialog *>();
    return found && found->isVisible() ? found : nullptr;
  }
  QPushButton *cancelButton() const {
    return dialog() ? dialog()->findChild<QPushButton *>() : nullptr;
  }

  // Starts the transfer; `ended_` is set, and `outcome_` taken, once it has
  // ended.
  void start(
      const Work &work, std::function<void()> then = [] {}) {
    ended_ = false;
    TransferProgress::run(
        connection_, jobs_, &owner_, QStringLiteral("Загрузка значения из файла"),
        [&](const data::TransferHooks &hooks) {
          return data::SplitWork{[work, hooks](const data::CancelToken &) { work(hooks); },
                                 std::move(then)};
        },
        [this](std::exception_ptr failure) {
          outcome_ = failure;
          ended_ = true;
        });
  }
  void waitForTheEnd() {
    while (!ended_)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

  void runWith(const Work &work, std::vector<std::function<bool(QProgressDialog &)>> checks) {
    size_t next = 0;
    QTimer checker;
    checker.setInterval(0);
    QObject::connect(&checker, &QTimer::timeout, [&] {
      QProgressDialog *shown = dialog();
      if (shown && next < checks.size() && checks[next](*shown))
        ++next;
    });
    checker.start();
    start(work);
    waitForTheEnd();
    checker.stop();
    EXPECT_EQ(next, checks.size()) << "checks left when the transfer ended";
    EXPECT_FALSE(jobs_.running());
    if (outcome_)
      std::rethrow_exception(outcome_);
  }

  QWidget owner_;
  QWidget *area_ = new QWidget(&owner_);
  JobIndicator jobs_{&owner_, area_};
  data::Connection connection_;
  Gate gate_;
  bool ended_ = false;
  std::exception_ptr outcome_;
};

TEST_F(TransferProgressTest, BarFollowsTheBytesAndTurnsBusyForWhatIsNotMeasured) {
  bool committed = false;
  const auto work = [&](const data::TransferHooks &hooks) {
    hooks.observer(3 << 20, kTotal);
    gate_.wait(1);
    hooks.observer(kTotal, kTotal);
    gate_.wait(2);
    hooks.committing();
    gate_.wait(3);
    committed = true;
  };
  runWith(work, {
                    [&](QProgressDialog &shown) {
                      if (shown.maximum() == 0 || shown.value() != 300)
                        return false;
                      EXPECT_TRUE(cancelButton()->isEnabled());
                      gate_.open();
                      return true;
                    },
                    [&](QProgressDialog &shown) {
                      // Every byte is taken; the engine's own work is not
                      // measured, and Cancel still undoes it.
                      if (!shown.labelText().contains(QStringLiteral("ожидание завершения")))
                        return false;
                      EXPECT_EQ(shown.maximum(), 0) << "a full bar while the engine still works";
                      EXPECT_TRUE(cancelButton()->isEnabled());
                      gate_.open();
                      return true;
                    },
                    [&](QProgressDialog &shown) {
                      if (cancelButton()->isEnabled())
                        return false;
                      // Past the point of no return: Escape asks in vain.
                      QTest::keyClick(&shown, Qt::Key_Escape);
                      EXPECT_TRUE(shown.isVisible());
                      EXPECT_EQ(shown.maximum(), 0);
                      gate_.open();
                      return true;
                    },
                });
  EXPECT_TRUE(committed);
}

TEST_F(TransferProgressTest, CancelStopsTheTransferAtItsNextChunkAndBeforeTheCommit) {
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "the Cancel button");
    bool committing = false;
    Gate gate;
    const auto work = [&](const data::TransferHooks &hooks) {
      hooks.observer(3 << 20, kTotal);
      gate.wait(1);
      hooks.observer(4 << 20, kTotal); // throws once cancelled
      committing = true;
      hooks.committing();
    };
    const auto cancelAtThirtyPercent = [&](QProgressDialog &shown) {
      if (shown.value() != 300)
        return false;
      if (byEscape)
        QTest::keyClick(&shown, Qt::Key_Escape);
      else
        cancelButton()->click();
      // The dialog stays, saying so, until the work has stopped.
      EXPECT_TRUE(shown.isVisible());
      EXPECT_FALSE(cancelButton()->isEnabled());
      EXPECT_EQ(shown.labelText(), QStringLiteral("Отмена…"));
      gate.open();
      return true;
    };
    EXPECT_THROW(runWith(work, {cancelAtThirtyPercent}), data::TransferCancelled);
    EXPECT_FALSE(committing);
  }

  // A cancel that comes while the engine's own work is still running stops
  // the transfer at the commit.
  Gate gate;
  const auto work = [&](const data::TransferHooks &hooks) {
    hooks.observer(kTotal, kTotal);
    gate.wait(1);
    hooks.committing(); // throws
    ADD_FAILURE() << "committed after Cancel";
  };
  EXPECT_THROW(runWith(work, {[&](QProgressDialog &shown) {
                         if (shown.maximum() != 0 || !cancelButton()->isEnabled())
                           return false;
                         cancelButton()->click();
                         gate.open();
                         return true;
                       }}),
               data::TransferCancelled);
}

// Enter, typed for the window the dialog came up over, goes nowhere: the
// dialog has no default button, and its Cancel button takes no Enter even
// with the focus. Escape still cancels.
TEST_F(TransferProgressTest, EnterNeverCancelsButEscapeDoes) {
  Gate gate;
  const auto work = [&](const data::TransferHooks &hooks) {
    hooks.observer(3 << 20, kTotal);
    gate.wait(1);
    hooks.observer(4 << 20, kTotal); // throws once cancelled
    hooks.committing();
  };
  const auto enterThenEscape = [&](QProgressDialog &shown) {
    if (shown.value() != 300)
      return false;
    QPushButton *cancel = cancelButton();
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_FALSE(cancel->autoDefault());
    cancel->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(&shown, key);
      QTest::keyClick(cancel, key);
    }
    EXPECT_TRUE(cancel->isEnabled()) << "Enter cancelled the transfer";
    EXPECT_EQ(shown.labelText(), QStringLiteral("Загрузка значения из файла"));
    QTest::keyClick(&shown, Qt::Key_Escape);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(shown.labelText(), QStringLiteral("Отмена…"));
    gate.open();
    return true;
  };
  EXPECT_THROW(runWith(work, {enterThenEscape}), data::TransferCancelled);
}

TEST_F(TransferProgressTest, WhatTheWorkThrowsComesBackAndSkipsWhatFollowsIt) {
  bool followed = false;
  EXPECT_THROW(
      runWith(
          [](const data::TransferHooks &) { throw data::DataError(QStringLiteral("disk full")); },
          {}),
      data::DataError);
  start([](const data::TransferHooks &) { throw data::DataError(QStringLiteral("disk full")); },
        [&] { followed = true; });
  waitForTheEnd();
  EXPECT_FALSE(followed) << "the second part ran after the first had failed";
  EXPECT_EQ(dialog(), nullptr) << "the dialog outlived its transfer";

  // The second part runs here, after the first.
  std::thread::id workThread;
  std::thread::id thenThread;
  start([&](const data::TransferHooks &) { workThread = std::this_thread::get_id(); },
        [&] { thenThread = std::this_thread::get_id(); });
  waitForTheEnd();
  EXPECT_FALSE(outcome_);
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_EQ(thenThread, std::this_thread::get_id());
}

// Until the dialog shows, the windows paint but take no input; the window's
// own indicator counts the transfer as running work.
TEST_F(TransferProgressTest, InputWaitsForTheDialogAndComesBackAfterTheTransfer) {
  TransferProgress::setShowDelay(std::chrono::hours(1));
  auto *button = new QPushButton(QStringLiteral("Обновить"), &owner_);
  QSignalSpy clicks(button, &QPushButton::clicked);
  owner_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));

  start([&](const data::TransferHooks &) { gate_.wait(1); });
  EXPECT_TRUE(jobs_.running());
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 0) << "input reached the window while the value moved";
  EXPECT_EQ(dialog(), nullptr);
  gate_.open();
  waitForTheEnd();
  EXPECT_FALSE(jobs_.running());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
}

// Closing the window stops its work through the indicator: the transfer
// ends as cancelled, before its commit.
TEST_F(TransferProgressTest, TheWindowsCancelStopsTheTransferToo) {
  bool committed = false;
  start([&](const data::TransferHooks &hooks) {
    gate_.wait(1);
    hooks.committing();
    committed = true;
  });
  jobs_.cancel();
  gate_.open();
  waitForTheEnd();
  EXPECT_FALSE(committed);
  ASSERT_TRUE(outcome_);
  EXPECT_THROW(std::rethrow_exception(outcome_), data::TransferCancelled);
}

} // namespace
