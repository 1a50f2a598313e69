/*
 * Carries out the four transfer commands on the current cell: loading a file or the clipboard into
 * it, and saving it to a file or the clipboard. Loads first put the value into the field while the
 * query is in edit state, then postRow hands the row's write to TransferProgress::run as a job.
 * storeFile instead stores a file straight into a target row through storeWork, with no edit
 * state. Saves go through readOut, which runs a field's saveWork or writeWork and calls delivered
 * on success. Every finished callback stays silent on TransferCancelled and shows the command's
 * message for other failures; refused text and too-large values get their own wording.
 */
#include "forms/ValueTransfers.h"

#include "data/DataError.h"
#include "data/FileValue.h"
#include "data/Query.h"
#include "forms/FileDialog.h"
#include "forms/MessageBoxes.h"
#include "forms/ResultGrid.h"
#include "forms/TransferProgress.h"
#include "forms/ValueFiles.h"
#include "platform/ClipboardBytes.h"
#include "viewer/Content.h"
#include "viewer/PictureDecoders.h"

#include <QDir>
#include <QFileInfo>

namespace quillon::forms {

namespace {

// Words why a text value was refused, with the byte offset and the column's type name. The
// zero-byte fault gets its own sentence; every other fault is reported as a byte that does not
// begin a character in the column's encoding.
QString refusedText(const data::TextRefused &refused) {
  if (refused.fault() == data::TextRefused::Fault::ZeroByte)
    return QStringLiteral("в нём нулевой байт (смещение %1), а поле типа %2 не может его "
                          "хранить. Ничего не записано.")
        .arg(refused.offset())
        .arg(refused.typeName());
  return QStringLiteral("байт со смещением %1 не начинает символ в кодировке %2, а поле типа %3 "
                        "хранит только такой текст. Ничего не записано.")
      .arg(refused.offset())
      .arg(refused.encoding(), refused.typeName());
}

// Builds the base message from the file's size and the largest value the database stores. It then
// names what sets that limit: the column type or a server parameter, both through name().
QString tooLargeText(const QString &path, const data::ValueTooLarge &tooLarge) {
  using Source = data::ValueTooLarge::Source;
  const QString text = QStringLiteral("Файл %1 не загружен: в нём %2 байт, а база данных хранит в "
                                      "одном значении не больше %3 байт.")
                           .arg(path)
                           .arg(tooLarge.size())
                           .arg(tooLarge.largest());
  switch (tooLarge.source()) {
  case Source::ColumnType:
    return text + QStringLiteral(" Предел задаёт тип поля: %1.").arg(tooLarge.name());
  case Source::ServerSetting:
    return text + QStringLiteral(" Предел задаёт параметр сервера %1.").arg(tooLarge.name());
  // An engine limit has no name to add, so the base text is returned alone.
  case Source::Engine:
    break;
  }
  return text;
}

// The value as text; a picture also as an image and as its own bytes.
void offerOnClipboard(const QByteArray &bytes) {
  // 256 << 20 is 268,435,456 bytes. A picture larger than this is put on the clipboard only as its
  // bytes, and is not decoded into an image.
  constexpr qsizetype kLargestDecoded = 256 << 20;
  // Only the first kContentProbeBytes are needed to tell what kind of content the bytes hold.
  const viewer::Content content = viewer::contentOf(bytes.left(viewer::kContentProbeBytes));
  const bool picture =
      content.kind == viewer::ContentKind::Picture || content.kind == viewer::ContentKind::Drawing;
  if (!picture || bytes.size() > kLargestDecoded) {
    platform::setClipboardBytes(bytes);
    return;
  }
  const viewer::DecodeResult decoded = viewer::decodePicture(bytes);
  // A generic octet-stream type names no picture format, so an empty MIME type is passed instead.
  const QString mimeType =
      content.mimeType == QLatin1String("application/octet-stream") ? QString() : content.mimeType;
  // A picture that fails to decode still goes on the clipboard as its bytes, paired with an empty
  // image.
  platform::setClipboardPicture(bytes, mimeType,
                                decoded.ok() ? viewer::pictureImage(*decoded.picture) : QImage());
}

} // namespace

ValueTransfers::ValueTransfers(Context context) : c_(std::move(context)) {}

// Nothing happens without an open result, or when the open dialog is dismissed. The chosen name
// then goes through loadFile, the same path a dropped file takes.
void ValueTransfers::fromFile() {
  if (!c_.query.active())
    return;
  if (!c_.openDialog.execute())
    return;
  loadFile(c_.openDialog.fileName());
}

bool ValueTransfers::takesFile(const data::Field *field) const {
  // A null field is refused before it is dereferenced. After that, the field must be writable, the
  // mode must not be free query, and the field must hold a large value.
  return c_.query.active() && field && !field->readOnly() && !c_.freeQueryMode() &&
         field->isLargeValue();
}

void ValueTransfers::loadFile(const QString &path) {
  data::Field &field = c_.grid.requireCurrentField();
  if (!takesFile(&field))
    return;
  // Only Yes goes on: a box closed without an answer loads nothing.
  if (confirm(QStringLiteral("Вы уверены ?")) != Answer::Yes)
    return;
  // The query enters edit state before the value is loaded, so that a failure below can cancel the
  // edit and leave the row as it was.
  c_.query.edit();
  try {
    field.loadFromFile(path);
  } catch (const data::ValueTooLarge &tooLarge) {
    c_.query.cancel();
    showMessage(tooLargeText(path, tooLarge));
    return;
  } catch (const std::exception &) {
    c_.query.cancel();
    showMessage(QStringLiteral("AFromFileExecute: error"));
    return;
  }
  // The row is written before success is reported; a refused or cancelled
  // write leaves the row as it was.
  postRow(
      QStringLiteral("Загрузка значения из файла"),
      [path](const QString &reason) {
        // Turns a refused text's reason into the load's message, which names the file.
        return QStringLiteral("Файл %1 не загружен: %2").arg(path, reason);
      },
      [](std::exception_ptr failure) { guarded([&] { std::rethrow_exception(failure); }); },
      [this, path] {
        showMessage(QStringLiteral("Значение загружено из файла ") + path);
        c_.valueLoaded();
      });
}

// Unlike the file load, this does not demand a large value: any writable field outside free-query
// mode takes the clipboard.
void ValueTransfers::fromClipboard() {
  if (!c_.query.active())
    return;
  data::Field &field = c_.grid.requireCurrentField();
  if (field.readOnly() || c_.freeQueryMode())
    return;
  if (confirm(QStringLiteral("Вы уверены ?")) != Answer::Yes)
    return;
  // Ignores its argument and shows the same message for any failure, so the catch below can call
  // it with nullptr.
  const auto failed = [](std::exception_ptr) {
    showMessage(QStringLiteral("AFromClipBoardExecute: error"));
  };
  try {
    c_.query.edit();
    // A picture goes into a binary value as its own bytes; everything else
    // as the clipboard's text.
    QByteArray picture;
    // Only blob and graphic fields ask the clipboard for a picture. An empty result falls back to
    // the clipboard's text bytes.
    if (field.dataType() == data::FieldKind::ftBlob ||
        field.dataType() == data::FieldKind::ftGraphic)
      picture = platform::clipboardPicture();
    field.setAsString(picture.isEmpty() ? platform::clipboardBytes() : picture);
  } catch (const std::exception &) {
    c_.query.cancel();
    failed(nullptr);
    return;
  }
  postRow(
      QStringLiteral("Загрузка значения из буфера обмена"),
      [](const QString &reason) {
        return QStringLiteral("Значение из буфера обмена не загружено: ") + reason;
      },
      failed,
      [this] {
        showMessage(QStringLiteral("Значение загружено из буфера обмена"));
        c_.valueLoaded();
      });
}

// Unlike loadFile, this uses neither edit state nor postRow. storeWork writes the file into the
// row named by target in one job, so a failure here has no edit to cancel.
void ValueTransfers::storeFile(const QString &path,
                               std::shared_ptr<data::Query::ValueTarget> target) {
  const auto finished = [this, path](std::exception_ptr failure) {
    if (!failure) {
      showMessage(QStringLiteral("Значение загружено из файла ") + path);
      c_.valueLoaded();
      return;
    }
    try {
      std::rethrow_exception(failure);
    } catch (const data::TransferCancelled &) {
      // The user stopped it: no message.
    } catch (const data::TextRefused &text) {
      showMessage(QStringLiteral("Файл %1 не загружен: %2").arg(path, refusedText(text)));
    } catch (const data::ValueTooLarge &tooLarge) {
      showMessage(tooLargeText(path, tooLarge));
    } catch (...) {
      // Any other failure goes to guarded, just as the file load's failure path does.
      guarded([&] { std::rethrow_exception(failure); });
    }
  };
  TransferProgress::run(
      c_.query.connection(), c_.jobs, c_.owner, QStringLiteral("Загрузка значения из файла"),
      [&](const data::TransferHooks &hooks) {
        return c_.query.storeWork(target, data::FileValue::open(path), hooks);
      },
      finished);
}

void ValueTransfers::postRow(const QString &label, const Refused &refused, const Failed &failed,
                             std::function<void()> loaded) {
  data::Query &query = c_.query;
  // On success, loaded runs. Any failure first cancels the query's edit and then picks a message:
  // none for a cancel, refused for a text the column rejects, and failed for everything else.
  const auto finished = [this, refused, failed,
                         loaded = std::move(loaded)](std::exception_ptr failure) {
    if (!failure) {
      loaded();
      return;
    }
    // Nothing half-done stays behind to be posted by a later row move.
    c_.query.cancel();
    try {
      std::rethrow_exception(failure);
    } catch (const data::TransferCancelled &) {
      // The user stopped it: no message.
    } catch (const data::TextRefused &text) {
      showMessage(refused(refusedText(text)));
    } catch (...) {
      failed(failure);
    }
  };
  TransferProgress::run(
      query.connection(), c_.jobs, c_.owner, label,
      [&query](const data::TransferHooks &hooks) { return query.postWork(hooks); }, finished);
}

// A missing field or a short value goes straight to the save dialog. A large value first has its
// head read, possibly as a job, so that the dialog can propose a name with the right extension.
void ValueTransfers::toFile() {
  if (!c_.query.active())
    return;
  const data::Field *current = c_.grid.currentField();
  if (!current || !current->isLargeValue()) {
    saveAfterDialog();
    return;
  }
  // The dialog proposes the value's own name, in the folder chosen last.
  readValueHead(c_.query, *current, c_.jobs, c_.owner,
                [this, stem = valueFileStem(c_.query, *current)](const QByteArray &head) {
                  const QString last = c_.saveDialog.fileName();
                  // With no earlier save, the current directory is used; otherwise, the folder of
                  // the file chosen last. Example: after a save to /tmp/a.png, stem Docs-2 with
                  // PNG bytes proposes /tmp/Docs-2.png.
                  const QDir folder = last.isEmpty() ? QDir::current() : QFileInfo(last).dir();
                  c_.saveDialog.setFileName(folder.filePath(valueFileName(stem, head)));
                  // Runs inside readValueHead's callback, which may come only after a job has
                  // ended, so its exceptions go to guarded.
                  guarded([this] { saveAfterDialog(); });
                });
}

void ValueTransfers::saveAfterDialog() {
  if (!c_.saveDialog.execute())
    return;
  const QString path = c_.saveDialog.fileName();
  // The current field is looked up again after the modal dialog. Only a large value is saved; any
  // other field ends here, after the dialog has run.
  const data::Field &field = c_.grid.requireCurrentField();
  if (!field.isLargeValue())
    return;
  readOut(
      QStringLiteral("Сохранение значения в файл"),
      [&](const data::TransferHooks &hooks) { return field.saveWork(path, hooks); },
      QStringLiteral("AToFileExecute: error"),
      [path] { showMessage(QStringLiteral("Значение сохранено в файл ") + path); });
}

void ValueTransfers::toClipboard() {
  if (!c_.query.active())
    return;
  const QString failed = QStringLiteral("AToClipBoardExecute: error");
  const auto delivered = [](const QByteArray &bytes) {
    offerOnClipboard(bytes);
    showMessage(QStringLiteral("Значение скопировано в буфер обмена"));
  };
  const data::Field *field = nullptr;
  // A value that is not large is delivered at once, from the text the result holds. Only large
  // values go through a job.
  try {
    field = &c_.grid.requireCurrentField();
    if (!field->isLargeValue()) {
      delivered(field->asString()); // the text form the result holds
      return;
    }
  } catch (const std::exception &) {
    showMessage(failed);
    return;
  }
  // Shared between the chunk sink, which fills it as the job runs, and the delivered callback,
  // which reads it once the job has ended.
  auto bytes = std::make_shared<QByteArray>();
  readOut(
      QStringLiteral("Копирование значения в буфер обмена"),
      [&](const data::TransferHooks &hooks) {
        return field->writeWork(
            [bytes](const char *chunk, qint64 count) { bytes->append(chunk, count); }, hooks);
      },
      failed, [bytes, delivered] { delivered(*bytes); });
}

// On success, delivered runs and a cancel stays silent. Any other failure shows the fixed text
// failed, without the failure's own text.
void ValueTransfers::readOut(const QString &label, const TransferProgress::MakeWork &make,
                             const QString &failed, std::function<void()> delivered) {
  const auto finished = [failed, delivered = std::move(delivered)](std::exception_ptr failure) {
    if (!failure) {
      delivered();
      return;
    }
    try {
      std::rethrow_exception(failure);
    } catch (const data::TransferCancelled &) {
      // The user stopped it: no message.
    } catch (...) {
      showMessage(failed);
    }
  };
  TransferProgress::run(c_.query.connection(), c_.jobs, c_.owner, label, make, finished);
}

} // namespace quillon::forms
