// The result layer against real databases: an SQLite file and the live
// PostgreSQL server through the ODBC driver.
#include "data/Query.h"
#include "data/DataError.h"
#include "data/TextHead.h"

#include "DatabaseFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace quillon::data;
using quillon::data::SqlDialect;
using quillon::test::Backend;
using quillon::test::DatabaseTest;
using quillon::test::readBytes;
using quillon::test::ScratchDir;
using quillon::test::writeBytes;

namespace {

// Returns size pseudo-random bytes from a generator seeded with seed, so the same pair always
// gives the same content and a value read back can be checked against a fresh copy. A size of 0
// gives an empty array. Above 2 bytes the middle byte is forced to zero: for size 6 that is index
// 3, so stored values always carry an embedded zero byte.
QByteArray patterned(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(seed);
  for (qint64 i = 0; i < size; ++i)
    bytes[i] = char(generator.bounded(256));
  if (size > 2)
    bytes[size / 2] = '\0'; // zero bytes must survive
  return bytes;
}

// Compares values as hex SHA-256 digests, so a failed check on a multi-megabyte value prints two
// short strings instead of the whole payload.
QByteArray sha256(const QByteArray &bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

using QueryTest = DatabaseTest;

// Each backend declares its own table because the column types differ between engines. The check
// is on how each driver type maps to a FieldKind, and on which columns come out read-only.
TEST_P(QueryTest, ClassifiesColumnsByTheirDriverTypes) {
  const QString t = table("kinds");
  if (postgres())
    exec("CREATE TABLE " + t +
         " (id serial primary key, img bytea, txt text, vc varchar(20), i integer,"
         " bi bigint, si smallint, n numeric(10,2), f double precision, b boolean, d date,"
         " tm time, ts timestamp)");
  else if (mariaDb())
    exec("CREATE TABLE " + t +
         " (id integer auto_increment primary key, img longblob, txt longtext, vc varchar(20),"
         " i integer, bi bigint, si smallint, n decimal(10,2), f double, b bit(3), d date,"
         " tm time, ts datetime, vb varbinary(50), bin binary(8), tb tinyblob, mb mediumblob,"
         " tt tinytext, j json, e enum('a', 'b'), st set('x', 'y'), g geometry,"
         " gen integer as (i + 1) virtual)");
  else
    exec("CREATE TABLE " + t +
         " (id integer primary key, img image, txt text, vc varchar(20), i int, bi bigint,"
         " si smallint, n decimal(10,2), f float, b bit, d date, tm time, ts datetime,"
         " nvc nvarchar(30), vb varbinary(50), vbmax \"varbinary(max)\", nt ntext, bin binary(8))");
  // A single row with only vc set; every other column is left to the engine.
  exec("INSERT INTO " + t + " (vc) VALUES ('x')");

  // The query adds an expression column, expr, and an alias, alias. The expression has no base
  // column and must be read-only. The alias still traces back to vc through column().baseColumn.
  auto query = open("SELECT *, i + 1 AS expr, vc AS alias FROM " + t);
  struct Expected {
    const char *name;
    FieldKind kind;
    bool readOnly;
  };
  // These are the expectations shared by all tables. Entry 9 is "b", which the MariaDB branch
  // overwrites by index, so reordering this list would replace the wrong column.
  std::vector<Expected> expected = {
      {"id", FieldKind::ftAutoInc, true},   {"img", FieldKind::ftBlob, false},
      {"txt", FieldKind::ftMemo, false},    {"vc", FieldKind::ftString, false},
      {"i", FieldKind::ftInteger, false},   {"bi", FieldKind::ftLargeint, false},
      {"si", FieldKind::ftSmallint, false}, {"n", FieldKind::ftBCD, false},
      {"f", FieldKind::ftFloat, false},     {"b", FieldKind::ftBoolean, false},
      {"d", FieldKind::ftDate, false},      {"tm", FieldKind::ftTime, false},
      {"ts", FieldKind::ftDateTime, false}, {"alias", FieldKind::ftString, false},
  };
  if (mariaDb()) {
    // MySQL has no boolean: BIT reads as its number.
    expected[9] = {"b", FieldKind::ftLargeint, false};
    for (const Expected &e : std::initializer_list<Expected>{{"vb", FieldKind::ftVarBytes, false},
                                                             {"bin", FieldKind::ftBytes, false},
                                                             {"tb", FieldKind::ftBlob, false},
                                                             {"mb", FieldKind::ftBlob, false},
                                                             {"tt", FieldKind::ftMemo, false},
                                                             {"j", FieldKind::ftMemo, false},
                                                             {"e", FieldKind::ftString, false},
                                                             {"st", FieldKind::ftString, false},
                                                             {"g", FieldKind::ftBlob, false},
                                                             {"gen", FieldKind::ftInteger, true}})
      expected.push_back(e);
  } else if (!postgres()) {
    // These columns exist only in the third CREATE TABLE, so they are checked only on that
    // backend.
    expected.push_back({"nvc", FieldKind::ftWideString, false});
    expected.push_back({"vb", FieldKind::ftVarBytes, false});
    expected.push_back({"vbmax", FieldKind::ftBlob, false});
    expected.push_back({"nt", FieldKind::ftMemo, false});
    expected.push_back({"bin", FieldKind::ftBytes, false});
  }
  // Every listed column must be found and must have exactly this kind and read-only flag.
  // SCOPED_TRACE puts the column name on any failure. Kinds are compared as ints so gtest can
  // print them.
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.name);
    Field *field = query->findField(QString::fromLatin1(e.name));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(int(field->dataType()), int(e.kind));
    EXPECT_EQ(field->readOnly(), e.readOnly);
    EXPECT_TRUE(field->visible());
  }
  // vc's display width follows its declared varchar(20), while the blob column gets a width of 10.
  EXPECT_EQ(query->fieldByName("vc").displayWidth(), 20);
  EXPECT_EQ(query->fieldByName("img").displayWidth(), 10);
  EXPECT_TRUE(query->fieldByName("expr").readOnly()) << "an expression column cannot be written";
  EXPECT_EQ(query->fieldByName("alias").column().baseColumn, "vc");
}

