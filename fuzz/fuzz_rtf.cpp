// libFuzzer target: reading any bytes as RTF or as plain text must not
// crash, hang or take more than linear time; a document's pictures are all
// there to draw and together within their bound.
#include "viewer/RtfReader.h"
#include "viewer/TextValue.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void check(const QTextDocument &document) {
  (void)document.toPlainText();
  qint64 pictureBytes = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat())
        continue;
      const QTextImageFormat image = format.toImageFormat();
      const QImage drawn =
          document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
      if (drawn.isNull())
        broken("an image in the document has no picture");
      if (image.width() < 1 || image.height() < 1)
        broken("an image is shown at no size");
      pictureBytes += drawn.sizeInBytes() * it.fragment().length();
    }
  if (pictureBytes > quillon::viewer::kMaxRtfPictureBytes)
    broken("the pictures take more than their bound");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace quillon::viewer;
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  if (auto document = readRtf(bytes)) {
    check(**document);
  } else {
    // Most mutations lose the prefix; read the body anyway so they still
    // reach the parser.
    if (auto prefixed = readRtf(QByteArray("{\\rtf1 ") + bytes))
      check(**prefixed);
  }
  // Every line end, whatever its form, comes out as '\n'.
  if (plainTextOf(bytes).contains(u'\r'))
    std::abort();
  return 0;
}
