// The viewer's picture path: signatures, the JPEG, GIF, BMP, ICO decoders
// and the metafile renderer, on values made here and on the demo database's.
#include "viewer/PictureDecoders.h"
#include "viewer/Signature.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <gif_lib.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these hooks on every allocation; GCC
// installs no header declaring the function.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void *));
#endif

using namespace quillon::viewer;

namespace {

// ---------------------------------------------------------------- helpers

QByteArray bytes(std::initializer_list<int> values) {
  // Each int becomes one byte, truncated to its low 8 bits. For example, bytes({0xFF, 0xD8}) is
  // the two bytes FF D8.
  QByteArray result;
  for (const int v : values)
    result.append(char(v));
  return result;
}

// Little-endian: the low byte comes first, so 0x1234 is written as 34 12. BMP, ICO, WMF and RIFF
// headers all store numbers this way.
void putU16(QByteArray &out, int v) {
  out.append(char(v & 0xFF));
  out.append(char((v >> 8) & 0xFF));
}

// Two little-endian halves, the low half first: 0x11223344 is written as 44 33 22 11.
void putU32(QByteArray &out, std::uint32_t v) {
  putU16(out, int(v & 0xFFFF));
  putU16(out, int(v >> 16));
}

// Overwrites four bytes in place, little-endian, so a header field can be patched or damaged after
// a value is built. The bytes at at..at + 3 must already exist.
void setU32(QByteArray &out, qsizetype at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A one-line summary for failure messages: the error text, or the decoded size.
std::string describe(const DecodeResult &r) {
  if (!r.ok())
    return "failed: " + r.error.toStdString();
  return "decoded " + std::to_string(r.picture->size.width()) + "x" +
         std::to_string(r.picture->size.height());
}

// Decodes and expects a picture of the given type.
Picture decodeOk(const QByteArray &value, Picture::Type type) {
  const DecodeResult result = decodePicture(value);
  // A success must also carry an empty error text.
  EXPECT_TRUE(result.ok()) << describe(result);
  EXPECT_TRUE(result.error.isEmpty());
  // On failure an empty Picture is returned, so the caller's later checks fail instead of reading
  // a missing picture.
  if (!result.ok())
    return Picture();
  EXPECT_EQ(int(result.picture->type), int(type));
  return *result.picture;
}

// Decodes and expects the whole value to fail with a reason.
void expectDamaged(const QByteArray &value, PictureFormat format, const char *what) {
  // Failing is not enough: the format must still be recognised from the signature, and a reason
  // must be given.
  const DecodeResult result = decodePicture(value);
  EXPECT_EQ(int(result.format), int(format)) << what;
  EXPECT_FALSE(result.ok()) << what << ": " << describe(result);
  EXPECT_FALSE(result.error.isEmpty()) << what;
}

// Every strict prefix of a valid value: no picture while shorter than the
// signature, damaged from there on.
void expectEveryPrefixFails(const QByteArray &value, PictureFormat format) {
  // cut runs from 0 to size - 1, so the full value is never tried here.
  for (qsizetype cut = 0; cut < value.size(); ++cut) {
    const QByteArray prefix = value.left(cut);
    // pictureFormatOf picks which outcome a prefix must have, so the switch follows each
    // signature's length. It is 3 bytes for JPEG and 2 for BMP, as the signature test lists.
    if (pictureFormatOf(prefix) == PictureFormat::None) {
      const DecodeResult result = decodePicture(prefix);
      EXPECT_TRUE(result.ok() && result.picture->isNull()) << "cut at " << cut;
    } else {
      expectDamaged(prefix, format, ("cut at " + std::to_string(cut)).c_str());
    }
  }
}

QColor pixel(const QImage &image, int x, int y) {
  return image.pixelColor(x, y);
}

std::string colourText(QColor c) {
  return "(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
         std::to_string(c.blue()) + "," + std::to_string(c.alpha()) + ")";
}

// Colours are compared as text, not as QColor, so a failure prints both colours with their alpha,
// together with the coordinates.
#define EXPECT_PIXEL(image, x, y, colour)                                                          \
  EXPECT_EQ(colourText(pixel(image, x, y)), colourText(QColor(colour))) << "at " << x << "," << y

// Whether two images hold the same opaque colours, reporting the first
// difference.
::testing::AssertionResult sameColours(const QImage &a, const QImage &b) {
  // Sizes are checked first, so the pixel loop stays inside both images. pixel() includes alpha,
  // so callers convert both sides to one format.
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "sizes " << a.width() << "x" << a.height() << " and "
                                         << b.width() << "x" << b.height();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return ::testing::AssertionFailure()
               << "first difference at " << x << "," << y << ": " << colourText(a.pixelColor(x, y))
               << " and " << colourText(b.pixelColor(x, y));
  return ::testing::AssertionSuccess();
}

// A picture with gradients and hard edges, at a size that is no multiple
// of a JPEG block.
QImage testImage(int width = 61, int height = 37) {
  // Red rises with x and green with y, while blue alternates between 230 and 20 in 8-pixel checks.
  // At the default 61 by 37, pixel (8, 0) has red 8 * 255 / 61 = 33 and blue 230.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x / 8 + y / 8) % 2 ? 230 : 20));
  return image;
}

// ---------------------------------------------------------------- JPEG maker

struct JpegOptions {
  // Uses libjpeg's simple progression script instead of a single baseline scan.
  bool progressive = false;
  bool exif = false; // an EXIF APP1 segment instead of the JFIF APP0
  // libjpeg's 0 to 100 quality scale, forced to baseline tables.
  int quality = 90;
  int orientation = 0;    // with exif: an Orientation entry of this value
  bool bigEndian = false; // with exif: a Motorola-order TIFF structure
};

// "Exif", two zero bytes, then a TIFF header and a first directory holding
// the orientation, if any, as one SHORT.
QByteArray exifSegment(int orientation, bool bigEndian) {
  // The offsets below count from the TIFF header that follows these six bytes: the byte-order mark
  // at 0, 42 at 2, the directory offset at 4, the entry count at 8, and the 12-byte entry from 10.
  QByteArray out("Exif\0\0", 6);
  // Writes 16 bits in the chosen order; u32 writes its high half first when big-endian.
  const auto u16 = [&](int v) {
    out += bigEndian ? bytes({(v >> 8) & 0xFF, v & 0xFF}) : bytes({v & 0xFF, (v >> 8) & 0xFF});
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(int(bigEndian ? v >> 16 : v & 0xFFFF));
    u16(int(bigEndian ? v & 0xFFFF : v >> 16));
  };
  out += bigEndian ? "MM" : "II";
  u16(42);
  u32(8);
  // With an entry count of 0 the directory holds no orientation, and readers must then take
  // orientation 1.
  u16(orientation > 0 ? 1 : 0);
  if (orientation > 0) {
    // Entry layout: tag, type 3 for SHORT, count 1, then the value and two pad bytes. This fills
    // the 4-byte value field, so the value sits at offset 18.
    u16(0x0112);
    u16(3);
    u32(1);
    u16(orientation);
    u16(0);
  }
  // The next-directory offset is zero, which ends the structure at offset 26.
  u32(0);
  return out;
}

// Compresses samples with libjpeg: components 1 (grey), 3 (RGB) or 4
// (CMYK, stored inverted with an Adobe marker as libjpeg writes it).
QByteArray compressJpeg(int width, int height, int components, const std::vector<JSAMPLE> &samples,
                        JpegOptions options = {}) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // jpeg_mem_dest makes libjpeg allocate and grow the output buffer. buffer and size hold the
  // result only after jpeg_finish_compress, and the buffer is released with free().
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  if (components == 4)
    jpeg_set_colorspace(&info, JCS_CMYK);
  jpeg_set_quality(&info, options.quality, TRUE);
  if (options.progressive)
    jpeg_simple_progression(&info);
  // Without the JFIF header, the APP1 written below is the first segment after the start-of-image
  // marker. ExifInsteadOfJfifDecodes checks this.
  if (options.exif)
    info.write_JFIF_header = FALSE;
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline, which
  // is why the marker is written here.
  jpeg_start_compress(&info, TRUE);
  if (options.exif) {
    const QByteArray exif = exifSegment(options.orientation, options.bigEndian);
    // JPEG_APP0 + 1 is the APP1 marker, the one that carries EXIF.
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.constData()),
                      unsigned(exif.size()));
  }
  // Rows are handed over one at a time. Row y starts at y * width * components, so `samples` must
  // hold width * height * components values.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPLE *>(samples.data()) +
                   std::size_t(info.next_scanline) * std::size_t(width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The bytes are copied out before the compressor is destroyed and its buffer freed.
  const QByteArray result(reinterpret_cast<const char *>(buffer), qsizetype(size));
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return result;
}

// Packs the pixels as R, G, B bytes row by row, the interleaved layout compressJpeg reads for 3
// components.
std::vector<JSAMPLE> rgbSamples(const QImage &image) {
  std::vector<JSAMPLE> samples;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      samples.insert(samples.end(), {JSAMPLE(qRed(p)), JSAMPLE(qGreen(p)), JSAMPLE(qBlue(p))});
    }
  return samples;
}

QByteArray jpegOf(const QImage &image, JpegOptions options = {}) {
  return compressJpeg(image.width(), image.height(), 3, rgbSamples(image), options);
}

// The sample is (x * 7 + y * 3) mod 256, a diagonal ramp. At (10, 2) it is 76.
QByteArray greyJpeg(int width, int height) {
  std::vector<JSAMPLE> samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      samples.push_back(JSAMPLE((x * 7 + y * 3) % 256));
  return compressJpeg(width, height, 1, samples);
}

// djpeg's reading of a JPEG file as PPM (colour) or PGM (grey): the bytes
// of every row without padding, and the image's size.
struct Reference {
  QSize size;
  int channels = 0;
  QByteArray pixels;
};

// Runs djpeg with -pnm, plus options such as -scale, on a scratch copy of `jpeg`, then parses its
// binary PNM output. A missing program or a failure is recorded and returns an empty Reference,
// whose size then mismatches.
Reference djpeg(const QByteArray &jpeg, const QStringList &options = {}) {
  Reference ref;
  const QString program = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
  if (program.isEmpty()) {
    ADD_FAILURE() << "djpeg not found: install libjpeg-turbo-progs (scripts/install-deps)";
    return ref;
  }
  quillon::test::ScratchDir scratch;
  QFile file(scratch.file(QStringLiteral("in.jpg")));
  if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) {
    ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
    return ref;
  }
  file.close();
  QProcess process;
  process.start(program,
                QStringList{QStringLiteral("-pnm")} + options + QStringList{file.fileName()});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    ADD_FAILURE() << "djpeg failed: " << process.readAllStandardError().toStdString();
    return ref;
  }
  const QByteArray out = process.readAllStandardOutput();
  // "P6" or "P5", width, height, maximum, one whitespace byte, the samples.
  QList<QByteArray> fields;
  qsizetype pos = 0;
  // Reads four whitespace-separated header fields. Afterwards pos stands just after the maximum
  // value, on the single whitespace byte before the samples.
  while (fields.size() < 4 && pos < out.size()) {
    while (pos < out.size() && std::isspace(static_cast<unsigned char>(out[pos])))
      ++pos;
    const qsizetype start = pos;
    while (pos < out.size() && !std::isspace(static_cast<unsigned char>(out[pos])))
      ++pos;
    fields.append(out.mid(start, pos - start));
  }
  // Only 8-bit binary colour (P6) or grey (P5) output is accepted.
  if (fields.size() != 4 || (fields[0] != "P6" && fields[0] != "P5") || fields[3] != "255") {
    ADD_FAILURE() << "djpeg wrote no 8-bit PNM";
    return ref;
  }
  ref.channels = fields[0] == "P6" ? 3 : 1;
  ref.size = QSize(fields[1].toInt(), fields[2].toInt());
  // Skips exactly one byte after the maximum. The following bytes are samples even when they look
  // like whitespace.
  ref.pixels = out.mid(pos + 1);
  return ref;
}

// Our decoding of `jpeg` against djpeg's, byte for byte.
void expectSameAsDjpeg(const QByteArray &jpeg) {
  // Colour must decode to RGB888 and grey to Grayscale8, so each scanline can be compared byte for
  // byte with a PNM row.
  const Picture picture = decodeOk(jpeg, Picture::Type::Bitmap);
  const Reference ref = djpeg(jpeg);
  ASSERT_EQ(picture.image.size(), ref.size);
  ASSERT_EQ(picture.image.format(),
            ref.channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  const int rowBytes = ref.size.width() * ref.channels;
  // PNM rows have no padding, so djpeg's output must hold exactly width * channels * height bytes.
  ASSERT_EQ(ref.pixels.size(), qsizetype(rowBytes) * ref.size.height());
  for (int y = 0; y < ref.size.height(); ++y) {
    // QImage scanlines may be padded, so only the first rowBytes bytes of each one are compared.
    const QByteArray ours(reinterpret_cast<const char *>(picture.image.constScanLine(y)), rowBytes);
    ASSERT_EQ(ours, ref.pixels.mid(qsizetype(y) * rowBytes, rowBytes)) << "row " << y;
  }
}

// ---------------------------------------------------------------- GIF maker

struct GifFrame {
  // The frame's place and size on the logical screen.
  int left = 0, top = 0, width = 1, height = 1;
  bool interlace = false;
  std::vector<GifColorType> localMap = {}; // empty: the global map
  std::vector<GifByteType> pixels = {};    // row by row, top row first
  int transparent = -1;                    // a graphic control extension's index
};

// giflib's output callback. gif->UserData is the QByteArray handed to EGifOpen, which collects
// every byte written.
int appendGif(GifFileType *gif, const GifByteType *data, int length) {
  static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
  return length;
}

// Writes a GIF with giflib. Colour maps have a power-of-two size.
QByteArray makeGif(int width, int height, const std::vector<GifColorType> &globalMap,
                   const std::vector<GifFrame> &frames) {
  QByteArray out;
  int error = 0;
  GifFileType *gif = EGifOpen(&out, appendGif, &error);
  if (!gif) {
    ADD_FAILURE() << "EGifOpen: " << GifErrorString(error);
    return out;
  }
  // Forces the GIF89a header, which the graphic control extension needs.
  EGifSetGifVersion(gif, true);
  // An empty colour list gives no map. GifMakeMapObject wants a power-of-two count, as the comment
  // above requires.
  auto mapOf = [](const std::vector<GifColorType> &colours) -> ColorMapObject * {
    return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
  };
  ColorMapObject *global = mapOf(globalMap);
  // Screen descriptor with colour resolution 8, background index 0 and the global map if there is
  // one.
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, global) == GIF_OK;
  GifFreeMapObject(global);
  for (const GifFrame &frame : frames) {
    if (frame.transparent >= 0) {
      // Graphic control extension data: flags 1 (a transparent index is present), a zero delay,
      // and the transparent index.
      const GifByteType control[] = {1, 0, 0, GifByteType(frame.transparent)};
      ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ColorMapObject *local = mapOf(frame.localMap);
    ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                frame.interlace, local) == GIF_OK;
    GifFreeMapObject(local);
    // An interlaced frame's rows are written in the order of its passes.
    std::vector<int> order;
    if (frame.interlace) {
      // The four passes of an interlaced GIF. For 19 rows the order is 0, 8, 16, 4, 12, 2, 6, 10,
      // 14, 18, then the odd rows.
      for (const auto &[start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < frame.height; y += step)
          order.push_back(y);
    } else {
      for (int y = 0; y < frame.height; ++y)
        order.push_back(y);
    }
    // Each EGifPutLine call gets `width` indices taken from `pixels` at row y, in pass order.
    for (const int y : order)
      ok = ok && EGifPutLine(gif,
                             const_cast<GifByteType *>(frame.pixels.data()) +
                                 std::size_t(y) * std::size_t(frame.width),
                             frame.width) == GIF_OK;
  }
  // Once a giflib call fails, the && skips every later call, so gif->Error still holds the code of
  // the call that failed.
  EXPECT_TRUE(ok) << "giflib: " << GifErrorString(gif->Error);
  // Closing writes the trailer and releases the handle.
  EGifCloseFile(gif, &error);
  return out;
}

// Index 0 is red, 1 blue, 2 green (0, 160, 0, the same as kGreen) and 3 white: four entries, a
// power of two.
const std::vector<GifColorType> kRgbwMap{{255, 0, 0}, {0, 0, 255}, {0, 160, 0}, {255, 255, 255}};

std::vector<GifByteType> filled(int width, int height, GifByteType index) {
  return std::vector<GifByteType>(std::size_t(width * height), index);
}

// ---------------------------------------------------------------- DIB maker

// A packed DIB of an image: BITMAPINFOHEADER, palette, rows bottom-up (or
// top-down with a negative height). bits: 1, 4, 8 (through a palette of
// the image's colours), 24 or 32.
QByteArray dibOf(const QImage &image, int bits, bool topDown = false, QList<QRgb> palette = {}) {
  // Unless a palette is passed, indexed depths collect the image's distinct colours, forced
  // opaque, in the order first seen. The image must have no more colours than the depth holds: 2,
  // 16 or 256.
  const int width = image.width(), height = image.height();
  if (bits <= 8 && palette.isEmpty())
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (!palette.contains(image.pixel(x, y) | 0xFF000000u))
          palette.append(image.pixel(x, y) | 0xFF000000u);
  QByteArray out;
  putU32(out, 40);
  putU32(out, std::uint32_t(width));
  // A negative height marks rows stored top-down.
  putU32(out, std::uint32_t(topDown ? -height : height));
  putU16(out, 1);
  putU16(out, bits);
  putU32(out, 0); // BI_RGB
  // An image size of 0 is allowed for uncompressed bitmaps. 2835 pixels a metre is about 72 dpi.
  putU32(out, 0);
  putU32(out, 2835);
  putU32(out, 2835);
  // Colours used is the palette size for indexed depths and 0 otherwise.
  putU32(out, bits <= 8 ? std::uint32_t(palette.size()) : 0);
  putU32(out, 0);
  for (const QRgb c : palette)
    out.append(bytes({qBlue(c), qGreen(c), qRed(c), 0}));
  // Rows are padded to a multiple of 4 bytes. 13 pixels at 4 bits are 52 bits, so (52 + 31) / 32 *
  // 4 = 8 bytes.
  const int stride = (width * bits + 31) / 32 * 4;
  for (int r = 0; r < height; ++r) {
    // A bottom-up bitmap stores the image's last row first.
    const int y = topDown ? r : height - 1 - r;
    QByteArray row(stride, '\0');
    for (int x = 0; x < width; ++x) {
      const QRgb p = image.pixel(x, y);
      const int index = bits <= 8 ? int(palette.indexOf(p | 0xFF000000u)) : 0;
      switch (bits) {
      case 1:
        // Packed depths put the leftmost pixel in the high bits. At 1 bit, pixel 0 is bit 7; at 4
        // bits, even pixels take the high nibble.
        row[x / 8] = char(row[x / 8] | index << (7 - x % 8));
        break;
      case 4:
        row[x / 2] = char(row[x / 2] | index << (x % 2 ? 0 : 4));
        break;
      case 8:
        row[x] = char(index);
        break;
      case 24:
        row[3 * x] = char(qBlue(p)), row[3 * x + 1] = char(qGreen(p)),
                row[3 * x + 2] = char(qRed(p));
        break;
      case 32:
        // 32-bit pixels carry the image's alpha in the fourth byte.
        row[4 * x] = char(qBlue(p)), row[4 * x + 1] = char(qGreen(p)),
                row[4 * x + 2] = char(qRed(p)), row[4 * x + 3] = char(qAlpha(p));
        break;
      }
    }
    out.append(row);
  }
  return out;
}

// Prepends the 14-byte file header: 'BM', the whole file's size, a reserved zero, and the pixel
// offset 14 + 40 + paletteBytes. That offset matches the 40-byte header dibOf writes.
QByteArray bmpFileOf(const QByteArray &dib, int paletteBytes) {
  QByteArray out("BM");
  putU32(out, std::uint32_t(14 + dib.size()));
  putU32(out, 0);
  putU32(out, std::uint32_t(14 + 40 + paletteBytes));
  return out + dib;
}

// Splits the image into 2 by 2 quarters and colours quarter (column + 2 * row) from the list,
// wrapping round. At 13 by 6, x = 7 is column 1 and y = 3 is row 1, which gives index 3.
QImage blocks(int width, int height, std::initializer_list<QRgb> colours) {
  const std::vector<QRgb> list(colours);
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, list[std::size_t((x * 2 / width) + 2 * (y * 2 / height)) % list.size()]);
  return image;
}