TEST_P(QueryTest, NamesRepeatedColumnsUniquely) {
  const QString t = table("names");
  exec("CREATE TABLE " + t + " (Id integer, Id_1 integer)");
  exec("INSERT INTO " + t + " VALUES (1, 2)");
  // The result repeats Id three times, next to a real column called Id_1.
  auto query = open("SELECT Id, Id, Id_1, Id FROM " + t);
  QStringList names;
  for (const auto &field : query->fields())
    names << field->fieldName();
  // Each repeat of a name takes the next free suffix. The second Id becomes Id_1, so the real Id_1
  // collides and moves on to Id_1_1, and the third Id, finding Id_1 taken, becomes Id_2.
  EXPECT_EQ(names.join(",").toLower(), "id,id_1,id_1_1,id_2");
  // fieldByName ignores case and returns the first field of that name: the very object held at
  // fields()[0], not a copy.
  EXPECT_EQ(&query->fieldByName("ID"), query->fields()[0].get()) << "names ignore letter case";
}

// Every DataError message starts with the query's name. The fixture's open() names its queries
// qrList as well, as the expected prefixes below show.
TEST_P(QueryTest, LayerErrorsCarryTheQueryName) {
  Query query(QStringLiteral("qrList"), connection_);
  try {
    // recordCount on a closed query throws instead of returning 0.
    query.recordCount();
    FAIL() << "a closed query has no record count";
  } catch (const DataError &e) {
    EXPECT_EQ(e.message(), "qrList: Cannot perform this operation on a closed dataset");
  }

  const QString t = table("errs");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ")");
  exec("INSERT INTO " + t + " (v) VALUES (NULL)");
  // e is an expression and therefore read-only; v starts as NULL.
  auto open1 = open("SELECT id, v, id + 1 AS e FROM " + t);
  try {
    open1->fieldByName("missing");
    FAIL();
  } catch (const DataError &e) {
    EXPECT_EQ(e.message(), "qrList: Field 'missing' not found");
  }
  try {
    // A write while browsing is refused for being outside edit mode.
    open1->fieldByName("v").setAsString("x");
    FAIL();
  } catch (const DataError &e) {
    EXPECT_EQ(e.message(), "qrList: Dataset not in edit or insert mode");
  }
  open1->edit();
  try {
    // In edit mode the write gets past the mode check, and the read-only expression column refuses
    // it.
    open1->fieldByName("e").setAsString("1");
    FAIL();
  } catch (const DataError &e) {
    EXPECT_EQ(e.message(), "qrList: Field 'e' cannot be modified");
  }
  // cancel returns to browse mode, so the following post finds nothing to post and throws the mode
  // error.
  open1->cancel();
  try {
    open1->post();
    FAIL();
  } catch (const DataError &e) {
    EXPECT_EQ(e.message(), "qrList: Dataset not in edit or insert mode");
  }
}

TEST_P(QueryTest, FreeQueriesShowTheFirstResultSet) {
  const QString t = table("free");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v integer)");
  exec("INSERT INTO " + t + " (v) VALUES (1)");

  // Two statements separated by ";\r\n". The UPDATE runs first, so the SELECT, whose result set
  // the query shows, already sees v = 2.
  auto query = open("UPDATE " + t + " SET v = 2;\r\nSELECT v FROM " + t);
  ASSERT_EQ(query->recordCount(), 1);
  EXPECT_EQ(query->fieldByName("v").asString(), "2");

  // An UPDATE on its own gives no result set. open throws and leaves the query inactive, but the
  // statement has still been executed, as the read-back of 3 proves.
  Query update(QStringLiteral("qrList"), connection_);
  update.setSQL({"UPDATE " + t + " SET v = 3"});
  try {
    update.open();
    FAIL() << "an UPDATE alone has no result set";
  } catch (const DataError &e) {
    EXPECT_EQ(e.message(), "qrList: CommandText does not return a result set");
  }
  EXPECT_FALSE(update.active());
  EXPECT_EQ(readBack("SELECT v FROM " + t, "v"), "3") << "the statement has run all the same";
}

