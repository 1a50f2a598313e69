/*
 * Lets a single local file be dropped onto a cell of a table view and a large value be dragged out
 * of a cell as a file, by filtering the events of the view's viewport. Drag enter, drag move and
 * drop all pass through `accepts`, which needs a valid cell under the pointer, exactly one local
 * file and the `takesFile` hook's consent; drags the view itself started are refused. A left press
 * records the cell and point, and a later move with the button held starts an outgoing drag
 * through the `copy` hook, which writes the file and hands back its path. The drag override is one
 * process-wide slot that every instance reads.
 */
#include "forms/CellDragDrop.h"

#include "data/Field.h"
#include "forms/ResultGrid.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <QUrl>

namespace quillon::forms {

namespace {
// A function-local static, so the slot exists on first use; it stays empty, and real drags run,
// until `setDragOverride` fills it.
std::function<void(QMimeData *)> &dragOverride() {
  static std::function<void(QMimeData *)> instance;
  return instance;
}
} // namespace

// The viewport is stored apart from the view so that `eventFilter` can compare addresses later.
// The filter sits on the viewport because a table view gets its drag and mouse events there.
CellDragDrop::CellDragDrop(QTableView *view, Hooks hooks, QObject *parent)
    : QObject(parent), view_(view), viewport_(view->viewport()), hooks_(std::move(hooks)) {
  view_->setAcceptDrops(true);
  view_->viewport()->setAcceptDrops(true);
  view_->viewport()->installEventFilter(this);
}

void CellDragDrop::setDragOverride(std::function<void(QMimeData *)> override) {
  dragOverride() = std::move(override);
}

// More than one URL gives an empty result, so two files dragged together are refused; a local
// directory fails `isFile` and is refused as well.
QString CellDragDrop::droppedFile(const QMimeData *data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1)
    return {};
  const QUrl url = data->urls().front();
  if (!url.isLocalFile())
    return {};
  const QFileInfo file(url.toLocalFile());
  return file.isFile() ? file.absoluteFilePath() : QString();
}

// `indexAt` is invalid over the empty area below the last row or right of the last column, so no
// drop is offered there.
bool CellDragDrop::accepts(const QMimeData *data, QPoint at) const {
  const QModelIndex cell = view_->indexAt(at);
  return cell.isValid() && !droppedFile(data).isEmpty() && hooks_.takesFile(cell);
}

bool CellDragDrop::eventFilter(QObject *watched, QEvent *event) {
  // Compared by its address: the view may be half destroyed by now.
  if (watched != viewport_)
    return false;
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    // Enter is handled by the same branch as move because a drag enter event is a kind of drag
    // move event, so one cast serves both.
    auto *drag = static_cast<QDragMoveEvent *>(event);
    // A drag of the grid's own cell is not taken back by it.
    if (drag->source() == view_ || !accepts(drag->mimeData(), drag->position().toPoint())) {
      drag->ignore();
      // Returning true even when ignoring keeps the view's own drop handling from seeing the drag.
      return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    return true;
  }
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    const QPoint at = drop->position().toPoint();
    if (drop->source() == view_ || !accepts(drop->mimeData(), at)) {
      drop->ignore();
      return true;
    }
    const QString path = droppedFile(drop->mimeData());
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // The cell under the drop becomes current because `takesFile` and `load` work on the current
    // index.
    view_->setCurrentIndex(view_->indexAt(at));
    // The zero-delay timer runs `load` only after this drop event has returned; the path is
    // captured by value.
    QTimer::singleShot(0, this, [this, path] { hooks_.load(path); });
    return true;
  }
  case QEvent::MouseButtonPress: {
    auto *press = static_cast<QMouseEvent *>(event);
    // Any button other than the left one clears the pressed cell, so only a left press can lead to
    // a drag.
    pressed_ = press->button() == Qt::LeftButton ? view_->indexAt(press->position().toPoint())
                                                 : QModelIndex();
    pressedAt_ = press->position().toPoint();
    // False lets the view go on handling the press, which is what makes the pressed cell current.
    return false;
  }
  case QEvent::MouseButtonRelease:
    pressed_ = {};
    return false;
  case QEvent::MouseMove: {
    auto *move = static_cast<QMouseEvent *>(event);
    if (!pressed_.isValid() || !(move->buttons() & Qt::LeftButton))
      return false;
    const auto *model = qobject_cast<const ResultModel *>(view_->model());
    const data::Field *field = model ? model->fieldAt(pressed_.column()) : nullptr;
    // The pressed cell must still be current, so a press that the view did not turn into the
    // current cell starts no drag.
    if (!field || !field->isLargeValue() || view_->currentIndex() != pressed_)
      return false;
    // The cell stays current while the pointer moves off it.
    if ((move->position().toPoint() - pressedAt_).manhattanLength() >=
        QApplication::startDragDistance()) {
      // Cleared before the drag begins, so moves delivered while the drag runs cannot start a
      // second one.
      pressed_ = {};
      startDrag();
    }
    // Consumed even below the start distance, so the view does not extend its selection while a
    // large value is held.
    return true;
  }
  default:
    return false;
  }
}

void CellDragDrop::startDrag() {
  hooks_.copy([this](const QString &path) {
    // The mime data is created only once `copy` calls back with the written file's path.
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    if (dragOverride()) {
      dragOverride()(data);
      // With the override set no QDrag takes the data, so it is deleted here after the override
      // has seen it.
      delete data;
      return;
    }
    // The drag takes the mime data and blocks in `exec` until the drop ends or is cancelled.
    auto *drag = new QDrag(view_);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
  });
}

} // namespace quillon::forms
