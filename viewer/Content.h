#pragma once

#include <QByteArray>
#include <QString>

namespace quillon::viewer {

// How many of a value's first bytes contentOf looks at.
constexpr qsizetype kContentProbeBytes = 64 * 1024;

// What a value holds, as far as showing it goes.
enum class ContentKind {
  Picture, // a raster picture, or the viewer's own WMF
  Drawing, // SVG
  Pdf,
  Rtf,
  Text,
  Other,
};

struct Content {
  ContentKind kind = ContentKind::Other;
  QString mimeType = QStringLiteral("application/octet-stream");
  // The usual file name extension, without the dot: "bin" when none.
  QString suffix = QStringLiteral("bin");
};

// What a value holds, told by its first bytes (at most kContentProbeBytes
// of them), the same for the viewer and quillon-batch:
// - the viewer's five pictures by their signatures, as the viewer tests
//   them; RTF by its header;
// - text with a byte-order mark (UTF-8, UTF-16, UTF-32);
// - a zip archive whose parts are an Office document's as docx, xlsx or
//   pptx;
// - everything else by the shared MIME database's magic, where text
//   counts only without control characters (tab, line ends and form feed
//   aside) in the bytes looked at.
Content contentOf(const QByteArray &firstBytes);

// Whether the content is of a kind the viewer tells by its signature alone:
// JPEG, GIF, BMP, WMF, ICO.
bool isSignatureKind(const Content &content);

} // namespace quillon::viewer
