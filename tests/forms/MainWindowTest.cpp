/*
 * Tests the program's main window and its message boxes with GoogleTest and Qt Test, most of them
 * through WindowsFixture. Each TEST_F calls start() to build the windows over the fixture's
 * program directory. It then drives them with clicks, keys and runCommand(), and checks widget
 * state, the boxes caught in `messages` and the calls caught in `shellRequests`. The parameterised
 * suite repeats the reconnect against every backend from postgresBackends(). The plain TESTs at
 * the end check error text, real message boxes and the title, answering each box from a zero-delay
 * timer that fires inside the box's own modal loop.
 */
#include "data/DataLink.h"
#include "forms/CommandRouter.h"
#include "forms/Controls.h"
#include "forms/DataLinkEditor.h"
#include "forms/MessageBoxes.h"
#include "forms/UTarnwickAbout.h"
#include "forms/Windows.h"
#include "forms/WindowsFixture.h"
#include "forms/uBlobFormFile.h"
#include "forms/uCondition.h"
#include "forms/uFilter.h"
#include "forms/uOwnWindow.h"
#include "forms/uSettings.h"
#include "platform/ApplicationTitle.h"
#include "platform/ExclusiveFile.h"
#include "platform/ShellRequest.h"

#include <gtest/gtest.h>

#include <QDir>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;

namespace {

using MainWindowTest = WindowsFixture;

// Checks the state right after start() with no working connection: viewer shown, filter toggle on,
// query box and field panel hidden, and the four transfer commands and the load button disabled.
TEST_F(MainWindowTest, StartsWithTheViewerShownAndNothingConnected) {
  start();
  TfrmMainForm &w = *frmMainForm;
  EXPECT_TRUE(frmOwnWindow->isVisible());
  EXPECT_TRUE(w.btnOwnWindow->isChecked());
  EXPECT_TRUE(w.btnFilterRun->isChecked());
  EXPECT_TRUE(w.ARunFilter->isChecked());
  EXPECT_FALSE(w.btnSQL->isChecked());
  EXPECT_TRUE(w.memSQL->isHidden());
  EXPECT_TRUE(w.pnlFields->isHidden());
  for (QAction *transfer : {w.AFromFile, w.AToFile, w.AToClipBoard, w.AFromClipBoard}) {
    EXPECT_FALSE(transfer->isEnabled()) << transfer->objectName().toStdString();
  }
  EXPECT_FALSE(w.btnLoadFromFile->isEnabled());
  EXPECT_EQ(w.cbTables->count(), 0);
  EXPECT_EQ(w.lblDB->text(), QStringLiteral("Текущая база:"));
  EXPECT_EQ(w.lblUser->text(), QStringLiteral("Пользователь:"));
  EXPECT_FALSE(w.ADOConn.connected());
  // The default directory is the temp path with one trailing slash added.
  EXPECT_EQ(frmSettings->dirDefaultDir->text(), QDir::tempPath() + u'/');
  // The count of 20 pins the whole action list, so adding or removing a command means changing
  // this number.
  EXPECT_EQ(w.ActionList.size(), 20);
  EXPECT_TRUE(messages.isEmpty());
}

// A first start writes the default data link and connects through it by file name. A second start
// over an existing file must leave that file as it is.
TEST_F(MainWindowTest, CreatesTheDefaultDataLinkOnceAndNeverRewritesIt) {
  start();
  const QString path = data::dataLinkPathIn(programDir.path());
  QFile created(path);
  ASSERT_TRUE(created.open(QIODevice::ReadOnly));
  EXPECT_EQ(created.readAll(), data::defaultDataLinkContent());
  EXPECT_EQ(frmMainForm->ADOConn.connectionString(), QStringLiteral("FILE NAME=") + path);
  // destroyWindows() tears everything down, so the next start() is a fresh start over the same
  // program directory.
  destroyWindows();

  // The content is not a data link at all, so keeping it shows that start-up does not check or
  // rewrite an existing file.
  writeFile(path, "damaged");
  start();
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("damaged"));
}

