#include "viewer/PictureDecoders.h"

#include "viewer/Bytes.h"
#include "viewer/Content.h"
#include "viewer/Dib.h"
#include "viewer/WmfRenderer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <poppler-qt6.h>

namespace quillon::viewer {

using detail::Bytes;
using detail::Damaged;
using detail::damaged;
using detail::kMaxPixels;
using detail::kPixelsWithoutData;

static_assert(kMaxPicturePixels == kMaxPixels, "one pixel bound for every decoder");

// The longest side QPainter draws onto.
constexpr int kMaxImageSide = 32767;

namespace {

DecodeResult failed(PictureFormat format, const QString &why) {
  DecodeResult result;
  result.format = format;
  result.error = why;
  return result;
}

DecodeResult decoded(PictureFormat format, Picture picture) {
  DecodeResult result;
  result.format = format;
  result.picture = std::move(picture);
  return result;
}

Picture imagePicture(Picture::Type type, QImage image) {
  Picture picture;
  picture.type = type;
  picture.size = image.size();
  picture.image = std::move(image);
  return picture;
}

QString sizeText(QSize size) {
  return QStringLiteral("%1 \u00D7 %2").arg(size.width()).arg(size.height());
}

// ", shown at 1/4" for a picture decoded smaller than itself.
QString scaleText(double scale) {
  if (scale >= 1.0)
    return QString();
  const double inverse = 1.0 / scale;
  if (std::abs(inverse - std::round(inverse)) < 1e-6)
    return QStringLiteral(", shown at 1/%1").arg(qRound(inverse));
  return QStringLiteral(", shown at %1 %").arg(std::max(1, qRound(scale * 100)));
}

QString countText(int count, const char *one, const char *many) {
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// The bits of a pixel that say something: 24 for RGB kept in 32.
int meaningfulBits(const QImage &image) {
  const QPixelFormat format = image.pixelFormat();
  switch (format.colorModel()) {
  case QPixelFormat::RGB:
  case QPixelFormat::BGR:
    return format.redSize() + format.greenSize() + format.blueSize() +
           (format.alphaUsage() == QPixelFormat::UsesAlpha ? format.alphaSize() : 0);
  default:
    return image.depth();
  }
}

// ---------------------------------------------------------------- EXIF

// Big- or little-endian reads of a TIFF structure, bounded by its bytes.
struct TiffBytes {
  const unsigned char *data;
  qsizetype size;
  bool bigEndian;

  bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at + count <= size; }
  quint16 u16(qint64 at) const {
    return bigEndian ? quint16(data[at] << 8 | data[at + 1])
                     : quint16(data[at] | data[at + 1] << 8);
  }
  quint32 u32(qint64 at) const {
    return bigEndian ? quint32(u16(at)) << 16 | u16(at + 2) : quint32(u16(at + 2)) << 16 | u16(at);
  }
};

// The Orientation tag (0x0112) of the first directory of a TIFF structure.
int tiffOrientation(const TiffBytes &tiff) {
  if (!tiff.has(0, 8) || tiff.u16(2) != 42)
    return 1;
  const qint64 directory = tiff.u32(4);
  if (!tiff.has(directory, 2))
    return 1;
  const int entries = tiff.u16(directory);
  if (!tiff.has(directory + 2, qint64(entries) * 12))
    return 1;
  for (int i = 0; i < entries; ++i) {
    const qint64 entry = directory + 2 + qint64(i) * 12;
    // A SHORT, one of it, kept in the entry itself.
    if (tiff.u16(entry) == 0x0112 && tiff.u16(entry + 2) == 3 && tiff.u32(entry + 4) == 1) {
      const int orientation = tiff.u16(entry + 8);
      return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
  }
  return 1;
}

// The picture as its EXIF orientation says it is seen.
QImage oriented(const QImage &image, int orientation) {
  switch (orientation) {
  case 2:
    return image.mirrored(true, false);
  case 3:
    return image.mirrored(true, true);
  case 4:
    return image.mirrored(false, true);
  case 5:
    return image.transformed(QTransform().rotate(90)).mirrored(true, false);
  case 6:
    return image.transformed(QTransform().rotate(90));
  case 7:
    return image.transformed(QTransform().rotate(90)).mirrored(false, true);
  case 8:
    return image.transformed(QTransform().rotate(270));
  default:
    return image;
  }
}

// Where a part of a picture of `whole` size lies once the picture is
// turned as its orientation says.
QRect orientedRect(QRect part, QSize whole, int orientation) {
  const int left = part.x(), top = part.y(), w = part.width(), h = part.height();
  const int right = whole.width() - left - w, bottom = whole.height() - top - h;
  switch (orientation) {
  case 2:
    return QRect(right, top, w, h);
  case 3:
    return QRect(right, bottom, w, h);
  case 4:
    return QRect(left, bottom, w, h);
  case 5:
    return QRect(top, left, h, w);
  case 6:
    return QRect(bottom, left, h, w);
  case 7:
    return QRect(bottom, right, h, w);
  case 8:
    return QRect(top, right, h, w);
  default:
    return part;
  }
}

// ---------------------------------------------------------------- JPEG

// libjpeg reports errors through error_exit, which must not return; ours
// jumps back to the decoder instead of ending the process.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Progressive files can hold any number of scans; real ones have a few.
constexpr int kMaxJpegScans = 1000;

[[noreturn]] void jpegFail(j_common_ptr info) {
  auto *errors = reinterpret_cast<JpegErrors *>(info->err);
  if (errors->message[0] == '\0')
    info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpegErrorExit(j_common_ptr info) {
  // The library decodes 8-bit samples only and says so while reading the
  // frame header; the message names the precision the file has.
  if (info->err->msg_code == JERR_BAD_PRECISION && info->is_decompressor) {
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    std::snprintf(errors->message, sizeof errors->message, "JPEG: %d-bit samples are not supported",
                  reinterpret_cast<j_decompress_ptr>(info)->data_precision);
  }
  jpegFail(info);
}

// Warnings that mean pixel data is missing or corrupt fail the picture;
// those about markers alone do not.
void jpegEmitMessage(j_common_ptr info, int level) {
  if (level >= 0)
    return; // trace messages
  switch (info->err->msg_code) {
  case JWRN_EXTRANEOUS_DATA:
  case JWRN_JFIF_MAJOR:
  case JWRN_ADOBE_XFORM:
  case JWRN_BOGUS_ICC:
    ++info->err->num_warnings;
    return;
  default:
    jpegFail(info);
  }
}

void jpegOutputMessage(j_common_ptr) {}

// Everything the jump touches lives here or in the caller, so a longjmp
// never skips a C++ destructor.
struct JpegDecoder {
  jpeg_decompress_struct info; // first: the progress monitor finds the rest
  JpegErrors errors;
  jpeg_progress_mgr progress;
  const std::atomic<bool> *abandoned;
};

void jpegProgress(j_common_ptr info) {
  auto *decoder = reinterpret_cast<JpegDecoder *>(info);
  if (decoder->info.input_scan_number > kMaxJpegScans) {
    std::snprintf(decoder->errors.message, sizeof decoder->errors.message, "more than %d scans",
                  kMaxJpegScans);
    jpegFail(info);
  }
  if (decoder->abandoned && decoder->abandoned->load(std::memory_order_relaxed)) {
    std::snprintf(decoder->errors.message, sizeof decoder->errors.message, "abandoned");
    jpegFail(info);
  }
}

// What runJpeg decoded.
struct JpegOutcome {
  QImage image;
  QSize full; // the picture as decoded, smaller than stored when scaled
  QPoint origin;
  QSize stored; // the frame header's
  int components = 0;
  int denominator = 1; // decoded at 1/denominator of its size
};

// Returns false after a libjpeg error; `out.image` then holds nothing
// useful. A picture above `maxPixels` is decoded at the largest of 1/2,
// 1/4 and 1/8 of its size under it, with libjpeg's own scaling. With a
// valid `shown` size smaller than the picture, only its middle of that
// size is decoded: the columns through jpeg_crop_scanline, the rows above
// skipped, those below never read; `out.origin` says where it lies.
// `roundUp` centres the part a half pixel further right and down where the
// margins are uneven, as a view of the picture mirrored sees its middle.
bool runJpeg(JpegDecoder &d, const unsigned char *data, unsigned long size, QSize shown,
             qint64 maxPixels, std::pair<bool, bool> roundUp, JpegOutcome &outcome) {
  if (setjmp(d.errors.jump))
    return false;
  jpeg_create_decompress(&d.info);
  // Beyond this the decoder fails instead of using temporary files.
  d.info.mem->max_memory_to_use = 512L * 1024 * 1024;
  d.info.progress = &d.progress;
  jpeg_mem_src(&d.info, data, size);
  jpeg_read_header(&d.info, TRUE);
  if (d.info.data_precision != 8) {
    std::snprintf(d.errors.message, sizeof d.errors.message,
                  "JPEG: %d-bit samples are not supported", d.info.data_precision);
    return false;
  }

  const qint64 pixels = qint64(d.info.image_width) * d.info.image_height;
  // Huffman coding spends at least a bit on each block of 8 by 8 pixels
  // (arithmetic coding may spend less).
  if (!d.info.arith_code && pixels > kPixelsWithoutData && pixels / 512 > qint64(size)) {
    std::snprintf(d.errors.message, sizeof d.errors.message,
                  "%u by %u pixels cannot be held in %lu bytes", d.info.image_width,
                  d.info.image_height, size);
    return false;
  }
  int denominator = 1;
  const auto scaledPixels = [&](unsigned by) {
    return qint64((d.info.image_width + by - 1) / by) * ((d.info.image_height + by - 1) / by);
  };
  while (denominator <= 8 && scaledPixels(unsigned(denominator)) > maxPixels)
    denominator *= 2;
  // Decoding smaller still reads every block: scaling is for pictures whose
  // bytes could hold them, whatever their coding.
  if (denominator > 8 || (denominator > 1 && pixels / 512 > qint64(size))) {
    std::snprintf(d.errors.message, sizeof d.errors.message, "%u by %u pixels is too large",
                  d.info.image_width, d.info.image_height);
    return false;
  }
  outcome.stored = QSize(int(d.info.image_width), int(d.info.image_height));
  outcome.components = d.info.num_components;
  outcome.denominator = denominator;
  const bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  d.info.dct_method = JDCT_ISLOW;
  d.info.do_fancy_upsampling = TRUE;
  d.info.scale_num = 1;
  d.info.scale_denom = unsigned(denominator);
  d.info.quantize_colors = FALSE;
  jpeg_start_decompress(&d.info);

  QImage &image = outcome.image;
  const QSize full(int(d.info.output_width), int(d.info.output_height));
  outcome.full = full;
  JDIMENSION left = 0, width = d.info.output_width;
  JDIMENSION top = 0, height = d.info.output_height;
  if (shown.isValid() && shown.width() + 2 < full.width()) {
    // A column more on either side: upsampling draws each column from its
    // neighbours, which the window's own edge columns lack.
    left = (d.info.output_width - JDIMENSION(shown.width()) + (roundUp.first ? 1 : 0)) / 2 - 1;
    width = JDIMENSION(shown.width()) + 2;
    // It widens the window to whole blocks, moving its left edge.
    jpeg_crop_scanline(&d.info, &left, &width);
  }
  if (shown.isValid() && shown.height() < full.height()) {
    height = JDIMENSION(shown.height());
    top = (d.info.output_height - height + (roundUp.second ? 1 : 0)) / 2;
    if (jpeg_skip_scanlines(&d.info, top) != top) {
      std::snprintf(d.errors.message, sizeof d.errors.message, "no scanline %u", top);
      return false;
    }
  }
  outcome.origin = QPoint(int(left), int(top));
  image = QImage(int(width), int(height), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (image.isNull()) {
    std::snprintf(d.errors.message, sizeof d.errors.message, "not enough memory");
    return false;
  }
  JSAMPARRAY cmykRow = nullptr;
  if (cmyk)
    cmykRow = d.info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&d.info), JPOOL_IMAGE,
                                       JDIMENSION(width) * 4, 1);
  // Adobe writers store CMYK inverted (255 is no ink); without their marker
  // the samples are ink amounts.
  const bool inverted = d.info.saw_Adobe_marker;
  const int columns = int(width);
  for (int y = 0; y < int(height); ++y) {
    JSAMPROW row = cmyk ? cmykRow[0] : image.scanLine(y);
    if (jpeg_read_scanlines(&d.info, &row, 1) != 1) {
      std::snprintf(d.errors.message, sizeof d.errors.message, "no scanline %d", y);
      return false;
    }
    if (cmyk) {
      uchar *out = image.scanLine(y);
      for (int x = 0; x < columns; ++x) {
        const JSAMPLE *in = cmykRow[0] + 4 * x;
        const int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; ++c) {
          const int ink = inverted ? in[c] : 255 - in[c];
          out[3 * x + c] = uchar((ink * k + 127) / 255);
        }
      }
    }
  }
  // Every pixel wanted has been read; the rest is left unread.
  jpeg_abort_decompress(&d.info);
  return true;
}

// ---------------------------------------------------------------- GIF

struct GifSource {
  const unsigned char *data;
  qsizetype size;
  qsizetype position;
};

int readGif(GifFileType *gif, GifByteType *buffer, int length) {
  auto *source = static_cast<GifSource *>(gif->UserData);
  const qsizetype count = std::clamp<qsizetype>(length, 0, source->size - source->position);
  if (count > 0)
    std::memcpy(buffer, source->data + source->position, std::size_t(count));
  source->position += count;
  return int(count);
}

struct GifCloser {
  void operator()(GifFileType *gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

[[noreturn]] void gifFailed(int code) {
  const char *text = GifErrorString(code);
  damaged(text ? QString::fromLatin1(text) : QStringLiteral("giflib error %1").arg(code));
}

// How many frames follow the first, whose data ended at `at`: the blocks
// are walked without decoding. Counting stops at the first damage; a cut
// value still shows its first frame.
int gifFramesAfter(const QByteArray &value, qsizetype at) {
  const Bytes bytes(value);
  int frames = 0;
  const auto skipSubBlocks = [&](qsizetype from) -> qsizetype {
    while (bytes.has(from, 1)) {
      const int length = bytes.u8(from);
      if (length == 0)
        return from + 1;
      from += 1 + length;
    }
    return -1;
  };
  while (bytes.has(at, 1)) {
    const int introducer = bytes.u8(at);
    if (introducer == 0x21) { // extension: label, sub-blocks
      at = skipSubBlocks(at + 2);
    } else if (introducer == 0x2C) { // image: descriptor, colours, LZW size, sub-blocks
      if (!bytes.has(at, 10))
        break;
      const int flags = bytes.u8(at + 9);
      const qsizetype colours = flags & 0x80 ? 3 * (qsizetype(2) << (flags & 7)) : 0;
      at = skipSubBlocks(at + 10 + colours + 1);
      if (at >= 0)
        ++frames;
    } else {
      break; // the trailer, or damage
    }
    if (at < 0)
      break;
  }
  return frames;
}

QImage firstGifFrame(const QByteArray &value, int &frames) {
  GifSource source{reinterpret_cast<const unsigned char *>(value.constData()), value.size(), 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readGif, &error));
  if (!gif)
    gifFailed(error);
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
      gifFailed(gif->Error);
    if (type == TERMINATE_RECORD_TYPE)
      damaged(QStringLiteral("the GIF holds no picture"));
    if (type == EXTENSION_RECORD_TYPE) {
      // Transparency and timing are not used: the first frame is drawn opaque.
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
        gifFailed(gif->Error);
      while (block)
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
          gifFailed(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE)
      damaged(QStringLiteral("the GIF has an unknown record"));
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
      gifFailed(gif->Error);
    break;
  }

  const GifImageDesc &frame = gif->Image;
  const qint64 width = frame.Width, height = frame.Height;
  if (width <= 0 || height <= 0)
    damaged(QStringLiteral("the GIF frame is %1 by %2 pixels").arg(width).arg(height));
  if (width * height > kMaxPixels)
    damaged(QStringLiteral("the GIF frame of %1 by %2 pixels is too large").arg(width).arg(height));
  // A 12-bit LZW code stands for at most 4096 pixels.
  detail::requirePlausibleSize(width * height, source.size - source.position, 4096 * 8 / 12,
                               "the GIF frame");
  const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount <= 0)
    damaged(QStringLiteral("the GIF frame has no colour table"));

