#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quillon::data {

// The lexical rules of one engine's SQL text: which quotes open literals
// and quoted names, which comments there are. Enough to tell the code of a
// statement from what is only text inside it.
struct SqlLexicon {
  bool doubleQuotedNames = true; // "name", "" inside
  bool bracketedNames = false;   // [name], ]] inside (SQL Server, SQLite)
  bool backquotedNames = false;  // `name` (SQLite)
  bool escapeStrings = false;    // E'...' with backslash escapes (PostgreSQL)
  bool dollarQuotes = false;     // $tag$...$tag$ (PostgreSQL)
  bool nestedComments = false;   // /* /* */ */ counts its depth
  // MySQL and MariaDB: '...' (and "..." where doubleQuotedNames is off)
  // take backslash escapes unless the server's SQL_MODE says
  // NO_BACKSLASH_ESCAPES; '#' starts a comment; "--" does only before a
  // blank or a line's end.
  bool backslashStrings = false;
  bool doubleQuotedStrings = false;
  bool hashComments = false;
  bool dashCommentsNeedBlank = false;
};

// Walks a statement as the engine reads it, handing over the pieces of
// code between literals, quoted names and comments. Unclosed quotes and
// comments run to the end of the text, as the engine would read them
// before it refuses the statement.
class SqlScanner {
public:
  enum class Piece { Code, Literal, Comment };

  SqlScanner(const QString &sql, const SqlLexicon &lexicon) : sql_(sql), lexicon_(lexicon) {}

  // Calls `visit` for each piece in order with its kind and its range
  // [begin, end); stops early when `visit` returns false.
  void scan(const std::function<bool(Piece, qsizetype begin, qsizetype end)> &visit) const;

  // The text with each code '?' replaced by what `replace` gives for the
  // n-th of them (from 1); literals and comments keep theirs.
  QString replaceMarkers(const std::function<QString(int)> &replace) const;
  // Whether the text holds code at all, comments and blanks aside.
  bool hasCode() const;
  // The statement's words outside literals and comments, in order, each
  // with its start: a caller looks at the first few.
  struct Word {
    QString text;
    qsizetype begin = 0;
  };
  // The first `count` code words (runs of letters, digits and '_') and the
  // code ';' as words of their own.
  std::vector<Word> leadingWords(int count) const;
  // Whether a ';' in code is followed by more code (a second statement).
  bool holdsSeveralStatements() const;

private:
  // The end of a literal, name or comment that starts at `i`, or nullopt
  // where code goes on.
  std::optional<qsizetype> quotedEnd(qsizetype i, Piece *kind) const;
  qsizetype closingQuote(qsizetype from, QChar close, bool backslashes) const;

  const QString &sql_;
  SqlLexicon lexicon_;
};

} // namespace quillon::data
