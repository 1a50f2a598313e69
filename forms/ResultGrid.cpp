/*
 * Shows a query's result in a table view. ResultModel turns the query's visible fields into
 * columns and its cells into short display texts, and ResultGrid ties the view to the model and to
 * the query's current row. A layout change resets the model, whose relaidOut signal lets the grid
 * restore column widths and its current cell. A current-row change moves the view's current cell
 * and the row marker in the vertical header, and moving the view's current cell to another row
 * moves the query in turn. Column widths are remembered per field until the result closes.
 */
#include "forms/ResultGrid.h"

#include "data/DataError.h"
#include "data/Query.h"
#include "data/TextHead.h"

#include "viewer/Facts.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace quillon::forms {

namespace {

QString kindName(data::FieldKind kind) {
  switch (kind) {
  case data::FieldKind::ftBlob:
    return QStringLiteral("Blob");
  case data::FieldKind::ftMemo:
    return QStringLiteral("Memo");
  case data::FieldKind::ftGraphic:
    return QStringLiteral("Graphic");
  case data::FieldKind::ftFmtMemo:
    return QStringLiteral("FmtMemo");
  default:
    return QStringLiteral("Unknown");
  }
}

// More than any cell can show, however wide: the view lays out the whole
// text to elide it, which takes minutes for a value of a gigabyte.
constexpr qsizetype kShownBytes = 4096;

QString shownUtf8(const QByteArray &bytes) {
  if (bytes.size() <= kShownBytes)
    return QString::fromUtf8(bytes);
  // If a three-byte character starts at byte 4095, byte 4096 is a continuation byte, so end backs
  // up to 4095 and the text keeps 4095 bytes plus an ellipsis.
  qsizetype end = kShownBytes;
  // Not within a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
    --end;
  return QString::fromUtf8(bytes.constData(), end) + QStringLiteral("…");
}

} // namespace

QString cellText(const data::Query &query, int row, int fieldIndex) {
  const data::Field &field = *query.fields()[size_t(fieldIndex)];
  const data::CellValue &value = query.cell(row, fieldIndex);
  if (field.isLargeValue()) {
    // Text large values show their own beginning when textBeginning gives one; otherwise the
    // kind's name stands in.
    if (!data::isBinaryKind(field.dataType()))
      if (const std::optional<QString> beginning = data::textBeginning(value))
        return *beginning;
    const QString text = QStringLiteral("(%1)").arg(kindName(field.dataType()));
    // Case tells null from present: a null memo shows "(Memo)" and a present one "(MEMO)".
    return value.isNull() ? text : text.toUpper();
  }
  if (value.isNull())
    return QString();
  // Short binary values are shown as hexadecimal, as database tools do.
  if (data::isBinaryKind(field.dataType())) {
    const QByteArray &bytes = value.data();
    // Half the byte budget, since each byte takes two hex digits: up to 2048 bytes give 4096
    // digits, and a longer value gets an ellipsis.
    return QStringLiteral("0x") +
           QString::fromLatin1(bytes.left(kShownBytes / 2).toHex().toUpper()) +
           (bytes.size() > kShownBytes / 2 ? QStringLiteral("…") : QString());
  }
  return shownUtf8(value.data());
}

QString cellToolTip(const data::Query &query, int row, int fieldIndex) {
  const data::Field &field = *query.fields()[size_t(fieldIndex)];
  const data::CellValue &value = query.cell(row, fieldIndex);
  if (!field.isLargeValue() || !data::isBinaryKind(field.dataType()) || value.isNull())
    return {};
  // Only large binary values that are present get here: the tip gives their kind and size.
  return kindName(field.dataType()).toUpper() + QStringLiteral(", ") +
         viewer::byteSizeFacts(value.size());
}

ResultModel::ResultModel(data::Query &query, QObject *parent)
    : QAbstractTableModel(parent), query_(query) {
  connect(&query_, &data::Query::layoutChanged, this, &ResultModel::relayout);
  // With no visible fields, the single placeholder column has nothing to repaint.
  connect(&query_, &data::Query::rowChanged, this, [this](int row) {
    if (!columns_.empty())
      emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  });
  connect(&query_, &data::Query::currentRowChanged, this, [this](int row) {
    const int previous = markedRow_;
    markedRow_ = row;
    // Both the old and the new marked rows are repainted; either may be -1 or past the last row,
    // and those are skipped.
    for (int marked : {previous, row})
      if (marked >= 0 && marked < rowCount())
        emit headerDataChanged(Qt::Vertical, marked, marked);
  });
  relayout();
}

void ResultModel::relayout() {
  beginResetModel();
  columns_.clear();
  if (query_.active())
    for (const auto &field : query_.fields())
      if (field->visible())
        columns_.push_back(field.get());
  markedRow_ = query_.recNo();
  endResetModel();
  // Sent after the reset ends, so listeners see the new columns.
  emit relaidOut();
}

int ResultModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() || !query_.active() ? 0 : query_.recordCount();
}

int ResultModel::columnCount(const QModelIndex &parent) const {
  if (parent.isValid() || !query_.active())
    return 0;
  // An active result with every field hidden still has one empty column so that its rows stay
  // visible; fieldAt gives no field for it.
  return columns_.empty() ? 1 : int(columns_.size());
}

data::Field *ResultModel::fieldAt(int column) const {
  return column >= 0 && column < int(columns_.size()) ? columns_[size_t(column)] : nullptr;
}

int ResultModel::columnOf(const data::Field *field) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == field)
      return int(i);
  return -1;
}

QVariant ResultModel::data(const QModelIndex &index, int role) const {
  const data::Field *field = fieldAt(index.column());
  if (!field)
    return {};
  if (role == Qt::DisplayRole)
    return cellText(query_, index.row(), field->index());
  if (role == Qt::ToolTipRole) {
    const QString tip = cellToolTip(query_, index.row(), field->index());
    return tip.isEmpty() ? QVariant() : QVariant(tip);
  }
  return {};
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (orientation == Qt::Vertical)
    return section == markedRow_ ? QStringLiteral("▶") : QString();
  const data::Field *field = fieldAt(section);
  return field ? field->fieldName() : QString();
}

ResultGrid::ResultGrid(QTableView *view, data::Query &query, QObject *parent)
    : QObject(parent), view_(view), query_(query), model_(new ResultModel(query, this)) {
  view_->setModel(model_);
  // Tab leaves the grid instead of moving between cells.
  view_->setTabKeyNavigation(false);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view_->horizontalHeader()->setStretchLastSection(false);
  connect(model_, &ResultModel::relaidOut, this, [this] {
    applyWidths();
    followQueryRow();
  });
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) {
            // Widths are kept per field object, not per column, so a field keeps its width in
            // another column.
            if (const data::Field *field = model_->fieldAt(column))
              widths_[field] = width;
          });
  connect(&query_, &data::Query::currentRowChanged, this, &ResultGrid::followQueryRow);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (!current.isValid())
              return;
            // A move to another row shows the new cell through the row's
            // own notice; entering its column as well would show it twice.
            const bool rowMoved = current.row() != query_.recNo();
            if (rowMoved)
              query_.moveTo(current.row());
            if (current.column() != currentColumn_) {
              currentColumn_ = current.column();
              if (!rowMoved)
                emit columnEntered();
            }
          });
}

data::Field *ResultGrid::currentField() const {
  if (!query_.active() || query_.recNo() < 0)
    return nullptr;
  // An invalid current index has column -1, taken here as the first column; with every field
  // hidden, fieldAt gives null.
  return model_->fieldAt(qMax(0, view_->currentIndex().column()));
}

data::Field &ResultGrid::requireCurrentField() const {
  data::Field *field = currentField();
  if (!field)
    throw data::DataError(QStringLiteral("Нет текущей ячейки: все поля скрыты"));
  return *field;
}

int ResultGrid::defaultWidth(const data::Field &field) const {
  const QFontMetrics metrics(view_->font());
  // Display width in digit widths plus a margin: with a '0' 7 pixels wide and a display width of
  // 10, this gives 74 pixels.
  return metrics.horizontalAdvance(QLatin1Char('0')) * field.displayWidth() + 4;
}

void ResultGrid::capColumnWidths(int limit) {
  for (int column = 0; column < model_->columnCount(); ++column)
    if (view_->columnWidth(column) > limit)
      view_->setColumnWidth(column, limit);
}

void ResultGrid::applyWidths() {
  // Widths belong to the fields of one open; a closed result forgets them.
  if (!query_.active())
    widths_.clear();
  // Only fields still shown are kept, so widths of fields gone from the layout are dropped.
  QHash<const data::Field *, int> kept;
  for (int column = 0; column < model_->columnCount(); ++column) {
    const data::Field *field = model_->fieldAt(column);
    if (!field)
      continue;
    // A field seen for the first time gets its default width.
    const int width = widths_.value(field, defaultWidth(*field));
    kept[field] = width;
    // This fires sectionResized, which writes into widths_; the map is replaced by kept just
    // below.
    view_->setColumnWidth(column, width);
  }
  widths_ = kept;
}

void ResultGrid::followQueryRow() {
  const int row = query_.recNo();
  if (row < 0 || model_->columnCount() == 0)
    return;
  // The column stays where it was, clamped into range; -1 from an invalid index becomes 0.
  const int column = qBound(0, view_->currentIndex().column(), model_->columnCount() - 1);
  const QModelIndex target = model_->index(row, column);
  // The view's current-cell notice then finds the row equal to recNo and does not move the query
  // again.
  if (view_->currentIndex() != target)
    view_->setCurrentIndex(target);
}

} // namespace quillon::forms