TEST_F(MainWindowTest, DataLinkThatCannotBeCreatedIsReportedAndStartUpGoesOn) {
  // A folder below a plain file can be made by nobody, root included.
  writeFile(programDir.file(QStringLiteral("plain")), "x");
  const QString unusable = programDir.file(QStringLiteral("plain/program"));
  // The old value is saved here and put back right after start(). The config location is pointed
  // below the same plain file, so it cannot be created either.
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", programDir.file(QStringLiteral("plain/config")).toUtf8());
  start(unusable);
  qputenv("XDG_CONFIG_HOME", oldConfig);

  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, BoxKind::Message);
  EXPECT_EQ(messages[0].second, QStringLiteral("Не могу создать файл DB.udl. Скорее всего каталог "
                                               "имеет атрибут \"только для чтения\""));
  // After the failed creation, the connection falls back to builtInConnectionString(), and the
  // window still comes up.
  EXPECT_EQ(frmMainForm->ADOConn.connectionString(), builtInConnectionString());
  EXPECT_TRUE(frmMainForm->isVisible());
}

TEST_F(MainWindowTest, OuterWidthIsFixedAndGridAndQueryBoxGrowWithTheHeight) {
  start();
  TfrmMainForm &w = *frmMainForm;
  // The limits are the outer frame's: the client gets what the frame leaves.
  const QSize border = w.frameGeometry().size() - w.size();
  // Both sizes are zero only without a window frame; the sums below would then check nothing
  // beyond the client size.
  ASSERT_FALSE(border.isNull());
  EXPECT_EQ(w.minimumWidth() + border.width(), TfrmMainForm::kFrameWidth);
  EXPECT_EQ(w.maximumWidth() + border.width(), TfrmMainForm::kFrameWidth);
  EXPECT_EQ(w.minimumHeight() + border.height(), TfrmMainForm::kMinFrameHeight);
  // The grid keeps its design margin of 7 to the right edge.
  EXPECT_EQ(w.grdList->geometry().right() + 1 + 7, w.width());
  EXPECT_EQ(w.pnlBottom->width(), w.width());

  // The query box is shown first, so that it has a height that can grow.
  runCommand(w.AShowSQL);
  const int gridHeight = w.grdList->height();
  const int memoHeight = w.memSQL->height();
  // The width of 900 is asked for but not given, because the width limits hold the frame at
  // kFrameWidth. All 100 extra pixels of height go to the grid and to the query box alike.
  w.resize(900, w.height() + 100);
  EXPECT_EQ(w.frameGeometry().width(), TfrmMainForm::kFrameWidth);
  EXPECT_EQ(w.grdList->height(), gridHeight + 100);
  EXPECT_EQ(w.memSQL->height(), memoHeight + 100);
  EXPECT_EQ(w.pnlBottom->geometry().bottom(), w.height() - 1);
  // A height of 100 is below the minimum, so the frame stops at kMinFrameHeight.
  w.resize(w.width(), 100);
  EXPECT_EQ(w.frameGeometry().height(), TfrmMainForm::kMinFrameHeight);
}

TEST_F(MainWindowTest, TableRowCaptionsFitTheirPlaces) {
  start();
  TfrmMainForm &w = *frmMainForm;
  // The desktop's font is wider than the one the row was laid out for.
  EXPECT_LE(w.btnUDL->sizeHint().width(), w.btnUDL->width());
  EXPECT_EQ(w.btnUDL->text(), QStringLiteral("Настроить подкючение к базе ..."));
  // At least two pixels must stay free between the caption and the table picker.
  EXPECT_LT(w.Label1->geometry().right(), w.cbTables->x() - 2);
  EXPECT_EQ(w.Label1->text(), QStringLiteral("Таблица"));
  // The line lies along the bottom of its rectangle, just above the row
  // of commands.
  QImage drawn(w.Bevel1->size(), QImage::Format_ARGB32);
  // The image starts fully transparent, so a pixel that reads 0 was not painted, and any other
  // value was.
  drawn.fill(Qt::transparent);
  w.Bevel1->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_NE(drawn.pixel(10, w.Bevel1->height() - 2), 0u);
  EXPECT_EQ(drawn.pixel(10, 0), 0u);
  EXPECT_EQ(drawn.pixel(10, w.Bevel1->height() / 2), 0u);
}

// Message boxes and the other modal windows open in the viewer's
// stay-on-top layer while it is shown, where the newer window lies above.
TEST_F(MainWindowTest, ModalWindowsOpenAboveTheViewerWhileItIsShown) {
  start();
  ASSERT_TRUE(frmOwnWindow->isVisible());
  // The dialog runs modally through exec(). The zero-delay timer fires inside that loop, reads the
  // flag on the shown window's handle, and closes the dialog so that exec() returns. The timer is
  // parented to the dialog, so it dies with it.
  const auto stayingOnTop = [](QWidget *dialog) {
    bool onTop = false;
    QTimer::singleShot(0, dialog, [dialog, &onTop] {
      onTop = dialog->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
      dialog->close();
    });
    static_cast<QDialog *>(dialog)->exec();
    return onTop;
  };
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quillon"), QStringLiteral("text"));
  EXPECT_TRUE(stayingOnTop(&box));
  // static_cast needs frmSettings to be a QDialog.
  EXPECT_TRUE(stayingOnTop(frmSettings));

  // With the viewer hidden, a modal window takes its ordinary place.
  frmOwnWindow->hide();
  EXPECT_FALSE(stayingOnTop(&box));
}

