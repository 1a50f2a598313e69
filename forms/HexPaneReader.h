#pragma once

#include "data/ByteSource.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace quillon::data {
class CancelToken;
class Connection;
} // namespace quillon::data

namespace quillon::forms {

class HexView;

// Reads what the hex pane needs of its value on the connection's thread:
// the pages it asks for, the latest first, and the bytes a search goes
// through. Each read opens the value afresh and seeks where the source can.
class HexPaneReader : public QObject {
  Q_OBJECT
public:
  using Open = std::function<std::unique_ptr<data::ByteSource>()>;

  // Lives no longer than `parent`, the window that holds the pane.
  HexPaneReader(data::Connection &connection, HexView &view, QObject *parent);

  // The value the pane shows from now on; none reads nothing. Work for the
  // value before is dropped.
  void setValue(Open open);
  // Finds the bytes after the pane's mark and marks them.
  void find(const QByteArray &pattern);
  bool busy() const { return pageReading_ || searching_; }

signals:
  void workDone();
  // A word for the status bar, shown for `ms` (0: until the next).
  void note(const QString &text, int ms);
  void readFailed(const QString &why);

private:
  void wantPage(qint64 page);
  void readNextPage();
  void stop();

  data::Connection &connection_;
  HexView &view_;
  Open open_;
  quint64 generation_ = 0;
  std::shared_ptr<data::CancelToken> pageReading_;
  QList<qint64> pagesWanted_;
  std::shared_ptr<data::CancelToken> searching_;
};

} // namespace quillon::forms