TEST_P(QueryTest, OpenRunsHooksAndConnectsOnItsOwn) {
  const QString t = table("hooks");
  exec("CREATE TABLE " + t + " (v integer)");
  // The connection is closed first, so open has to connect by itself.
  connection_.close();
  QStringList events;
  connection_.afterConnect = [&] { events << "afterConnect"; };
  Query query(QStringLiteral("qrList"), connection_);
  // beforeOpen runs before the connection is made, which is why it can still supply the SQL that
  // open will run.
  query.beforeOpen = [&](Query &q) {
    events << "beforeOpen";
    q.setSQL({"SELECT v FROM " + t});
  };
  query.afterOpen = [&](Query &) { events << "afterOpen"; };
  query.afterScroll = [&](Query &) { events << "afterScroll"; };
  query.open();
  // afterScroll fires only when there is a row to land on; this table is still empty.
  EXPECT_EQ(events.join(","), "beforeOpen,afterConnect,afterOpen") << "no row, no scroll";
  EXPECT_EQ(query.recordCount(), 0);
  // With no rows, recNo is -1.
  EXPECT_EQ(query.recNo(), -1);

  exec("INSERT INTO " + t + " VALUES (1), (2)");
  // On reopening, the connection is already up, so afterConnect does not fire again. Now that two
  // rows exist, afterScroll fires.
  query.close();
  events.clear();
  query.open();
  EXPECT_EQ(events.join(","), "beforeOpen,afterOpen,afterScroll");
  query.last();
  // Record numbers start at zero: the last of two rows is 1.
  EXPECT_EQ(query.recNo(), 1);
  query.next();
  EXPECT_EQ(query.recNo(), 1) << "moving past the end stays on the last row";
}

TEST_P(QueryTest, ControlsAreRefreshedOnceWhenResumed) {
  const QString t = table("controls");
  exec("CREATE TABLE " + t + " (a integer, b integer)");
  auto query = open("SELECT * FROM " + t);
  int layouts = 0;
  QObject::connect(query.get(), &Query::layoutChanged, [&] { ++layouts; });
  // While controls are disabled, layoutChanged is held back. The two visibility changes made
  // meanwhile produce exactly one signal when controls are enabled again.
  query->disableControls();
  query->fields()[0]->setVisible(false);
  query->fields()[1]->setVisible(false);
  EXPECT_EQ(layouts, 0);
  query->enableControls();
  EXPECT_EQ(layouts, 1);
  // Once controls are enabled, each visibility change signals straight away.
  query->fields()[0]->setVisible(true);
  EXPECT_EQ(layouts, 2);
}

TEST_P(QueryTest, NullEmptyAndZeroBytesStayApart) {
  const QString t = table("nulls");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ", m " + memoType() + ")");
  exec("INSERT INTO " + t + " (v, m) VALUES (NULL, NULL)");
  const QString select = "SELECT * FROM " + t;
  auto query = open(select);
  Field &v = query->fieldByName("v");
  EXPECT_TRUE(v.isNull());
  // A NULL blob reads as an empty byte array; only isNull tells it apart from a stored value.
  EXPECT_EQ(v.asString(), QByteArray());

  // Six bytes with three zeros inside them. The explicit length stops QByteArray from cutting the
  // data at the first '\0'.
  const QByteArray zeros("a\0b\0\0c", 6);
  query->edit();
  v.setAsString(zeros);
  // checkBrowseMode posts the pending edit, as the Browse state and the read-back both confirm.
  query->checkBrowseMode();
  EXPECT_EQ(query->state(), Query::State::Browse);
  EXPECT_EQ(readBack(select, "v"), zeros);

  query->edit();
  // An empty value is posted as NULL, as the fresh query below confirms.
  v.setAsString({});
  query->post();
  auto after = open(select);
  EXPECT_TRUE(after->fieldByName("v").isNull()) << "empty bytes store NULL";
}