// ---------------------------------------------------------------- WMF maker

// A placeable metafile written record by record, parameters as 16-bit
// words in the order the records store them.
class Wmf {
public:
  // The box is the picture's extent in logical units. At 1440 units an inch, 2880 units are 192
  // pixels (2880 / 1440 * 96), as LogicalUnitsAndWindowMapToPixels expects.
  Wmf(int left, int top, int right, int bottom, int unitsPerInch)
      : box_{left, top, right, bottom}, inch_(unitsPerInch) {}

  // A record is its size in 16-bit words, then the function, then the parameters. The size is 3
  // words for size and function plus one per parameter. putU16 keeps only the low 16 bits of each
  // parameter, so -1 is written as FFFF.
  Wmf &record(int function, std::vector<int> params) {
    QByteArray r;
    putU32(r, std::uint32_t(3 + params.size()));
    putU16(r, function);
    for (const int p : params)
      putU16(r, p);
    records_ += r;
    return *this;
  }
  // Appends bytes as they are, for records whose size field must be wrong.
  Wmf &raw(const QByteArray &r) {
    records_ += r;
    return *this;
  }

  // Coordinates are stored y first, the reverse of the argument order, as in the other point
  // records here.
  Wmf &windowOrg(int x, int y) { return record(0x020B, {y, x}); }
  Wmf &windowExt(int x, int y) { return record(0x020C, {y, x}); }
  Wmf &pen(int style, int width, QRgb c) {
    // The parameters are style, width, a zero word and the colour. The colour takes two words: red
    // in the low byte and green in the high byte of the first, blue in the second.
    return record(0x02FA, {style, width, 0, qRed(c) | qGreen(c) << 8, qBlue(c)});
  }
  Wmf &brush(int style, QRgb c, int hatch = 0) {
    // Style, the colour as two words, then the hatch.
    return record(0x02FC, {style, qRed(c) | qGreen(c) << 8, qBlue(c), hatch});
  }
  Wmf &select(int index) { return record(0x012D, {index}); }
  Wmf &deleteObject(int index) { return record(0x01F0, {index}); }
  // Bounds are stored bottom, right, top, left, the reverse of the argument order.
  Wmf &rectangle(int l, int t, int r, int b) { return record(0x041B, {b, r, t, l}); }
  Wmf &ellipse(int l, int t, int r, int b) { return record(0x0418, {b, r, t, l}); }
  Wmf &moveTo(int x, int y) { return record(0x0214, {y, x}); }
  Wmf &lineTo(int x, int y) { return record(0x0213, {y, x}); }
  Wmf &polygon(std::vector<QPoint> points) {
    std::vector<int> params{int(points.size())};
    for (const QPoint p : points)
      params.insert(params.end(), {p.x(), p.y()});
    return record(0x0324, params);
  }
  // Height, three zero words, the weight and four more zero words come before the face name. The
  // name is NUL-terminated, padded to an even length and packed two characters to a word.
  Wmf &font(int height, const char *face, int weight = 400) {
    std::vector<int> params{height, 0, 0, 0, weight, 0, 0, 0, 0};
    QByteArray name(face);
    name.append('\0');
    if (name.size() % 2)
      name.append('\0');
    for (qsizetype i = 0; i < name.size(); i += 2)
      params.push_back(uchar(name[i]) | uchar(name[i + 1]) << 8);
    return record(0x02FB, params);
  }
  Wmf &textOut(int x, int y, const QByteArray &text) {
    // The string's length comes first, then its bytes padded to whole words, and y and x come
    // last, after the text.
    std::vector<int> params{int(text.size())};
    QByteArray padded = text;
    if (padded.size() % 2)
      padded.append('\0');
    for (qsizetype i = 0; i < padded.size(); i += 2)
      params.push_back(uchar(padded[i]) | uchar(padded[i + 1]) << 8);
    params.insert(params.end(), {y, x});
    return record(0x0521, params);
  }
  // StretchDIB of a whole packed DIB onto a logical rectangle.
  Wmf &stretchDib(int x, int y, int width, int height, const QImage &image, int bits = 24) {
    return stretchDib(x, y, width, height, image.rect(), dibOf(image, bits));
  }
  // `source` in the bitmap's own coordinates: rows count from the bottom
  // in a bottom-up bitmap.
  Wmf &stretchDib(int x, int y, int width, int height, QRect source, const QByteArray &dib) {
    // Stored in reverse order: the raster operation as two words, colour usage 0, the source
    // height, width, y and x, then the destination height, width, y and x. The DIB follows.
    std::vector<int> params{0x0020,         0x00CC,     0,          source.height(),
                            source.width(), source.y(), source.x(), height,
                            width,          y,          x};
    // The DIB is packed little-endian into words, and an odd last byte is padded with zero.
    for (qsizetype i = 0; i < dib.size(); i += 2)
      params.push_back(uchar(dib[i]) | (i + 1 < dib.size() ? uchar(dib[i + 1]) << 8 : 0));
    return record(0x0F43, params);
  }

  Wmf &saveDC() { return record(0x001E, {}); }
  Wmf &restoreDC(int which) { return record(0x0127, {which}); }
  Wmf &intersectClip(int l, int t, int r, int b) { return record(0x0416, {b, r, t, l}); }
  Wmf &excludeClip(int l, int t, int r, int b) { return record(0x0415, {b, r, t, l}); }
  Wmf &textAlign(int align) { return record(0x012E, {align}); }
  Wmf &transparentText() { return record(0x0102, {1}); }
  Wmf &polyPolygon(std::vector<std::vector<QPoint>> polygons) {
    // The polygon count comes first, then each polygon's point count, then all the points in
    // order.
    std::vector<int> params{int(polygons.size())};
    for (const auto &polygon : polygons)
      params.push_back(int(polygon.size()));
    for (const auto &polygon : polygons)
      for (const QPoint p : polygon)
        params.insert(params.end(), {p.x(), p.y()});
    return record(0x0538, params);
  }
  // ExtTextOut; `rect` is written when the options ask for it.
  Wmf &extTextOut(int x, int y, int options, QRect rect, const QByteArray &text,
                  std::vector<int> advances = {}) {
    // The parameters are y, x, the text length and the options.
    std::vector<int> params{y, x, int(text.size()), options};
    if (options & 6)
      params.insert(params.end(), {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
    appendWords(params, text);
    params.insert(params.end(), advances.begin(), advances.end());
    return record(0x0A32, params);
  }
  // A record whose parameters end in a packed DIB.
  Wmf &withDib(int function, std::vector<int> params, const QByteArray &dib) {
    appendWords(params, dib);
    return record(function, params);
  }

  // Builds the value. The placeable header is the key words, handle 0, the box, the units per inch
  // and two reserved words. Its checksum is the XOR of those ten words, and breakChecksum flips
  // bits in it. The 18-byte metafile header and the records follow.
  QByteArray bytes(bool eof = true, int breakChecksum = 0) const {
    QByteArray records = records_;
    if (eof)
      records += QByteArray::fromHex("030000000000");
    QByteArray out;
    std::vector<int> header{0xCDD7, 0x9AC6, 0, box_[0], box_[1], box_[2], box_[3], inch_, 0, 0};
    int checksum = 0;
    for (const int w : header) {
      putU16(out, w);
      checksum ^= w & 0xFFFF;
    }
    putU16(out, checksum ^ breakChecksum);
    putU16(out, 1);
    putU16(out, 9);
    putU16(out, 0x0300);
    // The total size in words: the 9 header words and the records. The object count (8) and
    // largest record (64) that follow are fixed.
    putU32(out, std::uint32_t(9 + records.size() / 2));
    putU16(out, 8);
    putU32(out, 64);
    putU16(out, 0);
    return out + records;
  }

private:
  // Packs bytes into little-endian words and pads an odd last byte with zero.
  static void appendWords(std::vector<int> &params, const QByteArray &bytes) {
    for (qsizetype i = 0; i < bytes.size(); i += 2)
      params.push_back(uchar(bytes[i]) | (i + 1 < bytes.size() ? uchar(bytes[i + 1]) << 8 : 0));
  }

  // Left, top, right, bottom, in logical units.
  int box_[4];
  int inch_;
  QByteArray records_;
};

// kGreen is (0, 160, 0), the same as index 2 of kRgbwMap, so GIF and metafile checks can share it.
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000,
               kGreen = 0xFF00A000;
constexpr int kNullPen = 5;

// Decodes a metafile, checking that the value is one, and plays it into an image through
// pictureImage.
QImage render(const QByteArray &wmf) {
  const Picture picture = decodeOk(wmf, Picture::Type::Metafile);
  return pictureImage(picture);
}

// A metafile whose red rectangle lies at known pixels.
Wmf redRectangle() {
  // 100 by 50 units at 96 an inch are 100 by 50 pixels, one unit to a pixel. The rectangle's
  // bounds 10..31 by 10..21 fill pixels 10..29 by 10..19.
  Wmf wmf(0, 0, 100, 50, 96);
  wmf.windowOrg(0, 0).windowExt(100, 50);
  // Slot 0 gets the null pen and slot 1 the red brush; select takes these slot numbers.
  wmf.pen(kNullPen, 0, kBlack).select(0);
  wmf.brush(0, kRed).select(1);
  wmf.rectangle(10, 10, 31, 21);
  return wmf;
}

} // namespace

// ---------------------------------------------------------------- signature

TEST(PictureSignature, FirstBytesChooseTheFormat) {
  struct Case {
    QByteArray value;
    PictureFormat format;
  };
  // From these cases, the signatures are three bytes for JPEG, GIF, WMF and ICO and two for BMP.
  // Shorter prefixes, wrong bytes and other formats give None.
  const Case cases[] = {
      {bytes({0xFF, 0xD8, 0xFF, 0xE0}), PictureFormat::Jpeg},
      {bytes({0xFF, 0xD8, 0xFF}), PictureFormat::Jpeg},
      {QByteArray("GIF89a"), PictureFormat::Gif},
      {QByteArray("GIF"), PictureFormat::Gif},
      {QByteArray("BM\x36\x00"), PictureFormat::Bmp},
      {QByteArray("BM"), PictureFormat::Bmp},
      {bytes({0xD7, 0xCD, 0xC6, 0x9A}), PictureFormat::Wmf},
      {bytes({0xD7, 0xCD, 0xC6}), PictureFormat::Wmf},
      {bytes({0x00, 0x00, 0x01, 0x00}), PictureFormat::Ico},
      {bytes({0x00, 0x00, 0x01}), PictureFormat::Ico},
      // Shorter than the signature, or another one.
      {QByteArray(), PictureFormat::None},
      {bytes({0xFF}), PictureFormat::None},
      {bytes({0xFF, 0xD8}), PictureFormat::None},
      {QByteArray("GI"), PictureFormat::None},
      {QByteArray("B"), PictureFormat::None},
      {bytes({0xD7, 0xCD}), PictureFormat::None},
      {bytes({0x00, 0x00}), PictureFormat::None},
      {bytes({0x00, 0x00, 0x02, 0x00}), PictureFormat::None}, // a cursor file
      {bytes({0xFF, 0xD9, 0xFF}), PictureFormat::None},
      {QByteArray("gif89a"), PictureFormat::None},
      {QByteArray("\x89PNG\r\n\x1A\n"), PictureFormat::None},
      {QByteArray("{\\rtf1\\ansi"), PictureFormat::None},
      {QByteArray(" BM"), PictureFormat::None},
  };
  // The formats are compared as ints so that failures print numbers, and the hex of the value
  // identifies the case.
  for (const Case &c : cases)
    EXPECT_EQ(int(pictureFormatOf(c.value)), int(c.format)) << c.value.toHex().toStdString();
}

TEST(PictureSignature, OnlyTheFirstSixteenBytesCount) {
  // Bytes from offset kSignatureBytes on are not looked at: 'GIF' at 16 is not seen, while 'GIF'
  // at 0 is.
  EXPECT_EQ(kSignatureBytes, 16);
  QByteArray value(40, 'x');
  value.replace(16, 3, "GIF");
  EXPECT_EQ(pictureFormatOf(value), PictureFormat::None);
  value.replace(0, 3, "GIF");
  EXPECT_EQ(pictureFormatOf(value), PictureFormat::Gif);
}

TEST(PictureSignature, ShortValuesAndOtherKindsAreNoPicture) {
  for (const QByteArray &value :
       {QByteArray(), bytes({0xFF}), bytes({0xFF, 0xD8}), bytes({0x00, 0x00}),
        QByteArray("Plain text, not a picture."), QByteArray("PK\x03\x04", 4)}) {
    // A value of another kind, such as text or a zip header, is not a failure. It succeeds with a
    // null picture of type None, no error and a null image.
    const DecodeResult result = decodePicture(value);
    EXPECT_EQ(result.format, PictureFormat::None);
    ASSERT_TRUE(result.ok()) << describe(result);
    EXPECT_TRUE(result.picture->isNull());
    EXPECT_EQ(int(result.picture->type), int(Picture::Type::None));
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(pictureImage(*result.picture).isNull());
  }
}

TEST(PictureSignature, TwoBytesOfASignatureFailAsDamaged) {
  // 'BM' is a complete two-byte signature with nothing after it, so it is recognised and fails as
  // damaged. Two bytes of JPEG or GIF are still None.
  expectDamaged(QByteArray("BM"), PictureFormat::Bmp, "BM alone");
}

// ---------------------------------------------------------- by content

namespace {

// Encodes an image with Qt's writer for the named format; a quality of -1 keeps the writer's
// default.
QByteArray encoded(const QImage &image, const char *format, int quality = -1) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return out;
}

} // namespace

