// quillon-render, run as a program on values of every kind.
#include "support/EncodedImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// One run of the tool: its exit status, its trimmed standard output, its standard error, and the
// PNG it wrote. The image is null when no file was written.
struct Rendered {
  int status = -1;
  QString out;
  QString err;
  QImage image;
};

class RenderTest : public testing::Test {
protected:
  // Writes `value` to a file in the test's temporary directory. It then runs the tool with that
  // file, the PNG path and any extra arguments, and allows the run one minute.
  Rendered render(const QByteArray &value, const QStringList &more = {}) {
    const QString in = dir_.filePath(QStringLiteral("value"));
    const QString png = dir_.filePath(QStringLiteral("out.png"));
    // The previous run's PNG is removed first, so a run that writes nothing leaves a null image
    // instead of an older picture; WhatCannotBeDrawnIsSaidAndNothingIsWritten depends on this.
    QFile::remove(png);
    QFile file(in);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(value);
    file.close();
    QProcess tool;
    tool.start(QStringLiteral(QUILLON_RENDER), QStringList{in, png} + more);
    EXPECT_TRUE(tool.waitForFinished(60000));
    // Standard output is trimmed so that tests can compare its one line exactly. Standard error is
    // kept whole, for failure messages.
    Rendered run{tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
                 QString::fromUtf8(tool.readAllStandardError()), QImage(png)};
    return run;
  }

  QTemporaryDir dir_;
};

using quillon::test::encoded;

TEST_F(RenderTest, PicturesAreDrawnWholeAtTheirOwnSize) {
  QImage picture(300, 120, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter(&picture).fillRect(0, 0, 10, 10, Qt::red);
  const Rendered png = render(encoded(picture, "PNG"));
  ASSERT_EQ(png.status, 0) << png.err.toStdString();
  // The decoded output is converted to RGB32 first, so the comparison does not depend on the pixel
  // format the PNG was saved in.
  EXPECT_EQ(png.image.convertToFormat(QImage::Format_RGB32), picture);
  EXPECT_TRUE(png.out.startsWith(QStringLiteral("PNG 300 × 120"))) << png.out.toStdString();

  const Rendered svg = render("<svg xmlns='http://www.w3.org/2000/svg' width='50' height='20'>"
                              "<rect width='50' height='20' fill='#0000ff'/></svg>");
  ASSERT_EQ(svg.status, 0) << svg.err.toStdString();
  EXPECT_EQ(svg.image.size(), QSize(50, 20));
  // Masking with 0xffffff drops the alpha byte, so only the colour is compared.
  EXPECT_EQ(svg.image.pixel(25, 10) & 0xffffff, 0x0000ffu);
}

TEST_F(RenderTest, TextIsLaidOutAtTheWidthAskedAndOtherBytesAsHex) {
  // The extra argument is the layout width in pixels, and the image comes back exactly that wide.
  const Rendered text = render("first line\nsecond line\n", {QStringLiteral("250")});
  ASSERT_EQ(text.status, 0) << text.err.toStdString();
  EXPECT_EQ(text.image.width(), 250);
  EXPECT_EQ(text.out, QStringLiteral("Текст UTF-8, 2 строки"));
  // Black glyphs on white.
  bool inked = false;
  // A pixel darker than grey 100 counts as ink; both loops stop at the first one found.
  for (int y = 0; y < text.image.height() && !inked; ++y)
    for (int x = 0; x < text.image.width() && !inked; ++x)
      inked = qGray(text.image.pixel(x, y)) < 100;
  EXPECT_TRUE(inked);

  const Rendered rtf = render("{\\rtf1 {\\b bold} text}");
  ASSERT_EQ(rtf.status, 0);
  EXPECT_EQ(rtf.out, QStringLiteral("Документ RTF"));

  const QByteArray bytes(10000, '\x01');
  const Rendered hex = render(bytes);
  ASSERT_EQ(hex.status, 0) << hex.err.toStdString();
  EXPECT_EQ(hex.out, QStringLiteral("application/octet-stream"));
  // 32 bytes make two rows of 16, the reference for the height that one row takes.
  const Rendered shortHex = render(bytes.left(32));
  // Only the first 4096 bytes are drawn: 256 rows, against 2.
  EXPECT_EQ(hex.image.height(), 128 * shortHex.image.height());
}

TEST_F(RenderTest, WhatCannotBeDrawnIsSaidAndNothingIsWritten) {
  // A JPEG signature followed by zeros is recognised as a picture but cannot be decoded. The tool
  // must exit with 1, say so on standard error and write no PNG.
  const Rendered damaged = render(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, '\0'));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(damaged.image.isNull());
  EXPECT_TRUE(damaged.err.contains(QStringLiteral("cannot be drawn"))) << damaged.err.toStdString();
  // A width that is not a number, or is zero, is a usage error. It exits with 2, which keeps it
  // apart from the 1 of a value that cannot be drawn.
  EXPECT_EQ(render("x", {QStringLiteral("wide")}).status, 2);
  EXPECT_EQ(render("x", {QStringLiteral("0")}).status, 2);
}

} // namespace
