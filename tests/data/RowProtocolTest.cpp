// The row protocol on real databases: a write lands on the row it was read
// from or on none, whatever names the row; a value is copied from one
// version of its row; readers outlive their connection; text of databases
// in other encodings than UTF-8 reads and writes.
#include "data/rows/RowProtocol.h"
#include "batch/Commands.h"
#include "batch/Options.h"
#include "batch/Report.h"
#include "data/DatabaseFixture.h"

#include <QFile>

#include <cstdio>
#include <functional>

namespace {

using namespace quillon;
using namespace quillon::test;
using data::RowError;

// The kind of row error `work` raises; fails the test when it raises none.
RowError::Kind rowErrorOf(const std::function<void()> &work, QString *message = nullptr) {
  try {
    work();
  } catch (const RowError &e) {
    if (message)
      *message = e.message();
    return e.kind();
  }
  ADD_FAILURE() << "no row error was raised";
  return RowError::Kind::Refused;
}

class RowProtocolTest : public DatabaseTest {
protected:
  void TearDown() override {
    DatabaseTest::TearDown();
    if (ownDatabase_.isEmpty())
      return;
    other_.close();
    connection_.close();
    Connection server(QStringLiteral("server"));
    server.setConnectionString(serverInitString(GetParam()));
    server.open();
    server.driver().execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(ownDatabase_));
  }

  // On PostgreSQL, a database no other test works in: a vacuum there frees
  // what this test deleted, whatever the other tests' transactions see.
  void useDatabaseOfItsOwn() {
    if (!postgres())
      return;
    ownDatabase_ = QStringLiteral("quillon_own_%1").arg(suffix_);
    exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(ownDatabase_));
    exec(QStringLiteral("CREATE DATABASE %1").arg(ownDatabase_));
    initString_ = serverInitString(GetParam(), ownDatabase_);
    connection_.close();
    connection_.setConnectionString(initString_);
    connection_.open();
  }

  // A second client of the same database.
  Connection &other() {
    if (!other_.connected()) {
      other_.setConnectionString(initString_);
      other_.open();
    }
    return other_;
  }

  void otherExec(const QString &sql) {
    try {
      other().driver().execute(sql);
    } catch (const DataError &e) {
      FAIL() << "another client's statement failed: " << sql.toStdString() << "\n" << e.what();
    }
  }

  // A literal of `bytes` in the engine's SQL.
  QString blobLiteral(const QByteArray &bytes) const {
    return postgres() ? QStringLiteral("'\\x%1'::bytea").arg(QString::fromLatin1(bytes.toHex()))
                      : QStringLiteral("x'%1'").arg(QString::fromLatin1(bytes.toHex()));
  }

  void post(Query &query, int row, const QString &field, const QByteArray &value) {
    query.moveTo(row);
    query.edit();
    query.fieldByName(field).setAsString(value);
    query.post();
  }

  // Loads a file of `bytes` into the field, as the file command does.
  void load(Query &query, int row, const QString &field, const QByteArray &bytes) {
    const QString path = scratch_.file(QStringLiteral("load.bin"));
    writeBytes(path, bytes);
    query.moveTo(row);
    query.edit();
    query.fieldByName(field).loadFromFile(path);
    query.post();
  }

  Connection other_{QStringLiteral("other")};
  QString ownDatabase_;
};

