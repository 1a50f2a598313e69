/*
 * Describes how MariaDB and MySQL servers read SQL for the layer. It covers how names are quoted
 * and when they may stand bare, and how strings and comments are lexed under two SQL_MODE flags.
 * It also gives the statements that list tables, select rows, and measure, cut and compare large
 * values. A large value is read in pieces by one statement that joins its row with a generated
 * list of piece numbers. mariaDbDialect hands out one shared object per combination of the two
 * flags.
 */
#include "data/dialects/Engines.h"

#include <QRegularExpression>

namespace quillon::data {

namespace {

// MariaDB's and MySQL's reserved words: a name among them must be quoted.
const char *const kReserved[] = {"ACCESSIBLE",
                                 "ADD",
                                 "ALL",
                                 "ALTER",
                                 "ANALYZE",
                                 "AND",
                                 "AS",
                                 "ASC",
                                 "ASENSITIVE",
                                 "BEFORE",
                                 "BETWEEN",
                                 "BIGINT",
                                 "BINARY",
                                 "BLOB",
                                 "BOTH",
                                 "BY",
                                 "CALL",
                                 "CASCADE",
                                 "CASE",
                                 "CHANGE",
                                 "CHAR",
                                 "CHARACTER",
                                 "CHECK",
                                 "COLLATE",
                                 "COLUMN",
                                 "CONDITION",
                                 "CONSTRAINT",
                                 "CONTINUE",
                                 "CONVERT",
                                 "CREATE",
                                 "CROSS",
                                 "CURRENT_DATE",
                                 "CURRENT_ROLE",
                                 "CURRENT_TIME",
                                 "CURRENT_TIMESTAMP",
                                 "CURRENT_USER",
                                 "CURSOR",
                                 "DATABASE",
                                 "DATABASES",
                                 "DAY_HOUR",
                                 "DAY_MICROSECOND",
                                 "DAY_MINUTE",
                                 "DAY_SECOND",
                                 "DEC",
                                 "DECIMAL",
                                 "DECLARE",
                                 "DEFAULT",
                                 "DELAYED",
                                 "DELETE",
                                 "DESC",
                                 "DESCRIBE",
                                 "DETERMINISTIC",
                                 "DISTINCT",
                                 "DISTINCTROW",
                                 "DIV",
                                 "DOUBLE",
                                 "DROP",
                                 "DUAL",
                                 "EACH",
                                 "ELSE",
                                 "ELSEIF",
                                 "ENCLOSED",
                                 "ESCAPED",
                                 "EXCEPT",
                                 "EXISTS",
                                 "EXIT",
                                 "EXPLAIN",
                                 "FALSE",
                                 "FETCH",
                                 "FLOAT",
                                 "FLOAT4",
                                 "FLOAT8",
                                 "FOR",
                                 "FORCE",
                                 "FOREIGN",
                                 "FROM",
                                 "FULLTEXT",
                                 "GENERAL",
                                 "GRANT",
                                 "GROUP",
                                 "HAVING",
                                 "HIGH_PRIORITY",
                                 "HOUR_MICROSECOND",
                                 "HOUR_MINUTE",
                                 "HOUR_SECOND",
                                 "IF",
                                 "IGNORE",
                                 "IN",
                                 "INDEX",
                                 "INFILE",
                                 "INNER",
                                 "INOUT",
                                 "INSENSITIVE",
                                 "INSERT",
                                 "INT",
                                 "INT1",
                                 "INT2",
                                 "INT3",
                                 "INT4",
                                 "INT8",
                                 "INTEGER",
                                 "INTERSECT",
                                 "INTERVAL",
                                 "INTO",
                                 "IS",
                                 "ITERATE",
                                 "JOIN",
                                 "KEY",
                                 "KEYS",
                                 "KILL",
                                 "LEADING",
                                 "LEAVE",
                                 "LEFT",
                                 "LIKE",
                                 "LIMIT",
                                 "LINEAR",
                                 "LINES",
                                 "LOAD",
                                 "LOCALTIME",
                                 "LOCALTIMESTAMP",
                                 "LOCK",
                                 "LONG",
                                 "LONGBLOB",
                                 "LONGTEXT",
                                 "LOOP",
                                 "LOW_PRIORITY",
                                 "MASTER_SSL_VERIFY_SERVER_CERT",
                                 "MATCH",
                                 "MAXVALUE",
                                 "MEDIUMBLOB",
                                 "MEDIUMINT",
                                 "MEDIUMTEXT",
                                 "MIDDLEINT",
                                 "MINUTE_MICROSECOND",
                                 "MINUTE_SECOND",
                                 "MOD",
                                 "MODIFIES",
                                 "NATURAL",
                                 "NOT",
                                 "NO_WRITE_TO_BINLOG",
                                 "NULL",
                                 "NUMERIC",
                                 "OFFSET",
                                 "ON",
                                 "OPTIMIZE",
                                 "OPTION",
                                 "OPTIONALLY",
                                 "OR",
                                 "ORDER",
                                 "OUT",
                                 "OUTER",
                                 "OUTFILE",
                                 "OVER",
                                 "PARTITION",
                                 "PRECISION",
                                 "PRIMARY",
                                 "PROCEDURE",
                                 "PURGE",
                                 "RANGE",
                                 "READ",
                                 "READS",
                                 "READ_WRITE",
                                 "REAL",
                                 "RECURSIVE",
                                 "REFERENCES",
                                 "REGEXP",
                                 "RELEASE",
                                 "RENAME",
                                 "REPEAT",
                                 "REPLACE",
                                 "REQUIRE",
                                 "RESIGNAL",
                                 "RESTRICT",
                                 "RETURN",
                                 "RETURNING",
                                 "REVOKE",
                                 "RIGHT",
                                 "RLIKE",
                                 "ROW_NUMBER",
                                 "ROWS",
                                 "SCHEMA",
                                 "SCHEMAS",
                                 "SECOND_MICROSECOND",
                                 "SELECT",
                                 "SENSITIVE",
                                 "SEPARATOR",
                                 "SET",
                                 "SHOW",
                                 "SIGNAL",
                                 "SLOW",
                                 "SMALLINT",
                                 "SPATIAL",
                                 "SPECIFIC",
                                 "SQL",
                                 "SQLEXCEPTION",
                                 "SQLSTATE",
                                 "SQLWARNING",
                                 "SQL_BIG_RESULT",
                                 "SQL_CALC_FOUND_ROWS",
                                 "SQL_SMALL_RESULT",
                                 "SSL",
                                 "STARTING",
                                 "STATS_AUTO_RECALC",
                                 "STATS_PERSISTENT",
                                 "STATS_SAMPLE_PAGES",
                                 "STRAIGHT_JOIN",
                                 "TABLE",
                                 "TERMINATED",
                                 "THEN",
                                 "TINYBLOB",
                                 "TINYINT",
                                 "TINYTEXT",
                                 "TO",
                                 "TRAILING",
                                 "TRIGGER",
                                 "TRUE",
                                 "UNDO",
                                 "UNION",
                                 "UNIQUE",
                                 "UNLOCK",
                                 "UNSIGNED",
                                 "UPDATE",
                                 "USAGE",
                                 "USE",
                                 "USING",
                                 "UTC_DATE",
                                 "UTC_TIME",
                                 "UTC_TIMESTAMP",
                                 "VALUES",
                                 "VARBINARY",
                                 "VARCHAR",
                                 "VARCHARACTER",
                                 "VARYING",
                                 "WHEN",
                                 "WHERE",
                                 "WHILE",
                                 "WINDOW",
                                 "WITH",
                                 "WRITE",
                                 "XOR",
                                 "YEAR_MONTH",
                                 "ZEROFILL",
                                 nullptr};

// The largest packet a server takes, and so the largest value a statement
// can carry; a server's own max_allowed_packet may be lower.
constexpr qint64 kLargestPacket = qint64(1) << 30;

// Both SQL_MODE flags are fixed when the object is built. A different mode therefore means taking
// another object from mariaDbDialect, not changing this one.
class MariaDb : public SqlDialect {
public:
  MariaDb(bool ansiQuotes, bool noBackslashEscapes)
      : ansiQuotes_(ansiQuotes), noBackslashEscapes_(noBackslashEscapes) {}

