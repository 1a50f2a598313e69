#pragma once

#include <QList>
#include <QWidget>

namespace quillon::data {
class Query;
} // namespace quillon::data

namespace quillon::forms {

// Four picture buttons, nbFirst, nbPrior, nbNext and nbLast, that move a
// result to its first, prior, next and last row; each is enabled only where
// it can move the current row.
//
// The navigator is one stop of the Tab order, as a toolbar is: Tab reaches
// one of its enabled buttons (the one last used), the arrow keys, Home and
// End move the focus among them, Space presses the focused one. While no
// button can move the row, Tab passes it by.
class RecordNavigator : public QWidget {
  Q_OBJECT
public:
  RecordNavigator(data::Query &query, QWidget *parent);

  // The four buttons, first to last, for the window's Tab order; only the
  // one that stands for the navigator takes the focus by Tab.
  QList<QWidget *> buttons() const { return buttons_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void moveRow(void (data::Query::*goTo)());
  void updateButtons();
  // Makes the button at `index` the navigator's stop, moving the focus to
  // it when the navigator has the focus.
  void makeStop(int index);
  // The enabled button nearest to `index` in the direction `step` (from
  // `index` itself on); -1 when there is none.
  int enabledFrom(int index, int step) const;

  data::Query &query_;
  // First, prior, next, last.
  QList<QWidget *> buttons_;
  int stop_ = 2;
};

} // namespace quillon::forms