// Every kind of key, two rows holding the same old value: each write lands
// on its own row, and another client's change between read and write is
// refused and kept.
TEST_P(RowProtocolTest, EachWriteLandsOnItsOwnRowWhateverTheKey) {
  struct Schema {
    const char *name;
    const char *columns;
    const char *keys; // the key's columns
    const char *rows; // two rows of keys, in the order of `order`
    const char *order;
    const char *shownKey; // what the first row's key field shows
  };
  std::vector<Schema> schemas;
  if (postgres()) {
    exec("DO $$ BEGIN CREATE EXTENSION IF NOT EXISTS citext; EXCEPTION WHEN unique_violation "
         "THEN NULL; END $$");
    schemas = {
        {"text", "k text", "k", "('a b'), ('b''c')", "k", "a b"},
        {"varchar", "k varchar", "k", "('Aünï'), ('Zz')", "k", "Aünï"},
        {"citext", "k citext", "k", "('Alpha'), ('beta')", "k", "Alpha"},
        {"uuid", "k uuid", "k",
         "('0b8f5f3c-7f0e-4e7b-9d8e-1a2b3c4d5e6f'), ('f0e1d2c3-b4a5-4968-8776-655443322110')", "k",
         "0b8f5f3c-7f0e-4e7b-9d8e-1a2b3c4d5e6f"},
        {"numeric", "k numeric(12,3)", "k", "(1.5), (2.25)", "k", "1.500"},
        {"composite", "id integer, region text", "id, region", "(1, 'north'), (1, 'south')",
         "region", "1"},
    };
  } else if (mariaDb()) {
    // Text keys in the connection's character set and in others: the key
    // goes to the server as UTF-8 and is compared in the column's.
    schemas = {
        {"varchar", "k varchar(20)", "k", "('a b'), ('b''c')", "k", "a b"},
        {"latin1", "k varchar(20) character set latin1", "k", "('Aünï'), ('Zz')", "k", "Aünï"},
        {"cp1251", "k varchar(20) character set cp1251", "k", "('Ежик'), ('Яма')", "k", "Ежик"},
        {"decimal", "k decimal(12,3)", "k", "(1.5), (2.25)", "k", "1.500"},
        {"composite", "id integer, region varchar(10)", "id, region", "(1, 'north'), (1, 'south')",
         "region", "1"},
    };
  } else {
    schemas = {
        {"text", "k TEXT", "k", "('a b'), ('b''c')", "k", "a b"},
        {"composite", "id INTEGER, region TEXT", "id, region", "(1, 'north'), (1, 'south')",
         "region", "1"},
        {"without rowid", "k TEXT", "k", "('a'), ('b')", "k", "a"},
    };
  }
  for (const Schema &schema : schemas) {
    SCOPED_TRACE(schema.name);
    const QString t = table(QStringLiteral("key_") + QString::fromLatin1(schema.name).left(4));
    const QString withoutRowid =
        QLatin1String(schema.name) == QLatin1String("without rowid") ? " WITHOUT ROWID" : "";
    exec(QStringLiteral("CREATE TABLE %1 (%2, data %3, PRIMARY KEY (%4))%5")
             .arg(t, QLatin1String(schema.columns), blobType(), QLatin1String(schema.keys),
                  withoutRowid));
    exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
             .arg(t, QLatin1String(schema.keys), QString::fromUtf8(schema.rows)));

    const auto select = [&] {
      return open(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(t, schema.order));
    };
    auto query = select();
    ASSERT_EQ(query->recordCount(), 2);
    // The key shows its value: it is no large value.
    const data::Field &key = *query->fields().front();
    EXPECT_FALSE(key.isLargeValue()) << key.fieldName().toStdString();
    query->first();
    // (psqlodbc shows a uuid in capitals)
    EXPECT_EQ(QString::fromUtf8(key.asString())
                  .compare(QString::fromUtf8(schema.shownKey), Qt::CaseInsensitive),
              0)
        << key.asString().toStdString();

    ASSERT_NO_THROW(post(*query, 0, "data", "first"));
    ASSERT_NO_THROW(post(*query, 1, "data", "second"));
    auto check = select();
    check->first();
    EXPECT_EQ(check->fieldByName("data").asString(), "first");
    check->next();
    EXPECT_EQ(check->fieldByName("data").asString(), "second");

    // Another client rewrites the first row with a value of the same
    // length; the stale result's write is refused and theirs kept.
    otherExec(QStringLiteral("UPDATE %1 SET data = %2 WHERE data = %3")
                  .arg(t, blobLiteral("fir5t"), blobLiteral("first")));
    EXPECT_EQ(rowErrorOf([&] { post(*query, 0, "data", "mine"); }), RowError::Kind::Changed);
    query->cancel();
    check = select();
    check->first();
    EXPECT_EQ(check->fieldByName("data").asString(), "fir5t");
    check->next();
    EXPECT_EQ(check->fieldByName("data").asString(), "second");
  }
}

