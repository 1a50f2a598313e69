// Runs one command of the main window against its database and reports
// how long the window could not take input meanwhile:
//
//   quillon-bench-live PROGRAM_DIR connect
//   quillon-bench-live PROGRAM_DIR refresh TABLE
//   quillon-bench-live PROGRAM_DIR cancel STATEMENT CANCEL_MS
//   quillon-bench-live PROGRAM_DIR locked TABLE DATABASE LIMIT_S HOLD_S
//   quillon-bench-live PROGRAM_DIR load TABLE COLUMN FILE
//   quillon-bench-live PROGRAM_DIR save TABLE COLUMN FILE
//
// connect: Shift+F5 until the connection is open and the table list filled.
// refresh: F5 on TABLE with the filter off, so that every row is read.
// cancel: F5 on STATEMENT as a free query, cancelled after CANCEL_MS as the
// window's cancel button does.
// locked: F5 on TABLE while another connection holds the SQLite file
// DATABASE in a write transaction; the connection's time per command is
// LIMIT_S, and the other connection lets go after HOLD_S whatever happens.
// load, save: Ctrl+O or Ctrl+S on COLUMN of the first row of TABLE (one
// the engine may move once it is written), the file dialog answered with
// FILE.
//
// Every command but connect runs on a connection opened beforehand. Prints
// stall_ms (the longest time the event loop did not turn from the command
// until the window is idle again, and a moment after), done_ms (from the
// command until idle), outcome (connected, opened, cancelled or failed)
// with tables or rows, message (the last message box's text) and phases.
// PROGRAM_DIR holds the db.udl that reaches the database.
#include "forms/CommandRouter.h"
#include "forms/FileDialog.h"
#include "forms/JobIndicator.h"
#include "forms/MessageBoxes.h"
#include "forms/ResultGrid.h"
#include "forms/ViewerRefresh.h"
#include "forms/Windows.h"
#include "forms/uBlobFormFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace quillon;
using namespace quillon::forms;

namespace {

// No operation measured here takes this long unless the window hangs.
constexpr double kHangSeconds = 300;
// What the end of a command leaves to the event loop (the grid's repaint,
// the viewer starting on the current cell) is measured this long after.
constexpr double kAfterglowSeconds = 0.2;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int fail(const QString &message) {
  std::fprintf(stderr, "quillon-bench-live: %s\n", qPrintable(message));
  return 1;
}

// The longest gap between two turns of the event loop: a timer that fires
// as often as it can, and the command itself, which may do its work
// before it returns.
class StallMeter {
public:
  StallMeter() {
    ticker_.setInterval(0);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { turned(); });
  }
  void start() {
    longest_ = 0;
    start_ = last_ = now();
    ticker_.start();
  }
  void turned() {
    const double t = now();
    if (t - last_ > longest_) {
      longest_ = t - last_;
      longestAt_ = last_ - start_;
    }
    last_ = t;
  }
  double stop() {
    turned();
    ticker_.stop();
    return longest_;
  }
  // When the longest stall began, from the start.
  double longestAt() const { return longestAt_; }

private:
  QTimer ticker_;
  double start_ = 0;
  double last_ = 0;
  double longest_ = 0;
  double longestAt_ = 0;
};

// Turns the event loop until `done` holds; false when it did not within
// `bound` seconds. A timer wakes the loop, so that the bound is seen even
// when nothing else comes.
bool waitUntil(const std::function<bool()> &done, double bound) {
  QTimer wake;
  wake.start(50);
  const double until = now() + bound;
  while (!done()) {
    if (now() > until)
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Whether the window has nothing running on its connection and the viewer
// has settled.
bool idle() {
  return !frmMainForm->jobIndicator().running() && !frmMainForm->viewerRefresh().busy();
}

bool tablesListed() {
  return frmMainForm->cbTables->count() > 0;
}

// Holds an SQLite file in a write transaction from a connection of its
// own, on a thread of its own, as another program writing to the file
// would: until released, or for `hold` seconds at most.
class WriteLock {
public:
  WriteLock(const QString &file, double hold)
      : thread_([this, name = QFile::encodeName(file), hold] { run(name, hold); }) {}
  ~WriteLock() {
    release();
    thread_.join();
  }
  WriteLock(const WriteLock &) = delete;
  WriteLock &operator=(const WriteLock &) = delete;

  // Whether the transaction took the lock; waits until it did or failed.
  bool held() { return taken_.get_future().get(); }
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }

private:
  void run(const QByteArray &file, double hold) {
    sqlite3 *db = nullptr;
    const bool taken =
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE quillon_bench_lock (x)", nullptr, nullptr,
                     nullptr) == SQLITE_OK;
    taken_.set_value(taken);
    if (taken) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::duration<double>(hold), [this] { return released_; });
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
  }

  std::promise<bool> taken_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  std::thread thread_;
};

