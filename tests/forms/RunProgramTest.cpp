#include "forms/EditedFiles.h"
#include "forms/ProgramPicker.h"
#include "forms/ResultGrid.h"
#include "forms/WindowsFixture.h"
#include "forms/uSettings.h"
#include "platform/ExclusiveFile.h"
#include "support/EncodedImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTableView>

#include <cstdio>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;

namespace {

QByteArray readBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Ctrl+R on the demo table: the current value goes into TempFile in the
// current directory, and the chosen program is started on it.
class RunProgramTest : public WindowsFixture {
protected:
  void SetUp() override {
    WindowsFixture::SetUp();
    previousDirectory = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir.path()));
    writeFile(programDir.file(QStringLiteral("run.db")), {});
    sqliteExec(programDir.file(QStringLiteral("run.db")),
               "CREATE TABLE Docs (id integer primary key, img image, n int);"
               "INSERT INTO Docs (img, n) VALUES (NULL, 7);"
               "INSERT INTO Docs (img, n) VALUES (x'00ff00fe', 8);");
    writeDataLink(QStringLiteral("Provider=SQLite;Data Source=run.db"));
    start();
    w = frmMainForm;
    reconnect();
    w->cbTables->setCurrentIndex(w->cbTables->findText(QStringLiteral("Docs")));
    refreshResult();
    ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();

    // The recording program lies in a folder with a blank in its name.
    const QString folder = programsDir.file(QStringLiteral("my tools"));
    ASSERT_TRUE(QDir().mkpath(folder));
    recorder = folder + QStringLiteral("/record.sh");
    writeFile(recorder, "#!/bin/sh\n"
                        "out=\"$(dirname \"$0\")\"\n"
                        "pwd > \"$out/cwd\"\n"
                        "cat \"$1\" > \"$out/bytes\"\n"
                        "printf '%s\\n' \"$#\" \"$@\" > \"$out/args.part\"\n"
                        "mv \"$out/args.part\" \"$out/args\"\n");
    ASSERT_TRUE(
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    frmSettings->cmbProgramList->setCurrentIndex(frmSettings->AddProgram(recorder));
  }

  void TearDown() override {
    QDir::setCurrent(previousDirectory);
    WindowsFixture::TearDown();
  }

  void moveTo(int row, const char *fieldName) {
    const data::Field &field = w->qrList.fieldByName(QLatin1String(fieldName));
    const int column = w->resultGrid()->model()->columnOf(&field);
    ASSERT_GE(column, 0);
    w->grdList->setCurrentIndex(w->grdList->model()->index(row, column));
  }

  QString recorded(const char *name) const {
    return programsDir.file(QStringLiteral("my tools/")) + QLatin1String(name);
  }

  // Waits for the started recorder to write down what it was given. The
  // bound only keeps a program that never starts from hanging the test.
  void waitForRecorder() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFileInfo::exists(recorded("args")); }, 300000))
        << "the program was not started";
  }

  QString tempFile() const { return workDir.file(QStringLiteral("TempFile")); }

  // Chooses a program of the test's own, a shell script, in the settings.
  void chooseProgram(const char *name, const QByteArray &script) {
    const QString path = programsDir.file(QLatin1String(name));
    writeFile(path, "#!/bin/sh\n" + script);
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    frmSettings->cmbProgramList->setCurrentIndex(frmSettings->AddProgram(path));
  }

  // The value of `column` in the row `id`, read past the window.
  QByteArray stored(int id) const {
    QByteArray value;
    sqlite3 *db = nullptr;
    sqlite3_open(programDir.file(QStringLiteral("run.db")).toUtf8().constData(), &db);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT img FROM Docs WHERE id = ?", -1, &select, nullptr);
    sqlite3_bind_int(select, 1, id);
    if (sqlite3_step(select) == SQLITE_ROW)
      value = QByteArray(static_cast<const char *>(sqlite3_column_blob(select, 0)),
                         sqlite3_column_bytes(select, 0));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return value;
  }

  // Answers every box with Yes, and the store question with `onOffer`'s
  // answer; counts the offers.
  void answerOffers(std::function<Answer()> onOffer) {
    setMessageBoxOverride([this, onOffer](BoxKind kind, const QString &text) {
      messages.append({kind, text});
      if (kind != BoxKind::Confirmation || !text.contains(QStringLiteral("изменён")))
        return Answer::Yes;
      ++offers;
      return onOffer();
    });
  }

  static void waitUntil(const std::function<bool()> &state, const char *what) {
    // The bound only keeps a broken program from hanging the test.
    ASSERT_TRUE(QTest::qWaitFor(state, 300000)) << what;
  }

  ScratchDir workDir, programsDir;
  int offers = 0;
  QString previousDirectory;
  QString recorder;
  TfrmMainForm *w = nullptr;
};

