#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QShortcut;
class QWidget;

namespace quillon::data {
class CancelToken;
} // namespace quillon::data

namespace quillon::forms {

// Tells that the window waits on its connection: once a job has run for
// showDelay(), a busy cursor and a line over the result area say what
// runs, with a button that cancels it; Escape cancels it as well. The
// window stays live meanwhile. Work with a dialog of its own (a transfer)
// shows no line.
class JobIndicator : public QObject {
  Q_OBJECT
public:
  // The line covers the top of `area`, within `window`.
  JobIndicator(QWidget *window, QWidget *area);
  ~JobIndicator() override;

  enum class Shown { Line, ByItsOwnDialog };
  // Work begins: the token its steps pass on, which the indicator cancels.
  std::shared_ptr<data::CancelToken> start(const QString &what, Shown shown = Shown::Line);
  // The running work went on to its next step.
  void stepped(const QString &what);
  void ended();
  bool running() const { return token_ != nullptr; }
  // Cancels the running job, if any.
  void cancel();
  // Whether the line is shown now.
  bool shown() const;

  static std::chrono::milliseconds showDelay();
  // Tests show the line at once.
  static void setShowDelay(std::chrono::milliseconds delay);

signals:
  void runningChanged(bool running);

private:
  void show();

  QWidget *window_;
  QWidget *area_;
  QFrame *line_;
  QLabel *label_;
  QPushButton *cancelButton_;
  QShortcut *escape_;
  QTimer delay_;
  std::shared_ptr<data::CancelToken> token_;
};

} // namespace quillon::forms