// Lossless PNG, WebP and TIFF come back pixel for pixel, opaque ones as
// bitmaps and ones with transparency as such.
TEST(PicturesByContent, LosslessFormatsKeepEveryPixel) {
  // The pixels from x = 10 on are fully transparent, so the picture has real transparency.
  QImage translucent(23, 17, QImage::Format_ARGB32);
  for (int y = 0; y < translucent.height(); ++y)
    for (int x = 0; x < translucent.width(); ++x)
      translucent.setPixel(x, y, qRgba(x * 11, y * 15, 200, x < 10 ? 255 : 0));
  // WebP is written at quality 100, the setting under which these pixel-exact checks are expected
  // to hold.
  const std::pair<const char *, int> formats[] = {{"png", -1}, {"webp", 100}, {"tiff", -1}};
  for (const auto &[format, quality] : formats) {
    for (const QImage &original : {testImage(), translucent}) {
      const bool opaque = !original.hasAlphaChannel();
      SCOPED_TRACE(std::string(format) + (opaque ? ", opaque" : ", translucent"));
      const DecodeResult result = decodePicture(encoded(original, format, quality));
      ASSERT_TRUE(result.ok()) << describe(result);
      EXPECT_EQ(result.format, PictureFormat::Other);
      // Opaque pictures come back as Bitmap and pictures with an alpha channel as Icon.
      EXPECT_EQ(int(result.picture->type),
                int(opaque ? Picture::Type::Bitmap : Picture::Type::Icon));
      EXPECT_EQ(result.picture->size, original.size());
      const QImage wanted =
          original.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
      const QImage shown =
          pictureImage(*result.picture)
              .convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
      int differing = 0;
      for (int y = 0; y < wanted.height(); ++y)
        for (int x = 0; x < wanted.width(); ++x) {
          const QRgb a = wanted.pixel(x, y);
          const QRgb b = shown.pixel(x, y);
          // A fully transparent pixel keeps no colour.
          if (qAlpha(a) == 0 ? qAlpha(b) != 0 : a != b)
            ++differing;
        }
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST(PicturesByContent, DamagedAndOversizedPicturesSayWhy) {
  const QByteArray png = encoded(testImage(), "png");
  // Cut after the header: the plugin knows the size but not the pixels.
  const DecodeResult cut = decodePicture(png.left(60));
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.format, PictureFormat::Other);
  // Errors for pictures recognised by their content are prefixed with the format's name.
  EXPECT_TRUE(cut.error.startsWith(QStringLiteral("PNG: "))) << cut.error.toStdString();

  // A header claiming 30000 x 30000 pixels is refused before any pixel is
  // allocated.
  QByteArray huge = png;
  // The PNG header chunk's width and height are big-endian at bytes 16 and 20. They follow the
  // 8-byte signature and the chunk's length and type.
  setU32(huge, 16, qToBigEndian<std::uint32_t>(30000));
  setU32(huge, 20, qToBigEndian<std::uint32_t>(30000));
  // The header's CRC covers its type and data.
  std::uint32_t crc = 0xFFFFFFFF;
  // Bytes 12..28 are the chunk type and its 13 data bytes. The loop is the bitwise form of CRC-32,
  // and its complement is written at 29 so that the chunk stays valid and the decoder reaches the
  // size check.
  for (qsizetype i = 12; i < 29; ++i) {
    crc ^= uchar(huge[i]);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  setU32(huge, 29, qToBigEndian<std::uint32_t>(~crc));
  const DecodeResult refused = decodePicture(huge);
  EXPECT_FALSE(refused.ok());
  // The message names the claimed size, which keeps this refusal apart from a damaged file.
  EXPECT_TRUE(refused.error.contains(QStringLiteral("30000 x 30000")))
      << refused.error.toStdString();
}

// ---------------------------------------------------------------- JPEG

TEST(JpegDecoder, MatchesDjpegPixelForPixel) {
  expectSameAsDjpeg(jpegOf(testImage()));
  // 16 by 16 is made of whole blocks, and 1 by 1 is the smallest image possible.
  expectSameAsDjpeg(jpegOf(testImage(16, 16), {.quality = 100}));
  expectSameAsDjpeg(jpegOf(testImage(1, 1)));
}

TEST(JpegDecoder, ProgressiveFileMatchesDjpeg) {
  const QByteArray jpeg = jpegOf(testImage(), {.progressive = true});
  // FF C2 starts a progressive frame. Without it this case would only repeat the baseline one.
  ASSERT_NE(jpeg.indexOf("\xFF\xC2"), -1) << "no progressive frame";
  expectSameAsDjpeg(jpeg);
}

TEST(JpegDecoder, GreyscaleGivesEightBitGrey) {
  const QByteArray jpeg = greyJpeg(45, 29);
  const Picture picture = decodeOk(jpeg, Picture::Type::Bitmap);
  EXPECT_EQ(picture.image.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(picture.size, QSize(45, 29));
  expectSameAsDjpeg(jpeg);
}

TEST(JpegDecoder, ExifInsteadOfJfifDecodes) {
  const QByteArray jpeg = jpegOf(testImage(), {.exif = true});
  // Bytes 2 and 3 come right after the start-of-image marker.
  ASSERT_EQ(jpeg.mid(2, 2), bytes({0xFF, 0xE1})) << "APP1 should follow SOI";
  ASSERT_EQ(jpeg.indexOf("JFIF"), -1);
  expectSameAsDjpeg(jpeg);
}

TEST(JpegDecoder, AdobeCmykBecomesRgb) {
  // Inverted CMYK, as Adobe stores it: 255 is no ink. Red is full magenta
  // and yellow, blue full cyan and magenta; the right half has black ink.
  const int width = 32, height = 16;
  std::vector<JSAMPLE> samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool red = y < height / 2;
      const JSAMPLE k = x < width / 2 ? 255 : 127;
      // Samples are C, M, Y, K, inverted. Red rows are C 255, M 0, Y 0 (no cyan, full magenta and
      // yellow); blue rows are C 0, M 0, Y 255.
      samples.insert(samples.end(), {JSAMPLE(red ? 255 : 0), 0, JSAMPLE(red ? 0 : 255), k});
    }
  const QByteArray jpeg = compressJpeg(width, height, 4, samples, {.quality = 100});
  const Picture picture = decodeOk(jpeg, Picture::Type::Bitmap);
  ASSERT_EQ(picture.image.format(), QImage::Format_RGB888);
  // A tolerance of 6 per channel allows for lossy coding, even at quality 100.
  auto near = [](QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) <= 6 && std::abs(c.green() - g) <= 6 &&
           std::abs(c.blue() - b) <= 6;
  };
  EXPECT_TRUE(near(pixel(picture.image, 4, 3), 255, 0, 0))
      << colourText(pixel(picture.image, 4, 3));
  EXPECT_TRUE(near(pixel(picture.image, 4, 12), 0, 0, 255))
      << colourText(pixel(picture.image, 4, 12));
  // Half the black ink halves the red: 255 * 127 / 255 = 127.
  EXPECT_TRUE(near(pixel(picture.image, 27, 3), 127, 0, 0))
      << colourText(pixel(picture.image, 27, 3));
  // djpeg converts CMYK the same way.
  expectSameAsDjpeg(jpeg);
}

TEST(JpegDecoder, TruncatedOrDamagedFilesFail) {
  const QByteArray jpeg = jpegOf(testImage());
  // Cut anywhere, even just before the end-of-image marker (libjpeg's
  // read-ahead cannot tell it from missing data): the file is incomplete.
  for (const qsizetype cut : {qsizetype(3), qsizetype(20), jpeg.size() / 3, jpeg.size() / 2,
                              jpeg.size() - 40, jpeg.size() - 2})
    expectDamaged(jpeg.left(cut), PictureFormat::Jpeg, "truncated JPEG");

  // A frame header claiming 0 columns.
  QByteArray zeroWidth = jpeg;
  const qsizetype sof = zeroWidth.indexOf("\xFF\xC0");
  ASSERT_GT(sof, 0);
  // The baseline frame header holds the marker (2 bytes), the length (2) and the precision (1).
  // The height follows at +5 and the width at +7, both big-endian.
  zeroWidth[sof + 7] = 0, zeroWidth[sof + 8] = 0;
  expectDamaged(zeroWidth, PictureFormat::Jpeg, "zero width");

  // A frame header claiming 60000 by 60000 pixels fails before decoding.
  QByteArray huge = jpeg;
  // 0xEA60 is 60000, so the frame claims 3.6 billion pixels.
  huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60);
  huge[sof + 7] = char(0xEA), huge[sof + 8] = char(0x60);
  expectDamaged(huge, PictureFormat::Jpeg, "huge");

  // Garbage after the signature.
  expectDamaged(bytes({0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02}), PictureFormat::Jpeg, "garbage");
}

TEST(JpegDecoder, EveryPrefixFails) {
  expectEveryPrefixFails(jpegOf(testImage(24, 16)), PictureFormat::Jpeg);
  expectEveryPrefixFails(jpegOf(testImage(24, 16), {.progressive = true}), PictureFormat::Jpeg);
}

// ---------------------------------------------------------------- GIF

TEST(GifDecoder, AnimatedGifGivesItsFirstFrameAtItsOwnSize) {
  // The first frame lies at (3, 2) on a 20 by 20 screen. The decoder returns that frame alone at
  // its 10 by 8, not the screen.
  GifFrame first{.left = 3, .top = 2, .width = 10, .height = 8};
  first.pixels = filled(10, 8, 0); // red
  GifFrame second{.width = 20, .height = 20};
  second.pixels = filled(20, 20, 1); // blue
  const QByteArray gif = makeGif(20, 20, kRgbwMap, {first, second});
  const Picture picture = decodeOk(gif, Picture::Type::Bitmap);
  EXPECT_EQ(picture.size, QSize(10, 8));
  for (const QPoint p : {QPoint(0, 0), QPoint(9, 7), QPoint(5, 4)})
    EXPECT_PIXEL(picture.image, p.x(), p.y(), kRed);
}

TEST(GifDecoder, TransparentColourIsDrawnOpaque) {
  GifFrame frame{.width = 4, .height = 4, .transparent = 0};
  frame.pixels = filled(4, 4, 0);
  // Index 5 of a row-major 4 by 4 frame is pixel (1, 1).
  frame.pixels[5] = 2;
  const Picture picture = decodeOk(makeGif(4, 4, kRgbwMap, {frame}), Picture::Type::Bitmap);
  EXPECT_PIXEL(picture.image, 0, 0, kRed);
  EXPECT_PIXEL(picture.image, 1, 1, kGreen);
  // Index 0 is marked transparent but still shows as red, and the image has no alpha channel at
  // all.
  EXPECT_FALSE(picture.image.hasAlphaChannel());
}

TEST(GifDecoder, InterlacedFrameIsDeinterlaced) {
  GifFrame frame{.width = 3, .height = 19, .interlace = true};
  // Each row's colour index is y mod 4, so a row put in the wrong place shows the wrong colour.
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 3; ++x)
      frame.pixels.push_back(GifByteType(y % 4));
  const Picture picture = decodeOk(makeGif(3, 19, kRgbwMap, {frame}), Picture::Type::Bitmap);
  const QRgb colours[] = {kRed, kBlue, kGreen, kWhite};
  for (int y = 0; y < 19; ++y)
    EXPECT_PIXEL(picture.image, 1, y, colours[y % 4]);
}

TEST(GifDecoder, LocalColourMapWinsOverTheGlobalOne) {
  GifFrame frame{.width = 2, .height = 2};
  // The local map swaps the meanings, with 0 blue and 1 red, so the result shows which map was
  // used.
  frame.localMap = {{0, 0, 255}, {255, 0, 0}};
  frame.pixels = {0, 1, 1, 0};
  const Picture picture = decodeOk(makeGif(2, 2, kRgbwMap, {frame}), Picture::Type::Bitmap);
  EXPECT_PIXEL(picture.image, 0, 0, kBlue);
  EXPECT_PIXEL(picture.image, 1, 0, kRed);
  // And without a global map at all.
  const Picture local = decodeOk(makeGif(2, 2, {}, {frame}), Picture::Type::Bitmap);
  EXPECT_PIXEL(local.image, 0, 0, kBlue);
}

TEST(GifDecoder, DamagedGifsFail) {
  GifFrame frame{.width = 16, .height = 16};
  for (int i = 0; i < 256; ++i)
    frame.pixels.push_back(GifByteType((i * 7 / 3) % 4));
  const QByteArray gif = makeGif(16, 16, kRgbwMap, {frame});
  // Every cut before the frame's last data block ends fails.
  const qsizetype dataEnd = gif.size() - 2; // block terminator, trailer
  for (qsizetype cut = 0; cut < dataEnd; ++cut) {
    // decodeGif is called directly, so even cuts shorter than the signature must fail with a
    // reason, not give an empty picture.
    const DecodeResult result = decodeGif(gif.left(cut));
    EXPECT_FALSE(result.ok()) << "cut at " << cut;
    EXPECT_FALSE(result.error.isEmpty()) << "cut at " << cut;
  }
  // A 1 by 1 frame with neither a global nor a local colour table.
  const QByteArray noMap = QByteArray("GIF89a") + bytes({1, 0, 1, 0, 0, 0, 0}) +
                           bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}) +
                           bytes({2, 2, 0x44, 0x01, 0, 0x3B});
  expectDamaged(noMap, PictureFormat::Gif, "no colour table");
  // Only a header and a trailer: no picture.
  expectDamaged(QByteArray("GIF89a") + bytes({1, 0, 1, 0, 0, 0, 0, 0x3B}), PictureFormat::Gif,
                "no frame");
}

// ---------------------------------------------------------------- BMP

TEST(BmpDecoder, QtWrittenBitmapsDecodeToTheirPixels) {
  // Qt writes these as 32-bit, 8-bit palette and 1-bit files. ThresholdDither makes the reduced
  // images deterministic, and the expected pixels are those of the converted source.
  for (const QImage::Format format :
       {QImage::Format_RGB32, QImage::Format_Indexed8, QImage::Format_Mono}) {
    QImage source = testImage(29, 17);
    if (format != QImage::Format_RGB32)
      source = source.convertToFormat(format, Qt::ThresholdDither);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "BMP"));
    const Picture picture = decodeOk(bmp, Picture::Type::Bitmap);
    EXPECT_TRUE(sameColours(picture.image, source.convertToFormat(QImage::Format_RGB32)))
        << "format " << int(format);
  }
}

TEST(BmpDecoder, BitDepthsAndRowOrders) {
  const QImage source = blocks(13, 6, {kRed, kBlue, kGreen, kWhite});
  for (const int bits : {1, 4, 8, 24, 32})
    for (const bool topDown : {false, true}) {
      // Only two colours fit at 1 bit, so a black and white image is used.
      const QImage image = bits == 1 ? blocks(13, 6, {kBlack, kWhite}) : source;
      const QByteArray dib = dibOf(image, bits, topDown);
      // The palette bytes are what is left after the 40-byte header and the 6 padded rows. At 8
      // bits, 13 pixels have a stride of 16, so 40 + 16 + 96 leaves 16 bytes for four colours.
      const int palette = int(dib.size() - 40 - (image.width() * bits + 31) / 32 * 4 * 6);
      const Picture picture = decodeOk(bmpFileOf(dib, palette), Picture::Type::Bitmap);
      EXPECT_TRUE(sameColours(picture.image, image.convertToFormat(QImage::Format_RGB32)))
          << bits << " bits, top-down " << topDown;
    }
}

TEST(BmpDecoder, RunLengthEncodedEightBit) {
  // 4 by 3: a run of 3 red and one literal blue per row, bottom row first.
  QByteArray dib;
  // Width 4 and height 3, positive and so bottom-up, one plane, 8 bits, compression RLE8.
  for (const int v : {40, 4, 3})
    putU32(dib, std::uint32_t(v));
  putU16(dib, 1);
  putU16(dib, 8);
  putU32(dib, 1); // BI_RLE8
  // Of the five fields that follow, the fourth is the number of colours used, 2.
  for (int i = 0; i < 5; ++i)
    putU32(dib, i == 3 ? 2 : 0);              // 2 colours used
  dib += bytes({0, 0, 255, 0, 255, 0, 0, 0}); // red, blue
  // Each pair is a count and a palette index: 3 of index 0, then 1 of index 1, and 0 0 ends the
  // row. The last row ends with 0 1, the end of the bitmap.
  const QByteArray row = bytes({3, 0, 1, 1, 0, 0});
  dib += row + row + bytes({3, 1, 1, 0, 0, 1}); // top row: blue, red
  // 8 palette bytes: two entries of four bytes.
  QByteArray bmp = bmpFileOf(dib, 8);
  const Picture picture = decodeOk(bmp, Picture::Type::Bitmap);
  EXPECT_PIXEL(picture.image, 0, 2, kRed);
  EXPECT_PIXEL(picture.image, 3, 2, kBlue);
  EXPECT_PIXEL(picture.image, 0, 0, kBlue);
  EXPECT_PIXEL(picture.image, 3, 0, kRed);
  // Without its last codes the pixels are incomplete.
  bmp.chop(4);
  setU32(bmp, 2, std::uint32_t(bmp.size()));
  expectDamaged(bmp, PictureFormat::Bmp, "cut RLE");
}