TEST_F(MainWindowTest, TogglesShowTheStateTheyGovern) {
  start();
  TfrmMainForm &w = *frmMainForm;

  QTest::mouseClick(w.btnFilterRun, Qt::LeftButton);
  EXPECT_FALSE(w.btnFilterRun->isChecked());
  EXPECT_FALSE(w.ARunFilter->isChecked());
  QTest::mouseClick(w.btnFilterRun, Qt::LeftButton);
  EXPECT_TRUE(w.btnFilterRun->isChecked());
  EXPECT_TRUE(w.ARunFilter->isChecked());

  // While the query box is shown, the filter commands are disabled. ARunFilter keeps its checked
  // state, so hiding the query box brings the filter back as it was.
  QTest::mouseClick(w.btnSQL, Qt::LeftButton);
  EXPECT_TRUE(w.btnSQL->isChecked());
  EXPECT_FALSE(w.memSQL->isHidden());
  EXPECT_FALSE(w.AShowFilter->isEnabled());
  EXPECT_FALSE(w.ARunFilter->isEnabled());
  EXPECT_FALSE(w.btnFilter->isEnabled());
  EXPECT_TRUE(w.ARunFilter->isChecked());
  QTest::mouseClick(w.btnSQL, Qt::LeftButton);
  EXPECT_FALSE(w.btnSQL->isChecked());
  EXPECT_TRUE(w.memSQL->isHidden());
  EXPECT_TRUE(w.AShowFilter->isEnabled());
  EXPECT_TRUE(w.ARunFilter->isEnabled());
  EXPECT_TRUE(w.ARunFilter->isChecked());

  // Closing the viewer by itself also unchecks its toggle. A click on the toggle shows the viewer
  // and checks the toggle again.
  frmOwnWindow->close();
  EXPECT_TRUE(frmOwnWindow->isHidden());
  EXPECT_FALSE(w.btnOwnWindow->isChecked());
  QTest::mouseClick(w.btnOwnWindow, Qt::LeftButton);
  EXPECT_TRUE(frmOwnWindow->isVisible());
  EXPECT_TRUE(w.btnOwnWindow->isChecked());
}

