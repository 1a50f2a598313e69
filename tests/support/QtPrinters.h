#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure output for Qt strings in GoogleTest expectations.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out) {
  *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

// Rectangles as "left,top widthxheight", so that a failed placement check
// says where a window went.
inline void PrintTo(const QRect &rect, std::ostream *out) {
  *out << rect.left() << ',' << rect.top() << ' ' << rect.width() << 'x' << rect.height();
}
inline void PrintTo(const QSize &size, std::ostream *out) {
  *out << size.width() << 'x' << size.height();
}
inline void PrintTo(const QPoint &point, std::ostream *out) {
  *out << point.x() << ',' << point.y();
}