TEST_P(QueryTest, LargeValuesRoundTripThroughFilesByteForByte) {
  const QString t = table("sizes");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ", m " + memoType() + ")");
  exec("INSERT INTO " + t + " (v) VALUES (NULL)");
  const QString select = "SELECT * FROM " + t;
  // The sizes are 0, values on each side of several boundaries, and 16 MiB + 1, which is 16777217
  // bytes.
  const qint64 sizes[] = {0, 1, 4095, 4096, 4097, 8000, 8001, 64512, 64513, (16 << 20) + 1};
  for (const qint64 size : sizes) {
    for (const char *column : {"v", "m"}) {
      SCOPED_TRACE(testing::Message() << column << " size " << size);
      // Seeding with the size gives each size its own content. Reusing the same scratch files is
      // fine because writeBytes overwrites them.
      QByteArray bytes = patterned(size, quint32(size));
      // For the text column each byte is folded into 'a'..'z'. For example, byte 200 gives 200 %
      // 26 = 18, which is 's'. The zero byte that patterned inserts becomes 'a'.
      if (QByteArray(column) == "m") {
        // Text columns hold text: printable bytes, no zero byte on PostgreSQL.
        for (char &c : bytes)
          c = char('a' + (uchar(c) % 26));
      }
      const QString in = scratch_.file("in.bin");
      const QString out = scratch_.file("out.bin");
      writeBytes(in, bytes);

      auto query = open(select);
      query->edit();
      query->fieldByName(column).loadFromFile(in);
      // valueSize already reports the loaded length before the row is posted.
      EXPECT_EQ(query->fieldByName(column).valueSize(), size);
      query->checkBrowseMode();
      ASSERT_EQ(query->state(), Query::State::Browse);

      auto reread = open(select);
      Field &field = reread->fieldByName(column);
      EXPECT_EQ(field.valueSize(), size);
      // A file of 0 bytes is stored as NULL, matching the rule that empty values post as NULL.
      EXPECT_EQ(field.isNull(), size == 0);
      field.saveToFile(out);
      EXPECT_EQ(sha256(readBytes(out)), sha256(bytes));
      // The value is checked three ways: saved to a file, read through asString, and measured by
      // the engine itself below.
      EXPECT_EQ(sha256(field.asString()), sha256(bytes));
      // The engine's own account of what it holds.
      const SqlDialect &sql = SqlDialect::of(connection_.dialect());
      // The dialect builds its own length expression for the quoted column. The third member of
      // the description is true only for the blob column v.
      const QString length =
          sql.valueLength(sql.quote(column), {column, true, QByteArray(column) == "v", QString()});
      EXPECT_EQ(readBack("SELECT " + length + " AS n FROM " + t, "n").toLongLong(), size);
    }
  }
}

TEST_P(QueryTest, ResultsCarryLargeValuesAsTheirSize) {
  const QString t = table("sized");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ")");
  exec("INSERT INTO " + t + " (v) VALUES (NULL), (NULL)");
  // The big value is 2 MiB + 3 = 2097155 bytes; the small one is 100 bytes.
  const QByteArray big = patterned((2 << 20) + 3, 5), small = patterned(100, 6);
  for (const auto &[row, bytes] : {std::pair{0, big}, std::pair{1, small}}) {
    // Each write uses a fresh query ordered by id, so row 0 is always the first row inserted.
    auto query = open("SELECT * FROM " + t + " ORDER BY id");
    query->moveTo(row);
    query->edit();
    query->fieldByName("v").setAsString(bytes);
    query->post();
  }
  // A statement the wrapped form cannot run (its ';' would sit inside the
  // wrapping) opens all the same, with the same values.
  for (const QString &select :
       {"SELECT * FROM " + t + " ORDER BY id", "SELECT * FROM " + t + " ORDER BY id; -- a note"}) {
    SCOPED_TRACE(select.toStdString());
    auto query = open(select);
    const int v = query->fieldByName("v").index();
    // The big cell holds only its size, while the small one holds its bytes. asString on the
    // current row, row 0 after open, fetches the big value in full.
    EXPECT_TRUE(query->cell(0, v).isDeferred()) << "the big value was read with the result";
    EXPECT_EQ(query->cell(0, v).size(), big.size());
    EXPECT_EQ(query->cell(1, v).data(), small);
    EXPECT_EQ(sha256(query->fieldByName("v").asString()), sha256(big));
  }
}

TEST_P(QueryTest, AFileLargerThanTheEngineKeepsIsRefusedBeforeAnyWrite) {
  const QString t = table("limit");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ")");
  exec("INSERT INTO " + t + " (v) VALUES (NULL)");
  // Sparse: its size is all the check reads.
  const qint64 largest = connection_.driver().largestValue();
  const QString path = scratch_.file("huge.bin");
  {
    // resize grows the file to one byte over the limit without writing any data.
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(largest + 1));
  }
  auto query = open("SELECT * FROM " + t);
  query->edit();
  try {
    query->fieldByName("v").loadFromFile(path);
    ADD_FAILURE() << "a file larger than the engine keeps was taken";
  } catch (const ValueTooLarge &e) {
    // The error carries both the file's size and the engine's limit.
    EXPECT_EQ(e.size(), largest + 1);
    EXPECT_EQ(e.largest(), largest);
  }
  // The refused load leaves the record unmodified, and after cancel the stored value is still
  // NULL.
  EXPECT_FALSE(query->modified());
  query->cancel();
  EXPECT_TRUE(readBack("SELECT v FROM " + t, "v").isEmpty());

  if (GetParam() == Backend::Sqlite) {
    // SQLite's limit holds for the whole row: a value of the limit itself
    // does not fit beside the key, and the engine's refusal names it.
    QFile(path).resize(largest);
    // At exactly the limit the load succeeds, and the refusal comes only from the engine when the
    // row is posted.
    query->edit();
    query->fieldByName("v").loadFromFile(path);
    try {
      query->post();
      ADD_FAILURE() << "a row longer than the limit was posted";
    } catch (const DataError &e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("length limit of %1").arg(largest)))
          << e.message().toStdString();
    }
    query->cancel();
    EXPECT_TRUE(readBack("SELECT v FROM " + t, "v").isEmpty());
  }
}

