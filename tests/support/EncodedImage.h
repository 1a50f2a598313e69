#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace quillon::test {

// A picture as the bytes of a file of `format` ("PNG", "JPG", ...), as a
// program would store it; empty where Qt cannot write the format.
inline QByteArray encoded(const QImage &image, const char *format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format, quality))
    return {};
  return bytes;
}

} // namespace quillon::test
