// Randomized histories. Other clients write random values into random rows
// (of the same length and of others), delete rows and insert them anew,
// while the window's write path, its reads of values and quillon-batch work
// on the same tables; some of the others' writes come while a value is half
// read or a write's transaction is open. Then:
//   - every write of the program's landed on the row it chose, over the
//     version of the row it had read, or was refused;
//   - every copy it made is one whole version of its row.
// The steps are chosen by a seeded generator on one thread, so a failure
// names a seed that replays it (QUILLON_HISTORY_SEED); the run is bounded
// by its count of operations.
#include "batch/Commands.h"
#include "batch/Options.h"
#include "batch/Report.h"
#include "data/DatabaseFixture.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace {

using namespace quillon;
using namespace quillon::test;
using data::RowError;

constexpr int kOperations = 10000;
constexpr int kRows = 6;
constexpr int kOthers = 2;
const data::ColumnRef kDataColumn{QStringLiteral("data"), data::FieldKind::ftBlob, QString()};
// A value begins with its tag, which names the row and the write.
constexpr int kTagSize = 24;

QByteArray tagOf(const QString &row, const QString &writer, int serial) {
  QByteArray tag = QStringLiteral("#%1:%2:%3#").arg(row, writer).arg(serial).toLatin1();
  return tag.leftJustified(kTagSize, '.');
}

// A value of `size` bytes (at least the tag's) that its tag alone makes.
QByteArray valueFor(const QByteArray &tag, qint64 size) {
  return tag + patterned(size - kTagSize, quint32(qHash(tag)));
}

// The row a whole value names; empty for bytes that are no whole value.
QString rowOfWholeValue(const QByteArray &bytes) {
  if (bytes.size() < kTagSize || !bytes.startsWith('#'))
    return {};
  const QByteArray tag = bytes.left(kTagSize);
  if (valueFor(tag, bytes.size()) != bytes)
    return {};
  return QString::fromLatin1(tag.mid(1, tag.indexOf(':') - 1));
}

struct Table {
  QString name;  // in the database
  QString label; // in the log
  bool keyed = true;
  std::unique_ptr<Query> window;
  std::map<QString, QByteArray> readTags; // each row's tag as the window read it
};

// A write of the program's and what became of it.
struct OwnWrite {
  QString table;
  QString row;
  QByteArray tag;
  QByteArray overTag; // the row's tag when it was read
  bool landed = false;
  bool checkVersion = true; // batch imports name rows without reading them
};

class HistoryTest : public DatabaseTest {
protected:
  void TearDown() override {
    if (postgres()) {
      try {
        connection_.driver().execute(
            QStringLiteral("DROP FUNCTION IF EXISTS %1() CASCADE").arg(logger_));
      } catch (const DataError &) {
      }
    }
    DatabaseTest::TearDown();
  }

  quint32 seed() const {
    if (const QByteArray given = qgetenv("QUILLON_HISTORY_SEED"); !given.isEmpty())
      return given.toUInt();
    return 20261213u + quint32(GetParam());
  }

  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  // Sizes that collide often, a few larger than a slice or than what a
  // result keeps.
  qint64 sizeOf(bool own) {
    static const qint64 sizes[] = {kTagSize, 200,   200,   4000,   4000,
                                   4000,     70000, 70000, 300000, 1300000};
    qint64 size = sizes[pick(own ? 9 : 10)];
    // SQLite writes a blob larger than a chunk through a blob handle,
    // behind the log's trigger.
    if (own && !postgres())
      size = qMin<qint64>(size, 1 << 20);
    return size;
  }

  QString rowName(int i) const { return QStringLiteral("r%1").arg(i); }

