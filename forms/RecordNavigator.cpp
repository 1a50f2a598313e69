/*
 * Builds the four move buttons from one table and keeps them in step with the query: each row or
 * layout change recomputes which buttons are enabled and which one is the navigator's single Tab
 * stop. Clicks run the query's move through guarded, so a failing move shows the general error
 * box. Key presses on the buttons come back through eventFilter, which moves the stop and the
 * focus among the enabled buttons.
 */
#include "forms/RecordNavigator.h"

#include "data/Query.h"
#include "forms/MessageBoxes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace quillon::forms {

RecordNavigator::RecordNavigator(data::Query &query, QWidget *parent)
    : QWidget(parent), query_(query) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  struct Step {
    const char *name;
    QStyle::StandardPixmap icon;
    const char16_t *hint;
    void (data::Query::*move)();
  };
  // The order here is the order of buttons_; updateButtons treats indexes 0 and 1 as backward
  // moves and 2 and 3 as forward ones.
  const Step steps[] = {
      {"nbFirst", QStyle::SP_MediaSkipBackward, u"Первая запись", &data::Query::first},
      {"nbPrior", QStyle::SP_MediaSeekBackward, u"Предыдущая запись", &data::Query::prior},
      {"nbNext", QStyle::SP_MediaSeekForward, u"Следующая запись", &data::Query::next},
      {"nbLast", QStyle::SP_MediaSkipForward, u"Последняя запись", &data::Query::last}};
  for (const Step &step : steps) {
    auto *button = new QPushButton(this);
    // A click leaves the focus where it was, as on a toolbar.
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(this);
    button->setObjectName(QLatin1String(step.name));
    button->setIcon(style()->standardIcon(step.icon));
    button->setToolTip(QString::fromUtf16(step.hint));
    button->setFixedSize(26, 25);
    // A focused button never becomes a dialog's default, so Enter does not press it.
    button->setAutoDefault(false);
    layout->addWidget(button);
    buttons_ << button;
    const auto goTo = step.move;
    connect(button, &QPushButton::clicked, this, [this, goTo] { moveRow(goTo); });
  }
  connect(&query_, &data::Query::currentRowChanged, this, &RecordNavigator::updateButtons);
  connect(&query_, &data::Query::layoutChanged, this, &RecordNavigator::updateButtons);
  updateButtons();
}

void RecordNavigator::moveRow(void (data::Query::*goTo)()) {
  data::Query &query = query_;
  guarded([&query, goTo] {
    if (query.active())
      (query.*goTo)();
  });
}

void RecordNavigator::updateButtons() {
  const int row = query_.recNo();
  const int last = query_.active() ? query_.recordCount() - 1 : -1;
  QList<bool> enabled;
  // Backward buttons need a row before this one and forward ones a row after it: with 5 records at
  // row 4, first and prior are enabled, next and last are not.
  for (int i = 0; i < buttons_.size(); ++i)
    enabled << (i < 2 ? row > 0 : row >= 0 && row < last);
  // A stop that goes out passes to the nearest button that stays, the
  // later one of two as near; the focus goes with it before the old one is
  // disabled, so that it stays in the navigator.
  int stop = stop_;
  // Example: with the stop at next (2) on the last row, distance 1 finds last (3) disabled and
  // prior (1) enabled, so prior becomes the stop. With nothing enabled, the stop stays where it
  // was.
  for (int distance = 1; !enabled[stop_] && distance < buttons_.size(); ++distance) {
    if (stop_ + distance < buttons_.size() && enabled[stop_ + distance]) {
      stop = stop_ + distance;
      break;
    }
    if (stop_ - distance >= 0 && enabled[stop_ - distance]) {
      stop = stop_ - distance;
      break;
    }
  }
  for (int i = 0; i < buttons_.size(); ++i)
    if (enabled[i])
      buttons_[i]->setEnabled(true);
  makeStop(stop);
  for (int i = 0; i < buttons_.size(); ++i)
    if (!enabled[i])
      buttons_[i]->setEnabled(false);
}

int RecordNavigator::enabledFrom(int index, int step) const {
  for (int i = index; i >= 0 && i < buttons_.size(); i += step)
    if (buttons_[i]->isEnabled())
      return i;
  return -1;
}

void RecordNavigator::makeStop(int index) {
  const bool focused = std::any_of(buttons_.begin(), buttons_.end(),
                                   [](const QWidget *button) { return button->hasFocus(); });
  stop_ = index;
  // Only the stop takes Tab; a disabled stop takes no focus at all, so Tab passes the navigator
  // by.
  for (int i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setFocusPolicy(i == stop_ ? Qt::TabFocus : Qt::NoFocus);
  if (focused && buttons_[stop_]->isEnabled() && !buttons_[stop_]->hasFocus())
    buttons_[stop_]->setFocus(Qt::OtherFocusReason);
}

bool RecordNavigator::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress || !buttons_.contains(watched))
    return QWidget::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  // Any modifier other than the keypad one leaves the key to the default handling.
  if (key->modifiers() & ~Qt::KeypadModifier)
    return QWidget::eventFilter(watched, event);
  const int at = int(buttons_.indexOf(watched));
  int to = -1;
  switch (key->key()) {
  case Qt::Key_Left:
  case Qt::Key_Up:
    // At the first button nothing lies to the left, so the focus stays.
    to = at > 0 ? enabledFrom(at - 1, -1) : -1;
    break;
  case Qt::Key_Right:
  case Qt::Key_Down:
    to = enabledFrom(at + 1, 1);
    break;
  case Qt::Key_Home:
    to = enabledFrom(0, 1);
    break;
  case Qt::Key_End:
    to = enabledFrom(int(buttons_.size()) - 1, -1);
    break;
  default:
    return QWidget::eventFilter(watched, event);
  }
  if (to >= 0)
    makeStop(to);
  // Navigation keys are taken even where no button lies in that direction, so they never reach the
  // widgets outside.
  return true;
}

} // namespace quillon::forms