  QImage image(int(width), int(height), QImage::Format_Indexed8);
  if (image.isNull())
    damaged(QStringLiteral("not enough memory for a GIF frame"));
  // Indices past the table are black; the transparent index is a colour.
  QList<QRgb> table(256, qRgb(0, 0, 0));
  for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
    table[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
  image.setColorTable(table);

  auto readLine = [&](int y) {
    if (DGifGetLine(gif.get(), image.scanLine(y), int(width)) == GIF_ERROR)
      gifFailed(gif->Error);
  };
  if (frame.Interlace) {
    // The four passes of an interlaced frame: every 8th row from 0, every
    // 8th from 4, every 4th from 2, every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (qint64 y = kStart[pass]; y < height; y += kStep[pass])
        readLine(int(y));
  } else {
    for (int y = 0; y < int(height); ++y)
      readLine(y);
  }
  // giflib has read the frame's last block and nothing further.
  frames = 1 + gifFramesAfter(value, source.position);
  return image;
}

// ---------------------------------------------------------------- BMP

QImage bmpImage(const QByteArray &value, int &bits) {
  const Bytes bytes(value);
  bytes.need(0, 18, "the bitmap file header");
  if (bytes.u8(0) != 'B' || bytes.u8(1) != 'M')
    damaged(QStringLiteral("the value does not start with BM"));
  const std::uint32_t fileSize = bytes.u32(2);
  const std::uint32_t pixelOffset = bytes.u32(10);
  const Bytes dib = bytes.from(14, "the bitmap header");
  const detail::DibHeader header = detail::readDibHeader(dib);
  bits = header.bitCount;
  const qint64 headersEnd = 14 + header.headerSize;
  // A value shorter than the size its file header records was cut off.
  if (fileSize != 0 && (fileSize < headersEnd || fileSize > std::uint64_t(value.size())))
    damaged(QStringLiteral("the file header says %1 bytes, the value has %2")
                .arg(fileSize)
                .arg(value.size()));
  if (pixelOffset < headersEnd + header.maskBytes || pixelOffset > std::uint64_t(value.size()))
    damaged(QStringLiteral("the pixel offset %1 lies outside the value of %2 bytes")
                .arg(pixelOffset)
                .arg(value.size()));
  return detail::decodeDibPixels(dib, header, bytes.from(pixelOffset, "the bitmap's pixels"),
                                 detail::DibAlpha::Opaque);
}

// ---------------------------------------------------------------- ICO

struct IconCandidate {
  Bytes data;
  bool png = false;
  qint64 width = 0, height = 0;
  int bits = 0;
};

// What one directory entry's image data says of itself; the directory's own
// sizes are often wrong (0 means 256) and are not trusted.
IconCandidate iconCandidate(const Bytes &data) {
  IconCandidate c;
  c.data = data;
  static const char kPng[] = "\x89PNG\r\n\x1A\n";
  if (data.has(0, 8) && std::memcmp(data.data(), kPng, 8) == 0) {
    data.need(0, 33, "an icon's PNG header");
    c.png = true;
    auto big32 = [&](qint64 at) {
      return qint64(data.u8(at)) << 24 | data.u8(at + 1) << 16 | data.u8(at + 2) << 8 |
             data.u8(at + 3);
    };
    c.width = big32(16);
    c.height = big32(20);
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    const int colourType = data.u8(25);
    c.bits = data.u8(24) * (colourType < 7 ? kChannels[colourType] : 0);
  } else {
    const detail::DibHeader header = detail::readDibHeader(data);
    c.width = header.width;
    c.height = header.height / 2; // the colour rows, then the mask's
    c.bits = header.bitCount;
  }
  if (c.width <= 0 || c.height <= 0)
    damaged(QStringLiteral("an icon image is %1 by %2 pixels").arg(c.width).arg(c.height));
  // A PNG header's sizes reach 2^32 - 1: bound each before multiplying.
  if (c.width > kMaxPixels || c.height > kMaxPixels || c.width * c.height > kMaxPixels)
    damaged(
        QStringLiteral("an icon image of %1 by %2 pixels is too large").arg(c.width).arg(c.height));
  return c;
}

QImage iconDibImage(const IconCandidate &c) {
  detail::DibHeader header = detail::readDibHeader(c.data);
  header.height = c.height;
  const qint64 colourBytes = header.stride() * header.height;
  const Bytes pixels = c.data.from(header.tableEnd(), "the icon's pixels");
  QImage image = detail::decodeDibPixels(c.data, header, pixels, detail::DibAlpha::FromPixels);
  image = image.convertToFormat(QImage::Format_ARGB32);
  const int width = image.width(), height = image.height();

  bool hasAlpha = false;
  if (header.bitCount == 32)
    for (int y = 0; y < height && !hasAlpha; ++y) {
      const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
      hasAlpha = std::any_of(line, line + width, [](QRgb p) { return qAlpha(p) != 0; });
    }
  if (hasAlpha)
    return image; // the alpha channel replaces the mask

  const qint64 maskStride = (qint64(width) + 31) / 32 * 4;
  if (!pixels.has(colourBytes, maskStride * height))
    damaged(QStringLiteral("the icon's mask runs past the end of the value"));
  const unsigned char *mask = pixels.data() + colourBytes;
  for (int r = 0; r < height; ++r) {
    const unsigned char *in = mask + r * maskStride;
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(header.topDown ? r : height - 1 - r));
    for (int x = 0; x < width; ++x)
      line[x] = (in[x / 8] >> (7 - x % 8)) & 1 ? qRgba(0, 0, 0, 0) : line[x] | 0xFF000000u;
  }
  return image;
}

QImage icoImage(const QByteArray &value, int &images) {
  const Bytes bytes(value);
  bytes.need(0, 6, "the icon directory");
  if (bytes.u16(0) != 0 || bytes.u16(2) != 1)
    damaged(QStringLiteral("the value is no icon file"));
  const int count = bytes.u16(4);
  if (count == 0)
    damaged(QStringLiteral("the icon file holds no image"));
  images = count;
  bytes.need(6, qint64(count) * 16, "the icon directory");

  // The viewer shows the image a user would expect: the largest, and of
  // equally large ones the deepest-coloured; of equal ones the first.
  std::optional<IconCandidate> best;
  for (int i = 0; i < count; ++i) {
    const qint64 entry = 6 + qint64(i) * 16;
    const Bytes data = bytes.mid(bytes.u32(entry + 12), bytes.u32(entry + 8), "an icon image");
    const IconCandidate c = iconCandidate(data);
    if (!best || c.width * c.height > best->width * best->height ||
        (c.width * c.height == best->width * best->height && c.bits > best->bits))
      best = c;
  }

  if (!best->png)
    return iconDibImage(*best);
  QImage image;
  if (!image.loadFromData(best->data.data(), int(best->data.size()), "PNG"))
    damaged(QStringLiteral("the icon's PNG image cannot be read"));
  return image.convertToFormat(QImage::Format_ARGB32);
}

template <typename Decode>
DecodeResult guarded(PictureFormat format, Picture::Type type, Decode decode) {
  try {
    return decoded(format, imagePicture(type, decode()));
  } catch (const Damaged &e) {
    return failed(format, e.reason);
  } catch (const std::bad_alloc &) {
    return failed(format, QStringLiteral("not enough memory"));
  }
}

} // namespace

DecodeResult decodeJpeg(const QByteArray &value, const DecodeLimits &limits) {
  auto decoder = std::make_unique<JpegDecoder>();
  std::memset(decoder.get(), 0, sizeof *decoder);
  decoder->info.err = jpeg_std_error(&decoder->errors.manager);
  decoder->errors.manager.error_exit = jpegErrorExit;
  decoder->errors.manager.emit_message = jpegEmitMessage;
  decoder->errors.manager.output_message = jpegOutputMessage;
  decoder->progress.progress_monitor = jpegProgress;
  decoder->abandoned = limits.abandoned;
  // A picture turned a quarter is decoded in its stored orientation: the
  // part shown is then as high as the view is wide.
  const int orientation = exifOrientation(value);
  const bool quarterTurned = orientation >= 5;
  const QSize shown = quarterTurned ? limits.shown.transposed() : limits.shown;
  // The stored axes that run backwards when shown.
  const bool xBackwards =
      orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
  const bool yBackwards =
      orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
  JpegOutcome out;
  const bool ok = runJpeg(*decoder, reinterpret_cast<const unsigned char *>(value.constData()),
                          static_cast<unsigned long>(value.size()), shown, limits.maxPixels,
                          {xBackwards, yBackwards}, out);
  jpeg_destroy_decompress(&decoder->info);
  if (!ok)
    return failed(PictureFormat::Jpeg, QString::fromLocal8Bit(decoder->errors.message));
  const QRect part = orientedRect(QRect(out.origin, out.image.size()), out.full, orientation);
  Picture picture = imagePicture(Picture::Type::Bitmap, oriented(out.image, orientation));
  if (picture.image.isNull())
    return failed(PictureFormat::Jpeg, QStringLiteral("not enough memory"));
  picture.size = quarterTurned ? out.full.transposed() : out.full;
  picture.origin = part.topLeft();
  picture.scale = 1.0 / out.denominator;
  DecodeResult result = decoded(PictureFormat::Jpeg, std::move(picture));
  result.facts = QStringLiteral("JPEG %1, %2-bit%3")
                     .arg(sizeText(quarterTurned ? out.stored.transposed() : out.stored))
                     .arg(out.components * 8)
                     .arg(scaleText(1.0 / out.denominator));
  return result;
}

int exifOrientation(const QByteArray &jpeg) {
  const auto *data = reinterpret_cast<const unsigned char *>(jpeg.constData());
  const qsizetype size = jpeg.size();
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
    return 1;
  // The markers before the first scan; each but the standalone ones
  // carries its length.
  qsizetype at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF)
      return 1;
    const unsigned char marker = data[at + 1];
    if (marker == 0xFF) { // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9)
      return 1;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const int length = data[at + 2] << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > size)
      return 1;
    static const char kExif[] = "Exif\0";
    if (marker == 0xE1 && length >= 8 && std::memcmp(data + at + 4, kExif, 6) == 0) {
      const unsigned char *tiff = data + at + 10;
      const qsizetype tiffSize = length - 8;
      if (tiffSize < 8)
        return 1;
      if (tiff[0] == 'I' && tiff[1] == 'I')
        return tiffOrientation({tiff, tiffSize, false});
      if (tiff[0] == 'M' && tiff[1] == 'M')
        return tiffOrientation({tiff, tiffSize, true});
      return 1;
    }
    at += 2 + length;
  }
  return 1;
}