TEST_P(QueryTest, PostChangesExactlyTheOneRow) {
  const QString t = table("post");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", name varchar(10), v " + blobType() + ")");
  // Two rows share the name 'a'. If the post matched rows by their values instead of by key, row 0
  // would change as well.
  exec("INSERT INTO " + t + " (name) VALUES ('a'), ('a'), ('b')");
  auto query = open("SELECT * FROM " + t + " ORDER BY id");
  query->moveTo(1);
  query->edit();
  query->fieldByName("v").setAsString("second");
  query->post();

  auto check = open("SELECT id, v FROM " + t + " ORDER BY id");
  QList<QByteArray> values;
  for (int row = 0; row < 3; ++row) {
    check->moveTo(row);
    values << check->fieldByName("v").asString();
  }
  // Only the second row holds "second"; the NULLs in the other rows read as empty.
  EXPECT_EQ(values, (QList<QByteArray>{"", "second", ""}));
}

TEST_P(QueryTest, PostIsRefusedWhenAnotherConnectionChangedOrDeletedTheRow) {
  const QString t = table("race");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ")");
  exec("INSERT INTO " + t + " (v) VALUES (NULL), (NULL)");
  auto query = open("SELECT * FROM " + t + " ORDER BY id");

  Connection other(QStringLiteral("other"));
  other.setConnectionString(initString_);
  // A second connection, on the same connection string, changes rows behind the query's back.
  other.open();
  // Row 0 changes from NULL to the single byte 0x01 while the query still holds NULL, so the post
  // must detect the change.
  other.driver().execute("UPDATE " + t + " SET v = " + (postgres() ? "'\\x01'::bytea" : "x'01'") +
                         " WHERE id = " + QString::fromUtf8(query->fieldByName("id").asString()));

  query->edit();
  query->fieldByName("v").setAsString("mine");
  try {
    query->post();
    FAIL() << "the row changed meanwhile";
  } catch (const quillon::data::RowError &e) {
    EXPECT_EQ(e.kind(), quillon::data::RowError::Kind::Changed) << e.what();
    EXPECT_TRUE(e.message().contains(t)) << e.what();
  }
  // A refused post keeps the edits pending instead of dropping them, so cancel is needed here.
  EXPECT_EQ(query->state(), Query::State::Edit) << "a refused post leaves the row in edit state";
  query->cancel();

  // Row 1 is deleted from the other connection. Posting into it reports NotFound rather than
  // Changed.
  query->next();
  other.driver().execute("DELETE FROM " + t +
                         " WHERE id = " + QString::fromUtf8(query->fieldByName("id").asString()));
  query->edit();
  query->fieldByName("v").setAsString("mine");
  try {
    query->post();
    FAIL() << "the row was deleted meanwhile";
  } catch (const quillon::data::RowError &e) {
    EXPECT_EQ(e.kind(), quillon::data::RowError::Kind::NotFound) << e.what();
  }
  query->cancel();

  auto check = open("SELECT v FROM " + t);
  ASSERT_EQ(check->recordCount(), 1);
  // One row is left, holding the other connection's 0x01.
  EXPECT_EQ(check->fieldByName("v").asString(), QByteArray("\x01")) << "nothing was written";
}

// A value read by its size only cannot be compared: the row's version is.
TEST_P(QueryTest, LargeValueChangedByAnotherConnectionIsNeverOverwritten) {
  const QString t = table("bigrace");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ")");
  exec("INSERT INTO " + t + " (v) VALUES (NULL), (NULL)");
  // A value of 16 MiB + 1 bytes is loaded into both rows, so the result read back holds them by
  // size only.
  const QByteArray original = patterned((16 << 20) + 1, 7);
  const QString in = scratch_.file("in.bin");
  writeBytes(in, original);
  for (int row = 0; row < 2; ++row) {
    auto query = open("SELECT * FROM " + t + " ORDER BY id");
    query->moveTo(row);
    query->edit();
    query->fieldByName("v").loadFromFile(in);
    query->post();
  }

  auto query = open("SELECT * FROM " + t + " ORDER BY id");
  const int v = query->fieldByName("v").index();
  ASSERT_TRUE(query->cell(0, v).isDeferred());
  // Two posts in a row into one row: the first one's own write does not
  // count as another client's.
  writeBytes(in, patterned((2 << 20) + 5, 8));
  // Two posts in a row into row 0. The second post must compare against the version left by the
  // first, not the one read at open, or it would wrongly report a change. After each post the cell
  // stays held by size only.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    query->edit();
    query->fieldByName("v").loadFromFile(in);
    ASSERT_NO_THROW(query->post());
    ASSERT_TRUE(query->cell(0, v).isDeferred());
  }

  // Another client writes a value of the same length into the second row.
  Connection other(QStringLiteral("other"));
  other.setConnectionString(initString_);
  other.open();
  // The other connection overwrites only the first byte of the second row, the one with the
  // highest id, so the value's length does not change.
  other.driver().execute(
      "UPDATE " + t + " SET v = " +
      (postgres()  ? "overlay(v placing '\\x00'::bytea from 1)"
       : mariaDb() ? "concat(x'00', substr(v, 2))"
                   : "x'00' || substr(v, 2)") +
      " WHERE id = " + QString::fromUtf8(readBack("SELECT max(id) AS n FROM " + t, "n")));
  QByteArray theirs = original;
  theirs[0] = 0;

  // The cell's size matches the length the query read, so size alone shows no change; only the
  // row's version gives it away.
  query->last();
  ASSERT_TRUE(query->cell(1, v).isDeferred());
  EXPECT_EQ(query->cell(1, v).size(), theirs.size());
  query->edit();
  query->fieldByName("v").setAsString("mine");
  try {
    query->post();
    ADD_FAILURE() << "another client's value was overwritten";
  } catch (const quillon::data::RowError &e) {
    EXPECT_EQ(e.kind(), quillon::data::RowError::Kind::Changed) << e.what();
  }
  query->cancel();
  // Ordered newest first, the row checked is the second one, which still holds the other client's
  // bytes.
  auto check = open("SELECT * FROM " + t + " ORDER BY id DESC");
  EXPECT_EQ(sha256(check->fieldByName("v").asString()), sha256(theirs));

  // Once read again, the row is the one the user sees, and takes the post.
  query = open("SELECT * FROM " + t + " ORDER BY id");
  // A fresh result carries the current version, so the same post is now accepted. The read-back
  // matches 'mine' as binary, cast in each dialect.
  query->last();
  query->edit();
  query->fieldByName("v").setAsString("mine");
  ASSERT_NO_THROW(query->post());
  EXPECT_EQ(readBack("SELECT v FROM " + t + " WHERE v = " +
                         (postgres()  ? "'mine'::bytea"
                          : mariaDb() ? "CAST('mine' AS BINARY)"
                                      : "CAST('mine' AS BLOB)"),
                     "v"),
            "mine");
}

