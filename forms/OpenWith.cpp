/*
 * Copies the current cell's value into a file, starts a program on it and, when the row can be
 * found again, has the edited-files list watch the file for saves. Both paths write through a
 * progress-showing job and finish in a callback. The target row is looked up before the write and
 * copied into that callback. A row that cannot be located still opens, only without a watch.
 */
#include "forms/OpenWith.h"

#include "data/DataError.h"
#include "data/Query.h"
#include "forms/EditedFiles.h"
#include "forms/MessageBoxes.h"
#include "forms/ResultGrid.h"
#include "forms/TransferProgress.h"
#include "forms/ValueFiles.h"
#include "platform/ExclusiveFile.h"
#include "platform/SavedFileWatch.h"
#include "platform/ShellRequest.h"

#include <QWidget>

#include <optional>

namespace quillon::forms {

namespace {

// The row the current value came from, where it can be found again.
std::optional<data::Query::ValueTarget> targetOf(const data::Query &query,
                                                 const data::Field &field) {
  // A DataError means the row cannot be found again; that only drops the watch and does not stop
  // the opening.
  try {
    return query.targetOf(field);
  } catch (const data::DataError &) {
    return std::nullopt;
  }
}

} // namespace

void openCurrentValueWith(data::Query &query, const ResultGrid &grid, QWidget *owner,
                          JobIndicator &jobs, EditedFiles &edits, const QString &program) {
  if (!query.active())
    return;
  const QString transferFile = QStringLiteral("TempFile");
  // A link planted at the name is refused like a file in use, so the value
  // never lands where the link points.
  auto file = std::make_shared<platform::ExclusiveFile>();
  if (!file->create(transferFile)) {
    showMessage(QStringLiteral("Файл ") + transferFile +
                QStringLiteral(" занят другим приложением"));
    return;
  }
  const data::Field &field = grid.requireCurrentField();
  const std::optional<data::Query::ValueTarget> target = targetOf(query, field);
  TransferProgress::run(
      query.connection(), jobs, owner, QStringLiteral("Запись значения в файл ") + transferFile,
      [&](const data::TransferHooks &hooks) {
        return field.writeWork(
            [file](const char *bytes, qint64 count) {
              // A failed write throws with the file's own error text, so the transfer ends with
              // that error.
              if (!file->write(bytes, count))
                throw data::DataError(file->errorString());
            },
            hooks);
      },
      [file, owner, program, transferFile, target, &edits](std::exception_ptr failure) {
        // Closed first in every case, so the program started next, or a later attempt, can open
        // the file.
        file->close();
        if (failure) {
          // A cancel is swallowed silently; any other error is rethrown out of this try and
          // reaches the general error box through guarded. Either way nothing is started.
          guarded([&] {
            try {
              std::rethrow_exception(failure);
            } catch (const data::TransferCancelled &) {
              // The user stopped it: nothing is started.
            }
          });
          return;
        }
        platform::SavedFileWatch *watch = target ? edits.watch(transferFile, *target) : nullptr;
        // Stays 0 when the shell reports no process, and then the watch is not tied to one.
        qint64 process = 0;
        platform::shellExecute(
            {owner, program, transferFile, platform::ShowCommand::Maximized, &process});
        if (watch && process)
          watch->followProcess(process);
      });
}

void openCurrentValueOnDesktop(data::Query &query, const ResultGrid &grid, QWidget *owner,
                               JobIndicator &jobs, EditedFiles &edits) {
  if (!query.active())
    return;
  const data::Field &field = grid.requireCurrentField();
  if (!field.isLargeValue())
    return;
  const QString folder = edits.privateFolder();
  if (folder.isEmpty()) {
    showMessage(QStringLiteral("Не удалось создать временную папку"));
    return;
  }
  const std::optional<data::Query::ValueTarget> target = targetOf(query, field);
  writeValueCopy(query, field, jobs, owner, folder, [owner, target, &edits](const QString &path) {
    platform::SavedFileWatch *watch = target ? edits.watch(path, *target) : nullptr;
    if (!platform::shellExecute({owner, path, {}, platform::ShowCommand::Normal, nullptr})) {
      // The watch made for a file that no application opened is deleted again; deleting a null
      // pointer does nothing.
      delete watch;
      showMessage(QStringLiteral("Нет приложения, открывающего файл ") + path);
    }
  });
}

} // namespace quillon::forms
