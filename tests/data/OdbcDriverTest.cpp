// The ODBC driver: the kind table on its own, and the driver against the
// throw-away PostgreSQL server (psqlodbc) and, when one is given, SQL Server.
#include "data/drivers/OdbcDriver.h"

#include "data/DataError.h"
#include "data/rows/RowProtocol.h"

#include "support/TestBackends.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quillon::data;
using quillon::test::Backend;

namespace {

// Turns a QString into the std::string that gtest's failure messages take, so SQL text can follow
// an EXPECT with <<.
std::string text(const QString &s) {
  return s.toStdString();
}

// What psqlodbc must be told so that text and bytea arrive as the long
// types, booleans as bits and rows are read with plain queries.
const QLatin1String
    kPostgresOptions("ByteaAsLongVarBinary=1;TextAsLongVarchar=1;BoolsAsChar=0;UseDeclareFetch=0;");

// Adds the psqlodbc options after the caller's string, and adds a semicolon first only when the
// string lacks one. For example, "DSN=pg" becomes "DSN=pg;ByteaAsLongVarBinary=1;…" and "DSN=pg;"
// gets no second semicolon. The fixture and the wrong-password test both go through it, so both
// connect with the same options.
QString withOptions(QString connectionString) {
  if (!connectionString.endsWith(QLatin1Char(';')))
    connectionString += QLatin1Char(';');
  return connectionString + kPostgresOptions;
}

// Every connection in this file starts from these settings. The SQL Server fixture copies them and
// then sets viaFreeTds on its copy.
ConnectionSettings odbcSettings() {
  ConnectionSettings settings;
  settings.backend = ConnectionSettings::Backend::Odbc;
  settings.loginTimeoutSeconds = 10;
  settings.commandTimeoutSeconds = 60;
  return settings;
}

// A deterministic byte sequence produced piece by piece, never held whole;
// records the largest piece asked for.
class PatternSource : public ByteSource {
public:
  // The pattern must not be empty, because read indexes it modulo its size.
  PatternSource(qint64 size, QByteArray pattern) : size_(size), pattern_(std::move(pattern)) {}
  qint64 size() const override { return size_; }
  // Carries the pattern on from the current position, so successive reads join without a seam.
  // With size 10 and a 3-byte pattern, three reads of 4 return 4, 4 and 2, and a fourth returns 0.
  // That 0 ends the loops in hashOf and hashOfSource.
  qint64 read(char *buffer, qint64 max) override {
    // Records what was asked for, even when less or nothing remains, so largestRead measures the
    // caller's request size and not the delivery.
    largestRead_ = qMax(largestRead_, max);
    const qint64 n = qMin(max, size_ - position_);
    for (qint64 i = 0; i < n; ++i)
      buffer[i] = pattern_[(position_ + i) % pattern_.size()];
    position_ += qMax<qint64>(n, 0);
    return qMax<qint64>(n, 0);
  }
  // The streaming tests compare this with kTransferChunk to show the writer pulled the value in
  // pieces of at most one chunk.
  qint64 largestRead() const { return largestRead_; }

