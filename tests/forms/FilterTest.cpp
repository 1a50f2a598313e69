/*
 * Drives the filter window and its condition editor the way a user would, then checks that the
 * typed filter narrows the next refresh on SQLite and PostgreSQL. Both windows are modal, so the
 * command that opens them blocks. inFilterWindow and onEditor therefore queue their steps on
 * zero-delay timers, and those steps run inside the open window's event loop. Message boxes are
 * intercepted by an override that records each box in messages and replies with the answer field.
 * Every grid() call also checks that the visible cells match filter.rows.
 */
#include "forms/WindowsFixture.h"
#include "forms/uCondition.h"
#include "forms/uFilter.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;

namespace {

// Expected text of the box shown when the typed row limit fails to parse.
const QString kWrongLimit = QStringLiteral("Введите целое положительное число");
// Expected text of the confirmation asked before a condition row is deleted.
const QString kSure = QStringLiteral("Вы уверены ?");

// What the condition editor showed when it opened.
struct EditorShown {
  // Every item of the field combo box, in list order, captured before the reply touches anything.
  QStringList fields;
  QString field, op, value;
};

// The filter window and its condition editor, shown the way the user sees
// them: modally, from the main window's filter command.
class FilterTest : public WindowsFixture {
protected:
  // With the override in place, no message box ever blocks. Because answer is read when each box
  // appears, a test can change it between steps.
  void SetUp() override {
    WindowsFixture::SetUp();
    // Each box is appended to messages as a (kind, text) pair, so a test can count boxes and
    // compare their texts.
    setMessageBoxOverride([this](BoxKind kind, const QString &text) {
      messages.append({kind, text});
      return answer;
    });
  }

  // Runs the steps while the filter window is open; a window the steps
  // leave open is closed with "Закрыть" afterwards.
  void inFilterWindow(const std::function<void()> &steps) {
    // Shows that the timer fired while the window was open. If runCommand returned without running
    // the event loop, the ASSERT below fails instead of the steps being skipped silently.
    bool ran = false;
    // Queued before runCommand, so it runs only once the modal window's loop is spinning. The
    // frmFilter context drops the call if the window object is gone.
    QTimer::singleShot(0, frmFilter, [&] {
      ran = true;
      EXPECT_TRUE(QTest::qWaitForWindowActive(frmFilter));
      steps();
      // Without this close, runCommand would never return and the test would hang.
      if (frmFilter->isVisible())
        frmFilter->btnClose->click();
    });
    runCommand(frmMainForm->AShowFilter);
    // ASSERT_TRUE inside a void helper ends only this helper, not the calling test.
    ASSERT_TRUE(ran);
    EXPECT_FALSE(frmFilter->isVisible());
  }

  // Answers the condition editor the next time it opens; an editor the
  // answer leaves open is cancelled.
  void onEditor(const std::function<void(TfrmCondition &)> &reply, int attempts = 500) {
    // reply and attempts are captured by value because this lambda outlives the call: onEditor
    // returns at once, before any editor opens.
    QTimer::singleShot(0, frmCondition, [this, reply, attempts] {
      // Events run before the editor opens (waiting for the filter window),
      // so wait for it a while.
      if (!frmCondition->isVisible()) {
        // Re-queues itself up to 500 times. If the editor never shows, it gives up without a
        // failure, which is why tests also check editorOpenings.
        if (attempts > 0)
          onEditor(reply, attempts - 1);
        return;
      }
      ++editorOpenings;
      EXPECT_TRUE(QTest::qWaitForWindowActive(frmCondition));
      TfrmCondition &e = *frmCondition;
      // The snapshot is taken before reply runs, so shown holds what the editor preset on opening,
      // not what was typed.
      shown = {
          {}, e.cmbFields->currentText(), e.cmbCondition->currentText(), e.memValue->toPlainText()};
      for (int i = 0; i < e.cmbFields->count(); ++i)
        shown.fields << e.cmbFields->itemText(i);
      reply(e);
      // A reply that only types and leaves the editor open ends as a cancel, the same as pressing
      // "Отменить".
      if (e.isVisible())
        e.btnCloseCondition->click();
    });
  }