TEST(BmpDecoder, DamagedHeadersFail) {
  // Info header fields sit after the 14-byte file header: size at 14, width at 18, height at 22,
  // planes at 26, bits at 28, compression at 30 and colours used at 46.
  const QByteArray good = bmpFileOf(dibOf(blocks(8, 4, {kRed, kBlue}), 24), 0);
  decodeOk(good, Picture::Type::Bitmap);

  struct Damage {
    const char *what;
    std::function<void(QByteArray &)> apply;
  };
  // Each damage changes one field of the good file, so each failure is caused by that field alone.
  const Damage damages[] = {
      {"file size beyond the value",
       [](QByteArray &b) { setU32(b, 2, std::uint32_t(b.size() + 1)); }},
      {"pixel offset beyond the value", [](QByteArray &b) { setU32(b, 10, 100000); }},
      {"pixel offset inside the header", [](QByteArray &b) { setU32(b, 10, 20); }},
      {"header size 41", [](QByteArray &b) { setU32(b, 14, 41); }},
      {"header size beyond the value", [](QByteArray &b) { setU32(b, 14, 0x7FFFFFFF); }},
      {"width 0", [](QByteArray &b) { setU32(b, 18, 0); }},
      {"negative width", [](QByteArray &b) { setU32(b, 18, std::uint32_t(-8)); }},
      {"height 0", [](QByteArray &b) { setU32(b, 22, 0); }},
      {"huge", [](QByteArray &b) { setU32(b, 18, 100000), setU32(b, 22, 100000); }},
      {"2 planes", [](QByteArray &b) { b[26] = 2; }},
      {"7 bits a pixel", [](QByteArray &b) { b[28] = 7; }},
      {"JPEG compression", [](QByteArray &b) { setU32(b, 30, 4); }},
      {"RLE8 at 24 bits", [](QByteArray &b) { setU32(b, 30, 1); }},
      {"pixels cut", [](QByteArray &b) { b.chop(1), setU32(b, 2, 0); }},
      {"colour table beyond the value", [](QByteArray &b) { b[28] = 8, setU32(b, 46, 100000); }},
  };
  for (const Damage &d : damages) {
    QByteArray value = good;
    d.apply(value);
    expectDamaged(value, PictureFormat::Bmp, d.what);
  }
  // Text that happens to start with 'BM' is recognised as a BMP and must then fail as a damaged
  // one.
  expectDamaged(QByteArray("BMW drivers wrote this text; it is no bitmap at all.\n"),
                PictureFormat::Bmp, "text starting with BM");
  // Every shorter prefix of a valid BMP is either too short to be recognised or damaged.
  expectEveryPrefixFails(good, PictureFormat::Bmp);
}

// ---------------------------------------------------------------- bounds

namespace {

// The largest single allocation made while `work` runs: the sanitizer's
// allocator reports each one (the tests always run under it). Without it
// the count stays 0 and the refusal's own message is what the tests see.
std::atomic<bool> watchingAllocations{false};
// The largest size seen while watching. The hook may run on any thread, so both variables are
// atomic.
std::atomic<std::size_t> largestAllocation{0};

#if defined(__SANITIZE_ADDRESS__)
// Keeps the maximum. The compare-exchange loop retries only while another thread raised `seen` in
// the meantime, and ends once `seen` is at least `size`.
void noteAllocation(const volatile void *, std::size_t size) {
  if (!watchingAllocations.load(std::memory_order_relaxed))
    return;
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
}
void noteFree(const volatile void *) {}
// Installed during static initialisation, before any test runs. A non-zero return means the hooks
// are in place.
const bool allocationHooks =
    __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
#else
// Lets ASSERT_TRUE(allocationHooks) pass in builds without the sanitizer.
const bool allocationHooks = true;
#endif

// Resets the maximum and watches only while `work` runs. Allocations made by other threads in that
// time count too.
template <typename Work> std::size_t largestAllocationDuring(Work work) {
  largestAllocation = 0;
  watchingAllocations = true;
  work();
  watchingAllocations = false;
  return largestAllocation;
}

constexpr std::size_t kMb = 1 << 20;

// A BMP of RLE8 codes drawing every row in runs of one colour.
QByteArray flatRle8Bitmap(int width, int height) {
  // Each row is runs of at most 255 pixels of index 0, then an end-of-row code, and the last
  // end-of-row becomes end-of-bitmap. At width 3000 a row is 11 runs of 255 and one of 195: 24
  // bytes, plus 2 for the end code.
  QByteArray dib;
  for (const int v : {40, width, height})
    putU32(dib, std::uint32_t(v));
  putU16(dib, 1);
  putU16(dib, 8);
  putU32(dib, 1); // BI_RLE8
  for (int i = 0; i < 5; ++i)
    putU32(dib, i == 3 ? 1 : 0);
  // The single palette colour is (0, 160, 0), stored blue, green, red, reserved.
  dib += bytes({0, 160, 0, 0});
  QByteArray row;
  for (int left = width; left > 0; left -= 255)
    row += bytes({std::min(left, 255), 0});
  row += bytes({0, 0});
  for (int y = 0; y < height; ++y)
    dib += row;
  dib.chop(2);
  dib += bytes({0, 1});
  // 4 palette bytes for the single colour.
  return bmpFileOf(dib, 4);
}

// Where a baseline JPEG's frame header keeps its height and width.
qsizetype jpegFrameSize(const QByteArray &jpeg) {
  // FF C0 starts a baseline frame header. Its height lies 5 bytes on and its width 2 bytes after
  // that.
  const qsizetype sof = jpeg.indexOf("\xff\xc0");
  EXPECT_GT(sof, 0);
  return sof + 5;
}

void setU16BigEndian(QByteArray &out, qsizetype at, int v) {
  out[at] = char(v >> 8);
  out[at + 1] = char(v & 0xff);
}

} // namespace

TEST(DecodeBounds, HeadersClaimingMorePixelsThanTheirBytesHoldFailBeforeAllocating) {
  // 8192 by 8192 run-length coded in a kilobyte.
  QByteArray bmp = flatRle8Bitmap(16, 16);
  setU32(bmp, 18, 8192);
  setU32(bmp, 22, 8192);
  bmp.append(QByteArray(1000, '\0'));
  // The file size is corrected, so only the pixel claim is at fault.
  setU32(bmp, 2, std::uint32_t(bmp.size()));

  // A GIF frame of 8000 by 8000 whose codes take a few bytes.
  QByteArray gif =
      makeGif(16, 16, kRgbwMap, {GifFrame{0, 0, 16, 16, false, {}, filled(16, 16, 1)}});
  // The first ',' (0x2C) is taken to be the image separator that begins the frame's descriptor.
  const qsizetype descriptor = gif.indexOf(',');
  ASSERT_GT(descriptor, 0);
  // The logical screen size at byte 6 and the frame size at descriptor + 5 both become 8000 by
  // 8000, little-endian.
  for (const qsizetype at : {qsizetype(6), descriptor + 5}) {
    gif[at] = char(8000 & 0xff), gif[at + 1] = char(8000 >> 8);
    gif[at + 2] = char(8000 & 0xff), gif[at + 3] = char(8000 >> 8);
  }

  // A flat JPEG whose frame header claims 8000 by 8000.
  QByteArray jpeg = greyJpeg(64, 64);
  setU16BigEndian(jpeg, jpegFrameSize(jpeg), 8000);
  setU16BigEndian(jpeg, jpegFrameSize(jpeg) + 2, 8000);

  ASSERT_TRUE(allocationHooks);
  for (const auto &[value, format] :
       {std::pair{bmp, PictureFormat::Bmp}, std::pair{gif, PictureFormat::Gif},
        std::pair{jpeg, PictureFormat::Jpeg}}) {
    SCOPED_TRACE(int(format));
    DecodeResult result;
    // Even at one byte a pixel, 8000 by 8000 would need 64 MB. The refusal must come before
    // anything near that is allocated, since the bound is 8 MB.
    const std::size_t largest = largestAllocationDuring([&] { result = decodePicture(value); });
    EXPECT_FALSE(result.ok()) << describe(result);
    // The error must name pixels as the reason.
    EXPECT_TRUE(result.error.contains(QStringLiteral("pixels"))) << result.error.toStdString();
    EXPECT_LT(largest, 8 * kMb);
  }
}

TEST(DecodeBounds, LargeFlatPicturesHoldingTheirShareDecode) {
  // Nine megapixels of one colour: above the pixels any value may claim,
  // but coded in as many bytes as a real flat picture takes.
  const Picture bmp = decodeOk(flatRle8Bitmap(3000, 3000), Picture::Type::Bitmap);
  EXPECT_EQ(bmp.size, QSize(3000, 3000));
  EXPECT_PIXEL(bmp.image, 2999, 2999, qRgb(0, 160, 0));

  // One grey value over 2400 by 2400, 5.76 megapixels, which must decode in full.
  std::vector<JSAMPLE> flat(2400 * 2400, 128);
  const Picture jpeg = decodeOk(compressJpeg(2400, 2400, 1, flat), Picture::Type::Bitmap);
  EXPECT_EQ(jpeg.size, QSize(2400, 2400));
}

TEST(JpegDecoder, TheShownPartIsTheMiddleAsDjpegDecodesIt) {
  const QByteArray jpeg = jpegOf(testImage(703, 509));
  const Reference whole = djpeg(jpeg);
  ASSERT_EQ(whole.size, QSize(703, 509));
  for (const QSize shown : {QSize(300, 200), QSize(1000, 100), QSize(50, 1000)}) {
    SCOPED_TRACE(shown.width() * 10000 + shown.height());
    // A view size asks for only the middle part. The Picture keeps the full size, and `origin`
    // gives where the decoded part starts.
    const DecodeResult result = decodeJpeg(jpeg, {shown, nullptr});
    ASSERT_TRUE(result.ok()) << describe(result);
    const Picture &part = *result.picture;
    EXPECT_EQ(part.size, QSize(703, 509));
    // Whole blocks: the part may start left of the middle and be wider.
    const QRect wanted(
        QPoint((703 - std::min(shown.width(), 703)) / 2, (509 - std::min(shown.height(), 509)) / 2),
        shown.boundedTo(QSize(703, 509)));
    const QRect decoded(part.origin, part.image.size());
    EXPECT_TRUE(decoded.contains(wanted)) << decoded.x() << "," << decoded.width();
    // The part may be up to 2 + 16 pixels wider, because its start and end are rounded to whole
    // blocks, but it must have exactly the wanted rows.
    EXPECT_LE(decoded.width(), wanted.width() + 2 + 16);
    EXPECT_EQ(decoded.height(), wanted.height());
    // Every pixel that can be seen is djpeg's.
    for (int y = wanted.top(); y <= wanted.bottom(); ++y) {
      // The byte offset of the row's first wanted pixel in djpeg's RGB output, at 3 bytes a pixel.
      const qsizetype at = (qsizetype(y) * 703 + wanted.left()) * 3;
      const uchar *row = part.image.constScanLine(y - part.origin.y());
      ASSERT_EQ(
          QByteArray(reinterpret_cast<const char *>(row) + (wanted.left() - part.origin.x()) * 3,
                     wanted.width() * 3),
          whole.pixels.mid(at, wanted.width() * 3))
          << "row " << y;
    }
  }
}

TEST(JpegDecoder, AnAbandonedDecodeStops) {
  // The flag is set before the call, so the decode must stop and give the error 'abandoned'.
  const std::atomic<bool> abandoned{true};
  const DecodeResult result = decodeJpeg(jpegOf(testImage(640, 480)), {QSize(), &abandoned});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, QStringLiteral("abandoned"));
}

// ---------------------------------------------------------------- ICO

namespace {

struct IconEntry {
  QByteArray data;
  int directoryWidth = 0; // as the directory claims; 0 means 256
};

// An icon DIB: header height doubled, colour rows, then the AND mask.
QByteArray iconDib(const QImage &image, int bits, const std::vector<bool> &transparent = {}) {
  // The header height is doubled because an icon DIB holds the colour rows and then the 1-bit
  // mask. Mask rows run bottom-up, padded to 4 bytes, and a set bit marks a transparent pixel.
  QByteArray dib = dibOf(image, bits);
  setU32(dib, 8, std::uint32_t(2 * image.height()));
  const int stride = (image.width() + 31) / 32 * 4;
  for (int r = 0; r < image.height(); ++r) {
    const int y = image.height() - 1 - r;
    QByteArray row(stride, '\0');
    for (int x = 0; x < image.width(); ++x)
      if (!transparent.empty() && transparent[std::size_t(y * image.width() + x)])
        row[x / 8] = char(row[x / 8] | 1 << (7 - x % 8));
    dib += row;
  }
  return dib;
}

// Header: reserved 0, type 1 and the image count. Then one 16-byte directory entry per image:
// width and height as the same byte, colour count, reserved, 1 plane, 32 bits, data size and
// offset. The image data follows in order.
QByteArray iconFile(const std::vector<IconEntry> &entries) {
  QByteArray out;
  putU16(out, 0);
  putU16(out, 1);
  putU16(out, int(entries.size()));
  qsizetype offset = 6 + 16 * qsizetype(entries.size());
  for (const IconEntry &e : entries) {
    // Stored as a byte, so 256 would wrap to 0, the value that the IconEntry comment says means
    // 256.
    out.append(char(e.directoryWidth));
    out.append(char(e.directoryWidth));
    out.append(bytes({0, 0}));
    putU16(out, 1);
    putU16(out, 32);
    putU32(out, std::uint32_t(e.data.size()));
    putU32(out, std::uint32_t(offset));
    offset += e.data.size();
  }
  for (const IconEntry &e : entries)
    out += e.data;
  return out;
}

QByteArray pngOf(const QImage &image) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return out;
}

QImage solid(int size, QRgb colour) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

} // namespace

TEST(IcoDecoder, ChoosesTheLargestThenDeepestImage) {
  // The directory's own sizes lie; the images' headers decide.
  const QByteArray ico = iconFile({
      {iconDib(solid(16, kGreen), 32), 64},
      {iconDib(solid(32, kRed), 4), 16},
      {iconDib(solid(32, kBlue), 32), 16},
      {iconDib(solid(24, kWhite), 32), 0},
  });
  const Picture picture = decodeOk(ico, Picture::Type::Icon);
  EXPECT_EQ(picture.size, QSize(32, 32));
  EXPECT_PIXEL(picture.image, 5, 5, kBlue);

  // A PNG inside an icon takes part as well: at 48 pixels it beats the 32 by 32 DIB.
  const QByteArray withPng = iconFile({{iconDib(solid(32, kRed), 32)}, {pngOf(solid(48, kGreen))}});
  const Picture png = decodeOk(withPng, Picture::Type::Icon);
  EXPECT_EQ(png.size, QSize(48, 48));
  EXPECT_PIXEL(png.image, 40, 40, kGreen);
}

TEST(IcoDecoder, MaskAndAlphaMakeTransparency) {
  // A 4-bit icon whose mask clears its left half.
  QImage image = solid(8, kRed);
  std::vector<bool> mask(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x)
      mask[std::size_t(y * 8 + x)] = true;
  const Picture masked = decodeOk(iconFile({{iconDib(image, 4, mask)}}), Picture::Type::Icon);
  EXPECT_EQ(pixel(masked.image, 1, 3).alpha(), 0);
  EXPECT_PIXEL(masked.image, 6, 3, kRed);

  // A 32-bit icon with an alpha channel: the alpha wins over the mask.
  QImage alpha = solid(8, kBlue);
  alpha.setPixel(0, 0, qRgba(0, 0, 255, 0));
  alpha.setPixel(7, 7, qRgba(0, 0, 255, 128));
  // The same mask over a 32-bit image: (2, 2) lies in the masked left half and still shows opaque
  // blue.
  const Picture alphaIcon = decodeOk(iconFile({{iconDib(alpha, 32, mask)}}), Picture::Type::Icon);
  EXPECT_EQ(pixel(alphaIcon.image, 0, 0).alpha(), 0);
  EXPECT_EQ(pixel(alphaIcon.image, 7, 7).alpha(), 128);
  EXPECT_PIXEL(alphaIcon.image, 2, 2, kBlue);
}

