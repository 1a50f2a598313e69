/*
 * Keeps one SavedFileWatch child for each watched absolute path and turns each save it reports
 * into a question to the user; a yes hands the path and the shared target to the store callback.
 * Watches are found again through this object's direct children, not through a list: forget marks
 * one "forgotten", cuts it off from this object and deletes it later, and a watch that signals
 * ended deletes itself. The private folder is made on first request and kept while this object
 * lives.
 */
#include "forms/EditedFiles.h"

#include "forms/MessageBoxes.h"
#include "platform/SavedFileWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillon::forms {

EditedFiles::EditedFiles(Store store, Busy busy, QObject *parent)
    : QObject(parent), store_(std::move(store)), busy_(std::move(busy)) {}

EditedFiles::~EditedFiles() = default;

// Any earlier watch of the same absolute path is let go first, so a path has at most one live
// watch. The target goes into a shared_ptr so that each save's store call works on, and updates,
// the same target.
platform::SavedFileWatch *EditedFiles::watch(const QString &path, Target target) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  forget(absolute);
  auto *watch = new platform::SavedFileWatch(absolute, this);
  auto shared = std::make_shared<Target>(std::move(target));
  connect(watch, &platform::SavedFileWatch::saved, this,
          [this, watch, shared](const platform::FileState &state) { offer(watch, shared, state); });
  connect(watch, &platform::SavedFileWatch::ended, watch, &QObject::deleteLater);
  return watch;
}

bool EditedFiles::watches(const QString &path) const {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const auto all = findChildren<platform::SavedFileWatch *>(Qt::FindDirectChildrenOnly);
  return std::any_of(all.begin(), all.end(), [&](const platform::SavedFileWatch *watch) {
    // A forgotten watch stays a child until deleteLater runs, so the property keeps it out of the
    // answer meanwhile.
    return watch->path() == absolute && !watch->property("forgotten").toBool();
  });
}

void EditedFiles::forget(const QString &absolute) {
  for (platform::SavedFileWatch *watch :
       findChildren<platform::SavedFileWatch *>(Qt::FindDirectChildrenOnly)) {
    if (watch->path() != absolute)
      continue;
    // It may be telling a save right now: it goes once that has returned.
    watch->setProperty("forgotten", true);
    // Cutting its connections to this object first means a save it reports before deletion reaches
    // no offer.
    watch->disconnect(this);
    watch->deleteLater();
  }
}

void EditedFiles::offer(platform::SavedFileWatch *watch, const std::shared_ptr<Target> &target,
                        const platform::FileState &state) {
  // The state is left unacknowledged here, so the watch can report the same save again.
  if (busy_())
    return; // asked again at the next look
  // The save is acknowledged before the question, so it counts as seen whether the answer is yes
  // or no.
  watch->acknowledge(state);
  const QString path = watch->path();
  const QString question =
      QStringLiteral("Файл %1 изменён. Загрузить его в поле %2 строки %3 таблицы %4 ?")
          .arg(QFileInfo(path).fileName(), target->fieldName, target->row.label(),
               target->row.table);
  if (confirm(question) != Answer::Yes)
    return;
  store_(path, target);
}

QString EditedFiles::privateFolder() {
  if (!folder_) {
    // QTemporaryDir makes the folder for this user alone (mode 0700).
    folder_ =
        std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quillon-XXXXXX")));
    // The pointer is reset on failure, so a later call tries to make the folder again.
    if (!folder_->isValid()) {
      folder_.reset();
      return {};
    }
  }
  return folder_->path();
}

} // namespace quillon::forms
