// The data-link editor window: what it shows of db.udl, what OK writes back,
// and the connection test, against real files and a real SQLite database.
#include "forms/DataLinkEditor.h"

#include "data/Connection.h"
#include "data/ConnectionSettings.h"
#include "data/DataError.h"
#include "data/DataLink.h"
#include "support/SilentServer.h"
#include "support/TestBackends.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <unistd.h>

using quillon::data::DataError;
using quillon::forms::DataLinkEditor;
using quillon::test::Backend;
using quillon::test::ScratchDir;
using quillon::test::serverInitString;
namespace data = quillon::data;
namespace forms = quillon::forms;

// Google Test prints a QString in a failed check through this overload. The quotes show leading
// and trailing blanks, as in the password " p;w\"d ".
static void PrintTo(const QString &s, std::ostream *os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

// What initString() reports for a fresh default db.udl. Edits made to the default file are
// expected after these keys.
const QString kDefaultInit = QStringLiteral(
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;User ID=freight");
// Passed to connectionSettingsFrom as the only ODBC driver on offer, so every expected ODBC string
// names it in Driver={...}.
const QString kDriver18 = QStringLiteral("ODBC Driver 18 for SQL Server");

std::string text(const QString &s) {
  return s.toStdString();
}

// Bytes as spaced hex pairs, so a failed file comparison shows where the written and expected
// bytes differ.
std::string hex(const QByteArray &bytes) {
  return bytes.toHex(' ').toStdString();
}

// The file as Windows writes it, spelled out here rather than taken from
// the data layer, so a fault there cannot hide behind itself.
QByteArray expectedFile(const QString &initString) {
  // Three lines, each ended by CR LF: the section header, the comment line, and the init string.
  const QString lines = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB "
                                       "initstring\r\n") +
                        initString + QStringLiteral("\r\n");
  // A byte order mark comes first, then each UTF-16 unit low byte first: '[' (0x005B) becomes 5B
  // 00, and a Cyrillic letter gives two non-zero bytes.
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : lines) {
    bytes += char(c.unicode() & 0xFF);
    bytes += char(c.unicode() >> 8);
  }
  return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << text(path);
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << text(path);
  return file.readAll();
}

// The initialization string the file on disk holds now.
QString initStringOnDisk(const QString &path) {
  // readDataLinkText gives nothing when the file can't be read. The check then fails and an empty
  // string comes back, so the caller's comparison fails too, without touching an empty optional.
  const std::optional<QString> read = data::readDataLinkText(path);
  EXPECT_TRUE(read.has_value()) << text(path);
  return read ? data::initStringOf(*read) : QString();
}

template <class T> T *control(const QWidget &parent, const char *name) {
  // findChild searches all descendants by objectName. A missing control fails the test by name but
  // returns null, so Controls can still be built and complete() can report it.
  T *found = parent.findChild<T *>(QLatin1String(name));
  EXPECT_NE(found, nullptr) << "no " << name;
  return found;
}

// The editor's controls by their names; every one must exist.
struct Controls {
  // The initialiser list follows the declaration order. ok and cancel stay null when the button
  // box is missing or lacks that standard button.
  explicit Controls(const DataLinkEditor &editor)
      : provider(control<QComboBox>(editor, "cmbProvider")),
        server(control<QLineEdit>(editor, "edtServer")),
        database(control<QLineEdit>(editor, "edtDatabase")),
        integrated(control<QRadioButton>(editor, "rbIntegrated")),
        userPassword(control<QRadioButton>(editor, "rbUserPassword")),
        user(control<QLineEdit>(editor, "edtUser")),
        password(control<QLineEdit>(editor, "edtPassword")),
        dsn(control<QLineEdit>(editor, "edtDsn")),
        odbcString(control<QLineEdit>(editor, "edtOdbcString")),
        sqliteFile(control<QLineEdit>(editor, "edtSqliteFile")),
        browse(control<QPushButton>(editor, "btnBrowse")),
        test(control<QPushButton>(editor, "btnTest")) {
    if (auto *box = control<QDialogButtonBox>(editor, "buttonBox")) {
      ok = box->button(QDialogButtonBox::Ok);
      cancel = box->button(QDialogButtonBox::Cancel);
    }
  }
  // Every test asserts this before it touches a control, since any of the pointers may be null.
  bool complete() const {
    return provider && server && database && integrated && userPassword && user && password &&
           dsn && odbcString && sqliteFile && browse && test && ok && cancel;
  }

  QComboBox *provider;
  QLineEdit *server, *database;
  QRadioButton *integrated, *userPassword;
  QLineEdit *user, *password, *dsn, *odbcString, *sqliteFile;
  QPushButton *browse, *test, *ok = nullptr, *cancel = nullptr;
};

// The box the editor shows without waiting; taken away so the next one is
// found alone.
struct Box {
  // false when takeBox found no box; the other fields then keep these defaults.
  bool shown = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption;
  QString text;
};