  // Types a condition into the editor and saves it with Enter.
  static std::function<void(TfrmCondition &)> typing(const QString &field, const QString &op,
                                                     const QStringList &valueLines) {
    // Copies its arguments, since the returned function is called later from onEditor's timer.
    return [=](TfrmCondition &e) {
      // Clears the editable line first so the typed field name replaces, rather than appends to,
      // any preset name.
      e.cmbFields->lineEdit()->clear();
      QTest::keyClicks(e.cmbFields, field);
      // An operator missing from the list gives findText -1, and setCurrentIndex(-1) leaves
      // nothing selected.
      e.cmbCondition->setCurrentIndex(e.cmbCondition->findText(op));
      e.memValue->clear();
      for (int i = 0; i < valueLines.size(); ++i) {
        // Return between lines puts a line break into the value. For example, {"'a", "b'"} is
        // typed as "'a", newline, "b'".
        if (i > 0)
          QTest::keyClick(e.memValue, Qt::Key_Return);
        QTest::keyClicks(e.memValue, valueLines[i]);
      }
      // Enter goes to the field box, not memValue, where it would only add a line. From the field
      // box it triggers the default button, "Сохранить".
      QTest::keyClick(e.cmbFields, Qt::Key_Return);
    };
  }

  // The grid's cells, checked against the filter state they show.
  QList<QStringList> grid() const {
    // Missing items read as empty strings, so a blank row compares equal to a state row of three
    // empty strings.
    QList<QStringList> cells;
    const QTableWidget *g = frmFilter->sgdFilter;
    for (int row = 0; row < g->rowCount(); ++row) {
      QStringList line;
      for (int column = 0; column < 3; ++column)
        line << (g->item(row, column) ? g->item(row, column)->text() : QString());
      cells << line;
    }
    QList<QStringList> state;
    for (const auto &row : frmFilter->filter.rows)
      state << QStringList{row.field, row.op, row.value};
    // Checked on every call, so any step that changes the grid without updating filter.rows, or
    // the reverse, fails here.
    EXPECT_EQ(cells, state) << "the grid and the filter state differ";
    return cells;
  }

  // A key pressed in the grid, once the window has the keyboard again.
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // After the editor closes, the filter window regains activation asynchronously. A key sent
    // before that may not reach the window's shortcuts.
    EXPECT_TRUE(QTest::qWaitForWindowActive(frmFilter));
    QTest::keyClick(frmFilter->sgdFilter, Qt::Key(key), modifiers);
  }

  void typeLimit(const QString &text) {
    // Replaces the box text without applying it. Only Apply, or Enter in the box, parses it into
    // filter.topCount.
    frmFilter->cmbTop->lineEdit()->clear();
    QTest::keyClicks(frmFilter->cmbTop, text);
  }

  void setFieldChooser(const QStringList &names) {
    // Replaces the main window's field chooser; the editor builds its field list from these names
    // each time it opens.
    frmMainForm->clbFields->clear();
    frmMainForm->clbFields->addItems(names);
  }

  // Reply given to every intercepted message box; Yes by default, so deletions go through unless a
  // test changes it.
  Answer answer = Answer::Yes;
  // Counts only editor openings that an onEditor reply actually handled.
  int editorOpenings = 0;
  EditorShown shown;
};

using Rows = QList<QStringList>;

