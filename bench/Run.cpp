/*
 * Runs Quillon's benchmark suite as separate measured processes and collects the figures into a
 * Report. Quillon's own operations run through this same executable with subcommands, and they are
 * set beside reference tools such as sqlite3, psql, dd, cp, djpeg and pdftoppm. Bench::measureAll
 * picks a scratch folder, describes the machine and, when a server is given, opens the PostgreSQL
 * connection that later sections use. It then runs each selected section, drops the PostgreSQL
 * tables and prints the report. Sections share state through failures_ and limits_, which
 * measured, expect and expectSame fill. They also share pgTables_, which records every PostgreSQL
 * table so it can be dropped at the end. A section that throws is recorded as a failure, and the
 * next one still runs.
 */
#include "bench/Run.h"

#include "bench/Fixtures.h"
#include "bench/Report.h"
#include "bench/Spawn.h"
#include "bench/Startup.h"

#include "data/Connection.h"
#include "data/ConnectionSettings.h"
#include "data/DataError.h"
#include "data/DataLink.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSize>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/statvfs.h>
#include <unistd.h>

namespace quillon::bench {

namespace {

// One binary megabyte in bytes. Integer division by it truncates.
constexpr qint64 kMb = 1 << 20;

// Flushing after each line lets progress show while a long measurement runs, even when stdout is a
// pipe.
void say(const QString &line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}

// Sizes are truncated to whole units: 1.5 MB shows as "1 MB", 64 * 1024 bytes as "64 KB", and
// 1000000000 - 1024 bytes as "953 MB".
QString sizeName(qint64 bytes) {
  return bytes >= kMb ? QStringLiteral("%1 MB").arg(bytes / kMb)
                      : QStringLiteral("%1 KB").arg(bytes / 1024);
}

// Uses the process's wall time as measured from outside, so the program's start-up is included.
// operationOf uses the time the program printed instead.
Measure measureOf(const Outcome &outcome) {
  if (!outcome.ok())
    return {};
  return {outcome.seconds, outcome.peakKb};
}

// Our own operations time themselves, from before connecting to after the
// last byte: a running program does not start again for each transfer.
Measure operationOf(const Outcome &outcome) {
  if (!outcome.ok())
    return {};
  // The program printed its own time as a "seconds" field, and the peak still comes from outside
  // the process.
  return {outcome.field(QStringLiteral("seconds")).toDouble(), outcome.peakKb};
}

// A time the program printed as "KEY=milliseconds", with its peak.
Measure printedMsOf(const Outcome &outcome, const QString &key) {
  if (!outcome.ok())
    return {};
  // Divides by 1000 to convert: "stall_ms=42" becomes 0.042 s.
  return {outcome.field(key).toDouble() / 1000, outcome.peakKb};
}

// Runs SQL on an SQLite file of our own (the fixtures, not the figures).
class SqliteFile {
public:
  explicit SqliteFile(const QString &path) {
    // Opens the file read-write and creates it when absent. Any other result throws, so every
    // SqliteFile holds an open database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.toStdString());
  }
  ~SqliteFile() { sqlite3_close(db_); }
  // Copying is deleted because the destructor closes the handle; a copy would close it twice.
  SqliteFile(const SqliteFile &) = delete;
  SqliteFile &operator=(const SqliteFile &) = delete;

  void exec(const QString &sql) {
    char *message = nullptr;
    // sqlite3_exec runs every statement in the string, which lets callers create tables and insert
    // rows in one call. The error text is freed with sqlite3_free before it is rethrown.
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("SQLite: " + text);
    }
  }

  // Rows id 1..count, each holding `value` under a name of its own.
  void fill(const QString &table, int count, const QByteArray &value) {
    // One transaction around all the inserts, so the rows are committed once rather than once per
    // row.
    exec(QStringLiteral("BEGIN"));
    sqlite3_stmt *insert = nullptr;
    const QByteArray sql =
        QStringLiteral("INSERT INTO %1 (id, name, picture) VALUES (?, ?, ?)").arg(table).toUtf8();
    sqlite3_prepare_v2(db_, sql.constData(), -1, &insert, nullptr);
    for (int id = 1; id <= count; ++id) {
      const QByteArray name = "picture " + QByteArray::number(id);
      sqlite3_bind_int(insert, 1, id);
      // The name is bound with SQLITE_TRANSIENT so that SQLite copies it, because the local
      // QByteArray changes on each pass. The value outlives the statement, so SQLITE_STATIC avoids
      // copying it.
      sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, value.constData(), int(value.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        sqlite3_finalize(insert);
        throw std::runtime_error("SQLite: cannot insert rows");
      }
      // Resetting the statement makes it ready to run again with the next row's bindings.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(QStringLiteral("COMMIT"));
  }

  // Sets `column` of row `id`, inserting the row first.
  void put(const QString &table, int id, const QString &column, const QByteArray &value,
           bool asText) {
    // INSERT OR IGNORE makes sure the row exists without touching one that already does, so the
    // UPDATE that follows always finds it.
    exec(QStringLiteral("INSERT OR IGNORE INTO %1 (id) VALUES (%2)").arg(table).arg(id));
    sqlite3_stmt *update = nullptr;
    const QByteArray sql =
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = %3").arg(table, column).arg(id).toUtf8();
    sqlite3_prepare_v2(db_, sql.constData(), -1, &update, nullptr);
    // Text binding stores the value with SQLite's text storage class rather than as a blob, which
    // the viewer's text figures rely on.
    if (asText)
      sqlite3_bind_text64(update, 1, value.constData(), sqlite3_uint64(value.size()), SQLITE_STATIC,
                          SQLITE_UTF8);
    else
      sqlite3_bind_blob64(update, 1, value.constData(), sqlite3_uint64(value.size()),
                          SQLITE_STATIC);
    const int done = sqlite3_step(update);
    sqlite3_finalize(update);
    if (done != SQLITE_DONE)
      throw std::runtime_error("SQLite: cannot set a value");
  }

  // Sets `column` of row `id` to `size` bytes of `block` over and over,
  // written through a blob handle: the value is never held whole.
  void putRepeated(const QString &table, int id, const QString &column, qint64 size,
                   const QByteArray &block) {
    exec(QStringLiteral("INSERT OR IGNORE INTO %1 (id) VALUES (%2)").arg(table).arg(id));
    exec(QStringLiteral("BEGIN"));
    // zeroblob reserves the full length first, because a blob handle can write in place but cannot
    // change a value's length.
    exec(QStringLiteral("UPDATE %1 SET %2 = zeroblob(%3) WHERE id = %4")
             .arg(table, column)
             .arg(size)
             .arg(id));
    sqlite3_blob *blob = nullptr;
    // The last argument opens the handle for writing. Its rowid is `id`, which the INSERT OR
    // IGNORE above made sure exists.
    if (sqlite3_blob_open(db_, "main", table.toUtf8().constData(), column.toUtf8().constData(), id,
                          1, &blob) != SQLITE_OK)
      throw std::runtime_error("SQLite: cannot open a value to write");
    // Writes one block at a time, with the last one cut to what remains: with 1 MB blocks and
    // 1000000000 - 1024 bytes, the last write is the remaining 999998976 - 953 * 1048576 bytes.
    for (qint64 at = 0; at < size; at += block.size()) {
      const int n = int(std::min<qint64>(block.size(), size - at));
      if (sqlite3_blob_write(blob, block.constData(), n, int(at)) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        throw std::runtime_error("SQLite: cannot write a value");
      }
    }
    sqlite3_blob_close(blob);
    exec(QStringLiteral("COMMIT"));
  }

private:
  sqlite3 *db_ = nullptr;
};

// Pictures whose headers promise far more than their bytes hold, and one
// cut short: the viewer must refuse each at once.
QByteArray bmpClaimingGigapixels() {
  // Each field is written little-endian by put32 and put16. The file comes to 14 + 40 + 1024 + 2 =
  // 1080 bytes: the file header, the 40-byte info header, the palette and a two-byte end marker,
  // which matches the size field written first.
  QByteArray bmp("BM");
  auto put32 = [&bmp](quint32 v) {
    for (int i = 0; i < 4; ++i)
      bmp.append(char(v >> (8 * i) & 0xFF));
  };
  auto put16 = [&bmp](quint16 v) { bmp.append(char(v & 0xFF)).append(char(v >> 8)); };
  put32(14 + 40 + 1024 + 2); // file size
  put32(0);
  put32(14 + 40 + 1024); // the bits' offset
  put32(40);
  put32(8192); // width
  put32(8192); // height
  put16(1);
  put16(8);
  put32(1); // RLE8
  put32(2);
  put32(0);
  put32(0);
  put32(256);
  put32(0);
  bmp.append(QByteArray(1024, '\x40')); // the palette
  bmp.append("\x00\x01", 2);            // end of bitmap
  return bmp;
}

QByteArray gifClaimingGigapixels() {
  // The explicit length keeps the embedded zero bytes, which the char-pointer constructor without
  // a length would stop at.
  return QByteArray("GIF89a\xFF\xFF\xFF\xFF\x80\x00\x00"
                    "\x00\x00\x00\xFF\xFF\xFF"
                    ",\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00"
                    "\x02\x02\x44\x01\x00;",
                    35);
}

// The db.udl initialization string that reaches an ODBC connection string.
QString quotedInit(const QString &odbc) {
  // Wraps the ODBC connection string as the Extended Properties of the MSDASQL provider, giving an
  // init string that the data layer's Connection accepts.
  data::InitProperties properties;
  properties.set(QStringLiteral("Provider"), QStringLiteral("MSDASQL.1"));
  properties.set(QStringLiteral("Extended Properties"), odbc);
  return properties.toString();
}

QString firstLine(const QByteArray &text) {
  // Only the first line of a tool's output is kept. An empty output gives an empty string, because
  // value(0) on an empty list returns a default.
  return QString::fromLocal8Bit(text.trimmed().split('\n').value(0)).trimmed();
}

class Bench {
public:
  explicit Bench(Settings settings) : s_(std::move(settings)) {}