TEST_F(MainWindowTest, CommandKeysReachTheirCommands) {
  start();
  TfrmMainForm &w = *frmMainForm;
  // Each spy's count() goes up by one every time its command fires.
  auto refresh = spyOn(w.ARefresh);
  auto reconnect = spyOn(w.AReConnect);

  w.cbTables->setFocus();
  QTest::keyClick(w.cbTables, Qt::Key_F5);
  EXPECT_EQ(refresh->count(), 1);
  // Return and Ctrl+Enter in the table picker are refresh keys as well.
  QTest::keyClick(w.cbTables, Qt::Key_Return);
  EXPECT_EQ(refresh->count(), 2);
  QTest::keyClick(w.cbTables, Qt::Key_Enter, Qt::ControlModifier);
  EXPECT_EQ(refresh->count(), 3);
  EXPECT_EQ(reconnect->count(), 0);

  // Shift+F5 is the reconnect, never the refresh (the db.udl here is the
  // default one, which cannot connect on this machine).
  QTest::keyClick(w.cbTables, Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_EQ(reconnect->count(), 1);
  EXPECT_EQ(refresh->count(), 3);
  // The work started by the reconnect is waited for here, before any further key is sent.
  waitForJobs();

  // The viewer has no commands of its own: the main window's keys work there.
  QTest::keyClick(frmOwnWindow, Qt::Key_F5);
  EXPECT_EQ(refresh->count(), 4);
}

TEST_F(MainWindowTest, F2InTheGridOpensTheSettingsAndNoKeyWorksWhileAModalWindowIsOpen) {
  start();
  TfrmMainForm &w = *frmMainForm;
  auto refresh = spyOn(w.ARefresh);
  bool settingsShown = false;
  // The timer fires inside the modal loop of the settings window, so its keys arrive while that
  // window is open. Closing the window lets the F2 key click below return.
  QTimer::singleShot(0, [&] {
    settingsShown = QApplication::activeModalWidget() == frmSettings;
    // Keys typed at the main window and at the viewer while the modal
    // settings window is open.
    QTest::keyClick(w.grdList, Qt::Key_F5);
    QTest::keyClick(frmOwnWindow, Qt::Key_F5);
    frmSettings->close();
  });
  w.grdList->setFocus();
  QTest::keyClick(w.grdList, Qt::Key_F2);
  EXPECT_TRUE(settingsShown);
  // No F5 was counted, neither from the grid nor from the viewer, while the settings window was
  // modal.
  EXPECT_EQ(refresh->count(), 0);
  EXPECT_TRUE(frmSettings->isHidden());
}

TEST_F(MainWindowTest, DisabledCommandLeavesItsKeyToTheFocusedControl) {
  start();
  TfrmMainForm &w = *frmMainForm;
  runCommand(w.AShowSQL);
  w.memSQL->setPlainText(QStringLiteral("select 1"));
  w.memSQL->selectAll();
  w.memSQL->setFocus();
  // Seeding the clipboard shows who handled Ctrl+C: the query box copies its selection, and the
  // command leaves "before" in place.
  QApplication::clipboard()->setText(QStringLiteral("before"));

  auto copy = spyOn(w.AToClipBoard);
  QTest::keyClick(w.memSQL, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copy->count(), 0);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("select 1"));

  // Enabled, the command takes the key from the query box.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  w.AToClipBoard->setEnabled(true);
  QTest::keyClick(w.memSQL, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copy->count(), 1);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(MainWindowTest, GridMenuTakesItsKeysEvenWhileDisabled) {
  start();
  TfrmMainForm &w = *frmMainForm;
  // Outside the grid a disabled Ctrl+S reaches the query box as a key.
  runCommand(w.AShowSQL);
  w.memSQL->setPlainText(QString());
  w.memSQL->setFocus();
  // This key is sent before the spy exists and is not checked. The grid's keys are what the test
  // counts.
  QTest::keyClick(w.memSQL, Qt::Key_S, Qt::ControlModifier);
  auto save = spyOn(w.AToFile);
  w.grdList->setFocus();
  QTest::keyClick(w.grdList, Qt::Key_S, Qt::ControlModifier);
  // Inside the grid, the disabled command still holds Ctrl+S, and it does not fire.
  EXPECT_EQ(save->count(), 0);
  w.AToFile->setEnabled(true);
  QTest::keyClick(w.grdList, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(save->count(), 1);
  // The grid menu has six entries: the four transfer commands, a separator at index 4, then
  // AOpenOnDesktop. takeAt() removes the separator, so the rest compare in order.
  QList<QAction *> menu = w.pupGrid->actions();
  ASSERT_EQ(menu.size(), 6);
  EXPECT_TRUE(menu.takeAt(4)->isSeparator());
  EXPECT_EQ(menu, (QList<QAction *>{w.AToFile, w.AFromFile, w.AToClipBoard, w.AFromClipBoard,
                                    w.AOpenOnDesktop}));
}

TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheProgramWithoutAQuestion) {
  start();
  QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
  bool loopEnded = false;
  // Only a loop the command failed to end meets the watchdog, which goes
  // with `guard` when the test ends.
  QObject guard;
  // AExit is posted into the loop that exec() starts below. The 60-second timer would end that
  // loop with 1 instead of 0.
  QTimer::singleShot(0, &guard, [] { runCommand(frmMainForm->AExit); });
  QTimer::singleShot(60000, &guard, [] { QCoreApplication::exit(1); });
  // exec() returns 0 only if the exit command ended the loop itself. messages must stay empty, so
  // no question box was shown on the way out.
  loopEnded = QCoreApplication::exec() == 0;
  EXPECT_TRUE(loopEnded);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindowTest, HelpAndDataLinkRequestsGoToTheShell) {
  start();
  TfrmMainForm &w = *frmMainForm;
  // The help button hands Readme.txt to the shell, with the main window as owner, no parameters
  // and a normal show command.
  QTest::mouseClick(w.btnHelp, Qt::LeftButton);
  ASSERT_EQ(shellRequests.size(), 1);
  EXPECT_EQ(shellRequests[0].owner, &w);
  EXPECT_EQ(shellRequests[0].file, QStringLiteral("Readme.txt"));
  EXPECT_TRUE(shellRequests[0].parameters.isEmpty());
  EXPECT_EQ(shellRequests[0].show, platform::ShowCommand::Normal);

  QTest::mouseClick(w.btnUDL, Qt::LeftButton);
  ASSERT_EQ(shellRequests.size(), 2);
  EXPECT_EQ(shellRequests[1].file, data::dataLinkPathIn(programDir.path()));
  EXPECT_TRUE(messages.isEmpty());

  // The faked shell now fails, so the data link button reports the failure in one message box
  // naming its handler.
  shellResult = false;
  QTest::mouseClick(w.btnUDL, Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].second, QStringLiteral("ASetUDLExecute: Файл DB.udl не найден"));
}

