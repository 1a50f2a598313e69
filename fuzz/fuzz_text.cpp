// libFuzzer target: reading a value as text, in the encoding guessed and in
// every encoding the user may choose.
#include "FuzzChecks.h"

#include "viewer/TextValue.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace quillon::viewer;
  const QByteArray value =
      QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  if (plainTextOf(value).contains(u'\r'))
    quillon::fuzz::broken("a line end was left as CR");
  for (const TextEncoding &encoding : choosableTextEncodings())
    // No encoding makes more characters than there are bytes.
    if (decodeText(value, encoding).size() > value.size())
      quillon::fuzz::broken("more characters than bytes");
  return 0;
}
