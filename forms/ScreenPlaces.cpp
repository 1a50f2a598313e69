/*
 * Places window frames on the desktop's screens with integer rectangle arithmetic: usableArea
 * trims each screen's available area, screenHolding picks a frame's screen, and fitInto clamps a
 * frame into an area. frameBeside tries four sides around an owner and falls back to the roomiest
 * side with a cut size. floatingFrameBeside adds a corner fallback, and firstStartFrames tries
 * ever more changed main frames until frameBeside succeeds.
 */
#include "forms/ScreenPlaces.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillon::forms {

namespace {

// An empty or inverted rectangle counts as no area; the product is taken in 64 bits, so large
// frames do not overflow int.
qint64 areaOf(const QRect &rect) {
  return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// The squared distance from a point to the nearest point of a rectangle.
qint64 distanceSquared(const QPoint &point, const QRect &rect) {
  // Each of dx and dy is zero when the point lies within the rectangle's span on that axis;
  // right() is the last pixel, so for left 0, width 100 and x 150, dx is 150 - 99 = 51.
  const qint64 dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
  const qint64 dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
  return dx * dx + dy * dy;
}

} // namespace

QRect usableArea(const QScreen *screen) {
  QRect area = screen->availableGeometry();
  const qreal ratio = screen->devicePixelRatio();
  // A fractional ratio such as 1.5 shows as floor differing from it; then the right column and the
  // bottom row are dropped.
  if (std::floor(ratio) != ratio)
    area.adjust(0, 0, -1, -1);
  return area;
}

QList<QRect> availableAreas() {
  QList<QRect> areas;
  for (const QScreen *screen : QGuiApplication::screens())
    areas << usableArea(screen);
  return areas;
}

QScreen *screenHolding(const QRect &frame) {
  QScreen *best = nullptr;
  qint64 bestShare = 0;
  qint64 bestDistance = 0;
  for (QScreen *screen : QGuiApplication::screens()) {
    const qint64 share = areaOf(screen->geometry() & frame);
    const qint64 distance = distanceSquared(frame.center(), screen->geometry());
    // The first screen is always taken; a later one wins with a strictly larger share or, while no
    // screen so far overlaps the frame, with a nearer centre; equal shares keep the earlier
    // screen.
    if (!best || share > bestShare || (share == 0 && bestShare == 0 && distance < bestDistance)) {
      best = screen;
      bestShare = share;
      bestDistance = distance;
    }
  }
  return frame.isEmpty() || !best ? QGuiApplication::primaryScreen() : best;
}

QRect fitInto(const QRect &frame, const QRect &area, QSize minimum) {
  const QSize size(std::max(std::min(frame.width(), area.width()), minimum.width()),
                   std::max(std::min(frame.height(), area.height()), minimum.height()));
  // The left edge is pulled in so the right edge stays inside, and the outer max keeps the left
  // edge in the area even when the frame is wider: for area left 0, width 1000 and a frame at 900,
  // 300 wide, min(900, 700) gives 700.
  const int left =
      std::max(area.left(), std::min(frame.left(), area.left() + area.width() - size.width()));
  const int top =
      std::max(area.top(), std::min(frame.top(), area.top() + area.height() - size.height()));
  return {QPoint(left, top), size};
}

std::optional<QRect> frameBeside(const QRect &ownerFrame, const QRect &area, QSize size,
                                 QSize minimum) {
  const QRect owner =
      ownerFrame.marginsAdded(QMargins(kFloatingGap, kFloatingGap, kFloatingGap, kFloatingGap));
  struct Side {
    QRect room;
    QPoint corner;
  };
  // In the order of preference; beside the owner a frame starts level with
  // the owner's top, below or above it level with the owner's left edge.
  const std::array<Side, 4> sides{{
      {QRect(QPoint(owner.right() + 1, area.top()), area.bottomRight()),
       QPoint(owner.right() + 1, ownerFrame.top())},
      {QRect(QPoint(area.left(), owner.bottom() + 1), area.bottomRight()),
       QPoint(ownerFrame.left(), owner.bottom() + 1)},
      {QRect(area.topLeft(), QPoint(owner.left() - 1, area.bottom())),
       QPoint(owner.left() - size.width(), ownerFrame.top())},
      {QRect(area.topLeft(), QPoint(area.right(), owner.top() - 1)),
       QPoint(ownerFrame.left(), owner.top() - size.height())},
  }};
  for (const Side &side : sides)
    if (side.room.width() >= size.width() && side.room.height() >= size.height())
      return fitInto(QRect(side.corner, size), side.room);
  // Only a side where the size cut to its room still reaches the minimum qualifies; the largest
  // cut area wins, and ties keep the earlier side.
  const Side *roomiest = nullptr;
  QSize roomiestSize;
  for (const Side &side : sides) {
    const QSize cut = size.boundedTo(side.room.size());
    if (cut.width() < minimum.width() || cut.height() < minimum.height())
      continue;
    if (!roomiest || areaOf(QRect(QPoint(), cut)) > areaOf(QRect(QPoint(), roomiestSize))) {
      roomiest = &side;
      roomiestSize = cut;
    }
  }
  if (!roomiest)
    return std::nullopt;
  return fitInto(QRect(roomiest->corner, roomiestSize), roomiest->room);
}

QRect floatingFrameBeside(const QRect &owner, const QRect &area, QSize size, QSize minimum) {
  if (const std::optional<QRect> beside = frameBeside(owner, area, size, minimum))
    return *beside;
  // The frame's bottom-right pixel sits on the area's, and fitInto cuts the frame to the area
  // where it is larger.
  return fitInto(QRect(area.bottomRight() - QPoint(size.width() - 1, size.height() - 1), size),
                 area);
}

FirstStartFrames firstStartFrames(const QRect &mainDesign, int mainMinimumHeight,
                                  QSize floatingSize, QSize floatingMinimum, const QRect &area) {
  const QRect main = fitInto(mainDesign, area, QSize(mainDesign.width(), mainMinimumHeight));
  // Ever less of the main window's design: its place, then its height.
  const QSize room = floatingSize + QSize(kFloatingGap, kFloatingGap);
  // The main frame moves left just far enough for the floating frame and gap to fit to its right:
  // area 1920 wide, main at 600 and 1200 wide, floating 400 wide gives min(600, 1920 - 1200 - 404)
  // = 316, leaving exactly 400 pixels of room.
  QRect movedLeft = main;
  movedLeft.moveLeft(std::max(area.left(), std::min(main.left(), area.left() + area.width() -
                                                                     main.width() - room.width())));
  QRect movedUp = main;
  movedUp.moveTop(std::max(area.top(), std::min(main.top(), area.top() + area.height() -
                                                                main.height() - room.height())));
  QRect lower = main;
  lower.setHeight(
      std::max(mainMinimumHeight, std::min(main.height(), area.height() - room.height())));
  lower.moveTop(std::max(area.top(), std::min(main.top(), area.top() + area.height() -
                                                              lower.height() - room.height())));
  for (const QRect &candidate : {main, movedLeft, movedUp, lower})
    if (const std::optional<QRect> beside =
            frameBeside(candidate, area, floatingSize, floatingSize))
      return {candidate, *beside};
  QRect lowest = main;
  lowest.setHeight(std::min(main.height(), mainMinimumHeight));
  lowest.moveTop(area.top());
  if (const std::optional<QRect> beside = frameBeside(lowest, area, floatingSize, floatingMinimum))
    return {lowest, *beside};
  return {main, floatingFrameBeside(main, area, floatingSize, floatingMinimum)};
}

} // namespace quillon::forms
