// Moves the main window's cursor onto one cell of a table, as a user does
// with the arrow keys, and reports how the viewer kept the window alive:
//
//   quillon-bench-viewer PROGRAM_DIR TABLE ROW COLUMN [--fit] [--hex]
//
// prints stall_ms (the longest time the event loop did not turn between the
// move and the viewer settling), shown_ms (from the move until the pane
// shows the value, or gives up on it), idle_kb (resident size before the
// move), pane (picture, text, hex or none: the pane on show afterwards),
// picture (the size of the pixels the picture pane holds, 0x0 for none),
// message (what the picture pane says instead of a picture) and screen.
// PROGRAM_DIR holds the db.udl that reaches the table. --fit fits pictures
// to the pane and --hex shows every value as bytes, both before the first
// cell is shown, as a user who chose them earlier would have.
#include "forms/CommandRouter.h"
#include "forms/DbTextPane.h"
#include "forms/HexView.h"
#include "forms/JobIndicator.h"
#include "forms/PictureView.h"
#include "forms/ResultGrid.h"
#include "forms/ViewerRefresh.h"
#include "forms/Windows.h"
#include "forms/uBlobFormFile.h"
#include "forms/uOwnWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace quillon;
using namespace quillon::forms;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

int fail(const char *message) {
  std::fprintf(stderr, "quillon-bench-viewer: %s\n", message);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5)
    return fail("usage: quillon-bench-viewer PROGRAM_DIR TABLE ROW COLUMN [--fit] [--hex]");
  const int row = args[3].toInt();
  bool fit = false, hex = false;
  for (const QString &option : args.mid(5)) {
    if (option == QLatin1String("--fit"))
      fit = true;
    else if (option == QLatin1String("--hex"))
      hex = true;
    else
      return fail("unknown option");
  }

  createWindows(args[1]);
  InitStartupState();
  frmMainForm->show();
  // Both commands run on the connection's thread; the window is told
  // when they end.
  const auto runToTheEnd = [](QAction *command) {
    runCommand(command);
    while (frmMainForm->jobIndicator().running())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  runToTheEnd(frmMainForm->AReConnect);
  const int table = frmMainForm->cbTables->findText(args[2]);
  if (table < 0)
    return fail("the table is not listed");
  frmMainForm->cbTables->setCurrentIndex(table);
  runToTheEnd(frmMainForm->ARefresh);
  if (!frmMainForm->qrList.active() || frmMainForm->qrList.recordCount() <= row)
    return fail("the table did not open with that row");
  const int column =
      frmMainForm->resultGrid()->model()->columnOf(&frmMainForm->qrList.fieldByName(args[4]));
  if (column < 0)
    return fail("the column is not shown");

  // Settle on the first cell of the column, then measure the move.
  ViewerRefresh &viewer = frmMainForm->viewerRefresh();
  auto settle = [&] {
    while (viewer.busy())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
  };
  // The viewer's own commands, as the user's click reaches them.
  if (fit)
    frmOwnWindow->actFit->setChecked(true);
  if (hex)
    frmOwnWindow->btnHex->setChecked(true);
  settle();
  frmMainForm->grdList->setCurrentIndex(frmMainForm->grdList->model()->index(0, column));
  settle();
  const qint64 idle = residentKb();

  // A timer that fires as often as it can: the gap between two of its
  // turns is how long input would have waited.
  double last = now(), longest = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double t = now();
    longest = std::max(longest, t - last);
    last = t;
  });
  const double start = now();
  ticker.start();
  last = start;
  frmMainForm->grdList->setCurrentIndex(frmMainForm->grdList->model()->index(row, column));
  longest = std::max(longest, now() - last); // the move itself
  last = now();
  settle();
  const double shown = now() - start;
  longest = std::max(longest, now() - last);
  ticker.stop();

  std::printf("stall_ms=%.1f\nshown_ms=%.1f\nidle_kb=%lld\n", longest * 1000, shown * 1000,
              static_cast<long long>(idle));
  const char *pane = frmOwnWindow->hexView->isVisibleTo(frmOwnWindow)      ? "hex"
                     : frmOwnWindow->pnlImage->isVisibleTo(frmOwnWindow)   ? "picture"
                     : frmOwnWindow->DBRichEdit->isVisibleTo(frmOwnWindow) ? "text"
                                                                           : "none";
  const QSize held = frmOwnWindow->Image1->heldImage().size();
  const QSize screen = frmOwnWindow->screen() ? frmOwnWindow->screen()->size() : QSize();
  std::printf("pane=%s\npicture=%dx%d\nmessage=%s\nscreen=%dx%d\n", pane, held.width(),
              held.height(), qPrintable(frmOwnWindow->Image1->message().simplified()),
              screen.width(), screen.height());
  destroyWindows();
  return 0;
}