  // The SHA-256 of the whole sequence, computed piecewise as well.
  static QByteArray hashOf(qint64 size, const QByteArray &pattern) {
    // A fresh source of the same size and pattern gives the expected digest, because the one
    // handed to a writer has already been consumed. The result is hex, so it compares directly
    // with the server's encode(sha256(...), 'hex').
    PatternSource source(size, pattern);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> chunk(1 << 16);
    qint64 n;
    // Ends on the first zero-length read, which comes once position reaches size.
    while ((n = source.read(chunk.data(), qint64(chunk.size()))) > 0)
      hash.addData(QByteArrayView(chunk.data(), n));
    return hash.result().toHex();
  }

private:
  qint64 size_;
  QByteArray pattern_;
  qint64 position_ = 0;
  qint64 largestRead_ = 0;
};

// Reads a source the way the transfer commands do, hashing it.
QByteArray hashOfSource(ByteSource &source, qint64 *total) {
  // Stops at the source's declared size, or earlier on a zero read. total then counts what
  // actually arrived, so a short stream shows up as total below the size and not only as a wrong
  // hash.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::vector<char> chunk(static_cast<size_t>(kTransferChunk));
  *total = 0;
  qint64 n;
  while (*total < source.size() && (n = source.read(chunk.data(), qint64(chunk.size()))) > 0) {
    hash.addData(QByteArrayView(chunk.data(), n));
    *total += n;
  }
  return hash.result().toHex();
}

// Brace order is name, kind, type name. The type name stays empty except where the SQL Server test
// passes "image" or "nvarchar".
ColumnRef ref(const QString &name, FieldKind kind, const QString &typeName = {}) {
  return {name, kind, typeName};
}

// The row of `table` whose columns hold the given values; `certain` when
// they are its key.
RowLocation rowWhere(Dialect dialect, const QString &table,
                     const std::vector<std::pair<ColumnRef, CellValue>> &values,
                     bool certain = true) {
  // Each column/value pair becomes one identity part built by keyPart under the dialect's SQL
  // rules. Callers pass certain = false when the columns are not a key, as in the duplicate-row
  // test.
  RowLocation row;
  row.table = table;
  row.certain = certain;
  for (const auto &[column, value] : values)
    row.identity.push_back(keyPart(SqlDialect::of(dialect), column, value));
  return row;
}

// Always builds a PostgreSQL, integer-typed, single-column location. The SQL Server test calls
// rowWhere itself instead.
RowLocation byKey(const QString &table, const QString &key, const CellValue &value) {
  return rowWhere(Dialect::PostgreSql, table, {{ref(key, FieldKind::ftInteger), value}});
}

// ---------------------------------------------------------------------------
// The kinds of SQL Server's column types as its ODBC drivers describe them.

struct KindCase {
  // type is only the label printed when a case fails. The next five fields are exactly what
  // odbcFieldKind receives, and kind is the expected answer.
  const char *type;
  SQLSMALLINT sqlType;
  SQLULEN size;
  bool isUnsigned;
  bool autoIncrement;
  const char *typeName;
  FieldKind kind;
};

// The SQL type label is streamed after the check so a failing parameter names its column type.
void expectKind(const KindCase &c, Dialect dialect) {
  EXPECT_EQ(odbcFieldKind(c.sqlType, c.size, c.isUnsigned, c.autoIncrement,
                          QString::fromLatin1(c.typeName), SqlDialect::of(dialect)),
            c.kind)
      << c.type;
}

// Runs every kSqlServerKinds row under the SQL Server dialect.
class SqlServerFieldKind : public testing::TestWithParam<KindCase> {};
TEST_P(SqlServerFieldKind, MapsTypeLikeAdo) {
  expectKind(GetParam(), Dialect::SqlServer);
}

// Runs every kPostgresKinds row under the PostgreSQL dialect.
class PostgresFieldKind : public testing::TestWithParam<KindCase> {};
TEST_P(PostgresFieldKind, MapsTypeByWhatTheColumnHolds) {
  expectKind(GetParam(), Dialect::PostgreSql);
}

// One SQL type can map differently depending on its reported size. varchar reported with 50 or
// 8000 is a string, but with size 0, as varchar(max) comes here, it is a memo; varbinary moves
// from VarBytes to Blob the same way. "int identity" and "int" differ only in the autoIncrement
// flag. Only tinyint is flagged unsigned and expects Word.
const KindCase kSqlServerKinds[] = {
    {"image", SQL_LONGVARBINARY, 2147483647, false, false, "image", FieldKind::ftBlob},
    {"text", SQL_LONGVARCHAR, 2147483647, false, false, "text", FieldKind::ftMemo},
    {"ntext", SQL_WLONGVARCHAR, 1073741823, false, false, "ntext", FieldKind::ftMemo},
    {"xml", -152, 0, false, false, "xml", FieldKind::ftMemo},
    {"varchar(50)", SQL_VARCHAR, 50, false, false, "varchar", FieldKind::ftString},
    {"char(10)", SQL_CHAR, 10, false, false, "char", FieldKind::ftString},
    {"varchar(8000)", SQL_VARCHAR, 8000, false, false, "varchar", FieldKind::ftString},
    {"varchar(max)", SQL_VARCHAR, 0, false, false, "varchar", FieldKind::ftMemo},
    {"varchar(max) as long", SQL_LONGVARCHAR, 2147483647, false, false, "varchar",
     FieldKind::ftMemo},
    {"nvarchar(50)", SQL_WVARCHAR, 50, false, false, "nvarchar", FieldKind::ftWideString},
    {"nchar(5)", SQL_WCHAR, 5, false, false, "nchar", FieldKind::ftWideString},
    {"nvarchar(4000)", SQL_WVARCHAR, 4000, false, false, "nvarchar", FieldKind::ftWideString},
    {"nvarchar(max)", SQL_WVARCHAR, 0, false, false, "nvarchar", FieldKind::ftMemo},
    {"varbinary(50)", SQL_VARBINARY, 50, false, false, "varbinary", FieldKind::ftVarBytes},
    {"binary(16)", SQL_BINARY, 16, false, false, "binary", FieldKind::ftBytes},
    {"varbinary(8000)", SQL_VARBINARY, 8000, false, false, "varbinary", FieldKind::ftVarBytes},
    {"varbinary(max)", SQL_VARBINARY, 0, false, false, "varbinary", FieldKind::ftBlob},
    {"varbinary(max) as long", SQL_LONGVARBINARY, 2147483647, false, false, "varbinary",
     FieldKind::ftBlob},
    {"int identity", SQL_INTEGER, 10, false, true, "int identity", FieldKind::ftAutoInc},
    {"int", SQL_INTEGER, 10, false, false, "int", FieldKind::ftInteger},
    {"smallint", SQL_SMALLINT, 5, false, false, "smallint", FieldKind::ftSmallint},
    {"tinyint", SQL_TINYINT, 3, true, false, "tinyint", FieldKind::ftWord},
    {"bigint", SQL_BIGINT, 19, false, false, "bigint", FieldKind::ftLargeint},
    {"bit", SQL_BIT, 1, false, false, "bit", FieldKind::ftBoolean},
    {"decimal(18,2)", SQL_DECIMAL, 18, false, false, "decimal", FieldKind::ftBCD},
    {"numeric(10,0)", SQL_NUMERIC, 10, false, false, "numeric", FieldKind::ftBCD},
    {"money", SQL_DECIMAL, 19, false, false, "money", FieldKind::ftBCD},
    {"smallmoney", SQL_DECIMAL, 10, false, false, "smallmoney", FieldKind::ftBCD},
    {"float", SQL_FLOAT, 53, false, false, "float", FieldKind::ftFloat},
    {"real", SQL_REAL, 24, false, false, "real", FieldKind::ftFloat},
    {"datetime", SQL_TYPE_TIMESTAMP, 23, false, false, "datetime", FieldKind::ftDateTime},
    {"datetime2", SQL_TYPE_TIMESTAMP, 27, false, false, "datetime2", FieldKind::ftDateTime},
    {"date", SQL_TYPE_DATE, 10, false, false, "date", FieldKind::ftDate},
    {"time", -154, 16, false, false, "time", FieldKind::ftTime},
    {"uniqueidentifier", SQL_GUID, 36, false, false, "uniqueidentifier", FieldKind::ftGuid},
    {"sql_variant", -150, 8000, false, false, "sql_variant", FieldKind::ftVariant},
    {"geography", -151, 0, false, false, "geography", FieldKind::ftUnknown},
};

// One test instance per row of the SQL Server table.
INSTANTIATE_TEST_SUITE_P(Types, SqlServerFieldKind, testing::ValuesIn(kSqlServerKinds));

// As psqlodbc reports them with the sizes the connection pins: a varchar
// without a length, json and arrays one longer than any varchar(n).
const KindCase kPostgresKinds[] = {
    {"text", SQL_LONGVARCHAR, 1073741823, false, false, "text", FieldKind::ftMemo},
    {"bytea", SQL_LONGVARBINARY, 0, false, false, "bytea", FieldKind::ftBlob},
    {"serial", SQL_INTEGER, 10, false, true, "serial", FieldKind::ftAutoInc},
    {"varchar(20)", SQL_VARCHAR, 20, false, false, "varchar", FieldKind::ftString},
    {"varchar(300)", SQL_VARCHAR, 300, false, false, "varchar", FieldKind::ftString},
    {"varchar(10485760)", SQL_VARCHAR, 10485760, false, false, "varchar", FieldKind::ftString},
    {"varchar", SQL_VARCHAR, 10485761, false, false, "varchar", FieldKind::ftMemo},
    {"json", SQL_VARCHAR, 10485761, false, false, "unknown", FieldKind::ftMemo},
    {"int[]", SQL_VARCHAR, 10485761, false, false, "unknown", FieldKind::ftMemo},
    {"xml", SQL_LONGVARCHAR, 10485761, false, false, "xml", FieldKind::ftMemo},
    {"char(5)", SQL_CHAR, 5, false, false, "char", FieldKind::ftString},
    {"int8", SQL_BIGINT, 19, false, false, "int8", FieldKind::ftLargeint},
    {"money", SQL_FLOAT, 10, false, false, "money", FieldKind::ftBCD},
    {"uuid", SQL_GUID, 37, false, false, "uuid", FieldKind::ftGuid},
};

// In the PostgreSQL table, json and int[] report the type name "unknown" and are told apart only
// by size. varchar at 10485760 stays a string, while one more marks a memo. money reported as
// SQL_FLOAT is still expected as BCD.
INSTANTIATE_TEST_SUITE_P(Types, PostgresFieldKind, testing::ValuesIn(kPostgresKinds));

// ---------------------------------------------------------------------------
// Against the live PostgreSQL server.

// Through each of psqlodbc's drivers, ANSI and Unicode.
class OdbcPostgresTest : public testing::TestWithParam<Backend> {
protected:
  // The parameter chooses the ANSI or the Unicode psqlodbc driver. A fatal failure in SetUp skips
  // the test body and leaves driver_ null, which TearDown checks.
  void SetUp() override {
    QUILLON_REQUIRE_BACKEND(GetParam());
    connectionString_ = withOptions(quillon::test::odbcConnectionString(GetParam()));
    try {
      driver_ = OdbcDriver::connect(connectionString_, odbcSettings());
    } catch (const DataError &e) {
      FAIL() << "cannot connect: " << e.what();
    }
    // Tests run in parallel processes against one database: own names.
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    // The test name's hash modulo 100000 plus the process id keeps names apart across tests and
    // parallel processes. For example, hash 12345 in process 4242 turns "kinds" into
    // "kinds_12345_4242".
    suffix_ =
        QStringLiteral("%1_%2").arg(qHash(QString::fromUtf8(info->name())) % 100000).arg(getpid());
  }