  int measureAll() {
    // A QTemporaryDir removes its folder when it is destroyed, so an owned scratch folder goes
    // away when measureAll returns. A folder given in the settings is kept.
    std::optional<QTemporaryDir> own;
    if (s_.work.isEmpty()) {
      own.emplace(QDir::temp().filePath(QStringLiteral("quillon-bench.XXXXXX")));
      if (!own->isValid())
        throw std::runtime_error("cannot create a scratch folder");
      dir_ = own->path();
    } else {
      dir_ = s_.work;
      QDir().mkpath(dir_);
    }
    // The server may run as another user and read our files (none is
    // secret: generated bytes only).
    QFile::setPermissions(dir_, QFile::permissions(dir_) | QFile::ExeOther | QFile::ReadOther);
    self_ = QCoreApplication::applicationFilePath();
    // The process id goes into every PostgreSQL table name (see pgTable), so two runs against one
    // server do not share tables.
    suffix_ = QString::number(getpid());

    say(QStringLiteral("Quillon benchmarks%1")
            .arg(s_.quick ? " (quick: small sizes, one run)" : QString()));
    machine();
    // connectPostgres must come before the sections, because they test pg_ and use psqlArgs_.
    if (!s_.postgres.isEmpty())
      connectPostgres();
    else
      say(QStringLiteral("PostgreSQL: no server given, its figures are skipped"));

    // The array order is the run order. Settings.only, when it is not empty, keeps just the
    // sections it names.
    const std::pair<const char *, void (Bench::*)()> sections[] = {
        {"transfers", &Bench::transfers}, {"result", &Bench::bigResult},
        {"pictures", &Bench::pictures},   {"text", &Bench::texts},
        {"viewer", &Bench::viewer},       {"live", &Bench::liveWindow},
        {"startup", &Bench::startup},     {"batch", &Bench::batch}};
    for (const auto &[name, section] : sections) {
      if (!s_.only.isEmpty() && !s_.only.contains(QLatin1String(name)))
        continue;
      // Catching here turns a section's exception into one failure line. Later sections still run
      // and their figures still get reported.
      try {
        (this->*section)();
      } catch (const std::exception &e) {
        failures_ << QStringLiteral("%1: %2").arg(QLatin1String(name), QString::fromUtf8(e.what()));
      }
    }
    // Runs even when sections threw, so tables left by an interrupted section are dropped too.
    dropPostgresTables();

    say(QString());
    std::fputs(qPrintable(report_.text()), stdout);
    if (!s_.markdown.isEmpty()) {
      QSaveFile file(s_.markdown);
      // QSaveFile replaces an existing Markdown file only on commit, so a failed write leaves the
      // old file whole.
      if (!file.open(QIODevice::WriteOnly) || file.write(report_.markdown().toUtf8()) < 0 ||
          !file.commit())
        failures_ << QStringLiteral("cannot write %1").arg(s_.markdown);
    }
    // Quick runs have their targets cleared by add, so there is nothing to count.
    if (!s_.quick) {
      int missed = 0;
      for (const Row &row : report_.rows())
        missed += row.missed() ? 1 : 0;
      say(QStringLiteral("\n%1 target(s) missed").arg(missed));
    }
    if (!limits_.isEmpty()) {
      say(QStringLiteral("\nFailed at an engine's limit (see docs/PERFORMANCE.md):"));
      for (const QString &limit : limits_)
        say(QStringLiteral("  ") + limit);
    }
    // Only failures decide the exit status. Known engine limits are listed but still let the run
    // return 0.
    if (!failures_.isEmpty()) {
      say(QStringLiteral("\nFAILED checks:"));
      for (const QString &failure : failures_)
        say(QStringLiteral("  ") + failure);
      return 1;
    }
    say(limits_.isEmpty()
            ? QStringLiteral("\nAll checks passed: every value round-tripped byte for byte.")
            : QStringLiteral("\nAll other checks passed: every value that was moved round-tripped "
                             "byte for byte."));
    return 0;
  }

private:
  // ------------------------------------------------------------ plumbing

  QString path(const QString &name) const { return QDir(dir_).filePath(name); }

  // Runs a measured program after flushing earlier writes, so that one
  // figure does not pay for another's write-back. A failure is recorded.
  // quillon-batch moving the picture column of `table` to or from the files
  // of `dir`, named by the key id.
  Command batchRun(const QString &command, const QString &udl, const QString &table,
                   const QString &dir) const {
    Command run;
    // Only import gets "--key id", which names the column matching each file to its row.
    run.argv = {s_.batch, command,    "--udl",   udl,     "--table",
                table,    "--column", "picture", "--dir", dir};
    if (command == QLatin1String("import"))
      run.argv << "--key"
               << "id";
    return run;
  }

  // A shell leaves the files it wrote in the page cache, where an export's
  // are on the disk by the time it ends: the reference's time includes
  // flushing them, without the sync that starts each measurement.
  Measure flushed(Measure shell, const QString &dir) {
    // An invalid measure passes through unchanged. A failing sync is recorded and makes the figure
    // invalid rather than understating it.
    if (!shell.valid())
      return shell;
    Command flush;
    flush.argv = {QStringLiteral("sync"), QStringLiteral("-f"), dir};
    const Outcome outcome = run(flush);
    if (!outcome.ok()) {
      failures_ << QStringLiteral("sync -f %1: %2").arg(dir, outcome.failure());
      return {};
    }
    // The sync time is added to the shell's time, so both sides include getting the files onto the
    // disk.
    shell.seconds += outcome.seconds;
    return shell;
  }

  // A command running the real windows on the Qt platform `platform`,
  // with settings and a runtime folder of their own, named after `name`.
  Command windowCommand(const QString &name, const QString &platform, QStringList argv) {
    // Each name gets its own config and runtime folders, so the windows never read the user's own
    // settings.
    const QString config = path(name + QStringLiteral("-config"));
    const QString runtime = path(name + QStringLiteral("-runtime"));
    QDir().mkpath(config);
    QDir().mkpath(runtime);
    // Owner-only access, the mode Qt expects of an XDG runtime folder.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Command command;
    command.argv = std::move(argv);
    command.env[QStringLiteral("QT_QPA_PLATFORM")] = platform;
    command.env[QStringLiteral("XDG_CONFIG_HOME")] = config;
    command.env[QStringLiteral("XDG_RUNTIME_DIR")] = runtime;
    return command;
  }

  Outcome measured(Command command, const QString &what) {
    // Every measured run writes its peak to the same file in the scratch folder, so runs must not
    // overlap.
    command.peakFile = path(QStringLiteral("peak.txt"));
    ::sync();
    // Calling sync first puts the write-back of earlier runs outside this measurement.
    const Outcome outcome = run(command);
    // Failures are sorted: a known engine limit goes to limits_, which does not fail the run, and
    // anything else goes to failures_. In verbose mode a successful run's "phases" field is
    // printed.
    if (!outcome.ok() && isKnownLimit(outcome))
      limits_ << QStringLiteral("%1: %2").arg(what, outcome.failure());
    else if (!outcome.ok())
      failures_ << QStringLiteral("%1: %2").arg(what, outcome.failure());
    else if (s_.verbose && !outcome.field(QStringLiteral("phases")).isEmpty())
      say(QStringLiteral("  %1: %2").arg(what, outcome.field(QStringLiteral("phases"))));
    return outcome;
  }

  static void writeUdl(const QString &path, const QString &initString) {
    QString error;
    // Throws with the data layer's message, so the section calling it is recorded as failed.
    if (!data::writeDataLinkFile(path, initString, &error))
      throw std::runtime_error(error.toStdString());
  }

  // Empties the folders, making them where they are missing.
  static void freshFolders(const QStringList &folders) {
    for (const QString &folder : folders) {
      // Removing and then recreating the folders means each repetition starts without the files of
      // the previous one.
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
    }
  }

  Command self(const QStringList &args) const {
    Command command;
    // Runs this same executable with a subcommand such as load, save, open or decode.
    command.argv = QStringList{self_} + args;
    return command;
  }

  // PostgreSQL sends a value as text, which may not exceed 1 GB: a bytea
  // value of 512 MB or more cannot be read by any text-protocol client, so
  // Quillon's failure there is the engine's limit, not a broken run.
  static bool isKnownLimit(const Outcome &outcome) {
    // Both conditions must hold: exit code 1 and PostgreSQL's allocation error text on stderr. Any
    // other failure counts as a broken run.
    return outcome.exitCode == 1 && outcome.err.contains("invalid memory alloc request size");
  }

  // Small sizes and single runs say nothing about the targets.
  void add(Row row) {
    // Targets are cleared here rather than in each section, so quick runs never report a miss.
    if (s_.quick)
      row.minRatio = row.maxPeakMb = row.maxSeconds = -1;
    report_.add(row);
  }

  void expect(bool ok, const QString &what) {
    if (!ok)
      failures_ << what;
  }

  void expectSame(const QString &original, const QString &copy, const QString &what,
                  qint64 offset = 0) {
    // An offset means the copy has framing around the value. The comparison then covers exactly
    // the original's length, so in a binary COPY file, which holds kCopyFraming bytes beyond the
    // value starting at byte 25, the trailing bytes after the value are skipped.
    const qint64 length = offset ? QFileInfo(original).size() : -1;
    expect(sameBytes(original, copy, offset, length),
           QStringLiteral("%1: the bytes differ from the original").arg(what));
  }

  int repeatsFor(qint64 size) const {
    if (s_.quick)
      return 1;
    // Full runs repeat small transfers 5 times and transfers of 32 MB and up 3 times: 1 MB gets 5
    // runs, 64 MB gets 3.
    return size >= 32 * kMb ? 3 : 5;
  }

  void machine() {
    QFile info(QStringLiteral("/proc/meminfo"));
    QString memory;
    // Only the first line of /proc/meminfo is kept, which is the total memory line.
    if (info.open(QIODevice::ReadOnly))
      memory = QString::fromLatin1(info.readLine()).simplified();
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    QString model;
    if (cpu.open(QIODevice::ReadOnly))
      for (const QByteArray &line : cpu.readAll().split('\n'))
        if (line.startsWith("model name")) {
          model = QString::fromLatin1(line.mid(line.indexOf(':') + 1)).trimmed();
          break;
        }
    // Free space is f_bavail blocks times f_frsize bytes, printed in decimal gigabytes. If statvfs
    // fails, the zero-initialized struct gives 0 GB.
    struct statvfs disk {};
    statvfs(QFile::encodeName(dir_).constData(), &disk);
    say(QStringLiteral("Machine: %1 cores (%2), %3, scratch %4 with %5 GB free")
            .arg(std::thread::hardware_concurrency())
            .arg(model, memory, dir_)
            .arg(double(disk.f_bavail) * double(disk.f_frsize) / 1e9, 0, 'f', 0));
    Command sqliteVersion;
    sqliteVersion.argv = {QStringLiteral("sqlite3"), QStringLiteral("--version")};
    Command psqlVersion;
    psqlVersion.argv = {QStringLiteral("psql"), QStringLiteral("--version")};
    // sqlite3's version is the first word of its output. psql's is its whole first line.
    say(QStringLiteral("Tools: Qt %1, sqlite3 %2, %3")
            .arg(QLatin1String(qVersion()), firstLine(run(sqliteVersion).out).section(' ', 0, 0),
                 firstLine(run(psqlVersion).out)));
  }

  // ------------------------------------------------------------ PostgreSQL

