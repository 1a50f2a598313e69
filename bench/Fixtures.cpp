/*
 * Makes test inputs for benchmarks: files of random bytes, a PostgreSQL binary COPY file wrapping
 * one value, and in-memory pictures and documents as JPEG, other Qt image formats, GIF, BMP, SVG,
 * RTF and WMF. Every generator draws from Random with a fixed seed, so the same arguments give the
 * same bytes on each run. PhotoRows feeds photograph-like pixels to both the libjpeg path and the
 * QImageWriter path, and sameBytes checks a stored copy against its source. Failures throw
 * std::runtime_error through failed.
 */
#include "bench/Fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace quillon::bench {

namespace {

// Every failure ends the benchmark with a std::runtime_error carrying the message.
[[noreturn]] void failed(const QString &message) {
  throw std::runtime_error(message.toStdString());
}

// xorshift64*: fast and good enough to defeat compression.
class Random {
public:
  // The odd multiplier maps distinct seeds to distinct states, so nearby seeds such as 1 and 2
  // start from unrelated states.
  explicit Random(quint64 seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  quint64 next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }

private:
  quint64 state_;
};

// A little-endian 16-bit word, the byte order WMF uses.
void appendWord(QByteArray &bytes, std::uint16_t word) {
  bytes.append(char(word & 0xFF));
  bytes.append(char(word >> 8));
}

// Writes the low count bytes of value, most significant first, as the COPY header fields need.
void appendBigEndian(QByteArray &bytes, quint64 value, int count) {
  for (int i = count - 1; i >= 0; --i)
    bytes.append(char((value >> (8 * i)) & 0xFF));
}

// giflib's output callback: UserData is the QByteArray given to EGifOpen, and returning the full
// length reports every byte as written.
int appendGifBytes(GifFileType *gif, const GifByteType *data, int length) {
  static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
  return length;
}

} // namespace

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    failed(QStringLiteral("cannot write %1").arg(path));
}

void writeRandomFile(const QString &path, qint64 size, quint64 seed) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    failed(QStringLiteral("cannot create %1").arg(path));
  Random random(seed);
  // 2^17 words of 8 bytes make 1 MiB, refilled with fresh random words for each block so no block
  // repeats.
  std::vector<quint64> block(1 << 17); // 1 MB
  qint64 left = size;
  while (left > 0) {
    for (quint64 &word : block)
      word = random.next();
    // The last block is cut short: a size of 2.5 MiB writes two full blocks and half of a third.
    const qint64 n = qMin<qint64>(left, qint64(block.size() * sizeof(quint64)));
    if (file.write(reinterpret_cast<const char *>(block.data()), n) != n)
      failed(QStringLiteral("cannot write %1").arg(path));
    left -= n;
  }
}

void writeCopyFile(const QString &valuePath, const QString &copyPath) {
  QFile in(valuePath);
  QFile out(copyPath);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
    failed(QStringLiteral("cannot copy %1 to %2").arg(valuePath, copyPath));
  // The 11-byte signature, flags, extension length, field count and the value's length make a
  // 25-byte head, which the assertion checks against kCopyValueOffset, where the value starts.
  QByteArray head("PGCOPY\n\377\r\n\0", 11);
  appendBigEndian(head, 0, 4); // flags
  appendBigEndian(head, 0, 4); // header extension length
  appendBigEndian(head, 1, 2); // fields in the tuple
  // The value's length is a 32-bit field.
  appendBigEndian(head, quint64(in.size()), 4);
  Q_ASSERT(head.size() == kCopyValueOffset);
  out.write(head);
  while (!in.atEnd())
    if (out.write(in.read(1 << 20)) < 0)
      failed(QStringLiteral("cannot write %1").arg(copyPath));
  QByteArray trailer;
  appendBigEndian(trailer, 0xFFFF, 2); // -1: no more tuples
  if (out.write(trailer) != 2)
    failed(QStringLiteral("cannot write %1").arg(copyPath));
}

// Compares all of a with b from offset. With a negative length a must fill b to its end; otherwise
// a must be exactly length bytes and b must hold them. A 10-byte value in a 37-byte COPY file (25
// head, 10 value, 2 trailer) matches with offset 25 and length 10, but not with length -1, since
// 37 - 25 is 12.
bool sameBytes(const QString &a, const QString &b, qint64 offset, qint64 length) {
  QFile fa(a);
  QFile fb(b);
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
    return false;
  if (length < 0) {
    length = fa.size();
    if (fb.size() - offset != length)
      return false;
  } else if (fa.size() != length || fb.size() < offset + length) {
    return false;
  }
  if (!fb.seek(offset))
    return false;
  while (length > 0) {
    // Compared in 1 MiB pieces; a short read of either file fails the comparison.
    const qint64 n = qMin<qint64>(length, 1 << 20);
    const QByteArray x = fa.read(n);
    const QByteArray y = fb.read(n);
    if (x.size() != n || x != y)
      return false;
    length -= n;
  }
  return true;
}