  void createTables() {
    const QString blob = blobType();
    log_ = table("hlog");
    exec(QStringLiteral("CREATE TABLE %1 (tbl varchar(10), name varchar(10), old_tag %2, new_tag "
                        "%2)")
             .arg(log_, blob));
    logger_ = QStringLiteral("hlog_fn_%1").arg(suffix_);
    if (postgres())
      exec(QStringLiteral(
               "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
               "INSERT INTO %2 VALUES (TG_ARGV[0], NEW.name, substring(OLD.data from 1 "
               "for %3), substring(NEW.data from 1 for %3)); RETURN NEW; END $$")
               .arg(logger_, log_)
               .arg(kTagSize));
    for (const bool keyed : {true, false}) {
      Table t;
      t.keyed = keyed;
      t.label = keyed ? QStringLiteral("keyed") : QStringLiteral("keyless");
      t.name = table(keyed ? "hk" : "hn");
      exec(QStringLiteral("CREATE TABLE %1 (%2name varchar(10), data %3)")
               .arg(t.name, keyed ? QStringLiteral("id integer PRIMARY KEY, ") : QString(), blob));
      if (postgres()) {
        exec(QStringLiteral("CREATE TRIGGER %1_log AFTER UPDATE ON %1 FOR EACH ROW EXECUTE "
                            "FUNCTION %2('%3')")
                 .arg(t.name, logger_, t.label));
        // Patterned values do not compress: the server need not try.
        exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN data SET STORAGE EXTERNAL").arg(t.name));
      } else if (mariaDb())
        exec(QStringLiteral("CREATE TRIGGER %1_log AFTER UPDATE ON %1 FOR EACH ROW INSERT INTO %2 "
                            "VALUES ('%3', NEW.name, substring(OLD.data, 1, %4), "
                            "substring(NEW.data, 1, %4))")
                 .arg(t.name, log_, t.label)
                 .arg(kTagSize));
      else
        exec(QStringLiteral("CREATE TRIGGER %1_log AFTER UPDATE ON %1 BEGIN INSERT INTO %2 VALUES "
                            "('%3', new.name, substr(old.data, 1, %4), substr(new.data, 1, %4)); "
                            "END")
                 .arg(t.name, log_, t.label)
                 .arg(kTagSize));
      for (int i = 0; i < kRows; ++i)
        insertRow(connection_, t, i, valueFor(tagOf(rowName(i), "init", 0), sizeOf(false)));
      tables_.push_back(std::move(t));
    }
  }

  void insertRow(Connection &connection, const Table &t, int i, const QByteArray &value) {
    const QString sql =
        t.keyed
            ? QStringLiteral("INSERT INTO %1 (id, name, data) VALUES (%2, ?, ?)").arg(t.name).arg(i)
            : QStringLiteral("INSERT INTO %1 (name, data) VALUES (?, ?)").arg(t.name);
    connection.driver().change(
        sql, {data::Parameter::text(rowName(i)), {data::CellValue::bytes(value), kDataColumn}});
  }

  // Every commit of SQLite's would wait for the disk: nothing here needs
  // the file to survive a crash.
  void unsynced(Connection &connection) {
    if (GetParam() == Backend::Sqlite)
      connection.driver().execute(QStringLiteral("PRAGMA synchronous = OFF"));
  }