TEST_F(FilterTest, FilterWindowLayout) {
  // start() is called before the window references are taken, since the windows exist only after
  // it.
  start();
  TfrmFilter &f = *frmFilter;
  inFilterWindow([&] {
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Quillon - фильтр"));
    EXPECT_EQ(f.size(), QSize(392, 273));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.pos(), QPoint(289, 125));
    EXPECT_EQ(f.pnlTop->geometry(), QRect(0, 0, 392, 37));
    EXPECT_EQ(f.pnlBottom->geometry(), QRect(0, 232, 392, 41));
    const QToolButton *speed[] = {f.SpeedButton1, f.SpeedButton2, f.SpeedButton3};
    const QAction *commands[] = {f.AAdd, f.AEdit, f.ADelete};
    for (int i = 0; i < 3; ++i) {
      // Buttons sit 24 px apart with width 23: x = 8, 32 and 56.
      EXPECT_EQ(speed[i]->geometry(), QRect(8 + 24 * i, 7, 23, 22));
      EXPECT_EQ(speed[i]->defaultAction(), commands[i]);
      EXPECT_FALSE(speed[i]->icon().isNull());
      EXPECT_EQ(speed[i]->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(f.AAdd->shortcut(), QKeySequence(Qt::Key_Insert));
    EXPECT_EQ(f.AEdit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Return));
    EXPECT_EQ(f.ADelete->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Первые"));
    EXPECT_EQ(f.Label1->pos(), QPoint(96, 8));
    EXPECT_EQ(f.Label2->text(), QStringLiteral("строк"));
    EXPECT_EQ(f.Label2->pos(), QPoint(216, 8));

    EXPECT_EQ(f.cmbTop->geometry().topLeft(), QPoint(144, 8));
    EXPECT_EQ(f.cmbTop->width(), 65);
    EXPECT_TRUE(f.cmbTop->isEditable());
    QStringList limits;
    for (int i = 0; i < f.cmbTop->count(); ++i)
      limits << f.cmbTop->itemText(i);
    EXPECT_EQ(limits, QStringList({"1", "10", "100", "1000"}));
    EXPECT_EQ(f.cmbTop->currentText(), "10");
    // The preset "10" in the box matches the limit already held in the filter state.
    EXPECT_EQ(f.filter.topCount, 10u);

    const QTableWidget *g = f.sgdFilter;
    EXPECT_EQ(g->geometry(), QRect(8, 48, 377, 177));
    ASSERT_EQ(g->columnCount(), 3);
    EXPECT_EQ(g->horizontalHeaderItem(0)->text(), QStringLiteral("Поле"));
    EXPECT_EQ(g->horizontalHeaderItem(1)->text(), QStringLiteral("Условие"));
    EXPECT_EQ(g->horizontalHeaderItem(2)->text(), QStringLiteral("Значение"));
    EXPECT_EQ(g->columnWidth(0), 98);
    EXPECT_EQ(g->columnWidth(1), 59);
    EXPECT_EQ(g->columnWidth(2), 213);
    EXPECT_EQ(g->rowHeight(0), 16);
    EXPECT_EQ(g->horizontalHeader()->height(), 16);
    EXPECT_FALSE(g->verticalHeader()->isVisible());
    EXPECT_TRUE(g->showGrid());
    EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    // An empty filter still shows one blank row, and filter.rows holds a matching blank row.
    EXPECT_EQ(grid(), Rows({{"", "", ""}}));

    const struct {
      QPushButton *button;
      const char *caption;
      int x;
    } buttons[] = {{f.btnHelp, "Справка ...", 8},
                   {f.btnApplay, "Применить", 232},
                   {f.btnClose, "Закрыть", 312}};
    for (const auto &b : buttons) {
      EXPECT_EQ(b.button->text(), QString::fromUtf8(b.caption));
      EXPECT_EQ(b.button->geometry(), QRect(b.x, 8, 75, 25));
    }
    EXPECT_TRUE(f.btnApplay->isDefault());
    EXPECT_FALSE(f.btnClose->isDefault());

    // Tab order: the limit, the grid, then the buttons left to right.
    f.cmbTop->setFocus();
    // Five Tabs visit all five stops and wrap back to cmbTop, which closes the cycle.
    QList<QWidget *> order{QApplication::focusWidget()};
    for (int i = 0; i < 5; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << QApplication::focusWidget();
    }
    EXPECT_EQ(order, (QList<QWidget *>{f.cmbTop, f.sgdFilter, f.btnHelp, f.btnApplay, f.btnClose,
                                       f.cmbTop}));
    // Moved by the user, the window shows there again.
    f.move(300, 200);
  });
  // A second opening of the window keeps the position the user moved it to.
  inFilterWindow([&] { EXPECT_EQ(f.pos(), QPoint(300, 200)); });
}

TEST_F(FilterTest, ConditionEditorLayout) {
  start();
  TfrmCondition &e = *frmCondition;
  // The operator box shows "<" before the editor has ever been opened.
  EXPECT_EQ(e.cmbCondition->currentText(), "<");
  inFilterWindow([&] {
    onEditor([&](TfrmCondition &) {
      EXPECT_EQ(e.windowTitle(), QStringLiteral("Редактирование условия"));
      EXPECT_EQ(e.size(), QSize(295, 167));
      EXPECT_EQ(e.minimumSize(), e.maximumSize());
      EXPECT_EQ(e.pos(), QPoint(245, 139));
      EXPECT_TRUE(e.isModal());
      EXPECT_EQ(e.Label1->text(), QStringLiteral("Поле"));
      EXPECT_EQ(e.Label1->pos(), QPoint(8, 8));
      EXPECT_EQ(e.Label2->text(), QStringLiteral("Условие"));
      EXPECT_EQ(e.Label2->pos(), QPoint(8, 32));
      EXPECT_EQ(e.Label3->text(), QStringLiteral("Значение"));
      EXPECT_EQ(e.Label3->pos(), QPoint(8, 56));
      EXPECT_EQ(e.cmbFields->geometry().topLeft(), QPoint(64, 8));
      EXPECT_EQ(e.cmbFields->width(), 225);
      EXPECT_TRUE(e.cmbFields->isEditable());
      EXPECT_EQ(e.cmbCondition->geometry().topLeft(), QPoint(64, 32));
      EXPECT_EQ(e.cmbCondition->width(), 73);
      EXPECT_FALSE(e.cmbCondition->isEditable());
      QStringList operators;
      for (int i = 0; i < e.cmbCondition->count(); ++i)
        operators << e.cmbCondition->itemText(i);
      EXPECT_EQ(operators, QStringList({"<", "<=", "<>", "=", ">", ">=", "IN", "LIKE"}));
      EXPECT_EQ(e.memValue->geometry(), QRect(8, 72, 281, 57));
      EXPECT_EQ(e.btnCloseCondition->text(), QStringLiteral("Отменить"));
      EXPECT_EQ(e.btnCloseCondition->geometry(), QRect(216, 136, 73, 25));
      EXPECT_EQ(e.btnOk->text(), QStringLiteral("Сохранить"));
      EXPECT_EQ(e.btnOk->geometry(), QRect(136, 136, 75, 25));
      EXPECT_TRUE(e.btnOk->isDefault());

      // The editor opens with the keyboard in the field box.
      EXPECT_EQ(QApplication::focusWidget(), e.cmbFields);
      QList<QWidget *> order{e.cmbFields};
      for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
      }
      EXPECT_EQ(order, (QList<QWidget *>{e.cmbFields, e.cmbCondition, e.memValue,
                                         e.btnCloseCondition, e.btnOk, e.cmbFields}));
      // Escape cancels, even from the value box.
      QTest::keyClick(e.memValue, Qt::Key_Escape);
      EXPECT_FALSE(e.isVisible());
    });
    // Insert triggers AAdd through its shortcut. onEditor must be queued before this key, since
    // the editor's modal loop starts inside it.
    key(Qt::Key_Insert);
  });
  // The cancelled Add stored nothing, so the grid stays at its single blank row.
  EXPECT_EQ(editorOpenings, 1);
  EXPECT_EQ(grid(), Rows({{"", "", ""}}));
}

