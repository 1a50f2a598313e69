/*
 * Shows a waiting line over a result area for one job: start makes a fresh cancel token and, for
 * Shown::Line, enables Escape and starts the delay timer whose timeout shows the line and a busy
 * cursor. cancel only cancels the token and changes the label; the line stays until ended drops
 * the token, stops the timer and hides it. The show delay is one value for the whole program, read
 * at each start and changed by setShowDelay.
 */
#include "forms/JobIndicator.h"

#include "data/session/ConnectionThread.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

namespace quillon::forms {

namespace {

std::chrono::milliseconds configuredDelay{500};

} // namespace

std::chrono::milliseconds JobIndicator::showDelay() {
  return configuredDelay;
}

void JobIndicator::setShowDelay(std::chrono::milliseconds delay) {
  configuredDelay = delay;
}

JobIndicator::JobIndicator(QWidget *window, QWidget *area)
    : QObject(window), window_(window), area_(area), line_(new QFrame(window)),
      label_(new QLabel(line_)), cancelButton_(new QPushButton(QStringLiteral("Отмена"), line_)),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), window)) {
  line_->setObjectName(QStringLiteral("pnlWaiting"));
  line_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  line_->setAutoFillBackground(true);
  label_->setObjectName(QStringLiteral("lblWaiting"));
  cancelButton_->setObjectName(QStringLiteral("btnCancelWaiting"));
  auto *layout = new QHBoxLayout(line_);
  layout->setContentsMargins(6, 2, 2, 2);
  layout->addWidget(label_, 1);
  layout->addWidget(cancelButton_);
  line_->hide();
  escape_->setEnabled(false);
  delay_.setSingleShot(true);
  connect(&delay_, &QTimer::timeout, this, &JobIndicator::show);
  connect(cancelButton_, &QPushButton::clicked, this, &JobIndicator::cancel);
  connect(escape_, &QShortcut::activated, this, &JobIndicator::cancel);
}

JobIndicator::~JobIndicator() {
  // A job still running when the indicator goes away is cancelled through its token.
  cancel();
}

std::shared_ptr<data::CancelToken> JobIndicator::start(const QString &what, Shown shown) {
  token_ = std::make_shared<data::CancelToken>();
  label_->setText(what + QStringLiteral("…"));
  cancelButton_->setEnabled(true);
  // For ByItsOwnDialog Escape stays off and no timer starts, so the line never appears.
  if (shown == Shown::Line) {
    escape_->setEnabled(true);
    delay_.start(showDelay());
  }
  emit runningChanged(true);
  return token_;
}

void JobIndicator::stepped(const QString &what) {
  // After a cancel the label keeps saying it is cancelling instead of showing later steps.
  if (token_ && !token_->cancelled())
    label_->setText(what + QStringLiteral("…"));
}

void JobIndicator::ended() {
  if (!token_)
    return;
  token_.reset();
  delay_.stop();
  escape_->setEnabled(false);
  // The cursor is unset only when the line was shown, since only show sets it.
  if (line_->isVisible()) {
    line_->hide();
    window_->unsetCursor();
  }
  emit runningChanged(false);
}

void JobIndicator::cancel() {
  if (!token_)
    return;
  token_->cancel();
  cancelButton_->setEnabled(false);
  label_->setText(QStringLiteral("Отмена…"));
}

bool JobIndicator::shown() const {
  return line_->isVisible();
}

void JobIndicator::show() {
  const QRect area = area_->geometry();
  // The line spans the top of the area's geometry and is at least 28 pixels tall, even when its
  // size hint is smaller.
  line_->setGeometry(area.left(), area.top(), area.width(), qMax(line_->sizeHint().height(), 28));
  line_->raise();
  line_->show();
  window_->setCursor(Qt::BusyCursor);
}

} // namespace quillon::forms