namespace {

// Rows of a photograph-like picture: separable waves make smooth shapes;
// the noise stands for a sensor's.
class PhotoRows {
public:
  // Each channel's horizontal and vertical waves, with their own frequencies and phases, are
  // computed once per column and row, so fill only combines table entries.
  PhotoRows(int width, int height)
      : width_(width), wx_(size_t(width) * 3), wy_(size_t(height) * 3), random_(7) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        wx_[at(x, c)] = std::sin(x * (0.004 + 0.003 * c) + c);
    for (int y = 0; y < height; ++y)
      for (int c = 0; c < 3; ++c)
        wy_[at(y, c)] = std::cos(y * (0.005 + 0.002 * c) + 2 * c);
  }

  // Row `y` as RGB triplets.
  void fill(int y, unsigned char *row) {
    for (int x = 0; x < width_; ++x) {
      const quint64 noise = random_.next();
      for (int c = 0; c < 3; ++c) {
        // 128 plus at most 60 and 40 of wave keeps the base within 28 to 228; four noise bits per
        // channel, minus 8, add -8 to +7.
        const double base = 128 + 60 * wx_[at(x, c)] * wy_[at(y, c)] + 40 * wy_[at(y, (c + 1) % 3)];
        const int value = int(base) + int((noise >> (c * 8)) & 15) - 8;
        row[at(x, c)] = static_cast<unsigned char>(std::clamp(value, 0, 255));
      }
    }
  }

private:
  // An interleaved index, element c of item i, used for both the wave tables and the RGB rows.
  static size_t at(int i, int c) { return size_t(i) * 3 + size_t(c); }

  int width_;
  std::vector<double> wx_, wy_;
  // Seeded 7, so every picture of one size gets the same noise.
  Random random_;
};

} // namespace

QByteArray makeJpeg(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer; it is copied into a QByteArray and released with
  // std::free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Quality 90, with baseline-compatible quantisation tables.
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);

  PhotoRows photo(width, height);
  std::vector<unsigned char> row(size_t(width) * 3);
  // Scanlines are fed one at a time, in order, with the one row buffer refilled each time.
  while (info.next_scanline < info.image_height) {
    photo.fill(int(info.next_scanline), row.data());
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
  std::free(buffer);
  return bytes;
}

QByteArray makePhoto(int width, int height, const char *format) {
  // RGB888 lays out each scanline as RGB triplets, the layout fill writes.
  QImage image(width, height, QImage::Format_RGB888);
  if (image.isNull())
    failed(QStringLiteral("no memory for a %1 x %2 picture").arg(width).arg(height));
  PhotoRows photo(width, height);
  for (int y = 0; y < height; ++y)
    photo.fill(y, image.scanLine(y));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // TIFF: LZW, as scanners and cameras write it; WebP lossy at the JPEG's
  // quality of 90 (Qt's 75 smooths the noise away: 1 bit a pixel); PNG at
  // Qt's zlib level.
  if (qstrcmp(format, "tiff") == 0)
    writer.setCompression(1);
  if (qstrcmp(format, "webp") == 0)
    writer.setQuality(90);
  if (!writer.write(image))
    failed(QStringLiteral("cannot write a %1 picture: %2")
               .arg(QLatin1String(format), writer.errorString()));
  return bytes;
}

QByteArray randomBytes(qint64 size, quint64 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  Random random(seed);
  // Eight bytes per step; the final step copies only what is left, e.g. 3 bytes for a size of 19,
  // and a size of 0 gives an empty array.
  for (qint64 i = 0; i < size; i += 8) {
    const quint64 word = random.next();
    std::memcpy(bytes.data() + i, &word, size_t(std::min<qint64>(8, size - i)));
  }
  return bytes;
}