// Equal rows of a table without a key are told apart by the engine's own
// row locator: each post lands on the row it was read from.
TEST_P(QueryTest, KeylessTableTakesEachPostIntoTheRowItWasReadFrom) {
  const QString t = table("keyless");
  exec("CREATE TABLE " + t + " (name varchar(10), v " + blobType() + ")");
  exec("INSERT INTO " + t + " (name) VALUES ('same'), ('same'), ('other')");
  // Ordering by name DESC puts the two 'same' rows first, as rows 0 and 1, and 'other' last.
  auto query = open("SELECT * FROM " + t + " ORDER BY name DESC");
  if (mariaDb()) {
    // InnoDB names no row of its own to a client: the rows cannot be told
    // apart, and nothing is written.
    query->edit();
    query->fieldByName("v").setAsString("x");
    // On MariaDB a post that cannot single out its row throws a RowError.
    EXPECT_THROW(query->post(), RowError);
    return;
  }
  for (int row = 0; row < 2; ++row) {
    query->moveTo(row);
    query->edit();
    // The two equal rows get different values: x for row 0 and y for row 1.
    query->fieldByName("v").setAsString(row == 0 ? "x" : "y");
    query->post();
  }
  auto check = open("SELECT name, v FROM " + t + " ORDER BY name, v");
  QList<QByteArray> seen;
  for (int row = 0; row < check->recordCount(); ++row) {
    check->moveTo(row);
    seen << check->fieldByName("name").asString() + "=" + check->fieldByName("v").asString();
  }
  // Each 'same' row received exactly one of the two values. The 'other' row is untouched, and its
  // NULL reads as empty.
  EXPECT_EQ(seen, (QList<QByteArray>{"other=", "same=x", "same=y"}));
}

TEST_P(QueryTest, FieldConversionsFollowTheKind) {
  const QString t = table("conv");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", i integer, s varchar(5))");
  exec("INSERT INTO " + t + " (i, s) VALUES (7, 'abc')");
  auto query = open("SELECT * FROM " + t);
  EXPECT_EQ(query->fieldByName("i").asString(), "7");
  query->edit();
  // Text that is not a number is refused for an integer column; "42" is then accepted.
  EXPECT_THROW(query->fieldByName("i").setAsString("letters"), DataError);
  query->fieldByName("i").setAsString("42");
  // Five characters fit varchar(5) exactly.
  query->fieldByName("s").setAsString("abcde");
  query->post();
  auto check = open("SELECT id, i, s FROM " + t);
  EXPECT_EQ(check->fieldByName("i").asString(), "42");
  EXPECT_EQ(check->fieldByName("s").asString(), "abcde");
  // A longer text is never cut here: SQLite keeps it whole, PostgreSQL
  // refuses it and the row keeps what it held.
  check->edit();
  check->fieldByName("s").setAsString("abcdefgh");
  // On the refusing engines the row is cancelled and the stored text stays at "abcde".
  const bool refuses = postgres() || mariaDb();
  if (refuses) {
    EXPECT_THROW(check->post(), DataError);
    check->cancel();
  } else {
    check->post();
  }
  EXPECT_EQ(readBack("SELECT s FROM " + t, "s"), refuses ? "abcde" : "abcdefgh");
}

