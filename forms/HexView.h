#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QHash>
#include <QSet>

namespace quillon::forms {

// Shows a value of any size as a hex dump, holding only pages of it: a
// page the rows on show need is asked for with pageWanted and drawn once
// setPage brings it. Pages far from the rows shown are let go.
class HexView : public QAbstractScrollArea {
  Q_OBJECT
public:
  static constexpr qint64 kPageBytes = 64 << 10;

  explicit HexView(QWidget *parent = nullptr);

  // A new value of `size` bytes, shown from its start; `firstPage` holds
  // its first bytes when they are at hand, else nothing is held yet.
  void setValue(qint64 size, const QByteArray &firstPage = {});
  qint64 valueSize() const { return size_; }
  void setPage(qint64 page, const QByteArray &bytes);
  bool holdsPage(qint64 page) const { return pages_.contains(page); }
  // Whether an asked page is still of use: near the rows on show. One that
  // is not is forgotten, to be asked again when it comes into view.
  bool stillWants(qint64 page);

  // Scrolls to `offset` and marks `length` bytes from it.
  void goTo(qint64 offset, qint64 length = 1);
  qint64 markedOffset() const { return markStart_; }
  // The offset of the first byte of the top row shown.
  qint64 topOffset() const;
  // The text of the rows shown, as they are drawn (for copying and tests).
  QStringList shownRows() const;

signals:
  void pageWanted(qint64 page);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  // Home and End (with Ctrl too) go to the value's start and end.
  void keyPressEvent(QKeyEvent *event) override;

private:
  qint64 rowCount() const;
  int rowsOnShow() const;
  int rowHeight() const;
  void updateScrollRange();
  // Asks for the pages of the rows on show it does not hold and lets go of
  // those far away.
  void askForShownPages();
  // The pages the rows on show need, and how many around them are kept.
  qint64 firstShownPage() const;
  qint64 lastShownPage() const;
  // The row's text, or empty while its page is not held.
  QString rowText(qint64 row) const;

  qint64 size_ = 0;
  int digits_ = 8;
  QHash<qint64, QByteArray> pages_;
  QSet<qint64> asked_;
  qint64 markStart_ = -1;
  qint64 markLength_ = 0;
};

} // namespace quillon::forms
