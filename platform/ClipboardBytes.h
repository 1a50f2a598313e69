#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quillon::platform {

// The clipboard as 8-bit text: the bytes go on as `text/plain`, untouched.
void setClipboardBytes(const QByteArray &bytes);

// A picture value on the clipboard: its bytes as text, as above, beside the
// decoded image for programs that paste a bitmap and the bytes as they are
// stored under their MIME type (`image/jpeg`), for programs that take the
// format and for a paste that stores them again unchanged.
void setClipboardPicture(const QByteArray &bytes, const QString &mimeType, const QImage &image);

// The clipboard's text as bytes, up to the first zero byte; empty when the
// clipboard holds no text.
QByteArray clipboardBytes();

// The picture the clipboard offers, as bytes to store: a picture's own
// bytes where a format of them is offered (`image/png`, `image/jpeg`, …,
// the one a picture copy named first), else the bitmap encoded as PNG;
// empty when it offers no picture.
QByteArray clipboardPicture();

} // namespace quillon::platform