TEST_P(QueryTest, LoadingAFileHeldByAnotherProgramFails) {
  const QString t = table("held");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", v " + blobType() + ")");
  exec("INSERT INTO " + t + " (v) VALUES (NULL)");
  const QString path = scratch_.file("held.bin");
  writeBytes(path, "content");
  // An exclusive flock is held on a read-only descriptor. Both loads and the save below must throw
  // while it is held.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  auto query = open("SELECT * FROM " + t);
  query->edit();
  EXPECT_THROW(query->fieldByName("v").loadFromFile(path), DataError);
  // A file that does not exist fails in the same way.
  EXPECT_THROW(query->fieldByName("v").loadFromFile(scratch_.file("missing")), DataError);
  EXPECT_THROW(query->fieldByName("v").saveToFile(path), DataError);
  ::close(fd);
  // After the failed loads there is nothing to post: the record is unmodified and the stored value
  // stays NULL.
  query->checkBrowseMode();
  EXPECT_FALSE(query->modified());
  EXPECT_TRUE(readBack("SELECT v FROM " + t, "v").isEmpty());
  EXPECT_EQ(readBytes(path), "content") << "a failed save leaves the file alone";
}

// A text shows its first line, at most 256 characters: taken from the
// row cache where the result holds the value, read with the size where it
// holds the value by its size only, never the whole of it.
TEST_P(QueryTest, TextsCarryTheirBeginningWithTheResult) {
  const QString t = table("heads");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", m " + memoType() + ")");
  const QString zhe(QStringLiteral("ж"));
  // Each row tests one way a beginning can end: at a '\n' after 200 characters; at the
  // 256-character cap before a "\r\n"; at 256 two-byte 'ж' characters; an empty value, stored as
  // NULL; a 'ж' value of 2 * kInlineValueLimit bytes, held by size only; and a first line followed
  // by a long tail that is held by size only.
  const QByteArray rows[] = {
      QByteArray(200, 'a') + "\n" + QByteArray(99, 'b'),
      QByteArray(280, 'c') + "\r\n" + QByteArray(30, 'd'),
      zhe.repeated(300).toUtf8(),
      QByteArray(),
      zhe.repeated(kInlineValueLimit).toUtf8(),
      "Заголовок\r\n" + QByteArray(kInlineValueLimit + 10, 'x'),
  };
  exec("INSERT INTO " + t + " (m) VALUES (NULL), (NULL), (NULL), (NULL), (NULL), (NULL)");
  const QString select = "SELECT * FROM " + t + " ORDER BY id";
  {
    auto query = open(select);
    for (int row = 0; row < int(std::size(rows)); ++row) {
      query->moveTo(row);
      query->edit();
      query->fieldByName("m").setAsString(rows[row]);
      query->post();
    }
  }
  // These are the expected beginnings in row order. The empty value has none.
  const QString expected[] = {QString(200, u'a'), QString(256, u'c'),         zhe.repeated(256), {},
                              zhe.repeated(256),  QStringLiteral("Заголовок")};

  // As the wrapped statement reads them; and where the statement runs as it
  // is, as the drivers give them that hold the value in memory already.
  QStringList statements{select};
  // The second statement, with its trailing note, is added only for the Sqlite and PostgresNative
  // backends.
  if (GetParam() == Backend::Sqlite || GetParam() == Backend::PostgresNative)
    statements << select + "; -- as it is";
  for (const QString &statement : statements) {
    SCOPED_TRACE(statement.toStdString());
    auto query = open(statement);
    const int m = query->fieldByName("m").index();
    ASSERT_EQ(query->recordCount(), int(std::size(rows)));
    for (int row = 0; row < int(std::size(rows)); ++row) {
      SCOPED_TRACE(row);
      const CellValue &value = query->cell(row, m);
      EXPECT_EQ(value.size(), rows[row].size());
      // A cell is held by its size exactly when its byte length exceeds kInlineValueLimit.
      EXPECT_EQ(value.isDeferred(), rows[row].size() > kInlineValueLimit)
          << "the whole value was read";
      // The stored head is at most 4 bytes, the longest UTF-8 character, times
      // kTextHeadCharacters.
      EXPECT_LE(value.head().size(), 4 * kTextHeadCharacters);
      const std::optional<QString> beginning = textBeginning(value);
      // The NULL row has no beginning at all, not an empty one.
      ASSERT_EQ(beginning.has_value(), !rows[row].isEmpty());
      if (beginning) {
        EXPECT_EQ(*beginning, expected[row]);
        // The beginning never splits a 'ж' across its two bytes, which would show up as a
        // replacement character.
        EXPECT_FALSE(beginning->contains(QChar::ReplacementCharacter));
      }
    }
  }
}