  void openOthers() {
    unsynced(connection_);
    for (int c = 0; c <= kOthers; ++c) {
      auto other = std::make_unique<Connection>(QStringLiteral("other%1").arg(c));
      other->setConnectionString(initString_);
      other->open();
      unsynced(*other);
      // A row the program holds in a write makes them give up at once;
      // quillon-batch, the last, waits as it does.
      // (MariaDB waits a second at least; read committed lets an UPDATE
      // pass rows it does not change without waiting for their locks.)
      if (c < kOthers)
        other->driver().execute(
            postgres()  ? QStringLiteral("SET lock_timeout = '50ms'")
            : mariaDb() ? QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1; SET SESSION "
                                         "TRANSACTION ISOLATION LEVEL READ COMMITTED")
                        : QStringLiteral("PRAGMA busy_timeout = 0"));
      others_.push_back(std::move(other));
    }
  }

  // Another client writes, or deletes a row and inserts it anew; what the
  // engine refuses (a lock the program holds) is simply not done.
  void otherClientStep() {
    const int c = pick(kOthers);
    Table &t = tables_[size_t(pick(2))];
    const int i = pick(kRows);
    const QByteArray value =
        valueFor(tagOf(rowName(i), QStringLiteral("o%1").arg(c), ++serial_), sizeOf(false));
    Connection &other = *others_[size_t(c)];
    try {
      if (chance(90)) {
        other.driver().change(
            QStringLiteral("UPDATE %1 SET data = ? WHERE name = ?").arg(t.name),
            {{data::CellValue::bytes(value), kDataColumn}, data::Parameter::text(rowName(i))});
      } else {
        const std::unique_ptr<data::Transaction> transaction = other.driver().transaction();
        other.driver().change(QStringLiteral("DELETE FROM %1 WHERE name = ?").arg(t.name),
                              {data::Parameter::text(rowName(i))});
        insertRow(other, t, i, value);
        transaction->commit();
      }
    } catch (const DataError &e) {
      if (e.connectionLost())
        throw;
    }
  }

  void refresh(Table &t) {
    t.window = open(QStringLiteral("SELECT * FROM %1 ORDER BY name").arg(t.name));
    t.readTags.clear();
    // Nothing runs between the open and these reads.
    const int data = t.window->fieldByName("data").index();
    for (int r = 0; r < t.window->recordCount(); ++r) {
      t.window->moveTo(r);
      const QString name = QString::fromUtf8(t.window->fieldByName("name").asString());
      QByteArray head = t.window->cell(r, data).data().left(kTagSize);
      if (t.window->cell(r, data).isDeferred()) {
        head.resize(kTagSize);
        data::readExactly(*t.window->createBlobStream(t.window->fieldByName("data")), head.data(),
                          kTagSize);
      }
      t.readTags[name] = head;
    }
  }

  // The window loads a value into a row, from the clipboard or a file;
  // another client may try the same row meanwhile.
  void ownWrite(Table &t) {
    Query &window = *t.window;
    window.moveTo(pick(window.recordCount()));
    const QString name = QString::fromUtf8(window.fieldByName("name").asString());
    OwnWrite write{t.label, name, tagOf(name, "q", ++serial_), t.readTags[name]};
    const QByteArray value = valueFor(write.tag, sizeOf(true));
    data::TransferHooks hooks;
    hooks.committing = [&] {
      if (chance(30))
        otherClientStep();
    };
    try {
      window.edit();
      if (value.size() > 65536) {
        const QString path = scratch_.file(QStringLiteral("in.bin"));
        writeBytes(path, value);
        window.fieldByName("data").loadFromFile(path);
      } else {
        window.fieldByName("data").setAsString(value);
      }
      window.post(hooks);
      write.landed = true;
      t.readTags[name] = write.tag;
    } catch (const RowError &) {
      window.cancel();
    }
    own_.push_back(write);
  }

  // The window copies a value, another client perhaps writing halfway.
  void ownCopy(Table &t) {
    Query &window = *t.window;
    window.moveTo(pick(window.recordCount()));
    const QString name = QString::fromUtf8(window.fieldByName("name").asString());
    QByteArray copy;
    try {
      const std::unique_ptr<data::ByteSource> reader =
          window.createBlobStream(window.fieldByName("data"));
      copy.resize(reader->size());
      const qint64 first = qMin<qint64>(copy.size(), 65536);
      data::readExactly(*reader, copy.data(), first);
      for (int n = pick(3); n > 0; --n)
        otherClientStep();
      data::readExactly(*reader, copy.data() + first, copy.size() - first);
    } catch (const DataError &e) {
      if (e.connectionLost())
        throw;
      return; // refused: nothing was delivered
    }
    ++copies_;
    if (rowOfWholeValue(copy) != name)
      anomaly(QStringLiteral("a copy of %1 row %2 is no version of it (%3 bytes, begins %4)")
                  .arg(t.label, name)
                  .arg(copy.size())
                  .arg(QString::fromLatin1(copy.left(kTagSize))));
  }

  // quillon-batch's two commands, run here over a connection of their own,
  // as the program of that name has.
  int runBatch(const QStringList &arguments) {
    QString error;
    const std::optional<batch::Options> options = batch::parseOptions(arguments, &error);
    if (!options) {
      ADD_FAILURE() << error.toStdString();
      return 0;
    }
    FILE *sink = std::fopen("/dev/null", "w");
    batch::Report report(sink, false, sink);
    const std::atomic<bool> stop{false};
    data::Driver &driver = others_.back()->driver();
    if (options->command == batch::Command::Export)
      batch::runExport(driver, *options, report, stop);
    else
      batch::runImport(driver, *options, report, stop);
    std::fclose(sink);
    return report.failures();
  }

  void batchExport(const Table &t) {
    const QString folder = scratch_.file(QStringLiteral("export%1").arg(++serial_));
    runBatch({"export", "--table", t.name, "--column", "data", "--dir", folder, "--name", "{name}",
              "--ext", "bin"});
    for (const QString &file : QDir(folder).entryList(QDir::Files)) {
      ++copies_;
      const QString row = QFileInfo(file).completeBaseName();
      if (rowOfWholeValue(readBytes(QDir(folder).filePath(file))) != row)
        anomaly(QStringLiteral("quillon-batch exported a file for %1 row %2 that is no version "
                               "of it")
                    .arg(t.label, row));
    }
  }

  // Files named by their rows, loaded by the batch import; one names no
  // row.
  void batchImport(const Table &t) {
    const QString folder = scratch_.file(QStringLiteral("import%1").arg(++serial_));
    QDir().mkpath(folder);
    for (int n = 0; n < 3; ++n) {
      const QString name = n == 2 ? QStringLiteral("none") : rowName(pick(kRows));
      const QByteArray tag = tagOf(name, "b", ++serial_);
      writeBytes(QDir(folder).filePath(name), valueFor(tag, sizeOf(true)));
      // Whether it landed, the log tells: a row written once, or none.
      own_.push_back({t.label, name, tag, {}, true, false});
    }
    runBatch({"import", "--table", t.name, "--column", "data", "--dir", folder, "--from-column",
              "name"});
  }

  void anomaly(const QString &what) {
    if (anomalies_.size() < 20)
      anomalies_ << what;
    ++anomalyCount_;
  }

  // What the log says of each write of the program's.
  void checkWrites() {
    auto log = open(QStringLiteral("SELECT * FROM %1").arg(log_));
    std::multimap<QByteArray, std::pair<QString, QByteArray>> written; // tag → row, tag before
    for (int r = 0; r < log->recordCount(); ++r) {
      log->moveTo(r);
      const QString row = QString::fromUtf8(log->fieldByName("tbl").asString() + "/" +
                                            log->fieldByName("name").asString());
      written.insert(
          {log->fieldByName("new_tag").asString(), {row, log->fieldByName("old_tag").asString()}});
    }
    for (const OwnWrite &write : own_) {
      const auto [first, last] = written.equal_range(write.tag);
      const qint64 landings = std::distance(first, last);
      const QString where = write.table + QLatin1Char('/') + write.row;
      const bool reportedLanded = write.landed && write.checkVersion;
      if (reportedLanded && landings != 1) {
        anomaly(QStringLiteral("%1 landed %2 times: %3")
                    .arg(QString::fromLatin1(write.tag))
                    .arg(landings)
                    .arg(where));
      } else if (!write.landed && landings != 0) {
        anomaly(QStringLiteral("%1 was refused but landed").arg(QString::fromLatin1(write.tag)));
      } else if (landings == 1 && first->second.first != where) {
        anomaly(QStringLiteral("%1 chose %2 and landed on %3")
                    .arg(QString::fromLatin1(write.tag), where, first->second.first));
      } else if (landings > 1) {
        anomaly(QStringLiteral("%1 landed on %2 rows")
                    .arg(QString::fromLatin1(write.tag))
                    .arg(landings));
      } else if (landings == 1 && write.checkVersion && first->second.second != write.overTag) {
        anomaly(QStringLiteral("%1 overwrote %2, not the version read, %3")
                    .arg(QString::fromLatin1(write.tag), QString::fromLatin1(first->second.second),
                         QString::fromLatin1(write.overTag)));
      }
      if (landings == 1)
        ++landed_;
    }
  }

  std::mt19937 rng_;
  QString log_;
  QString logger_;
  std::vector<Table> tables_;
  std::vector<std::unique_ptr<Connection>> others_;
  std::vector<OwnWrite> own_;
  int serial_ = 0;
  int copies_ = 0;
  int landed_ = 0;
  int anomalyCount_ = 0;
  QStringList anomalies_;
};

TEST_P(HistoryTest, EveryWriteLandsOnItsRowOverTheVersionReadOrIsRefused) {
  rng_.seed(seed());
  SCOPED_TRACE("seed " + std::to_string(seed()) + " (QUILLON_HISTORY_SEED replays it)");
  createTables();
  openOthers();
  for (Table &t : tables_)
    refresh(t);
  for (int step = 0; step < kOperations && !HasFatalFailure(); ++step) {
    Table &t = tables_[size_t(pick(2))];
    const int op = pick(100);
    if (op < 45)
      otherClientStep();
    else if (op < 55)
      refresh(t);
    else if (op < 78)
      ownWrite(t);
    else if (op < 96)
      ownCopy(t);
    else if (op < 98)
      batchExport(t);
    else
      batchImport(t);
  }
  checkWrites();
  EXPECT_EQ(anomalyCount_, 0) << anomalies_.join(QLatin1Char('\n')).toStdString();
  // The run tried what it is for.
  EXPECT_GT(landed_, kOperations / 20);
  EXPECT_GT(copies_, kOperations / 20);
  EXPECT_LT(landed_, int(own_.size())) << "no write was ever refused";
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryTest, testing::ValuesIn(sqliteAndPostgres()),
                         BackendName());

} // namespace
