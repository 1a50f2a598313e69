// libFuzzer target: the SVG and PDF decoders on any bytes.
#include "FuzzChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace quillon::viewer;
  quillon::fuzz::startGuiApplication(); // SVG text needs fonts
  const QByteArray value =
      QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  quillon::fuzz::checkResult(decodeSvg(value), PictureFormat::Other);
  quillon::fuzz::checkResult(decodePdf(value), PictureFormat::Other);
  return 0;
}
