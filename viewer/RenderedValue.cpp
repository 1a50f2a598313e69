/*
 * Draws a whole value as one image, choosing the path by contentOf's verdict on its first bytes.
 * Pictures, drawings and PDFs go through decodePicture and pictureImage. RTF and text are laid out
 * in shownTextOf's document at the given width and cut at kTallestText pixels. Anything else is
 * drawn as hex rows in the system's fixed-width font. Each path returns the image with the facts
 * to show beside it; a picture that fails returns a null image with an error.
 */
#include "viewer/RenderedValue.h"

#include "viewer/Content.h"
#include "viewer/HexDump.h"
#include "viewer/PictureDecoders.h"
#include "viewer/TextValue.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTextDocument>

namespace quillon::viewer {

namespace {

// A text is drawn no taller than this: a long one is cut.
constexpr int kTallestText = 32000;

RenderedValue renderText(const QByteArray &value, int width) {
  // Only the first kShownTextBytes are laid out, but the whole value's size is passed along with
  // them.
  ShownText shown = shownTextOf(value.left(kShownTextBytes), value.size());
  shown.document->setTextWidth(width);
  // The height is at least 1, because an empty document would otherwise give a zero-height, null
  // image. It is at most kTallestText: a document laid out 50000 pixels tall yields an image 32000
  // rows high.
  const int height = qBound(1, int(shown.document->size().height()), kTallestText);
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // Drawing is clipped to the image's rectangle, so the part of a long text below the cut is not
  // painted.
  shown.document->drawContents(&painter, QRectF(0, 0, width, height));
  return {image, shown.facts, {}};
}

RenderedValue renderHex(const QByteArray &value, const Content &content) {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFontMetrics metrics(font);
  const QByteArray shown = value.left(kRenderedHexBytes);
  const int digits = offsetDigits(value.size());
  // A partial last row counts as a row: 17 bytes at 16 a row make 2 rows.
  const int rows = int((shown.size() + kHexBytesPerRow - 1) / kHexBytesPerRow);
  // The width is the advance of '0' times the row's width in characters, plus 4 pixels of margin
  // on each side to match the x of 4 used below. The height is at least 1 so that an empty value
  // still gives a non-null image.
  QImage image(metrics.horizontalAdvance(QLatin1Char('0')) * hexRowWidth(digits) + 8,
               qMax(1, rows * metrics.height()), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (int row = 0; row < rows; ++row) {
    const qint64 offset = qint64(row) * kHexBytesPerRow;
    // Each row's baseline is its top plus the font's ascent. The last row is sliced to the bytes
    // that remain, so it is never read past the shown bytes.
    painter.drawText(4, row * metrics.height() + metrics.ascent(),
                     hexRow(offset,
                            QByteArrayView(shown).sliced(offset).first(
                                qMin<qint64>(kHexBytesPerRow, shown.size() - offset)),
                            digits));
  }
  // For hex, the facts are the content's MIME type.
  return {image, content.mimeType, {}};
}

} // namespace

RenderedValue renderValue(const QByteArray &value, int textWidth) {
  // Only the first kContentProbeBytes decide the kind.
  const Content content = contentOf(value.left(kContentProbeBytes));
  switch (content.kind) {
  case ContentKind::Picture:
  case ContentKind::Drawing:
  case ContentKind::Pdf: {
    // Default limits are used: the whole picture, bounded by kMaxPicturePixels.
    const DecodeResult decoded = decodePicture(value);
    if (!decoded.ok())
      return {{}, {}, decoded.error};
    QImage image = pictureImage(*decoded.picture);
    // A decoded picture whose image is still null is reported with the picture's size in the
    // error.
    if (image.isNull())
      return {{},
              {},
              QStringLiteral("not enough memory for a picture of %1 by %2 pixels")
                  .arg(decoded.picture->size.width())
                  .arg(decoded.picture->size.height())};
    return {image, decoded.facts, {}};
  }
  case ContentKind::Rtf:
  case ContentKind::Text:
    return renderText(value, textWidth);
  // Other breaks out of the switch and falls to the hex rendering below.
  case ContentKind::Other:
    break;
  }
  return renderHex(value, content);
}

} // namespace quillon::viewer