QByteArray makeSvg(int width, int height, int shapes) {
  QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                  "height=\"%2\" viewBox=\"0 0 %1 %2\">\n"
                                  "<rect width=\"%1\" height=\"%2\" fill=\"#f4f0e8\"/>\n")
                       .arg(width)
                       .arg(height)
                       .toUtf8();
  // A fixed seed, so the drawing is the same on every call with the same arguments.
  Random random(17);
  for (int i = 0; i < shapes; ++i) {
    const int x = int(random.next() % quint64(width));
    const int y = int(random.next() % quint64(height));
    // Six zero-padded hex digits from the low 24 bits.
    const QString colour =
        QStringLiteral("#%1").arg(random.next() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    // Shapes cycle through a rectangle, a translucent circle, a curved path and a text label.
    switch (i % 4) {
    case 0:
      svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"40\" height=\"25\" fill=\"%3\" "
                            "stroke=\"black\"/>\n")
                 .arg(x)
                 .arg(y)
                 .arg(colour)
                 .toUtf8();
      break;
    case 1:
      svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"18\" fill=\"%3\" "
                            "fill-opacity=\"0.6\"/>\n")
                 .arg(x)
                 .arg(y)
                 .arg(colour)
                 .toUtf8();
      break;
    case 2:
      svg += QStringLiteral("<path d=\"M%1 %2 q30 -40 60 0 t60 0\" stroke=\"%3\" "
                            "stroke-width=\"3\" fill=\"none\"/>\n")
                 .arg(x)
                 .arg(y)
                 .arg(colour)
                 .toUtf8();
      break;
    default:
      svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"14\" fill=\"%3\">label "
                            "%4</text>\n")
                 .arg(x)
                 .arg(y)
                 .arg(colour)
                 .arg(i)
                 .toUtf8();
      break;
    }
  }
  svg += "</svg>\n";
  return svg;
}

QByteArray makeRtf(int paragraphs) {
  // A header with two fonts and a colour table whose second entry is the red that \cf2 uses.
  QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}"
                   "{\\colortbl;\\red0\\green0\\blue0;\\red200\\green30\\blue30;}\n";
  for (int i = 0; i < paragraphs; ++i) {
    // Fonts alternate by paragraph, and every paragraph holds bold, italic and coloured runs.
    rtf += "\\pard\\f" + QByteArray::number(i % 2) + "\\fs24 Paragraph " + QByteArray::number(i) +
           ": {\\b a bold part} and {\\i an italic one}, {\\cf2 a red word}, then plain words "
           "such as a letter or a report holds.\\par\n";
  }
  rtf += "}";
  return rtf;
}

QByteArray makeJpegOfSize(qint64 size) {
  int side = 64;
  QByteArray jpeg = makeJpeg(side, side);
  // Grows the side by 7/5, each new picture 4:3 in shape, until it is at least half the target:
  // 64, 89, 124 and so on.
  while (jpeg.size() * 2 < size) {
    side = side * 7 / 5;
    jpeg = makeJpeg(side, side * 3 / 4);
  }
  while (jpeg.size() > size - 4) { // a comment segment takes at least 4 bytes
    side = side * 9 / 10;
    jpeg = makeJpeg(side, side * 3 / 4);
  }
  // Comment segments after the start marker, each at most 65535 bytes long
  // with its length field.
  QByteArray padding;
  qint64 missing = size - jpeg.size();
  while (missing > 0) {
    // A segment is at most 65537 bytes: a 2-byte marker, a 2-byte length and 65533 bytes of body,
    // making the length field 65535. If 1 to 3 bytes would remain, too few for a segment, this one
    // gives up 4: 65539 missing becomes segments of 65533 and 6.
    qint64 segment = qMin<qint64>(missing, 65537);
    if (missing - segment > 0 && missing - segment < 4)
      segment -= 4; // leaves room for one more whole segment
    const qint64 body = segment - 4;
    padding.append(char(0xFF));
    padding.append(char(0xFE));
    // The length field counts itself but not the marker.
    appendBigEndian(padding, quint64(body + 2), 2);
    padding.append(QByteArray(body, 'q'));
    missing -= segment;
  }
  // Offset 2 is just past the two-byte start marker.
  jpeg.insert(2, padding);
  return jpeg;
}

QByteArray makeGif(int width, int height) {
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i)
    colours[size_t(i)] = {GifByteType(i), GifByteType((i * 7) & 255), GifByteType(255 - i)};
  ColorMapObject *map = GifMakeMapObject(256, colours.data());
  QByteArray bytes;
  int error = 0;
  GifFileType *gif = EGifOpen(&bytes, appendGifBytes, &error);
  if (!gif || !map)
    failed(QStringLiteral("cannot write a GIF: %1").arg(GifErrorString(error)));
  // 8 bits of colour resolution and background index 0; the image covers the whole screen and has
  // no local palette.
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  Random random(11);
  std::vector<GifByteType> line(static_cast<size_t>(width));
  for (int y = 0; ok && y < height; ++y) {
    for (int x = 0; x < width; ++x)
      line[size_t(x)] = GifByteType(((x / 9) ^ (y / 7)) + ((random.next() & 63) == 0 ? 1 : 0));
    ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
  }
  GifFreeMapObject(map);
  // Closing flushes and frees the handle, so it is done even after a failed line.
  if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
    failed(QStringLiteral("cannot write a GIF: %1").arg(GifErrorString(error)));
  return bytes;
}

