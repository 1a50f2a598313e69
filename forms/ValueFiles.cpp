#include "forms/ValueFiles.h"

#include "data/DataError.h"
#include "data/Query.h"
#include "forms/JobIndicator.h"
#include "forms/MessageBoxes.h"
#include "forms/TransferProgress.h"
#include "platform/SafeFileName.h"
#include "viewer/Content.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QWidget>

namespace quillon::forms {

QString valueFileStem(const data::Query &query, const data::Field &field) {
  QString stem;
  try {
    stem = query.targetOf(field).row.fileStem();
  } catch (const data::DataError &) {
    // A row that cannot be found again is named by its place in the result.
    const QString table = field.column().baseTable;
    stem = (table.isEmpty() ? field.fieldName() : table) + QLatin1Char('-') +
           QString::number(query.recNo() + 1);
  }
  // Room is left for the extension and a number a file manager may add.
  return platform::safeFileName(stem, 180);
}

QString valueFileName(const QString &stem, const QByteArray &head) {
  return stem + QLatin1Char('.') + viewer::contentOf(head.left(viewer::kContentProbeBytes)).suffix;
}

void readValueHead(data::Query &query, const data::Field &field, JobIndicator &jobs, QWidget *owner,
                   std::function<void(const QByteArray &head)> done) {
  const data::CellValue &held = query.cell(query.recNo(), field.index());
  if (!held.isDeferred()) {
    done(held.data().left(viewer::kContentProbeBytes));
    return;
  }
  auto head = std::make_shared<QByteArray>();
  // A short read: the waiting line, not a progress dialog, tells of it.
  data::ConnectionThread::Job job{
      QStringLiteral("Чтение значения"),
      [opener = query.blobOpener(field), head](const data::CancelToken &) {
        *head = data::readFirst(*opener.open(), viewer::kContentProbeBytes);
      }};
  job.chain = jobs.start(job.what);
  job.context = owner;
  job.done = [head, done, &jobs](std::exception_ptr failure) {
    jobs.ended();
    try {
      if (failure)
        std::rethrow_exception(failure);
    } catch (const data::JobCancelled &) {
      return; // the user stopped the command
    } catch (...) {
      head->clear(); // the command itself will meet the fault
    }
    done(*head);
  };
  query.connection().post(std::move(job));
}

void writeValueCopy(data::Query &query, const data::Field &field, JobIndicator &jobs,
                    QWidget *owner, const QString &folder,
                    std::function<void(const QString &path)> done) {
  const QString stem = valueFileStem(query, field);
  const data::CellValue &held = query.cell(query.recNo(), field.index());
  if (!held.isDeferred()) {
    // Held by the result: written at once, so that a drag can go on.
    const QString path = QDir(folder).filePath(valueFileName(stem, held.data()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(held.data()) != held.size() ||
        !file.commit()) {
      showMessage(QStringLiteral("Файл %1 не создан: %2").arg(path, file.errorString()));
      return;
    }
    done(path);
    return;
  }
  // Written under a name of its own, then named by what it holds.
  const QString written = QDir(folder).filePath(stem + QStringLiteral(".part"));
  const auto finished = [folder, stem, written, done](std::exception_ptr failure) {
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const data::TransferCancelled &) {
        // The user stopped it: no message.
      } catch (...) {
        showMessage(failureText(failure));
      }
      QFile::remove(written);
      return;
    }
    QFile file(written);
    const QByteArray head =
        file.open(QIODevice::ReadOnly) ? file.read(viewer::kContentProbeBytes) : QByteArray();
    file.close();
    const QString path = QDir(folder).filePath(valueFileName(stem, head));
    QFile::remove(path);
    if (!QFile::rename(written, path)) {
      showMessage(QStringLiteral("Файл %1 не создан").arg(path));
      return;
    }
    done(path);
  };
  TransferProgress::run(
      query.connection(), jobs, owner, QStringLiteral("Запись значения в файл ") + written,
      [&](const data::TransferHooks &hooks) { return field.saveWork(written, hooks); }, finished);
}

} // namespace quillon::forms