// Past the budget of held values a text is held by its size like a large
// one, and keeps its beginning all the same.
TEST_P(QueryTest, TextsPastTheBudgetKeepTheirBeginning) {
  const QString t = table("budget");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", m " + memoType() + ")");
  // This many rows of exactly kInlineValueLimit bytes fill the whole budget of held values.
  const int filling = int(kInlineValueBudget / kInlineValueLimit);
  // The SQLite branch builds each string as hex(zeroblob(kInlineValueLimit / 2)). That gives
  // kInlineValueLimit characters of '0', each of which is replaced by 'x'.
  exec(postgres() ? QStringLiteral("INSERT INTO %1 (m) SELECT repeat('x', %2) FROM "
                                   "generate_series(1, %3)")
                        .arg(t)
                        .arg(kInlineValueLimit)
                        .arg(filling)
       : mariaDb() ? QStringLiteral("INSERT INTO %1 (m) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                    "SELECT i + 1 FROM n WHERE i < %3) SELECT repeat('x', %2) "
                                    "FROM n")
                         .arg(t)
                         .arg(kInlineValueLimit)
                         .arg(filling)
                   : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                                    "n WHERE i < %3) INSERT INTO %1 (m) SELECT "
                                    "replace(hex(zeroblob(%2)), '0', 'x') FROM n")
                         .arg(t)
                         .arg(kInlineValueLimit / 2)
                         .arg(filling));
  // One short text is added past the filling, with a line break inserted by the dialect's
  // character function.
  exec(mariaDb() ? "INSERT INTO " + t +
                       " (m) VALUES (concat('Последняя строка', char(10), "
                       "'и ещё одна'))"
                 : "INSERT INTO " + t + " (m) VALUES ('Последняя строка' || " +
                       (postgres() ? "chr(10)" : "char(10)") + " || 'и ещё одна')");
  auto query = open("SELECT * FROM " + t + " ORDER BY id");
  const int m = query->fieldByName("m").index();
  ASSERT_EQ(query->recordCount(), filling + 1);
  // The last filling row is still held in full. The extra row is short, but arrives after the
  // budget is spent, so it is held by its size.
  EXPECT_FALSE(query->cell(filling - 1, m).isDeferred());
  EXPECT_EQ(query->cell(filling - 1, m).size(), kInlineValueLimit);
  const CellValue &last = query->cell(filling, m);
  EXPECT_TRUE(last.isDeferred()) << "the budget was not reached";
  // The beginning stops at the line break even though the whole value was not read.
  EXPECT_EQ(textBeginning(last), QStringLiteral("Последняя строка"));
}

// A large text file loaded into a row shows its beginning once written,
// before the result is read again.
TEST_P(QueryTest, ALoadedTextShowsItsBeginningOnceWritten) {
  const QString t = table("loaded");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", m " + memoType() + ")");
  exec("INSERT INTO " + t + " (m) VALUES (NULL)");
  const QString in = scratch_.file("in.txt");
  // The file holds a first line followed by 2 * kInlineValueLimit bytes, so the posted value is
  // held by its size only.
  writeBytes(in, "Первая строка\n" + QByteArray(2 * kInlineValueLimit, 'y'));
  auto query = open("SELECT * FROM " + t);
  const int m = query->fieldByName("m").index();
  // The row starts as NULL and has no beginning.
  EXPECT_FALSE(textBeginning(query->cell(0, m)));
  query->edit();
  query->fieldByName("m").loadFromFile(in);
  query->post();
  ASSERT_TRUE(query->cell(0, m).isDeferred());
  // Right after the post, without reopening, the cell shows the loaded text's first line.
  EXPECT_EQ(textBeginning(query->cell(0, m)), QStringLiteral("Первая строка"));
}

// A statement made on the connection's thread, anew at every open, until
// lines are set again.
TEST_P(QueryTest, AComposedStatementIsMadeOnTheConnectionsThreadAtEveryOpen) {
  const QString t = table("composed");
  exec("CREATE TABLE " + t + " (" + serialKey() + ", n integer)");
  exec("INSERT INTO " + t + " (n) VALUES (1), (2)");
  Query query(QStringLiteral("qrList"), connection_);
  QThread *const here = QThread::currentThread();
  int made = 0;
  // elsewhere starts true and stays false once any call to the composer runs on the test's thread.
  bool elsewhere = true;
  query.setComposedSQL([&](Driver &driver) {
    elsewhere = elsewhere && QThread::currentThread() != here;
    EXPECT_EQ(driver.dialect(), connection_.dialect());
    // made grows with each call: the first open selects n > 0, giving two rows, and the second
    // selects n > 1, giving one.
    return QStringList{QStringLiteral("SELECT n FROM %1 WHERE n > %2").arg(t).arg(made++)};
  });
  query.open();
  EXPECT_EQ(query.recordCount(), 2);
  // sql() reports the statement that was composed last.
  EXPECT_EQ(query.sql(), QStringList{"SELECT n FROM " + t + " WHERE n > 0"});
  query.close();
  query.open();
  EXPECT_EQ(query.recordCount(), 1);
  EXPECT_EQ(query.sql(), QStringList{"SELECT n FROM " + t + " WHERE n > 1"});
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(elsewhere) << "composed on the caller's thread";

  query.close();
  // Setting the lines again replaces the composer, so made stays at 2.
  query.setSQL({"SELECT n FROM " + t});
  query.open();
  EXPECT_EQ(query.recordCount(), 2);
  EXPECT_EQ(made, 2) << "the lines set last run";
}

// Runs every test once per backend listed by sqliteAndPostgres, with each run named by
// BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, QueryTest, testing::ValuesIn(quillon::test::sqliteAndPostgres()),
                         quillon::test::BackendName());

} // namespace