TEST_F(RunProgramTest, StartsTheProgramOnTheValueInTheCurrentDirectory) {
  platform::setShellOverride({}); // the real desktop: the recorder runs
  moveTo(1, "img");
  runAndWait(w->ARun);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, BoxKind::Confirmation);
  EXPECT_EQ(messages[0].second, QStringLiteral("Открыть файл с помощью record.sh ?"));
  waitForRecorder();
  EXPECT_EQ(readBytes(tempFile()), QByteArray("\x00\xff\x00\xfe", 4));
  EXPECT_EQ(readBytes(recorded("bytes")), QByteArray("\x00\xff\x00\xfe", 4));
  EXPECT_EQ(readBytes(recorded("args")), QByteArray("1\nTempFile\n"));
  EXPECT_EQ(QString::fromLocal8Bit(readBytes(recorded("cwd"))).trimmed(),
            QFileInfo(workDir.path()).canonicalFilePath());
}

TEST_F(RunProgramTest, NullValueGivesAnEmptyFileAndTheProgramStillStarts) {
  writeFile(tempFile(), "left from last time");
  moveTo(0, "img");
  runAndWait(w->ARun);
  EXPECT_EQ(readBytes(tempFile()), QByteArray());
  ASSERT_EQ(shellRequests.size(), 1);
  EXPECT_EQ(shellRequests[0].file, recorder);
  EXPECT_EQ(shellRequests[0].parameters, QStringLiteral("TempFile"));
  EXPECT_EQ(shellRequests[0].show, platform::ShowCommand::Maximized);
  EXPECT_EQ(shellRequests[0].owner, w);
}

TEST_F(RunProgramTest, TenMegabyteValueArrivesByteForByte) {
  QByteArray value(10 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < value.size(); ++i)
    value[i] = char((i * 2654435761u) >> 13);
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(programDir.file(QStringLiteral("run.db")).toUtf8().constData(), &db),
            SQLITE_OK);
  sqlite3_stmt *update = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE Docs SET img = ? WHERE id = 1", -1, &update, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(update, 1, value.constData(), int(value.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
  sqlite3_finalize(update);
  sqlite3_close(db);
  refreshResult();
  moveTo(0, "img");
  runAndWait(w->ARun);
  EXPECT_TRUE(readBytes(tempFile()) == value);
  EXPECT_EQ(shellRequests.size(), 1);
}

TEST_F(RunProgramTest, NothingHappensWithoutAProgramOrWithoutYes) {
  writeFile(tempFile(), "kept");
  moveTo(1, "img");
  frmSettings->cmbProgramList->setCurrentIndex(-1);
  runAndWait(w->ARun);
  EXPECT_TRUE(messages.isEmpty()) << "nothing is asked";

  frmSettings->cmbProgramList->setCurrentIndex(0);
  for (const Answer answer : {Answer::No, Answer::Cancel}) {
    setMessageBoxOverride([&](BoxKind kind, const QString &text) {
      messages.append({kind, text});
      return answer;
    });
    runAndWait(w->ARun);
  }
  EXPECT_EQ(messages.size(), 2);
  EXPECT_EQ(readBytes(tempFile()), QByteArray("kept"));
  EXPECT_TRUE(shellRequests.isEmpty());

  // No result open.
  w->qrList.close();
  messages.clear();
  runAndWait(w->ARun);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RunProgramTest, IntegerColumnLeavesAnEmptyFileAndStartsNothing) {
  writeFile(tempFile(), "old");
  moveTo(1, "n");
  runAndWait(w->ARun);
  EXPECT_EQ(readBytes(tempFile()), QByteArray());
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1].first, BoxKind::GeneralError);
  EXPECT_TRUE(messages[1].second.contains(QLatin1String("not a BLOB field")))
      << messages[1].second.toStdString();
  EXPECT_TRUE(shellRequests.isEmpty());

  // The file was closed: the next use on a large value works.
  moveTo(1, "img");
  runAndWait(w->ARun);
  EXPECT_EQ(readBytes(tempFile()), QByteArray("\x00\xff\x00\xfe", 4));
  EXPECT_EQ(shellRequests.size(), 1);
}

TEST_F(RunProgramTest, TempFileInUseOrPlantedAsALinkIsRefused) {
  const QString busy = QStringLiteral("Файл TempFile занят другим приложением");
  moveTo(1, "img");

  // Held by another program.
  writeFile(tempFile(), "held");
  {
    platform::ExclusiveFile holder;
    ASSERT_TRUE(holder.open(tempFile()));
    runAndWait(w->ARun);
  }
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1], std::make_pair(BoxKind::Message, busy));
  EXPECT_EQ(readBytes(tempFile()), QByteArray("held"));

  // A link to another file: that file stays as it was.
  ASSERT_TRUE(QFile::remove(tempFile()));
  const QString target = workDir.file(QStringLiteral("precious"));
  writeFile(target, "precious");
  ASSERT_TRUE(QFile::link(target, tempFile()));
  messages.clear();
  runAndWait(w->ARun);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1], std::make_pair(BoxKind::Message, busy));
  EXPECT_EQ(readBytes(target), QByteArray("precious"));

  // A dangling link creates nothing where it points.
  ASSERT_TRUE(QFile::remove(target));
  runAndWait(w->ARun);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(shellRequests.isEmpty());
}

