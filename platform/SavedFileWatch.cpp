/*
 * Polls a file every 250 ms, comparing each look with the previous look and with the acknowledged
 * state. saved is emitted only when two looks in a row agree and both differ from the known state.
 * It is emitted again on every look until acknowledge() takes that state. When a process is
 * followed and the file has changed at least once, the timer stops and ended is emitted once that
 * process is gone.
 */
#include "platform/SavedFileWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#endif

namespace quillon::platform {

namespace {
constexpr int kLookIntervalMs = 250;
} // namespace

FileState FileState::of(const QString &path) {
  FileState state;
#ifdef Q_OS_WIN
  const QFileInfo info(path);
  if (!info.exists())
    return state;
  state.exists = true;
  state.size = info.size();
  // On Windows the time is milliseconds scaled to nanoseconds and identity stays 0, so a rename
  // over the file shows only through its size or time.
  state.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#else
  struct stat status {};
  // A failed stat, such as for a missing file, leaves exists false and the other fields at their
  // defaults.
  if (::stat(QFile::encodeName(path).constData(), &status) != 0)
    return state;
  state.exists = true;
  state.size = status.st_size;
  state.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  // Inode and device are mixed so that a new file renamed over the path is a new state, even with
  // the same size and time.
  state.identity = quint64(status.st_ino) ^ (quint64(status.st_dev) << 40);
#endif
  return state;
}

SavedFileWatch::SavedFileWatch(QString path, QObject *parent)
    : QObject(parent), path_(std::move(path)), known_(FileState::of(path_)), lastSeen_(known_) {
  connect(&timer_, &QTimer::timeout, this, &SavedFileWatch::look);
  timer_.start(kLookIntervalMs);
}

void SavedFileWatch::look() {
  const FileState now = FileState::of(path_);
  // This compares with the previous look, not the known state: a file still growing between looks
  // is told only at the first look after it stops.
  const bool still = now == lastSeen_;
  lastSeen_ = now;
  // telling_ keeps the watch from telling again while a receiver is still inside saved, for
  // example while a nested event loop lets the timer fire.
  if (!still || telling_)
    return;
  // A file that is gone, or is being rewritten, is told once it is back and
  // has stood still.
  if (now.exists && !(now == known_)) {
    changedEver_ = true;
    // The receiver may ask the user, and the watch may be let go meanwhile.
    const QPointer<SavedFileWatch> self(this);
    telling_ = true;
    emit saved(now);
    // If the receiver deleted the watch, self is null and no member is touched.
    if (self)
      telling_ = false;
    return;
  }
  // This is reached only when the file is still and equals the known state, so ended never hides
  // an untold change.
  if (process_ && changedEver_ && !processRunning(*process_)) {
    timer_.stop();
    emit ended();
  }
}

bool processRunning(qint64 processId) {
#ifdef Q_OS_WIN
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(processId));
  if (!process)
    return false;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  // Signal 0 only checks whether the process exists. EPERM means it exists but cannot be
  // signalled, so it still counts as running.
  return ::kill(pid_t(processId), 0) == 0 || errno == EPERM;
#endif
}

} // namespace quillon::platform