TEST(IcoDecoder, DamagedDirectoriesFail) {
  const QByteArray good =
      iconFile({{iconDib(solid(16, kRed), 8)}, {iconDib(solid(32, kBlue), 24)}});
  decodeOk(good, Picture::Type::Icon);
  expectEveryPrefixFails(good, PictureFormat::Ico);

  QByteArray offset = good;
  // 6 + 16 + 12 is the offset field of the second directory entry.
  setU32(offset, 6 + 16 + 12, 0xFFFFFFF0);
  expectDamaged(offset, PictureFormat::Ico, "entry offset beyond the value");
  QByteArray size = good;
  // 6 + 8 is the first entry's size field. Setting it to the whole value's length makes the entry
  // run past the end.
  setU32(size, 6 + 8, std::uint32_t(good.size()));
  expectDamaged(size, PictureFormat::Ico, "entry size beyond the value");
  QByteArray none = good.left(6);
  // Byte 4 is the low byte of the image count, so the directory now claims zero images.
  none[4] = 0;
  expectDamaged(none, PictureFormat::Ico, "no images");
  QByteArray many = good;
  // 65535 entries would need 1048560 bytes of directory.
  many[4] = char(0xFF), many[5] = char(0xFF);
  expectDamaged(many, PictureFormat::Ico, "directory beyond the value");
  QByteArray header = good;
  // 6 + 16 * 2 is where the first image's data starts: its DIB header size field, now 99.
  setU32(header, 6 + 16 * 2, 99);
  expectDamaged(header, PictureFormat::Ico, "image header size");

  // A PNG image claiming 2^32 - 1 pixels each way is refused, not multiplied.
  QByteArray png = pngOf(solid(4, kRed));
  // Bytes 16 and 20 hold the PNG's width and height, and both become 0xFFFFFFFF.
  for (const int at : {16, 20})
    for (int i = 0; i < 4; ++i)
      png[at + i] = char(0xFF);
  expectDamaged(iconFile({{png}}), PictureFormat::Ico, "huge PNG");
}

// ---------------------------------------------------------------- WMF

TEST(WmfRenderer, FilledRectangleLeavesOutItsRightAndBottomEdges) {
  const QImage image = render(redRectangle().bytes());
  ASSERT_EQ(image.size(), QSize(100, 50));
  // GDI fills a rectangle without a pen from left to right - 2.
  EXPECT_PIXEL(image, 10, 10, kRed);
  EXPECT_PIXEL(image, 29, 19, kRed);
  EXPECT_PIXEL(image, 30, 19, kWhite);
  EXPECT_PIXEL(image, 29, 20, kWhite);
  EXPECT_PIXEL(image, 9, 10, kWhite);
  EXPECT_PIXEL(image, 10, 9, kWhite);
}

TEST(WmfRenderer, OutlineAndLines) {
  Wmf wmf(0, 0, 60, 40, 96);
  // Brush style 1 is hollow, so only the 1-pixel blue outline is drawn.
  wmf.pen(0, 1, kBlue).select(0).brush(1, kBlack).select(1); // hollow brush
  wmf.rectangle(5, 5, 25, 15);
  wmf.moveTo(0, 30).lineTo(50, 30);
  const QImage image = render(wmf.bytes());
  EXPECT_PIXEL(image, 5, 5, kBlue);
  EXPECT_PIXEL(image, 24, 14, kBlue);
  EXPECT_PIXEL(image, 15, 10, kWhite);
  // The outline ends at right - 1: x = 24 is drawn and x = 25 is not.
  EXPECT_PIXEL(image, 25, 10, kWhite);
  EXPECT_PIXEL(image, 0, 30, kBlue);
  EXPECT_PIXEL(image, 49, 30, kBlue);
  EXPECT_PIXEL(image, 50, 30, kWhite); // GDI leaves out a line's last pixel
}

TEST(WmfRenderer, LogicalUnitsAndWindowMapToPixels) {
  // 1440 units an inch: 2880 by 1440 units are 192 by 96 pixels; the
  // window starts at (1000, 2000).
  Wmf wmf(1000, 2000, 3880, 3440, 1440);
  wmf.windowOrg(1000, 2000).windowExt(2880, 1440);
  wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kRed).select(1);
  // At 1440 units an inch and 96 pixels an inch, 15 units make a pixel. 1150 - 1000 = 150 units is
  // pixel 10, and 1465 - 1000 = 465 units is 31.
  wmf.rectangle(1150, 2150, 1465, 2465); // 10..31 pixels, with the edge pixel
  const QImage image = render(wmf.bytes());
  ASSERT_EQ(image.size(), QSize(192, 96));
  EXPECT_PIXEL(image, 10, 10, kRed);
  EXPECT_PIXEL(image, 29, 29, kRed);
  EXPECT_PIXEL(image, 9, 9, kWhite);
  EXPECT_PIXEL(image, 31, 31, kWhite);

  // Without a window record the header's box is the window.
  Wmf boxOnly(0, 0, 200, 100, 192);
  // At 192 units an inch, 2 units make a pixel. The 200 by 100 box becomes 100 by 50 pixels, and x
  // = 100 falls on pixel 50.
  boxOnly.pen(kNullPen, 0, kBlack).select(0).brush(0, kBlue).select(1).rectangle(100, 0, 201, 101);
  const QImage half = render(boxOnly.bytes());
  ASSERT_EQ(half.size(), QSize(100, 50));
  EXPECT_PIXEL(half, 49, 25, kWhite);
  EXPECT_PIXEL(half, 50, 25, kBlue);
  EXPECT_PIXEL(half, 99, 49, kBlue);
}

TEST(WmfRenderer, ObjectSlotsAndSavedStates) {
  Wmf wmf(0, 0, 40, 20, 96);
  wmf.pen(kNullPen, 0, kBlack); // slot 0
  wmf.brush(0, kBlue);          // slot 1
  wmf.select(0).select(1);
  // Deleting slot 1 frees it, and the next object created takes the lowest free slot.
  wmf.deleteObject(1).brush(0, kRed); // the red brush takes the freed slot 1
  wmf.select(1);
  wmf.record(0x001E, {});         // SaveDC
  // The green brush is created and selected only after the save, so the restore undoes it.
  wmf.brush(0, kGreen).select(2); // slot 2
  wmf.rectangle(0, 0, 11, 11);    // green
  wmf.record(0x0127, {-1});       // RestoreDC: red again
  wmf.rectangle(20, 0, 31, 11);
  wmf.select(7);                // nothing there: ignored
  wmf.rectangle(0, 12, 11, 20); // still red
  const QImage image = render(wmf.bytes());
  EXPECT_PIXEL(image, 5, 5, kGreen);
  EXPECT_PIXEL(image, 25, 5, kRed);
  EXPECT_PIXEL(image, 5, 15, kRed);
}

TEST(WmfRenderer, PolygonEllipseAndHatch) {
  Wmf wmf(0, 0, 100, 100, 96);
  wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kRed).select(1);
  wmf.polygon({{10, 10}, {50, 10}, {10, 50}});
  // The blue brush takes slot 2 while the red one keeps slot 1.
  wmf.brush(0, kBlue).select(2).ellipse(60, 60, 91, 91);
  const QImage image = render(wmf.bytes());
  EXPECT_PIXEL(image, 15, 15, kRed);
  EXPECT_PIXEL(image, 45, 45, kWhite);
  EXPECT_PIXEL(image, 75, 75, kBlue);
  EXPECT_PIXEL(image, 61, 61, kWhite); // outside the ellipse, inside its box
}

TEST(WmfRenderer, BitmapsAreStretchedTopRowFirst) {
  // A 2 by 2 bitmap: red, blue over green, white; stored bottom row first.
  QImage bitmap(2, 2, QImage::Format_RGB32);
  bitmap.setPixel(0, 0, kRed), bitmap.setPixel(1, 0, kBlue);
  bitmap.setPixel(0, 1, kGreen), bitmap.setPixel(1, 1, kWhite);
  // Each depth must give the same picture: 24 and 32 bits directly, 8 and 4 bits through a
  // palette.
  for (const int bits : {24, 32, 8, 4}) {
    Wmf wmf(0, 0, 40, 40, 96);
    // Stretched to 20 by 20 at (10, 10), each source pixel covers 10 by 10. (12, 12) lies in the
    // top-left pixel and (27, 27) in the bottom-right.
    wmf.stretchDib(10, 10, 20, 20, bitmap, bits);
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 12, 12, kRed) << bits << " bits";
    EXPECT_PIXEL(image, 27, 12, kBlue) << bits << " bits";
    EXPECT_PIXEL(image, 12, 27, kGreen) << bits << " bits";
    EXPECT_PIXEL(image, 27, 27, kWhite) << bits << " bits";
    // (31, 31) lies past the destination's last pixel, 29.
    EXPECT_PIXEL(image, 31, 31, kWhite) << bits << " bits";
    EXPECT_PIXEL(image, 9, 9, kWhite) << bits << " bits";
  }
  // A source rectangle at (0, 0) of a bottom-up bitmap is its bottom-left
  // pixel; of a top-down one its top-left pixel.
  for (const bool topDown : {false, true}) {
    Wmf wmf(0, 0, 40, 40, 96);
    // One source pixel at (0, 0) fills the whole 20 by 20 destination.
    wmf.stretchDib(10, 10, 20, 20, QRect(0, 0, 1, 1), dibOf(bitmap, 24, topDown));
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 12, 12, topDown ? kRed : kGreen) << "top-down " << topDown;
    EXPECT_PIXEL(image, 27, 27, topDown ? kRed : kGreen) << "top-down " << topDown;
  }
}

TEST(WmfRenderer, TextIsDrawnInTheTextColour) {
  Wmf wmf(0, 0, 120, 40, 96);
  wmf.font(-24, "Sans", 700).select(0);
  // The colour is two words: red in the low byte of the first.
  wmf.record(0x0209, {0x00FF, 0x0000}); // SetTextColor red
  wmf.record(0x0102, {1});              // transparent background
  wmf.textOut(10, 5, "HH");
  const QImage image = render(wmf.bytes());
  int red = 0, other = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = pixel(image, x, y);
      if (c == QColor(kRed))
        ++red;
      else if (c != QColor(kWhite) && (x < 8 || y < 3 || y > 33))
        ++other;
    }
  EXPECT_GT(red, 20) << "no text drawn";
  EXPECT_EQ(other, 0) << "text outside its place";
}

namespace {

// The box of the pixels that are not white.
QRect inkOf(const QImage &image) {
  // Unites one-pixel rectangles, which gives the bounding box of all non-white pixels. The box is
  // empty if there are none.
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (pixel(image, x, y) != QColor(kWhite))
        ink |= QRect(x, y, 1, 1);
  return ink;
}

} // namespace

TEST(WmfRenderer, SavedStatesCarryTheClipping) {
  Wmf wmf(0, 0, 60, 60, 96);
  wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kRed).select(1);
  wmf.saveDC().intersectClip(10, 10, 30, 30);
  wmf.saveDC().intersectClip(20, 0, 60, 60); // nested: only 20..29 by 10..29
  wmf.rectangle(0, 0, 61, 61);
  wmf.restoreDC(-1);
  wmf.brush(0, kBlue).select(2).rectangle(0, 35, 61, 36); // clipped by the outer save
  // A positive index names a save by its place from the first, while -1 counts back from the
  // latest.
  wmf.restoreDC(1); // the first save: no clipping and the red brush
  wmf.rectangle(0, 50, 61, 56);
  const QImage image = render(wmf.bytes());
  EXPECT_PIXEL(image, 25, 15, kRed);
  EXPECT_PIXEL(image, 15, 15, kWhite);
  EXPECT_PIXEL(image, 25, 30, kWhite);
  EXPECT_PIXEL(image, 5, 5, kWhite);
  EXPECT_PIXEL(image, 15, 35, kWhite); // the blue line lies outside 10..29
  EXPECT_PIXEL(image, 5, 52, kRed);
  EXPECT_PIXEL(image, 55, 52, kRed);
}

TEST(WmfRenderer, ExcludedClippingLeavesADropShadowAroundItsFigure) {
  // A shadow drawn as a writer does: the figure's place excluded, the
  // shadow offset below and right, then the figure over it.
  Wmf wmf(0, 0, 60, 60, 96);
  wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kBlack).select(1);
  // Excluding the figure's box first means the offset shadow only paints outside it.
  wmf.saveDC().excludeClip(10, 10, 40, 40);
  wmf.rectangle(15, 15, 46, 46);
  wmf.restoreDC(-1);
  wmf.brush(0, kRed).select(2).rectangle(10, 10, 41, 41);
  const QImage image = render(wmf.bytes());
  EXPECT_PIXEL(image, 20, 20, kRed);
  // 42 lies inside the shadow's 15..44 but outside the figure's 10..39.
  EXPECT_PIXEL(image, 42, 42, kBlack);
  EXPECT_PIXEL(image, 42, 20, kBlack);
  EXPECT_PIXEL(image, 20, 42, kBlack);
  // (12, 42) is below the figure and left of the shadow's start at 15.
  EXPECT_PIXEL(image, 12, 42, kWhite);
  EXPECT_PIXEL(image, 46, 46, kWhite);
}

TEST(WmfRenderer, PolyPolygonFillsByTheFillMode) {
  const std::vector<QPoint> outer{{10, 10}, {50, 10}, {50, 50}, {10, 50}};
  const std::vector<QPoint> inner{{20, 20}, {40, 20}, {40, 40}, {20, 40}};
  for (const int mode : {1, 2}) { // alternate, winding
    Wmf wmf(0, 0, 60, 60, 96);
    wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kBlue).select(1);
    wmf.record(0x0106, {mode}).polyPolygon({outer, inner});
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 15, 15, kBlue) << "mode " << mode;
    // The inner square lies in both subpaths. Alternate leaves it empty, while winding fills it
    // because both squares run the same way round.
    EXPECT_PIXEL(image, 30, 30, mode == 1 ? kWhite : kBlue) << "mode " << mode;
    EXPECT_PIXEL(image, 55, 30, kWhite) << "mode " << mode;
  }
}

TEST(WmfRenderer, TextAlignmentPlacesTheReferencePoint) {
  // "H" at (50, 50): its ink sits below the point at the top alignment,
  // ends on it at the baseline and above it at the bottom; left, centre and
  // right put the point at its left, middle and right.
  auto inkAt = [](int align) {
    Wmf wmf(0, 0, 100, 100, 96);
    wmf.font(-30, "DejaVu Sans", 700).select(0).transparentText().textAlign(align);
    wmf.textOut(50, 50, "H");
    return inkOf(render(wmf.bytes()));
  };
  // Going by the names here: 0 is top, 8 bottom and 24 baseline, and 6 and 2 are added to the
  // baseline for centre and right.
  const QRect top = inkAt(0), baseline = inkAt(24), bottom = inkAt(8);
  const QRect centre = inkAt(24 | 6), right = inkAt(24 | 2);
  ASSERT_FALSE(top.isEmpty());
  EXPECT_GT(top.top(), 50);
  EXPECT_LT(top.top(), 50 + 12) << "the cell's top is the point, the ink starts below";
  // At the baseline alignment the ink ends on the row just above the reference point.
  EXPECT_NEAR(baseline.bottom(), 49, 1);
  EXPECT_LT(bottom.bottom(), 49 - 3) << "the descent lies below the baseline";
  EXPECT_EQ(top.height(), baseline.height());
  // Left alignment leaves a small side bearing, about 2 pixels, before the stem.
  EXPECT_NEAR(top.left(), 52, 3);
  EXPECT_NEAR((centre.left() + centre.right()) / 2.0, 50, 2);
  EXPECT_NEAR(right.right(), 48, 3);
  EXPECT_EQ(baseline.bottom(), centre.bottom());
}

TEST(WmfRenderer, ExtTextOutOptionsAndAdvances) {
  const QRect box(10, 10, 40, 20); // 10..49 by 10..29
  {
    // ETO_OPAQUE fills its rectangle with the background colour even when
    // the text is transparent.
    Wmf wmf(0, 0, 100, 60, 96);
    // The background colour record sets red, and then the mode is set to transparent. The opaque
    // fill must use the colour even in transparent mode.
    wmf.record(0x0201, {0x00FF, 0x0000}).transparentText(); // red background
    // Option 2 alone with no text fills the rectangle, 10..49 by 10..29, and draws nothing else.
    wmf.extTextOut(10, 10, 2, box, "");
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 10, 10, kRed);
    EXPECT_PIXEL(image, 49, 29, kRed);
    EXPECT_PIXEL(image, 50, 29, kWhite);
    EXPECT_PIXEL(image, 49, 30, kWhite);
  }
  {
    // ETO_CLIPPED keeps the text inside the rectangle.
    Wmf wmf(0, 0, 100, 60, 96);
    wmf.font(-40, "DejaVu Sans", 700).select(0).transparentText();
    // Option 4 clips. Four large H's starting at x = 12 overflow the 40-pixel box, so their ink is
    // cut off at its last column, 49.
    wmf.extTextOut(12, 0, 4, box, "HHHH");
    const QRect ink = inkOf(render(wmf.bytes()));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(box.contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_EQ(ink.right(), 49);
  }
  {
    // Advances set each character's place: two letters 60 units apart.
    Wmf wmf(0, 0, 100, 60, 96);
    wmf.font(-20, "DejaVu Sans", 700).select(0).transparentText();
    // Advances of 60 units put the second I 60 pixels after the first, so the ink box is a little
    // over 60 wide.
    wmf.extTextOut(5, 5, 0, {}, "II", {60, 60});
    const QImage image = render(wmf.bytes());
    const QRect ink = inkOf(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.width(), 60);
    EXPECT_LT(ink.width(), 70);
    int middle = 0;
    // Columns from 10 to 54 past the left edge of the ink lie in the gap between the two letters.
    for (int x = ink.left() + 10; x < ink.left() + 55; ++x)
      for (int y = 0; y < image.height(); ++y)
        middle += pixel(image, x, y) != QColor(kWhite);
    EXPECT_EQ(middle, 0) << "the gap between the letters holds ink";
  }
}