DecodeResult decodeGif(const QByteArray &value) {
  int frames = 1;
  DecodeResult result = guarded(PictureFormat::Gif, Picture::Type::Bitmap,
                                [&] { return firstGifFrame(value, frames); });
  if (result.ok()) {
    result.frames = frames;
    result.facts = QStringLiteral("GIF ") + sizeText(result.picture->size);
    if (frames > 1)
      result.facts += QStringLiteral(", %1 frames").arg(frames);
  }
  return result;
}

DecodeResult decodeBmp(const QByteArray &value) {
  int bits = 0;
  DecodeResult result =
      guarded(PictureFormat::Bmp, Picture::Type::Bitmap, [&] { return bmpImage(value, bits); });
  if (result.ok())
    result.facts = QStringLiteral("BMP %1, %2-bit").arg(sizeText(result.picture->size)).arg(bits);
  return result;
}

DecodeResult decodeIco(const QByteArray &value) {
  int images = 0;
  DecodeResult result =
      guarded(PictureFormat::Ico, Picture::Type::Icon, [&] { return icoImage(value, images); });
  if (result.ok()) {
    result.facts = QStringLiteral("ICO ") + sizeText(result.picture->size);
    if (images > 1)
      result.facts += QStringLiteral(", %1 images").arg(images);
  }
  return result;
}