// F1 runs the help button's command wherever the main window's keys work:
// in the main window and in the viewer, never while a modal window is open.
TEST_F(MainWindowTest, F1OpensTheHelpFile) {
  start();
  TfrmMainForm &w = *frmMainForm;
  EXPECT_EQ(w.btnHelp->text(), QStringLiteral("Справка ..."));
  w.grdList->setFocus();
  QTest::keyClick(w.grdList, Qt::Key_F1);
  ASSERT_EQ(shellRequests.size(), 1);
  EXPECT_EQ(shellRequests[0].owner, &w);
  EXPECT_EQ(shellRequests[0].file, QStringLiteral("Readme.txt"));
  // F1 from the table picker and from the viewer adds one request each, three in all.
  QTest::keyClick(w.cbTables, Qt::Key_F1);
  QTest::keyClick(frmOwnWindow, Qt::Key_F1);
  EXPECT_EQ(shellRequests.size(), 3);

  // While the settings window is modal, F1 adds no request.
  QTimer::singleShot(0, [&] {
    QTest::keyClick(w.grdList, Qt::Key_F1);
    frmSettings->close();
  });
  runCommand(w.ASettings);
  EXPECT_EQ(shellRequests.size(), 3);
  EXPECT_TRUE(messages.isEmpty());
}

// Every button that shows a picture and no caption says what it does when
// the mouse rests on it: its command's hint, with the command's key.
TEST_F(MainWindowTest, ButtonsWithoutACaptionHaveTheirCommandsHintAsTooltip) {
  start();
  TfrmMainForm &w = *frmMainForm;
  // Each expected tooltip is the command's hint; a command with a key shows the key in brackets.
  const std::pair<QPushButton *, QString> hinted[] = {
      {w.btnRefreshConn, QStringLiteral("Подключиться к базе заново (Shift+F5)")},
      {w.btnFilterRun, QStringLiteral("Применять фильтр")},
      {w.btnOwnWindow, QStringLiteral("Окно просмотра")},
      {w.btnRun, QStringLiteral("Открыть значение программой из настроек (Ctrl+R)")},
      {w.SpeedButton2, QStringLiteral("Снять все")},
      {w.SpeedButton3, QStringLiteral("Отметить все")},
  };
  for (const auto &[button, hint] : hinted)
    EXPECT_EQ(button->toolTip(), hint) << button->objectName().toStdString();

  // Whatever window it is in.
  const QList<QWidget *> windows{frmMainForm,  frmOwnWindow, frmFilter,
                                 frmCondition, frmSettings,  frmAbout};
  int pictureOnly = 0;
  for (QWidget *window : windows)
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
      // A button counts as picture-only when it has no text and does have an icon; each such
      // button must carry a tooltip.
      if (!button->text().isEmpty() || button->icon().isNull())
        continue;
      ++pictureOnly;
      EXPECT_FALSE(button->toolTip().isEmpty())
          << window->objectName().toStdString() << "." << button->objectName().toStdString();
    }
  // The six above, the navigator's four and the filter window's three.
  EXPECT_EQ(pictureOnly, 13);
  // Buttons with a caption show none.
  EXPECT_TRUE(w.btnRefreshList->toolTip().isEmpty());
  EXPECT_TRUE(w.btnHelp->toolTip().isEmpty());
}

