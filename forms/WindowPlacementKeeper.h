#pragma once

#include "settings/PlacementSaveState.h"
#include "settings/WindowPlacement.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

class QWidget;

namespace quillon::forms {

// What a stored placement depends on: the size of the screen in pixels and
// its logical pixels per inch.
struct ScreenMetrics {
  QSize size;
  int pixelsPerInch = 96;
};

// The primary screen's metrics, or the stand-in a test has set.
ScreenMetrics currentScreenMetrics();
// Tests stand in for the screen with this; an empty function gives the real
// screen back.
void setScreenMetricsOverride(std::function<ScreenMetrics()> override);

// The client rectangle that gives a window with the given frame margins the
// outer frame `frame`.
QRect clientRectForFrame(const settings::FrameRect &frame, const QMargins &margins);

// The frame `frame` as it may open on the screens' available areas: kept
// where its title bar (its top `titleHeight` pixels) lies on one of them
// and at least half of it on the screens; otherwise moved onto the area
// that holds the largest part of it (the nearest when none holds any), and
// made smaller where it is larger than that area, as a place stored on a
// screen that is gone must not leave the window out of reach.
QRect frameOntoScreens(const QRect &frame, const QList<QRect> &areas, int titleHeight);

// Brings a top-level window back to the place, size and state it had when
// last closed, across runs, keeping its placement in a subkey of the user's
// settings named after the window's class.
//
// It restores the placement every time the window is shown, before it
// appears. The window tells it when it closes (windowClosed) and when it is
// being destroyed (windowDestroyed); a window never shown saves nothing.
// Failures of the store reach the general error box, and the window is
// shown or closes all the same. A window stored minimised opens normal (or
// maximised, when it was minimised from there): where the desktop shows no
// panel, a window that opens minimised could not be brought back.
class WindowPlacementKeeper : public QObject {
  Q_OBJECT
public:
  WindowPlacementKeeper(QWidget *window, const QString &subkey);

  // The outer frame the window has until a placement is restored: it is
  // applied to the frame, once the window manager has told its size.
  void setDesignFrame(const QRect &frame);
  QRect designFrame() const { return designFrame_; }
  // Where the window opens at its first showing in the run when nothing
  // stored gives its place: `place` answers the outer frame, given the
  // design frame. Without one, the design frame.
  void setFirstPlace(std::function<QRect(const QRect &designFrame)> place);
  // The normal outer frame the window is going to open with when it is
  // next shown, or has now when it is shown.
  QRect frameToOpenWith() const;
  // Size limits of the outer frame; the client's follow the frame's size.
  void setFrameSizeLimits(const QSize &minimum, const QSize &maximum);

  // The window's close went through: saved, Visible "0".
  void windowClosed();
  // The window is going: saved with Visible "1", unless nothing changed
  // since its last save (it was not shown again since).
  void windowDestroyed();

  // Reads the placement from the stored values and applies it; also runs
  // by itself whenever the window is shown.
  void restore();

  // The window's placement as it stands now.
  settings::WindowPlacement placement() const;

  QString subkey() const { return subkey_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void save(bool destroying);
  settings::PlacementRestore readRestore(const settings::WindowPlacement &current) const;
  // The stored normal frame, brought onto the screens.
  QRect storedFrameOnScreens(const settings::FrameRect &frame, const QMargins &margins) const;
  void applyPosition(const settings::WindowPlacement &placement);
  void applyState(settings::WindowShowState state, bool restoreToMaximized);
  void applyFrame(const settings::FrameRect &frame, const QMargins &margins);
  void applySizeLimits(const QMargins &margins);
  QMargins frameMargins() const;
  void windowFramed();
  void noteNormalMargins();
  void forgetMaximizedFrames();

  QWidget *window_;
  QString subkey_;
  settings::PlacementSaveState saveState_;
  QRect designFrame_;
  std::function<QRect(const QRect &)> firstPlace_;
  bool restoredBefore_ = false;
  // What the window system keeps beside a window's rectangle: Qt has no
  // place for them, so they live here, as the last restore left them.
  QPoint minimizedPosition_{-1, -1};
  QPoint maximizedPosition_{-1, -1};
  QSize minimumFrame_{0, 0};
  QSize maximumFrame_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  // Until the window manager has framed the window once, the frame's size is
  // unknown (an X server tells none before): the frame to give it waits
  // here, and so does a state, which would otherwise keep the unfitted
  // rectangle as the one to restore to.
  bool framed_ = false;
  std::optional<QMargins> normalMargins_;
  // The last normal frames seen, the newest at the back: the one to store
  // for a maximised window.
  std::deque<QRect> recentNormalFrames_;
  std::optional<settings::FrameRect> pendingFrame_;
  std::function<void()> pendingState_;
};

} // namespace quillon::forms