DecodeResult decodeWmf(const QByteArray &value, const DecodeLimits &limits) {
  WmfRendering rendering = renderWmf(value, limits.abandoned);
  if (!rendering.ok())
    return failed(PictureFormat::Wmf, rendering.error);
  Picture picture;
  picture.type = Picture::Type::Metafile;
  picture.metafile = std::move(rendering.picture);
  picture.size = rendering.size;
  if (limits.shown.isValid()) {
    // Drawn here rather than at every paint: a recording of many records
    // would take its time on each.
    const QSize part = picture.size.boundedTo(limits.shown);
    picture.origin = QPoint((picture.size.width() - part.width()) / 2,
                            (picture.size.height() - part.height()) / 2);
    picture.drawn = QImage(part, QImage::Format_ARGB32_Premultiplied);
    if (picture.drawn.isNull())
      return failed(PictureFormat::Wmf, QStringLiteral("not enough memory"));
    picture.drawn.fill(Qt::transparent);
    QPainter painter(&picture.drawn);
    painter.drawPicture(-picture.origin, picture.metafile);
  }
  DecodeResult result = decoded(PictureFormat::Wmf, std::move(picture));
  result.facts = QStringLiteral("WMF ") + sizeText(result.picture->size);
  return result;
}

DecodeResult decodePicture(const QByteArray &value, const DecodeLimits &limits) {
  switch (pictureFormatOf(value)) {
  case PictureFormat::Jpeg:
    return decodeJpeg(value, limits);
  case PictureFormat::Gif:
    return decodeGif(value);
  case PictureFormat::Bmp:
    return decodeBmp(value);
  case PictureFormat::Wmf:
    return decodeWmf(value, limits);
  case PictureFormat::Ico:
    return decodeIco(value);
  case PictureFormat::Other:
  case PictureFormat::None:
    break;
  }
  const Content content = contentOf(value);
  if (content.kind == ContentKind::Drawing)
    return decodeSvg(value, limits);
  if (content.kind == ContentKind::Pdf)
    return decodePdf(value, limits);
  if (content.kind == ContentKind::Picture && !isSignatureKind(content))
    return decodeByContent(value, limits);
  return decoded(PictureFormat::None, Picture());
}

