#pragma once

#include <QString>

namespace quillon::viewer {

// The parts of the viewer's line of facts about the value it shows.

// "1 234 567 байт (1,2 МБ)": exact, and readable where it is a kilobyte or
// more.
QString byteSizeFacts(qint64 bytes);
// "Текст UTF-8, 1 234 строки"; "не менее" when only the first part of the
// text was looked at.
QString textFacts(const QString &encodingName, qint64 lines, bool whole);
// The kind and the size joined as the status bar shows them.
QString factsLine(const QString &kind, qint64 bytes);

// The Russian word for a count: `one` for 1, 21, …; `few` for 2–4, 22–24,
// …; `many` for the rest, 11–14 included.
QString countedWord(qint64 count, const QString &one, const QString &few, const QString &many);

} // namespace quillon::viewer
