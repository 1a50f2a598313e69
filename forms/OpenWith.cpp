#include "forms/OpenWith.h"

#include "data/DataError.h"
#include "data/Query.h"
#include "forms/MessageBoxes.h"
#include "forms/ResultGrid.h"
#include "forms/TransferProgress.h"
#include "platform/ExclusiveFile.h"
#include "platform/ShellRequest.h"

#include <QWidget>

namespace quillon::forms {

void openCurrentValueWith(data::Query &query, const ResultGrid &grid, QWidget *owner,
                          JobIndicator &jobs, const QString &program) {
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
  TransferProgress::run(
      query.connection(), jobs, owner, QStringLiteral("Запись значения в файл ") + transferFile,
      [&](const data::TransferHooks &hooks) {
        return field.writeWork(
            [file](const char *bytes, qint64 count) {
              if (!file->write(bytes, count))
                throw data::DataError(file->errorString());
            },
            hooks);
      },
      [file, owner, program, transferFile](std::exception_ptr failure) {
        file->close();
        if (failure) {
          guarded([&] {
            try {
              std::rethrow_exception(failure);
            } catch (const data::TransferCancelled &) {
              // The user stopped it: nothing is started.
            }
          });
          return;
        }
        platform::shellExecute({owner, program, transferFile, platform::ShowCommand::Maximized});
      });
}

} // namespace quillon::forms