  // Drops every name in created_, including schema-qualified and quoted ones that tests pushed by
  // hand. Each DataError is swallowed so one failed drop does not stop the rest.
  void TearDown() override {
    if (!driver_)
      return;
    for (const QString &table : created_) {
      try {
        driver_->execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
      } catch (const DataError &) {
      }
    }
  }

  // Records the name before creating the table. If CREATE itself fails, the later DROP ... IF
  // EXISTS finds nothing and does no harm.
  QString table(const QString &base, const QString &columns) {
    const QString name = base + QLatin1Char('_') + suffix_;
    created_ << name;
    exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns));
    return name;
  }

  // Expects the statement to return no result set. FAIL inside this helper returns only from exec,
  // so the calling test goes on after recording the failure.
  void exec(const QString &sql) {
    try {
      EXPECT_EQ(driver_->execute(sql), nullptr) << text(sql);
    } catch (const DataError &e) {
      FAIL() << "statement failed: " << text(sql) << "\n" << e.what();
    }
  }

  // Every value of the result, read with no limit.
  std::vector<std::vector<CellValue>> rows(const QString &sql, qint64 limit = 1 << 30) {
    // limit is passed to every value() call. Callers lower it to 0 or 1 << 20 to make large values
    // come back deferred instead of inline.
    std::vector<std::vector<CellValue>> result;
    std::unique_ptr<ResultSet> set = driver_->execute(sql);
    EXPECT_NE(set, nullptr) << text(sql);
    // After a failed check on a null result, returns no rows rather than dereferencing it.
    if (!set)
      return result;
    while (set->fetch()) {
      std::vector<CellValue> row;
      for (size_t c = 0; c < set->columns().size(); ++c)
        row.push_back(set->value(int(c), limit));
      result.push_back(std::move(row));
    }
    return result;
  }

  // Returns the first cell of the single row as raw bytes, or empty bytes when there is none.
  // Tests compare counts and other values in their text form through it, such as count(*) against
  // "1".
  QByteArray scalar(const QString &sql) {
    const auto result = rows(sql);
    EXPECT_EQ(result.size(), 1u) << text(sql);
    return result.empty() || result[0].empty() ? QByteArray() : result[0][0].data();
  }

  QString connectionString_;
  std::shared_ptr<Driver> driver_;
  QString suffix_;
  QStringList created_;
};

// The driver's default database must match what the server itself reports, and it must not be
// empty.
TEST_P(OdbcPostgresTest, ConnectsAndReportsTheServer) {
  EXPECT_EQ(driver_->dialect(), Dialect::PostgreSql);
  EXPECT_EQ(driver_->defaultDatabase(), QString::fromUtf8(scalar("SELECT current_database()")));
  EXPECT_FALSE(driver_->defaultDatabase().isEmpty());
}

// The pattern captures the text inside the braces after "Driver=", in any case. A connection
// string without that key makes the ASSERT stop the test.
TEST_P(OdbcPostgresTest, InstalledDriversNameTheTestDriver) {
  static const QRegularExpression driverKey(QStringLiteral("Driver=\\{([^}]*)\\}"),
                                            QRegularExpression::CaseInsensitiveOption);
  const QString name = driverKey.match(connectionString_).captured(1);
  ASSERT_FALSE(name.isEmpty()) << text(connectionString_);
  EXPECT_TRUE(OdbcDriver::installedDrivers().contains(name))
      << text(OdbcDriver::installedDrivers().join(", "));
}

