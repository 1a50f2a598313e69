#include "viewer/Content.h"

#include <gtest/gtest.h>

#include <QByteArrayList>

using namespace quillon::viewer;

namespace {

QByteArray zipWith(const QByteArrayList &names) {
  QByteArray zip;
  for (const QByteArray &name : names) {
    QByteArray header("PK\x03\x04", 4);
    header += QByteArray(26, '\0'); // a local header: the name's length at 26
    header[26] = char(name.size());
    zip += header + name + QByteArray(40, 'x'); // and some "compressed" bytes
  }
  return zip;
}

struct Case {
  QByteArray bytes;
  ContentKind kind;
  const char *suffix;
};

TEST(ContentTest, KindAndExtensionComeFromTheFirstBytes) {
  const Case cases[] = {
      // The viewer's own pictures, by their signatures.
      {QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10), ContentKind::Picture, "jpg"},
      {"GIF89a\x01\0", ContentKind::Picture, "gif"},
      {"BM6\0\0\0", ContentKind::Picture, "bmp"},
      {QByteArray("\xd7\xcd\xc6\x9a\0\0", 6), ContentKind::Picture, "wmf"},
      {QByteArray("\0\0\x01\0\x01\0", 6), ContentKind::Picture, "ico"},
      // Further pictures and documents, by the MIME database.
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", ContentKind::Picture, "png"},
      {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), ContentKind::Picture, "webp"},
      {QByteArray("II*\0\x08\0\0\0", 8), ContentKind::Picture, "tif"},
      {QByteArray("MM\0*\0\0\0\x08", 8), ContentKind::Picture, "tif"},
      {QByteArray("\0\0\0\x1c"
                  "ftypavif",
                  12),
       ContentKind::Picture, "avif"},
      {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", ContentKind::Drawing,
       "svg"},
      {"%PDF-1.7\n", ContentKind::Pdf, "pdf"},
      {"{\\rtf1\\ansi hello}", ContentKind::Rtf, "rtf"},
      {zipWith({"[Content_Types].xml", "_rels/.rels", "word/document.xml"}), ContentKind::Other,
       "docx"},
      {zipWith({"[Content_Types].xml", "xl/workbook.xml"}), ContentKind::Other, "xlsx"},
      {zipWith({"[Content_Types].xml", "ppt/presentation.xml"}), ContentKind::Other, "pptx"},
      {zipWith({"readme.txt"}), ContentKind::Other, "zip"},
      {QByteArray("\x1f\x8b\x08\0", 4), ContentKind::Other, "gz"},
      // Text: with a byte-order mark whatever follows, else without
      // control characters.
      {"plain text\r\nline two\t\n", ContentKind::Text, "txt"},
      {"\xcf\xf0\xe8\xe2\xe5\xf2", ContentKind::Text, "txt"}, // Windows-1251
      {"Привет", ContentKind::Text, "txt"},
      {"<html><body>a page</body></html>", ContentKind::Text, "html"},
      {QByteArray("\xef\xbb\xbfhi", 5), ContentKind::Text, "txt"},
      {QByteArray("\xff\xfeh\0i\0", 6), ContentKind::Text, "txt"},
      {QByteArray("\xfe\xff\0h\0i", 6), ContentKind::Text, "txt"},
      {QByteArray("\xff\xfe\0\0h\0\0\0", 8), ContentKind::Text, "txt"},
      {QByteArray("\0\0\xfe\xff\0\0\0h", 8), ContentKind::Text, "txt"},
      {QByteArray("text\0with a zero", 16), ContentKind::Other, "bin"},
      {QByteArray(100, 'a') + '\x01', ContentKind::Other, "bin"},
      {"\x01\x02\x03", ContentKind::Other, "bin"},
      // Runs of small bytes the MIME database guesses to be TGA.
      {QByteArray(10000, '\x01'), ContentKind::Other, "bin"},
      {"", ContentKind::Other, "bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes.left(16).toHex(' ').toStdString());
    const Content content = contentOf(c.bytes);
    EXPECT_EQ(content.kind, c.kind);
    EXPECT_EQ(content.suffix, QLatin1String(c.suffix));
    EXPECT_FALSE(content.mimeType.isEmpty());
  }
  // Only the first bytes are looked at: a control character further on
  // does not make a text binary.
  EXPECT_EQ(contentOf(QByteArray(kContentProbeBytes, 'a') + '\x01').kind, ContentKind::Text);
}

} // namespace
