#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPoint>

#include <functional>

class QMimeData;
class QTableView;

namespace quillon::forms {

class ResultModel;

// Files dropped on the grid's cells and cells dragged out of it. A single
// file dropped on a cell that takes files becomes the cell's current value
// through `load` (after the drop has ended, so that the program the file
// came from is not held by a question); a large value dragged out leaves
// as a file that `copy` writes.
class CellDragDrop : public QObject {
  Q_OBJECT
public:
  struct Hooks {
    // Whether the cell of the grid's current index takes a file.
    std::function<bool(const QModelIndex &cell)> takesFile;
    std::function<void(const QString &path)> load;
    // Writes the current value into a file and calls back with its path.
    std::function<void(std::function<void(const QString &path)> written)> copy;
  };
  CellDragDrop(QTableView *view, Hooks hooks, QObject *parent = nullptr);

  // The one local file a drag carries; empty for anything else.
  static QString droppedFile(const QMimeData *data);

  // Tests receive a started drag's data instead of a drag and drop loop.
  static void setDragOverride(std::function<void(QMimeData *data)> override);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool accepts(const QMimeData *data, QPoint at) const;
  void startDrag();

  QTableView *view_;
  QObject *viewport_;
  Hooks hooks_;
  QPoint pressedAt_;
  QModelIndex pressed_;
};

} // namespace quillon::forms
