#pragma once

#include <QDialog>
#include <QFont>
#include <QMargins>

#include <functional>

namespace quillon::forms {

// The windows' font: the desktop's sans-serif UI font at 8 points.
QFont uiFont();

// A window that lives from start-up to exit: closing it only hides it, so
// everything it holds lasts for the run.
class SecondaryWindow : public QDialog {
  Q_OBJECT
public:
  SecondaryWindow(const QString &caption, QSize clientSize, QWidget *parent = nullptr);

  // A fixed dialog border: no resizing, no minimise or maximise box.
  void setFixedDialogBorder();

  // Where the outer frame's top-left corner goes, given the frame's size
  // and the geometry of the screen the main window is on: at the first
  // showing in the run, or at every showing. The frame is then moved, where
  // it must, into that screen's available area, so that the whole window
  // opens where the user is. Under X the frame is known only once the
  // window manager has framed the window, so the place is worked out again
  // when the window is first painted.
  enum class Showings { First, Every };
  using FramePlace = std::function<QPoint(QSize frame, const QRect &screen)>;
  void setFramePlace(FramePlace place, Showings showings);
  // The outer frame centred on the screen.
  static QPoint centredOnScreen(QSize frame, const QRect &screen);
  // A design place, `offset` from the screen's top-left corner.
  static FramePlace atOffset(QPoint offset);

  // The window whose screen the windows open on: the main window.
  static void setHomeWindow(QWidget *window);

  // From the main window's close on, the run is ending: the windows Qt
  // closes on its way out were not closed by the user.
  static void runEnds(bool ending = true);

signals:
  // The user closed the window with its close box (or Alt+F4).
  void closedByUser();

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;

private:
  void placeFrame();
  QMargins frameMarginsNow() const;

  static bool runEnding_;
  FramePlace framePlace_;
  Showings showings_ = Showings::First;
  bool shownBefore_ = false;
  bool refitOnPaint_ = false;
  QMargins placedWith_;
};

} // namespace quillon::forms
