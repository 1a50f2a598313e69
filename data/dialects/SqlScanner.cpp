/*
 * Splits a SQL text into pieces of code, literals and comments under one engine's lexicon, so
 * callers can act on the code alone. scan walks the text, asks quotedEnd at each position whether
 * a literal, quoted name or comment opens there, and reports the code between such pieces;
 * closingQuote finds where a quoted run ends. replaceMarkers, hasCode, leadingWords and
 * holdsSeveralStatements are each one callback over scan. The scanner keeps only a reference to
 * the text, so the string must outlive it.
 */
#include "data/dialects/SqlScanner.h"

#include <vector>

namespace quillon::data {

namespace {

// Letters and digits of any script count, so a Unicode identifier is one word.
bool isWordChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

// Gives the index just past the closing quote, or the text's length when the quote never closes.
// Example: for 'a''b' (six characters) from 1, the doubled quote at 2 and 3 is skipped and 6 comes
// back.
qsizetype SqlScanner::closingQuote(qsizetype from, QChar close, bool backslashes) const {
  const qsizetype n = sql_.size();
  for (qsizetype i = from; i < n; ++i) {
    // A backslash hides the character after it, so \' does not close the literal.
    if (backslashes && sql_[i] == QLatin1Char('\\')) {
      ++i;
      continue;
    }
    if (sql_[i] != close)
      continue;
    // A doubled quote stands for itself.
    if (i + 1 < n && sql_[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return n;
}

std::optional<qsizetype> SqlScanner::quotedEnd(qsizetype i, Piece *kind) const {
  const qsizetype n = sql_.size();
  const QChar c = sql_[i];
  const QChar next = i + 1 < n ? sql_[i + 1] : QChar();
  *kind = Piece::Literal;
  if (c == QLatin1Char('\'')) {
    // E'..' takes backslash escapes; the E is part of the code before.
    const bool escaped = lexicon_.escapeStrings && i > 0 &&
                         (sql_[i - 1] == QLatin1Char('E') || sql_[i - 1] == QLatin1Char('e')) &&
                         (i < 2 || !isWordChar(sql_[i - 2]));
    // The E test needs the character before the E to be no word character: in WHERE'x' the E
    // follows R, so no escapes apply. Quoted names below are reported as Literal too, there being
    // no kind of their own for them.
    return closingQuote(i + 1, c, escaped || lexicon_.backslashStrings);
  }
  // Names are tested before doubleQuotedStrings, so with both flags on a double-quoted run reads
  // as a name without backslash escapes.
  if (c == QLatin1Char('"') && lexicon_.doubleQuotedNames)
    return closingQuote(i + 1, c, false);
  if (c == QLatin1Char('"') && lexicon_.doubleQuotedStrings)
    return closingQuote(i + 1, c, lexicon_.backslashStrings);
  if (c == QLatin1Char('`') && lexicon_.backquotedNames)
    return closingQuote(i + 1, c, false);
  if (c == QLatin1Char('[') && lexicon_.bracketedNames)
    return closingQuote(i + 1, QLatin1Char(']'), false);
  // With dashCommentsNeedBlank, "--x" stays code while "-- x" and a "--" at the very end start
  // comments.
  const bool dashComment = c == QLatin1Char('-') && next == QLatin1Char('-') &&
                           (!lexicon_.dashCommentsNeedBlank || i + 2 >= n || sql_[i + 2].isSpace());
  if (dashComment || (c == QLatin1Char('#') && lexicon_.hashComments)) {
    *kind = Piece::Comment;
    // The comment ends at the newline, which stays in the next code piece; without one it runs to
    // the end.
    const qsizetype end = sql_.indexOf(QLatin1Char('\n'), i + 1);
    return end < 0 ? n : end;
  }
  if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
    *kind = Piece::Comment;
    int depth = 0;
    qsizetype j = i;
    while (j < n) {
      if (sql_.mid(j, 2) == QLatin1String("/*") && (depth == 0 || lexicon_.nestedComments)) {
        ++depth;
        j += 2;
      } else if (sql_.mid(j, 2) == QLatin1String("*/")) {
        j += 2;
        if (--depth == 0)
          return j;
      } else {
        ++j;
      }
    }
    return n;
  }
  if (c == QLatin1Char('$') && lexicon_.dollarQuotes && (i == 0 || !isWordChar(sql_[i - 1]))) {
    // $$ or $tag$, a tag beginning with no digit ($1 is a parameter).
    qsizetype j = i + 1;
    // A digit after '$' makes a parameter such as $1, which stays code.
    if (j < n && sql_[j].isDigit())
      return std::nullopt;
    while (j < n && isWordChar(sql_[j]))
      ++j;
    if (j >= n || sql_[j] != QLatin1Char('$'))
      return std::nullopt;
    // The whole opener, "$$" or "$fn$", is the tag that must appear again to close the run.
    const QString tag = sql_.mid(i, j - i + 1);
    const qsizetype close = sql_.indexOf(tag, j + 1);
    return close < 0 ? n : close + tag.size();
  }
  return std::nullopt;
}

void SqlScanner::scan(
    const std::function<bool(Piece, qsizetype begin, qsizetype end)> &visit) const {
  const qsizetype n = sql_.size();
  qsizetype codeStart = 0;
  qsizetype i = 0;
  while (i < n) {
    Piece kind = Piece::Code;
    const std::optional<qsizetype> end = quotedEnd(i, &kind);
    if (!end) {
      ++i;
      continue;
    }
    // Code before the piece is reported first, so visit sees the pieces strictly in text order.
    if (i > codeStart && !visit(Piece::Code, codeStart, i))
      return;
    if (!visit(kind, i, *end))
      return;
    i = codeStart = *end;
  }
  // The trailing code's return value is ignored, as nothing follows it.
  if (n > codeStart)
    visit(Piece::Code, codeStart, n);
}

// Markers are numbered from 1 in code order. Example: "a = ? and b = '?' and c = ?" with n
// becoming "$n" gives "a = $1 and b = '?' and c = $2".
QString SqlScanner::replaceMarkers(const std::function<QString(int)> &replace) const {
  QString out;
  out.reserve(sql_.size());
  int count = 0;
  scan([&](Piece kind, qsizetype begin, qsizetype end) {
    if (kind != Piece::Code) {
      out += QStringView(sql_).mid(begin, end - begin);
      return true;
    }
    for (qsizetype i = begin; i < end; ++i) {
      if (sql_[i] == QLatin1Char('?'))
        out += replace(++count);
      else
        out += sql_[i];
    }
    return true;
  });
  return out;
}

bool SqlScanner::hasCode() const {
  bool found = false;
  scan([&](Piece kind, qsizetype begin, qsizetype end) {
    // Any literal counts as code at once and stops the scan; "  -- note" alone gives false.
    if (kind == Piece::Literal) {
      found = true;
      return false;
    }
    if (kind == Piece::Code)
      for (qsizetype i = begin; i < end && !found; ++i)
        found = !sql_[i].isSpace();
    return !found;
  });
  return found;
}

std::vector<SqlScanner::Word> SqlScanner::leadingWords(int count) const {
  std::vector<Word> words;
  scan([&](Piece kind, qsizetype begin, qsizetype end) {
    // A literal becomes the one-character word "'" at its start, so a caller sees where a literal
    // stands without its text.
    if (kind == Piece::Literal) {
      words.push_back({QStringLiteral("'"), begin});
      return int(words.size()) < count;
    }
    if (kind != Piece::Code)
      return true;
    qsizetype i = begin;
    while (i < end && int(words.size()) < count) {
      if (isWordChar(sql_[i])) {
        const qsizetype start = i;
        while (i < end && isWordChar(sql_[i]))
          ++i;
        words.push_back({sql_.mid(start, i - start), start});
      } else {
        // Every other non-blank character, '*' or '(' as much as ';', becomes a word of its own:
        // "select * from t" with a count of 3 gives select, * and from.
        if (!sql_[i].isSpace())
          words.push_back({QString(sql_[i]), i});
        ++i;
      }
    }
    return int(words.size()) < count;
  });
  return words;
}

bool SqlScanner::holdsSeveralStatements() const {
  bool ended = false;
  bool more = false;
  scan([&](Piece kind, qsizetype begin, qsizetype end) {
    if (kind == Piece::Comment)
      return true;
    // A literal after a ';' means a second statement has begun.
    if (kind == Piece::Literal) {
      more = ended;
      return !more;
    }
    for (qsizetype i = begin; i < end && !more; ++i) {
      // Only non-blank code after a ';' counts: "select 1;;" and "select 1; -- done" give false,
      // "select 1; select 2" gives true.
      if (sql_[i] == QLatin1Char(';'))
        ended = true;
      else if (ended && !sql_[i].isSpace())
        more = true;
    }
    return !more;
  });
  return more;
}

} // namespace quillon::data