TEST(WmfRenderer, DibRecordsDrawTheirBitmap) {
  // A 2 by 2 bitmap: red, blue over green, white.
  QImage bitmap(2, 2, QImage::Format_RGB32);
  bitmap.setPixel(0, 0, kRed), bitmap.setPixel(1, 0, kBlue);
  bitmap.setPixel(0, 1, kGreen), bitmap.setPixel(1, 1, kWhite);
  const QByteArray dib = dibOf(bitmap, 24);
  const int copyLow = 0x0020, copyHigh = 0x00CC; // SRCCOPY
  {
    // DIBBitBlt copies pixels one to one: its source rectangle is the
    // whole bitmap.
    Wmf wmf(0, 0, 40, 40, 96);
    // In stored order: the raster operation, source y and x, height and width, then destination y
    // and x. 2 by 2 pixels go to (10, 10).
    wmf.withDib(0x0940, {copyLow, copyHigh, 0, 0, 2, 2, 10, 10}, dib);
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 10, 10, kRed);
    EXPECT_PIXEL(image, 11, 10, kBlue);
    EXPECT_PIXEL(image, 10, 11, kGreen);
    EXPECT_PIXEL(image, 12, 12, kWhite);
  }
  {
    // DIBStretchBlt scales the source onto 20 by 20.
    Wmf wmf(0, 0, 40, 40, 96);
    // In stored order: the raster operation, source height and width 2, source corner (0, 0),
    // destination 20 by 20 at (10, 10).
    wmf.withDib(0x0B41, {copyLow, copyHigh, 2, 2, 0, 0, 20, 20, 10, 10}, dib);
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 12, 12, kRed);
    EXPECT_PIXEL(image, 27, 12, kBlue);
    EXPECT_PIXEL(image, 12, 27, kGreen);
    EXPECT_PIXEL(image, 31, 31, kWhite);
  }
  {
    // SetDIBitsToDevice: colour use, scans, first scan, source corner,
    // size, destination.
    Wmf wmf(0, 0, 40, 40, 96);
    wmf.withDib(0x0D33, {0, 2, 0, 0, 0, 2, 2, 5, 5}, dib);
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 5, 5, kRed);
    EXPECT_PIXEL(image, 6, 6, kWhite);
    // The bitmap's second row, green, is drawn below its first.
    EXPECT_PIXEL(image, 5, 6, kGreen);
  }
  {
    // A DIB pattern brush repeats its bitmap.
    Wmf wmf(0, 0, 40, 40, 96);
    wmf.pen(kNullPen, 0, kBlack).select(0);
    // The pattern brush takes slot 1, and the 2 by 2 bitmap repeats every 2 pixels. (2, 3) maps to
    // bitmap pixel (0, 1), which is green.
    wmf.withDib(0x0142, {3, 0}, dib).select(1).rectangle(0, 0, 9, 9);
    const QImage image = render(wmf.bytes());
    EXPECT_PIXEL(image, 0, 0, kRed);
    EXPECT_PIXEL(image, 3, 0, kBlue);
    EXPECT_PIXEL(image, 2, 3, kGreen);
    EXPECT_PIXEL(image, 5, 5, kWhite);
  }
}

TEST(WmfRenderer, SelectedRegionsClip) {
  // A region of two scans: 10..29 by 10..19 and 10..19 by 20..29 (an L).
  auto region = [](std::vector<int> scans, int count) {
    // Fixed header words, then the scan count and the bounding box 10, 10, 30, 30, then the scans.
    std::vector<int> params{0, 6, 0, 0, 0, count, 2, 10, 10, 30, 30};
    params.insert(params.end(), scans.begin(), scans.end());
    return params;
  };
  Wmf wmf(0, 0, 40, 40, 96);
  wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kRed).select(1);
  // Each scan is its pair count, top and bottom, the left and right pairs, and the count again:
  // 10..20 high by 10..30 wide, then 20..30 high by 10..20 wide.
  wmf.record(0x06FF, region({2, 10, 20, 10, 30, 2, 2, 20, 30, 10, 20, 2}, 2)); // slot 2
  wmf.record(0x012C, {2});
  wmf.rectangle(0, 0, 41, 41);
  const QImage image = render(wmf.bytes());
  EXPECT_PIXEL(image, 25, 15, kRed);
  EXPECT_PIXEL(image, 15, 25, kRed);
  EXPECT_PIXEL(image, 25, 25, kWhite);
  EXPECT_PIXEL(image, 5, 5, kWhite);
  // (30, 15) lies just past the exclusive right edge of the first scan.
  EXPECT_PIXEL(image, 30, 15, kWhite);
}

TEST(WmfRenderer, APlayedRecordingNeverDrawsOutsideItsBox) {
  // Restoring a state without clipping must not lift the player's own.
  Wmf wmf(0, 0, 40, 40, 96);
  wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kRed).select(1);
  // A save and restore around an intersection. After the restore the player's own clip to the
  // picture's box must still hold.
  wmf.saveDC().intersectClip(0, 0, 20, 20).restoreDC(-1);
  wmf.rectangle(-100, -100, 200, 200);
  const Picture picture = decodeOk(wmf.bytes(), Picture::Type::Metafile);
  QImage canvas(100, 100, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    // Drawn at (30, 30), the 40 by 40 picture covers 30..69. The oversized rectangle must be cut
    // there.
    painter.drawPicture(30, 30, picture.metafile);
  }
  EXPECT_PIXEL(canvas, 30, 30, kRed);
  EXPECT_PIXEL(canvas, 69, 69, kRed);
  EXPECT_PIXEL(canvas, 29, 50, kWhite);
  EXPECT_PIXEL(canvas, 70, 50, kWhite);
  EXPECT_PIXEL(canvas, 50, 70, kWhite);
}

TEST(WmfRenderer, ForAViewOnlyTheShownMiddleIsDrawnAndAnAbandonedPlayStops) {
  Wmf wmf(0, 0, 60, 60, 96);
  wmf.pen(kNullPen, 0, kBlack).select(0).brush(0, kRed).select(1).rectangle(25, 25, 36, 36);
  // A 20 by 30 view of a 60 by 60 picture. Its origin is ((60 - 20) / 2, (60 - 30) / 2) = (20,
  // 15), and only that part is drawn, into `drawn`.
  const DecodeResult forView = decodeWmf(wmf.bytes(), {QSize(20, 30)});
  ASSERT_TRUE(forView.ok()) << forView.error.toStdString();
  const Picture &picture = *forView.picture;
  EXPECT_EQ(picture.size, QSize(60, 60));
  EXPECT_EQ(picture.drawn.size(), QSize(20, 30));
  EXPECT_EQ(picture.origin, QPoint(20, 15));
  EXPECT_EQ(picture.drawn.pixelColor(5, 10), QColor(kRed)); // (25, 25) of the picture
  // The rectangle fills 25..34, so drawn (16, 21), which is picture (36, 36), stays transparent.
  EXPECT_EQ(picture.drawn.pixelColor(16, 21).alpha(), 0);   // (36, 36): nothing drawn
  // Without a view size, nothing is drawn ahead of time.
  EXPECT_TRUE(decodeWmf(wmf.bytes()).picture->drawn.isNull());

  const std::atomic<bool> abandoned = true;
  const DecodeResult stopped = decodeWmf(wmf.bytes(), {QSize(20, 20), &abandoned});
  EXPECT_FALSE(stopped.ok());
  EXPECT_NE(stopped.error.toStdString().find("abandoned"), std::string::npos);
}

TEST(WmfRenderer, UnknownAndIgnoredRecordsAreSkipped) {
  Wmf wmf = redRectangle();
  // These records draw nothing, and the records after them must still be played.
  wmf.record(0x0626, {15, 4, 1, 2}); // Escape
  wmf.record(0x0104, {13});          // SetROP2
  wmf.record(0x0999, {1, 2, 3, 4, 5});
  wmf.brush(0, kBlue).select(2).rectangle(50, 10, 61, 21);
  const QImage image = render(wmf.bytes());
  EXPECT_PIXEL(image, 15, 15, kRed);
  EXPECT_PIXEL(image, 55, 15, kBlue);
}

TEST(WmfRenderer, DamagedMetafilesFail) {
  const QByteArray good = redRectangle().bytes();
  // A breakChecksum of 1 flips the checksum's lowest bit.
  expectDamaged(redRectangle().bytes(true, 1), PictureFormat::Wmf, "checksum");
  QByteArray key = good;
  // Byte 3 is the top byte of the placeable key.
  key[3] = 0;
  expectDamaged(key, PictureFormat::Wmf, "key");
  expectDamaged(Wmf(0, 0, 100, 50, 0).bytes(), PictureFormat::Wmf, "0 units an inch");
  expectDamaged(Wmf(0, 0, 0, 50, 96).bytes(), PictureFormat::Wmf, "empty box");
  // A box 64000 units wide at 1 unit an inch would be 6144000 pixels wide.
  expectDamaged(Wmf(-32000, -32000, 32000, 32000, 1).bytes(), PictureFormat::Wmf, "too large");
  expectDamaged(redRectangle().bytes(false), PictureFormat::Wmf, "no end record");
  // Records of 0 and of 2 words are shorter than the 3 words that size and function take.
  expectDamaged(Wmf(redRectangle()).raw(QByteArray::fromHex("000000000102")).bytes(),
                PictureFormat::Wmf, "record of 0 words");
  expectDamaged(Wmf(redRectangle()).raw(QByteArray::fromHex("020000000102")).bytes(),
                PictureFormat::Wmf, "record of 2 words");
  // A size of 0x7FFFFFFF words runs far past the value.
  expectDamaged(Wmf(redRectangle()).raw(QByteArray::fromHex("ffffff7f1b04")).bytes(),
                PictureFormat::Wmf, "record past the end");
  // A polygon claiming more points than its record holds.
  expectDamaged(Wmf(redRectangle()).record(0x0324, {500, 1, 2, 3, 4}).bytes(), PictureFormat::Wmf,
                "polygon count");
  expectDamaged(Wmf(redRectangle()).record(0x0538, {3, 1}).bytes(), PictureFormat::Wmf,
                "poly-polygon count");
  // The record claims 200 characters and holds two.
  expectDamaged(Wmf(redRectangle()).record(0x0521, {200, 0x4141}).bytes(), PictureFormat::Wmf,
                "text length");
  // A bitmap whose header claims more rows than its record holds.
  QByteArray dib = dibOf(solid(8, kRed), 24);
  // The header claims 64 rows while the record holds 8.
  setU32(dib, 8, 64);
  expectDamaged(Wmf(redRectangle()).stretchDib(0, 0, 10, 10, QRect(0, 0, 8, 8), dib).bytes(),
                PictureFormat::Wmf, "bitmap rows beyond the record");
  QByteArray badHeader = dibOf(solid(8, kRed), 24);
  // A header size of 20 fits no DIB header.
  setU32(badHeader, 0, 20);
  expectDamaged(Wmf(redRectangle()).stretchDib(0, 0, 10, 10, QRect(0, 0, 8, 8), badHeader).bytes(),
                PictureFormat::Wmf, "bitmap header size");

  expectEveryPrefixFails(good, PictureFormat::Wmf);
}

// ---------------------------------------------------------------- demo

namespace {

// The demo database's values by row, read with SQLite.
class DemoDatabase {
public:
  // Runs the demo database maker into a scratch directory and opens the file read-only. Both steps
  // only record failures, so a broken setup shows up as failed queries below.
  DemoDatabase() {
    const QString path = scratch_.file(QStringLiteral("demo.db"));
    QProcess maker;
    maker.start(QStringLiteral(QUILLON_MAKE_DEMO_DB), {path});
    EXPECT_TRUE(maker.waitForFinished(60000) && maker.exitCode() == 0)
        << maker.readAllStandardError().toStdString();
    EXPECT_EQ(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
  }
  ~DemoDatabase() { sqlite3_close(db_); }

  // Prepares `sql` with one text parameter bound to `key` and returns the first column of the
  // first row as bytes. A failure is recorded when no row matches.
  QByteArray value(const char *sql, const char *key) const {
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
    // SQLITE_STATIC means the text is not copied, which works because `key` outlives the statement
    // finalised below.
    sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
    QByteArray result;
    if (sqlite3_step(statement) == SQLITE_ROW)
      result = QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                          sqlite3_column_bytes(statement, 0));
    else
      ADD_FAILURE() << "no row for " << key;
    sqlite3_finalize(statement);
    return result;
  }
  QByteArray doc(const char *name) const {
    return value("select Data from Docs where Name = ?", name);
  }
  QByteArray photo(const char *product) const {
    return value("select Photo from [Order Lines] where Product = ?", product);
  }

private:
  quillon::test::ScratchDir scratch_;
  sqlite3 *db_ = nullptr;
};

} // namespace

TEST(DemoPictures, EveryPictureDecodesAtItsSize) {
  const DemoDatabase demo;
  struct Case {
    QByteArray value;
    PictureFormat format;
    Picture::Type type;
    QSize size;
  };
  // The last field is each value's size. 'Letter' is not a picture, so its size is empty.
  const Case cases[] = {
      {demo.doc("Landscape"), PictureFormat::Jpeg, Picture::Type::Bitmap, {320, 200}},
      {demo.doc("Chart"), PictureFormat::Gif, Picture::Type::Bitmap, {240, 160}},
      {demo.doc("Face"), PictureFormat::Bmp, Picture::Type::Bitmap, {128, 128}},
      {demo.doc("House"), PictureFormat::Wmf, Picture::Type::Metafile, {240, 160}},
      {demo.doc("Quill"), PictureFormat::Ico, Picture::Type::Icon, {32, 32}},
      {demo.doc("Flower"), PictureFormat::Other, Picture::Type::Bitmap, {120, 120}},
      {demo.doc("Letter"), PictureFormat::None, Picture::Type::None, {}},
      {demo.photo("Teacup"), PictureFormat::Bmp, Picture::Type::Bitmap, {64, 64}},
      {demo.photo("Pear"), PictureFormat::Jpeg, Picture::Type::Bitmap, {64, 64}},
      {demo.photo("Pencil"), PictureFormat::Gif, Picture::Type::Bitmap, {64, 64}},
  };
  for (const Case &c : cases) {
    const DecodeResult result = decodePicture(c.value);
    EXPECT_EQ(int(result.format), int(c.format));
    ASSERT_TRUE(result.ok()) << describe(result);
    EXPECT_EQ(int(result.picture->type), int(c.type));
    EXPECT_EQ(result.picture->size, c.size);
    // Only values that are pictures are drawn; a None picture has no image to measure.
    if (c.type != Picture::Type::None) {
      EXPECT_EQ(pictureImage(*result.picture).size(), c.size);
    }
  }
  // The quill's corner is transparent, its middle is not.
  const Picture quill = decodeOk(demo.doc("Quill"), Picture::Type::Icon);
  EXPECT_EQ(pixel(quill.image, 0, 0).alpha(), 0);
  EXPECT_EQ(pixel(quill.image, 16, 16).alpha(), 255);
}

TEST(DemoPictures, HouseMetafileRendersItsColours) {
  const DemoDatabase demo;
  const QImage house = render(demo.doc("House"));
  ASSERT_EQ(house.size(), QSize(240, 160));
  // Points chosen inside each shape of the drawing. The sky reaches x 239 on row 114, the
  // picture's right edge.
  EXPECT_PIXEL(house, 5, 5, qRgb(170, 210, 245));     // sky
  EXPECT_PIXEL(house, 239, 114, qRgb(170, 210, 245)); // its last pixel
  EXPECT_PIXEL(house, 5, 150, qRgb(95, 170, 70));     // grass
  EXPECT_PIXEL(house, 239, 159, qRgb(95, 170, 70));
  EXPECT_PIXEL(house, 201, 31, qRgb(255, 215, 50));  // sun
  EXPECT_PIXEL(house, 105, 60, qRgb(190, 45, 35));   // roof
  EXPECT_PIXEL(house, 106, 125, qRgb(130, 80, 40));  // door
  EXPECT_PIXEL(house, 74, 90, qRgb(255, 245, 160));  // window pane
  EXPECT_PIXEL(house, 79, 90, qRgb(90, 50, 20));     // window bar
  EXPECT_PIXEL(house, 130, 40, qRgb(120, 110, 105)); // chimney
  // Sky and grass cover the picture: no white is left.
  for (int y = 0; y < 160; ++y)
    for (const int x : {0, 120, 239})
      ASSERT_NE(house.pixel(x, y), kWhite) << x << "," << y;
}

// ---------------------------------------------------------------- EXIF