  Dialect engine() const override { return Dialect::MariaDb; }

  // Backquoted names; "..." a string unless ANSI_QUOTES makes it a name;
  // backslash escapes unless NO_BACKSLASH_ESCAPES.
  SqlLexicon lexicon() const override {
    SqlLexicon lexicon;
    // doubleQuotedNames and doubleQuotedStrings come from the same flag in opposite senses, so a
    // double-quoted piece is read as exactly one of the two.
    lexicon.doubleQuotedNames = ansiQuotes_;
    lexicon.backquotedNames = true;
    // Without NO_BACKSLASH_ESCAPES, a backslash in a string escapes the next character, so 'it\'s'
    // is one string. With that flag set, the backslash is an ordinary character and the quote
    // after it ends the string.
    lexicon.backslashStrings = !noBackslashEscapes_;
    lexicon.doubleQuotedStrings = !ansiQuotes_;
    // # starts a comment to the line's end. -- starts one only when a blank follows it, so 1--1
    // stays an expression.
    lexicon.hashComments = true;
    lexicon.dashCommentsNeedBlank = true;
    return lexicon;
  }

  // Backquotes name in every SQL_MODE; one inside is doubled.
  QString quote(const QString &name) const override {
    // For a`b the result is `a``b`; nothing else in the name is changed.
    return QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QLatin1String("``")) +
           QLatin1Char('`');
  }

