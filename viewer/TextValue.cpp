/*
 * Turns a value's leading bytes into the document and fact line the text pane shows. shownTextOf
 * decides whether the bytes are the whole value. textOf tries the RTF reader first and otherwise
 * decodes plain text in the chosen or guessed encoding. plainDocumentOf breaks overlong lines
 * before building the document, and a truncation note is appended last.
 */
#include "viewer/TextValue.h"

#include "viewer/Facts.h"
#include "viewer/RtfReader.h"
#include "viewer/TextEncoding.h"

#include <QTextCursor>
#include <QTextDocument>

#include <new>

namespace quillon::viewer {

QString failedToLoadText() {
  return QStringLiteral("(Failed to Load Stream)");
}

QString plainTextOf(const QByteArray &bytes) {
  return plainTextOf(bytes, guessTextEncoding(bytes));
}

QString plainTextOf(const QByteArray &bytes, TextEncoding encoding) {
  const QString text = decodeText(bytes, encoding);
  QString lines;
  lines.reserve(text.size());
  // Each CR becomes a line break and swallows an LF right after it, so "a\r\nb\rc" becomes
  // "a\nb\nc".
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') {
      lines.append(text[i]);
      continue;
    }
    lines.append(u'\n');
    if (i + 1 < text.size() && text[i + 1] == u'\n')
      ++i;
  }
  return lines;
}

namespace {

// The text with a line break after every kMaxRtfBlockLength characters of
// a line.
QString withLongLinesContinued(const QString &text) {
  QString lines;
  lines.reserve(text.size() + text.size() / kMaxRtfBlockLength);
  int length = 0;
  for (const QChar c : text) {
    if (c == u'\n') {
      length = 0;
    } else if (++length > kMaxRtfBlockLength) {
      lines += u'\n';
      length = 1;
    }
    lines += c;
  }
  return lines;
}

ShownText textOf(const QByteArray &bytes, bool whole, std::optional<TextEncoding> chosen) {
  try {
    if (auto document = readRtf(bytes))
      return {std::move(*document), QStringLiteral("Документ RTF")};
  } catch (const std::bad_alloc &) {
    // Too large to format; plain text needs less.
  }
  // The chosen encoding applies only to plain text; RTF is read from its own bytes.
  const TextEncoding encoding = chosen ? *chosen : guessTextEncoding(bytes);
  try {
    const QString text = plainTextOf(bytes, encoding);
    // Breaks plus one, unless the text ends in a break: "a\nb" and "a\nb\n" both give 2, and an
    // empty text gives 0.
    const qint64 lines = text.isEmpty() ? 0 : text.count(u'\n') + (text.endsWith(u'\n') ? 0 : 1);
    return {plainDocumentOf(text), textFacts(textEncodingName(encoding), lines, whole)};
  } catch (const std::bad_alloc &) {
    // Empty facts mark the failure.
    return {plainDocumentOf(failedToLoadText()), QString()};
  }
}

} // namespace

std::unique_ptr<QTextDocument> plainDocumentOf(const QString &text) {
  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  document->setPlainText(withLongLinesContinued(text));
  return document;
}

std::unique_ptr<QTextDocument> shownDocumentOf(const QByteArray &firstBytes, qint64 totalSize) {
  return shownTextOf(firstBytes, totalSize).document;
}

ShownText shownTextOf(const QByteArray &firstBytes, qint64 totalSize,
                      std::optional<TextEncoding> encoding) {
  const bool whole = totalSize <= firstBytes.size();
  ShownText shown = textOf(firstBytes, whole, encoding);
  // For example, a 5,000,000-byte value whose first 2 MiB were read is not whole, so the note is
  // added as a new final block.
  if (!whole) {
    QTextCursor end(shown.document.get());
    end.movePosition(QTextCursor::End);
    end.insertBlock();
    end.insertText(QStringLiteral("(Показаны первые %1 байт из %2. Всё значение сохраняет "
                                  "команда «В файл».)")
                       .arg(firstBytes.size())
                       .arg(totalSize));
  }
  return shown;
}

} // namespace quillon::viewer