bool isPictureByContent(const QByteArray &firstBytes) {
  // A signature gives a kind of the signatures' own.
  const Content content = contentOf(firstBytes);
  return content.kind == ContentKind::Picture && !isSignatureKind(content);
}

DecodeResult decodeByContent(const QByteArray &value, const DecodeLimits &limits) {
  // Qt refuses pictures of more than 128 MB; the viewer's own pixel bound,
  // checked below before the read, is the one that holds.
  static const bool allowed = [] {
    const int needed = int(kMaxPicturePixels * 4 / (1024 * 1024)) + 1;
    if (QImageReader::allocationLimit() < needed)
      QImageReader::setAllocationLimit(needed);
    return true;
  }();
  Q_UNUSED(allowed);
  QBuffer buffer;
  buffer.setData(value);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QString name = contentOf(value).suffix.toUpper();
  const auto refuse = [&](const QString &why) {
    return failed(PictureFormat::Other, name + QStringLiteral(": ") + why);
  };
  if (!reader.canRead())
    return refuse(QStringLiteral("no image plugin reads it"));
  // Refused or scaled before a pixel is allocated, as the other decoders
  // do. A plugin with a scaled read (PNG) allocates only the smaller
  // picture, and reads one of up to the viewer's pixel bound; for the others
  // (WebP, TIFF) QImageReader scales after reading the whole, so only one
  // whose whole fits Qt's allocation limit is read smaller.
  const QSize size = reader.size();
  double scale = 1.0;
  if (size.isValid() && qint64(size.width()) * size.height() > limits.maxPixels) {
    const qint64 pixels = qint64(size.width()) * size.height();
    const bool scaledRead =
        reader.supportsOption(QImageIOHandler::ScaledSize) && pixels <= kMaxPicturePixels;
    if (!scaledRead && pixels * 4 > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
      return refuse(QStringLiteral("%1 x %2 pixels is more than the viewer decodes")
                        .arg(size.width())
                        .arg(size.height()));
    scale = std::sqrt(double(limits.maxPixels) / (double(size.width()) * size.height()));
    reader.setScaledSize(
        QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale))));
  }
  const int frames = reader.supportsAnimation() ? std::max(1, reader.imageCount()) : 1;
  QImage image = reader.read();
  if (image.isNull())
    return refuse(reader.errorString());
  Picture picture;
  picture.size = image.size();
  picture.scale = scale;
  const int bits = meaningfulBits(image);
  if (image.hasAlphaChannel()) {
    picture.type = Picture::Type::Icon;
    picture.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  } else {
    picture.type = Picture::Type::Bitmap;
    picture.image = image.convertToFormat(QImage::Format_RGB32);
  }
  // The size the picture has itself, turned as it is shown.
  const QSize own = scale < 1.0 ? (reader.transformation() & QImageIOHandler::TransformationRotate90
                                       ? size.transposed()
                                       : size)
                                : image.size();
  DecodeResult result = decoded(PictureFormat::Other, std::move(picture));
  result.frames = frames;
  result.facts = QStringLiteral("%1 %2, %3-bit").arg(name, sizeText(own)).arg(bits);
  if (frames > 1)
    result.facts += QStringLiteral(", %1 frames").arg(frames);
  result.facts += scaleText(scale);
  return result;
}

