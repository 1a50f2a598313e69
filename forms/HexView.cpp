/*
 * Draws a hex dump from a cache of pages keyed by page number, kPageBytes each, while the vertical
 * scroll bar counts rows of kHexBytesPerRow bytes. Each new value, resize, scroll and goTo runs
 * askForShownPages, which drops cached pages more than half of kPagesKept from the rows on show
 * and emits pageWanted once for each missing page, remembering it in asked_ until setPage or
 * stillWants clears it. Rows whose page is missing are drawn dimmed with their offset only, and in
 * full once setPage brings the page.
 */
#include "forms/HexView.h"

#include "viewer/HexDump.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace quillon::forms {

namespace {

// Pages held beyond those on show: enough to scroll back and forth a
// little without asking again.
constexpr qint64 kPagesKept = 16;

} // namespace

HexView::HexView(QWidget *parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
}

void HexView::setValue(qint64 size, const QByteArray &firstPage) {
  // A negative size is treated as an empty value.
  size_ = qMax<qint64>(size, 0);
  digits_ = viewer::offsetDigits(size_);
  pages_.clear();
  asked_.clear();
  // The first page is kept only when it covers a whole page or the whole value: a 100-byte value
  // needs 100 bytes, a larger one 65536; anything shorter is ignored and page 0 is asked for.
  if (firstPage.size() >= qMin(kPageBytes, size_) && size_ > 0)
    pages_.insert(0, firstPage.left(kPageBytes));
  markStart_ = -1;
  markLength_ = 0;
  updateScrollRange();
  // Setting a bar that already stands at 0 does not call scrollContentsBy, so the pages are asked
  // for below all the same.
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  askForShownPages();
  viewport()->update();
}

void HexView::setPage(qint64 page, const QByteArray &bytes) {
  asked_.remove(page);
  pages_.insert(page, bytes);
  viewport()->update();
}

qint64 HexView::rowCount() const {
  // Rounds up, so a last partial row counts: with n bytes per row, n + 1 bytes make 2 rows.
  return (size_ + viewer::kHexBytesPerRow - 1) / viewer::kHexBytesPerRow;
}

int HexView::rowHeight() const {
  return fontMetrics().height();
}

int HexView::rowsOnShow() const {
  // At least one row even when the viewport is shorter than a row, so the scroll range, page step
  // and page requests never work with zero rows.
  return qMax(1, viewport()->height() / rowHeight());
}

qint64 HexView::topOffset() const {
  return qint64(verticalScrollBar()->value()) * viewer::kHexBytesPerRow;
}

void HexView::updateScrollRange() {
  // Rows fit an int up to 32 GB, beyond what any engine stores in a value.
  const qint64 last = qMax<qint64>(0, rowCount() - rowsOnShow());
  verticalScrollBar()->setRange(0, int(qMin<qint64>(last, INT_MAX)));
  verticalScrollBar()->setPageStep(rowsOnShow());
  // The width is measured in digit widths of the fixed font, one more than the row's characters;
  // the horizontal range is the part of it the viewport cannot show.
  const int width =
      fontMetrics().horizontalAdvance(QLatin1Char('0')) * (viewer::hexRowWidth(digits_) + 1);
  horizontalScrollBar()->setRange(0, qMax(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexView::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  askForShownPages();
}

void HexView::scrollContentsBy(int, int) {
  askForShownPages();
  viewport()->update();
}

qint64 HexView::firstShownPage() const {
  return topOffset() / kPageBytes;
}

qint64 HexView::lastShownPage() const {
  // The end offset is the first byte of the row below the full rows, matching the extra partly
  // visible row paintEvent draws, and is clamped to the last byte so no page past the end is asked
  // for.
  return qMin(size_ - 1, topOffset() + qint64(rowsOnShow()) * viewer::kHexBytesPerRow) / kPageBytes;
}

bool HexView::stillWants(qint64 page) {
  // Half of kPagesKept either side of the shown pages counts as wanted, the same window
  // askForShownPages keeps in the cache.
  if (page >= firstShownPage() - kPagesKept / 2 && page <= lastShownPage() + kPagesKept / 2)
    return true;
  asked_.remove(page);
  return false;
}

void HexView::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Home) {
    verticalScrollBar()->setValue(0);
  } else if (event->key() == Qt::Key_End) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
}