namespace {

constexpr QRgb kOrange = 0xFFFF8000;

// A picture whose four quarters differ, to see where each corner lands.
QImage quarters(int width, int height) {
  // Red at the top left, blue at the top right, green at the bottom left and white at the bottom
  // right. At 48 by 32 the halves meet at x 24 and y 16.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      image.setPixel(x, y, bottom ? (right ? kWhite : kGreen) : (right ? kBlue : kRed));
    }
  return image;
}

// A tolerance of 24 per channel absorbs JPEG coding error.
bool near(QColor a, QColor b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The corners of a decoded picture, four pixels in from each.
std::vector<QColor> corners(const QImage &image) {
  // The corners are returned in the order top-left, top-right, bottom-left, bottom-right.
  const int r = image.width() - 5, b = image.height() - 5;
  return {image.pixelColor(4, 4), image.pixelColor(r, 4), image.pixelColor(4, b),
          image.pixelColor(r, b)};
}

} // namespace

TEST(ExifOrientation, ReadFromEitherByteOrderAndOneWhenAbsentOrDamaged) {
  for (const bool bigEndian : {false, true})
    for (int orientation = 1; orientation <= 8; ++orientation)
      EXPECT_EQ(exifOrientation(
                    jpegOf(testImage(16, 8),
                           {.exif = true, .orientation = orientation, .bigEndian = bigEndian})),
                orientation)
          << (bigEndian ? "MM " : "II ") << orientation;

  // Without an EXIF segment, or with one that has no entry, the orientation is 1.
  EXPECT_EQ(exifOrientation(jpegOf(testImage(16, 8))), 1) << "JFIF, no EXIF";
  EXPECT_EQ(exifOrientation(jpegOf(testImage(16, 8), {.exif = true})), 1) << "no entry";
  EXPECT_EQ(exifOrientation(QByteArray()), 1);
  EXPECT_EQ(exifOrientation(QByteArray("Exif")), 1);

  const QByteArray six = jpegOf(testImage(16, 8), {.exif = true, .orientation = 6});
  // The TIFF structure starts after 'Exif' and its two zero bytes.
  const qsizetype tiff = six.indexOf("Exif") + 6;
  ASSERT_GT(tiff, 6);
  const auto damagedAt = [&](qsizetype at, int value) {
    QByteArray copy = six;
    copy[at] = char(value);
    return exifOrientation(copy);
  };
  // Offsets from the TIFF header: +2 is the 42, +4 the directory offset, +8 the entry count, +12
  // the entry's type and +18 its value. Only 1 to 8 are valid values.
  EXPECT_EQ(damagedAt(tiff + 18, 9), 1) << "no orientation 9";
  EXPECT_EQ(damagedAt(tiff + 18, 0), 1) << "no orientation 0";
  EXPECT_EQ(damagedAt(tiff + 4, 200), 1) << "directory past the segment";
  // 3 entries of 12 bytes need more directory than the segment holds.
  EXPECT_EQ(damagedAt(tiff + 8, 3), 1) << "more entries than the segment holds";
  EXPECT_EQ(damagedAt(tiff + 12, 4), 1) << "a LONG, not a SHORT";
  EXPECT_EQ(damagedAt(tiff + 2, 43), 1) << "no TIFF header";
  // Byte 4 is the high byte of the APP1 length, after FF D8 and FF E1.
  EXPECT_EQ(damagedAt(4, 0xFF), 1) << "segment longer than the value";
  // Cut anywhere in the segment: never read past the value.
  for (qsizetype cut = 0; cut < tiff + 26; ++cut)
    EXPECT_EQ(exifOrientation(six.left(cut)), 1) << "cut at " << cut;
  // tiff + 26 is where the segment ends. Every shorter cut above gave 1.
  EXPECT_EQ(exifOrientation(six.left(tiff + 26)), 6);
}

// Stored red, blue over green, white; each orientation shows them turned
// or mirrored as EXIF says, and as Qt's own JPEG reader shows them.
TEST(ExifOrientation, JpegPicturesAreShownTurned) {
  const QImage stored = quarters(48, 32);
  const QRgb R = kRed, B = kBlue, G = kGreen, W = kWhite;
  // Indexed by orientation, each list gives the colours at the shown corners in corners() order.
  // For example, 6 turns the picture clockwise, so green moves to the top left and red to the top
  // right.
  const std::vector<QRgb> wanted[] = {
      {},           {R, B, G, W}, {B, R, W, G}, {W, G, B, R}, {G, W, R, B},
      {R, G, B, W}, {G, R, W, B}, {W, B, G, R}, {B, W, R, G},
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const QByteArray jpeg =
        jpegOf(stored, {.exif = true, .quality = 95, .orientation = orientation});
    const Picture picture = decodeOk(jpeg, Picture::Type::Bitmap);
    // Orientations 5 to 8 swap width and height.
    const QSize size = orientation >= 5 ? QSize(32, 48) : QSize(48, 32);
    EXPECT_EQ(picture.size, size);
    ASSERT_EQ(picture.image.size(), size);
    const std::vector<QColor> seen = corners(picture.image);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_TRUE(near(seen[i], QColor(wanted[orientation][i])))
          << "corner " << i << ": " << colourText(seen[i]);

    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    // With auto-transform on, Qt's reader applies the EXIF orientation itself, which gives a
    // second reference.
    reader.setAutoTransform(true);
    const QImage qt = reader.read();
    ASSERT_EQ(qt.size(), size) << reader.errorString().toStdString();
    const std::vector<QColor> qtSeen = corners(qt);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_TRUE(near(seen[i], qtSeen[i], 8)) << "corner " << i << " differs from Qt's";
  }
}

// A turned picture decoded for a view: the part decoded is the middle of
// the picture as shown, pixel for pixel the whole picture's.
TEST(ExifOrientation, TheShownMiddleOfATurnedJpegIsTheWholeOnesMiddle) {
  const QImage stored = testImage(203, 117);
  const QSize shown(60, 40);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const QByteArray jpeg = jpegOf(stored, {.exif = true, .orientation = orientation});
    const DecodeResult whole = decodeJpeg(jpeg);
    ASSERT_TRUE(whole.ok()) << describe(whole);
    const DecodeResult part = decodeJpeg(jpeg, {shown, nullptr});
    ASSERT_TRUE(part.ok()) << describe(part);
    const QSize size = orientation >= 5 ? QSize(117, 203) : QSize(203, 117);
    EXPECT_EQ(whole.picture->size, size);
    EXPECT_EQ(part.picture->size, size);
    const QRect wanted(
        QPoint((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2), shown);
    const QRect decoded(part.picture->origin, part.picture->image.size());
    ASSERT_TRUE(decoded.contains(wanted))
        << decoded.x() << "," << decoded.y() << " " << decoded.width() << "x" << decoded.height();
    // The part must be under half the picture; otherwise a whole decode would also pass.
    EXPECT_LT(qint64(decoded.width()) * decoded.height(), qint64(size.width()) * size.height() / 2);
    // Cuts the wanted rectangle out of the part, shifted into the part's own coordinates.
    const QImage fromPart = part.picture->image.copy(wanted.translated(-decoded.topLeft()));
    EXPECT_TRUE(sameColours(fromPart, whole.picture->image.copy(wanted)));
  }
}

// ---------------------------------------------------------------- JPEG limits

TEST(JpegDecoder, TwelveBitSamplesAreRefusedByName) {
  QByteArray jpeg = jpegOf(testImage(16, 16));
  const qsizetype sof = jpeg.indexOf("\xFF\xC0");
  ASSERT_GT(sof, 0);
  // The byte at +4 in the frame header is the sample precision.
  ASSERT_EQ(int(jpeg[sof + 4]), 8);
  jpeg[sof + 4] = 12;
  const DecodeResult result = decodePicture(jpeg);
  EXPECT_EQ(result.format, PictureFormat::Jpeg);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, QStringLiteral("JPEG: 12-bit samples are not supported"));
}

// Above the pixel bound a JPEG is decoded at 1/2, 1/4 or 1/8 of its size,
// the largest under the bound, as djpeg scales it.
TEST(JpegDecoder, PicturesAboveThePixelBoundAreDecodedSmaller) {
  const QByteArray jpeg = jpegOf(testImage(640, 480));
  struct Case {
    qint64 bound;
    int denominator;
  };
  // Each bound sits at, or just under, one scaled pixel count: 307200 at full size, 76800 at 1/2,
  // 19200 at 1/4 and 4800 at 1/8. One pixel less than a count picks the next smaller scale.
  for (const Case c : {Case{640 * 480, 1}, Case{640 * 480 - 1, 2}, Case{76800, 2}, Case{76799, 4},
                       Case{4800, 8}}) {
    SCOPED_TRACE(c.bound);
    DecodeLimits limits;
    limits.maxPixels = c.bound;
    const DecodeResult result = decodeJpeg(jpeg, limits);
    ASSERT_TRUE(result.ok()) << describe(result);
    const Picture &picture = *result.picture;
    EXPECT_EQ(picture.size, QSize(640 / c.denominator, 480 / c.denominator));
    EXPECT_DOUBLE_EQ(picture.scale, 1.0 / c.denominator);
    EXPECT_LE(qint64(picture.image.width()) * picture.image.height(), c.bound);
    const QString scaled =
        c.denominator == 1 ? QString() : QStringLiteral(", shown at 1/%1").arg(c.denominator);
    // The facts keep the full size and add the scale it is shown at.
    EXPECT_EQ(result.facts, QStringLiteral("JPEG 640 \u00D7 480, 24-bit") + scaled);
    const Reference ref =
        djpeg(jpeg, {QStringLiteral("-scale"), QStringLiteral("1/%1").arg(c.denominator)});
    ASSERT_EQ(ref.size, picture.image.size());
    const int rowBytes = ref.size.width() * 3;
    for (int y = 0; y < ref.size.height(); ++y)
      ASSERT_EQ(
          QByteArray(reinterpret_cast<const char *>(picture.image.constScanLine(y)), rowBytes),
          ref.pixels.mid(qsizetype(y) * rowBytes, rowBytes))
          << "row " << y;
  }
  DecodeLimits tiny;
  // Below 4800 even 1/8 is too large, so the decode is refused.
  tiny.maxPixels = 4799;
  const DecodeResult refused = decodeJpeg(jpeg, tiny);
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error.contains(QStringLiteral("640 by 480 pixels is too large")))
      << refused.error.toStdString();
}

// ---------------------------------------------------------------- frames

namespace {

// A RIFF chunk: the four-character code, the little-endian payload length, the payload, and a pad
// byte that the length does not count when it is odd.
void appendChunk(QByteArray &out, const char *fourcc, const QByteArray &payload) {
  out += QByteArray(fourcc, 4);
  putU32(out, std::uint32_t(payload.size()));
  out += payload;
  if (payload.size() % 2)
    out += '\0';
}

void putU24(QByteArray &out, int v) {
  out += bytes({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF});
}

// An animated WebP of frames that Qt's writer encodes one by one, put in
// an animation's container: VP8X, ANIM, then each frame's chunks in ANMF.
QByteArray animatedWebp(const std::vector<QImage> &frames) {
  const QSize size = frames.front().size();
  QByteArray chunks;
  QByteArray header;
  // The VP8X flags byte with the animation bit, three reserved bytes, then the canvas width and
  // height minus one in 24 bits each.
  header += char(0x02); // animation
  header += QByteArray(3, '\0');
  putU24(header, size.width() - 1);
  putU24(header, size.height() - 1);
  appendChunk(chunks, "VP8X", header);
  // ANIM holds a background of four 255 bytes and a loop count of 0.
  appendChunk(chunks, "ANIM", bytes({255, 255, 255, 255, 0, 0}));
  for (const QImage &frame : frames) {
    const QByteArray still = encoded(frame, "webp", 100);
    EXPECT_TRUE(still.startsWith("RIFF") && still.mid(8, 4) == "WEBP");
    QByteArray anmf;
    // The ANMF header: frame x and y of 0, width and height minus one, a duration of 100, and a
    // zero flags byte.
    putU24(anmf, 0);
    putU24(anmf, 0);
    putU24(anmf, size.width() - 1);
    putU24(anmf, size.height() - 1);
    putU24(anmf, 100);
    anmf += '\0';
    // The still picture's chunks but its own VP8X.
    for (qsizetype at = 12; at + 8 <= still.size();) {
      const qsizetype length = qFromLittleEndian<quint32>(still.constData() + at + 4);
      const qsizetype whole = 8 + length + length % 2;
      if (still.mid(at, 4) != "VP8X")
        anmf += still.mid(at, whole);
      at += whole;
    }
    appendChunk(chunks, "ANMF", anmf);
  }
  QByteArray out("RIFF");
  // The RIFF size counts 'WEBP' and the chunks, not the first 8 bytes.
  putU32(out, std::uint32_t(4 + chunks.size()));
  return out + "WEBP" + chunks;
}

} // namespace

TEST(AnimatedPictures, FramesAreCounted) {
  GifFrame red{.width = 10, .height = 8};
  red.pixels = filled(10, 8, 0);
  GifFrame blue{.left = 2, .top = 2, .width = 4, .height = 4};
  blue.pixels = filled(4, 4, 1);
  // Index 3 is white, and it is transparent in the blue frame.
  blue.transparent = 3;
  const QByteArray three = makeGif(10, 8, kRgbwMap, {red, blue, red});
  const DecodeResult gif = decodePicture(three);
  ASSERT_TRUE(gif.ok()) << describe(gif);
  EXPECT_EQ(gif.frames, 3);
  EXPECT_EQ(gif.facts, QStringLiteral("GIF 10 \u00D7 8, 3 frames"));

  const DecodeResult still = decodePicture(makeGif(10, 8, kRgbwMap, {red}));
  ASSERT_TRUE(still.ok()) << describe(still);
  EXPECT_EQ(still.frames, 1);
  EXPECT_EQ(still.facts, QStringLiteral("GIF 10 \u00D7 8"));

  // A value cut in its last frame shows its first and counts the whole
  // frames before the cut.
  const DecodeResult cut = decodePicture(three.left(three.size() - 6));
  ASSERT_TRUE(cut.ok()) << describe(cut);
  EXPECT_EQ(cut.frames, 2);

  const QByteArray webp = animatedWebp({blocks(24, 16, {kRed, kBlue, kGreen, kWhite}),
                                        blocks(24, 16, {kWhite, kGreen, kBlue, kRed}),
                                        blocks(24, 16, {kBlue, kBlue, kRed, kRed})});
  const DecodeResult animated = decodePicture(webp);
  ASSERT_TRUE(animated.ok()) << describe(animated);
  EXPECT_EQ(animated.format, PictureFormat::Other);
  EXPECT_EQ(animated.frames, 3);
  EXPECT_EQ(animated.picture->size, QSize(24, 16));
  EXPECT_TRUE(animated.facts.endsWith(QStringLiteral(", 3 frames")))
      << animated.facts.toStdString();
  // The first frame's top-left quarter is red.
  EXPECT_PIXEL(pictureImage(*animated.picture), 2, 2, kRed);

  const DecodeResult png = decodePicture(encoded(testImage(), "png"));
  ASSERT_TRUE(png.ok()) << describe(png);
  // A still picture read by its content counts as one frame.
  EXPECT_EQ(png.frames, 1);
}

// ---------------------------------------------------------------- facts

TEST(DecodeFacts, EveryDecoderSaysWhatItDecoded) {
  const auto factsOf = [](const QByteArray &value) {
    const DecodeResult result = decodePicture(value);
    EXPECT_TRUE(result.ok()) << describe(result);
    return result.facts.toStdString();
  };
  EXPECT_EQ(factsOf(jpegOf(testImage())), "JPEG 61 × 37, 24-bit");
  EXPECT_EQ(factsOf(greyJpeg(45, 29)), "JPEG 45 × 29, 8-bit");
  // Orientation 6 swaps the size in the facts to 37 by 61.
  EXPECT_EQ(factsOf(jpegOf(testImage(), {.exif = true, .orientation = 6})), "JPEG 37 × 61, 24-bit");

  const QImage two = blocks(8, 6, {kRed, kBlue});
  // 8 palette bytes for the two colours.
  EXPECT_EQ(factsOf(bmpFileOf(dibOf(two, 8), 2 * 4)), "BMP 8 × 6, 8-bit");
  EXPECT_EQ(factsOf(bmpFileOf(dibOf(two, 24), 0)), "BMP 8 × 6, 24-bit");

  EXPECT_EQ(factsOf(iconFile({{iconDib(solid(16, kRed), 32)},
                              {iconDib(solid(32, kBlue), 32)},
                              {pngOf(solid(24, kGreen))}})),
            "ICO 32 × 32, 3 images");
  EXPECT_EQ(factsOf(iconFile({{iconDib(solid(16, kRed), 32)}})), "ICO 16 × 16");

  EXPECT_EQ(factsOf(redRectangle().bytes()), "WMF 100 × 50");

  QImage translucent(23, 17, QImage::Format_ARGB32);
  translucent.fill(qRgba(10, 20, 30, 128));
  EXPECT_EQ(factsOf(encoded(testImage(), "png")), "PNG 61 × 37, 24-bit");
  EXPECT_EQ(factsOf(encoded(translucent, "png")), "PNG 23 × 17, 32-bit");
  EXPECT_EQ(factsOf(encoded(testImage().convertToFormat(QImage::Format_Grayscale8), "png")),
            "PNG 61 × 37, 8-bit");

  const DecodeResult damaged = decodePicture(jpegOf(testImage()).left(100));
  EXPECT_FALSE(damaged.ok());
  // A failed decode leaves the facts empty.
  EXPECT_TRUE(damaged.facts.isEmpty());
}