// ---------------------------------------------------------------- SVG

namespace {

// What the root element says of the drawing's size.
struct SvgRoot {
  bool viewBox = false;
  bool size = false; // a width and a height, no percentages
};

SvgRoot svgRoot(const QByteArray &value) {
  QXmlStreamReader xml(value);
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement) {
      const QXmlStreamAttributes attributes = xml.attributes();
      const auto given = [&](const char *name) {
        const QStringView text = attributes.value(QLatin1String(name)).trimmed();
        return !text.isEmpty() && !text.endsWith(u'%');
      };
      return {attributes.hasAttribute(QLatin1String("viewBox")), given("width") && given("height")};
    }
  return {};
}

} // namespace

DecodeResult decodeSvg(const QByteArray &value, const DecodeLimits &limits) {
  const auto refuse = [](const QString &why) {
    return failed(PictureFormat::Other, QStringLiteral("SVG: ") + why);
  };
  // Text needs fonts, fonts need a GUI application.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return refuse(QStringLiteral("drawings are drawn only in a GUI application"));
  QSvgRenderer renderer;
  if (!renderer.load(value) || !renderer.isValid())
    return refuse(QStringLiteral("the drawing cannot be read"));
  // Without a width and height the viewBox gives the size; without either,
  // the size a browser gives a drawing it knows nothing of. Qt sizes such a
  // drawing by what it draws, and scales a drawing without a viewBox to
  // fit: a user unit is a pixel instead, as in a browser.
  const SvgRoot root = svgRoot(value);
  const QSize size = root.viewBox || root.size
                         ? renderer.defaultSize().boundedTo(QSize(1 << 30, 1 << 30))
                         : QSize(300, 150);
  if (size.isEmpty())
    return refuse(
        QStringLiteral("the drawing is %1 x %2 pixels").arg(size.width()).arg(size.height()));
  if (!root.viewBox)
    renderer.setViewBox(QRectF(QPointF(0, 0), QSizeF(size)));
  if (size.width() > kMaxImageSide || size.height() > kMaxImageSide)
    return refuse(QStringLiteral("%1 x %2 pixels is more than the viewer draws")
                      .arg(size.width())
                      .arg(size.height()));
  // A drawing of more pixels than the viewer takes is drawn smaller.
  double scale = 1.0;
  const auto pixelsAt = [&](double s) {
    return std::ceil(size.width() * s) * std::ceil(size.height() * s);
  };
  while (pixelsAt(scale) > double(limits.maxPixels) && scale > 1e-4)
    scale *= 0.995;
  const QSize drawn(qMax(1, int(std::ceil(size.width() * scale))),
                    qMax(1, int(std::ceil(size.height() * scale))));
  QImage image(drawn, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    return refuse(QStringLiteral("not enough memory"));
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(drawn)));
  }
  Picture picture = imagePicture(Picture::Type::Icon, image);
  picture.scale = scale;
  DecodeResult result = decoded(PictureFormat::Other, std::move(picture));
  result.facts = QStringLiteral("SVG ") + sizeText(size) + scaleText(scale);
  return result;
}

