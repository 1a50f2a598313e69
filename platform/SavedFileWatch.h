#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace quillon::platform {

// What tells one state of a file from another: a program that saves writes
// it in place (size, time) or writes a new file and renames it over the old
// one (identity).
struct FileState {
  bool exists = false;
  qint64 size = -1;
  qint64 modifiedNs = 0;
  quint64 identity = 0;

  static FileState of(const QString &path);
  bool operator==(const FileState &) const = default;
};

// Watches a file that a program edits, by looking at it a few times a
// second: a missed notification or a rename over the file cannot go
// unseen. A change is told once the file has stood still for one look, so
// that a save written in pieces is told whole. Optionally follows the
// program's process: once it has ended, a last look is taken and the watch
// ends, unless the file never changed (the program may have handed it to
// an instance already running, which goes on editing).
class SavedFileWatch : public QObject {
  Q_OBJECT
public:
  // The file's present state is the one already known.
  explicit SavedFileWatch(QString path, QObject *parent = nullptr);

  QString path() const { return path_; }
  void followProcess(qint64 processId) { process_ = processId; }
  // The state told last (by `saved`) counts as known: it is not told again.
  void acknowledge(const FileState &state) { known_ = state; }

signals:
  // The file has a new state since the known one. It is told again at the
  // next look until acknowledge() takes it.
  void saved(const platform::FileState &state);
  // The program has ended, and no change is left untold.
  void ended();

private:
  void look();

  QString path_;
  FileState known_;
  FileState lastSeen_;
  std::optional<qint64> process_;
  bool changedEver_ = false;
  bool telling_ = false; // the receiver of `saved` has not yet returned
  QTimer timer_;
};

// Whether a process of this user, started detached, still runs.
bool processRunning(qint64 processId);

} // namespace quillon::platform