QByteArray makeBmp(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    uchar *line = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      // Red and green ramp across and down; blue is the XOR of the coordinates.
      line[3 * x] = uchar(x * 255 / width);
      line[3 * x + 1] = uchar(y * 255 / height);
      line[3 * x + 2] = uchar((x ^ y) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image))
    failed(QStringLiteral("cannot write a BMP: %1").arg(writer.errorString()));
  return bytes;
}

QByteArray makeWmf(int width, int height, int shapes) {
  QByteArray records;
  std::uint32_t words = 0;
  std::uint32_t largest = 0;
  // A record is a 32-bit size in words, counting its 3 header words and its parameters, then the
  // function and its 16-bit parameters. words sums the sizes and largest keeps the biggest, both
  // needed by the header.
  const auto record = [&](std::uint16_t function, std::initializer_list<int> params) {
    const auto size = std::uint32_t(3 + params.size());
    appendWord(records, std::uint16_t(size & 0xFFFF));
    appendWord(records, std::uint16_t(size >> 16));
    appendWord(records, function);
    for (int p : params)
      appendWord(records, std::uint16_t(std::int16_t(p)));
    words += size;
    largest = std::max(largest, size);
  };
  record(0x020B, {0, 0});          // SetWindowOrg
  record(0x020C, {height, width}); // SetWindowExt
  Random random(13);
  for (int i = 0; i < shapes; ++i) {
    const auto colour = std::uint32_t(random.next() & 0xFFFFFF);
    // Each shape creates a pen and a brush and selects them as objects 0 and 1, then deletes both
    // after drawing so the indices are free for the next shape. Pen width cycles from 1 to 3, and
    // the brush takes the complement of the pen colour.
    record(0x02FA, {0, 1 + i % 3, 0, int(colour & 0xFFFF), int(colour >> 16)}); // CreatePen
    record(0x012D, {0});                                                        // SelectObject
    record(0x02FC, {0, int(~colour & 0xFFFF), int((~colour >> 16) & 0xFF), 0}); // CreateBrush
    record(0x012D, {1});
    // Positions keep a 40-pixel margin so each shape fits inside the picture.
    const int x = int(random.next() % quint64(width - 40));
    const int y = int(random.next() % quint64(height - 40));
    switch (i % 3) {
    case 0:
      // WMF stores parameters in reverse, so Rectangle gets bottom, right, top, left.
      record(0x041B, {y + 30, x + 40, y, x}); // Rectangle
      break;
    case 1:
      record(0x0418, {y + 36, x + 30, y, x}); // Ellipse
      break;
    default:
      // The first parameter is the point count, 3, followed by the points.
      record(0x0324, {3, x, y + 30, x + 20, y, x + 40, y + 30}); // Polygon
      break;
    }
    record(0x01F0, {0}); // DeleteObject
    record(0x01F0, {1});
  }
  record(0x0000, {}); // EOF

  QByteArray bytes;
  std::vector<std::uint16_t> header{
      0xCDD7, 0x9AC6, 0, 0, 0, std::uint16_t(width), std::uint16_t(height), 96, 0, 0};
  // The checksum is the XOR of the ten words before it.
  std::uint16_t checksum = 0;
  for (std::uint16_t word : header)
    checksum ^= word;
  header.push_back(checksum);
  for (std::uint16_t word : header)
    appendWord(bytes, word);
  // The size in words counts the 9 header words that follow and every record, but not the words
  // written before them.
  const std::uint32_t total = 9 + words;
  for (std::uint16_t word :
       {std::uint16_t(1), std::uint16_t(9), std::uint16_t(0x0300), std::uint16_t(total & 0xFFFF),
        std::uint16_t(total >> 16), std::uint16_t(2), std::uint16_t(largest & 0xFFFF),
        std::uint16_t(largest >> 16), std::uint16_t(0)})
    appendWord(bytes, word);
  bytes.append(records);
  return bytes;
}

} // namespace quillon::bench