TEST_F(MainWindowTest, DamagedDataLinkOpensInTheEditorWithItsOwnMessage) {
  // The opening quote of Data Source is never closed, which makes the connection string damaged.
  writeDataLink(QStringLiteral("Provider=SQLite;Data Source=\"demo.db"));
  start();
  platform::setShellOverride({}); // the program's own handler opens .udl files
  QTest::mouseClick(frmMainForm->btnUDL, Qt::LeftButton);
  // gtest builds the streamed text only when the check fails, that is, only when messages has an
  // entry to read.
  EXPECT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  // The editor is found as a child of the main window, and its box is found by the object name
  // msgDataLink.
  auto *editor = frmMainForm->findChild<DataLinkEditor *>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  auto *box = editor->findChild<QMessageBox *>(QStringLiteral("msgDataLink"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().startsWith(QStringLiteral("Строка подключения в файле ") +
                                     frmMainForm->dataLinkPath() + QStringLiteral(" повреждена")))
      << box->text().toStdString();
  editor->close();
}

TEST_F(MainWindowTest, ReconnectFillsTheBannerAndTheSortedTableList) {
  // The tables listed below come from sqliteDatabase(). The picker sorts them by name, including
  // the one with a space.
  sqliteDatabase();
  writeDataLink(QStringLiteral("Provider=SQLite;Data Source=demo.db;User ID=tester"));
  start();
  TfrmMainForm &w = *frmMainForm;
  reconnect();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(w.lblUser->text(), QStringLiteral("Пользователь:  tester"));
  // The banner shows the data link's Data Source, a backslash, then the schema name main.
  EXPECT_EQ(w.lblDB->text(), QStringLiteral("Текущая база:  demo.db\\main"));
  EXPECT_EQ(tablePicker(), (QStringList{"Alpha", "Order Lines", "Zeta"}));

  // A failing reconnect shows only its message and keeps the labels.
  writeDataLink(QStringLiteral("Provider=Nowhere.1;User ID=other"));
  reconnect();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, BoxKind::Message);
  EXPECT_EQ(messages[0].second,
            QStringLiteral("Не могу подсоедениться к базе данных. Проверьте наличия файла DB.udl "
                           "в каталоге программы и правильность данных в нем."));
  // The user label still shows the earlier user, not the one in the new data link.
  EXPECT_EQ(w.lblUser->text(), QStringLiteral("Пользователь:  tester"));
  EXPECT_FALSE(w.ADOConn.connected());
}

// The navigator is one stop of the Tab order, between the refresh button
// and the field chooser's, as a toolbar is: the arrow keys, Home and End
// move among its enabled buttons, Space presses one.
TEST_F(MainWindowTest, TabReachesTheRecordNavigatorAsOneStopWithArrowKeysInside) {
  sqliteDatabase();
  sqliteExec(programDir.file(QStringLiteral("demo.db")),
             "INSERT INTO Zeta (id) VALUES (1), (2), (3)");
  writeDataLink(QStringLiteral("Provider=SQLite;Data Source=demo.db"));
  start();
  TfrmMainForm &w = *frmMainForm;
  // Gives the focused widget's object name, or "(none)" when nothing has focus.
  const auto focused = [] {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                       : QStringLiteral("(none)");
  };
  const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  };
  // QApplication::focusWidget() reports focus only inside the active window, so the window is
  // activated first.
  w.activateWindow();

  // No result: nothing to move, Tab passes the navigator by.
  w.btnRefreshList->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), QStringLiteral("btnFields"));

  reconnect();
  w.cbTables->setCurrentIndex(w.cbTables->findText(QStringLiteral("Zeta")));
  refreshResult();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  // The navigator counts rows from 0, so 0 is the first of the three rows inserted above.
  ASSERT_EQ(w.qrList.recNo(), 0);
  w.btnRefreshList->setFocus(Qt::TabFocusReason);
  // Each key, then where the focus is and the current row.
  struct Step {
    const char *why;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *focus;
    int row;
  };
  // Each step runs from where the step before it left off. For example, Space on nbNext moves from
  // row 0 to row 1. Space on nbLast then reaches row 2, and since nbLast can no longer move, the
  // focus goes to nbPrior.
  const Step steps[] = {
      {"on the first row only next and last can move", Qt::Key_Tab, {}, "nbNext", 0},
      {"Space presses", Qt::Key_Space, {}, "nbNext", 1},
      {"the arrows move the focus", Qt::Key_Right, {}, "nbLast", 1},
      {"on the last row the focus goes to the nearest button that can move",
       Qt::Key_Space,
       {},
       "nbPrior",
       2},
      {"the buttons that cannot move are passed by", Qt::Key_Right, {}, "nbPrior", 2},
      {"Home", Qt::Key_Home, {}, "nbFirst", 2},
      {"on the first row again", Qt::Key_Space, {}, "nbNext", 0},
      {"End", Qt::Key_End, {}, "nbLast", 0},
      {"back", Qt::Key_Left, {}, "nbNext", 0},
      {"one stop: Tab leaves it", Qt::Key_Tab, {}, "btnFields", 0},
      {"Shift+Tab comes back to the button last used", Qt::Key_Backtab, Qt::ShiftModifier, "nbNext",
       0},
      {"and goes on to the control before", Qt::Key_Backtab, Qt::ShiftModifier, "btnRefreshList",
       0},
  };
  for (const Step &step : steps) {
    // SCOPED_TRACE adds the step's reason to any failure inside this pass of the loop.
    SCOPED_TRACE(step.why);
    press(step.key, step.modifiers);
    EXPECT_EQ(focused(), QLatin1String(step.focus));
    EXPECT_EQ(w.qrList.recNo(), step.row);
  }
  // A click moves the row and leaves the focus where it was.
  QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("nbLast")), Qt::LeftButton);
  EXPECT_EQ(w.qrList.recNo(), 2);
  EXPECT_EQ(focused(), QStringLiteral("btnRefreshList"));
}