TEST_F(FilterTest, RowLimitParsesOnApplyAndAlwaysCloses) {
  start();
  TfrmFilter &f = *frmFilter;
  const struct {
    const char *typed;
    bool accepted;
    quint32 limit;
  } cases[] = {
      {" 100", true, 100},
      {"100 ", false, 100},
      {"$10", true, 16},
      {"abc", false, 16},
      {"0", true, 0},
      {"-5", false, 0},
      {"4294967291", false, 0},
      {"2147483647", true, 2147483647u},
      {"2147483648", false, 2147483647u},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    messages.clear();
    inFilterWindow([&] {
      typeLimit(QString::fromUtf8(c.typed));
      // Apply closes the window whether or not the text parses.
      QTest::mouseClick(f.btnApplay, Qt::LeftButton);
      EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(f.filter.topCount, c.limit);
    if (c.accepted) {
      EXPECT_TRUE(messages.isEmpty());
    } else {
      ASSERT_EQ(messages.size(), 1);
      // A failed parse shows exactly one box, of kind Message.
      EXPECT_EQ(messages[0], std::make_pair(BoxKind::Message, kWrongLimit));
    }
    // The box keeps what was typed, applied or not.
    inFilterWindow([&] { EXPECT_EQ(f.cmbTop->currentText(), QString::fromUtf8(c.typed)); });
  }
}

TEST_F(FilterTest, FailedLimitSendsTheFocusBackToTheBox) {
  start();
  TfrmFilter &f = *frmFilter;
  inFilterWindow([&] {
    typeLimit("x1");
    f.sgdFilter->setFocus();
    // Called directly rather than through the button. It returns true in both cases here, so the
    // outcome is read from focus, messages and topCount instead.
    EXPECT_TRUE(f.ApplyTopCount());
    EXPECT_EQ(messages.size(), 1);
    // On failure the focus moves to the limit box and the window stays open.
    EXPECT_EQ(QApplication::focusWidget(), f.cmbTop);
    EXPECT_TRUE(f.isVisible());

    typeLimit("7");
    f.sgdFilter->setFocus();
    EXPECT_TRUE(f.ApplyTopCount());
    EXPECT_EQ(f.filter.topCount, 7u);
    // On success the focus stays where it was.
    EXPECT_EQ(QApplication::focusWidget(), f.sgdFilter);
    EXPECT_EQ(messages.size(), 1);
  });
}

TEST_F(FilterTest, CancelNeverAppliesTheLimitAndKeepsTheConditions) {
  start();
  TfrmFilter &f = *frmFilter;
  // The three ways of closing without Apply: the button, Escape in the grid, and close().
  const std::function<void()> closings[] = {
      [&] { QTest::mouseClick(f.btnClose, Qt::LeftButton); },
      [&] { QTest::keyClick(f.sgdFilter, Qt::Key_Escape); },
      [&] { f.close(); },
  };
  int conditions = 0;
  for (const auto &closeWindow : closings) {
    inFilterWindow([&] {
      // ++conditions runs when the reply is built, so the three openings store values 1, 2 and 3.
      onEditor(typing("ID", "=", {QString::number(++conditions)}));
      key(Qt::Key_Insert);
      // An unparsable limit that is never applied, so no box should appear.
      typeLimit("abc");
      closeWindow();
      EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(f.filter.topCount, 10u);
    // Conditions are stored as soon as the editor saves, so each one survives the cancelled
    // window.
    EXPECT_EQ(f.filter.rows.size(), conditions);
  }
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(grid(), Rows({{"ID", "=", "1"}, {"ID", "=", "2"}, {"ID", "=", "3"}}));
}

TEST_F(FilterTest, EnterInTheLimitBoxAppliesOrCloses) {
  start();
  TfrmFilter &f = *frmFilter;
  inFilterWindow([&] {
    // The list dropped down: the highlighted item is applied and the
    // window stays.
    typeLimit("5");
    f.cmbTop->showPopup();
    ASSERT_TRUE(f.cmbTop->view()->isVisible());
    // Row 2 of the popup is the list item "100"; Enter on it both selects and applies that item.
    f.cmbTop->view()->setCurrentIndex(f.cmbTop->model()->index(2, 0));
    QTest::keyClick(f.cmbTop->view(), Qt::Key_Return);
    EXPECT_FALSE(f.cmbTop->view()->isVisible());
    EXPECT_EQ(f.cmbTop->currentText(), "100");
    EXPECT_EQ(f.filter.topCount, 100u);
    EXPECT_TRUE(f.isVisible());

    // The list closed: Enter is "Применить".
    typeLimit("$20");
    // With the list closed, Enter acts as Apply and closes the window. "$20" is read as 32.
    QTest::keyClick(f.cmbTop, Qt::Key_Return);
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(frmFilter->filter.topCount, 32u);
  EXPECT_TRUE(messages.isEmpty());

  inFilterWindow([&] {
    // A failed parse with the list down keeps the window open.
    typeLimit("-1");
    f.cmbTop->showPopup();
    // With no highlighted item, Enter falls back to parsing the typed "-1", which fails.
    f.cmbTop->view()->setCurrentIndex(QModelIndex());
    QTest::keyClick(f.cmbTop->view(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.cmbTop->currentText(), "-1");
  });
  EXPECT_EQ(f.filter.topCount, 32u);
  // The typed texts never join the list.
  EXPECT_EQ(f.cmbTop->count(), 4);
}

TEST_F(FilterTest, AddFillsTheFirstRowThenAppendsAndOffersTheChoosersFields) {
  start();
  // The editor lists these names sorted case-insensitively: "ID", "Kind", "name".
  setFieldChooser({"name", "ID", "Kind"});
  inFilterWindow([&] {
    onEditor(typing("ID", "=", {"5"}));
    key(Qt::Key_Insert);
    EXPECT_EQ(shown.fields, QStringList({"ID", "Kind", "name"}));
    EXPECT_EQ(shown.field, "");
    // The operator preset for Add is "=", and the field and value start empty.
    EXPECT_EQ(shown.op, "=");
    EXPECT_EQ(shown.value, "");
    // The first Add fills the blank first row instead of appending after it.
    EXPECT_EQ(grid(), Rows({{"ID", "=", "5"}}));

    // The list follows the chooser at every opening; nothing typed before
    // shows again.
    setFieldChooser({"b", "A"});
    onEditor(typing("Name", "LIKE", {"'a%'"}));
    // SpeedButton1 carries AAdd, as the layout test shows.
    QTest::mouseClick(frmFilter->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(shown.fields, QStringList({"A", "b"}));
    EXPECT_EQ(shown.field, "");
    EXPECT_EQ(shown.value, "");
    EXPECT_EQ(grid(), Rows({{"ID", "=", "5"}, {"Name", "LIKE", "'a%'"}}));
    // The appended row becomes the current row.
    EXPECT_EQ(frmFilter->sgdFilter->currentRow(), 1);

    // A value on two lines, and an IN list.
    onEditor(typing("Memo", "=", {"'a", "b'"}));
    key(Qt::Key_Insert);
    onEditor(typing("Kind", "IN", {"1,2"}));
    key(Qt::Key_Insert);
    // The two-line value is stored with a space where the line break was, and the IN list "1,2" is
    // stored wrapped in parentheses.
    EXPECT_EQ(grid(), Rows({{"ID", "=", "5"},
                            {"Name", "LIKE", "'a%'"},
                            {"Memo", "=", "'a b'"},
                            {"Kind", "IN", "(1,2)"}}));
  });
  EXPECT_EQ(editorOpenings, 4);
}

TEST_F(FilterTest, AddThatStoresNothingLeavesNoBlankRow) {
  start();
  inFilterWindow([&] {
    // Cancelled on an empty filter: row 1 stays blank.
    onEditor([](TfrmCondition &e) { QTest::keyClicks(e.cmbFields, "ID"); });
    key(Qt::Key_Insert);
    EXPECT_EQ(grid(), Rows({{"", "", ""}}));

    onEditor(typing("ID", ">", {"1"}));
    key(Qt::Key_Insert);
    // Cancelled, closed by the close box, saved without a field name: the
    // added row goes again.
    onEditor([](TfrmCondition &e) { QTest::keyClick(e.memValue, Qt::Key_Escape); });
    key(Qt::Key_Insert);
    onEditor([](TfrmCondition &e) { e.close(); });
    key(Qt::Key_Insert);
    onEditor(typing("", "=", {"5"}));
    key(Qt::Key_Insert);
    EXPECT_EQ(editorOpenings, 5);
    EXPECT_EQ(grid(), Rows({{"ID", ">", "1"}}));
  });
}

TEST_F(FilterTest, EditPresetsTheRowAndStoresOnlyOnSave) {
  start();
  // Rows are written straight into the state before the window opens; the window shows them when
  // it opens.
  frmFilter->filter.rows = {{"ID", ">=", "1"}, {"Kind", "IN", "(1,2)"}, {"Name", "=", "'x'"}};
  TfrmFilter &f = *frmFilter;
  inFilterWindow([&] {
    f.sgdFilter->setCurrentCell(1, 0);
    onEditor(typing("Kind", "<>", {"3"}));
    // Alt+Return is AEdit's shortcut; the editor opens preset with row 1's field, operator and
    // value.
    key(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(shown.field, "Kind");
    EXPECT_EQ(shown.op, "IN");
    EXPECT_EQ(shown.value, "(1,2)");
    EXPECT_EQ(grid()[1], QStringList({"Kind", "<>", "3"}));

    // Cancel leaves the row as it was.
    onEditor([](TfrmCondition &e) {
      QTest::keyClicks(e.memValue, "999");
      QTest::mouseClick(e.btnCloseCondition, Qt::LeftButton);
    });
    // SpeedButton2 carries AEdit.
    QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(grid()[1], QStringList({"Kind", "<>", "3"}));

    // A double-click edits the row it lands on; "Сохранить" stores.
    const QRect third = f.sgdFilter->visualRect(f.sgdFilter->model()->index(2, 2));
    onEditor([](TfrmCondition &e) {
      e.memValue->setPlainText("'y'");
      QTest::mouseClick(e.btnOk, Qt::LeftButton);
    });
    // A single click first makes row 2 current; the double-click then opens the editor on that
    // row.
    QTest::mouseClick(f.sgdFilter->viewport(), Qt::LeftButton, {}, third.center());
    QTest::mouseDClick(f.sgdFilter->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(shown.value, "'x'");
    EXPECT_EQ(grid(), Rows({{"ID", ">=", "1"}, {"Kind", "<>", "3"}, {"Name", "=", "'y'"}}));
    EXPECT_EQ(f.sgdFilter->currentRow(), 2);
  });
  // Three openings: the Alt+Return edit, the cancelled edit and the double-click edit.
  EXPECT_EQ(editorOpenings, 3);
}

TEST_F(FilterTest, EditOnTheBlankFirstRowFillsIt) {
  start();
  inFilterWindow([&] {
    onEditor(typing("ID", "<", {"3"}));
    key(Qt::Key_Return, Qt::AltModifier);
    // The blank row names no operator, so none is selected.
    EXPECT_EQ(shown.op, "");
    // Saving fills the blank row in place rather than adding a second row.
    EXPECT_EQ(grid(), Rows({{"ID", "<", "3"}}));
  });
}

TEST_F(FilterTest, DeleteAsksAndOnlyYesDeletes) {
  start();
  TfrmFilter &f = *frmFilter;
  f.filter.rows = {{"a", "=", "1"}, {"b", "=", "2"}, {"c", "=", "3"}};
  inFilterWindow([&] {
    f.sgdFilter->setCurrentCell(1, 0);
    // Neither No nor Cancel deletes a row; each still shows one confirmation box.
    for (const Answer a : {Answer::No, Answer::Cancel}) {
      answer = a;
      key(Qt::Key_Delete, Qt::ShiftModifier);
    }
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], std::make_pair(BoxKind::Confirmation, kSure));
    EXPECT_EQ(grid().size(), 3);

    // The rows below move up.
    answer = Answer::Yes;
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(grid(), Rows({{"a", "=", "1"}, {"c", "=", "3"}}));
    // After deleting row 1, "c" moves up into row 1 and the current row index stays 1.
    EXPECT_EQ(f.sgdFilter->currentRow(), 1);
    // The last row: the one above becomes current.
    QTest::mouseClick(f.SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(grid(), Rows({{"a", "=", "1"}}));
    EXPECT_EQ(f.sgdFilter->currentRow(), 0);
    // The only row is emptied, not removed, and the next Add fills it.
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(grid(), Rows({{"", "", ""}}));
    EXPECT_FALSE(f.filter.hasConditions());
    onEditor(typing("d", "=", {"4"}));
    key(Qt::Key_Insert);
    EXPECT_EQ(grid(), Rows({{"d", "=", "4"}}));
  });
  // Five confirmations in all: two declined and three accepted.
  EXPECT_EQ(messages.size(), 5);
}

TEST_F(FilterTest, CommandKeysWorkFromTheLimitBox) {
  start();
  TfrmFilter &f = *frmFilter;
  f.filter.rows = {{"a", "=", "1"}, {"b", "=", "2"}};
  inFilterWindow([&] {
    typeLimit("123");
    f.cmbTop->lineEdit()->selectAll();
    // Shift+Delete reaches ADelete even while the box text is selected. The row is deleted, and
    // the box text, checked below, is not.
    QTest::keyClick(f.cmbTop, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(grid(), Rows({{"b", "=", "2"}}));
    EXPECT_EQ(f.cmbTop->currentText(), "123");
    onEditor(typing("c", "=", {"3"}));
    // Insert from the limit box likewise opens the editor for Add.
    QTest::keyClick(f.cmbTop, Qt::Key_Insert);
    EXPECT_EQ(grid(), Rows({{"b", "=", "2"}, {"c", "=", "3"}}));
  });
  EXPECT_EQ(editorOpenings, 1);
}

TEST_F(FilterTest, HelpOpensTheHelpFileAndIgnoresTheOutcome) {
  start();
  // Makes the shell request report failure; no error box and no closing of the window may follow.
  shellResult = false;
  inFilterWindow([&] {
    QTest::mouseClick(frmFilter->btnHelp, Qt::LeftButton);
    EXPECT_TRUE(frmFilter->isVisible());
  });
  ASSERT_EQ(shellRequests.size(), 1);
  // The request is issued with the filter window as owner, for Readme.txt with no parameters and a
  // normal window.
  EXPECT_EQ(shellRequests[0].owner, frmFilter);
  EXPECT_EQ(shellRequests[0].file, QStringLiteral("Readme.txt"));
  EXPECT_TRUE(shellRequests[0].parameters.isEmpty());
  EXPECT_EQ(shellRequests[0].show, platform::ShowCommand::Normal);
  EXPECT_TRUE(messages.isEmpty());
}

// The filter typed in the window narrows the next refresh: on the demo
// database, and on the live PostgreSQL server with the same rows.
class FilterRefreshTest : public FilterTest, public testing::WithParamInterface<Backend> {
protected:
  // A PostgreSQL run builds its own filter_docs table. The other backend builds demo.db with the
  // demo tool, waiting up to 60 s for it, and reads Docs.
  void SetUp() override {
    FilterTest::SetUp();
    QUILLON_REQUIRE_BACKEND(GetParam());
    if (isPostgres(GetParam())) {
      writeServerDataLink(GetParam());
      table = QStringLiteral("filter_docs");
    } else {
      QProcess tool;
      tool.start(QStringLiteral(QUILLON_MAKE_DEMO_DB), {programDir.file("demo.db")});
      ASSERT_TRUE(tool.waitForFinished(60000));
      ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
      writeDataLink(QStringLiteral("Provider=SQLite;Data Source=demo.db"));
      table = QStringLiteral("Docs");
    }
    // start() runs only after the data link file has been written, so the connection uses it.
    start();
    w = frmMainForm;
    if (isPostgres(GetParam())) {
      // Opened here because the table must exist before reconnect() lists the tables. The eleven
      // rows mirror Docs.
      w->ADOConn.open();
      exec("DROP TABLE IF EXISTS filter_docs");
      exec("CREATE TABLE filter_docs (id serial primary key, name varchar(50), "
           "kind varchar(20), counter integer)");
      // Kinds and counters as in the demo database's Docs.
      exec("INSERT INTO filter_docs (name, kind, counter) VALUES ('Landscape', 'JPEG', 12), "
           "('Chart', 'GIF', 7), ('Face', 'BMP', 42), ('House', 'WMF', 3), "
           "('Quill', 'ICO', 1), ('Flower', 'PNG', 0), ('Letter', 'RTF', 5), "
           "('Russian text', 'Text', 8), ('English text', 'Text', 9), "
           "('Nothing', 'NULL', -1), ('Empty', 'Empty', 0)");
    }
    reconnect();
    const int index = w->cbTables->findText(table);
    ASSERT_GE(index, 0);
    w->cbTables->setCurrentIndex(index);
    // gtest evaluates the streamed text only when the assertion fails, so messages[0] is read only
    // when messages is not empty.
    ASSERT_TRUE(messages.isEmpty()) << messages[0].second.toStdString();
  }

  void TearDown() override {
    // The list query is closed first so it is no longer open on filter_docs when the table is
    // dropped. Nothing is dropped when the connection is down.
    if (w && isPostgres(GetParam()) && w->ADOConn.connected()) {
      w->qrList.close();
      exec("DROP TABLE IF EXISTS filter_docs");
    }
    FilterTest::TearDown();
  }

  void exec(const char *sql) { execOnConnection(QString::fromUtf8(sql)); }

  // The values of one column over the shown rows, sorted.
  QStringList refreshAndRead(const QString &column) {
    // F5 on the table box refreshes the list; waitForJobs lets the refresh finish before the rows
    // are read.
    QTest::keyClick(w->cbTables, Qt::Key_F5);
    waitForJobs();
    EXPECT_TRUE(messages.isEmpty()) << (messages.isEmpty() ? "" : messages[0].second.toStdString());
    QStringList values;
    // An inactive query yields an empty list rather than reading fields.
    if (!w->qrList.active())
      return values;
    const data::Field &field = w->qrList.fieldByName(column);
    for (int row = 0; row < w->qrList.recordCount(); ++row) {
      w->qrList.moveTo(row);
      values << QString::fromUtf8(field.asString());
    }
    // The values are sorted as text, so "12" comes before "7".
    values.sort();
    return values;
  }

  QString table;
  TfrmMainForm *w = nullptr;
};

TEST_P(FilterRefreshTest, TypedConditionsAndLimitReachTheDatabase) {
  // Ten of the eleven rows show with no conditions, since the default limit of 10 already applies.
  EXPECT_EQ(refreshAndRead("counter").size(), 10);
  QStringList fields;
  for (int i = 0; i < w->clbFields->count(); ++i)
    fields << w->clbFields->item(i)->text();
  // Sorted the same way the editor sorts its field list.
  fields.sort(Qt::CaseInsensitive);

  inFilterWindow([&] {
    onEditor(typing("Counter", ">", {"5"}));
    key(Qt::Key_Insert);
    // Typed but not applied, because the window is then closed with "Закрыть".
    typeLimit("3");
  });
  // Closed with "Закрыть": the condition counts, the limit does not.
  EXPECT_EQ(shown.fields, fields);
  // counter > 5 keeps 12, 7, 42, 8 and 9, shown in text order.
  EXPECT_EQ(refreshAndRead("counter"), QStringList({"12", "42", "7", "8", "9"}));

  inFilterWindow([&] {
    // The value spans two lines. Together with counter > 5 this leaves JPEG, GIF and BMP, three
    // rows, cut to 2 by the limit applied with Enter.
    onEditor(typing("Kind", "IN", {"'JPEG',", "'GIF', 'BMP'"}));
    key(Qt::Key_Insert);
    typeLimit("2");
    QTest::keyClick(frmFilter->cmbTop, Qt::Key_Return);
  });
  const QStringList limited = refreshAndRead("kind");
  EXPECT_EQ(limited.size(), 2);
  for (const QString &kind : limited)
    EXPECT_TRUE(QStringList({"JPEG", "GIF", "BMP"}).contains(kind)) << kind.toStdString();

  // The filter off: neither the limit nor the conditions.
  runCommand(w->ARunFilter);
  EXPECT_EQ(refreshAndRead("counter").size(), 11);
  runCommand(w->ARunFilter);

  // Deleted down to the one emptied row: only the limit is left.
  inFilterWindow([&] {
    // Two deletions, each confirmed with the default Yes, leave only the emptied row. The limit of
    // 2 still applies.
    QTest::mouseClick(frmFilter->SpeedButton3, Qt::LeftButton);
    QTest::mouseClick(frmFilter->SpeedButton3, Qt::LeftButton);
  });
  ASSERT_EQ(messages.size(), 2);
  messages.clear();
  EXPECT_EQ(refreshAndRead("counter").size(), 2);
}

// Runs the refresh suite once for each backend that sqliteAndPostgres() returns.
INSTANTIATE_TEST_SUITE_P(Backends, FilterRefreshTest, testing::ValuesIn(sqliteAndPostgres()),
                         BackendName());

} // namespace