  void connectPostgres() {
    pg_ = std::make_unique<data::Connection>(QStringLiteral("bench"));
    // Quillon's connection goes through the ODBC provider's init string. It stays open for the
    // whole run and serves the pgExec setup and cleanup statements.
    pg_->setConnectionString(quotedInit(s_.postgres));
    pg_->open();
    data::Query version(QStringLiteral("version"), *pg_);
    version.setSQL({QStringLiteral("SELECT version() AS v")});
    version.open();
    // Only the text before the first comma of version() is printed.
    say(QStringLiteral("PostgreSQL: %1")
            .arg(QString::fromUtf8(version.fieldByName(QStringLiteral("v")).asString())
                     .section(QLatin1Char(','), 0, 0)));
    const std::vector<data::OdbcAttribute> attributes = data::splitOdbcString(s_.postgres);
    const auto key = [&](const char *name) {
      const data::OdbcAttribute *found = data::findOdbcAttribute(attributes, QLatin1String(name));
      return found ? found->value : QString();
    };
    // -X skips the user's psqlrc and -q keeps psql quiet. ON_ERROR_STOP=1 makes a failed \copy end
    // psql with an error status, so measured sees the failure.
    psqlArgs_ = {QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"),
                 QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
    // Host, port, user and database are taken from the ODBC string's attributes. An attribute that
    // is absent or empty adds no option, so psql falls back to its own defaults.
    if (const QString host = key("server"); !host.isEmpty())
      psqlArgs_ << QStringLiteral("-h") << host;
    if (const QString port = key("port"); !port.isEmpty())
      psqlArgs_ << QStringLiteral("-p") << port;
    if (const QString user = key("uid"); !user.isEmpty())
      psqlArgs_ << QStringLiteral("-U") << user;
    if (const QString database = key("database"); !database.isEmpty())
      psqlArgs_ << QStringLiteral("-d") << database;
    // The password travels through the PGPASSWORD environment variable (see psql()) rather than on
    // the command line.
    psqlPassword_ = key("pwd");
  }

  void pgExec(const QString &sql) { pg_->driver().execute(sql); }

  QString pgTable(const QString &base) {
    // For example, base "values" in process 4242 gives bench_values_4242.
    const QString name = QStringLiteral("bench_%1_%2").arg(base, suffix_);
    // Each name is recorded once, however often it is asked for, so dropPostgresTables drops it
    // once.
    if (!pgTables_.contains(name))
      pgTables_ << name;
    return name;
  }

  void dropPostgresTables() {
    if (!pg_)
      return;
    for (const QString &table : pgTables_) {
      // A failing drop is ignored so that it does not stop the remaining tables from being
      // dropped.
      try {
        pgExec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
      } catch (const data::DataError &) {
      }
    }
  }

  Command psql(const QStringList &args, const QString &stdoutPath = QString()) const {
    Command command;
    command.argv = psqlArgs_ + args;
    command.env[QStringLiteral("PGPASSWORD")] = psqlPassword_;
    // An empty stdoutPath leaves psql's output to the Command's default handling. Large results
    // are sent to /dev/null by the callers.
    command.stdoutPath = stdoutPath;
    return command;
  }

  // ------------------------------------------------------------ transfers

  // The two ways Quillon reaches PostgreSQL: psqlodbc and libpq.
  std::vector<std::pair<QString, QString>> postgresDrivers() const {
    // The ODBC entry goes through the MSDASQL provider, and the libpq entry uses the init string
    // the data layer derives from the same ODBC string.
    return {{QStringLiteral("ODBC"), quotedInit(s_.postgres)},
            {QStringLiteral("libpq"), data::postgresInitStringFromOdbc(s_.postgres)}};
  }

  void transfers() {
    // The largest values each engine keeps: SQLite's default length limit
    // holds the whole row, so the row's header and key take their room;
    // PostgreSQL's is the limit Quillon states, through both drivers.
    const qint64 sqliteLargest = 1000000000 - 1024;
    // PostgreSQL's largest value is the one Quillon's dialect states. Only that size and sizes up
    // to 512 MB go to PostgreSQL.
    const qint64 postgresLargest = data::SqlDialect::of(data::Dialect::PostgreSql).largestValue();
    const std::vector<qint64> sizes =
        s_.quick ? std::vector<qint64>{64 * 1024, 2 * kMb}
                 : std::vector<qint64>{kMb, 64 * kMb, 512 * kMb, sqliteLargest, postgresLargest};
    for (const qint64 size : sizes) {
      const QString input = path(QStringLiteral("value.bin"));
      // The seed is the size, so each size gets its own bytes, and the same size always gets the
      // same bytes.
      writeRandomFile(input, size, quint64(size));
      // The largest PostgreSQL size is skipped for SQLite when it exceeds what SQLite keeps. The
      // input file is removed after each size so that only one is on the disk at a time.
      if (size <= sqliteLargest)
        sqliteTransfers(size, input);
      if (pg_ && (size == postgresLargest || size <= 512 * kMb))
        for (const auto &[driver, init] : postgresDrivers())
          postgresTransfers(size, input, driver, init);
      QFile::remove(input);
    }
  }

  void sqliteTransfers(qint64 size, const QString &input) {
    const QString name = sizeName(size);
    say(QStringLiteral("SQLite transfers, %1 ...").arg(name));
    const QString ours = path(QStringLiteral("quillon.db"));
    const QString theirs = path(QStringLiteral("sqlite3.db"));
    const QString outOurs = path(QStringLiteral("out-quillon.bin"));
    const QString outTheirs = path(QStringLiteral("out-sqlite3.bin"));
    const QString outDd = path(QStringLiteral("out-dd.bin"));
    const QString outCp = path(QStringLiteral("out-cp.bin"));
    const QString init = QStringLiteral("Provider=SQLite;Data Source=%1").arg(ours);
    std::vector<Measure> load, readfile, dd, save, writefile, cp;
    for (int rep = 0; rep < repeatsFor(size); ++rep) {
      // Both databases are rebuilt for every repetition. The rollback journal is removed as well,
      // and each database gets a row 1 with a NULL value for the load to update.
      for (const QString &db : {ours, theirs}) {
        for (const QString &suffix : {QString(), QStringLiteral("-journal")})
          QFile::remove(db + suffix);
        SqliteFile file(db);
        file.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB);"
                                 "INSERT INTO t (id, v) VALUES (1, NULL)"));
      }
      for (const QString &out : {outOurs, outTheirs, outDd, outCp})
        QFile::remove(out);

      // Both Quillon runs address table t of the same database through the "Provider=SQLite" init
      // string. save reads back what load wrote.
      const Outcome loaded = measured(self({"load", init, "t", input}), "Quillon load");
      load.push_back(operationOf(loaded));
      Command sqliteLoad;
      sqliteLoad.argv = {QStringLiteral("sqlite3"), theirs,
                         QStringLiteral("UPDATE t SET v = readfile('%1') WHERE id = 1").arg(input)};
      const Outcome readIn = measured(sqliteLoad, "sqlite3 readfile()");
      readfile.push_back(measureOf(readIn));
      Command ddCopy;
      // conv=fsync makes dd flush its output before it exits, so its time includes reaching the
      // disk, which measured's sync does not cover.
      ddCopy.argv = {QStringLiteral("dd"),
                     "if=" + input,
                     "of=" + outDd,
                     QStringLiteral("bs=1M"),
                     QStringLiteral("conv=fsync"),
                     QStringLiteral("status=none")};
      const Outcome ddDone = measured(ddCopy, "dd");
      dd.push_back(measureOf(ddDone));

      // The save runs even after a failed load, but its measure is discarded then. A save of a
      // NULL value times nothing useful.
      const Outcome saved = measured(self({"save", init, "t", outOurs}), "Quillon save");
      // Saving a value that was never loaded measures nothing.
      save.push_back(loaded.ok() ? operationOf(saved) : Measure{});
      Command sqliteSave;
      sqliteSave.argv = {
          QStringLiteral("sqlite3"), theirs,
          QStringLiteral("SELECT writefile('%1', v) FROM t WHERE id = 1").arg(outTheirs)};
      // writefile() returns a byte count, which the shell prints. Sending stdout to /dev/null
      // keeps that out of the benchmark's own output.
      sqliteSave.stdoutPath = QStringLiteral("/dev/null");
      const Outcome writtenOut = measured(sqliteSave, "sqlite3 writefile()");
      writefile.push_back(measureOf(writtenOut));
      Command cpCopy;
      cpCopy.argv = {QStringLiteral("cp"), input, outCp};
      const Outcome cpDone = measured(cpCopy, "cp");
      cp.push_back(measureOf(cpDone));

      // A failed step is already recorded; its output is not compared.
      if (loaded.ok() && saved.ok())
        expectSame(input, outOurs, QStringLiteral("SQLite %1, Quillon load then save").arg(name));
      if (readIn.ok() && writtenOut.ok())
        expectSame(input, outTheirs, QStringLiteral("SQLite %1, sqlite3 shell").arg(name));
      if (ddDone.ok())
        expectSame(input, outDd, QStringLiteral("dd %1").arg(name));
      if (cpDone.ok())
        expectSame(input, outCp, QStringLiteral("cp %1").arg(name));
    }
    for (const QString &file : {ours, theirs, outOurs, outTheirs, outDd, outCp})
      QFile::remove(file);

    const QString section = QStringLiteral("File -> value -> file, SQLite");
    // 64 MB plus a tenth of the value: 512 MB gives 64 + 51.2 = 115.2 MB.
    const double memoryLimit = 64 + 0.1 * double(size) / kMb;
    // Only the rows against dd and cp carry targets. A ratio of at least 0.5 lets Quillon's load
    // take up to twice dd's time, and the save may take up to 1 / 0.3 of cp's.
    add({section, "SQLite load " + name, combine(load), "dd bs=1M conv=fsync", combine(dd), 0.5,
         memoryLimit, size});
    add({section, "SQLite load " + name, combine(load), "sqlite3 readfile()", combine(readfile), -1,
         -1, size});
    add({section, "SQLite save " + name, combine(save), "cp", combine(cp), 0.3, memoryLimit, size});
    add({section, "SQLite save " + name, combine(save), "sqlite3 writefile()", combine(writefile),
         -1, -1, size});
  }

  void postgresTransfers(qint64 size, const QString &input, const QString &driver,
                         const QString &init) {
    const QString name = sizeName(size);
    say(QStringLiteral("PostgreSQL (%1) transfers, %2 ...").arg(driver, name));
    const QString values = pgTable(QStringLiteral("values"));
    const QString copies = pgTable(QStringLiteral("copies"));
    const QString copyIn = path(QStringLiteral("value.pgcopy"));
    const QString outOurs = path(QStringLiteral("out-quillon.bin"));
    const QString outTheirs = path(QStringLiteral("out-psql.pgcopy"));
    // Writes the binary COPY file once per size and reuses it across repetitions and both drivers'
    // tables.
    writeCopyFile(input, copyIn);
    QFile::setPermissions(copyIn, QFile::permissions(copyIn) | QFile::ReadOther);
    std::vector<Measure> load, copyLoad, save, copySave;
    for (int rep = 0; rep < repeatsFor(size); ++rep) {
      // Each repetition recreates both tables. The values table gets a row 1 with a NULL value for
      // Quillon's load, and copies receives psql's \copy.
      pgExec(QStringLiteral("DROP TABLE IF EXISTS %1; DROP TABLE IF EXISTS %2;"
                            "CREATE TABLE %1 (id integer PRIMARY KEY, v bytea);"
                            "INSERT INTO %1 (id, v) VALUES (1, NULL);"
                            "CREATE TABLE %2 (v bytea)")
                 .arg(values, copies));
      QFile::remove(outOurs);
      QFile::remove(outTheirs);

      const Outcome loaded = measured(self({"load", init, values, input}), "Quillon load");
      load.push_back(operationOf(loaded));
      const Outcome copiedIn = measured(
          psql(
              {QStringLiteral("-c"),
               QStringLiteral("\\copy %1 (v) FROM '%2' WITH (FORMAT binary)").arg(copies, copyIn)}),
          "psql \\copy in");
      copyLoad.push_back(measureOf(copiedIn));
      const Outcome saved = measured(self({"save", init, values, outOurs}), "Quillon save");
      save.push_back(loaded.ok() ? operationOf(saved) : Measure{});
      const Outcome copiedOut =
          measured(psql({QStringLiteral("-c"),
                         QStringLiteral("\\copy (SELECT v FROM %1) TO '%2' WITH (FORMAT binary)")
                             .arg(copies, outTheirs)}),
                   "psql \\copy out");
      // A copy out after a failed copy in would read an empty table, so its measure is discarded.
      copySave.push_back(copiedIn.ok() ? measureOf(copiedOut) : Measure{});

      if (loaded.ok() && saved.ok())
        expectSame(input, outOurs,
                   QStringLiteral("PostgreSQL %1, Quillon load then save").arg(name));
      if (copiedIn.ok() && copiedOut.ok())
        expectSame(input, outTheirs, QStringLiteral("PostgreSQL %1, psql \\copy").arg(name),
                   kCopyValueOffset);
    }
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1; DROP TABLE IF EXISTS %2").arg(values, copies));
    for (const QString &file : {copyIn, outOurs, outTheirs})
      QFile::remove(file);

    // libpq streams both ways; psqlodbc gathers a written value whole.
    const bool native = driver == QLatin1String("libpq");
    const QString section =
        QStringLiteral("File -> value -> file, PostgreSQL through %1").arg(driver);
    // libpq gets a fixed 64 MB. psqlodbc gathers the value whole, so its limit grows with the
    // size: 512 MB gives 64 + 1.2 * 512 = 678.4 MB. psqlodbc also gets no speed target.
    const double loadMemory = native ? 64 : 64 + 1.2 * double(size) / kMb;
    add({section, "PostgreSQL load " + name, combine(load), "psql \\copy FROM (binary)",
         combine(copyLoad), native ? 0.7 : -1, loadMemory, size});
    add({section, "PostgreSQL save " + name, combine(save), "psql \\copy TO (binary)",
         combine(copySave), native ? 0.9 : -1, native ? 64 : loadMemory, size});
  }

