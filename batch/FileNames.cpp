/*
 * Parses file-name patterns into runs of literal text and column placeholders, expands them with a
 * row's values, and hands out names that neither an earlier claim in the run nor the exists
 * callback reports as taken.
 */
#include "batch/FileNames.h"

namespace quillon::batch {

std::optional<NamePattern> NamePattern::parse(const QString &text, QString *error) {
  NamePattern pattern;
  QString literal;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A doubled brace is a literal brace: "{{x}}" gives the text {x}, not a placeholder.
    if ((c == QLatin1Char('{') || c == QLatin1Char('}')) && i + 1 < text.size() &&
        text[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    // A lone } outside a placeholder is an error; positions in the messages count from 1.
    if (c == QLatin1Char('}')) {
      *error = QStringLiteral("name pattern \"%1\": '}' at %2 closes nothing; write }} for a brace")
                   .arg(text)
                   .arg(i + 1);
      return std::nullopt;
    }
    if (c != QLatin1Char('{')) {
      literal += c;
      continue;
    }
    // A placeholder ends at the next }, so a column name cannot hold a brace; surrounding spaces
    // are trimmed, so { ID } means ID.
    const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
    if (close < 0) {
      *error = QStringLiteral("name pattern \"%1\": '{' at %2 is not closed").arg(text).arg(i + 1);
      return std::nullopt;
    }
    const QString column = text.mid(i + 1, close - i - 1).trimmed();
    if (column.isEmpty()) {
      *error = QStringLiteral("name pattern \"%1\": empty placeholder at %2").arg(text).arg(i + 1);
      return std::nullopt;
    }
    // Pending literal text is flushed as one part before each placeholder, so runs of text and
    // columns stay in their order.
    if (!literal.isEmpty())
      pattern.parts_.push_back({literal, false});
    literal.clear();
    pattern.parts_.push_back({column, true});
    i = close;
  }
  if (!literal.isEmpty())
    pattern.parts_.push_back({literal, false});
  // Only an empty text leaves no parts.
  if (pattern.parts_.empty()) {
    *error = QStringLiteral("the name pattern is empty");
    return std::nullopt;
  }
  return pattern;
}

QStringList NamePattern::columns() const {
  QStringList names;
  for (const Part &part : parts_)
    if (part.column && !names.contains(part.text, Qt::CaseInsensitive))
      names << part.text;
  return names;
}

QString NamePattern::expand(const std::function<QString(const QString &)> &valueOf) const {
  QString name;
  for (const Part &part : parts_)
    name += part.column ? valueOf(part.text) : part.text;
  return name;
}

QString NameRegister::claim(const QString &stem, const QString &extension,
                            const std::function<bool(const QString &)> &exists) {
  const QString dot = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
  QString name = stem + dot;
  // Numbering starts at 2 and stops at the first name neither used nor existing: with photo.jpg
  // and photo-2.jpg taken, photo-3.jpg is returned and reserved.
  for (int n = 2; isUsed(name) || exists(name); ++n)
    name = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(dot);
  reserve(name);
  return name;
}

} // namespace quillon::batch
