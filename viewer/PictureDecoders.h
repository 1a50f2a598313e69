#pragma once

#include "viewer/Signature.h"

#include <QByteArray>
#include <QImage>
#include <QPicture>
#include <QSize>
#include <QString>

#include <atomic>
#include <optional>

namespace quillon::viewer {

// A decoded picture; it knows its own size, at which it is shown.
struct Picture {
  enum class Type { None, Bitmap, Metafile, Icon };

  Type type = Type::None;
  QImage image;      // Bitmap (opaque) and Icon (with transparency)
  QPicture metafile; // Metafile: a recording to draw at (0, 0)
  // Metafile decoded for a view: the shown part already drawn, with
  // transparency where the recording draws nothing; null otherwise.
  QImage drawn;
  QSize size; // in pixels
  // Where `image` lies in the picture: a bitmap decoded only in the part
  // that can be shown is the middle of a larger one.
  QPoint origin;
  // Shown pixels per pixel of the picture itself: below 1 for a picture
  // too large to decode whole, decoded smaller; `size` is the shown size.
  double scale = 1.0;

  bool isNull() const { return type == Type::None; }
};

// What a decoder made of a value:
// - a picture: `picture` holds it, `error` is empty;
// - a value of no picture format: `picture` holds a Picture of Type::None;
// - a value of a picture format that cannot be decoded: `picture` is empty
//   and `error` says why.
struct DecodeResult {
  PictureFormat format = PictureFormat::None;
  std::optional<Picture> picture;
  QString error;
  // What the value is, for a person, when decoded: "JPEG 4000 × 3000,
  // 24-bit", "GIF 100 × 80, 12 frames", "PDF, 3 pages, page 1 595 × 842 pt".
  QString facts;
  // Of an animation, how many frames it has; the first is shown.
  int frames = 1;

  bool ok() const { return picture.has_value(); }
};

// The viewer decodes at most this many of a value's first bytes, more than
// a bitmap of the most pixels the decoders accept takes at 32 bits. Of a
// longer value it shows what they hold (the first frame of a long GIF).
inline constexpr qint64 kLargestPictureValue = (qint64(256) + 1) << 20;

// The most pixels a picture is decoded at. A larger JPEG or PDF page is
// decoded smaller, and so is a picture by content whose whole fits Qt's
// allocation limit (its plugin decodes the whole first); others are refused.
inline constexpr qint64 kMaxPicturePixels = qint64(64) * 1024 * 1024;

// What a caller needs of a picture beyond the whole of it.
struct DecodeLimits {
  // With a valid size, a JPEG larger than it is decoded only in its middle
  // part of that size, which is all a view showing it centred at its own
  // size can show; a metafile's middle part of that size is drawn.
  QSize shown;
  // When set and it turns true, a JPEG decode or a metafile's playing stops
  // and fails: nobody waits for its picture any more.
  const std::atomic<bool> *abandoned = nullptr;
  // The pixel bound of kMaxPicturePixels, lower to try the bound on small
  // pictures.
  qint64 maxPixels = kMaxPicturePixels;
};

// Decodes a whole value as the viewer does: its first bytes choose the
// decoder (pictureFormatOf, else contentOf: pictures by content, SVG and
// PDF). Never reads past the value, never throws.
// A header claiming more pixels than its bytes could encode fails before
// any pixel is allocated.
DecodeResult decodePicture(const QByteArray &value, const DecodeLimits &limits = {});

// The decoders alone, each for a value of its own format. A JPEG is turned
// as its EXIF orientation says; one of 12-bit samples is refused. JPEG and
// GIF need no application object; metafile text is drawn only when a
// QGuiApplication exists (fonts need one).
DecodeResult decodeJpeg(const QByteArray &value, const DecodeLimits &limits = {});
DecodeResult decodeGif(const QByteArray &value);
DecodeResult decodeBmp(const QByteArray &value);
DecodeResult decodeIco(const QByteArray &value);
DecodeResult decodeWmf(const QByteArray &value, const DecodeLimits &limits = {});
// Whether the value is a picture by its content (contentOf) though no
// signature names it, and not of the kinds the signatures cover: PNG, WebP,
// TIFF and the like.
bool isPictureByContent(const QByteArray &firstBytes);
// Such a picture, read by Qt's image plugins, turned as its EXIF
// orientation says.
DecodeResult decodeByContent(const QByteArray &value, const DecodeLimits &limits = {});
// An SVG drawing at its own size (its viewBox's, else 300 × 150) onto
// transparency, as an Icon; format Other, errors start "SVG: ". Larger than
// the pixel bound it is refused; without a QGuiApplication (fonts) too.
DecodeResult decodeSvg(const QByteArray &value, const DecodeLimits &limits = {});
// A PDF's first page at 96 dpi onto white, as a Bitmap; format Other,
// errors start "PDF: ". A page above the pixel bound is drawn smaller.
DecodeResult decodePdf(const QByteArray &value, const DecodeLimits &limits = {});

// The EXIF orientation (1 to 8) a JPEG's APP1 segment records; 1 when it
// records none or the segment is damaged.
int exifOrientation(const QByteArray &jpeg);

// The picture as an image of its own size: a bitmap or icon as it is, a
// metafile drawn onto white. Null for a picture of Type::None.
QImage pictureImage(const Picture &picture);

} // namespace quillon::viewer