// Covers an expression column (i + 1) with no base column that cannot be updated, and an alias
// that keeps its base column v and stays updatable. It also covers a serial key that is AutoInc
// and read-only, and ctid as the only row-id column.
TEST_P(OdbcPostgresTest, ClassifiesColumnsOfATable) {
  const QString t = table(QStringLiteral("kinds"),
                          "id serial PRIMARY KEY, i integer, b bigint, n numeric(10,2), d date, "
                          "ts timestamp, v varchar(20), t text, by bytea, bo boolean, "
                          "tm time, f float8, sm smallint");
  std::unique_ptr<ResultSet> set =
      driver_->execute(QStringLiteral("SELECT id, i, b, n, d, ts, v, t, by, i + 1 AS expr, "
                                      "v AS alias, bo, tm, f, sm, ctid FROM %1")
                           .arg(t));
  ASSERT_NE(set, nullptr);
  const std::vector<ColumnInfo> &columns = set->columns();
  // Sixteen columns come back. The expected table covers the first fifteen, and ctid is checked
  // after the loop.
  ASSERT_EQ(columns.size(), 16u);

  struct Expected {
    const char *name;
    FieldKind kind;
    bool updatable;
    const char *baseColumn;
  };
  const Expected expected[] = {
      {"id", FieldKind::ftAutoInc, false, "id"}, {"i", FieldKind::ftInteger, true, "i"},
      {"b", FieldKind::ftLargeint, true, "b"},   {"n", FieldKind::ftBCD, true, "n"},
      {"d", FieldKind::ftDate, true, "d"},       {"ts", FieldKind::ftDateTime, true, "ts"},
      {"v", FieldKind::ftString, true, "v"},     {"t", FieldKind::ftMemo, true, "t"},
      {"by", FieldKind::ftBlob, true, "by"},     {"expr", FieldKind::ftInteger, false, ""},
      {"alias", FieldKind::ftString, true, "v"}, {"bo", FieldKind::ftBoolean, true, "bo"},
      {"tm", FieldKind::ftTime, true, "tm"},     {"f", FieldKind::ftFloat, true, "f"},
      {"sm", FieldKind::ftSmallint, true, "sm"},
  };
  for (size_t c = 0; c < std::size(expected); ++c) {
    SCOPED_TRACE(expected[c].name);
    EXPECT_EQ(columns[c].name, QLatin1String(expected[c].name));
    EXPECT_EQ(columns[c].kind, expected[c].kind);
    EXPECT_EQ(columns[c].updatable, expected[c].updatable);
    EXPECT_EQ(columns[c].baseColumn, QLatin1String(expected[c].baseColumn));
    // An empty baseColumn, whose first char is the terminator, means no base table is expected
    // either.
    EXPECT_EQ(columns[c].baseTable, expected[c].baseColumn[0] ? t : QString());
    EXPECT_FALSE(columns[c].rowId);
  }
  EXPECT_TRUE(columns[0].autoIncrement);
  EXPECT_FALSE(columns[1].autoIncrement);
  // varchar(20) reports width 20, both directly and through its alias.
  EXPECT_EQ(columns[6].displayWidth, 20);
  EXPECT_EQ(columns[10].displayWidth, 20);
  EXPECT_EQ(columns[7].typeName, QLatin1String("text"));
  EXPECT_EQ(columns[8].typeName, QLatin1String("bytea"));
  EXPECT_TRUE(columns[15].rowId) << "ctid identifies the row version";
  EXPECT_FALSE(columns[15].updatable);
}

// The table is created by hand and pushed onto created_, because table() would add the suffix to a
// dotted name. The schema is dropped at the end with CASCADE.
TEST_P(OdbcPostgresTest, QualifiesTablesOutsideThePublicSchema) {
  const QString schema = QStringLiteral("s_") + suffix_;
  exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
  const QString t = schema + QStringLiteral(".items");
  created_ << t;
  exec(QStringLiteral("CREATE TABLE %1 (k integer PRIMARY KEY, w text)").arg(t));
  exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'one')").arg(t));

  std::unique_ptr<ResultSet> set = driver_->execute(QStringLiteral("SELECT k, w FROM %1").arg(t));
  ASSERT_NE(set, nullptr);
  // The base table comes back schema-qualified, the same string that keyColumns and RowProtocol
  // are given next.
  EXPECT_EQ(set->columns()[1].baseTable, t);
  // Releases the result before running more statements on the same driver.
  set.reset();
  EXPECT_EQ(driver_->keyColumns(t), QStringList{QStringLiteral("k")});

  RowProtocol(*driver_).write({byKey(t, "k", CellValue::integer(1)),
                               {{ref("w", FieldKind::ftMemo), CellValue::text("uno")}}});
  EXPECT_EQ(scalar(QStringLiteral("SELECT w FROM %1").arg(t)), QByteArray("uno"));
  exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
}

// The table name holds a dot and a doubled quote. The test checks it comes back exactly as written
// and works as one name for keyColumns and for RowProtocol's write.
TEST_P(OdbcPostgresTest, QuotesNamesThatNeedIt) {
  const QString sqlName = QStringLiteral("\"odd.na\"\"me_%1\"").arg(suffix_);
  created_ << sqlName;
  exec(QStringLiteral("CREATE TABLE %1 (\"Key Col\" integer PRIMARY KEY, \"v\"\"q\" text)")
           .arg(sqlName));
  exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'a')").arg(sqlName));

  std::unique_ptr<ResultSet> set =
      driver_->execute(QStringLiteral("SELECT * FROM %1").arg(sqlName));
  ASSERT_NE(set, nullptr);
  const QString table = set->columns()[0].baseTable;
  EXPECT_EQ(set->columns()[0].baseColumn, QLatin1String("Key Col"));
  // The base column is the unquoted name v"q, while the SQL that reads it back quotes it again.
  EXPECT_EQ(set->columns()[1].baseColumn, QLatin1String("v\"q"));
  set.reset();
  EXPECT_EQ(table, sqlName) << "a name with a dot reads as one name";
  EXPECT_EQ(driver_->keyColumns(table), QStringList{QStringLiteral("Key Col")});
  RowProtocol(*driver_).write({byKey(table, "Key Col", CellValue::integer(1)),
                               {{ref("v\"q", FieldKind::ftMemo), CellValue::text("b")}}});
  EXPECT_EQ(scalar(QStringLiteral("SELECT \"v\"\"q\" FROM %1").arg(sqlName)), QByteArray("b"));
}

// The bigint is one more than 2^53, beyond what a double holds exactly, so an exact match shows it
// was kept as an integer. numeric and date come back as text, boolean as integer 1, and float8 as
// Real.
TEST_P(OdbcPostgresTest, ReadsValuesByKind) {
  const QString t = table(QStringLiteral("vals"),
                          "i integer, b bigint, f float8, n numeric(10,2), d date, v varchar(20), "
                          "bo boolean");
  exec(QStringLiteral("INSERT INTO %1 VALUES (-7, 9007199254740993, 1.5, 12.50, '2024-02-29', "
                      "'Grüße ✓', true)")
           .arg(t));
  const auto result = rows(QStringLiteral("SELECT * FROM %1").arg(t));
  ASSERT_EQ(result.size(), 1u);
  const std::vector<CellValue> &row = result[0];
  EXPECT_EQ(row[0], CellValue::integer(-7));
  EXPECT_EQ(row[1].asInteger(), 9007199254740993LL);
  EXPECT_EQ(row[2].type(), CellValue::Type::Real);
  EXPECT_DOUBLE_EQ(row[2].asReal(), 1.5);
  EXPECT_EQ(row[3], CellValue::text("12.50"));
  EXPECT_EQ(row[4], CellValue::text("2024-02-29"));
  EXPECT_EQ(QString::fromUtf8(row[5].data()), QStringLiteral("Grüße ✓"));
  EXPECT_EQ(row[6], CellValue::integer(1));
}

