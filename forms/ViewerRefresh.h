#pragma once

#include "data/Query.h"
#include "viewer/Content.h"
#include "viewer/TextEncoding.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class QByteArray;

namespace quillon::data {
class CancelToken;
class Field;
} // namespace quillon::data

namespace quillon::forms {

class HexPaneReader;
class ResultGrid;
class ShownPicture;

// Shows the current cell in the viewer window (frmOwnWindow) by what its
// value holds, whatever its column's kind: pictures, SVG and PDF drawn in
// the picture pane, RTF and text in the text pane, anything else in the
// hex pane, which the user may also choose for every value. A picture that
// cannot be shown says why in its pane; the status bar tells the kind and
// size of the value. Short strings show their text; other kinds leave the
// pane on show empty.
//
// The user-interface thread never waits on a value: it is read by a job on
// the connection's thread, and a large one laid out or decoded on a worker
// thread; each move starts afresh, cancels the read for the cell before and
// drops its work. The hex pane reads only the pages it shows.
class ViewerRefresh : public QObject {
  Q_OBJECT
public:
  ViewerRefresh(data::Query &query, const ResultGrid &grid);
  ~ViewerRefresh() override;

  // Connects the viewer window's own commands, once it exists.
  void attachControls();

  // Empties every pane.
  void ClearViewer();
  void ShowCurrentValue();

  // True while a value is still being read, or work on the worker has not
  // come back (also work for a cell left behind, which is then dropped);
  // `settled` follows when the panes show all they will for the cell.
  bool busy() const;

  // Every value shown as bytes, or by what it holds.
  void setHexMode(bool on);
  // Plain text of the column shown in `encoding` (none: as guessed) for
  // the rest of the run.
  void setTextEncoding(std::optional<viewer::TextEncoding> encoding);
  // The hex pane moves to the offset typed; false when it is no offset.
  bool goToOffset(const QString &typed);
  // Finds what was typed after the mark in the pane on show: bytes in the
  // hex pane (parseSearchBytes), text in the text pane. False when the
  // input is not understood; the result shows in the status bar.
  bool find(const QString &typed);

signals:
  // The value is read and handed to the worker.
  void valueRead();
  void settled();

private:
  enum class Pane { Text, Picture, Hex };
  struct Read;
  struct Prepared;

  void HideViewerPanes();
  void showPane(Pane pane);
  void ShowShortText();
  void readValue(bool textColumn);
  void prepare(Pane pane, QByteArray bytes, qint64 valueSize);
  void show(Pane pane, Prepared prepared, qint64 valueSize);
  void showHex(const QByteArray &firstPage, qint64 valueSize);
  void findText(const QString &text);
  // Emits settled once nothing is read or prepared any more.
  void settleIfIdle();
  void pictureFailed(const QString &why);
  void setFacts(const QString &facts);
  void abandonWork();
  void askToFind();
  void askForOffset();
  std::optional<viewer::TextEncoding> chosenEncoding() const;

  data::Query &query_;
  const ResultGrid &grid_;
  // The field ShowCurrentValue found; its steps work on it.
  data::Field *shownField_ = nullptr;
  // How the value shown is read again: for the hex pane's pages.
  data::Query::ValueOpener opener_;
  // What the shown value's first bytes told, once read.
  viewer::Content content_;
  bool hexMode_ = false;
  // Encodings chosen for columns, by name.
  QHash<QString, std::optional<viewer::TextEncoding>> encodings_;
  QString lastSearch_;

  // Counts the moves: work that finishes for an earlier one is dropped.
  quint64 move_ = 0;
  std::shared_ptr<std::atomic<bool>> abandoned_;
  // The read of the shown cell's value, while it runs.
  std::shared_ptr<data::CancelToken> reading_;
  // Reads the hex pane's pages and searches its value.
  QPointer<HexPaneReader> hexReader_;
  // What the picture pane does with its picture beyond showing it.
  QPointer<ShownPicture> picture_;
  // Work handed to the worker whose result has not come back.
  int outstanding_ = 0;
  // One worker: work for a cell left behind waits in line and is skipped.
  QThreadPool workers_;
};

} // namespace quillon::forms