TEST_F(MainWindowTest, UnreadableDataLinkAfterConnectKeepsTheLabelsAndTheConnection) {
  sqliteDatabase();
  writeDataLink(QStringLiteral("Provider=SQLite;Data Source=demo.db;User ID=tester"));
  start();
  TfrmMainForm &w = *frmMainForm;
  // Another program takes the file between the connect and the step after it.
  platform::ExclusiveFile holder;
  // The hook opens the data link exclusively and then runs the window's own handler. That handler
  // therefore finds the file locked right after the connection is made. holder keeps the lock
  // until the test ends.
  w.ADOConn.afterConnect = [&] {
    ASSERT_TRUE(holder.open(w.dataLinkPath()));
    w.ADOConnAfterConnect();
  };
  reconnect();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].second, QStringLiteral("Не могу прочитать файл DB.udl"));
  // The user label falls back to its bare caption. The connection stays open, and the three tables
  // are still listed.
  EXPECT_EQ(w.lblUser->text(), QStringLiteral("Пользователь:"));
  EXPECT_TRUE(w.ADOConn.connected());
  EXPECT_EQ(tablePicker().size(), 3);
}

// Combines the window fixture with a Backend parameter, so each backend runs the test once.
class PostgresReconnect : public WindowsFixture, public testing::WithParamInterface<Backend> {};

TEST_P(PostgresReconnect, ReachesTheServerAndFillsTheBanner) {
  QUILLON_REQUIRE_BACKEND(GetParam());
  // The data link adds the user quillon to the backend's own init string.
  const QString init = serverInitString(GetParam()) + QStringLiteral(";User ID=quillon");
  writeDataLink(init);
  start();
  TfrmMainForm &w = *frmMainForm;
  ASSERT_NO_THROW(w.ADOConn.open());
  // Old tables from an earlier run are dropped first. window_b is created before window_a, so the
  // expected order can only come from sorting.
  execOnConnection(QStringLiteral("DROP TABLE IF EXISTS window_b"));
  execOnConnection(QStringLiteral("DROP TABLE IF EXISTS window_a"));
  execOnConnection(QStringLiteral("CREATE TABLE window_b (n int)"));
  execOnConnection(QStringLiteral("CREATE TABLE window_a (n int)"));
  reconnect();
  ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  EXPECT_EQ(w.lblUser->text(), QStringLiteral("Пользователь:  quillon"));
  // The banner shows the data link's own Data Source (none for ODBC).
  EXPECT_TRUE(w.lblDB->text().startsWith(QStringLiteral("Текущая база:  ") +
                                         data::GetConnectionParam(init, "Data Source=") + "\\"))
      << w.lblDB->text().toStdString();
  EXPECT_TRUE(w.lblDB->text().endsWith(QStringLiteral("quillon_test")))
      << w.lblDB->text().toStdString();
  // indexOf gives -1 for a missing name. EXPECT_GE proves window_a is present, and EXPECT_LT then
  // puts window_b after it.
  const QStringList tables = tablePicker();
  EXPECT_LT(tables.indexOf("window_a"), tables.indexOf("window_b"));
  EXPECT_GE(tables.indexOf("window_a"), 0);
  execOnConnection(QStringLiteral("DROP TABLE window_a"));
  execOnConnection(QStringLiteral("DROP TABLE window_b"));
}

// Each backend from postgresBackends() becomes its own test, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Drivers, PostgresReconnect, testing::ValuesIn(postgresBackends()),
                         BackendName());

