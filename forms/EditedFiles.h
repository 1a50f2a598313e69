#pragma once

#include "data/Query.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

namespace quillon::platform {
class SavedFileWatch;
struct FileState;
} // namespace quillon::platform

namespace quillon::forms {

// The files of values handed to other programs, watched while they are
// edited: each time a program has saved one, the user is asked whether to
// store it back into the row it came from. Several saves give several
// questions; the watch of a program followed by its process ends once the
// program has ended. A file handed out again replaces the watch of the
// last one at that path.
class EditedFiles : public QObject {
  Q_OBJECT
public:
  using Target = data::Query::ValueTarget;
  // Stores the file at `path` into the target's row, which it updates to
  // the row as written.
  using Store = std::function<void(const QString &path, std::shared_ptr<Target> target)>;
  // Whether a question now would come between the user and other work
  // (a modal window, a job): the question then waits.
  using Busy = std::function<bool()>;

  EditedFiles(Store store, Busy busy, QObject *parent = nullptr);
  ~EditedFiles() override;

  // Starts watching `path`, as it is now, for the value of `target`: before
  // the program is started, so that no save of it goes unseen.
  platform::SavedFileWatch *watch(const QString &path, Target target);
  bool watches(const QString &path) const;
  // A folder of this user alone for copies of values, removed when the
  // program ends; empty when none can be made.
  QString privateFolder();

private:
  void offer(platform::SavedFileWatch *watch, const std::shared_ptr<Target> &target,
             const platform::FileState &state);
  void forget(const QString &path);

  Store store_;
  Busy busy_;
  std::unique_ptr<QTemporaryDir> folder_;
};

} // namespace quillon::forms