// Rows written by one transaction share PostgreSQL's xmin, and large values
// of equal sizes look alike: neither may stand for a row. With a key and
// without one, a write goes to the row it was read from.
TEST_P(RowProtocolTest, RowsWrittenTogetherAreToldApart) {
  const QByteArray a = patterned((2 << 20) + 11, 1), b = patterned((2 << 20) + 11, 2);
  const QByteArray theirs = patterned((2 << 20) + 11, 3), mine = patterned(5000, 4);
  // SQLite's version is the whole database's, the others' the row's.
  const bool coarse = GetParam() == Backend::Sqlite;
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "keyless");
    const QString t = table(keyed ? "together_k" : "together_n");
    exec(QStringLiteral("CREATE TABLE %1 (%2name varchar(10), data %3)")
             .arg(t, keyed ? serialKey() + ", " : QString(), blobType()));
    // One statement, one transaction.
    exec(QStringLiteral("INSERT INTO %1 (name, data) VALUES ('a', %2), ('b', %3)")
             .arg(t, blobLiteral(a), blobLiteral(b)));
    auto query = open(QStringLiteral("SELECT * FROM %1 ORDER BY name").arg(t));
    if (!keyed && mariaDb()) {
      // InnoDB names no row to a client: without a key nothing is written.
      EXPECT_EQ(rowErrorOf([&] { load(*query, 1, "data", mine); }), RowError::Kind::Unidentified);
      query->cancel();
      continue;
    }
    ASSERT_TRUE(query->cell(0, query->fieldByName("data").index()).isDeferred());

    otherExec(
        QStringLiteral("UPDATE %1 SET data = %2 WHERE name = 'a'").arg(t, blobLiteral(theirs)));
    if (coarse) {
      // Without the row's values the row cannot be told unchanged, and the
      // write waits for a refresh.
      EXPECT_EQ(rowErrorOf([&] { load(*query, 1, "data", mine); }), RowError::Kind::Changed);
      query->cancel();
      EXPECT_EQ(readBack("SELECT count(*) AS n FROM " + t + " WHERE length(data) = 5000", "n"),
                "0");
      query = open(QStringLiteral("SELECT * FROM %1 ORDER BY name").arg(t));
    }
    ASSERT_NO_THROW(load(*query, 1, "data", mine));
    if (coarse)
      otherExec(QStringLiteral("UPDATE %1 SET data = %2 WHERE name = 'a'").arg(t, blobLiteral(a)));
    EXPECT_EQ(rowErrorOf([&] { load(*query, 0, "data", mine); }), RowError::Kind::Changed);
    query->cancel();

    auto check = open(QStringLiteral("SELECT * FROM %1 ORDER BY name").arg(t));
    check->first();
    EXPECT_TRUE(check->fieldByName("data").asString() == (coarse ? a : theirs))
        << "another client's value was lost";
    check->next();
    EXPECT_TRUE(check->fieldByName("data").asString() == mine);
  }
}

// Without a key the engine's row locator names the row, but only where the
// statement reads the table alone; otherwise nothing names it for certain
// and no write is made.
TEST_P(RowProtocolTest, KeylessRowsReadWithOtherTablesAreNotWritten) {
  const QString t = table("nokey"), u = table("other");
  exec(QStringLiteral("CREATE TABLE %1 (name varchar(10), data %2)").arg(t, blobType()));
  exec(QStringLiteral("CREATE TABLE %1 (n integer)").arg(u));
  exec(QStringLiteral("INSERT INTO %1 (name) VALUES ('same'), ('same')").arg(t));
  exec(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(u));
  auto query = open(QStringLiteral("SELECT a.*, b.n FROM %1 a, %2 b").arg(t, u));
  QString message;
  EXPECT_EQ(rowErrorOf([&] { post(*query, 0, "data", "x"); }, &message),
            RowError::Kind::Unidentified);
  EXPECT_TRUE(message.contains(t)) << message.toStdString();
  query->cancel();
  EXPECT_EQ(readBack("SELECT count(*) AS n FROM " + t + " WHERE data IS NULL", "n"), "2");
}

