/*
 * Rewrites a statement's named markers as positional "?" in one pass, copying quoted parts
 * unchanged and collecting the marker names in order. preparedCommand keeps the rewritten text and
 * the number of markers.
 */
#include "query/ParameterMarkers.h"

namespace quillon::query {

namespace {

bool isQuote(QChar c) {
  return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`');
}

bool endsMarker(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char(';') ||
         c == QLatin1Char(')') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

MarkedStatement markParameters(const QString &statement, bool doubleColonIsCast) {
  MarkedStatement marked;
  const qsizetype n = statement.size();
  bool quoted = false;
  qsizetype i = 0;
  while (i < n) {
    const QChar c = statement[i];
    if (isQuote(c)) {
      // The quote character itself is copied, so quoted text keeps its quotes.
      quoted = !quoted;
      marked.text += c;
      ++i;
      continue;
    }
    // A colon that is the last character is copied as it is.
    if (quoted || c != QLatin1Char(':') || i + 1 >= n) {
      marked.text += c;
      ++i;
      continue;
    }
    // "x::int" gives "x:int", or stays "x::int" where doubleColonIsCast.
    if (statement[i + 1] == QLatin1Char(':')) {
      marked.text += doubleColonIsCast ? QStringLiteral("::") : QStringLiteral(":");
      i += 2;
      continue;
    }
    // A marker: up to the next terminator outside quotes.
    qsizetype end = i + 1;
    bool inMarkerQuote = false;
    // Quotes inside a marker keep a blank from ending it: `:"my name"` runs to the closing quote
    // and stops at the blank after it.
    while (end < n && (inMarkerQuote || !endsMarker(statement[end]))) {
      if (isQuote(statement[end]))
        inMarkerQuote = !inMarkerQuote;
      ++end;
    }
    // A colon followed directly by a terminator gives an empty name that still counts as a marker:
    // ": " becomes "? ".
    QString name = statement.mid(i + 1, end - i - 1);
    // The trailing quote is dropped only after a leading one: `:"a b"` gives a b, while `:a"`
    // keeps a".
    if (!name.isEmpty() && isQuote(name.front())) {
      name.remove(0, 1);
      if (!name.isEmpty() && isQuote(name.back()))
        name.chop(1);
    }
    marked.parameters << name;
    marked.text += QLatin1Char('?');
    i = end;
  }
  return marked;
}

data::Query::PreparedCommand preparedCommand(const QString &statement, bool doubleColonIsCast) {
  MarkedStatement marked = markParameters(statement, doubleColonIsCast);
  return {std::move(marked.text), marked.parameters.size()};
}

} // namespace quillon::query