  // A name of letters, digits, '_' and '$' not all digits, and no reserved
  // word. Table names compare as the server's file system does, so they
  // stand as written.
  bool standsUnquoted(const QString &name) const override {
    // \p{L} and \p{N} take letters and digits of any script, so a name with accented letters
    // stands bare too.
    static const QRegularExpression regular(QStringLiteral("^[\\p{L}\\p{N}_$]+$"));
    // A name of ASCII digits only, such as 123, would read as a number and so is quoted; a mix
    // such as 1abc passes.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Built once on first use. The lookup ignores case, so order and ORDER both count as reserved.
    static const QSet<QString> keywords = keywordSet(kReserved);
    return regular.match(name).hasMatch() && !digits.match(name).hasMatch() &&
           !isKeyword(keywords, name);
  }

  QString selectStatement(const QString &table, const QString &where, const QString &order,
                          std::optional<quint32> limit) const override {
    // where and order are appended as they come, so each must bring its own leading blank and
    // keyword, such as " where id = 1". A limit of 100 adds " limit 100"; nullopt adds nothing.
    const QString tail = limit ? QStringLiteral(" limit ") + QString::number(*limit) : QString();
    return QStringLiteral("select  * from ") + table + where + order + tail;
  }

  // The base tables and views of the current database.
  QString tableListStatement() const override {
    // database() is the schema the connection uses; with none selected it is NULL and the list is
    // empty. Sorting by lower(table_name) and then table_name ignores case, yet still gives a
    // fixed order to names that differ only in case.
    return QStringLiteral("select table_name as `Name` from information_schema.tables where "
                          "table_schema = database() and table_type in ('BASE TABLE', 'VIEW', "
                          "'SYSTEM VERSIONED') order by lower(table_name), table_name");
  }

  QString octetLength(const QString &column) const override {
    return QStringLiteral("octet_length(%1)").arg(column);
  }

  // SUBSTRING counts bytes of binary strings, characters of text.
  QString slice(const QString &column, bool binary) const override {
    // The one expression serves both kinds of column. Its two ? markers take a 1-based start and
    // then a length.
    Q_UNUSED(binary);
    return QStringLiteral("substring(%1, ?, ?)").arg(column);
  }

  QString textHead(const QString &column, const SizedColumn &, int characters) const override {
    // The count of characters is written into the text rather than bound, so this expression
    // carries no marker. With 256 it reads substring(col, 1, 256).
    return QStringLiteral("substring(%1, 1, %2)").arg(column).arg(characters);
  }

  // Text is measured in the connection's character set, the one the
  // client receives it in.
  QString valueLength(const QString &column, const SizedColumn &sized) const override {
    if (sized.binary)
      return octetLength(column);
    // Text is measured as the bytes of its utf8mb4 form, the same form piecesSelect cuts text in,
    // so a length taken here matches the pieces read there.
    return QStringLiteral("octet_length(convert(%1 using utf8mb4))").arg(column);
  }

  // MariaDB drops the ORDER BY of a subquery without a LIMIT; the largest
  // LIMIT keeps it.
  QString keepingOrder(const QString &body) const override {
    static const QRegularExpression tokens(QStringLiteral("[()]|\\b\\w+\\b"));
    bool ordered = false;
    bool limited = false;
    int depth = 0;
    // Only Code pieces are looked at, so order or limit inside a string, a comment or a quoted
    // name counts for nothing. The scanner gets this dialect's own lexicon, so the SQL_MODE flags
    // decide what is a string.
    SqlScanner(body, lexicon()).scan([&](SqlScanner::Piece kind, qsizetype begin, qsizetype end) {
      if (kind != SqlScanner::Piece::Code)
        return true;
      for (const QRegularExpressionMatch &token :
           tokens.globalMatch(QStringView(body).mid(begin, end - begin))) {
        const QStringView text = token.capturedView();
        // depth follows parentheses across pieces. The ORDER BY of a nested subquery, or of OVER
        // (ORDER BY ...), therefore sits at depth 1 or deeper and is not taken as the body's own.
        if (text == QLatin1String("("))
          ++depth;
        else if (text == QLatin1String(")"))
          --depth;
        else if (depth == 0 && text.compare(QLatin1String("order"), Qt::CaseInsensitive) == 0)
          ordered = true;
        else if (depth == 0 && text.compare(QLatin1String("limit"), Qt::CaseInsensitive) == 0)
          limited = true;
      }
      return true;
    });
    // For select a from t order by a, the body comes back with the largest LIMIT, 2^64 − 1, on a
    // new line, so a line comment ending the body cannot swallow it. A body with a top-level
    // limit, or with no top-level order, comes back unchanged.
    return ordered && !limited ? body + QStringLiteral("\nLIMIT 18446744073709551615") : body;
  }