// A keyless row is named by the engine's locator, which a new row may take
// once the row is deleted (PostgreSQL's ctid after a vacuum, SQLite's rowid
// of the last row): the new row's value is never read or written for it.
TEST_P(RowProtocolTest, ALocatorTakenOverNamesNoOtherRow) {
  useDatabaseOfItsOwn();
  const QString t = table("taken");
  exec(QStringLiteral("CREATE TABLE %1 (name varchar(10), data %2)").arg(t, blobType()));
  if (mariaDb()) {
    // No locator to take over: a keyless row is neither read nor written.
    exec(QStringLiteral("INSERT INTO %1 VALUES ('a', x'01')").arg(t));
    auto query = open("SELECT * FROM " + t);
    EXPECT_EQ(rowErrorOf([&] { post(*query, 0, "data", "mine"); }), RowError::Kind::Unidentified);
    query->cancel();
    return;
  }
  const QByteArray a = patterned(2 << 20, 8), b = patterned(2 << 20, 9), c = patterned(2 << 20, 10);
  exec(QStringLiteral("INSERT INTO %1 VALUES ('a', %2)").arg(t, blobLiteral(a)));
  exec(QStringLiteral("INSERT INTO %1 VALUES ('b', %2)").arg(t, blobLiteral(b)));
  const QString locator = postgres() ? "ctid::text" : "rowid + 0";
  const QByteArray bLocator =
      readBack(QStringLiteral("SELECT %1 AS l FROM %2 WHERE name = 'b'").arg(locator, t), "l");
  auto query = open(QStringLiteral("SELECT * FROM %1 ORDER BY name").arg(t));
  ASSERT_TRUE(query->cell(1, query->fieldByName("data").index()).isDeferred());

  otherExec(QStringLiteral("DELETE FROM %1 WHERE name = 'b'").arg(t));
  if (postgres())
    otherExec("VACUUM " + t);
  otherExec(QStringLiteral("INSERT INTO %1 VALUES ('c', %2)").arg(t, blobLiteral(c)));
  ASSERT_EQ(
      readBack(QStringLiteral("SELECT %1 AS l FROM %2 WHERE name = 'c'").arg(locator, t), "l"),
      bLocator)
      << "the new row did not take the deleted row's place";

  query->moveTo(1);
  EXPECT_EQ(rowErrorOf([&] { query->createBlobStream(query->fieldByName("data")); }),
            RowError::Kind::Changed);
  EXPECT_EQ(rowErrorOf([&] { post(*query, 1, "data", "mine"); }), RowError::Kind::Changed);
  query->cancel();
  EXPECT_EQ(
      readBack("SELECT count(*) AS n FROM " + t + " WHERE name = 'c' AND data = " + blobLiteral(c),
               "n"),
      "1");
  // The row nobody touched reads as it is.
  query->moveTo(0);
  QByteArray copy;
  ASSERT_NO_THROW({
    const std::unique_ptr<data::ByteSource> reader =
        query->createBlobStream(query->fieldByName("data"));
    copy.resize(reader->size());
    data::readExactly(*reader, copy.data(), copy.size());
  });
  EXPECT_TRUE(copy == a);
}

// A value rewritten with one of the same length between two slices of a
// read is never delivered as a mix of the two.
TEST_P(RowProtocolTest, AValueRewrittenWhileReadIsNeverMixed) {
  if (GetParam() == Backend::Sqlite)
    exec("PRAGMA journal_mode=WAL"); // a writer may commit while the value is read
  const QString t = table("torn");
  exec(QStringLiteral("CREATE TABLE %1 (%2, data %3)").arg(t, serialKey(), blobType()));
  const QByteArray before = patterned(4 << 20, 5), after = patterned(4 << 20, 6);
  exec(QStringLiteral("INSERT INTO %1 (data) VALUES (%2)").arg(t, blobLiteral(before)));
  auto query = open("SELECT * FROM " + t);
  const std::unique_ptr<data::ByteSource> reader =
      query->createBlobStream(query->fieldByName("data"));
  QByteArray copy(reader->size(), Qt::Uninitialized);
  ASSERT_EQ(reader->read(copy.data(), 1000), 1000);
  otherExec(QStringLiteral("UPDATE %1 SET data = %2").arg(t, blobLiteral(after)));
  try {
    data::readExactly(*reader, copy.data() + 1000, copy.size() - 1000);
    // SQLite's reader keeps to the snapshot it began in, MariaDB's to the
    // one statement that reads the whole value.
    EXPECT_FALSE(postgres()) << "a slice after the rewrite was delivered";
    EXPECT_TRUE(copy == before) << "the copy mixes two versions";
  } catch (const RowError &e) {
    EXPECT_EQ(e.kind(), RowError::Kind::Changed);
    EXPECT_TRUE(e.message().contains(t)) << e.what();
  }
}