// ---------------------------------------------------------------- PDF

namespace {

bool pdfAbandoned(const QVariant &closure) {
  const auto *abandoned = reinterpret_cast<const std::atomic<bool> *>(closure.value<quintptr>());
  return abandoned && abandoned->load(std::memory_order_relaxed);
}

// poppler reports what it repairs in a damaged file on stderr; the
// viewer's result says what matters.
void quietPoppler() {
  static const bool quiet = [] {
    Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
    return true;
  }();
  (void)quiet;
}

} // namespace

DecodeResult decodePdf(const QByteArray &value, const DecodeLimits &limits) {
  const auto refuse = [](const QString &why) {
    return failed(PictureFormat::Other, QStringLiteral("PDF: ") + why);
  };
  quietPoppler();
  const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(value);
  if (!document)
    return refuse(QStringLiteral("the document cannot be read"));
  if (document->isLocked())
    return refuse(QStringLiteral("the document is encrypted and needs a password"));
  const int pages = document->numPages();
  if (pages < 1)
    return refuse(QStringLiteral("the document has no pages"));
  const std::unique_ptr<Poppler::Page> page = document->page(0);
  if (!page)
    return refuse(QStringLiteral("the first page cannot be read"));
  const QSizeF points = page->pageSizeF();
  if (!(points.width() > 0 && points.height() > 0 && std::isfinite(points.width()) &&
        std::isfinite(points.height())))
    return refuse(QStringLiteral("the first page has no size"));

  // 96 dpi, as the desktop shows a page at 100 %; a page above the pixel
  // bound or the longest side an image may have is drawn smaller.
  const double width = points.width() * 96.0 / 72.0, height = points.height() * 96.0 / 72.0;
  double scale = 1.0;
  if (width * height > double(limits.maxPixels))
    scale = std::sqrt(double(limits.maxPixels) / (width * height));
  scale = std::min({scale, kMaxImageSide / width, kMaxImageSide / height});
  // The page is drawn onto whole pixels, its edges rounded up.
  const auto pixelsAt = [&](double s) { return std::ceil(width * s) * std::ceil(height * s); };
  while (scale < 1.0 && pixelsAt(scale) > double(limits.maxPixels))
    scale *= 0.995;

  document->setRenderHint(Poppler::Document::Antialiasing, true);
  document->setRenderHint(Poppler::Document::TextAntialiasing, true);
  document->setPaperColor(Qt::white);
  const double dpi = 96.0 * scale;
  const QImage rendered = page->renderToImage(
      dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr, pdfAbandoned,
      QVariant::fromValue(reinterpret_cast<quintptr>(limits.abandoned)));
  if (limits.abandoned && limits.abandoned->load(std::memory_order_relaxed))
    return refuse(QStringLiteral("abandoned"));
  if (rendered.isNull())
    return refuse(QStringLiteral("the first page cannot be drawn"));
  if (qint64(rendered.width()) * rendered.height() > limits.maxPixels)
    return refuse(QStringLiteral("the first page is drawn larger than the viewer shows"));
  Picture picture =
      imagePicture(Picture::Type::Bitmap, rendered.convertToFormat(QImage::Format_RGB32));
  picture.scale = scale;
  DecodeResult result = decoded(PictureFormat::Other, std::move(picture));
  result.facts =
      QStringLiteral("PDF, %1, page 1 %2 pt%3")
          .arg(countText(pages, "page", "pages"),
               sizeText(QSize(qRound(points.width()), qRound(points.height()))), scaleText(scale));
  return result;
}

QImage pictureImage(const Picture &picture) {
  switch (picture.type) {
  case Picture::Type::Bitmap:
  case Picture::Type::Icon:
    return picture.image;
  case Picture::Type::Metafile: {
    QImage image(picture.size, QImage::Format_RGB32);
    if (image.isNull())
      return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPicture(0, 0, picture.metafile);
    return image;
  }
  case Picture::Type::None:
    break;
  }
  return QImage();
}

} // namespace quillon::viewer