TEST_P(OdbcPostgresTest, TellsNullFromEmptyAndKeepsZeroBytes) {
  const QString t = table(QStringLiteral("nulls"), "id integer PRIMARY KEY, t text, by bytea, "
                                                   "v varchar(10)");
  exec(QStringLiteral("INSERT INTO %1 VALUES (1, NULL, NULL, NULL), (2, '', '', ''), "
                      "(3, 'a', '\\x00410000', 'b')")
           .arg(t));
  // The same checks run with an ample limit and with limit 0. NULL and empty must differ under
  // both.
  for (const qint64 limit : {qint64(1) << 30, qint64(0)}) {
    SCOPED_TRACE(limit);
    const auto result = rows(QStringLiteral("SELECT t, by, v FROM %1 ORDER BY id").arg(t), limit);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_TRUE(result[0][0].isNull());
    EXPECT_TRUE(result[0][1].isNull());
    EXPECT_TRUE(result[0][2].isNull());
    EXPECT_EQ(result[1][0].type(), CellValue::Type::Text);
    EXPECT_EQ(result[1][0].size(), 0);
    EXPECT_EQ(result[1][1].type(), CellValue::Type::Bytes);
    EXPECT_EQ(result[1][1].size(), 0);
    EXPECT_EQ(result[1][2].type(), CellValue::Type::Text);
    EXPECT_EQ(result[1][2].size(), 0);
    // With limit 0, the empty values still come back inline at size 0. The 4-byte bytea is
    // deferred with its size, and false marks it as not textual.
    if (limit == 0) {
      // Non-empty large values beyond the limit stay in the database.
      EXPECT_EQ(result[2][1], CellValue::deferred(4, false));
    } else {
      EXPECT_EQ(result[2][1], CellValue::bytes(QByteArray("\0A\0\0", 4)));
    }
  }

  // Empty and zero-byte values go back as such.
  RowProtocol protocol(*driver_);
  // Writes two zero bytes and an empty text in one statement. The server's answer joins hex,
  // NULL-ness and length, so "0000/false/0" shows the zero bytes were kept and "" was not stored
  // as NULL.
  protocol.write({byKey(t, "id", CellValue::integer(1)),
                  {{ref("by", FieldKind::ftBlob), CellValue::bytes(QByteArray("\0\0", 2))},
                   {ref("t", FieldKind::ftMemo), CellValue::text("")}}});
  EXPECT_EQ(scalar(QStringLiteral("SELECT encode(by, 'hex') || '/' || (t IS NULL)::text || '/' "
                                  "|| length(t) FROM %1 WHERE id = 1")
                       .arg(t)),
            QByteArray("0000/false/0"));
  // A null CellValue must write SQL NULL, not empty bytes.
  protocol.write(
      {byKey(t, "id", CellValue::integer(1)), {{ref("by", FieldKind::ftBlob), CellValue::null()}}});
  EXPECT_EQ(scalar(QStringLiteral("SELECT (by IS NULL)::text FROM %1 WHERE id = 1").arg(t)),
            QByteArray("true"));
}

// "Grüße, " is 9 bytes in UTF-8, so the text is 3,600,000 bytes. The bytea is 700000 × 4 =
// 2,800,000 bytes. Both exceed the 1 << 20 limit used below.
TEST_P(OdbcPostgresTest, DefersLargeValuesAndReadsThemBack) {
  const QString t = table(QStringLiteral("large"), "id integer PRIMARY KEY, t text, by bytea");
  exec(QStringLiteral("INSERT INTO %1 SELECT 1, repeat('Grüße, ', 400000), "
                      "decode(repeat('00ff7f10', 700000), 'hex')")
           .arg(t));
  const QByteArray textHash =
      scalar(QStringLiteral("SELECT encode(sha256(convert_to(t, 'UTF8')), 'hex') FROM %1").arg(t));
  const QByteArray bytesHash =
      scalar(QStringLiteral("SELECT encode(sha256(by), 'hex') FROM %1").arg(t));
  // Derived from the literal's UTF-8 size, not its character count, because deferred sizes are in
  // bytes.
  const qint64 textSize = 400000LL * QByteArray("Grüße, ").size();
  const qint64 bytesSize = 700000LL * 4;

  // Under a 1 MiB limit, both large columns come back deferred with their byte sizes. true marks
  // the text one as textual.
  const auto deferred = rows(QStringLiteral("SELECT id, t, by FROM %1").arg(t), 1 << 20);
  ASSERT_EQ(deferred.size(), 1u);
  EXPECT_EQ(deferred[0][1], CellValue::deferred(textSize, true));
  EXPECT_TRUE(deferred[0][1].isTextual());
  EXPECT_EQ(deferred[0][2], CellValue::deferred(bytesSize, false));
  EXPECT_FALSE(deferred[0][2].isTextual());

  // Within the limit the same values come inline.
  const auto inline_ = rows(QStringLiteral("SELECT t, by FROM %1").arg(t));
  // With the default limit, the same values arrive inline, and their hashes must match the
  // server's.
  ASSERT_EQ(inline_.size(), 1u);
  EXPECT_EQ(inline_[0][0].size(), textSize);
  EXPECT_EQ(QCryptographicHash::hash(inline_[0][0].data(), QCryptographicHash::Sha256).toHex(),
            textHash);
  EXPECT_EQ(QCryptographicHash::hash(inline_[0][1].data(), QCryptographicHash::Sha256).toHex(),
            bytesHash);

  // Reads through RowProtocol by key, so the full values come from the database again and not from
  // the result set.
  const RowLocation row = byKey(t, "id", CellValue::integer(1));
  RowProtocol protocol(*driver_);
  qint64 total = 0;
  std::unique_ptr<ByteSource> source = protocol.read(row, ref("t", FieldKind::ftMemo));
  EXPECT_EQ(source->size(), textSize);
  // total must equal the declared size, which shows the reader delivered every byte and did not
  // stop short.
  EXPECT_EQ(hashOfSource(*source, &total), textHash);
  EXPECT_EQ(total, textSize);
  source = protocol.read(row, ref("by", FieldKind::ftBlob));
  EXPECT_EQ(source->size(), bytesSize);
  EXPECT_EQ(hashOfSource(*source, &total), bytesHash);
  EXPECT_EQ(total, bytesSize);

  // The connection stays usable while a reader is open and after it.
  std::unique_ptr<ByteSource> open = protocol.read(row, ref("by", FieldKind::ftBlob));
  // Only 4 of the 2,800,000 bytes are read before the next query. The reader stays unfinished
  // while the connection runs count(*).
  char first[4];
  EXPECT_EQ(open->read(first, 4), 4);
  EXPECT_EQ(QByteArray(first, 4), QByteArray("\x00\xff\x7f\x10", 4));
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t)), QByteArray("1"));
}

