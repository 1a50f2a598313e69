#pragma once

#include "data/Query.h"
#include "forms/TransferProgress.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

namespace quillon::forms {

class FileDialog;
class JobIndicator;
class ResultGrid;

// The work of the four transfer commands on the current cell: a file or the
// clipboard into the cell, the cell into a file or the clipboard. Each first
// tests its preconditions and does nothing when one fails; the value then
// moves as a job on the connection's thread, and the command's message
// follows when it has ended: a failure shows the command's own message. A
// load writes the row back before it reports success.
class ValueTransfers {
public:
  struct Context {
    data::Query &query;
    const ResultGrid &grid;
    QWidget *owner; // of the progress dialog
    JobIndicator &jobs;
    FileDialog &openDialog;
    FileDialog &saveDialog;
    std::function<bool()> freeQueryMode; // loads are refused in free-query mode
    std::function<void()> valueLoaded;   // after a load has been written
  };
  explicit ValueTransfers(Context context);

  void fromFile();
  // The file load after its dialog, for a file chosen another way (dropped
  // on the cell): the same checks, question and messages.
  void loadFile(const QString &path);
  // Whether a file may be loaded into `field` (a drop is refused
  // otherwise): a writable large value of a table's result.
  bool takesFile(const data::Field *field) const;
  // Stores a file into a row read earlier, over the version that was read;
  // the messages are the file load's.
  void storeFile(const QString &path, std::shared_ptr<data::Query::ValueTarget> target);
  void toFile();
  void toClipboard();
  void fromClipboard();

private:
  // The save from its dialog on.
  void saveAfterDialog();
  // What a refused text's reason becomes as the command's message.
  using Refused = std::function<QString(const QString &reason)>;
  using Failed = std::function<void(std::exception_ptr failure)>;
  // Writes the row in edit state back as a job; `loaded` follows once it
  // is written. A failure cancels the edit and shows `refused` for a text
  // the column cannot hold, or else runs `failed`; a cancel shows nothing.
  void postRow(const QString &label, const Refused &refused, const Failed &failed,
               std::function<void()> loaded);
  // Runs the value's way out as a job; `delivered` follows once it is
  // through, and the message `failed` when it fails.
  void readOut(const QString &label, const TransferProgress::MakeWork &make, const QString &failed,
               std::function<void()> delivered);

  Context c_;
};

} // namespace quillon::forms