  // ------------------------------------------------------------ big result

  void bigResult() {
    // The quick run still holds more than the cache keeps of large values.
    const int rows = s_.quick ? 200 : 10000;
    const qint64 pictureSize = 100 * 1024;
    const int repeats = s_.quick ? 1 : 3;
    // Every row holds the same 100 KB JPEG, so expectOpened can check the last row against it.
    const QByteArray picture = makeJpegOfSize(pictureSize);
    const QString figure =
        QStringLiteral("%1 rows x %2 picture").arg(rows).arg(sizeName(pictureSize));
    const QString section = QStringLiteral("Opening a result of %1 rows").arg(rows);
    const QString statement = QStringLiteral("SELECT * FROM pics");

    say(QStringLiteral("SQLite result of %1 ...").arg(figure));
    const QString db = path(QStringLiteral("pictures.db"));
    {
      SqliteFile file(db);
      // SQLite accepts the "image" type name and stores blobs under it. The name matches the kind
      // of table the figures stand for.
      file.exec(QStringLiteral(
          "CREATE TABLE pics (id INTEGER PRIMARY KEY, name varchar(50), picture image)"));
      file.fill(QStringLiteral("pics"), rows, picture);
    }
    std::vector<Measure> ours, theirs;
    for (int rep = 0; rep < repeats; ++rep) {
      const Outcome opened = measured(
          self({"open", QStringLiteral("Provider=SQLite;Data Source=%1").arg(db), statement}),
          "Quillon open");
      // The checks run before the measure is pushed. A failed open is recorded by measured and
      // produces an invalid measure.
      expectOpened(opened, QStringLiteral("SQLite"), rows, picture);
      ours.push_back(operationOf(opened));
      Command shell;
      shell.argv = {QStringLiteral("sqlite3"), db, statement};
      shell.stdoutPath = QStringLiteral("/dev/null");
      theirs.push_back(measureOf(measured(shell, "sqlite3 SELECT")));
    }
    QFile::remove(db);
    // A 100 MB peak limit with no speed target, and no byte count since this is no transfer.
    add({section, "SQLite open " + figure, combine(ours), "sqlite3 shell", combine(theirs), -1, 100,
         0});

    if (!pg_)
      return;
    say(QStringLiteral("PostgreSQL result of %1 ...").arg(figure));
    const QString table = pgTable(QStringLiteral("pics"));
    // The picture is sent once as hex text and repeated by generate_series, so the whole table is
    // filled by one statement.
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1;"
                          "CREATE TABLE %1 (id integer PRIMARY KEY, name varchar(50), "
                          "picture bytea);"
                          "INSERT INTO %1 SELECT g, 'picture ' || g, decode('%2', 'hex') "
                          "FROM generate_series(1, %3) g")
               .arg(table, QString::fromLatin1(picture.toHex()))
               .arg(rows));
    const QString select = QStringLiteral("SELECT * FROM %1").arg(table);
    for (const auto &[driver, init] : postgresDrivers()) {
      // The same vectors are reused for each driver and cleared first, so each driver's row holds
      // only its own runs.
      ours.clear();
      theirs.clear();
      for (int rep = 0; rep < repeats; ++rep) {
        const Outcome opened = measured(self({"open", init, select}), "Quillon open");
        expectOpened(opened, QStringLiteral("PostgreSQL through %1").arg(driver), rows, picture);
        ours.push_back(operationOf(opened));
        theirs.push_back(measureOf(measured(
            psql({QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-c"), select},
                 QStringLiteral("/dev/null")),
            "psql SELECT")));
      }
      add({section, QStringLiteral("PostgreSQL (%1) open ").arg(driver) + figure, combine(ours),
           "psql -A -t", combine(theirs), -1, 100, 0});
    }
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    // oneHugeRow uses the PostgreSQL connection, which bigResult has already tested above.
    oneHugeRow();
  }

  // A table whose one row holds the largest value PostgreSQL keeps opens
  // in about the time of a query of its length.
  void oneHugeRow() {
    // The full size is (1 << 30) - 5 - 65536 = 1073676283 bytes, just under PostgreSQL's 1 GB
    // field limit. Quick runs use 4 MB.
    const qint64 size = s_.quick ? 4 * kMb : (qint64(1) << 30) - 5 - 64 * 1024;
    const QString table = pgTable(QStringLiteral("huge"));
    say(QStringLiteral("PostgreSQL result of one %1 value ...").arg(sizeName(size)));
    // Doubled from a megabyte up: no single statement may hold more.
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (id integer PRIMARY KEY, v "
                          "bytea); ALTER TABLE %1 ALTER COLUMN v SET STORAGE EXTERNAL;"
                          "INSERT INTO %1 VALUES (1, decode(repeat('ab', %2), 'hex'))")
               .arg(table)
               .arg(kMb));
    // Doubling from 1 MB stops at the largest power that fits. For the full size, built reaches
    // 512 MB and a tail of 1073676283 - 536870912 = 536805371 bytes is appended. For 4 MB, built
    // reaches 4 MB and nothing is appended.
    qint64 built = kMb;
    for (; built * 2 <= size; built *= 2)
      pgExec(QStringLiteral("UPDATE %1 SET v = v || v").arg(table));
    if (built < size)
      pgExec(QStringLiteral("UPDATE %1 SET v = v || substring(v from 1 for %2)")
                 .arg(table)
                 .arg(size - built));
    const QString select = QStringLiteral("SELECT * FROM %1").arg(table);
    const QString section = QStringLiteral("Opening a result of one %1 value").arg(sizeName(size));
    // The reference query returns only each row's length, so it costs a scan of the value without
    // transferring it.
    Command lengthOnly = psql({QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-c"),
                               QStringLiteral("SELECT id, octet_length(v) FROM %1").arg(table)},
                              QStringLiteral("/dev/null"));
    for (const auto &[driver, init] : postgresDrivers()) {
      const Outcome opened = measured(self({"open", init, select}), "Quillon open");
      // A single run per driver, with a 64 MB peak limit and no speed target.
      add({section, QStringLiteral("PostgreSQL (%1) open").arg(driver), operationOf(opened),
           "psql octet_length", measureOf(measured(lengthOnly, "psql SELECT octet_length")), -1, 64,
           0});
    }
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
  }

  // ------------------------------------------------------------ pictures

  struct Picture {
    QString name;
    QString file;
    int width;
    int height;
  };

  void pictures() {
    const bool q = s_.quick;
    const int repeats = q ? 1 : 5;
    const int processRepeats = q ? 1 : 3;
    say(QStringLiteral("Pictures ..."));
    // Full-size pictures: a 6000 x 4000 JPEG of 24.0 MP, a 2000 x 1500 GIF, a 4000 x 3000 BMP and
    // a 1600 x 1200 WMF of 5000 shapes.
    const Picture jpeg{QStringLiteral("JPEG"), path(QStringLiteral("photo.jpg")), q ? 800 : 6000,
                       q ? 600 : 4000};
    writeFile(jpeg.file, makeJpeg(jpeg.width, jpeg.height));
    const Picture gif{QStringLiteral("GIF"), path(QStringLiteral("chart.gif")), q ? 200 : 2000,
                      q ? 150 : 1500};
    writeFile(gif.file, makeGif(gif.width, gif.height));
    const Picture bmp{QStringLiteral("BMP"), path(QStringLiteral("scan.bmp")), q ? 400 : 4000,
                      q ? 300 : 3000};
    writeFile(bmp.file, makeBmp(bmp.width, bmp.height));
    const int shapes = q ? 200 : 5000;
    const Picture wmf{QStringLiteral("WMF"), path(QStringLiteral("drawing.wmf")), 1600, 1200};
    writeFile(wmf.file, makeWmf(wmf.width, wmf.height, shapes));
    const QString section = QStringLiteral("Pictures");

    // JPEG: the decoding in a running program, median of several, beside
    // djpeg runs (whole processes, whose start is a millisecond).
    const QString megapixels =
        QStringLiteral("%1 MP").arg(double(jpeg.width) * jpeg.height / 1e6, 0, 'f', 1);
    // A single process decodes the JPEG processRepeats times and prints its own time.
    const Outcome decoded =
        measured(self({"decode", jpeg.file, QString::number(processRepeats)}), "Quillon JPEG");
    // expectSize checks only successful runs. A failed one is already recorded by measured.
    expectSize(decoded, jpeg);
    std::vector<Measure> djpeg, render;
    const QString png = path(QStringLiteral("photo.png"));
    for (int rep = 0; rep < processRepeats; ++rep) {
      Command reference;
      reference.argv = {QStringLiteral("djpeg"), QStringLiteral("-outfile"),
                        QStringLiteral("/dev/null"), jpeg.file};
      djpeg.push_back(measureOf(measured(reference, "djpeg")));
      Command renderer;
      // quillon-render is timed as a whole process, start-up included. Its PNG is checked for
      // being non-empty and then removed.
      renderer.argv = {s_.render, jpeg.file, png};
      render.push_back(measureOf(measured(renderer, "quillon-render")));
      expect(QFileInfo(png).size() > 0, QStringLiteral("quillon-render wrote no PNG"));
      QFile::remove(png);
    }
    // The decode row alone carries a target: its time may be at most 1 / 0.9 of djpeg's
    // whole-process time.
    add({section, "JPEG " + megapixels + ", decode", operationOf(decoded),
         "djpeg -outfile /dev/null", combine(djpeg), 0.9, -1, 0});
    add({section, "JPEG " + megapixels + ", quillon-render to PNG (process)", combine(render),
         "djpeg -outfile /dev/null", combine(djpeg), -1, -1, 0});

    // The others in one process, fastest of several, beside Qt's readers.
    for (const Picture &picture : {gif, bmp, wmf}) {
      const Outcome ours = measured(self({"decode", picture.file, QString::number(repeats)}),
                                    "Quillon " + picture.name + " decode");
      expectSize(ours, picture);
      const QString figure =
          QStringLiteral("%1 %2x%3, decode")
              .arg(picture.name)
              .arg(picture.width)
              .arg(picture.height) +
          (picture.name == "WMF" ? QStringLiteral(", %1 shapes").arg(shapes) : QString());
      // The WMF figure has no reference, so it is reported without a ratio.
      if (picture.name == QLatin1String("WMF")) {
        add({section, figure, operationOf(ours), {}, {}, -1, -1, 0});
        continue;
      }
      // The same number of repetitions in one process, using Qt's own reader, so that both sides
      // leave start-up out.
      const Outcome qt = measured(self({"qt-decode", picture.file, QString::number(repeats)}),
                                  "Qt " + picture.name + " reader");
      add({section, figure, operationOf(ours), "Qt's image reader", operationOf(qt), -1, -1, 0});
    }
    for (const Picture &picture : {jpeg, gif, bmp, wmf})
      QFile::remove(picture.file);
  }

  // The whole result arrived, the cache kept no more large values than it
  // may, and the last picture, read again from the database, is intact.
  void expectOpened(const Outcome &opened, const QString &engine, int rows,
                    const QByteArray &picture) {
    if (!opened.ok())
      return;
    const QString what = QStringLiteral("%1 result").arg(engine);
    // The open must report exactly the row count that was filled.
    expect(opened.field(QStringLiteral("rows")) == QString::number(rows),
           QStringLiteral("%1: %2 rows opened, not %3")
               .arg(what, opened.field(QStringLiteral("rows")))
               .arg(rows));
    const qint64 held = opened.field(QStringLiteral("held")).toLongLong();
    // The cache may hold its inline budget plus at most one more picture, never the whole result.
    expect(held <= data::kInlineValueBudget + picture.size(),
           QStringLiteral("%1: the cache holds %2 bytes of pictures").arg(what).arg(held));
    const QByteArray hash = QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex();
    // The program reports the last picture's SHA-256 as hex, which is compared with the hash of
    // the bytes that were put in.
    expect(opened.field(QStringLiteral("last")) == QString::fromLatin1(hash),
           QStringLiteral("%1: the last picture read back differs").arg(what));
  }

  void expectSize(const Outcome &decoded, const Picture &picture) {
    if (!decoded.ok())
      return;
    // A picture that decodes at the wrong size counts as a failure, even when the decode was
    // quick.
    expect(decoded.field(QStringLiteral("width")).toInt() == picture.width &&
               decoded.field(QStringLiteral("height")).toInt() == picture.height,
           QStringLiteral("%1 decoded as %2x%3, not %4x%5")
               .arg(picture.name, decoded.field(QStringLiteral("width")),
                    decoded.field(QStringLiteral("height")))
               .arg(picture.width)
               .arg(picture.height));
  }

  // ------------------------------------------------------------ text

  // Reading RTF must take time in proportion to the document: each shape is
  // read at n and at 2n units, the smaller one being the reference, so the
  // ratio is 0.5 for linear work and 0.25 for quadratic.
  void texts() {
    const int n = s_.quick ? 2000 : 20000;
    const int repeats = s_.quick ? 1 : 3;
    say(QStringLiteral("RTF documents of %1 and %2 units ...").arg(n).arg(2 * n));
    const std::pair<const char *, const char *> shapes[] = {
        {"bold runs", "{\\b x}y"},
        {"paragraphs", "x\\par "},
        {"table rows", "\\intbl x\\cell y\\cell\\row "},
        {"table cells", "\\intbl x\\cell "},
        {"tables between paragraphs", "\\pard\\intbl x\\cell\\row\\pard y\\par "}};
    const QString section = QStringLiteral("RTF reading, 2n units against n");
    for (const auto &[name, unit] : shapes) {
      // measures[0] holds the n-unit run and measures[1] the 2n-unit run.
      Measure measures[2];
      for (const int factor : {1, 2}) {
        // The header opens the document and declares a two-cell table row, which the table-shaped
        // units fill.
        QByteArray document = "{\\rtf1\\trowd\\cellx100\\cellx200 ";
        for (int i = 0; i < factor * n; ++i)
          document += unit;
        document += '}';
        const QString file = path(QStringLiteral("text%1.rtf").arg(factor));
        writeFile(file, document);
        const Outcome read = measured(self({"rtf", file, QString::number(repeats)}),
                                      QStringLiteral("Quillon RTF %1").arg(QLatin1String(name)));
        // For each factor the file is overwritten with that factor's document, and the program
        // reads it `repeats` times.
        measures[factor - 1] = operationOf(read);
      }
      // The ratio is t(n) / t(2n). The 0.4 target sits between linear's 0.5 and quadratic's 0.25,
      // so doubling may cost up to 2.5 times the time.
      add({section, QStringLiteral("%1, %2 units").arg(QLatin1String(name)).arg(2 * n), measures[1],
           QStringLiteral("%1 units").arg(n), measures[0], 0.4, -1, 0});
    }
  }

  // ------------------------------------------------------------ viewer

  // Moves the real windows' cursor onto each value, one process a move so
  // that the peak memory is the move's own.
  void viewer() {
    const bool q = s_.quick;
    say(QStringLiteral("Viewer moves ..."));
    const QString folder = path(QStringLiteral("viewer"));
    QDir().mkpath(folder);
    const QString db = QDir(folder).filePath(QStringLiteral("values.db"));
    QFile::remove(db);
    // The full run uses 8000 x 6000, a 48 MP JPEG. It is stored in the database and also written
    // as a file for djpeg.
    const int jpegWidth = q ? 800 : 8000, jpegHeight = q ? 600 : 6000;
    const QByteArray jpeg = makeJpeg(jpegWidth, jpegHeight);
    const QString jpegFile = path(QStringLiteral("viewer.jpg"));
    writeFile(jpegFile, jpeg);
    struct Move {
      QString figure;
      QString table;
      int row;
    };
    std::vector<Move> moves;
    {
      SqliteFile file(db);
      // Row 1 of each table is a small placeholder. The viewer's row numbers count from zero, so
      // move row r selects the row with id r + 1.
      file.exec(QStringLiteral("CREATE TABLE texts (id INTEGER PRIMARY KEY, t TEXT);"
                               "CREATE TABLE pics (id INTEGER PRIMARY KEY, p BLOB);"
                               "INSERT INTO texts (id, t) VALUES (1, 'a short text');"
                               "INSERT INTO pics (id, p) VALUES (1, NULL)"));
      // Quick runs divide each text size by 16: 2 MB, 8 MB and 100 MB become 128 KB, 512 KB and 6
      // MB, since integer division truncates 100 / 16 MB.
      const qint64 scale = q ? 16 : 1;
      const QByteArray line = "0123456789abcdef";
      const QByteArray shortLine = "A line of ordinary words such as a log or a letter holds.\n";
      // The text of id 2 has no line break at all, while ids 3 and 4 hold many short lines.
      file.put(QStringLiteral("texts"), 2, QStringLiteral("t"),
               line.repeated(int(2 * kMb / scale / line.size())), true);
      file.put(QStringLiteral("texts"), 3, QStringLiteral("t"),
               shortLine.repeated(int(8 * kMb / scale / shortLine.size())), true);
      file.put(QStringLiteral("texts"), 4, QStringLiteral("t"),
               shortLine.repeated(int(100 * kMb / scale / shortLine.size())), true);
      const QString unit = sizeName(2 * kMb / scale), lines = sizeName(8 * kMb / scale),
                    huge = sizeName(100 * kMb / scale);
      // Rows 1, 2 and 3 are ids 2, 3 and 4: the single line, the 8 MB of lines and the 100 MB of
      // lines.
      moves.push_back({QStringLiteral("text, %1 in one line").arg(unit), "texts", 1});
      moves.push_back({QStringLiteral("text, %1 of lines").arg(lines), "texts", 2});
      moves.push_back({QStringLiteral("text, %1 of lines").arg(huge), "texts", 3});
      // id 2 holds the whole JPEG. ids 3 to 5 hold the damaged pictures, with the JPEG cut to its
      // first half as id 5.
      file.put(QStringLiteral("pics"), 2, QStringLiteral("p"), jpeg, false);
      file.put(QStringLiteral("pics"), 3, QStringLiteral("p"), bmpClaimingGigapixels(), false);
      file.put(QStringLiteral("pics"), 4, QStringLiteral("p"), gifClaimingGigapixels(), false);
      file.put(QStringLiteral("pics"), 5, QStringLiteral("p"), jpeg.left(jpeg.size() / 2), false);
    }
    // The viewer is given the folder rather than the database, and finds the database through this
    // db.udl.
    writeFile(data::dataLinkPathIn(folder),
              data::encodeDataLinkFile(QStringLiteral("Provider=SQLite;Data Source=%1").arg(db)));
    const auto move = [&](const QString &table, int row, const QString &column) {
      // Each move is a process of its own on the offscreen platform, so its peak memory is that
      // move's alone.
      return measured(windowCommand(QStringLiteral("viewer"), QStringLiteral("offscreen"),
                                    {s_.viewerMoves, folder, table, QString::number(row), column}),
                      QStringLiteral("viewer move onto %1 row %2").arg(table).arg(row));
    };
    const int runs = q ? 1 : 3;
    const QString section = QStringLiteral("Viewer: a move onto a value");
    // The budgets act as reference measures, so the ratio is budget / ours and minRatio 1.0 means
    // within budget. A 50 ms stall gives 2.0 and is met; a 120 ms stall gives 0.83 and misses by
    // 17%.
    const Measure stallBudget{0.1, 0}, firstPartBudget{0.2, 0};
    for (const Move &m : moves) {
      std::vector<Measure> stall, shown;
      for (int rep = 0; rep < runs; ++rep) {
        const Outcome moved = move(m.table, m.row, QStringLiteral("t"));
        stall.push_back(printedMsOf(moved, QStringLiteral("stall_ms")));
        shown.push_back(printedMsOf(moved, QStringLiteral("shown_ms")));
      }
      add({section, m.figure + ", longest stall", combine(stall), "100 ms budget", stallBudget, 1.0,
           -1, 0});
      add({section, m.figure + ", first part shown", combine(shown), "200 ms budget",
           firstPartBudget, 1.0, -1, 0});
    }

    std::vector<Measure> photo, djpeg;
    for (int rep = 0; rep < runs; ++rep) {
      // Row 1 is id 2, the whole JPEG. Its time until shown stands against djpeg decoding the
      // whole file.
      const Outcome moved = move(QStringLiteral("pics"), 1, QStringLiteral("p"));
      photo.push_back(printedMsOf(moved, QStringLiteral("shown_ms")));
      Command reference;
      reference.argv = {QStringLiteral("djpeg"), QStringLiteral("-outfile"),
                        QStringLiteral("/dev/null"), jpegFile};
      djpeg.push_back(measureOf(measured(reference, "djpeg")));
    }
    add({section, QStringLiteral("JPEG %1 x %2, picture shown").arg(jpegWidth).arg(jpegHeight),
         combine(photo), "djpeg -outfile /dev/null (whole)", combine(djpeg), 1.0, -1, 0});

    // The rows are 2, 3 and 4, which are ids 3, 4 and 5: the BMP, the GIF and the half JPEG.
    const std::pair<const char *, int> damaged[] = {{"BMP of 1 KB claiming 8192 x 8192", 2},
                                                    {"GIF of 35 bytes claiming 65535 x 65535", 3},
                                                    {"JPEG cut in half", 4}};
    for (const auto &[figure, row] : damaged) {
      const Outcome moved = move(QStringLiteral("pics"), row, QStringLiteral("p"));
      // The peak above the program's own size before the move.
      Measure above = printedMsOf(moved, QStringLiteral("shown_ms"));
      // The move's peak minus the program's idle size, clamped at zero. The 64 MB limit below is
      // therefore the memory the damaged picture cost.
      above.peakKb = std::max<qint64>(0, above.peakKb - moved.field("idle_kb").toLongLong());
      add({section, QStringLiteral("%1, refused (peak above idle)").arg(QLatin1String(figure)),
           above, "100 ms budget", stallBudget, 1.0, 64, 0});
    }
    QFile::remove(jpegFile);
    QDir(folder).removeRecursively();
    viewerKinds();
  }

  // The kinds the viewer shows by their content, on a 1920 x 1080 screen:
  // large pictures fitted to the pane against Qt's whole decode, a long PDF
  // against poppler's own pdftoppm, an SVG drawing, RTF, text and bytes of
  // no known kind, and a value of close to a gigabyte in the hex pane.
  void viewerKinds() {
    const bool q = s_.quick;
    const int runs = q ? 1 : 3;
    say(QStringLiteral("Viewer moves onto each kind ..."));
    const QString folder = path(QStringLiteral("viewer-kinds"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString db = QDir(folder).filePath(QStringLiteral("values.db"));
    // A desktop's screen, which bounds a fitted picture's decode; the
    // offscreen platform's own is 800 x 600.
    const QString screen = path(QStringLiteral("viewer-screen.json"));
    // The offscreen platform reads this file through its configfile option, giving one 1920 x 1080
    // screen at 96 dpi.
    writeFile(screen, "{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, "
                      "\"width\": 1920, \"height\": 1080, \"logicalDpi\": 96, "
                      "\"logicalBaseDpi\": 96, \"dpr\": 1}]}\n");
    const QString platform = QStringLiteral("offscreen:configfile=") + screen;

    struct Photo {
      QString name;
      const char *format;
      int row;
      QString file;
      qint64 bytes = 0;
    };
    // 50 megapixels within WebP's 16383-pixel side.
    const int width = q ? 2000 : 8660, height = q ? 1200 : 5774;
    // Rows 1 to 3 are stored at ids 2 to 4 (photo.row + 1). file and bytes are filled in once each
    // picture is made.
    std::vector<Photo> photos = {{QStringLiteral("PNG"), "png", 1, {}},
                                 {QStringLiteral("WebP"), "webp", 2, {}},
                                 {QStringLiteral("TIFF"), "tiff", 3, {}}};
    const int pages = q ? 5 : 100;
    // The full size matches sqliteLargest in transfers, so the value is as long as SQLite's
    // default limit allows within a row.
    const qint64 hugeSize = q ? 16 * kMb : 1000000000 - 1024; // SQLite's longest value
    const QString pdfFile = path(QStringLiteral("viewer.pdf"));
    // The PDF is made by this executable's "pdf" subcommand, unmeasured. Without it the section
    // cannot go on, so it throws.
    const Outcome madePdf = run(self({QStringLiteral("pdf"), pdfFile, QString::number(pages)}));
    if (!madePdf.ok())
      throw std::runtime_error("cannot write the PDF: " + madePdf.failure().toStdString());
    const QByteArray svg = makeSvg(1200, 900, q ? 200 : 2000);
    const QByteArray rtf = makeRtf(q ? 200 : 2000);
    const QByteArray shortLine = "A line of ordinary words such as a log or a letter holds.\n";
    const QByteArray text = shortLine.repeated(int((q ? kMb / 2 : 8 * kMb) / shortLine.size()));
    const QByteArray bytes = randomBytes(q ? kMb : 8 * kMb, 5);
    {
      SqliteFile file(db);
      // Each table gets a one-byte row at id 1, which takes viewer row 0, so rows and ids line up
      // as in viewer().
      file.exec(QStringLiteral("CREATE TABLE kinds (id INTEGER PRIMARY KEY, v BLOB);"
                               "CREATE TABLE huge (id INTEGER PRIMARY KEY, v BLOB);"
                               "INSERT INTO kinds (id, v) VALUES (1, x'00');"
                               "INSERT INTO huge (id, v) VALUES (1, x'00')"));
      for (Photo &photo : photos) {
        say(QStringLiteral("  %1 %2 x %3 ...").arg(photo.name).arg(width).arg(height));
        const QByteArray picture = makePhoto(width, height, photo.format);
        photo.file = path(QStringLiteral("viewer-photo.") + QLatin1String(photo.format));
        photo.bytes = picture.size();
        writeFile(photo.file, picture);
        // Each picture is written both as a file, for Qt's reader, and into the database, for the
        // viewer.
        file.put(QStringLiteral("kinds"), photo.row + 1, QStringLiteral("v"), picture, false);
      }
      QFile pdf(pdfFile);
      if (!pdf.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the PDF");
      // ids 5 to 9 are viewer rows 4 to 8: the SVG, the PDF, the RTF, the text stored as a blob,
      // and the random bytes.
      file.put(QStringLiteral("kinds"), 5, QStringLiteral("v"), svg, false);
      file.put(QStringLiteral("kinds"), 6, QStringLiteral("v"), pdf.readAll(), false);
      file.put(QStringLiteral("kinds"), 7, QStringLiteral("v"), rtf, false);
      file.put(QStringLiteral("kinds"), 8, QStringLiteral("v"), text, false);
      file.put(QStringLiteral("kinds"), 9, QStringLiteral("v"), bytes, false);
      // The huge value is 1 MB of random bytes repeated and written through a blob handle, so it
      // is never built in memory here. It is id 2, viewer row 1 of the huge table.
      file.putRepeated(QStringLiteral("huge"), 2, QStringLiteral("v"), hugeSize,
                       randomBytes(kMb, 3));
    }
    writeFile(data::dataLinkPathIn(folder),
              data::encodeDataLinkFile(QStringLiteral("Provider=SQLite;Data Source=%1").arg(db)));

    const QString section = QStringLiteral("Viewer: a move onto a value");
    const Measure stallBudget{0.1, 0}, firstPartBudget{0.2, 0};
    // Our time within 1.2 times the reference's.
    const double within = 1 / 1.2;
    // Each run of a move; one that does not end in `pane` showing the value
    // is recorded and measures nothing.
    struct Moved {
      std::vector<Measure> stall, shown;
      QSize picture;
    };
    const auto moves = [&](const QString &what, const QString &table, int row,
                           const QStringList &options, const char *pane) {
      Moved moved;
      for (int rep = 0; rep < runs; ++rep) {
        const Outcome ran =
            measured(windowCommand(QStringLiteral("viewer"), platform,
                                   QStringList{s_.viewerMoves, folder, table, QString::number(row),
                                               QStringLiteral("v")} +
                                       options),
                     QStringLiteral("viewer move onto %1").arg(what));
        const QString message = ran.field(QStringLiteral("message"));
        // The "picture" field reads as WIDTHxHEIGHT, for example "1920x1280"; a missing field
        // gives 0 x 0.
        const QSize held(
            ran.field(QStringLiteral("picture")).section(QLatin1Char('x'), 0, 0).toInt(),
            ran.field(QStringLiteral("picture")).section(QLatin1Char('x'), 1).toInt());
        // A run counts only when the expected pane shows the value. For the picture pane it must
        // also hold a picture of non-zero width and report no message.
        bool shown = ran.ok() && ran.field(QStringLiteral("pane")) == QLatin1String(pane);
        if (ran.ok() && qstrcmp(pane, "picture") == 0)
          shown = shown && held.width() > 0 && message.isEmpty();
        // A run that ended normally in the wrong pane is recorded here. Runs that failed are
        // recorded by measured.
        if (ran.ok() && !shown)
          failures_ << QStringLiteral("viewer move onto %1: the %2 pane shows it not, but %3 (%4)")
                           .arg(what, QLatin1String(pane), ran.field(QStringLiteral("pane")),
                                message.isEmpty() ? QStringLiteral("no message") : message);
        // A run that does not count gets invalid measures, which makes the combined figure
        // "failed".
        Measure stall = shown ? printedMsOf(ran, QStringLiteral("stall_ms")) : Measure{};
        Measure time = shown ? printedMsOf(ran, QStringLiteral("shown_ms")) : Measure{};
        // The peak above the program's own size before the move.
        time.peakKb = std::max<qint64>(0, time.peakKb - ran.field("idle_kb").toLongLong());
        stall.peakKb = time.peakKb;
        moved.stall.push_back(stall);
        moved.shown.push_back(time);
        // The largest picture held in any run sets the memory limit below.
        moved.picture = moved.picture.expandedTo(held);
      }
      return moved;
    };
    const auto stallRow = [&](const QString &figure, const Moved &moved) {
      add({section, figure + ", longest stall", combine(moved.stall), "100 ms budget", stallBudget,
           1.0, -1, 0});
    };

    // The full size is 8660 x 5774 = 50,002,840 pixels, printed as "50.0 MP".
    const QString pixels = QStringLiteral("%1 x %2 (%3 MP)")
                               .arg(width)
                               .arg(height)
                               .arg(double(width) * height / 1e6, 0, 'f', 1);
    for (const Photo &photo : photos) {
      const QString figure =
          QStringLiteral("%1 %2, %3, fitted").arg(photo.name, pixels, sizeName(photo.bytes));
      // --fit makes the viewer fit the picture to the pane, against Qt's reader decoding it whole.
      const Moved moved = moves(figure, QStringLiteral("kinds"), photo.row, {"--fit"}, "picture");
      const Outcome qt = measured(self({"qt-decode", photo.file, QString::number(runs)}),
                                  "Qt " + photo.name + " reader");
      // The picture held at 32 bits, and room for the rest.
      const double memoryLimit =
          double(moved.picture.width()) * moved.picture.height() * 4 / kMb + 64;
      // The limit is four bytes per pixel held plus 64 MB: a held picture of 1920 x 1280 gives 9.4
      // + 64 = 73.4 MB.
      add({section, figure + ", shown (peak above idle)", combine(moved.shown),
           "Qt's image reader (whole)", operationOf(qt), within, memoryLimit, 0});
      stallRow(figure, moved);
      QFile::remove(photo.file);
    }

    {
      const QString figure = QStringLiteral("PDF of %1 pages, first page").arg(pages);
      // Row 5 is id 6, the PDF. Only the first page is rendered, at the screen's 96 dpi, like the
      // pdftoppm reference.
      const Moved moved = moves(figure, QStringLiteral("kinds"), 5, {}, "picture");
      std::vector<Measure> poppler;
      const QString out = path(QStringLiteral("pdftoppm"));
      for (int rep = 0; rep < runs; ++rep) {
        Command reference;
        reference.argv = {QStringLiteral("pdftoppm"),
                          QStringLiteral("-r"),
                          QStringLiteral("96"),
                          QStringLiteral("-f"),
                          QStringLiteral("1"),
                          QStringLiteral("-l"),
                          QStringLiteral("1"),
                          QStringLiteral("-png"),
                          pdfFile,
                          out};
        poppler.push_back(measureOf(measured(reference, "pdftoppm")));
      }
      // pdftoppm names its page image after the `out` prefix, so the page files are removed by
      // pattern.
      for (const QString &page :
           QDir(dir_).entryList({QStringLiteral("pdftoppm*.png")}, QDir::Files))
        QFile::remove(QDir(dir_).filePath(page));
      add({section, figure + " shown", combine(moved.shown), "pdftoppm -r 96 -f 1 -l 1 -png",
           combine(poppler), within, -1, 0});
      stallRow(figure, moved);
    }

    // Rows 4, 6, 7 and 8 are ids 5, 7, 8 and 9: the SVG, the RTF, the text and the random bytes,
    // each with the pane it must end in.
    const std::tuple<QString, int, const char *> others[] = {
        {QStringLiteral("SVG of %1 shapes").arg(q ? 200 : 2000), 4, "picture"},
        {QStringLiteral("RTF of %1").arg(sizeName(rtf.size())), 6, "text"},
        {QStringLiteral("text in a BLOB, %1 of lines").arg(sizeName(text.size())), 7, "text"},
        {QStringLiteral("bytes of no known kind, %1").arg(sizeName(bytes.size())), 8, "hex"}};
    for (const auto &[figure, row, pane] : others) {
      const Moved moved = moves(figure, QStringLiteral("kinds"), row, {}, pane);
      stallRow(figure, moved);
      // A drawn SVG has no reference. The text and hex panes are held to the 200 ms budget for
      // their first part.
      if (qstrcmp(pane, "picture") == 0)
        add({section, figure + ", drawn", combine(moved.shown), {}, {}, -1, -1, 0});
      else
        add({section, figure + ", first part shown", combine(moved.shown), "200 ms budget",
             firstPartBudget, 1.0, -1, 0});
    }

    {
      const QString figure = QStringLiteral("hex pane, %1 value").arg(sizeName(hugeSize));
      // Row 1 of the huge table is id 2, the value written by putRepeated. --hex asks for the hex
      // pane.
      const Moved moved = moves(figure, QStringLiteral("huge"), 1, {"--hex"}, "hex");
      stallRow(figure, moved);
      add({section, figure + ", first page shown", combine(moved.shown), "200 ms budget",
           firstPartBudget, 1.0, -1, 0});
    }
    QFile::remove(pdfFile);
    QFile::remove(screen);
    QDir(folder).removeRecursively();
  }

  // ------------------------------------------------------------ live window

  // The real windows run a command on their database, one process a
  // command: the longest time the event loop did not turn, from the command
  // until the window is idle again, beside the limit a user would notice.
  void liveWindow() {
    const bool q = s_.quick;
    const int rows = q ? 200 : 10000;
    const qint64 valueSize = (q ? 10 : 100) * 1024;
    const int sleepSeconds = q ? 2 : 10;
    const int cancelMs = 1000;
    // The other connection keeps its lock past the time per command, so
    // that the limit, not the lock, ends the wait where the limit is kept.
    const int limitSeconds = 2;
    // holdSeconds is longer than limitSeconds in both modes: 4 or 6 against 2.
    const int holdSeconds = q ? 4 : 6;
    const int runs = q ? 1 : 3;
    // 10 MB when quick, 100 MB otherwise.
    const qint64 transferSize = qint64(q ? 10 : 100) << 20;
    const double stallLimit = 0.1;
    const QByteArray picture = makeJpegOfSize(valueSize);
    const QString result = QStringLiteral("%1 rows x %2").arg(rows).arg(sizeName(valueSize));
    const QString section = QStringLiteral("Window stays live: longest event-loop stall");
    say(QStringLiteral("Window stays live, results of %1 ...").arg(result));

    const auto live = [&](const QString &folder, const QStringList &args, const QString &what) {
      // Each command is its own process on the offscreen platform.
      return measured(windowCommand(QStringLiteral("live"), QStringLiteral("offscreen"),
                                    QStringList{s_.liveWindow, folder} + args),
                      what);
    };
    // A program folder whose db.udl names `init`.
    const auto programFolder = [&](const QString &name, const QString &init) {
      // The folder is emptied and rebuilt, so nothing from an earlier run stays in it.
      const QString folder = path(name);
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
      writeFile(data::dataLinkPathIn(folder), data::encodeDataLinkFile(init));
      return folder;
    };
    // The stall of each run of one command, with the check of its outcome.
    const auto figure = [&](const QString &engine, const QString &name, const QString &folder,
                            const QStringList &args,
                            const std::function<void(const Outcome &)> &check) {
      std::vector<Measure> stalls, done;
      for (int rep = 0; rep < runs; ++rep) {
        // The check runs only for runs that succeeded; failures are already recorded by measured.
        const Outcome ran = live(folder, args, QStringLiteral("%1, %2").arg(engine, name));
        stalls.push_back(printedMsOf(ran, QStringLiteral("stall_ms")));
        done.push_back(printedMsOf(ran, QStringLiteral("done_ms")));
        if (ran.ok())
          check(ran);
      }
      const QString figureName = QStringLiteral("%1, %2").arg(engine, name);
      // The stall row has no reference. Its 0.1 s limit goes in maxSeconds, so the verdict
      // compares the stall directly.
      add({section,
           figureName + QStringLiteral(", longest stall"),
           combine(stalls),
           {},
           {},
           -1,
           -1,
           0,
           stallLimit});
      // How long the command took, for reading the stall: no limit.
      add({section, figureName + QStringLiteral(", until idle"), combine(done), {}, {}, -1, -1, 0});
    };
    const auto expectOutcome = [&](const Outcome &ran, const QStringList &expected,
                                   const QString &what) {
      const QString outcome = ran.field(QStringLiteral("outcome"));
      // The outcome must be one of the expected words. The message field is quoted to explain a
      // wrong one.
      expect(expected.contains(outcome),
             QStringLiteral("%1: %2, not %3 (%4)")
                 .arg(what, outcome.isEmpty() ? QStringLiteral("no outcome") : outcome,
                      expected.join(QStringLiteral(" or ")), ran.field(QStringLiteral("message"))));
    };
    const QString connectName = QStringLiteral("Shift+F5 until the tables are listed");
    const QString refreshName = QStringLiteral("F5 on %1, filter off").arg(result);
    const auto connectAndRefresh = [&](const QString &engine, const QString &folder,
                                       const QString &table) {
      // Connect and refresh share one folder, and each run is a fresh process, so refresh includes
      // connecting again.
      figure(engine, connectName, folder, {QStringLiteral("connect")}, [&](const Outcome &ran) {
        expectOutcome(ran, {QStringLiteral("connected")}, engine + QStringLiteral(" connect"));
      });
      figure(engine, refreshName, folder, {QStringLiteral("refresh"), table},
             [&](const Outcome &ran) {
               expectOutcome(ran, {QStringLiteral("opened")}, engine + QStringLiteral(" F5"));
               expect(ran.field(QStringLiteral("rows")) == QString::number(rows),
                      QStringLiteral("%1 F5: %2 rows opened, not %3")
                          .arg(engine, ran.field(QStringLiteral("rows")))
                          .arg(rows));
             });
    };

    // A large file into the picture of a table's one row, and back out.
    const QString transferFile = path(QStringLiteral("live-transfer.bin"));
    writeRandomFile(transferFile, transferSize, 7);
    const QString transferName = sizeName(transferSize);
    const auto transfers = [&](const QString &engine, const QString &folder, const QString &table) {
      // Load runs before save, because the save check compares the saved file with the file that
      // was loaded.
      for (const QString &operation : {QStringLiteral("load"), QStringLiteral("save")}) {
        const bool load = operation == QLatin1String("load");
        figure(engine,
               load ? QStringLiteral("Ctrl+O of %1 into a row").arg(transferName)
                    : QStringLiteral("Ctrl+S of %1 from a row").arg(transferName),
               folder,
               {operation, table, QStringLiteral("picture"),
                load ? transferFile : transferFile + QStringLiteral(".saved")},
               [&](const Outcome &ran) {
                 expectOutcome(ran, {load ? QStringLiteral("loaded") : QStringLiteral("saved")},
                               engine + QStringLiteral(" ") + operation);
                 if (!load)
                   expectSame(transferFile, transferFile + QStringLiteral(".saved"),
                              engine + QStringLiteral(", Ctrl+O then Ctrl+S"));
               });
      }
      // Only the saved copy is removed here. The transfer file itself is kept for the PostgreSQL
      // drivers.
      QFile::remove(transferFile + QStringLiteral(".saved"));
    };

    // SQLite: the result, and a small table for F5 while the file is locked.
    const QString db = path(QStringLiteral("live-sqlite/values.db"));
    const QString sqliteFolder = programFolder(
        QStringLiteral("live-sqlite"), QStringLiteral("Provider=SQLite;Data Source=%1").arg(db));
    {
      SqliteFile file(db);
      // pics holds the large result, notes the small table read while locked, and transfer the row
      // for Ctrl+O and Ctrl+S.
      file.exec(QStringLiteral(
          "CREATE TABLE pics (id INTEGER PRIMARY KEY, name varchar(50), picture image);"
          "CREATE TABLE notes (id INTEGER PRIMARY KEY, t TEXT);"
          "CREATE TABLE transfer (id INTEGER PRIMARY KEY, picture image);"
          "INSERT INTO transfer (id, picture) VALUES (1, NULL);"
          "INSERT INTO notes (id, t) VALUES (1, 'a note')"));
      file.fill(QStringLiteral("pics"), rows, picture);
    }
    const QString sqlite = QStringLiteral("SQLite");
    connectAndRefresh(sqlite, sqliteFolder, QStringLiteral("pics"));
    // The program itself takes a write lock through a second connection on `db` for holdSeconds.
    // F5 on notes must stay live until the 2 s per-command limit stops it or the lock is released.
    figure(sqlite,
           QStringLiteral("F5 while another connection holds a write lock (%1 s per command)")
               .arg(limitSeconds),
           sqliteFolder,
           {QStringLiteral("locked"), QStringLiteral("notes"), db, QString::number(limitSeconds),
            QString::number(holdSeconds)},
           [&](const Outcome &ran) {
             // Stopped by the time per command, or read once the lock went.
             expectOutcome(ran, {QStringLiteral("failed"), QStringLiteral("opened")},
                           QStringLiteral("SQLite F5 on a locked file"));
           });
    transfers(sqlite, sqliteFolder, QStringLiteral("transfer"));
    QDir(sqliteFolder).removeRecursively();
    // Without a server the transfer file is removed here, since the PostgreSQL part is skipped.
    if (!pg_) {
      QFile::remove(transferFile);
      return;
    }

    const QString table = pgTable(QStringLiteral("live"));
    const QString transferTable = pgTable(QStringLiteral("live_transfer"));
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1;"
                          "CREATE TABLE %1 (id integer PRIMARY KEY, picture bytea);"
                          "INSERT INTO %1 VALUES (1, NULL)")
               .arg(transferTable));
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1;"
                          "CREATE TABLE %1 (id integer PRIMARY KEY, name varchar(50), "
                          "picture bytea)")
               .arg(table));
    // In parts: one statement writing a gigabyte outlasts the time per
    // command of the connection that fills the table.
    constexpr int kRowsPerInsert = 500;
    // 10000 rows take 20 statements of 500 rows, and the last statement stops at `rows`. A quick
    // run's 200 rows fit in a single statement.
    for (int first = 1; first <= rows; first += kRowsPerInsert)
      pgExec(QStringLiteral("INSERT INTO %1 SELECT g, 'picture ' || g, decode('%2', 'hex') "
                            "FROM generate_series(%3, %4) g")
                 .arg(table, QString::fromLatin1(picture.toHex()))
                 .arg(first)
                 .arg(std::min(rows, first + kRowsPerInsert - 1)));
    const QString sleep = QStringLiteral("select pg_sleep(%1)").arg(sleepSeconds);
    for (const auto &[driver, init] : postgresDrivers()) {
      const QString engine = QStringLiteral("PostgreSQL (%1)").arg(driver);
      const QString folder =
          programFolder(QStringLiteral("live-pg-%1").arg(driver.toLower()), init);
      connectAndRefresh(engine, folder, table);
      transfers(engine, folder, transferTable);
      // The command sleeps for 10 s (2 s when quick) and the program cancels it after 1000 ms. The
      // outcome must be "cancelled".
      figure(
          engine, QStringLiteral("F5 on %1, cancelled after %2 s").arg(sleep).arg(cancelMs / 1000),
          folder, {QStringLiteral("cancel"), sleep, QString::number(cancelMs)},
          [&](const Outcome &ran) {
            expectOutcome(ran, {QStringLiteral("cancelled")}, engine + QStringLiteral(" ") + sleep);
          });
      QDir(folder).removeRecursively();
    }
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1; DROP TABLE IF EXISTS %2")
               .arg(table, transferTable));
    QFile::remove(transferFile);
  }

  // ------------------------------------------------------------ batch

  // quillon-batch against the sqlite3 shell doing the same: every value of a
  // table to a file named by its key, and every file back into its row.
  void batch() {
    const int rows = s_.quick ? 100 : 10000;
    const qint64 pictureSize = 100 * 1024;
    const int repeats = s_.quick ? 1 : 3;
    const QByteArray picture = makeJpegOfSize(pictureSize);
    const QString figure = QStringLiteral("%1 values of %2").arg(rows).arg(sizeName(pictureSize));
    say(QStringLiteral("quillon-batch, SQLite, %1 ...").arg(figure));
    const QString db = path(QStringLiteral("batch.db"));
    const QString udl = path(QStringLiteral("batch.udl"));
    {
      QFile::remove(db);
      SqliteFile file(db);
      file.exec(QStringLiteral(
          "CREATE TABLE pics (id INTEGER PRIMARY KEY, name varchar(50), picture image)"));
      file.fill(QStringLiteral("pics"), rows, picture);
    }
    // quillon-batch reads the database location from a db.udl file instead of an init string on
    // its command line.
    writeUdl(udl, QStringLiteral("Provider=SQLite;Data Source=%1").arg(db));

    const QString ours = path(QStringLiteral("batch-quillon"));
    const QString theirs = path(QStringLiteral("batch-sqlite3"));
    std::vector<Measure> exportOurs, exportTheirs, importOurs, importTheirs;
    for (int rep = 0; rep < repeats; ++rep) {
      // Both export folders are emptied for every repetition, so the count check sees only this
      // run's files.
      freshFolders({ours, theirs});
      const Outcome exportedOurs =
          measured(batchRun("export", udl, "pics", ours), "quillon-batch export");
      exportOurs.push_back(measureOf(exportedOurs));
      Command shellExport;
      // The shell writes each value to <id>.jpg, which are the names quillon-batch uses, so the
      // two folders can be compared.
      shellExport.argv = {
          QStringLiteral("sqlite3"), db,
          QStringLiteral("SELECT writefile('%1/' || id || '.jpg', picture) FROM pics").arg(theirs)};
      shellExport.stdoutPath = QStringLiteral("/dev/null");
      // The shell's export gets the time of a sync of its folder added (see flushed).
      exportTheirs.push_back(
          flushed(measureOf(measured(shellExport, "sqlite3 writefile()")), theirs));
      if (exportedOurs.ok()) {
        expect(QDir(ours).entryList(QDir::Files).size() == rows,
               QStringLiteral("quillon-batch export wrote every value"));
        // Only the last value is compared, using the shell's file as the original, and only after
        // quillon-batch's export succeeded.
        expectSame(theirs + QStringLiteral("/%1.jpg").arg(rows),
                   ours + QStringLiteral("/%1.jpg").arg(rows),
                   QStringLiteral("quillon-batch export, the last value"));
      }

      // Each import reads back the folder the export just wrote.
      importOurs.push_back(
          measureOf(measured(batchRun("import", udl, "pics", ours), "quillon-batch import")));
      Command shellImport;
      shellImport.argv = {
          QStringLiteral("sqlite3"), db,
          QStringLiteral("UPDATE pics SET picture = readfile('%1/' || id || '.jpg')").arg(theirs)};
      importTheirs.push_back(measureOf(measured(shellImport, "sqlite3 readfile()")));
    }
    for (const QString &dir : {ours, theirs})
      QDir(dir).removeRecursively();
    QFile::remove(db);
    QFile::remove(udl);

    const QString section = QStringLiteral("quillon-batch, SQLite");
    // The byte count gives the throughput: 10000 values of 100 KB come to about 977 MB.
    const qint64 bytes = qint64(rows) * pictureSize;
    // The export may take 1 / 0.8 and the import 1 / 0.7 of the shell's time, both within 100 MB.
    add({section, "export " + figure, combine(exportOurs), "sqlite3 writefile() + sync",
         combine(exportTheirs), 0.8, 100, bytes});
    add({section, "import " + figure, combine(importOurs), "sqlite3 readfile()",
         combine(importTheirs), 0.7, 100, bytes});
    if (pg_)
      postgresBatch(rows, repeats, picture, figure);
  }

  // The same against one psql session running a \copy per value, each way:
  // values out to files in binary COPY format, and those files back in.
  void postgresBatch(int rows, int repeats, const QByteArray &picture, const QString &figure) {
    say(QStringLiteral("quillon-batch, PostgreSQL (libpq), %1 ...").arg(figure));
    const QString table = pgTable(QStringLiteral("batch"));
    const QString copies = pgTable(QStringLiteral("batch_copies"));
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1; DROP TABLE IF EXISTS %2;"
                          "CREATE TABLE %1 (id integer PRIMARY KEY, picture bytea);"
                          "INSERT INTO %1 SELECT g, decode('%3', 'hex') "
                          "FROM generate_series(1, %4) g;"
                          "CREATE TABLE %2 (v bytea)")
               .arg(table, copies, QString::fromLatin1(picture.toHex()))
               .arg(rows));
    const QString udl = path(QStringLiteral("batch-pg.udl"));
    // The libpq init string only: this batch section does not measure the ODBC driver.
    writeUdl(udl, data::postgresInitStringFromOdbc(s_.postgres));
    const QString ours = path(QStringLiteral("batch-pg-quillon"));
    const QString theirs = path(QStringLiteral("batch-pg-psql"));
    const QString exportScript = path(QStringLiteral("batch-export.sql"));
    const QString importScript = path(QStringLiteral("batch-import.sql"));
    {
      QFile out(exportScript), in(importScript);
      if (!out.open(QIODevice::WriteOnly) || !in.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the psql scripts");
      // The scripts hold one \copy per value: the export script writes <id>.pgcopy files, and the
      // import script reads those files into the copies table.
      for (int id = 1; id <= rows; ++id) {
        const QString file = QStringLiteral("%1/%2.pgcopy").arg(theirs).arg(id);
        out.write(QStringLiteral("\\copy (SELECT picture FROM %1 WHERE id = %2) TO '%3' WITH "
                                 "(FORMAT binary)\n")
                      .arg(table)
                      .arg(id)
                      .arg(file)
                      .toUtf8());
        in.write(QStringLiteral("\\copy %1 (v) FROM '%2' WITH (FORMAT binary)\n")
                     .arg(copies, file)
                     .toUtf8());
      }
    }
    std::vector<Measure> exportOurs, exportTheirs, importOurs, importTheirs;
    for (int rep = 0; rep < repeats; ++rep) {
      freshFolders({ours, theirs});
      // copies is emptied before each repetition, so the import does not add to the rows of the
      // previous one.
      pgExec(QStringLiteral("TRUNCATE %1").arg(copies));
      const Outcome exportedOurs =
          measured(batchRun("export", udl, table, ours), "quillon-batch export (PostgreSQL)");
      exportOurs.push_back(measureOf(exportedOurs));
      const Outcome exportedTheirs =
          measured(psql({QStringLiteral("-q"), QStringLiteral("-f"), exportScript}),
                   "psql \\copy TO per value");
      exportTheirs.push_back(flushed(measureOf(exportedTheirs), theirs));
      if (exportedOurs.ok() && exportedTheirs.ok()) {
        expect(QDir(ours).entryList(QDir::Files).size() == rows,
               QStringLiteral("quillon-batch export (PostgreSQL) wrote every value"));
        // quillon-batch's .jpg is the original here, and psql's COPY file is compared from
        // kCopyValueOffset for that length.
        expectSame(ours + QStringLiteral("/%1.jpg").arg(rows),
                   theirs + QStringLiteral("/%1.pgcopy").arg(rows),
                   QStringLiteral("quillon-batch export (PostgreSQL), the last value"),
                   kCopyValueOffset);
      }
      importOurs.push_back(measureOf(
          measured(batchRun("import", udl, table, ours), "quillon-batch import (PostgreSQL)")));
      importTheirs.push_back(
          measureOf(measured(psql({QStringLiteral("-q"), QStringLiteral("-f"), importScript}),
                             "psql \\copy FROM per file")));
    }
    pgExec(QStringLiteral("DROP TABLE IF EXISTS %1; DROP TABLE IF EXISTS %2").arg(table, copies));
    for (const QString &dir : {ours, theirs})
      QDir(dir).removeRecursively();
    for (const QString &file : {udl, exportScript, importScript})
      QFile::remove(file);

    const QString section = QStringLiteral("quillon-batch, PostgreSQL through libpq");
    // Uses the picture's actual size, which makeJpegOfSize makes exactly pictureSize.
    const qint64 bytes = qint64(rows) * qint64(picture.size());
    add({section, "export " + figure, combine(exportOurs), "psql \\copy TO + sync",
         combine(exportTheirs), 0.8, 100, bytes});
    add({section, "import " + figure, combine(importOurs), "psql \\copy FROM per file",
         combine(importTheirs), 0.7, 100, bytes});
  }

  // ------------------------------------------------------------ start-up

  void startup() {
    say(QStringLiteral("Start-up under Xvfb ..."));
    // A portable folder of its own: the program, the demo database and a
    // db.udl that opens it, so nothing is written beside the build.
    const QString folder = path(QStringLiteral("app"));
    QDir().mkpath(folder);
    // The program is copied into the folder, so the db.udl and demo database beside it are the
    // ones it finds.
    const QString program = QDir(folder).filePath(QStringLiteral("quillon"));
    QFile::remove(program);
    if (!QFile::copy(s_.app, program))
      throw std::runtime_error("cannot copy " + s_.app.toStdString());
    const QString demo = QDir(folder).filePath(QStringLiteral("demo.db"));
    // make-demo-db runs twice: once to write demo.db, and once with --udl to write a db.udl naming
    // it. A failure of either throws.
    for (const QStringList &args :
         {QStringList{demo}, QStringList{QStringLiteral("--udl"),
                                         QDir(folder).filePath(QStringLiteral("db.udl")), demo}}) {
      Command make;
      make.argv = QStringList{s_.makeDemoDb} + args;
      const Outcome made = run(make);
      if (!made.ok())
        throw std::runtime_error("make-demo-db: " + made.failure().toStdString());
    }
    VirtualScreen screen(path(QStringLiteral("xvfb.log")));
    const auto start = [&](const QString &executable) {
      // The xcb platform on the virtual screen, with settings folders of their own.
      return windowCommand(QStringLiteral("startup"), QStringLiteral("xcb"), {executable});
    };
    const int runs = s_.quick ? 1 : 5;
    std::vector<Measure> first, main, bare;
    // One unmeasured start of each fills the page cache.
    for (int rep = s_.quick ? 0 : -1; rep < runs; ++rep) {
      // Each start is given 60 as its limit, in the measureStartup call's own unit.
      const StartupFigure ours =
          measureStartup(start(program), screen.display(), QStringLiteral("Quillon"), 60);
      const StartupFigure theirs =
          measureStartup(start(s_.bareWindow), screen.display(), QStringLiteral("Bare window"), 60);
      expect(ours.ok(), QStringLiteral("Quillon start-up: %1").arg(ours.error));
      expect(theirs.ok(), QStringLiteral("bare window start-up: %1").arg(theirs.error));
      // The unmeasured start is still checked, so a start-up that breaks then is recorded too.
      if (rep < 0)
        continue;
      // Both Quillon rows share each run's peak. firstWindow and titledWindow are two moments of
      // the same start.
      first.push_back(ours.ok() ? Measure{ours.firstWindow, ours.peakKb} : Measure{});
      main.push_back(ours.ok() ? Measure{ours.titledWindow, ours.peakKb} : Measure{});
      bare.push_back(theirs.ok() ? Measure{theirs.titledWindow, theirs.peakKb} : Measure{});
    }
    QDir(folder).removeRecursively();
    const QString section = QStringLiteral("Start-up to the first shown window (Xvfb)");
    // Both Quillon rows are compared with the bare window's titled-window time.
    add({section, "Quillon, first window mapped", combine(first), "bare Qt Widgets window",
         combine(bare), -1, -1, 0});
    add({section, "Quillon, main window mapped", combine(main), "bare Qt Widgets window",
         combine(bare), -1, -1, 0});
  }

  // The settings: scratch folder, quick mode, selected sections, helper program paths, the
  // PostgreSQL ODBC string and the Markdown path.
  Settings s_;
  Report report_;
  // Checks that failed; any entry makes measureAll return 1.
  QStringList failures_;
  // Runs that failed at a known engine limit. They are listed but do not fail the run.
  QStringList limits_;
  QString dir_;
  QString self_;
  // The process id, used in pgTable names.
  QString suffix_;
  // Empty when no PostgreSQL server is given; each PostgreSQL step tests it first.
  std::unique_ptr<data::Connection> pg_;
  QStringList psqlArgs_;
  QString psqlPassword_;
  // Every PostgreSQL table handed out by pgTable, for dropPostgresTables.
  QStringList pgTables_;
};

} // namespace

int runBenchmarks(const Settings &settings) {
  try {
    // Catches what is thrown outside the sections' own handling, such as failing to create the
    // scratch folder, and reports it as exit status 1.
    return Bench(settings).measureAll();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "quillon-bench: %s\n", e.what());
    return 1;
  }
}

} // namespace quillon::bench