// The full stop is added only when the last character's code is above that of the full stop
// itself. 'g' and '?' get one; '.', ')' and '-' do not. An empty text stays empty.
TEST(GeneralErrorBox, AddsAFullStopOnlyAfterCharactersAboveIt) {
  EXPECT_EQ(generalErrorText(QStringLiteral("Table missing")), QStringLiteral("Table missing."));
  EXPECT_EQ(generalErrorText(QStringLiteral("Done.")), QStringLiteral("Done."));
  EXPECT_EQ(generalErrorText(QStringLiteral("What?")), QStringLiteral("What?."));
  EXPECT_EQ(generalErrorText(QStringLiteral("(x)")), QStringLiteral("(x)"));
  EXPECT_EQ(generalErrorText(QStringLiteral("a-")), QStringLiteral("a-"));
  EXPECT_EQ(generalErrorText(QString()), QString());
}

// guarded() catches the exception and shows its what() text as a GeneralError box, with the full
// stop added. The empty handler shows nothing, so exactly one text is caught. The override is
// cleared at the end so later tests see real boxes.
TEST(GeneralErrorBox, GuardShowsWhatEscapesAHandler) {
  QStringList shown;
  setMessageBoxOverride([&](BoxKind kind, const QString &text) {
    EXPECT_EQ(kind, BoxKind::GeneralError);
    shown << text;
    return Answer::Yes;
  });
  guarded([] { throw std::runtime_error("relation \"x\" does not exist"); });
  guarded([] {});
  setMessageBoxOverride({});
  EXPECT_EQ(shown, QStringList{QStringLiteral("relation \"x\" does not exist.")});
}

// Answers the next real message box with `action` once it is shown and
// remembers what it showed.
struct BoxSeen {
  // Caption, text, icon and button texts, as read from the shown box.
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
};

// seen is captured by reference, so it must outlive the box that the caller opens right after this
// call. ASSERT_NE inside the lambda leaves only the lambda.
void answerNextBox(BoxSeen &seen, std::function<void(QMessageBox *)> action) {
  QTimer::singleShot(0, [&seen, action] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton *button : box->buttons())
      seen.buttons << button->text();
    action(box);
  });
}

TEST(MessageBoxes, ConfirmationAnswersYesNoAndCancel) {
  BoxSeen seen;
  // Return presses the default button and gives Yes, Escape gives No, and closing the box gives
  // Cancel.
  answerNextBox(seen, [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
  EXPECT_EQ(confirm(QStringLiteral("Вы уверены ?")), Answer::Yes);
  EXPECT_EQ(seen.caption, QStringLiteral("Confirm"));
  EXPECT_EQ(seen.text, QStringLiteral("Вы уверены ?"));
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(seen.buttons, (QStringList{"&Yes", "&No"}));

  answerNextBox(seen, [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(confirm(QStringLiteral("Вы уверены ?")), Answer::No);
  answerNextBox(seen, [](QMessageBox *box) { box->close(); });
  EXPECT_EQ(confirm(QStringLiteral("Вы уверены ?")), Answer::Cancel);
}

TEST(MessageBoxes, PlainAndErrorBoxesCarryTheApplicationTitle) {
  BoxSeen seen;
  answerNextBox(seen, [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
  showMessage(QStringLiteral("Значение загружено из файла"));
  // The caption of a plain box is the application title. It is compared with the error box below
  // and must start with a capital.
  const QString title = seen.caption;
  EXPECT_FALSE(title.isEmpty());
  EXPECT_EQ(title.at(0), title.at(0).toUpper());
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.buttons.size(), 1);

  answerNextBox(seen, [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
  showGeneralError(QStringLiteral("Disk full"));
  EXPECT_EQ(seen.caption, title);
  // The error box shows the same title and a Critical icon, and it adds the full stop to the text.
  EXPECT_EQ(seen.text, QStringLiteral("Disk full."));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

// The title is the file name up to its first full stop, with a capital first letter and the rest
// lower case. QUILLON.EXE gives Quillon and blob.tool.bin gives Blob. .hidden gives an empty
// title, because the full stop comes first.
TEST(ApplicationTitle, FileNameUpToItsFirstFullStopWithOneCapital) {
  EXPECT_EQ(platform::applicationTitleFor(QStringLiteral("/usr/bin/quillon")),
            QStringLiteral("Quillon"));
  EXPECT_EQ(platform::applicationTitleFor(QStringLiteral("C:/Apps/QUILLON.EXE")),
            QStringLiteral("Quillon"));
  EXPECT_EQ(platform::applicationTitleFor(QStringLiteral("/opt/x/blob.tool.bin")),
            QStringLiteral("Blob"));
  EXPECT_EQ(platform::applicationTitleFor(QStringLiteral("/opt/.hidden")), QString());
}

} // namespace
