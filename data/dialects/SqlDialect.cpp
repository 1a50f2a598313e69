/*
 * Builds the SQL that the engine dialects share: it picks the dialect object for an engine, splits
 * and quotes table names, and wraps a user's statement as the subquery `q` to read sizes, counts
 * or keyed order from it. `writtenParts` underlies all table-name handling: `tableNameParts`
 * strips each part's own quotes, `tableReference` quotes only bare parts that need it, and
 * `quotedTable` requotes every part. `isSingleSelect` gates `selectListStart` and `soleTable`,
 * which scan with the dialect's lexicon so that literals and comments are not mistaken for words.
 */
#include "data/dialects/SqlDialect.h"

#include "data/dialects/Engines.h"

#include "data/dialects/SqlScanner.h"

#include "data/TextHead.h"

#include <QRegularExpression>

namespace quillon::data {

namespace {

bool isQuote(QChar c) {
  return c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('`');
}

// A part of a table name written with its own quotes: "[a b]", "\"a b\"".
bool isQuotedPart(const QString &part) {
  // Fewer than two characters cannot hold both an opening and a closing quote, so a lone "["
  // counts as a bare part.
  if (part.size() < 2)
    return false;
  const QChar open = part.front();
  const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
  return isQuote(open) && part.back() == close;
}

// The parts of a table name as written, quotes kept.
QStringList writtenParts(const QString &name) {
  QStringList parts;
  QString part;
  const qsizetype n = name.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = name[i];
    // Inside quotes a dot does not split the name, and an unclosed quote runs to the end of the
    // name.
    if (isQuote(c)) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      part += name[i++];
      while (i < n) {
        part += name[i];
        if (name[i] == close) {
          // A doubled closing quote stands for one quote character and does not close the part, so
          // "a""b" stays a single part.
          if (i + 1 < n && name[i + 1] == close) {
            part += name[i + 1];
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else if (c == QLatin1Char('.')) {
      parts << part;
      part.clear();
      ++i;
    } else {
      part += c;
      ++i;
    }
  }
  // The last part is always appended, even when empty: "a." gives ["a", ""] and an empty name
  // gives [""].
  parts << part.trimmed();
  return parts;
}

QString unquotedPart(const QString &part) {
  if (!isQuotedPart(part))
    return part;
  const QChar close = part.back();
  QString inner = part.mid(1, part.size() - 2);
  // Undoes the doubling of the closing quote: [a]]b] gives a]b and "a""b" gives a"b.
  return inner.replace(QString(2, close), QString(close));
}

} // namespace

// Dialect::Other, and any value not listed, falls back to otherDialect().
const SqlDialect &SqlDialect::of(Dialect engine) {
  switch (engine) {
  case Dialect::SqlServer:
    return sqlServerDialect();
  case Dialect::Sqlite:
    return sqliteDialect();
  case Dialect::PostgreSql:
    return postgresDialect();
  case Dialect::MariaDb:
    return mariaDbDialect();
  case Dialect::Other:
    break;
  }
  return otherDialect();
}

QString SqlDialect::quoteIfNeeded(const QString &name) const {
  return standsUnquoted(name) ? name : quote(name);
}

QStringList SqlDialect::tableNameParts(const QString &name) {
  QStringList parts = writtenParts(name);
  for (QString &part : parts)
    part = unquotedPart(part);
  return parts;
}

QString SqlDialect::tableReference(const QString &table) const {
  QStringList parts = writtenParts(table);
  // Parts already quoted are kept as written, with their own quote characters, and only bare parts
  // go through quoteIfNeeded.
  for (QString &part : parts)
    if (!isQuotedPart(part))
      part = quoteIfNeeded(part);
  return parts.join(QLatin1Char('.'));
}

// Unlike tableReference, every part is requoted in the dialect's own style, so [a b].c becomes "a
// b"."c" under PostgreSQL's quote().
QString SqlDialect::quotedTable(const QString &table) const {
  QStringList parts = tableNameParts(table);
  for (QString &part : parts)
    part = quote(part);
  return parts.join(QLatin1Char('.'));
}

QString SqlDialect::qualifiedName(const QString &schema, const QString &table,
                                  bool schemaIsImplied) const {
  static const QRegularExpression awkward(QStringLiteral("[.\"\\[\\]`]"));
  // Quoted only where a reader would take the part apart.
  const auto part = [this](const QString &name) {
    return name.contains(awkward) ? quote(name) : name;
  };
  // With an empty table or schema, or a schema that is implied, only the table's part is returned,
  // and no leading dot is added.
  if (table.isEmpty() || schema.isEmpty() || schemaIsImplied)
    return part(table);
  return part(schema) + QLatin1Char('.') + part(table);
}

QString SqlDialect::keyOrder(const QStringList &key) const {
  // An engine that keeps row order needs no ORDER BY, and an empty key leaves the order to the
  // engine.
  if (keepsRowOrder() || key.isEmpty())
    return {};
  QStringList columns;
  for (const QString &column : key)
    columns << quoteIfNeeded(column);
  return QStringLiteral(" order by ") + columns.join(QLatin1String(", "));
}

// A head is asked for only for sized text columns whose dialect returns a non-empty textHead
// expression.
bool SqlDialect::givesHead(const SizedColumn &column) const {
  return column.sized && !column.binary &&
         !textHead(quote(column.name), column, kTextHeadCharacters).isEmpty();
}

QString SqlDialect::sizedSelect(const QString &statement, const std::vector<SizedColumn> &columns,
                                qint64 inlineLimit, const QStringList &extra) const {
  QStringList selected;
  // Aliases are made by position: an unsized column becomes cN. A sized one gives sN for its
  // length, cN for its value only when the length is at most inlineLimit, and hN for a head when
  // it is longer. With a limit of 1000 and a value of length 1500, s0 is 1500, c0 is NULL and h0
  // holds the head.
  for (size_t c = 0; c < columns.size(); ++c) {
    const QString column = QStringLiteral("q.") + quote(columns[c].name);
    if (!columns[c].sized) {
      selected << QStringLiteral("%1 AS %2").arg(column, quote(QStringLiteral("c%1").arg(c)));
      continue;
    }
    const QString length = valueLength(column, columns[c]);
    selected << QStringLiteral("%1 AS %2").arg(length, quote(QStringLiteral("s%1").arg(c)))
             << QStringLiteral("CASE WHEN %1 <= %2 THEN %3 END AS %4")
                    .arg(length)
                    .arg(inlineLimit)
                    .arg(caseValue(column, columns[c]), quote(QStringLiteral("c%1").arg(c)));
    if (givesHead(columns[c]))
      selected << QStringLiteral("CASE WHEN %1 > %2 THEN %3 END AS %4")
                      .arg(length)
                      .arg(inlineLimit)
                      .arg(textHead(column, columns[c], kTextHeadCharacters),
                           quote(QStringLiteral("h%1").arg(c)));
  }
  // Extra expressions follow every column, named x0, x1 and so on, in their given order.
  for (qsizetype x = 0; x < extra.size(); ++x)
    selected << QStringLiteral("%1 AS %2").arg(extra[x], quote(QStringLiteral("x%1").arg(x)));
  return QStringLiteral("SELECT %1 FROM %2")
      .arg(selected.join(QLatin1String(", ")), wrapped(statement));
}

QString SqlDialect::selectWhere(const QString &columns, const QString &table,
                                const QString &condition, std::optional<int> rows) const {
  QString select = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, table, condition);
  // An engaged value adds the LIMIT even when it is zero.
  if (rows)
    select += QStringLiteral(" LIMIT %1").arg(*rows);
  return select;
}

QString SqlDialect::countSelect(const QString &statement) const {
  return QStringLiteral("SELECT count(*) FROM ") + wrapped(statement);
}

QString SqlDialect::wrapped(const QString &statement) const {
  // A trailing semicolon would end the statement inside the parentheses, so it is removed first.
  QString body = statement.trimmed();
  if (body.endsWith(QLatin1Char(';')))
    body.chop(1);
  // The statement on lines of its own, so that a comment at its end ends
  // there.
  return QStringLiteral("(\n%1\n) q").arg(keepingOrder(body));
}

bool SqlDialect::isSingleSelect(const QString &sql) const {
  const SqlScanner scanner(sql, lexicon());
  const std::vector<SqlScanner::Word> first = scanner.leadingWords(1);
  // Only a statement whose first word is SELECT and that holds no second statement passes, so a
  // query beginning with WITH is refused.
  return !first.empty() &&
         first.front().text.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0 &&
         !scanner.holdsSeveralStatements();
}

std::optional<qsizetype> SqlDialect::selectListStart(const QString &sql) const {
  if (!isSingleSelect(sql))
    return std::nullopt;
  const std::vector<SqlScanner::Word> words = SqlScanner(sql, lexicon()).leadingWords(2);
  // DISTINCT would count the added columns too; ALL and TOP come before the
  // list.
  if (words.size() < 2)
    return std::nullopt;
  for (const char *word : {"distinct", "all", "top"})
    if (words[1].text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
      return std::nullopt;
  // The offset just past the SELECT word, where more columns can be put in front of the list.
  return words[0].begin + words[0].text.size();
}

std::optional<QString> SqlDialect::soleTable(const QString &sql) const {
  if (!isSingleSelect(sql))
    return std::nullopt;
  static const QStringList others = {"join",  "union",   "intersect", "except", "natural",
                                     "cross", "lateral", "apply",     "pivot"};
  // The state moves from BeforeFrom, on FROM, to AwaitingName, then to InName while the name is
  // read, and to AfterName at the first character that ends it. An alias or WHERE clause after the
  // name is accepted, so "select * from t a" gives t.
  enum { BeforeFrom, AwaitingName, InName, AfterName } state = BeforeFrom;
  int depth = 0;
  bool fails = false;
  QString name;
  const auto isNameChar = [](QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
           c == QLatin1Char('$');
  };
  SqlScanner(sql, lexicon()).scan([&](SqlScanner::Piece kind, qsizetype begin, qsizetype end) {
    if (kind == SqlScanner::Piece::Comment) {
      if (state == InName)
        state = AfterName;
      return true;
    }
    if (kind == SqlScanner::Piece::Literal) {
      // A quoted identifier right after FROM, or next to a name being read, becomes part of the
      // name, so its quotes are kept.
      if (depth == 0 && (state == AwaitingName || state == InName)) {
        name += sql.mid(begin, end - begin);
        state = InName;
      }
      return true;
    }
    for (qsizetype i = begin; i < end && !fails;) {
      const QChar c = sql[i];
      if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
        // FROM (a subquery) or a table function reads no table by name.
        fails = depth == 0 && c == QLatin1Char('(') && state != BeforeFrom && state != AfterName;
        if (state == InName)
          state = AfterName;
        depth += c == QLatin1Char('(') ? 1 : -1;
        ++i;
      } else if (depth > 0) {
        ++i;
      } else if (state == InName && isNameChar(c)) {
        name += c;
        ++i;
      } else if (c.isLetter() || c == QLatin1Char('_')) {
        qsizetype j = i;
        while (j < end && isNameChar(sql[j]))
          ++j;
        const QString word = sql.mid(i, j - i);
        if (state == BeforeFrom) {
          if (word.compare(QLatin1String("from"), Qt::CaseInsensitive) == 0)
            state = AwaitingName;
        } else if (state == AwaitingName) {
          name = word;
          state = InName;
        } else {
          // After the name, only the listed words fail, since each of them brings in a second
          // source of rows.
          fails = others.contains(word.toLower());
        }
        i = j;
      } else {
        if (state == InName)
          state = AfterName;
        // A comma after FROM means a second table; commas in the select list are allowed.
        fails = state != BeforeFrom && c == QLatin1Char(',');
        ++i;
      }
    }
    // Returning false stops the scan as soon as the query is known to read more than one table.
    return !fails;
  });
  if (fails || name.isEmpty())
    return std::nullopt;
  return name;
}

SqlDialect::Comparison SqlDialect::compareLargeValue(const QString &column, bool) const {
  return {column + QLatin1String(" = ?"), false};
}

} // namespace quillon::data
