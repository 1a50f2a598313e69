#include "forms/TransferProgress.h"

#include "data/DataError.h"
#include "forms/JobIndicator.h"
#include "platform/ApplicationTitle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

namespace quillon::forms {

namespace {

constexpr int kSteps = 1000;
constexpr int kPollMs = 50;
// A cancel request that reached the server between two statements is lost:
// it is sent again while the transfer runs on.
constexpr int kCancelRepeatMs = 1000;

std::chrono::milliseconds configuredDelay{500};

bool isUserInput(const QEvent &event) {
  switch (event.type()) {
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
  case QEvent::ContextMenu:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
    return true;
  case QEvent::Close:
    return event.spontaneous(); // the window manager's close button
  default:
    return false;
  }
}

} // namespace

// A progress dialog that Escape and the window's close button cancel
// without hiding it: it stays until the transfer has stopped.
class ProgressWindow : public QProgressDialog {
public:
  using QProgressDialog::QProgressDialog;

protected:
  void reject() override { emit canceled(); }
  void closeEvent(QCloseEvent *event) override {
    event->ignore();
    emit canceled();
  }
};

std::chrono::milliseconds TransferProgress::showDelay() {
  return configuredDelay;
}

void TransferProgress::setShowDelay(std::chrono::milliseconds delay) {
  configuredDelay = delay;
}

void TransferProgress::run(data::Connection &connection, JobIndicator &jobs, QWidget *parent,
                           const QString &label, const MakeWork &make, Done done) {
  auto progress = std::unique_ptr<TransferProgress>(new TransferProgress(jobs, parent, label));
  progress->token_ = jobs.start(label, JobIndicator::Shown::ByItsOwnDialog);
  data::SplitWork work;
  try {
    work = make(progress->hooks());
  } catch (...) {
    jobs.ended();
    done(std::current_exception());
    return;
  }
  // Owned by the parent from here on, and gone once the work has ended.
  progress.release()->start(connection, std::move(work), std::move(done));
}

TransferProgress::TransferProgress(JobIndicator &jobs, QWidget *parent, QString label)
    : QObject(parent), jobs_(jobs), parent_(parent), label_(std::move(label)) {}

TransferProgress::~TransferProgress() {
  delete dialog_.data();
  letInputThrough();
}

void TransferProgress::letInputThrough() {
  if (!inputBlocked_)
    return;
  inputBlocked_ = false;
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

data::TransferHooks TransferProgress::hooks() const {
  data::TransferHooks hooks;
  // The window's own cancel (its closing) reaches the token alone.
  hooks.observer = [shared = shared_, token = token_](qint64 done, qint64 total) {
    shared->done = done;
    shared->total = total;
    if (shared->state == CancelRequested || token->cancelled())
      throw data::TransferCancelled();
  };
  hooks.committing = [shared = shared_, token = token_] {
    if (token->cancelled())
      throw data::TransferCancelled();
    int expected = Running;
    if (!shared->state.compare_exchange_strong(expected, Committing) && expected == CancelRequested)
      throw data::TransferCancelled();
  };
  return hooks;
}

void TransferProgress::start(data::Connection &connection, data::SplitWork work, Done done) {
  started_.start();
  running_ = true;
  data::ConnectionThread::Job job{label_, std::move(work.onThread)};
  job.done = [this, then = std::move(work.then),
              done = std::move(done)](std::exception_ptr failure) {
    if (!failure) {
      try {
        then();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    ended(failure, done);
  };
  job.context = this;
  job.chain = token_;
  connection.post(std::move(job), data::Connection::Limit::None);

  connect(&poll_, &QTimer::timeout, this, [this, repeat = 0]() mutable {
    if (!dialog_ && started_.elapsed() >= showDelay().count())
      showDialog();
    if (dialog_)
      updateDialog();
    if (shared_->state == CancelRequested && ++repeat % (kCancelRepeatMs / kPollMs) == 0)
      token_->interruptAgain();
  });
  poll_.start(kPollMs);
  if (showDelay().count() <= 0) {
    showDialog();
    return;
  }
  inputBlocked_ = true;
  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

bool TransferProgress::eventFilter(QObject *watched, QEvent *event) {
  if (!isUserInput(*event))
    return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride)
    event->accept(); // no shortcut fires either
  return true;
}

void TransferProgress::ended(std::exception_ptr failure, const Done &done) {
  running_ = false;
  poll_.stop();
  letInputThrough();
  delete dialog_.data();
  jobs_.ended();
  // However the work was stopped, it is a cancel to the caller.
  if (failure && (shared_->state == CancelRequested || token_->cancelled()))
    failure = std::make_exception_ptr(data::TransferCancelled());
  deleteLater();
  done(failure);
}

void TransferProgress::showDialog() {
  letInputThrough();
  dialog_ = new ProgressWindow(label_, QString(), 0, kSteps, parent_);
  cancelButton_ = new QPushButton(QStringLiteral("Отмена"));
  dialog_->setCancelButton(cancelButton_);
  // Enter, meant for the window that was active when the dialog appeared,
  // must not stop a load: the dialog has no default button, and Cancel takes
  // only a click, Space or Escape.
  cancelButton_->setAutoDefault(false);
  cancelButton_->setDefault(false);
  bar_ = new QProgressBar;
  dialog_->setBar(bar_);
  dialog_->setWindowTitle(platform::applicationTitleFor(QCoreApplication::applicationFilePath()));
  // Modal: no other command may run while the value moves.
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->setMinimumDuration(0);
  dialog_->setAutoReset(false);
  dialog_->setAutoClose(false);
  // Cancel asks; the dialog stays until the transfer has stopped.
  QObject::disconnect(dialog_.data(), &QProgressDialog::canceled, nullptr, nullptr);
  connect(dialog_.data(), &QProgressDialog::canceled, this, &TransferProgress::requestCancel);
  updateDialog();
  dialog_->show();
}

void TransferProgress::updateDialog() {
  const int state = shared_->state;
  const qint64 total = shared_->total;
  const qint64 done = shared_->done;
  // Bytes are shown while they move; the rest of the engine's work on the
  // value is not measured, and shows as such.
  if (state == Running && total > 0 && done < total) {
    // The bar's own setter: the dialog's would run the event loop, and
    // with it the end of the transfer, from here.
    if (bar_->maximum() != kSteps)
      bar_->setRange(0, kSteps);
    bar_->setValue(int(done * kSteps / total));
  } else if (bar_->maximum() != 0) {
    bar_->setRange(0, 0);
  }
  cancelButton_->setEnabled(state == Running && running_);
  if (state == CancelRequested)
    dialog_->setLabelText(QStringLiteral("Отмена…"));
  else if (state == Running && total > 0 && done >= total)
    dialog_->setLabelText(label_ + QStringLiteral("\nДанные переданы, ожидание завершения…"));
  else
    dialog_->setLabelText(label_);
}

void TransferProgress::requestCancel() {
  int expected = Running;
  if (!running_ || !shared_->state.compare_exchange_strong(expected, CancelRequested))
    return;
  token_->cancel();
  updateDialog();
}

} // namespace quillon::forms
