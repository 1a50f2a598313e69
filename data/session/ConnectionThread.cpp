/*
 * Runs a connection's jobs one at a time on their own thread, while a watcher thread cancels any
 * job that outlives its time limit. post() queues each job with a CancelToken; run() takes jobs in
 * order, publishes the running token and its deadline under mutex_ for watch(), and lends the
 * token the engine interrupt only while the job runs. A cancelled job's failure is reported as the
 * token's reason, and `done` is queued to the thread that built this object.
 */
#include "data/session/ConnectionThread.h"

#include <future>

namespace quillon::data {

void CancelToken::cancel(Reason reason) {
  int expected = int(Reason::None);
  // Only the first cancel counts: a user cancel after a time limit leaves the reason TimeLimit and
  // interrupts nothing more.
  if (!reason_.compare_exchange_strong(expected, int(reason)))
    return;
  // Under the lock, so that the interrupt never reaches the job after this.
  const std::lock_guard lock(mutex_);
  if (interrupt_)
    interrupt_();
}

void CancelToken::interruptAgain() {
  if (!cancelled())
    return;
  const std::lock_guard lock(mutex_);
  if (interrupt_)
    interrupt_();
}

void CancelToken::check() const {
  switch (reason()) {
  case Reason::None:
    return;
  case Reason::User:
    throw JobCancelled();
  case Reason::TimeLimit:
    throw CommandTimedOut(limitSeconds_);
  }
}

void CancelToken::setInterrupt(std::function<void()> interrupt) {
  const std::lock_guard lock(mutex_);
  interrupt_ = std::move(interrupt);
}

// thread_ and watcher_ are declared last, so both threads start only after the mutex, queue and
// deadline they use exist.
ConnectionThread::ConnectionThread()
    : home_(std::make_unique<QObject>()), thread_([this] { run(); }),
      watcher_([this] { watch(); }) {}

ConnectionThread::~ConnectionThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // run() still takes these jobs, but check() throws JobCancelled before their work, so each
    // `done` still hears of it.
    for (Queued &queued : queue_)
      queued.token->cancel();
  }
  if (const std::shared_ptr<CancelToken> running = runningToken())
    running->cancel();
  wake_.notify_all();
  deadlineChanged_.notify_all();
  thread_.join();
  watcher_.join();
}

std::shared_ptr<CancelToken> ConnectionThread::runningToken() {
  const std::lock_guard lock(mutex_);
  return running_;
}

std::shared_ptr<CancelToken> ConnectionThread::post(Job job) {
  std::shared_ptr<CancelToken> token = job.chain ? job.chain : std::make_shared<CancelToken>();
  // A chained token takes the limit of its newest job.
  token->limitSeconds_ = int(job.limit.count());
  {
    const std::lock_guard lock(mutex_);
    if (stopping_)
      token->cancel();
    queue_.push_back({std::move(job), token});
  }
  wake_.notify_all();
  return token;
}

void ConnectionThread::call(const std::function<void()> &work) {
  // Posting from the thread itself would wait forever on the thread that must run the job.
  if (onThread()) {
    work();
    return;
  }
  // Owned by the job: a job dropped unrun breaks the promise.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> result = finished->get_future();
  post({QString(), [finished, &work](const CancelToken &) {
          try {
            work();
            finished->set_value();
          } catch (...) {
            finished->set_exception(std::current_exception());
          }
        }});
  try {
    // A job cancelled at shutdown never runs `work`, so its promise is destroyed unset and get()
    // throws broken_promise, reported as JobCancelled.
    result.get();
  } catch (const std::future_error &) {
    throw JobCancelled();
  }
}

void ConnectionThread::setInterrupt(std::function<void()> interrupt) {
  const std::lock_guard lock(mutex_);
  interrupt_ = std::move(interrupt);
}

std::exception_ptr ConnectionThread::outcome(std::exception_ptr failure, const CancelToken &token) {
  // An interrupted statement fails with whatever the driver throws; for a cancelled token that
  // error becomes JobCancelled or CommandTimedOut, while a success stays null.
  if (!failure || !token.cancelled())
    return failure;
  try {
    token.check();
  } catch (...) {
    return std::current_exception();
  }
  return failure;
}

void ConnectionThread::run() {
  for (;;) {
    Queued next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Returns only on an empty queue, so jobs queued before stopping are still taken.
      if (queue_.empty())
        return;
      next = std::move(queue_.front());
      queue_.pop_front();
      running_ = next.token;
      deadline_ = next.job.limit.count() > 0 ? std::chrono::steady_clock::now() + next.job.limit
                                             : std::chrono::steady_clock::time_point::max();
      next.token->setInterrupt(interrupt_);
    }
    deadlineChanged_.notify_all();

    std::exception_ptr failure;
    try {
      next.token->check();
      next.job.work(*next.token);
    } catch (...) {
      failure = std::current_exception();
    }
    failure = outcome(failure, *next.token);
    // Cleared before the next job, so a late cancel of this token cannot interrupt that job.
    next.token->setInterrupt({});
    {
      const std::lock_guard lock(mutex_);
      running_.reset();
      deadline_ = std::chrono::steady_clock::time_point::max();
    }

    if (next.job.done)
      QMetaObject::invokeMethod(
          home_.get(),
          [done = std::move(next.job.done), context = next.job.context, failure] {
            // A QPointer, null once the receiving object is gone; `done` is then dropped.
            if (context)
              done(failure);
          },
          Qt::QueuedConnection);
  }
}

void ConnectionThread::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (running_ && std::chrono::steady_clock::now() >= deadline_) {
      const std::shared_ptr<CancelToken> token = running_;
      // Reset first, so the job is cancelled once rather than at every wakeup; mutex_ is released
      // while the interrupt runs.
      deadline_ = std::chrono::steady_clock::time_point::max();
      lock.unlock();
      token->cancel(CancelToken::Reason::TimeLimit);
      lock.lock();
      continue;
    }
    if (deadline_ == std::chrono::steady_clock::time_point::max())
      deadlineChanged_.wait(lock);
    else
      deadlineChanged_.wait_until(lock, deadline_);
  }
}

} // namespace quillon::data
