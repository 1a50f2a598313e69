/*
 * Moves raw bytes between the program and the system clipboard through QMimeData. Writing always
 * puts the bytes under text/plain. A picture copy also adds the decoded bitmap, the bytes under
 * their own MIME type, and a private marker that names that type. Reading a picture tries the
 * marked type first, then a fixed list of picture formats, and then encodes the offered bitmap as
 * PNG. Reading text stops at the first zero byte.
 */
#include "platform/ClipboardBytes.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quillon::platform {

namespace {
const QString kPlainText = QStringLiteral("text/plain");
// Names the format whose bytes a picture copy stored, where a clipboard
// that converts offers others beside it.
const QString kStoredFormat = QStringLiteral("application/x-quillon-picture-format");
// Formats of a picture's own bytes, the lossless first where a program
// offers several conversions of its bitmap.
const char *const kPictureFormats[] = {
    "image/png",  "image/jpeg",    "image/gif",    "image/webp", "image/bmp",
    "image/tiff", "image/svg+xml", "image/x-icon", "image/avif", "image/vnd.microsoft.icon",
};
} // namespace

void setClipboardBytes(const QByteArray &bytes) {
  // setMimeData hands ownership of the QMimeData to the clipboard, so it is created on the heap
  // and never deleted here.
  auto *data = new QMimeData;
  data->setData(kPlainText, bytes);
  QGuiApplication::clipboard()->setMimeData(data);
}

void setClipboardPicture(const QByteArray &bytes, const QString &mimeType, const QImage &image) {
  auto *data = new QMimeData;
  data->setData(kPlainText, bytes);
  // With a null image no bitmap is offered, only the bytes.
  if (!image.isNull())
    data->setImageData(image);
  if (!mimeType.isEmpty()) {
    data->setData(mimeType, bytes);
    // The marker holds the MIME type as Latin-1 bytes; clipboardPicture reads it back with
    // fromLatin1.
    data->setData(kStoredFormat, mimeType.toLatin1());
  }
  QGuiApplication::clipboard()->setMimeData(data);
}

QByteArray clipboardBytes() {
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  if (!data)
    return {};
  QByteArray bytes;
  if (data->hasFormat(kPlainText))
    bytes = data->data(kPlainText);
  else if (data->hasText())
    bytes = data->text().toUtf8();
  // Applies to both branches: "ab\0cd" gives "ab", and a leading zero byte gives an empty result.
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0)
    bytes.truncate(zero);
  return bytes;
}

QByteArray clipboardPicture() {
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  if (!data)
    return {};
  if (data->hasFormat(kStoredFormat)) {
    const QString stored = QString::fromLatin1(data->data(kStoredFormat));
    // The marked type is used only when it is an image/ type that is still offered with non-empty
    // bytes; otherwise the list below decides.
    if (stored.startsWith(QLatin1String("image/")) && data->hasFormat(stored))
      if (QByteArray bytes = data->data(stored); !bytes.isEmpty())
        return bytes;
  }
  // The first listed format that is offered with non-empty bytes wins, so PNG is taken over JPEG
  // when both are offered.
  for (const char *format : kPictureFormats)
    if (data->hasFormat(QLatin1String(format)))
      if (QByteArray bytes = data->data(QLatin1String(format)); !bytes.isEmpty())
        return bytes;
  if (!data->hasImage())
    return {};
  const QImage image = qvariant_cast<QImage>(data->imageData());
  QByteArray png;
  QBuffer buffer(&png);
  // A null bitmap, a buffer that will not open, or a failed PNG encode all give empty, the same as
  // no picture.
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    return {};
  return png;
}

} // namespace quillon::platform
