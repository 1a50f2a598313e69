/*
 * Classifies a value by its first bytes into a ContentKind, a MIME type and a file suffix.
 * contentOf tries its tests in a fixed order: picture signatures, the RTF header, a byte-order
 * mark, a zip local header, and only then the shared MIME database, so the earlier tests win over
 * the database's guesses. The helpers build Content values, read part names out of zip headers and
 * reject text holding control characters. isSignatureKind matches a Content's MIME type against
 * the types viewerPicture gives.
 */
#include "viewer/Content.h"

#include "viewer/Signature.h"
#include "viewer/TextEncoding.h"

#include <QMimeDatabase>

namespace quillon::viewer {

namespace {

Content of(ContentKind kind, const char *mimeType, const char *suffix) {
  return {kind, QString::fromLatin1(mimeType), QString::fromLatin1(suffix)};
}

// Other and None give the default Content: Other, application/octet-stream, "bin".
Content viewerPicture(PictureFormat format) {
  switch (format) {
  case PictureFormat::Jpeg:
    return of(ContentKind::Picture, "image/jpeg", "jpg");
  case PictureFormat::Gif:
    return of(ContentKind::Picture, "image/gif", "gif");
  case PictureFormat::Bmp:
    return of(ContentKind::Picture, "image/bmp", "bmp");
  case PictureFormat::Wmf:
    return of(ContentKind::Picture, "image/wmf", "wmf");
  case PictureFormat::Ico:
    return of(ContentKind::Picture, "image/vnd.microsoft.icon", "ico");
  case PictureFormat::Other:
  case PictureFormat::None:
    break;
  }
  return {};
}

// The Office document whose parts' local headers lie in `bytes` (a
// header's name length is at offset 26, the name at 30); a plain archive
// otherwise.
Content zipContent(const QByteArray &bytes) {
  static const QByteArray header("PK\x03\x04", 4);
  // Stops once fewer than the 30 fixed header bytes remain. Each search restarts 4 bytes on, so a
  // signature inside a name or inside data is tried as well.
  for (qsizetype at = bytes.indexOf(header); at >= 0 && at + 30 <= bytes.size();
       at = bytes.indexOf(header, at + 4)) {
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    // Little-endian: bytes 0x11 0x00 give 17, the length of "word/document.xml".
    const int length = p[26] | (p[27] << 8);
    // mid clips at the end of the probed bytes, so a name cut off there is simply shorter.
    const QByteArray name = bytes.mid(at + 30, length);
    // The first part with a known prefix decides the result; an archive with none stays a plain
    // zip.
    if (name.startsWith("word/"))
      return of(ContentKind::Other,
                "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx");
    if (name.startsWith("xl/"))
      return of(ContentKind::Other,
                "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx");
    if (name.startsWith("ppt/"))
      return of(ContentKind::Other,
                "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                "pptx");
  }
  return of(ContentKind::Other, "application/zip", "zip");
}

bool withoutControlCharacters(const QByteArray &bytes) {
  for (const char c : bytes) {
    const auto u = uchar(c);
    // Bytes 0x80 and above pass, so UTF-8 and code-page text count as text. An empty array passes.
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || u == 0x7f)
      return false;
  }
  return true;
}

} // namespace

bool isSignatureKind(const Content &content) {
  // Only the MIME type is compared, so a Content the database named image/jpeg counts too.
  for (const PictureFormat format : {PictureFormat::Jpeg, PictureFormat::Gif, PictureFormat::Bmp,
                                     PictureFormat::Wmf, PictureFormat::Ico})
    if (content.mimeType == viewerPicture(format).mimeType)
      return true;
  return false;
}

Content contentOf(const QByteArray &firstBytes) {
  // Every later test, the database's included, sees only these bytes.
  const QByteArray bytes = firstBytes.left(kContentProbeBytes);
  if (const PictureFormat format = pictureFormatOf(bytes); format != PictureFormat::None)
    return viewerPicture(format);
  if (bytes.startsWith("{\\rtf"))
    return of(ContentKind::Rtf, "application/rtf", "rtf");
  if (encodingOfByteOrderMark(bytes))
    return of(ContentKind::Text, "text/plain", "txt");
  if (bytes.startsWith(QByteArray("PK\x03\x04", 4)))
    return zipContent(bytes);
  // Empty bytes are tested only after the signatures fail, and give the default Content.
  if (bytes.isEmpty())
    return {};

  const QMimeType mime = QMimeDatabase().mimeTypeForData(bytes);
  const QString suffix = mime.preferredSuffix();
  const auto named = [&](ContentKind kind) {
    return Content{kind, mime.name(), suffix.isEmpty() ? QStringLiteral("bin") : suffix};
  };
  if (mime.name() == QLatin1String("image/svg+xml"))
    return named(ContentKind::Drawing);
  if (mime.name() == QLatin1String("application/pdf"))
    return named(ContentKind::Pdf);
  // TGA has no signature: the database's guess takes many short runs of
  // small bytes for one.
  if (mime.name() == QLatin1String("image/x-tga"))
    return {};
  if (mime.name().startsWith(QLatin1String("image/")))
    return named(ContentKind::Picture);
  // Text holding control characters is refused as a whole rather than kept as Other.
  if (mime.inherits(QStringLiteral("text/plain")))
    return withoutControlCharacters(bytes) ? named(ContentKind::Text) : Content{};
  // The database takes text without control characters in its first bytes
  // for text/plain: what it cannot name is no text either.
  if (mime.isDefault())
    return {};
  // Any other type the database names, such as an archive, keeps its name and suffix.
  return named(ContentKind::Other);
}

} // namespace quillon::viewer
