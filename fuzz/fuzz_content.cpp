// libFuzzer target: the content detector shared by the viewer and
// quillon-batch, on any bytes.
#include "FuzzChecks.h"

#include "viewer/Content.h"

#include <cstddef>
#include <cstdint>

// Wraps the fuzzer's buffer without copying, so `value` is valid only during this call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace quillon::viewer;
  const QByteArray value =
      QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  const Content content = contentOf(value);
  // Every detected content, even for empty or random bytes, must carry both a suffix and a MIME
  // type.
  if (content.suffix.isEmpty() || content.mimeType.isEmpty())
    quillon::fuzz::broken("a content without a suffix or a MIME type");
  // A value the signature test calls a picture must also be detected as a picture.
  if ((pictureFormatOf(value) != PictureFormat::None) && content.kind != ContentKind::Picture)
    quillon::fuzz::broken("one of the viewer's pictures was taken for something else");
  // Detection on only the first kContentProbeBytes must give the same kind and suffix as on the
  // whole value.
  const Content probed = contentOf(value.left(kContentProbeBytes));
  if (probed.kind != content.kind || probed.suffix != content.suffix)
    quillon::fuzz::broken("bytes past the probe changed the content");
  return 0;
}