// The program saves TempFile twice, in place and then by writing a new file
// renamed over it; each save is offered and stored, and the watch ends with
// the program.
TEST_F(RunProgramTest, EachSaveOfTheProgramIsOfferedAndStoredBackIntoItsRow) {
  platform::setShellOverride({});
  chooseProgram("editor.sh", "printf 'first edit' > \"$1\"\n"
                             "while [ ! -e go ]; do sleep 0.05; done\n"
                             "printf 'second, longer edit' > \"$1.new\"\n"
                             "mv \"$1.new\" \"$1\"\n");
  answerOffers([this] {
    writeFile(workDir.file(QStringLiteral("go")), {});
    return Answer::Yes;
  });
  moveTo(1, "img");
  runAndWait(w->ARun);
  waitUntil([this] { return stored(2) == "second, longer edit"; },
            "the second save was not stored");
  waitUntil([this] { return !w->editedFiles().watches(tempFile()); }, "the watch did not end");
  EXPECT_EQ(offers, 2);
  const auto question = std::make_pair(
      BoxKind::Confirmation,
      QStringLiteral("Файл TempFile изменён. Загрузить его в поле img строки id=2 таблицы Docs ?"));
  const auto loaded =
      std::make_pair(BoxKind::Message, QStringLiteral("Значение загружено из файла ") +
                                           QFileInfo(tempFile()).absoluteFilePath());
  EXPECT_EQ(messages.count(question), 2);
  EXPECT_EQ(messages.count(loaded), 2);
  // The grid shows the value as written, and the other row is untouched.
  EXPECT_EQ(w->qrList.fieldByName(QStringLiteral("img")).asString(), "second, longer edit");
  EXPECT_EQ(stored(1), QByteArray());
}

// Another client changes the row while the program edits its value: the
// store is refused with the row named, and the other client's value stays.
TEST_F(RunProgramTest, AStoreOverAnotherClientsChangeIsRefused) {
  platform::setShellOverride({});
  chooseProgram("editor.sh", "printf 'my edit' > \"$1\"\n");
  answerOffers([this] {
    sqliteExec(programDir.file(QStringLiteral("run.db")),
               "UPDATE Docs SET img = x'0102' WHERE id = 2");
    return Answer::Yes;
  });
  moveTo(1, "img");
  runAndWait(w->ARun);
  waitUntil([this] { return offers == 1 && !w->jobIndicator().running(); }, "nothing was offered");
  waitForJobs();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.last().first, BoxKind::GeneralError);
  EXPECT_TRUE(messages.last().second.contains(QStringLiteral("Docs")) &&
              messages.last().second.contains(QStringLiteral("id=2")))
      << messages.last().second.toStdString();
  EXPECT_EQ(stored(2), QByteArray("\x01\x02"));
  // Answered No, a save is not stored.
  offers = 0;
  answerOffers([] { return Answer::No; });
  refreshResult();
  moveTo(1, "img");
  runAndWait(w->ARun);
  waitUntil([this] { return offers == 1; }, "nothing was offered");
  EXPECT_EQ(stored(2), QByteArray("\x01\x02"));
}

// The desktop's application gets a copy named after the row, with the
// extension of what it holds, in a folder of this user's own; its saves are
// offered too.
TEST_F(RunProgramTest, TheDesktopsApplicationEditsANamedCopy) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QByteArray png = encoded(image, "PNG");
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(programDir.file(QStringLiteral("run.db")).toUtf8().constData(), &db),
            SQLITE_OK);
  sqlite3_stmt *update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE Docs SET img = ? WHERE id = 2", -1, &update, nullptr);
  sqlite3_bind_blob(update, 1, png.constData(), int(png.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
  sqlite3_finalize(update);
  sqlite3_close(db);
  refreshResult();
  answerOffers([] { return Answer::Yes; });

  moveTo(1, "img");
  runAndWait(w->AOpenOnDesktop);
  ASSERT_EQ(shellRequests.size(), 1);
  const QFileInfo copy(shellRequests[0].file);
  EXPECT_EQ(copy.fileName(), QStringLiteral("Docs-2.png"));
  EXPECT_EQ(readBytes(copy.filePath()), png);
  EXPECT_EQ(QFile::permissions(copy.path()) & (QFile::ReadOther | QFile::ReadGroup),
            QFile::Permissions());
  EXPECT_TRUE(shellRequests[0].parameters.isEmpty());

  // The application saves by renaming a new file over the copy.
  writeFile(copy.filePath() + QStringLiteral(".new"), "edited picture");
  ASSERT_EQ(std::rename(QFile::encodeName(copy.filePath() + QStringLiteral(".new")).constData(),
                        QFile::encodeName(copy.filePath()).constData()),
            0);
  waitUntil([this] { return stored(2) == "edited picture"; }, "the save was not stored");
  EXPECT_EQ(offers, 1);
}

} // namespace