// The table has no key, and two rows share k = 1 and v = 'same'. named() builds a location from k
// and v that is not marked as a key.
TEST_P(OdbcPostgresTest, ReadsAndWritesExactlyOneRowOrNone) {
  const QString t = table(QStringLiteral("readone"), "k integer, v varchar(20), n numeric(8,2), "
                                                     "d date, by bytea");
  exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'same', 1.25, '2020-01-01', 'a'), "
                      "(1, 'same', 1.25, '2020-01-01', 'b'), (2, NULL, 2.50, NULL, NULL)")
           .arg(t));
  RowProtocol protocol(*driver_);
  const ColumnRef by = ref("by", FieldKind::ftBlob);
  const auto named = [&](qint64 k, const CellValue &v) {
    return rowWhere(Dialect::PostgreSql, t,
                    {{ref("k", FieldKind::ftInteger), CellValue::integer(k)},
                     {ref("v", FieldKind::ftString), v}},
                    false);
  };
  // Returns the kind of RowError thrown by the work and checks that its message names the table.
  // If nothing is thrown, it records a failure and returns Refused, which matches none of the
  // kinds expected here.
  const auto kindOf = [&](const std::function<void()> &work) {
    try {
      work();
    } catch (const RowError &e) {
      EXPECT_TRUE(e.message().contains(t)) << e.what();
      return e.kind();
    }
    ADD_FAILURE() << "no row error";
    return RowError::Kind::Refused;
  };
  const std::vector<Assignment> change = {{by, CellValue::bytes("changed")}};

  EXPECT_EQ(kindOf([&] { protocol.read(named(3, CellValue::null()), by); }),
            RowError::Kind::NotFound);
  EXPECT_EQ(kindOf([&] { protocol.read(named(1, CellValue::text("same")), by); }),
            RowError::Kind::NotUnique);
  EXPECT_EQ(kindOf([&] {
              protocol.write({named(1, CellValue::text("same")), change});
            }),
            RowError::Kind::NotUnique);
  EXPECT_EQ(kindOf([&] {
              protocol.write({named(1, CellValue::text("other")), change});
            }),
            RowError::Kind::NotFound);
  // No refused read or write may have changed any row.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE by = 'changed'").arg(t)),
            QByteArray("0"));

  // NULL matches with IS NULL; numbers and dates by their text.
  EXPECT_EQ(protocol.read(named(2, CellValue::null()), by)->size(), 0);
  // Matches only row 2. v and d are NULL there, and n is given as the text "2.50".
  protocol.write({rowWhere(Dialect::PostgreSql, t,
                           {{ref("k", FieldKind::ftInteger), CellValue::integer(2)},
                            {ref("v", FieldKind::ftString), CellValue::null()},
                            {ref("n", FieldKind::ftBCD), CellValue::text("2.50")},
                            {ref("d", FieldKind::ftDate), CellValue::null()}},
                           false),
                  change});
  // Lists each row's k with its bytes in order. Only row 2 may read "changed".
  EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(k::text || encode(by, 'escape'), ',' "
                                  "ORDER BY k, by) FROM %1")
                       .arg(t)),
            QByteArray("1a,1b,2changed"));

  // After a refused write the connection commits on its own again: a
  // second connection sees the next change at once.
  EXPECT_THROW(protocol.write({named(1, CellValue::text("same")), change}), RowError);
  // The insert runs after the refused write. A second connection must then see it at once, which
  // it could not if a transaction had stayed open.
  exec(QStringLiteral("INSERT INTO %1 (k, v) VALUES (9, 'visible')").arg(t));
  std::unique_ptr<Driver> other = OdbcDriver::connect(connectionString_, odbcSettings());
  std::unique_ptr<ResultSet> seen =
      other->execute(QStringLiteral("SELECT v FROM %1 WHERE k = 9").arg(t));
  ASSERT_NE(seen, nullptr);
  ASSERT_TRUE(seen->fetch());
  EXPECT_EQ(seen->value(0, 1 << 20), CellValue::text("visible"));
}

// Row 2 is left NULL so the failing write below can show it changed nothing.
TEST_P(OdbcPostgresTest, StreamsLargeNewValuesInChunks) {
  const QString t = table(QStringLiteral("stream"), "id integer PRIMARY KEY, by bytea, t text");
  exec(QStringLiteral("INSERT INTO %1 VALUES (1, NULL, NULL), (2, NULL, NULL)").arg(t));

  const QByteArray binary("\x00\x01\xfe\xff\x10\x00\x7f", 7);
  // Five whole chunks and a remainder, so the last piece sent is shorter than a chunk.
  const qint64 binarySize = 5 * kTransferChunk + 12345;
  // Three-byte characters: chunk borders fall inside characters.
  const QByteArray utf8 = QStringLiteral("€ab✓").toUtf8();
  // A whole number of 8-byte patterns, so the text ends on a full character. Were the chunk 1000
  // bytes, this would give (3000 / 8 + 7) × 8 = (375 + 7) × 8 = 3056 bytes.
  const qint64 textSize = (3 * kTransferChunk / utf8.size() + 7) * utf8.size();

  // Shared pointers let the assignments hold the sources while the test keeps its own handle to
  // query largestRead afterwards.
  auto bytes = std::make_shared<PatternSource>(binarySize, binary);
  auto chars = std::make_shared<PatternSource>(textSize, utf8);
  RowProtocol protocol(*driver_);
  // An assignment with an empty value and a source as its third element streams the new value from
  // that source.
  protocol.write(
      {byKey(t, "id", CellValue::integer(1)),
       {{ref("by", FieldKind::ftBlob), {}, bytes}, {ref("t", FieldKind::ftMemo), {}, chars}}});
  EXPECT_LE(bytes->largestRead(), kTransferChunk);
  EXPECT_LE(chars->largestRead(), kTransferChunk);

  EXPECT_EQ(scalar(QStringLiteral("SELECT octet_length(by) FROM %1 WHERE id = 1").arg(t)),
            QByteArray::number(binarySize));
  EXPECT_EQ(scalar(QStringLiteral("SELECT encode(sha256(by), 'hex') FROM %1 WHERE id = 1").arg(t)),
            PatternSource::hashOf(binarySize, binary));
  EXPECT_EQ(scalar(QStringLiteral("SELECT encode(sha256(convert_to(t, 'UTF8')), 'hex') FROM %1 "
                                  "WHERE id = 1")
                       .arg(t)),
            PatternSource::hashOf(textSize, utf8));
  // Row 2 is untouched, so exactly one bytea is still NULL.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE by IS NULL").arg(t)),
            QByteArray("1"));

  // And back out through the reader, hash-identical.
  qint64 total = 0;
  std::unique_ptr<ByteSource> source =
      protocol.read(byKey(t, "id", CellValue::integer(1)), ref("by", FieldKind::ftBlob));
  EXPECT_EQ(hashOfSource(*source, &total), PatternSource::hashOf(binarySize, binary));
  EXPECT_EQ(total, binarySize);

  // A stream that fails half-way changes nothing.
  class Failing : public ByteSource {
  public:
    // Claims three chunks, fills each request with 'z', and throws once a chunk or more has been
    // handed out. With chunk-sized reads, the first succeeds and the second throws, leaving two
    // chunks unsent.
    qint64 size() const override { return 3 * kTransferChunk; }
    qint64 read(char *buffer, qint64 max) override {
      if (given_ >= kTransferChunk)
        throw DataError(QStringLiteral("disk gone"));
      std::fill_n(buffer, max, 'z');
      given_ += max;
      return max;
    }

  private:
    qint64 given_ = 0;
  };
  EXPECT_THROW(protocol.write({byKey(t, "id", CellValue::integer(2)),
                               {{ref("by", FieldKind::ftBlob), {}, std::make_shared<Failing>()}}}),
               DataError);
  // Still exactly one NULL: row 2 received none of the bytes sent before the throw.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE by IS NULL").arg(t)),
            QByteArray("1"));
  // The connection is still in order.
  protocol.write({byKey(t, "id", CellValue::integer(2)),
                  {{ref("t", FieldKind::ftMemo), CellValue::text("after")}}});
  EXPECT_EQ(scalar(QStringLiteral("SELECT t FROM %1 WHERE id = 2").arg(t)), QByteArray("after"));
}