// The test's outcome is an event its thread posts.
void waitForTest(const DataLinkEditor &editor) {
  // WaitForMoreEvents blocks until an event arrives, so the loop sleeps until the thread's posted
  // outcome clears testing(), rather than spinning.
  while (editor.testing())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

Box takeBox(DataLinkEditor &editor) {
  Box result;
  // More than one open box fails the check, but the first is still taken.
  const QList<QMessageBox *> boxes = editor.findChildren<QMessageBox *>();
  EXPECT_LE(boxes.size(), 1) << "several boxes open";
  if (boxes.isEmpty())
    return result;
  QMessageBox *box = boxes.front();
  result = {true, box->icon(), box->windowTitle(), box->text()};
  EXPECT_TRUE(box->isVisible());
  // Deleting the box removes it from the editor's children, so the next takeBox sees only a box
  // shown after this one.
  delete box;
  return result;
}

// A scratch folder with db.udl in it, holding `initString` or the default.
struct DataLinkFolder {
  explicit DataLinkFolder(const QString &initString = QString()) {
    // A null string, the default argument, means the default file that ensureDataLinkFile writes.
    // An empty but non-null string is written as an empty init line.
    if (initString.isNull()) {
      QString error;
      EXPECT_TRUE(data::ensureDataLinkFile(path, &error)) << text(error);
    } else {
      writeFile(path, expectedFile(initString));
    }
  }
  // dir is declared before path, so path is computed from a folder that already exists; the other
  // order would call path() on an unconstructed dir.
  ScratchDir dir;
  QString path = data::dataLinkPathIn(dir.path());
};

// An editor over `folder` that has loaded it and is on screen.
struct OpenEditor {
  // editor is declared before c, so the controls are looked up in a built editor. load runs before
  // show, so the fields hold the file's values when the window appears.
  explicit OpenEditor(const DataLinkFolder &folder) : editor(folder.path), c(editor) {
    QString error;
    // Any other outcome, Unreadable or Damaged, fails here; the window is shown anyway.
    loaded = editor.load(&error) == DataLinkEditor::LoadOutcome::Loaded;
    EXPECT_TRUE(loaded) << text(error);
    editor.show();
  }
  DataLinkEditor editor;
  Controls c;
  bool loaded = false;
};

// dir is where relative SQLite paths resolve: "docs.db" becomes that folder's docs.db in the
// SQLite test.
data::ConnectionSettings settingsOf(const QString &initString, const QString &dir) {
  return data::connectionSettingsFrom(initString, dir, {kDriver18});
}

// The default file opens as SQL Server with integrated security. The user field keeps "freight"
// from User ID but is disabled. The editor is modeless, so no modal widget is active while it
// shows.
TEST(DataLinkEditorLoad, ShowsTheDefaultFileAsSqlServerWithIntegratedSecurity) {
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  const Controls &c = open.c;
  EXPECT_EQ(open.editor.windowTitle(), QStringLiteral("Свойства связи с данными"));
  EXPECT_FALSE(open.editor.isModal()) << "the caller does not wait for it";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(c.provider->count(), 5);
  EXPECT_EQ(c.provider->itemText(0), QStringLiteral("Microsoft SQL Server"));
  EXPECT_EQ(c.provider->itemText(1), QStringLiteral("Источник данных ODBC"));
  EXPECT_EQ(c.provider->itemText(2), QStringLiteral("Файл SQLite"));
  EXPECT_EQ(c.provider->itemText(3), QStringLiteral("PostgreSQL"));
  EXPECT_EQ(c.provider->itemText(4), QStringLiteral("MariaDB / MySQL"));
  EXPECT_EQ(c.provider->currentIndex(), 0);
  EXPECT_TRUE(c.integrated->isChecked());
  EXPECT_FALSE(c.userPassword->isChecked());
  EXPECT_EQ(c.user->text(), QStringLiteral("freight"));
  EXPECT_FALSE(c.user->isEnabled()) << "integrated security needs no user name";
  EXPECT_FALSE(c.password->isEnabled());
  EXPECT_EQ(c.password->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(c.server->text().isEmpty());
  EXPECT_TRUE(c.database->text().isEmpty());
  EXPECT_TRUE(c.server->isVisible());
  EXPECT_EQ(open.editor.initString(), kDefaultInit);
}

TEST(DataLinkEditorLoad, FillsEachProvidersFields) {
  const struct {
    const char *name;
    QString init;
    int index;
    std::map<std::string, QString> fields; // objectName → text
    bool integrated;
  } cases[] = {
      {"SQL login",
       "Provider=SQLNCLI11;Data Source=db1\\SQLEXPRESS;Initial Catalog=Docs;User ID=sa;"
       "Password=\"p;w\"",
       0,
       {{"edtServer", "db1\\SQLEXPRESS"},
        {"edtDatabase", "Docs"},
        {"edtUser", "sa"},
        {"edtPassword", "p;w"},
        {"edtDsn", ""},
        {"edtSqliteFile", ""}},
       false},
      {"integrated in another spelling",
       "Provider=MSOLEDBSQL;Integrated Security=true;Data Source=db1",
       0,
       {{"edtServer", "db1"}},
       true},
      {"ODBC",
       "Provider=MSDASQL.1;Data Source=Docs;Extended Properties=\"DRIVER={PostgreSQL "
       "Unicode};SERVER=127.0.0.1\"",
       1,
       {{"edtDsn", "Docs"},
        {"edtOdbcString", "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1"},
        {"edtServer", ""},
        {"edtSqliteFile", ""}},
       false},
      {"no provider is ODBC", "Data Source=Docs", 1, {{"edtDsn", "Docs"}}, false},
      {"SQLite",
       "Provider=SQLite;Data Source=data/docs.db",
       2,
       {{"edtSqliteFile", "data/docs.db"}, {"edtServer", ""}, {"edtDsn", ""}},
       false},
      {"PostgreSQL",
       "Provider=PostgreSQL;Data Source=db1:5433;Initial Catalog=docs;User ID=u;Password=p;"
       "sslmode=require",
       3,
       {{"edtPgServer", "db1:5433"},
        {"edtPgDatabase", "docs"},
        {"edtPgUser", "u"},
        {"edtPgPassword", "p"},
        {"edtServer", ""},
        {"edtSqliteFile", ""}},
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DataLinkFolder folder(c.init);
    OpenEditor open(folder);
    ASSERT_TRUE(open.c.complete());
    EXPECT_EQ(open.c.provider->currentIndex(), c.index);
    // Only the listed fields are checked; an empty expectation makes sure another page's field was
    // not filled.
    for (const auto &[name, expected] : c.fields) {
      const QLineEdit *edit = open.editor.findChild<QLineEdit *>(QString::fromStdString(name));
      ASSERT_NE(edit, nullptr) << name;
      EXPECT_EQ(edit->text(), expected) << name;
    }
    EXPECT_EQ(open.c.integrated->isChecked(), c.integrated);
    EXPECT_EQ(open.c.user->isEnabled(), !c.integrated);
    // Loading alone must not re-spell the string: it returns exactly as read.
    EXPECT_EQ(open.editor.initString(), c.init) << "untouched, the string comes back as read";
  }
}

// A missing file is Unreadable and a string with an unclosed quote is Damaged; both messages name
// the file's path.
TEST(DataLinkEditorLoad, ReportsAMissingOrMalformedFile) {
  ScratchDir dir;
  const QString missing = data::dataLinkPathIn(dir.path());
  {
    DataLinkEditor editor(missing);
    QString error;
    EXPECT_EQ(editor.load(&error), DataLinkEditor::LoadOutcome::Unreadable);
    EXPECT_TRUE(error.contains(missing)) << text(error);
  }
  DataLinkFolder folder(QStringLiteral("Provider=SQLOLEDB.1;Data Source=\"db1;User ID=x"));
  DataLinkEditor editor(folder.path);
  Controls c(editor);
  ASSERT_TRUE(c.complete());
  QString error;
  EXPECT_EQ(editor.load(&error), DataLinkEditor::LoadOutcome::Damaged);
  EXPECT_TRUE(error.contains(folder.path)) << text(error);
  EXPECT_TRUE(error.contains(QStringLiteral("malformed"))) << text(error);
  // The controls start empty; what OK writes is a fresh, well-formed string.
  EXPECT_EQ(c.provider->currentIndex(), 0);
  EXPECT_TRUE(c.server->text().isEmpty());
  c.server->setText(QStringLiteral("db2"));
  // The damaged string is dropped whole, so only the provider's default spelling and the new
  // server are written; nothing of "User ID=x" survives.
  EXPECT_EQ(editor.initString(), QStringLiteral("Provider=SQLOLEDB.1;Data Source=db2"));
}

// The default keys stay in front, and the new values are appended as Data Source, then Initial
// Catalog.
TEST(DataLinkEditorSave, OkWritesTheEditedServerAndDatabaseInTheFilesFormat) {
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.server->setText(QStringLiteral("db1\\SQLEXPRESS,1434"));
  open.c.database->setText(QStringLiteral("Документы"));
  open.c.ok->click();

  EXPECT_FALSE(open.editor.isVisible());
  EXPECT_EQ(open.editor.result(), QDialog::Accepted);
  const QString expected = kDefaultInit + QStringLiteral(";Data Source=db1\\SQLEXPRESS,1434;"
                                                         "Initial Catalog=Документы");
  const QByteArray written = readFile(folder.path);
  EXPECT_EQ(written, expectedFile(expected))
      << "written:  " << hex(written) << "\nexpected: " << hex(expectedFile(expected));
  // 20 bytes: the 2-byte mark plus the 9 characters of "[oledb]\r\n" at two bytes each.
  EXPECT_TRUE(written.startsWith(QByteArray("\xFF\xFE[\0o\0l\0e\0d\0b\0]\0\r\0\n\0", 20)));
  EXPECT_TRUE(written.endsWith(QByteArray("\r\0\n\0", 4)));
  // Header, comment and init string each end in CR LF, and no other line break is written.
  EXPECT_EQ(written.count(QByteArray("\r\0\n\0", 4)), 3) << "three lines";

  const data::ConnectionSettings settings =
      settingsOf(initStringOnDisk(folder.path), folder.dir.path());
  EXPECT_EQ(settings.backend, data::ConnectionSettings::Backend::SqlServer);
  EXPECT_EQ(settings.provider, QStringLiteral("SQLOLEDB.1"));
  // Integrated security appears in the ODBC string as Trusted_Connection=yes. The server's
  // backslash and comma and the Cyrillic name pass through as entered.
  EXPECT_EQ(settings.odbcConnectionString,
            "Driver={" + kDriver18 +
                "};Server=db1\\SQLEXPRESS,1434;Database=Документы;Trusted_Connection=yes");
}

// Choosing user and password drops Integrated Security from the string, while Persist Security
// Info and User ID keep their places.
TEST(DataLinkEditorSave, UserAndPasswordReplaceIntegratedSecurity) {
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.server->setText(QStringLiteral("db1"));
  open.c.userPassword->click();
  EXPECT_TRUE(open.c.user->isEnabled());
  EXPECT_TRUE(open.c.password->isEnabled());
  open.c.user->setText(QStringLiteral("sa"));
  open.c.password->setText(QStringLiteral(" p;w\"d "));
  open.c.ok->click();

  const QString onDisk = initStringOnDisk(folder.path);
  // The password is quoted because it holds ';', a '"' and blanks at its ends; the inner quote is
  // doubled.
  EXPECT_EQ(onDisk, QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;"
                                   "Data Source=db1;Password=\" p;w\"\"d \""));
  // In the ODBC string the same password is enclosed in braces instead, with its quote and blanks
  // as typed.
  EXPECT_EQ(settingsOf(onDisk, folder.dir.path()).odbcConnectionString,
            "Driver={" + kDriver18 + "};Server=db1;UID=sa;PWD={ p;w\"d }");

  // And back: integrated security again, the user name stays.
  OpenEditor again(folder);
  ASSERT_TRUE(again.c.complete());
  EXPECT_TRUE(again.c.userPassword->isChecked());
  EXPECT_EQ(again.c.password->text(), QStringLiteral(" p;w\"d "));
  // Back to integrated: Integrated Security=SSPI is appended at the end, while User ID and
  // Password stay in the string.
  again.c.integrated->click();
  again.c.ok->click();
  EXPECT_EQ(initStringOnDisk(folder.path),
            QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;"
                           "Data Source=db1;Password=\" p;w\"\"d \";Integrated Security=SSPI"));
}

// Keys with no field (Workstation ID, Application Name, Auto Translate, Connect Timeout) keep
// their place and spelling, quotes included. Only the keys behind edited fields change.
TEST(DataLinkEditorSave, KeysTheEditorDoesNotShowSurviveInPlace) {
  const QString original = QStringLiteral(
      "Provider=SQLNCLI11;Workstation ID=dock 7;Data Source=old;Application Name=\"Q;uillon\";"
      "Initial Catalog=Docs;Auto Translate=False;Connect Timeout=5");
  const struct {
    const char *name;
    std::function<void(Controls &)> edit;
    QString expected;
  } cases[] = {
      {"server changed, database cleared",
       [](Controls &c) {
         c.server->setText(QStringLiteral("new"));
         // Once cleared, Initial Catalog leaves the string rather than staying empty; a server of
         // blanks alone is dropped the same way.
         c.database->clear();
       },
       "Provider=SQLNCLI11;Workstation ID=dock 7;Data Source=new;Application "
       "Name=\"Q;uillon\";Auto Translate=False;Connect Timeout=5"},
      {"blanks only count as cleared",
       [](Controls &c) { c.server->setText(QStringLiteral("   ")); },
       "Provider=SQLNCLI11;Workstation ID=dock 7;Application Name=\"Q;uillon\";Initial "
       "Catalog=Docs;Auto Translate=False;Connect Timeout=5"},
      {"away to ODBC and back keeps the provider's spelling",
       [](Controls &c) {
         // Going to ODBC and back discards the DSN typed there: Provider returns as SQLNCLI11 and
         // Data Source as old.
         c.provider->setCurrentIndex(1);
         c.dsn->setText(QStringLiteral("Docs"));
         c.provider->setCurrentIndex(0);
         c.database->setText(QStringLiteral("Archive"));
       },
       "Provider=SQLNCLI11;Workstation ID=dock 7;Data Source=old;Application "
       "Name=\"Q;uillon\";Initial Catalog=Archive;Auto Translate=False;Connect Timeout=5"},
      {"ODBC replaces Provider and Data Source, SQL Server keys stay",
       [](Controls &c) {
         // Provider becomes MSDASQL.1 and Data Source becomes the DSN, each in its old place.
         // Initial Catalog stays, though the ODBC page does not show it. Extended Properties is
         // appended with its value unquoted.
         c.provider->setCurrentIndex(1);
         c.dsn->setText(QStringLiteral("Docs"));
         c.odbcString->setText(QStringLiteral("ReadOnly=1"));
       },
       "Provider=MSDASQL.1;Workstation ID=dock 7;Data Source=Docs;Application "
       "Name=\"Q;uillon\";Initial Catalog=Docs;Auto Translate=False;Connect "
       "Timeout=5;Extended Properties=ReadOnly=1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DataLinkFolder folder(original);
    OpenEditor open(folder);
    ASSERT_TRUE(open.c.complete());
    c.edit(open.c);
    open.c.ok->click();
    // Whole files are compared, so the encoding and line endings are checked along with the keys.
    EXPECT_EQ(readFile(folder.path), expectedFile(c.expected))
        << "on disk: " << text(initStringOnDisk(folder.path));
  }
}

// Any rewrite would lose the original's spaces around '=' and its single quotes, so an identical
// file shows nothing was written.
TEST(DataLinkEditorSave, UntouchedOkLeavesTheFileAlone) {
  // Spacing and quoting the editor would never write itself.
  const QString original =
      QStringLiteral("Provider = SQLOLEDB.1 ;User ID='freight';Integrated Security=SSPI");
  DataLinkFolder folder(original);
  // A fixed time in the past: any write, even of the same bytes, would move lastModified away from
  // it.
  const QDateTime past = QDateTime::fromSecsSinceEpoch(1'000'000'000);
  {
    QFile file(folder.path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
  }
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  // Edited and put back is untouched too.
  open.c.user->setText(QStringLiteral("other"));
  // Typed away and back again: what counts is the final text, not that the field was edited.
  open.c.user->setText(QStringLiteral("freight"));
  open.c.ok->click();
  EXPECT_EQ(open.editor.result(), QDialog::Accepted);
  EXPECT_EQ(readFile(folder.path), expectedFile(original));
  EXPECT_EQ(QFileInfo(folder.path).lastModified(), past);
}

TEST(DataLinkEditorSave, CancelWritesNothing) {
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.server->setText(QStringLiteral("db1"));
  open.c.cancel->click();
  EXPECT_FALSE(open.editor.isVisible());
  EXPECT_EQ(open.editor.result(), QDialog::Rejected);
  // defaultDataLinkContent is what DataLinkFolder's ensureDataLinkFile wrote, so equal bytes mean
  // the file was not touched.
  EXPECT_EQ(readFile(folder.path), data::defaultDataLinkContent());
}

TEST(DataLinkEditorSave, ReadOnlyFolderFailsWithAMessageAndKeepsTheOldFile) {
  QUILLON_REQUIRE_BINDING_PERMISSIONS();
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.server->setText(QStringLiteral("db1"));
  const QString dir = folder.dir.path();
  // The owner may read and enter the folder but not create entries in it.
  ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
  open.c.ok->click();
  const Box box = takeBox(open.editor);
  // Restored before any check, so an assertion below cannot end the test with the folder still
  // unwritable.
  ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

  EXPECT_TRUE(box.shown) << "no message";
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.caption, QStringLiteral("Свойства связи с данными"));
  EXPECT_TRUE(box.text.contains(folder.path)) << text(box.text);
  EXPECT_TRUE(open.editor.isVisible()) << "the window stays open";
  EXPECT_NE(open.editor.result(), QDialog::Accepted);
  EXPECT_EQ(readFile(folder.path), data::defaultDataLinkContent());
  // Only db.udl, hidden entries included: the failed save leaves no other file behind.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"db.udl"});

  // Writable again, OK succeeds with the same edits.
  open.c.ok->click();
  EXPECT_FALSE(takeBox(open.editor).shown);
  EXPECT_FALSE(open.editor.isVisible());
  // The second click saves the edits still in the fields.
  EXPECT_EQ(initStringOnDisk(folder.path), kDefaultInit + QStringLiteral(";Data Source=db1"));
}

TEST(DataLinkEditorSqlite, SwitchingToSqliteWritesAFileThatReallyConnects) {
  DataLinkFolder folder;
  const QString database = folder.dir.file(QStringLiteral("docs.db"));
  writeFile(database, QByteArray()); // an empty file is an empty SQLite database
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  // Index 2 is the SQLite page: its file field and browse button show, and the server field hides.
  open.c.provider->setCurrentIndex(2);
  EXPECT_TRUE(open.c.sqliteFile->isVisible());
  EXPECT_TRUE(open.c.browse->isVisible());
  EXPECT_FALSE(open.c.server->isVisible());
  open.c.sqliteFile->setText(QStringLiteral("docs.db"));

  // An empty message means the connection opened.
  EXPECT_EQ(forms::testConnection(open.editor.initString(), folder.dir.path()), QString());
  open.c.test->click();
  waitForTest(open.editor);
  const Box tested = takeBox(open.editor);
  EXPECT_TRUE(tested.shown);
  EXPECT_EQ(tested.icon, QMessageBox::Information);
  EXPECT_EQ(tested.text, QStringLiteral("Подключение выполнено успешно."));

  open.c.ok->click();
  EXPECT_FALSE(open.editor.isVisible());
  const QString onDisk = initStringOnDisk(folder.path);
  // Provider is replaced in place, the default's security keys are kept, and Data Source is
  // appended.
  EXPECT_EQ(onDisk, QStringLiteral("Provider=SQLite;Integrated Security=SSPI;Persist Security "
                                   "Info=False;User ID=freight;Data Source=docs.db"));
  const data::InitProperties properties = data::InitProperties::parse(onDisk);
  EXPECT_EQ(properties.value(QStringLiteral("Provider")), QStringLiteral("SQLite"));
  // The relative docs.db resolves against the data-link folder.
  EXPECT_EQ(settingsOf(onDisk, folder.dir.path()).sqliteFile, QDir::cleanPath(database));

  // Through the file, as the program connects: the statements land in docs.db.
  std::shared_ptr<data::Driver> driver;
  try {
    driver = data::openDriver(onDisk, folder.dir.path());
  } catch (const DataError &error) {
    FAIL() << error.what();
  }
  EXPECT_EQ(driver->dialect(), data::Dialect::Sqlite);
  const std::unique_ptr<data::ResultSet> none =
      driver->execute(QStringLiteral("create table Docs (id integer primary key, body blob)"));
  // A statement with no result set returns no ResultSet.
  EXPECT_EQ(none.get(), nullptr);
  // The driver is released before the file is measured; a size above zero shows the table reached
  // docs.db.
  driver.reset();
  EXPECT_GT(QFileInfo(database).size(), 0) << "nothing reached docs.db";
}

// testConnection must report exactly the DataError message that openDriver throws, and that
// message names the missing file by its full path in the folder.
TEST(DataLinkEditorSqlite, TestConnectionReportsTheDriversError) {
  ScratchDir dir;
  const QString missing = QStringLiteral("Provider=SQLite;Data Source=missing.db");
  QString driverError;
  try {
    data::openDriver(missing, dir.path());
  } catch (const DataError &error) {
    driverError = error.message();
  }
  ASSERT_FALSE(driverError.isEmpty()) << "a missing file opened";
  const QString reported = forms::testConnection(missing, dir.path());
  EXPECT_EQ(reported, driverError);
  EXPECT_TRUE(reported.contains(dir.file(QStringLiteral("missing.db")))) << text(reported);

  const struct {
    const char *name;
    QString init;
    QString part; // of the message
  } cases[] = {
      {"no file named", "Provider=SQLite", "names no SQLite database file"},
      {"unknown provider", "Provider=Microsoft.Jet.OLEDB.4.0", "Microsoft.Jet.OLEDB.4.0"},
      {"malformed", "Provider=SQLite;Data Source=\"x", "malformed"},
      {"not a database", "Provider=SQLite;Data Source=db.udl", "not a database"},
  };
  // A real file that is not SQLite, for the "not a database" case.
  writeFile(dir.file(QStringLiteral("db.udl")), data::defaultDataLinkContent());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString message = forms::testConnection(c.init, dir.path());
    EXPECT_TRUE(message.contains(c.part)) << text(message);
  }
}

// The user's cancel must end a test that would otherwise keep waiting on a server that never
// replies.
TEST(DataLinkEditorTest, TheTestOfAServerThatNeverAnswersStopsAtTheButton) {
  quillon::test::SilentServer server;
  DataLinkFolder folder(server.postgresInitString());
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.test->click();
  // Waits until the editor's attempt has reached the server, so testing() is checked while that
  // attempt is pending.
  server.waitForClient();
  ASSERT_TRUE(open.editor.testing());
  EXPECT_EQ(open.c.test->text(), QStringLiteral("Отменить проверку"));
  EXPECT_EQ(open.editor.cursor().shape(), Qt::BusyCursor);
  EXPECT_TRUE(open.c.cancel->isEnabled()) << "the editor stays live";
  // The same button, now captioned for cancelling, stops the test.
  open.c.test->click();
  waitForTest(open.editor);
  EXPECT_FALSE(takeBox(open.editor).shown) << "a test the user stopped needs no box";
  // The caption returns with its '&' access-key marker.
  EXPECT_EQ(open.c.test->text(), QStringLiteral("Проверить по&дключение"));
  EXPECT_TRUE(open.c.test->isEnabled());
}

TEST(DataLinkEditorSqlite, TestButtonShowsTheErrorAndKeepsTheFile) {
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.provider->setCurrentIndex(2);
  open.c.sqliteFile->setText(QStringLiteral("missing.db"));
  open.c.test->click();
  waitForTest(open.editor);
  const Box box = takeBox(open.editor);
  EXPECT_TRUE(box.shown);
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  // The box shows the same text that testConnection gives for that file.
  EXPECT_EQ(box.text,
            forms::testConnection(QStringLiteral("Provider=SQLite;Data Source=missing.db"),
                                  folder.dir.path()));
  EXPECT_TRUE(box.text.contains(QStringLiteral("missing.db"))) << text(box.text);
  EXPECT_TRUE(open.editor.isVisible());
  EXPECT_EQ(readFile(folder.path), data::defaultDataLinkContent()) << "testing writes nothing";
}

// A file inside the folder is written relative to it, and anything else as an absolute path. A
// string-prefix test would fail two cases: /opt/quillon2 starts with /opt/quillon yet lies outside
// it, and "..docs.db" starts with two dots yet is a name inside the folder.
TEST(SqliteDataSourceFor, IsRelativeInsideTheDataLinkFolder) {
  const struct {
    QString chosen;
    QString dir;
    QString expected;
  } cases[] = {
      {"/opt/quillon/docs.db", "/opt/quillon", "docs.db"},
      {"/opt/quillon/docs.db", "/opt/quillon/", "docs.db"},
      {"/opt/quillon/data/docs.db", "/opt/quillon", "data/docs.db"},
      {"/opt/quillon/./data/../docs.db", "/opt/quillon", "docs.db"},
      {"/opt/quillon2/docs.db", "/opt/quillon", "/opt/quillon2/docs.db"},
      {"/opt/docs.db", "/opt/quillon", "/opt/docs.db"},
      {"/srv/shared/docs.db", "/opt/quillon", "/srv/shared/docs.db"},
      {"/opt/quillon/..docs.db", "/opt/quillon", "..docs.db"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(text(c.chosen + " in " + c.dir));
    const QString field = forms::sqliteDataSourceFor(c.chosen, c.dir);
    EXPECT_EQ(field, c.expected);
    // Read back as the connection reads it, it is the chosen file.
    EXPECT_EQ(QDir::cleanPath(QDir(c.dir).absoluteFilePath(field)), QDir::cleanPath(c.chosen));
  }
}

// Choosing a server's provider and filling in its page writes a data link
// the driver of that provider really opens.
void switchToServer(Backend backend, int providerIndex, const QString &provider,
                    data::Dialect dialect) {
  // The backend's own connection values, as the test environment supplies them.
  const data::InitProperties server = data::InitProperties::parse(serverInitString(backend));
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.provider->setCurrentIndex(providerIndex);
  // Each field must show on the chosen page before its value is typed; the MariaDB provider uses
  // the same edtPg* fields.
  const auto edit = [&](const char *name, const char *key) {
    auto *field = open.editor.findChild<QLineEdit *>(QLatin1String(name));
    ASSERT_NE(field, nullptr) << name;
    EXPECT_TRUE(field->isVisible()) << name;
    field->setText(server.value(QLatin1String(key)));
  };
  edit("edtPgServer", "Data Source");
  edit("edtPgDatabase", "Initial Catalog");
  edit("edtPgUser", "User ID");
  edit("edtPgPassword", "Password");
  EXPECT_EQ(forms::testConnection(open.editor.initString(), folder.dir.path()), QString());
  open.c.ok->click();
  const data::InitProperties written = data::InitProperties::parse(initStringOnDisk(folder.path));
  EXPECT_EQ(written.value(QStringLiteral("Provider")), provider);
  EXPECT_EQ(written.value(QStringLiteral("Data Source")), server.value("Data Source"));
  std::shared_ptr<data::Driver> driver;
  try {
    driver = data::openDriver(initStringOnDisk(folder.path), folder.dir.path());
  } catch (const DataError &error) {
    FAIL() << error.what();
  }
  EXPECT_EQ(driver->dialect(), dialect);
  // The database typed in is the one the driver opens by default.
  EXPECT_EQ(driver->defaultDatabase(), server.value("Initial Catalog"));
}

TEST(DataLinkEditorServers, SwitchingToPostgresWritesAFileThatReallyConnects) {
  QUILLON_REQUIRE_BACKEND(Backend::PostgresNative);
  switchToServer(Backend::PostgresNative, 3, QStringLiteral("PostgreSQL"),
                 data::Dialect::PostgreSql);
}

TEST(DataLinkEditorServers, SwitchingToMariaDbWritesAFileThatReallyConnects) {
  QUILLON_REQUIRE_BACKEND(Backend::MariaDb);
  switchToServer(Backend::MariaDb, 4, QStringLiteral("MariaDB"), data::Dialect::MariaDb);
}

TEST(DataLinkEditorLayout, EachProviderShowsOnlyItsOwnFields) {
  // Index 4 is not listed; across the four listed pages, each control must show only on its own
  // page.
  const std::map<int, std::set<std::string>> own = {
      {0, {"edtServer", "edtDatabase", "rbIntegrated", "rbUserPassword", "edtUser", "edtPassword"}},
      {1, {"edtDsn", "edtOdbcString"}},
      {2, {"edtSqliteFile", "btnBrowse"}},
      {3, {"edtPgServer", "edtPgDatabase", "edtPgUser", "edtPgPassword"}},
  };
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  for (const auto &[index, names] : own) {
    SCOPED_TRACE(index);
    open.c.provider->setCurrentIndex(index);
    for (const auto &[other, otherNames] : own)
      for (const std::string &name : otherNames) {
        const QWidget *widget = open.editor.findChild<QWidget *>(QString::fromStdString(name));
        ASSERT_NE(widget, nullptr) << name;
        // Shown exactly when its own page is the current one.
        EXPECT_EQ(widget->isVisible(), other == index) << name;
      }
    EXPECT_TRUE(open.c.provider->isVisible());
    EXPECT_TRUE(open.c.test->isVisible());
  }
}

TEST(DataLinkEditorLayout, AnUnsupportedProviderIsNamedAndKept) {
  const QString original = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\a.mdb");
  DataLinkFolder folder(original);
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  // -1: none of the known providers is selected.
  EXPECT_EQ(open.c.provider->currentIndex(), -1);
  const QLabel *note = control<QLabel>(open.editor, "lblUnsupported");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().contains(QStringLiteral("Microsoft.Jet.OLEDB.4.0")));
  EXPECT_FALSE(open.c.server->isVisible());
  EXPECT_EQ(open.editor.initString(), original);
  open.c.provider->setCurrentIndex(2);
  open.c.sqliteFile->setText(QStringLiteral("docs.db"));
  // Leaving the unsupported provider builds a fresh string: the old Data Source goes, and only
  // SQLite's keys remain.
  EXPECT_EQ(open.editor.initString(), QStringLiteral("Provider=SQLite;Data Source=docs.db"));
}

// Alt plus the underlined letter reaches every field, and no letter is
// taken twice on what is shown.
TEST(DataLinkEditorLayout, EveryFieldHasAnUnambiguousAccessKey) {
  // The letter after the first '&', lowercased; null when there is no '&' or it ends the caption.
  // For example, "Проверить по&дключение" gives 'д'.
  const auto accessKey = [](const QString &caption) -> QChar {
    const qsizetype at = caption.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < caption.size() ? caption[at + 1].toLower() : QChar();
  };
  DataLinkFolder folder;
  OpenEditor open(folder);
  ASSERT_TRUE(open.c.complete());
  open.c.userPassword->click();
  // Only the first three provider pages are checked.
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    open.c.provider->setCurrentIndex(index);
    std::map<QChar, QString> taken;
    const auto take = [&](const QString &caption) {
      const QChar key = accessKey(caption);
      ASSERT_FALSE(key.isNull()) << "no access key: " << text(caption);
      const auto [it, fresh] = taken.emplace(key, caption);
      EXPECT_TRUE(fresh) << text(caption) << " and " << text(it->second);
    };
    std::set<const QWidget *> reached;
    // A label with a buddy lends its key to that field; the field must be shown, and it counts as
    // reached.
    for (const QLabel *label : open.editor.findChildren<QLabel *>()) {
      if (!label->isVisible() || !label->buddy())
        continue;
      take(label->text());
      EXPECT_TRUE(label->buddy()->isVisible()) << text(label->text());
      reached.insert(label->buddy());
    }
    // OK and Cancel are left out; every other shown button needs a key of its own.
    for (const QAbstractButton *button : open.editor.findChildren<QAbstractButton *>()) {
      if (button->isVisible() && button != open.c.ok && button != open.c.cancel)
        take(button->text());
    }
    // Each visible line edit must be reached through some label's buddy.
    for (const QLineEdit *edit : open.editor.findChildren<QLineEdit *>()) {
      if (edit->isVisible()) {
        EXPECT_TRUE(reached.count(edit)) << "no label leads to " << text(edit->objectName());
      }
    }
    // The provider combo must be reached through a label as well.
    EXPECT_TRUE(reached.count(open.c.provider));
  }
}

} // namespace
