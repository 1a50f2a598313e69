/*
 * Turns any text into one file name: each refused or control character becomes '_', a name of only
 * dots becomes underscores, and the result is then shortened until its UTF-8 form fits maxBytes.
 */
#include "platform/SafeFileName.h"

namespace quillon::platform {

QString safeFileName(const QString &name, int maxBytes) {
  static const QString refused = QStringLiteral("/\\:*?\"<>|");
  QString safe;
  safe.reserve(name.size());
  for (const QChar c : name) {
    const bool control =
        c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
    safe += control || refused.contains(c) ? QLatin1Char('_') : c;
  }
  // Because "" also counts as all dots, it becomes "_". ".." becomes "__".
  if (safe.count(QLatin1Char('.')) == safe.size())
    safe.fill(QLatin1Char('_'), qMax<qsizetype>(1, safe.size()));
  // Cut between characters, never inside a surrogate pair.
  while (safe.toUtf8().size() > maxBytes) {
    // The UTF-8 size is measured again after each chop. Dropping one UTF-16 unit can leave a high
    // surrogate without its pair, so that unit is dropped as well.
    safe.chop(1);
    if (!safe.isEmpty() && safe.back().isHighSurrogate())
      safe.chop(1);
  }
  // A maxBytes of 0 or less empties the name in the loop, and "_" is returned.
  return safe.isEmpty() ? QStringLiteral("_") : safe;
}

} // namespace quillon::platform
