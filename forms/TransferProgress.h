#pragma once

#include "data/Connection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;
class QWidget;

namespace quillon::forms {

class JobIndicator;
class ProgressWindow;

// Runs a transfer (a value into its row, out to a file, to the clipboard
// or to a program) as a job on the connection's thread, as long as the
// value takes. Once it has run for showDelay(), a modal dialog shows its
// progress: the bar follows the bytes the engine takes or gives; what the
// engine does not report (its own work on the value, the commit) shows as
// a busy bar. Cancel stops the transfer, interrupting the engine, until its
// write becomes final; from then on it is disabled. The windows keep
// painting throughout; until the dialog shows, the user's input is
// dropped, so that no other command runs while the value moves.
class TransferProgress : public QObject {
  Q_OBJECT
public:
  using Done = std::function<void(std::exception_ptr failure)>;
  using MakeWork = std::function<data::SplitWork(const data::TransferHooks &hooks)>;

  // `make` builds the work around the hooks that report to the dialog;
  // what it throws goes to `done` at once, and nothing runs. Otherwise
  // `done` follows here once the work has ended, with what it threw:
  // TransferCancelled when it was stopped. Nothing follows once `parent`
  // is gone.
  static void run(data::Connection &connection, JobIndicator &jobs, QWidget *parent,
                  const QString &label, const MakeWork &make, Done done);

  static std::chrono::milliseconds showDelay();
  // Tests show the dialog at once, so that they need not race it.
  static void setShowDelay(std::chrono::milliseconds delay);

  ~TransferProgress() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  enum State { Running, CancelRequested, Committing };
  // Shared with the work, which may outlive the dialog.
  struct Shared {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<int> state{Running};
  };

  TransferProgress(JobIndicator &jobs, QWidget *parent, QString label);
  data::TransferHooks hooks() const;
  void start(data::Connection &connection, data::SplitWork work, Done done);
  void ended(std::exception_ptr failure, const Done &done);
  // Ends the dropping of input before the dialog shows.
  void letInputThrough();
  void showDialog();
  void updateDialog();
  void requestCancel();

  JobIndicator &jobs_;
  QWidget *parent_;
  QString label_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<data::CancelToken> token_;
  QElapsedTimer started_;
  QTimer poll_;
  // A child of the parent, which may take it first.
  QPointer<ProgressWindow> dialog_;
  QPushButton *cancelButton_ = nullptr;
  QProgressBar *bar_ = nullptr;
  bool running_ = false;
  bool inputBlocked_ = false;
};

} // namespace quillon::forms