// The key is declared (a, b) over columns listed b then a, and must come back in key order.
TEST_P(OdbcPostgresTest, FindsKeyColumns) {
  const QString primary = table(QStringLiteral("pk"), "b integer, a integer, x text, "
                                                      "PRIMARY KEY (a, b)");
  EXPECT_EQ(driver_->keyColumns(primary), (QStringList{"a", "b"}));

  const QString unique = table(QStringLiteral("uq"), "n integer, m integer NOT NULL, "
                                                     "o integer NOT NULL");
  exec(QStringLiteral("CREATE UNIQUE INDEX %1_n ON %1 (n)").arg(unique));
  exec(QStringLiteral("CREATE UNIQUE INDEX %1_mo ON %1 (m, o)").arg(unique));
  // n has a unique index but allows NULL, so the NOT NULL pair m, o is the answer.
  EXPECT_EQ(driver_->keyColumns(unique), (QStringList{"m", "o"}))
      << "a unique index over a column that may be NULL identifies no row";

  const QString none = table(QStringLiteral("nokey"), "a integer, b text");
  EXPECT_TRUE(driver_->keyColumns(none).isEmpty());

  const QString quoted = QStringLiteral("\"%1\"").arg(primary);
  // A schema-qualified, quoted form of the same table must give the same key.
  EXPECT_EQ(driver_->keyColumns(QStringLiteral("public.") + quoted), (QStringList{"a", "b"}));
}

// Three statements in one call: 4 is inserted, and the SELECT gives 4 × 2 = 8. fetch stays false
// once the rows are exhausted.
TEST_P(OdbcPostgresTest, RunsStatementsWithoutResults) {
  const QString t = table(QStringLiteral("noresult"), "a integer");
  EXPECT_EQ(driver_->execute(QStringLiteral("DELETE FROM %1 WHERE a = 1").arg(t)), nullptr);
  // Several statements: the first result with columns comes back.
  std::unique_ptr<ResultSet> set = driver_->execute(
      QStringLiteral("INSERT INTO %1 VALUES (4);\r\nDELETE FROM %1 WHERE a = 99;\r\n"
                     "SELECT a * 2 AS twice FROM %1")
          .arg(t));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->columns().size(), 1u);
  EXPECT_EQ(set->columns()[0].name, QLatin1String("twice"));
  ASSERT_TRUE(set->fetch());
  EXPECT_EQ(set->value(0, 0), CellValue::integer(8));
  EXPECT_FALSE(set->fetch());
  EXPECT_FALSE(set->fetch());
}

// Three errors are checked in turn: a missing table on read, the same table on write, and a
// parameter marker with no value. Each message must carry the driver's own text or state.
TEST_P(OdbcPostgresTest, ErrorsCarryTheDriversMessage) {
  const QString missing = QStringLiteral("no_such_table_") + suffix_;
  try {
    driver_->execute(QStringLiteral("SELECT * FROM %1").arg(missing));
    ADD_FAILURE() << "a missing table was read";
  } catch (const DataError &e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("relation \"%1\" does not exist").arg(missing)))
        << e.what();
  }
  try {
    RowProtocol(*driver_).write({byKey(missing, "a", CellValue::integer(2)),
                                 {{ref("a", FieldKind::ftInteger), CellValue::integer(1)}}});
    ADD_FAILURE() << "a missing table was updated";
  } catch (const DataError &e) {
    EXPECT_TRUE(e.message().contains(QLatin1String("does not exist"))) << e.what();
  }
  try {
    driver_->execute(QStringLiteral("SELECT ?"));
    ADD_FAILURE() << "a parameter marker ran without a value";
  } catch (const DataError &e) {
    EXPECT_TRUE(e.message().contains(QLatin1String("07002"))) << e.what();
  }
  // The connection survives its errors.
  EXPECT_EQ(scalar(QStringLiteral("SELECT 1")), QByteArray("1"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcPostgresTest,
                         testing::ValuesIn(quillon::test::postgresOdbcBackends()),
                         quillon::test::BackendName());

// The data source does not exist, so the message must carry the driver manager's text and its
// state code.
TEST(OdbcConnectTest, RefusesUnknownDataSourcesWithTheManagersMessage) {
  try {
    OdbcDriver::connect(QStringLiteral("DSN=quillon_no_such_source"), odbcSettings());
    ADD_FAILURE() << "connected to a data source that does not exist";
  } catch (const DataError &e) {
    EXPECT_TRUE(e.message().contains(QLatin1String("Data source name not found"))) << e.what();
    EXPECT_TRUE(e.message().contains(QLatin1String("IM002"))) << e.what();
  }
}

// Skipped when FreeTDS is not registered. Every diagnostic record of the failed login must reach
// the message, at least two SQLSTATE entries.
TEST(OdbcConnectTest, ReportsEveryDiagnosticOfAFailedLogin) {
  if (!OdbcDriver::installedDrivers().contains(QStringLiteral("FreeTDS")))
    GTEST_SKIP() << "the FreeTDS driver is not registered (scripts/test registers it)";
  // Port 1 on this machine refuses at once: FreeTDS reports two records.
  try {
    OdbcDriver::connect(QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Port=1;"
                                       "TDS_Version=7.4;UID=sa;PWD=x"),
                        odbcSettings());
    ADD_FAILURE() << "connected to a closed port";
  } catch (const DataError &e) {
    EXPECT_TRUE(e.message().contains(QLatin1String("[FreeTDS]"))) << e.what();
    EXPECT_TRUE(e.message().contains(QLatin1String("08001"))) << e.what();
    EXPECT_GE(e.message().count(QLatin1String("SQLSTATE")), 2) << e.what();
  }
}

