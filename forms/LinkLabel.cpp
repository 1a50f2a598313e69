#include "forms/LinkLabel.h"

#include "forms/Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace quillon::forms {

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setForegroundRole(QPalette::Link);
  setCursor(Qt::PointingHandCursor);
}

QColor LinkLabel::textColour() const {
  // Worked out at every use, so that it follows the palette wherever it
  // comes from: the desktop's, the application's, a parent's.
  return readableOn(palette().color(QPalette::Link), palette().color(backgroundRole()));
}

void LinkLabel::paintEvent(QPaintEvent *) {
  QPalette colours = palette();
  colours.setColor(QPalette::Link, textColour());
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(),
                        int(QStyle::visualAlignment(layoutDirection(), alignment())), colours,
                        isEnabled(), text(), QPalette::Link);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

} // namespace quillon::forms