// Closing or reconnecting while a value is read keeps what the reader
// reads through; the copy is whole.
TEST_P(RowProtocolTest, AReaderOutlivesItsConnection) {
  const QString t = table("outlive");
  exec(QStringLiteral("CREATE TABLE %1 (%2, data %3)").arg(t, serialKey(), blobType()));
  const QByteArray value = patterned(3 << 20, 7);
  exec(QStringLiteral("INSERT INTO %1 (data) VALUES (%2)").arg(t, blobLiteral(value)));
  auto query = open("SELECT * FROM " + t);
  std::unique_ptr<data::ByteSource> reader = query->createBlobStream(query->fieldByName("data"));
  QByteArray copy(reader->size(), Qt::Uninitialized);
  ASSERT_EQ(reader->read(copy.data(), 1000), 1000);
  query->close();
  connection_.close();
  connection_.open();
  data::readExactly(*reader, copy.data() + 1000, copy.size() - 1000);
  EXPECT_TRUE(copy == value) << "the copy differs from the value";
}

INSTANTIATE_TEST_SUITE_P(Backends, RowProtocolTest, testing::ValuesIn(sqliteAndPostgres()),
                         BackendName());

// ---------------------------------------------------------------------------
// PostgreSQL's own rules.

class PostgresRules : public RowProtocolTest {};

// Row-level security that keeps a row from being changed is told from a
// row another client deleted, and the server's own refusal keeps its text.
TEST_P(PostgresRules, RefusalsSayWhy) {
  const QString t = table("guarded");
  exec(QStringLiteral("CREATE TABLE %1 (id integer PRIMARY KEY, data bytea)").arg(t));
  exec(QStringLiteral("INSERT INTO %1 VALUES (1, NULL), (2, NULL), (3, NULL)").arg(t));
  exec(QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(t));
  exec(QStringLiteral("ALTER TABLE %1 FORCE ROW LEVEL SECURITY").arg(t));
  exec(QStringLiteral("CREATE POLICY seen ON %1 FOR SELECT USING (true)").arg(t));
  exec(QStringLiteral("CREATE POLICY gone ON %1 FOR DELETE USING (true)").arg(t));
  exec(QStringLiteral("CREATE POLICY kept ON %1 FOR UPDATE USING (id <> 1) WITH CHECK (data IS "
                      "NULL OR octet_length(data) < 10)")
           .arg(t));
  auto query = open(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(t));
  QString message;
  EXPECT_EQ(rowErrorOf([&] { post(*query, 0, "data", "x"); }, &message), RowError::Kind::Refused);
  EXPECT_TRUE(message.contains(QLatin1String("row-level security"))) << message.toStdString();
  EXPECT_TRUE(message.contains(QLatin1String("id=1"))) << message.toStdString();
  query->cancel();

  EXPECT_EQ(rowErrorOf([&] { post(*query, 1, "data", "far too long a value"); }, &message),
            RowError::Kind::Refused);
  EXPECT_TRUE(message.contains(QLatin1String("new row violates row-level security policy")))
      << message.toStdString();
  query->cancel();

  otherExec(QStringLiteral("DELETE FROM %1 WHERE id = 3").arg(t));
  EXPECT_EQ(rowErrorOf([&] { post(*query, 2, "data", "x"); }), RowError::Kind::NotFound);
  query->cancel();
}

// A '?' that is no parameter marker (in a comment, a dollar quote, jsonb's
// operators) reaches the server as it stands; the colon rule's markers are
// refused as parameters without values, on every path.
TEST_P(PostgresRules, QuestionMarksThatAreNoMarkersReachTheServer) {
  const auto opens = [&](const QString &sql) {
    auto query = std::make_unique<Query>(QStringLiteral("qrList"), connection_);
    query->setSQL({sql});
    query->prepareCommand = [](const QString &text) {
      return Query::PreparedCommand{text, text.contains(QLatin1String(":p")) ? 1 : 0};
    };
    query->open();
    return query->fieldByName("a").asString();
  };
  EXPECT_EQ(opens("SELECT 1 AS a -- why?"), "1");
  EXPECT_EQ(opens("SELECT 1 AS a /* why? */"), "1");
  EXPECT_EQ(opens("SELECT $$?$$ AS a"), "?");
  EXPECT_EQ(opens("SELECT $q$'?$q$ AS a"), "'?");
  if (GetParam() == Backend::PostgresNative) {
    // psqlodbc takes every '?' outside quotes for a marker of its own.
    EXPECT_EQ(opens("SELECT ('{\"x\": 1}'::jsonb ? 'x')::int AS a"), "1");
    EXPECT_EQ(opens("SELECT ('{\"x\": 1}'::jsonb ?| array['x', 'y'])::int AS a"), "1");
    EXPECT_EQ(opens("SELECT ('{\"x\": 1}'::jsonb ?& array['x', 'y'])::int AS a"), "0");
  }
  try {
    opens("SELECT 1 AS a WHERE 1 = :p");
    ADD_FAILURE() << "a marker without a value ran";
  } catch (const DataError &e) {
    EXPECT_EQ(e.message(), "No value given for one or more required parameters.");
  }
}

