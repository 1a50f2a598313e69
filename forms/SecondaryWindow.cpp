/*
 * Sizes, places and closes long-lived secondary dialogs. placeFrame puts the outer frame on the
 * home window's screen using the current or last known frame margins; showEvent calls it, and
 * event calls it again on the first paint once the window manager has reported real margins, which
 * are stored for later dialogs. closeEvent accepts the close and emits closedByUser unless runEnds
 * was called.
 */
#include "forms/SecondaryWindow.h"

#include "forms/ScreenPlaces.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace quillon::forms {

QFont uiFont() {
  QFont font;
  font.setPointSize(8);
  return font;
}

SecondaryWindow::SecondaryWindow(const QString &caption, QSize clientSize, QWidget *parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  setFont(uiFont());
  resize(clientSize);
}

void SecondaryWindow::setFixedDialogBorder() {
  setFixedSize(size());
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
}

namespace {
// The frame the window manager gave the last dialog: the best guess for
// the next one before it is framed.
QMargins &lastDialogMargins() {
  // Shared by every SecondaryWindow; null until some dialog has been painted with known margins.
  static QMargins margins;
  return margins;
}

QPointer<QWidget> &homeWindow() {
  // A QPointer, so a destroyed home window reads as null and placement falls back to the primary
  // screen.
  static QPointer<QWidget> window;
  return window;
}

} // namespace

void SecondaryWindow::setFramePlace(FramePlace place, Showings showings) {
  framePlace_ = std::move(place);
  showings_ = showings;
}

QPoint SecondaryWindow::centredOnScreen(QSize frame, const QRect &screen) {
  return {screen.left() + (screen.width() - frame.width()) / 2,
          screen.top() + (screen.height() - frame.height()) / 2};
}

SecondaryWindow::FramePlace SecondaryWindow::atOffset(QPoint offset) {
  return [offset](QSize, const QRect &screen) { return screen.topLeft() + offset; };
}

void SecondaryWindow::setHomeWindow(QWidget *window) {
  homeWindow() = window;
}

QMargins SecondaryWindow::frameMarginsNow() const {
  const QWindow *handle = windowHandle();
  const QMargins margins = handle ? handle->frameMargins() : QMargins();
  // Before the native window exists, or while it is not yet framed, the margins are null and the
  // last dialog's margins are used instead.
  return margins.isNull() ? lastDialogMargins() : margins;
}

void SecondaryWindow::placeFrame() {
  placedWith_ = frameMarginsNow();
  const QSize frame = size().grownBy(placedWith_);
  const QWidget *home = homeWindow();
  const QScreen *screen =
      home ? screenHolding(home->frameGeometry()) : QGuiApplication::primaryScreen();
  QPoint corner;
  // The place is worked out against the screen's full geometry, then moved into its usable area
  // with the frame itself as the minimum, so the window is moved, never shrunk; with no screen the
  // corner stays at 0,0.
  if (screen)
    corner =
        fitInto(QRect(framePlace_(frame, screen->geometry()), frame), usableArea(screen), frame)
            .topLeft();
  // The client's rectangle: a position that includes the frame is taken for
  // the client's while the window has not been framed.
  setGeometry(QRect(corner + QPoint(placedWith_.left(), placedWith_.top()), size()));
}

void SecondaryWindow::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous shows, those the window system sends, are skipped; refitOnPaint_ arms a single
  // check at the next paint.
  if (framePlace_ && !event->spontaneous() && (showings_ == Showings::Every || !shownBefore_)) {
    placeFrame();
    refitOnPaint_ = true;
  }
  shownBefore_ = true;
}

bool SecondaryWindow::event(QEvent *event) {
  if (event->type() == QEvent::Paint && refitOnPaint_) {
    // Cleared first, so the check runs once per placement even when the margins are still null at
    // that paint.
    refitOnPaint_ = false;
    if (const QWindow *handle = windowHandle(); handle && !handle->frameMargins().isNull()) {
      lastDialogMargins() = handle->frameMargins();
      if (handle->frameMargins() != placedWith_)
        placeFrame();
    }
  }
  return QDialog::event(event);
}

bool SecondaryWindow::runEnding_ = false;

void SecondaryWindow::runEnds(bool ending) {
  runEnding_ = ending;
}

void SecondaryWindow::closeEvent(QCloseEvent *event) {
  event->accept();
  if (!runEnding_)
    emit closedByUser();
}

} // namespace quillon::forms