  // The engine keeps no version of a row that a client can read: a digest
  // of each value, and one of those, stands for it.
  QString contentVersion(const QStringList &columns) const override {
    // For columns a and b this gives sha2(concat_ws(',', coalesce(sha2(`a`, 256), '-'),
    // coalesce(sha2(`b`, 256), '-')), 256). Each value is hashed first, so every joined item is a
    // fixed-length digest or '-', and a comma inside a value cannot shift the boundaries. coalesce
    // keeps NULL apart from any digest, and keeps concat_ws from dropping that column's place.
    QStringList digests;
    for (const QString &column : columns)
      digests << QStringLiteral("coalesce(sha2(%1, 256), '-')").arg(quote(column));
    return QStringLiteral("sha2(concat_ws(',', %1), 256)").arg(digests.join(QLatin1String(", ")));
  }

  // InnoDB reads the whole of a value for any SUBSTRING of it, so slices
  // would read it once each. Joined with the pieces' numbers, the row is
  // read once and its value cut as it goes out. Text is cut as bytes of
  // its UTF-8 form, which a derived table holds for the statement: cutting
  // by characters would count from the start for each piece.
  QString piecesSelect(const QString &column, const QString &table, const QString &condition,
                       bool binary) const override {
    // v holds the one value: as stored for binary columns, or converted to utf8mb4 and cast to
    // binary for text, so SUBSTRING counts bytes in both cases. column, table and condition are
    // inserted as they are, so they must already be quoted, and condition must be a whole
    // predicate.
    const QString source =
        binary ? QStringLiteral("(SELECT %1 AS quillon_x FROM %2 WHERE %3)")
               : QStringLiteral("(SELECT CAST(CONVERT(%1 USING utf8mb4) AS BINARY) AS quillon_x "
                                "FROM %2 WHERE %3 LIMIT 1)");
    // n counts pieces from 0, s is the 0-based byte start, and l doubles up to a cap. The four ?
    // markers are the first start, the first length, the cap and the piece count; markers in
    // condition follow them. With 0, 262144, 8388608 and 3 the pieces are (0, 0, 262144), (1,
    // 262144, 524288) and (2, 786432, 1048576). Each row holds n, the whole length and the piece
    // from byte s + 1. Piece 0 always returns, even for an empty value; later pieces only while
    // they start inside the value.
    return QStringLiteral(
               "WITH RECURSIVE quillon_piece (quillon_n, quillon_s, quillon_l) AS (SELECT "
               "CAST(0 AS UNSIGNED), CAST(? AS UNSIGNED), CAST(? AS UNSIGNED) UNION ALL SELECT "
               "quillon_n + 1, quillon_s + quillon_l, LEAST(quillon_l * 2, ?) FROM quillon_piece "
               "WHERE quillon_n + 1 < ?) SELECT STRAIGHT_JOIN p.quillon_n, "
               "octet_length(v.quillon_x), substring(v.quillon_x, p.quillon_s + 1, p.quillon_l) "
               "FROM %1 v, quillon_piece p WHERE p.quillon_n = 0 OR p.quillon_s < "
               "octet_length(v.quillon_x)")
        .arg(source.arg(column, table, condition));
  }

  // binary on both sides compares bytes, so under a collation that ignores case or accents, 'a'
  // and 'A' still differ.
  Comparison compareLargeValue(const QString &column, bool binary) const override {
    Q_UNUSED(binary);
    // <=> would match NULL with NULL; the criterion says NULL itself.
    return {QStringLiteral("binary %1 = binary ?").arg(column), false};
  }

  qint64 longestBoundedText() const override { return 65535; }
  // kLargestPacket less 1024 bytes, that is 1073740800, which leaves that much of the packet for
  // the statement around the value.
  qint64 largestValue() const override { return kLargestPacket - 1024; }

private:
  bool ansiQuotes_;
  bool noBackslashEscapes_;
};

} // namespace

const SqlDialect &mariaDbDialect(bool ansiQuotes, bool noBackslashEscapes) {
  // All four combinations are built once, on the first call, as function-local statics. The
  // returned reference stays valid for the program's life, and the same flags always return the
  // same object.
  static const MariaDb dialects[2][2] = {{{false, false}, {false, true}},
                                         {{true, false}, {true, true}}};
  // The first index is ANSI_QUOTES and the second NO_BACKSLASH_ESCAPES, so (true, false) gives
  // dialects[1][0], built as MariaDb(true, false).
  return dialects[ansiQuotes ? 1 : 0][noBackslashEscapes ? 1 : 0];
}

} // namespace quillon::data
