#pragma once

#include "viewer/TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QTextDocument;

namespace quillon::viewer {

// What the text pane shows for a value that gives no text.
QString failedToLoadText();

// The bytes as text, in the encoding guessTextEncoding finds (a byte-order
// mark, else UTF-8 where they are UTF-8, else Windows-1251), or in the one
// given. CR LF, a lone LF and a lone CR each end a line and all become
// '\n'.
QString plainTextOf(const QByteArray &bytes);
QString plainTextOf(const QByteArray &bytes, TextEncoding encoding);

// The viewer shows at most this much of a text value; the rest of it is
// saved or opened with the commands.
inline constexpr qint64 kShownTextBytes = 2 << 20;

// A plain-text document of the text, its lines longer than
// kMaxRtfBlockLength continued on the next: the pane wraps them anyway, and
// Qt lays out one endless line in time that grows with the square of its
// length.
std::unique_ptr<QTextDocument> plainDocumentOf(const QString &text);

// The document the text pane shows for the first bytes of a value of
// `totalSize` bytes: RTF formatted when they begin with "{\rtf", anything
// else as plain text (plainDocumentOf); a note ends it when the value had
// more. When even plain text cannot be made, it holds
// failedToLoadText(). Made on any thread, for the caller to move.
std::unique_ptr<QTextDocument> shownDocumentOf(const QByteArray &firstBytes, qint64 totalSize);

// The shown document with the kind of text it holds for the line of facts
// ("Документ RTF", "Текст UTF-8, 12 строк"). Plain text is read in
// `encoding`, or in the one guessTextEncoding finds when none is given.
struct ShownText {
  std::unique_ptr<QTextDocument> document;
  QString facts;
};
ShownText shownTextOf(const QByteArray &firstBytes, qint64 totalSize,
                      std::optional<TextEncoding> encoding = std::nullopt);

} // namespace quillon::viewer
