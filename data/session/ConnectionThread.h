#pragma once

#include "data/DataError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillon::data {

// A job the user stopped; what it was doing is left as it was.
class JobCancelled : public DataError {
public:
  JobCancelled() : DataError(QStringLiteral("The command was cancelled")) {}
};

// A job that ran past the connection's limit per command and was stopped.
class CommandTimedOut : public DataError {
public:
  explicit CommandTimedOut(int seconds)
      : DataError(QStringLiteral("The command did not finish within %1 seconds and was stopped")
                      .arg(seconds)) {}
};

// Asks one job to stop: the job sees cancelled() between its steps, and
// what the engine runs for it is interrupted. Safe from any thread.
class CancelToken {
public:
  enum class Reason { None, User, TimeLimit };

  void cancel(Reason reason = Reason::User);
  bool cancelled() const { return reason_.load() != int(Reason::None); }
  Reason reason() const { return Reason(reason_.load()); }
  // Throws the job's own error once cancelled.
  void check() const;
  // Interrupts the engine once more for a cancelled job: a cancel that
  // reached the engine between two of the job's statements was lost.
  void interruptAgain();

private:
  friend class ConnectionThread;
  void setInterrupt(std::function<void()> interrupt);

  std::atomic<int> reason_{int(Reason::None)};
  int limitSeconds_ = 0;
  std::mutex mutex_;
  std::function<void()> interrupt_; // set while the job runs
};

// One thread that runs a connection's jobs one after another, so that
// whatever a job touches (the driver above all) is only ever touched there.
// A job is posted with the object its outcome goes to: `done` runs on that
// object's thread, unless the object is gone by then.
class ConnectionThread {
public:
  struct Job {
    QString what; // for the user: "Refreshing the result"
    std::function<void(const CancelToken &)> work;
    // On the context's thread: null when the work succeeded, else what it
    // threw (JobCancelled or CommandTimedOut when it was stopped).
    std::function<void(std::exception_ptr)> done = {};
    QPointer<QObject> context = {};
    // Stopped after this long; zero for no limit.
    std::chrono::seconds limit{0};
    // The token of the work this job continues, so that one cancel stops
    // every step; a new token when null.
    std::shared_ptr<CancelToken> chain = {};
  };

  ConnectionThread();
  // Cancels what is queued and running, and waits for the thread.
  ~ConnectionThread();
  ConnectionThread(const ConnectionThread &) = delete;
  ConnectionThread &operator=(const ConnectionThread &) = delete;

  std::shared_ptr<CancelToken> post(Job job);
  // Runs `work` on the thread after what is queued and waits for it,
  // rethrowing what it threw; runs it at once when called on the thread.
  void call(const std::function<void()> &work);
  bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // What engine call stops a running job; set on the thread.
  void setInterrupt(std::function<void()> interrupt);

private:
  struct Queued {
    Job job;
    std::shared_ptr<CancelToken> token;
  };
  void run();
  void watch();
  std::shared_ptr<CancelToken> runningToken();
  // Rethrows a failure of a job stopped by its token as the token's reason.
  static std::exception_ptr outcome(std::exception_ptr failure, const CancelToken &token);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::function<void()> interrupt_;
  // The running job and when it runs out of time, for the watcher.
  std::shared_ptr<CancelToken> running_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::condition_variable deadlineChanged_;
  // Lives on the thread that made this: jobs' outcomes are delivered there.
  std::unique_ptr<QObject> home_;
  std::thread thread_;
  std::thread watcher_;
};

} // namespace quillon::data