void HexView::askForShownPages() {
  if (size_ == 0)
    return;
  const qint64 first = firstShownPage();
  const qint64 last = lastShownPage();
  // Keeps the cache to the shown pages plus at most half of kPagesKept on each side.
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (it.key() < first - kPagesKept / 2 || it.key() > last + kPagesKept / 2)
      it = pages_.erase(it);
    else
      ++it;
  }
  for (qint64 page = first; page <= last; ++page) {
    // asked_ stops a page from being asked for again while its read is under way.
    if (!pages_.contains(page) && !asked_.contains(page)) {
      asked_.insert(page);
      emit pageWanted(page);
    }
  }
}

void HexView::goTo(qint64 offset, qint64 length) {
  if (size_ == 0)
    return;
  markStart_ = qBound<qint64>(0, offset, size_ - 1);
  // The mark is at least one byte and ends at the last byte: offset 10 with length 20 in a 15-byte
  // value marks bytes 10 to 14.
  markLength_ = qMax<qint64>(1, qMin(length, size_ - markStart_));
  const qint64 row = markStart_ / viewer::kHexBytesPerRow;
  const qint64 top = verticalScrollBar()->value();
  // Scrolls only when the marked row is off screen, then puts it about a third of the way down.
  if (row < top || row >= top + rowsOnShow())
    verticalScrollBar()->setValue(int(qMax<qint64>(0, row - rowsOnShow() / 3)));
  askForShownPages();
  viewport()->update();
}

QString HexView::rowText(qint64 row) const {
  const qint64 offset = row * viewer::kHexBytesPerRow;
  const auto page = pages_.constFind(offset / kPageBytes);
  if (page == pages_.cend())
    return {};
  // Both the start and the length are clamped to the bytes the page holds, so a short last page
  // gives a short or empty row instead of reading past it.
  const qint64 within = offset % kPageBytes;
  return viewer::hexRow(
      offset,
      QByteArrayView(*page)
          .sliced(qMin<qint64>(within, page->size()))
          .first(qMin<qint64>(viewer::kHexBytesPerRow, qMax<qint64>(0, page->size() - within))),
      digits_);
}

QStringList HexView::shownRows() const {
  QStringList rows;
  const qint64 top = verticalScrollBar()->value();
  for (qint64 row = top; row < qMin(rowCount(), top + rowsOnShow()); ++row)
    rows << rowText(row);
  return rows;
}

void HexView::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // A 4-pixel margin, moved left by the horizontal scroll.
  const int left = 4 - horizontalScrollBar()->value();
  const int ascent = fontMetrics().ascent();
  const qint64 top = verticalScrollBar()->value();
  // One row beyond rowsOnShow, so a partly visible bottom row is drawn too.
  for (qint64 row = top; row < qMin(rowCount(), top + rowsOnShow() + 1); ++row) {
    const int y = int(row - top) * rowHeight();
    const qint64 offset = row * viewer::kHexBytesPerRow;
    // The marked bytes, in both parts of the row.
    const qint64 from = qMax(markStart_, offset);
    const qint64 to = qMin(markStart_ + markLength_, offset + viewer::kHexBytesPerRow);
    // Runs only when a mark exists and overlaps this row; each marked byte lights two columns in
    // the hex part and one in the character part.
    for (qint64 byte = from; markStart_ >= 0 && byte < to; ++byte) {
      const int i = int(byte - offset);
      painter.fillRect(left + viewer::hexColumnOf(i, digits_) * charWidth, y, 2 * charWidth,
                       rowHeight(), palette().highlight());
      painter.fillRect(left + viewer::characterColumnOf(i, digits_) * charWidth, y, charWidth,
                       rowHeight(), palette().highlight());
    }
    QString text = rowText(row);
    if (text.isEmpty()) {
      // Its page is on its way.
      text = viewer::hexRow(offset, {}, digits_) + QStringLiteral("  …");
      painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    } else {
      painter.setPen(palette().color(QPalette::Text));
    }
    painter.drawText(left, y + ascent, text);
  }
}

} // namespace quillon::forms
