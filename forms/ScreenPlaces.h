// Where windows go on the desktop's screens: rules over outer frames and
// the screens' available areas (what panels and docks leave), in the
// desktop's device-independent pixels.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QScreen;

namespace quillon::forms {

// The part of the screen's available area that windows may cover: the
// whole of it, but at a fractional scale (1.5) its size is rounded to whole
// scaled pixels, and the last of them may reach beyond the screen's edge;
// they are left out.
QRect usableArea(const QScreen *screen);

// The usable areas of all screens.
QList<QRect> availableAreas();

// The screen that holds the largest part of `frame`, or, when none holds any
// of it, the one nearest to it; the primary screen when the frame is empty.
QScreen *screenHolding(const QRect &frame);

// `frame` moved, and made smaller where it is larger than `area`, though
// never below `minimum`, so that it lies inside `area` wherever its size
// allows; its left and top edges come first where it cannot fit.
QRect fitInto(const QRect &frame, const QRect &area, QSize minimum = {});

// The distance a floating window keeps from the window it goes beside: at a
// fractional scale (1.5) frames are rounded to whole device pixels, and two
// windows placed edge to edge could share a row of them.
constexpr int kFloatingGap = 4;

// A frame of `size` beside `owner` inside `area`, kFloatingGap apart: to its
// right, below it, to its left or above it, the first of these with room for
// the whole size.
// Where none has, the side with the most room, the size cut down to it,
// as long as `minimum` fits. Nothing when no side has room for `minimum`.
std::optional<QRect> frameBeside(const QRect &owner, const QRect &area, QSize size, QSize minimum);

// A floating window's frame of `size` at its first showing: beside `owner`
// (frameBeside); when no side has room for `minimum`, in the lower right
// corner of `area`, over the owner.
QRect floatingFrameBeside(const QRect &owner, const QRect &area, QSize size, QSize minimum);

// The frames of a main window and of the floating window that goes beside
// it, in `area`, at the program's first start: the main window at its
// design frame where the floating one fits beside it at its full size;
// else moved, then made lower (not below `mainMinimumHeight`) until it
// does; else at its lowest, with the floating window made smaller, down to
// `floatingMinimum`. The main window's width never changes.
struct FirstStartFrames {
  QRect main;
  QRect floating;
};
FirstStartFrames firstStartFrames(const QRect &mainDesign, int mainMinimumHeight,
                                  QSize floatingSize, QSize floatingMinimum, const QRect &area);

} // namespace quillon::forms