// ---------------------------------------------------------------- SVG

namespace {

// Wraps `body` in an svg element with the given attributes, after an XML declaration.
QByteArray svgOf(const char *attributes, const char *body) {
  return QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" ") +
         attributes + ">" + body + "</svg>\n";
}

// Red from 0 to 20 across and 0 to 48 down, in user units.
const char kLeftHalfRed[] = "<rect x=\"0\" y=\"0\" width=\"20\" height=\"48\" fill=\"#ff0000\"/>";

} // namespace

TEST(SvgDecoder, DrawsAtItsOwnSizeOntoTransparency) {
  const DecodeResult result = decodePicture(svgOf("width=\"40\" height=\"20\"", kLeftHalfRed));
  ASSERT_TRUE(result.ok()) << describe(result);
  EXPECT_EQ(result.format, PictureFormat::Other);
  EXPECT_EQ(int(result.picture->type), int(Picture::Type::Icon));
  EXPECT_EQ(result.picture->size, QSize(40, 20));
  EXPECT_EQ(result.facts, QStringLiteral("SVG 40 \u00D7 20"));
  const QImage image = pictureImage(*result.picture);
  ASSERT_EQ(image.size(), QSize(40, 20));
  EXPECT_PIXEL(image, 2, 2, kRed);
  EXPECT_PIXEL(image, 19, 19, kRed);
  // Parts not drawn stay transparent, not white.
  EXPECT_EQ(image.pixelColor(21, 2).alpha(), 0);
  EXPECT_EQ(image.pixelColor(39, 19).alpha(), 0);
}

TEST(SvgDecoder, WithoutASizeTheViewBoxOrTheDefaultSizes) {
  // The viewBox 40 units wide shown at 80 pixels: the red is 40 wide.
  const DecodeResult boxed = decodePicture(svgOf("viewBox=\"0 0 40 24\"", kLeftHalfRed));
  ASSERT_TRUE(boxed.ok()) << describe(boxed);
  // With only a viewBox, its width and height become the size.
  EXPECT_EQ(boxed.picture->size, QSize(40, 24));
  const DecodeResult scaled =
      decodePicture(svgOf("width=\"80\" height=\"48\" viewBox=\"0 0 40 24\"", kLeftHalfRed));
  ASSERT_TRUE(scaled.ok()) << describe(scaled);
  EXPECT_EQ(scaled.picture->size, QSize(80, 48));
  // At 2 pixels a unit the 20-unit red band is 40 pixels wide, so x 38 is red and x 42 clear.
  EXPECT_PIXEL(scaled.picture->image, 38, 40, kRed);
  EXPECT_EQ(scaled.picture->image.pixelColor(42, 40).alpha(), 0);

  // Neither: a browser's 300 by 150, a user unit a pixel, the red still 20
  // wide; a percentage is no size either.
  for (const char *attributes : {"", "width=\"100%\" height=\"100%\"", "width=\"200\""}) {
    SCOPED_TRACE(attributes);
    const DecodeResult bare = decodePicture(svgOf(attributes, kLeftHalfRed));
    ASSERT_TRUE(bare.ok()) << describe(bare);
    // A lone width or percentages count as no size, so the result is 300 by 150, not 200 wide.
    EXPECT_EQ(bare.picture->size, QSize(300, 150));
    EXPECT_EQ(bare.facts, QStringLiteral("SVG 300 \u00D7 150"));
    EXPECT_PIXEL(bare.picture->image, 18, 40, kRed);
    EXPECT_EQ(bare.picture->image.pixelColor(22, 40).alpha(), 0);
    EXPECT_EQ(bare.picture->image.pixelColor(10, 60).alpha(), 0);
  }
}

TEST(SvgDecoder, LargeDrawingsAreDrawnSmallerAndDamagedOnesSayWhy) {
  const DecodeResult huge =
      decodePicture(svgOf("width=\"100000\" height=\"100000\"", kLeftHalfRed));
  EXPECT_FALSE(huge.ok());
  EXPECT_EQ(huge.format, PictureFormat::Other);
  EXPECT_TRUE(huge.error.startsWith(QStringLiteral("SVG: "))) << huge.error.toStdString();
  EXPECT_TRUE(huge.error.contains(QStringLiteral("100000 x 100000"))) << huge.error.toStdString();

  // Above the pixels the viewer takes, a drawing is drawn smaller.
  DecodeLimits small;
  // A quarter of the pixels halves each side, to 20 by 10.
  small.maxPixels = 40 * 20 / 4;
  const DecodeResult smaller = decodeSvg(svgOf("width=\"40\" height=\"20\"", kLeftHalfRed), small);
  ASSERT_TRUE(smaller.ok()) << describe(smaller);
  EXPECT_EQ(smaller.picture->image.size(), QSize(20, 10));
  EXPECT_NEAR(smaller.picture->scale, 0.5, 0.01);
  // At half scale the red band covers x 0 to 9.
  EXPECT_EQ(smaller.picture->image.pixel(3, 5), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(smaller.picture->image.pixel(17, 5)), 0);
  EXPECT_TRUE(smaller.facts.startsWith(QStringLiteral("SVG 40 × 20, shown at")))
      << smaller.facts.toStdString();

  for (const QByteArray &broken :
       {svgOf("width=\"40\" height=\"20\"", "<rect x=\"0\"").left(90),
        QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect></svg>"),
        QByteArray("not a drawing")}) {
    const DecodeResult result = decodeSvg(broken);
    EXPECT_FALSE(result.ok()) << broken.toStdString();
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("SVG: "))) << result.error.toStdString();
  }
  // Told by its content, a broken drawing fails as one.
  const DecodeResult cut =
      decodePicture(svgOf("width=\"40\" height=\"20\"", kLeftHalfRed).left(80));
  EXPECT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error.startsWith(QStringLiteral("SVG: "))) << cut.error.toStdString();
}

// ---------------------------------------------------------------- PDF

namespace {

// A PDF of `pages` pages of 144 by 108 points written by Qt: a red top-left
// quarter, and a blue square that moves from page to page.
QByteArray pdfOf(int pages) {
  // At 72 dpi one painter unit is one point. The red quarter is 72 by 54 points, and the blue
  // square moves 10 points a page.
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(
        QPageSize(QSizeF(144, 108), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
      // newPage comes before each page after the first.
      if (page > 0)
        writer.newPage();
      painter.fillRect(QRect(0, 0, 72, 54), QColor(kRed));
      painter.fillRect(QRect(80 + 10 * page, 60, 30, 30), QColor(kBlue));
    }
  }
  return out;
}

// pdftoppm's drawing of a PDF's first page at 96 dpi.
QImage pdftoppm(const QByteArray &pdf) {
  // Runs pdftoppm on page 1 at 96 dpi into a single PNG in a scratch directory. Failures are
  // recorded and give a null image.
  const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (program.isEmpty()) {
    ADD_FAILURE() << "pdftoppm not found: install poppler-utils (scripts/install-deps)";
    return QImage();
  }
  quillon::test::ScratchDir scratch;
  QFile file(scratch.file(QStringLiteral("in.pdf")));
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
    ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
    return QImage();
  }
  file.close();
  QProcess process;
  process.start(program, {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"),
                          QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                          QStringLiteral("-png"), QStringLiteral("-singlefile"), file.fileName(),
                          scratch.file(QStringLiteral("out"))});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << "pdftoppm failed: " << process.readAllStandardError().toStdString();
    return QImage();
  }
  QImage image(scratch.file(QStringLiteral("out.png")));
  EXPECT_FALSE(image.isNull()) << "pdftoppm wrote no PNG";
  return image.convertToFormat(QImage::Format_RGB32);
}

// A PDF written object by object, with its cross-reference table.
QByteArray pdfWithObjects(const std::vector<QByteArray> &objects, const QByteArray &trailer) {
  // Objects are numbered from 1 in order, so the first must be the catalogue that the trailer's
  // /Root names. Offsets are recorded as each object is written and listed in the cross-reference
  // table after the free entry 0, and startxref points at that table.
  QByteArray out("%PDF-1.4\n");
  std::vector<qsizetype> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n";
  out += "0000000000 65535 f \n";
  for (const qsizetype offset : offsets)
    out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1)) +
         " /Root 1 0 R " + trailer + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

} // namespace

TEST(PdfDecoder, FirstPageAsPdftoppmDrawsIt) {
  const QByteArray pdf = pdfOf(3);
  const DecodeResult result = decodePicture(pdf);
  ASSERT_TRUE(result.ok()) << describe(result);
  EXPECT_EQ(result.format, PictureFormat::Other);
  EXPECT_EQ(int(result.picture->type), int(Picture::Type::Bitmap));
  // 144 by 108 points at 96 dpi is 192 by 144 pixels.
  EXPECT_EQ(result.picture->size, QSize(192, 144));
  EXPECT_EQ(result.facts, QStringLiteral("PDF, 3 pages, page 1 144 \u00D7 108 pt"));
  const QImage image = pictureImage(*result.picture);
  EXPECT_PIXEL(image, 5, 5, kRed);
  EXPECT_PIXEL(image, 150, 10, kWhite);
  EXPECT_PIXEL(image, 120, 100, kBlue);
  // Checked pixel for pixel against pdftoppm's drawing of the same page.
  EXPECT_TRUE(sameColours(image.convertToFormat(QImage::Format_RGB32), pdftoppm(pdf)));

  const DecodeResult one = decodePicture(pdfOf(1));
  ASSERT_TRUE(one.ok()) << describe(one);
  EXPECT_EQ(one.facts, QStringLiteral("PDF, 1 page, page 1 144 \u00D7 108 pt"));
}

TEST(PdfDecoder, APageAboveThePixelBoundIsDrawnSmaller) {
  DecodeLimits limits;
  limits.maxPixels = 10000;
  const DecodeResult result = decodePdf(pdfOf(1), limits);
  ASSERT_TRUE(result.ok()) << describe(result);
  const Picture &picture = *result.picture;
  // The page is drawn as large as the bound allows: more than 9000 pixels, but no more than 10000.
  EXPECT_LE(qint64(picture.size.width()) * picture.size.height(), 10000);
  EXPECT_GT(qint64(picture.size.width()) * picture.size.height(), 9000);
  EXPECT_LT(picture.scale, 1.0);
  // Dividing by the scale gives back the full 192 by 144.
  EXPECT_NEAR(picture.size.width() / picture.scale, 192, 2);
  EXPECT_NEAR(picture.size.height() / picture.scale, 144, 2);
  EXPECT_EQ(picture.image.size(), picture.size);
  EXPECT_PIXEL(picture.image, 3, 3, kRed);
  EXPECT_TRUE(
      result.facts.startsWith(QStringLiteral("PDF, 1 page, page 1 144 \u00D7 108 pt, shown at ")))
      << result.facts.toStdString();
}

TEST(PdfDecoder, EncryptedAndDamagedDocumentsSayWhy) {
  const std::vector<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') + "> /U <" +
          QByteArray(64, 'b') + "> >>",
  };
  // The encrypted variant's trailer needs this ID pair.
  const QByteArray id = "<" + QByteArray(32, '1') + ">";
  const QByteArray plain = pdfWithObjects({objects[0], objects[1], objects[2]}, "");
  const DecodeResult readable = decodePicture(plain);
  ASSERT_TRUE(readable.ok()) << describe(readable);
  // A 100-point MediaBox at 96 dpi is 100 * 96 / 72 = 133.3 pixels, shown as 133.
  EXPECT_EQ(readable.picture->size, QSize(133, 133));

  const DecodeResult locked =
      decodePicture(pdfWithObjects(objects, "/Encrypt 4 0 R /ID [" + id + id + "]"));
  EXPECT_FALSE(locked.ok());
  EXPECT_EQ(locked.format, PictureFormat::Other);
  EXPECT_TRUE(locked.error.startsWith(QStringLiteral("PDF: "))) << locked.error.toStdString();
  EXPECT_TRUE(locked.error.contains(QStringLiteral("password"))) << locked.error.toStdString();

  // Only a header; a header and an end marker; and a catalogue whose pages object does not exist.
  for (const QByteArray &damaged : {QByteArray("%PDF-1.7\n"), QByteArray("%PDF-1.4\n%%EOF\n"),
                                    pdfWithObjects({objects[0]}, "")}) {
    const DecodeResult result = decodePicture(damaged);
    EXPECT_FALSE(result.ok()) << damaged.toStdString();
    EXPECT_EQ(result.format, PictureFormat::Other);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("PDF: "))) << result.error.toStdString();
  }
}

// ---------------------------------------------------------------- by content, scaled

// A picture by content above the pixel bound whose whole fits Qt's
// allocation limit is read smaller; the 30000 by 30000 one above is not.
TEST(PicturesByContent, PicturesAboveThePixelBoundAreReadSmaller) {
  DecodeLimits limits;
  limits.maxPixels = 1000;
  // 61 by 37 is 2257 pixels, above the bound of 1000, so the picture is read smaller.
  const DecodeResult result = decodeByContent(encoded(testImage(), "png"), limits);
  ASSERT_TRUE(result.ok()) << describe(result);
  const Picture &picture = *result.picture;
  EXPECT_LE(qint64(picture.size.width()) * picture.size.height(), 1000);
  EXPECT_EQ(picture.image.size(), picture.size);
  EXPECT_LT(picture.scale, 1.0);
  EXPECT_NEAR(picture.size.width() / picture.scale, 61, 2);
  EXPECT_NEAR(picture.size.height() / picture.scale, 37, 2);
  EXPECT_TRUE(result.facts.startsWith(QStringLiteral("PNG 61 \u00D7 37, 24-bit, shown at ")))
      << result.facts.toStdString();
  // The top left stays dark red and blue; the bottom right bright.
  const QColor first = picture.image.pixelColor(0, 0);
  const QColor last = picture.image.pixelColor(picture.size.width() - 1, picture.size.height() - 1);
  // testImage is dark at the top left and bright at the bottom right, whatever the scale.
  EXPECT_LT(first.red() + first.green(), 60) << colourText(first);
  EXPECT_GT(last.red() + last.green(), 400) << colourText(last);
}

// Qt's WebP and TIFF plugins read only whole pictures; QImageReader scales
// those after the read, so a fitted view gets them smaller too.
TEST(PicturesByContent, PicturesOfPluginsWithoutAScaledReadAreReadSmaller) {
  for (const char *format : {"webp", "tiff"}) {
    DecodeLimits limits;
    limits.maxPixels = 1000;
    const DecodeResult result = decodeByContent(encoded(testImage(), format, 100), limits);
    ASSERT_TRUE(result.ok()) << format << ": " << describe(result);
    const Picture &picture = *result.picture;
    EXPECT_LE(qint64(picture.size.width()) * picture.size.height(), 1000) << format;
    EXPECT_EQ(picture.image.size(), picture.size) << format;
    EXPECT_LT(picture.scale, 1.0) << format;
    EXPECT_NEAR(picture.size.width() / picture.scale, 61, 2) << format;
    EXPECT_NEAR(picture.size.height() / picture.scale, 37, 2) << format;
    const QColor last =
        picture.image.pixelColor(picture.size.width() - 1, picture.size.height() - 1);
    EXPECT_GT(last.red() + last.green(), 400) << format << ": " << colourText(last);
  }
}

// Qt's own default refuses pictures of more than 128 MB; the viewer's bound
// of 64 megapixels (256 MB) is the one that counts, whole or fitted.
TEST(PicturesByContent, PicturesUpToTheViewersBoundAreReadAboveQtsDefaultLimit) {
  QImage large(9000, 4000, QImage::Format_RGB32);
  large.fill(qRgb(10, 200, 30));
  const QByteArray tiff = encoded(large, "tiff");
  // Releasing the source frees its 144 million bytes before the decode.
  large = QImage();
  // 9000 by 4000 is 36 megapixels, 144 million bytes at 32 bits: above Qt's default, under the
  // viewer's 64 megapixels.
  const DecodeResult whole = decodeByContent(tiff);
  ASSERT_TRUE(whole.ok()) << describe(whole);
  EXPECT_EQ(whole.picture->size, QSize(9000, 4000));
  EXPECT_EQ(whole.picture->image.pixel(8999, 3999), qRgb(10, 200, 30));
  DecodeLimits fitted;
  // A full-HD bound fits the picture into at most 2073600 pixels.
  fitted.maxPixels = 1920 * 1080;
  const DecodeResult smaller = decodeByContent(tiff, fitted);
  ASSERT_TRUE(smaller.ok()) << describe(smaller);
  EXPECT_LE(qint64(smaller.picture->size.width()) * smaller.picture->size.height(), 1920 * 1080);
}
