/*
 * Builds the Russian text of the viewer's facts line: a byte count with a readable size, a text's
 * line count, and the kind joined to the size. Numbers are formatted through a Russian locale, so
 * digit groups and decimal marks follow it. countedWord picks the noun form from a count's last
 * one or two digits.
 */
#include "viewer/Facts.h"

#include <QLocale>

namespace quillon::viewer {

namespace {

QLocale russian() {
  return QLocale(QLocale::Russian, QLocale::Russia);
}

} // namespace

QString countedWord(qint64 count, const QString &one, const QString &few, const QString &many) {
  // 21 gives `one`, 23 gives `few`, 112 gives `many` through the 11–14 rule. A negative count
  // leaves negative remainders and gives `many`.
  const qint64 lastTwo = count % 100;
  const qint64 last = count % 10;
  if (lastTwo >= 11 && lastTwo <= 14)
    return many;
  if (last == 1)
    return one;
  if (last >= 2 && last <= 4)
    return few;
  return many;
}

QString byteSizeFacts(qint64 bytes) {
  const QLocale locale = russian();
  QString facts =
      locale.toString(bytes) + QLatin1Char(' ') +
      countedWord(bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт"));
  if (bytes >= 1024) {
    // Binary multiples, named as users of this desktop read them.
    const QStringList units = {QStringLiteral("КБ"), QStringLiteral("МБ"), QStringLiteral("ГБ"),
                               QStringLiteral("ТБ")};
    // Dividing once before the loop makes КБ the smallest unit. 1 234 567 gives 1205.6, then 1.18
    // МБ, shown as "1,2" because values under 10 keep one decimal.
    double value = double(bytes) / 1024;
    qsizetype unit = 0;
    // Sizes past the last unit stay in ТБ.
    while (value >= 1024 && unit + 1 < units.size()) {
      value /= 1024;
      ++unit;
    }
    facts += QStringLiteral(" (%1 %2)")
                 .arg(locale.toString(value, 'f', value < 10 ? 1 : 0), units[unit]);
  }
  return facts;
}

QString textFacts(const QString &encodingName, qint64 lines, bool whole) {
  // After "не менее" the genitive forms follow: 21 gives "строки", other counts "строк".
  return QStringLiteral("Текст %1, %2%3 %4")
      .arg(encodingName, whole ? QString() : QStringLiteral("не менее "), russian().toString(lines),
           whole ? countedWord(lines, QStringLiteral("строка"), QStringLiteral("строки"),
                               QStringLiteral("строк"))
                 : countedWord(lines, QStringLiteral("строки"), QStringLiteral("строк"),
                               QStringLiteral("строк")));
}

QString factsLine(const QString &kind, qint64 bytes) {
  // An empty kind leaves the size alone, with no separator.
  return kind.isEmpty() ? byteSizeFacts(bytes)
                        : kind + QStringLiteral(" · ") + byteSizeFacts(bytes);
}

} // namespace quillon::viewer