struct Figure {
  double start = 0; // when the command ran
  double stall = 0;
  double stallAt = 0;
  double done = 0;
};

// Runs `command` as a key or button does and waits until the window is
// idle and `finished` holds, measuring the stalls until a moment after.
std::optional<Figure> measure(QAction *command, const std::function<bool()> &finished) {
  StallMeter meter;
  meter.start();
  const double start = now();
  runCommand(command);
  meter.turned();
  if (!waitUntil([&] { return idle() && finished(); }, kHangSeconds))
    return std::nullopt;
  Figure figure;
  figure.start = start;
  figure.done = now() - start;
  const double afterglow = now() + kAfterglowSeconds;
  if (!waitUntil([&] { return now() >= afterglow && idle(); }, kHangSeconds))
    return std::nullopt;
  figure.stall = meter.stop();
  figure.stallAt = meter.longestAt();
  return figure;
}

void print(const char *key, const QString &value) {
  std::printf("%s=%s\n", key, qPrintable(value));
}

void printMs(const char *key, double seconds) {
  std::printf("%s=%.1f\n", key, seconds * 1000);
}

QString outcomeOfRefresh(const QStringList &messages) {
  if (frmMainForm->qrList.active())
    return QStringLiteral("opened");
  return messages.isEmpty() ? QStringLiteral("cancelled") : QStringLiteral("failed");
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString operation = args.value(2);
  const bool known = (operation == QLatin1String("connect") && args.size() == 3) ||
                     (operation == QLatin1String("refresh") && args.size() == 4) ||
                     (operation == QLatin1String("cancel") && args.size() == 5) ||
                     (operation == QLatin1String("locked") && args.size() == 7) ||
                     (operation == QLatin1String("load") && args.size() == 6) ||
                     (operation == QLatin1String("save") && args.size() == 6);
  if (!known)
    return fail(QStringLiteral("usage: quillon-bench-live PROGRAM_DIR connect | refresh TABLE | "
                               "cancel STATEMENT CANCEL_MS | locked TABLE DATABASE LIMIT_S "
                               "HOLD_S | load|save TABLE COLUMN FILE"));

  // A box would wait for a user: its text is reported instead.
  QStringList messages;
  setMessageBoxOverride([&messages](BoxKind, const QString &text) {
    messages << text;
    return Answer::Yes;
  });
  createWindows(args[1]);
  InitStartupState();
  frmMainForm->show();
  // The first paint of the windows is no part of any command.
  const double shown = now() + kAfterglowSeconds;
  waitUntil([&] { return now() >= shown; }, kHangSeconds);

  std::optional<Figure> figure;
  QString outcome;
  QString phases;
  if (operation == QLatin1String("connect")) {
    // A connection that fails says so in a box, and lists nothing.
    figure = measure(frmMainForm->AReConnect,
                     [&messages] { return tablesListed() || !messages.isEmpty(); });
    outcome = frmMainForm->ADOConn.connected() && tablesListed() ? QStringLiteral("connected")
                                                                 : QStringLiteral("failed");
    print("tables", QString::number(frmMainForm->cbTables->count()));
  } else {
    runCommand(frmMainForm->AReConnect);
    if (!waitUntil([&messages] { return idle() && (tablesListed() || !messages.isEmpty()); },
                   kHangSeconds) ||
        !tablesListed() || !frmMainForm->ADOConn.connected())
      return fail(QStringLiteral("cannot connect, or no table is listed: %1")
                      .arg(messages.join(QLatin1Char(' '))));
    messages.clear();
  }

  if (operation == QLatin1String("refresh")) {
    const int table = frmMainForm->cbTables->findText(args[3]);
    if (table < 0)
      return fail(QStringLiteral("the table %1 is not listed").arg(args[3]));
    frmMainForm->cbTables->setCurrentIndex(table);
    // The filter's row limit would read its first rows only.
    if (frmMainForm->ARunFilter->isChecked())
      runCommand(frmMainForm->ARunFilter);
    if (frmMainForm->ARunFilter->isChecked())
      return fail(QStringLiteral("the filter cannot be turned off"));
    figure = measure(frmMainForm->ARefresh, [] { return true; });
    outcome = outcomeOfRefresh(messages);
    print("rows",
          QString::number(frmMainForm->qrList.active() ? frmMainForm->qrList.recordCount() : 0));
  }

  if (operation == QLatin1String("cancel")) {
    if (!frmMainForm->cbSQL->isChecked())
      frmMainForm->cbSQL->click();
    runCommand(frmMainForm->AShowSQL);
    frmMainForm->memSQL->setPlainText(args[3]);
    // Cancelled as the button does, once the command has run for a while.
    double cancelledAt = 0;
    QTimer cancel;
    cancel.setSingleShot(true);
    cancel.setTimerType(Qt::PreciseTimer);
    QObject::connect(&cancel, &QTimer::timeout, [&cancelledAt] {
      cancelledAt = now();
      frmMainForm->jobIndicator().cancel();
    });
    cancel.start(args[4].toInt());
    figure = measure(frmMainForm->ARefresh, [] { return true; });
    outcome = outcomeOfRefresh(messages);
    if (figure && cancelledAt > 0)
      phases = QStringLiteral("idle %1 ms after the cancel")
                   .arg((figure->start + figure->done - cancelledAt) * 1000, 0, 'f', 0);
  }

  if (operation == QLatin1String("locked")) {
    const int table = frmMainForm->cbTables->findText(args[3]);
    if (table < 0)
      return fail(QStringLiteral("the table %1 is not listed").arg(args[3]));
    frmMainForm->cbTables->setCurrentIndex(table);
    frmMainForm->ADOConn.setCommandLimit(std::chrono::seconds(args[5].toInt()));
    WriteLock lock(args[4], args[6].toDouble());
    if (!lock.held())
      return fail(QStringLiteral("cannot lock %1").arg(args[4]));
    figure = measure(frmMainForm->ARefresh, [] { return true; });
    lock.release();
    outcome = outcomeOfRefresh(messages);
  }

  if (operation == QLatin1String("load") || operation == QLatin1String("save")) {
    const int table = frmMainForm->cbTables->findText(args[3]);
    if (table < 0)
      return fail(QStringLiteral("the table %1 is not listed").arg(args[3]));
    frmMainForm->cbTables->setCurrentIndex(table);
    runCommand(frmMainForm->ARefresh);
    waitUntil(idle, kHangSeconds);
    const data::Field *field = frmMainForm->qrList.findField(args[4]);
    if (!field || frmMainForm->qrList.isEmpty())
      return fail(QStringLiteral("no column %1 or no row in %2").arg(args[4], args[3]));
    frmMainForm->grdList->setCurrentIndex(frmMainForm->grdList->model()->index(
        0, frmMainForm->resultGrid()->model()->columnOf(field)));
    waitUntil(idle, kHangSeconds);
    setFileDialogOverride([file = args[5]](FileDialog::Kind, const QString &) { return file; });
    messages.clear();
    const bool load = operation == QLatin1String("load");
    figure = measure(load ? frmMainForm->AFromFile : frmMainForm->AToFile, [] { return true; });
    const QString success =
        load ? QStringLiteral("Значение загружено") : QStringLiteral("Значение сохранено");
    outcome = !messages.isEmpty() && messages.last().startsWith(success)
                  ? (load ? QStringLiteral("loaded") : QStringLiteral("saved"))
                  : QStringLiteral("failed");
    setFileDialogOverride({});
  }

  if (!figure)
    return fail(QStringLiteral("the window did not become idle within %1 s").arg(kHangSeconds));
  printMs("stall_ms", figure->stall);
  printMs("done_ms", figure->done);
  print("outcome", outcome);
  if (!messages.isEmpty())
    print("message", messages.last().simplified());
  print("phases", QStringLiteral("%1 in %2 ms, longest stall %3 ms from %4 ms on%5")
                      .arg(outcome)
                      .arg(figure->done * 1000, 0, 'f', 0)
                      .arg(figure->stall * 1000, 0, 'f', 1)
                      .arg(figure->stallAt * 1000, 0, 'f', 0)
                      .arg(phases.isEmpty() ? QString() : QStringLiteral(", ") + phases));
  std::fflush(stdout);
  destroyWindows();
  setMessageBoxOverride({});
  return 0;
}