// Databases in WIN1251 and LATIN1: every value arrives as UTF-8, measured
// in the bytes it arrives in, and goes back as UTF-8: pasted, loaded from
// a file, copied, shown, saved and exported.
TEST_P(PostgresRules, DatabasesInOtherEncodingsReadAndWriteText) {
  const struct {
    const char *encoding;
    const char *text;
  } cases[] = {{"WIN1251", "Привет, мир — ёжик № 5"}, {"LATIN1", "Grüße, café, naïve ½"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.encoding);
    const QString database = QStringLiteral("quillon_%1_%2").arg(c.encoding).arg(suffix_).toLower();
    exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
    exec(QStringLiteral("CREATE DATABASE %1 ENCODING '%2' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE "
                        "template0")
             .arg(database, QLatin1String(c.encoding)));
    {
      Connection there(QStringLiteral("there"));
      there.setConnectionString(serverInitString(GetParam(), database));
      ASSERT_NO_THROW(there.open());
      const QByteArray text = QByteArray(c.text);
      const QByteArray large = text.repeated((1 << 20) / text.size() + 3);
      there.driver().execute("CREATE TABLE words (id integer PRIMARY KEY, t text)");
      there.driver().execute("INSERT INTO words VALUES (1, NULL), (2, NULL)");
      Query query(QStringLiteral("qrList"), there);
      query.setSQL({QStringLiteral("SELECT * FROM words ORDER BY id")});
      query.open();
      // Paste, and a file's load.
      query.edit();
      query.fieldByName("t").setAsString(text);
      query.post();
      const QString path = scratch_.file(QStringLiteral("large.txt"));
      writeBytes(path, large);
      query.next();
      query.edit();
      query.fieldByName("t").loadFromFile(path);
      query.post();

      query.close();
      query.open();
      const int t = query.fieldByName("t").index();
      EXPECT_EQ(query.cell(0, t).size(), text.size()) << "measured in the server's bytes";
      EXPECT_EQ(query.fieldByName("t").asString(), text); // copy, and the viewer's read
      query.next();
      EXPECT_TRUE(query.cell(1, t).isDeferred());
      EXPECT_EQ(query.cell(1, t).size(), large.size());
      const QString saved = scratch_.file(QStringLiteral("saved.txt"));
      query.fieldByName("t").saveToFile(saved);
      EXPECT_EQ(readBytes(saved), large);

      // quillon-batch's export reads them the same way.
      const QString folder = scratch_.file(QString::fromLatin1(c.encoding));
      batch::Options options;
      options.command = batch::Command::Export;
      options.table = QStringLiteral("words");
      options.columns = QStringList{QStringLiteral("t")};
      options.dir = folder;
      options.extension = QStringLiteral("txt");
      FILE *sink = std::fopen("/dev/null", "w");
      {
        batch::Report report(sink, false, sink);
        batch::runExport(there.driver(), options, report, std::atomic<bool>{false});
        EXPECT_EQ(report.failures(), 0);
      }
      std::fclose(sink);
      EXPECT_EQ(readBytes(folder + QStringLiteral("/1.txt")), text);
      EXPECT_EQ(readBytes(folder + QStringLiteral("/2.txt")), large);
    }
    exec(QStringLiteral("DROP DATABASE %1").arg(database));
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, PostgresRules, testing::ValuesIn(postgresBackends()),
                         BackendName());

} // namespace