// The password value is swapped out of the string. The ASSERT_NE makes sure the string had a Pwd
// key, without which the test would just log in correctly.
TEST(OdbcConnectTest, RefusesAWrongPasswordWithTheServersMessage) {
  QUILLON_REQUIRE_BACKEND(Backend::PostgresAnsi);
  const QString odbc = quillon::test::odbcConnectionString(Backend::PostgresAnsi);
  QString wrong = odbc;
  wrong.replace(
      QRegularExpression(QStringLiteral("Pwd=[^;]*"), QRegularExpression::CaseInsensitiveOption),
      QStringLiteral("Pwd=wrong-password"));
  ASSERT_NE(wrong, odbc);
  try {
    OdbcDriver::connect(withOptions(wrong), odbcSettings());
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const DataError &e) {
    EXPECT_TRUE(e.message().contains(QLatin1String("password authentication failed"))) << e.what();
  }
}

// ---------------------------------------------------------------------------
// Against SQL Server, when the user gives one.

class OdbcSqlServerTest : public testing::Test {
protected:
  // viaFreeTds is set when the string names FreeTDS. A leftover table of the same process id is
  // dropped before the test starts.
  void SetUp() override {
    QUILLON_REQUIRE_BACKEND(Backend::SqlServer);
    const QString odbc = quillon::test::odbcConnectionString(Backend::SqlServer);
    ConnectionSettings settings = odbcSettings();
    settings.viaFreeTds = odbc.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
    driver_ = OdbcDriver::connect(odbc, settings);
    table_ = QStringLiteral("quillon_odbc_%1").arg(getpid());
    driver_->execute(QStringLiteral("IF OBJECT_ID('%1') IS NOT NULL DROP TABLE %1").arg(table_));
  }
  // Drops the table only if a connection was made. Unlike the PostgreSQL fixture, errors here are
  // not caught.
  void TearDown() override {
    if (driver_)
      driver_->execute(QStringLiteral("IF OBJECT_ID('%1') IS NOT NULL DROP TABLE %1").arg(table_));
  }

  std::shared_ptr<Driver> driver_;
  QString table_;
};

// The identity column, rowversion as row id, and the empty varbinary 0x must all read back
// correctly. The empty varbinary must come back as empty bytes, not NULL.
TEST_F(OdbcSqlServerTest, ClassifiesWritesAndReadsLargeValues) {
  EXPECT_EQ(driver_->dialect(), Dialect::SqlServer);
  driver_->execute(QStringLiteral("CREATE TABLE %1 (id int IDENTITY PRIMARY KEY, img image, "
                                  "txt text, nm nvarchar(50), vb varbinary(max), "
                                  "vc varchar(max), rv rowversion)")
                       .arg(table_));
  driver_->execute(QStringLiteral("INSERT INTO %1 (img, txt, nm, vb, vc) VALUES "
                                  "(0x0001, 'abc', N'Grüße', 0x, 'x')")
                       .arg(table_));
  std::unique_ptr<ResultSet> set =
      driver_->execute(QStringLiteral("SELECT id, img, txt, nm, vb, vc, rv FROM %1").arg(table_));
  ASSERT_NE(set, nullptr);
  const std::vector<ColumnInfo> &c = set->columns();
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[0].kind, FieldKind::ftAutoInc);
  EXPECT_FALSE(c[0].updatable);
  EXPECT_EQ(c[1].kind, FieldKind::ftBlob);
  EXPECT_EQ(c[2].kind, FieldKind::ftMemo);
  EXPECT_EQ(c[3].kind, FieldKind::ftWideString);
  EXPECT_EQ(c[3].displayWidth, 50);
  EXPECT_EQ(c[4].kind, FieldKind::ftBlob);
  EXPECT_EQ(c[5].kind, FieldKind::ftMemo);
  EXPECT_TRUE(c[6].rowId);
  ASSERT_TRUE(set->fetch());
  // The id is read with limit 0. The test uses it inline as the row's key.
  const CellValue id = set->value(0, 0);
  EXPECT_EQ(set->value(1, 1 << 20), CellValue::bytes(QByteArray("\0\1", 2)));
  EXPECT_EQ(set->value(2, 1 << 20), CellValue::text("abc"));
  EXPECT_EQ(QString::fromUtf8(set->value(3, 1 << 20).data()), QStringLiteral("Grüße"));
  EXPECT_EQ(set->value(4, 1 << 20), CellValue::bytes(""));
  set.reset();
  EXPECT_EQ(driver_->keyColumns(table_), QStringList{QStringLiteral("id")});

  const QByteArray pattern("\xff\x00\x10", 3);
  // Two chunks plus 5 bytes, so the image is streamed in three pieces, the last only 5 bytes long.
  const qint64 size = 2 * kTransferChunk + 5;
  const RowLocation row =
      rowWhere(Dialect::SqlServer, table_, {{ref("id", FieldKind::ftAutoInc), id}});
  RowProtocol protocol(*driver_);
  // The image stream and a non-Latin nvarchar go in one write. Type names are given for both
  // columns.
  protocol.write({row,
                  {{ref("img", FieldKind::ftBlob, "image"),
                    {},
                    std::make_shared<PatternSource>(size, pattern)},
                   {ref("nm", FieldKind::ftWideString, "nvarchar"), CellValue::text("Ĳssel")}}});
  qint64 total = 0;
  std::unique_ptr<ByteSource> source = protocol.read(row, ref("img", FieldKind::ftBlob, "image"));
  EXPECT_EQ(source->size(), size);
  EXPECT_EQ(hashOfSource(*source, &total), PatternSource::hashOf(size, pattern));
  // Closes the reader before the plain SELECT runs on the same driver.
  source.reset();
  std::unique_ptr<ResultSet> name =
      driver_->execute(QStringLiteral("SELECT nm FROM %1").arg(table_));
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(name->fetch());
  EXPECT_EQ(QString::fromUtf8(name->value(0, 0).data()), QStringLiteral("Ĳssel"));
}

} // namespace
