/*
 * Fills the viewer panes (text, picture, hex) with the current cell's value and keeps them in step
 * with the grid, the hex toggle and the chosen text encoding. ShowCurrentValue clears the panes,
 * then either lays out a short text at once or calls readValue. readValue posts a job to the
 * connection's thread that reads the first bytes, picks a pane from their content and reads as
 * much as that pane wants. Results up to kShownAtOnce are prepared on the object's own thread;
 * larger ones go through prepare to a one-thread pool. Each move to another value bumps move_ and
 * replaces abandoned_, so late results are dropped. settled is emitted when busy() finds no read,
 * preparation, hex read or picture work outstanding.
 */
#include "forms/ViewerRefresh.h"

#include "data/ByteSource.h"
#include "data/Query.h"
#include "data/session/ConnectionThread.h"
#include "forms/DbTextPane.h"
#include "forms/HexPaneReader.h"
#include "forms/HexView.h"
#include "forms/MessageBoxes.h"
#include "forms/PictureView.h"
#include "forms/ResultGrid.h"
#include "forms/ShownPicture.h"
#include "forms/Windows.h"
#include "forms/uOwnWindow.h"
#include "viewer/Facts.h"
#include "viewer/HexDump.h"
#include "viewer/PictureDecoders.h"
#include "viewer/Signature.h"
#include "viewer/TextValue.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QMimeDatabase>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>

namespace quillon::forms {

namespace {

// Values up to this size are laid out and decoded as soon as they are
// read: quicker than the way through the worker.
constexpr qint64 kShownAtOnce = 64 << 10;
// How long a note in the status bar stays over the line of facts.
constexpr int kNoteMs = 4000;

// PDF counts as drawn, so its value goes to the picture pane and is read up to
// kLargestPictureValue.
bool isDrawn(const viewer::Content &content) {
  return content.kind == viewer::ContentKind::Picture ||
         content.kind == viewer::ContentKind::Drawing || content.kind == viewer::ContentKind::Pdf;
}

// Columns shown as text when their values are short, and by what they hold
// when they are large.
bool isTextColumn(data::FieldKind kind) {
  return data::isTextKind(kind) || kind == data::FieldKind::ftMemo ||
         kind == data::FieldKind::ftFmtMemo;
}

// Uses the MIME database's readable comment for the type, or the bare MIME name when the database
// does not know it.
QString kindOfBytes(const viewer::Content &content) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(content.mimeType);
  return type.isValid() ? type.comment() : content.mimeType;
}

} // namespace

// What was made of a value for its pane.
struct ViewerRefresh::Prepared {
  std::unique_ptr<QTextDocument> document;
  viewer::DecodeResult picture;
  QString facts;
  QByteArray value; // of a picture, for what the pane does with it later

  // Lays out the first bytes of a text of `valueSize` bytes, or decodes a
  // whole picture.
  static Prepared of(Pane pane, const QByteArray &bytes, qint64 valueSize,
                     const viewer::DecodeLimits &limits,
                     std::optional<viewer::TextEncoding> encoding) {
    Prepared prepared;
    // valueSize goes along because the bytes may be only the first part of the text; the job reads
    // at most kShownTextBytes.
    if (pane == Pane::Text) {
      viewer::ShownText text = viewer::shownTextOf(bytes, valueSize, encoding);
      prepared.document = std::move(text.document);
      prepared.facts = text.facts;
    } else {
      prepared.picture = viewer::decodePicture(bytes, limits);
      prepared.facts = prepared.picture.facts;
      // The picture's bytes are kept for ShownPicture::shown, which show calls.
      prepared.value = bytes;
    }
    return prepared;
  }
};

// What a read on the connection's thread brought.
struct ViewerRefresh::Read {
  QByteArray bytes;
  qint64 valueSize = 0;
  // Stays Hex unless the job's content test picks another pane.
  Pane pane = Pane::Hex;
  viewer::Content content;
};

ViewerRefresh::ViewerRefresh(data::Query &query, const ResultGrid &grid)
    : query_(query), grid_(grid), abandoned_(std::make_shared<std::atomic<bool>>(false)) {
  // One worker thread, so preparations never run side by side.
  workers_.setMaxThreadCount(1);
}

ViewerRefresh::~ViewerRefresh() {
  // Raises the abandon flag before waiting, so work still in line skips its decode.
  abandonWork();
  workers_.waitForDone();
}

void ViewerRefresh::attachControls() {
  TfrmOwnWindow *window = frmOwnWindow;
  connect(window->btnHex, &QToolButton::toggled, this, &ViewerRefresh::setHexMode);
  // Index 0 is the automatic choice; index n picks choosable encoding n - 1, and an index past the
  // list counts as automatic. Example: with three encodings, index 3 gives encodings[2] and index
  // 4 gives nullopt.
  connect(window->cbEncoding, &QComboBox::activated, this, [this](int index) {
    const auto &encodings = viewer::choosableTextEncodings();
    setTextEncoding(index > 0 && size_t(index) <= encodings.size()
                        ? std::optional(encodings[size_t(index) - 1])
                        : std::nullopt);
  });
  connect(window->btnWrap, &QToolButton::toggled, window->DBRichEdit, [window](bool wrap) {
    window->DBRichEdit->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  });
  // The hex reader and the picture are children of the window. Both report workDone, so that
  // settled can follow once their last piece of work is through.
  hexReader_ = new HexPaneReader(query_.connection(), *window->hexView, window);
  connect(hexReader_, &HexPaneReader::workDone, this, &ViewerRefresh::settleIfIdle);
  connect(hexReader_, &HexPaneReader::readFailed, this, [this](const QString &why) {
    setFacts(QStringLiteral("Значение не прочитано: %1").arg(why));
  });
  connect(hexReader_, &HexPaneReader::note, window->StatusBar1,
          [window](const QString &text, int ms) {
            // An empty note clears the status bar; any other note is shown for the given number of
            // milliseconds.
            if (text.isEmpty())
              window->StatusBar1->clearMessage();
            else
              window->StatusBar1->showMessage(text, ms);
          });
  picture_ = new ShownPicture(*window->Image1, *window->actPlay, window);
  connect(picture_, &ShownPicture::workDone, this, &ViewerRefresh::settleIfIdle);
  connect(picture_, &ShownPicture::note, window->StatusBar1,
          [window](const QString &text) { window->StatusBar1->showMessage(text, kNoteMs); });
  connect(window->actCopyPicture, &QAction::triggered, this, [this, window] {
    // Says there is no picture to copy when the picture pane is hidden or the copy fails.
    if (!window->pnlImage->isVisible() || !picture_->copyToClipboard())
      window->StatusBar1->showMessage(QStringLiteral("Рисунка для копирования нет"), kNoteMs);
  });
  auto *findKey = new QShortcut(QKeySequence::Find, window);
  connect(findKey, &QShortcut::activated, this, &ViewerRefresh::askToFind);
  auto *findAgainKey = new QShortcut(QKeySequence::FindNext, window);
  // Find-next repeats the last accepted search, or asks for one when there is none.
  connect(findAgainKey, &QShortcut::activated, this, [this] {
    if (lastSearch_.isEmpty())
      askToFind();
    else
      find(lastSearch_);
  });
  auto *goToKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), window);
  connect(goToKey, &QShortcut::activated, this, &ViewerRefresh::askForOffset);
}

bool ViewerRefresh::busy() const {
  // Busy while the value's read is posted, any preparation is out, or the hex reader or the
  // picture is working.
  return reading_ != nullptr || outstanding_ > 0 || (hexReader_ && hexReader_->busy()) ||
         (picture_ && picture_->busy());
}

void ViewerRefresh::settleIfIdle() {
  if (!busy())
    emit settled();
}

void ViewerRefresh::abandonWork() {
  // Bumping move_ makes every queued done callback and preparation callback see a stale move and
  // return. The old flag is then set and a fresh one made, so work already handed out for the old
  // value skips its decode while new work starts with a clear flag.
  ++move_;
  abandoned_->store(true);
  abandoned_ = std::make_shared<std::atomic<bool>>(false);
  if (reading_)
    reading_->cancel();
  // Reset after cancel, so that busy() no longer counts the read.
  reading_.reset();
  if (hexReader_)
    hexReader_->setValue({});
  if (picture_)
    picture_->clear();
}

void ViewerRefresh::ClearViewer() {
  abandonWork();
  frmOwnWindow->DBRichEdit->setDataField(QString());
  frmOwnWindow->Image1->clear();
  frmOwnWindow->hexView->setValue(0);
  // Forgetting the opener and the content means the next value sets both afresh.
  opener_ = {};
  content_ = {};
  setFacts(QString());
}

void ViewerRefresh::ShowCurrentValue() {
  try {
    // Each call starts from a cleared viewer, so any read for the previous value is abandoned
    // before a new one is posted.
    ClearViewer();
    shownField_ = grid_.currentField();
  } catch (const std::exception &) {
    showMessage(QStringLiteral("grdListColEnter: nil"));
    return;
  }
  // With no current field there is nothing to show, but settled may still be due.
  if (!shownField_) {
    settleIfIdle();
    return;
  }
  {
    // Puts the combo box on the encoding chosen for this column, or on 0 for automatic; the
    // blocker keeps the box silent while it is set from code.
    const std::optional<viewer::TextEncoding> chosen = chosenEncoding();
    const auto &encodings = viewer::choosableTextEncodings();
    const auto at =
        chosen ? std::find(encodings.begin(), encodings.end(), *chosen) : encodings.end();
    const QSignalBlocker quiet(frmOwnWindow->cbEncoding);
    // Example: the encoding at position 2 of the list gives index 3, one past its place because
    // index 0 is automatic.
    frmOwnWindow->cbEncoding->setCurrentIndex(
        at == encodings.end() ? 0 : int(std::distance(encodings.begin(), at)) + 1);
  }
  const data::FieldKind kind = shownField_->dataType();
  // Columns that are neither text nor binary have no viewer; the panes were already cleared above.
  if (!isTextColumn(kind) && !data::isBinaryKind(kind)) {
    settleIfIdle(); // the pane on show stays, empty
    return;
  }
  try {
    if (shownField_->isNull()) {
      // A NULL shows the pane of the column's kind with NULL as its facts, and nothing is read.
      showPane(isTextColumn(kind) ? Pane::Text : Pane::Picture);
      if (isTextColumn(kind))
        frmOwnWindow->DBRichEdit->setDataField(shownField_->fieldName());
      setFacts(QStringLiteral("NULL"));
    } else if (!shownField_->isLargeValue()) {
      const QByteArray bytes = shownField_->asString();
      // A short value gets an in-memory opener, so hex mode and binary columns read it through the
      // same job as a large value.
      opener_ = {[bytes] { return std::make_unique<data::MemoryByteSource>(bytes); }, false};
      if (isTextColumn(kind) && !hexMode_)
        ShowShortText();
      else
        readValue(isTextColumn(kind));
    } else {
      opener_ = query_.blobOpener(*shownField_);
      readValue(isTextColumn(kind));
    }
  } catch (const std::exception &e) {
    // A value that cannot be read leaves the pane empty and says why.
    setFacts(QStringLiteral("Значение не прочитано: %1").arg(QString::fromUtf8(e.what())));
  }
  // Also reached after a posted read. There, reading_ keeps busy() true, so settled waits for the
  // job to end.
  settleIfIdle();
}

void ViewerRefresh::HideViewerPanes() {
  frmOwnWindow->DBRichEdit->hide();
  frmOwnWindow->pnlImage->hide();
  frmOwnWindow->hexView->hide();
}

void ViewerRefresh::showPane(Pane pane) {
  HideViewerPanes();
  // The status bar offers what the pane on show can do.
  frmOwnWindow->cbEncoding->setVisible(pane == Pane::Text);
  frmOwnWindow->btnWrap->setVisible(pane == Pane::Text);
  frmOwnWindow->btnFit->setVisible(pane == Pane::Picture);
  // The play button shows only on the picture pane, and only while the picture is animated; show
  // checks it again once a picture is in.
  frmOwnWindow->btnPlay->setVisible(pane == Pane::Picture && picture_ && picture_->animated());
  switch (pane) {
  case Pane::Text:
    frmOwnWindow->DBRichEdit->show();
    break;
  case Pane::Picture:
    frmOwnWindow->pnlImage->show();
    break;
  case Pane::Hex:
    frmOwnWindow->hexView->show();
    break;
  }
}

void ViewerRefresh::ShowShortText() {
  showPane(Pane::Text);
  frmOwnWindow->DBRichEdit->setDataField(shownField_->fieldName());
  // The display text of a short string, never taken for RTF.
  const QByteArray bytes = shownField_->asString();
  frmOwnWindow->DBRichEdit->showDocument(viewer::plainDocumentOf(QString::fromUtf8(bytes)));
  setFacts(viewer::byteSizeFacts(bytes.size()));
}

void ViewerRefresh::readValue(bool textColumn) {
  // The pane of the column's kind shows, empty, while the value is read;
  // what it holds may choose another.
  if (hexMode_) {
    showPane(Pane::Hex);
  } else {
    showPane(textColumn ? Pane::Text : Pane::Picture);
    if (textColumn)
      frmOwnWindow->DBRichEdit->setDataField(shownField_->fieldName());
  }
  auto read = std::make_shared<Read>();
  data::ConnectionThread::Job job{
      QStringLiteral("Чтение значения"),
      [open = opener_.open, hex = hexMode_, textColumn, read](const data::CancelToken &token) {
        data::ChunkedRead chunks(open(), viewer::kLargestPictureValue);
        // Taken before any bytes, so the facts and the hex view know the whole value's size even
        // when only part of it is read.
        read->valueSize = chunks.sourceSize();
        // The first bytes tell the kind, and are the hex pane's first page.
        static_assert(HexView::kPageBytes == viewer::kContentProbeBytes);
        // Reads exactly one probe's worth, which the static_assert ties to one hex page, so a
        // single read serves both the content test and the hex pane's first page.
        chunks.readNextChunk(viewer::kContentProbeBytes);
        // Hex mode, and content in a binary column that is neither drawn nor text, stays on the
        // hex pane with only this first page.
        qint64 wanted = HexView::kPageBytes;
        read->content = viewer::contentOf(chunks.held());
        if (!hex) {
          // Drawn content takes the picture pane even in a text column. Otherwise a text column,
          // RTF or text content goes to the text pane, limited to kShownTextBytes.
          if (isDrawn(read->content)) {
            read->pane = Pane::Picture;
            wanted = viewer::kLargestPictureValue;
          } else if (textColumn || read->content.kind == viewer::ContentKind::Rtf ||
                     read->content.kind == viewer::ContentKind::Text) {
            read->pane = Pane::Text;
            wanted = viewer::kShownTextBytes;
          }
        }
        chunks.wantOnly(wanted);
        // Reads one chunk at a time until the read is complete, checking the cancel token between
        // chunks so that a cancelled read stops between them.
        while (!chunks.readNextChunk())
          token.check();
        read->bytes = chunks.takeBytes();
      }};
  // Records the move at posting time; done compares it so that a result for a value the user has
  // since left is dropped.
  const quint64 move = move_;
  job.done = [this, read, move](std::exception_ptr failure) {
    if (move != move_)
      return;
    reading_.reset();
    if (failure) {
      const QString why = failureText(failure);
      // The picture pane would otherwise stand empty, so it shows the failure as well as the facts
      // line.
      if (frmOwnWindow->pnlImage->isVisible())
        frmOwnWindow->Image1->setMessage(QStringLiteral("Значение не прочитано: %1").arg(why));
      setFacts(QStringLiteral("Значение не прочитано: %1").arg(why));
    } else {
      content_ = read->content;
      if (read->pane == Pane::Hex) {
        showHex(read->bytes, read->valueSize);
      } else if (read->bytes.size() <= kShownAtOnce) {
        show(read->pane,
             Prepared::of(read->pane, read->bytes, read->valueSize, picture_->firstDecode(nullptr),
                          chosenEncoding()),
             read->valueSize);
      } else {
        // reading_ is already cleared, but prepare raises outstanding_ so busy() stays true.
        // settled then comes from the preparation's callback instead of from here.
        prepare(read->pane, std::move(read->bytes), read->valueSize);
        emit valueRead();
        return;
      }
    }
    settleIfIdle();
  };
  job.context = this;
  // A value held in memory or a file goes the same way, so that every
  // value shows alike.
  reading_ = query_.connection().post(std::move(job));
}

void ViewerRefresh::prepare(Pane pane, QByteArray bytes, qint64 valueSize) {
  // Counted before the work is queued. Every worker reports back, even when it skipped its decode,
  // so outstanding_ returns to zero.
  ++outstanding_;
  const quint64 move = move_;
  const std::shared_ptr<std::atomic<bool>> abandoned = abandoned_;
  // The decode limits receive this value's abandon flag, so the decode is tied to the value it was
  // started for.
  const viewer::DecodeLimits limits = picture_->firstDecode(abandoned.get());
  const std::optional<viewer::TextEncoding> encoding = chosenEncoding();
  // The object's own thread. A document made on the worker is moved there before it is handed
  // back, where the text pane uses it.
  QThread *const home = thread();
  workers_.start([this, pane, bytes, valueSize, move, abandoned, limits, encoding, home] {
    // Shared, so that a result nobody takes is still deleted.
    auto prepared = std::make_shared<Prepared>();
    // Skipped when the cell was left while this waited in line.
    if (!abandoned->load()) {
      *prepared = Prepared::of(pane, bytes, valueSize, limits, encoding);
      if (prepared->document)
        prepared->document->moveToThread(home);
    }
    // Every piece of work reports back, so the count of those out is exact.
    QMetaObject::invokeMethod(
        this,
        [this, pane, move, prepared, valueSize] {
          // Decremented before the stale-move check, so abandoned work still leaves the count.
          --outstanding_;
          if (move != move_)
            return;
          show(pane, std::move(*prepared), valueSize);
          settleIfIdle();
        },
        Qt::QueuedConnection);
  });
}

void ViewerRefresh::show(Pane pane, Prepared prepared, qint64 valueSize) {
  showPane(pane);
  if (pane == Pane::Text) {
    frmOwnWindow->DBRichEdit->setDataField(shownField_->fieldName());
    frmOwnWindow->DBRichEdit->showDocument(std::move(prepared.document));
  } else if (prepared.picture.ok()) {
    showPicture(*frmOwnWindow->Image1, *prepared.picture.picture);
    // Hands the bytes, the content and the decode result to ShownPicture, whose animated() then
    // decides whether the play button shows.
    picture_->shown(prepared.value, content_, prepared.picture);
    frmOwnWindow->btnPlay->setVisible(picture_->animated());
  } else {
    pictureFailed(prepared.picture.error);
  }
  setFacts(viewer::factsLine(prepared.facts, valueSize));
}

void ViewerRefresh::pictureFailed(const QString &why) {
  frmOwnWindow->Image1->setMessage(QStringLiteral("Рисунок не показан.\n%1").arg(why));
}

void ViewerRefresh::setFacts(const QString &facts) {
  frmOwnWindow->lblFacts->setText(facts);
  // The whole line, where a narrow window cuts it.
  frmOwnWindow->lblFacts->setToolTip(facts);
}

void ViewerRefresh::showHex(const QByteArray &firstPage, qint64 valueSize) {
  showPane(Pane::Hex);
  // The hex reader gets the value's opener, while the view starts from the page already read.
  hexReader_->setValue(opener_.open);
  frmOwnWindow->hexView->setValue(valueSize, firstPage);
  setFacts(viewer::factsLine(kindOfBytes(content_), valueSize));
}

// Keeps btnHex silent while its state is set from code, so toggled does not call this method
// again, then shows the value afresh in the new mode.
void ViewerRefresh::setHexMode(bool on) {
  hexMode_ = on;
  {
    const QSignalBlocker quiet(frmOwnWindow->btnHex);
    frmOwnWindow->btnHex->setChecked(on);
  }
  ShowCurrentValue();
}

std::optional<viewer::TextEncoding> ViewerRefresh::chosenEncoding() const {
  // Encodings are kept per column name, so every row of one column shows with the same choice; a
  // column with no entry gets nullopt, the automatic choice.
  return shownField_ ? encodings_.value(shownField_->fieldName()) : std::nullopt;
}

void ViewerRefresh::setTextEncoding(std::optional<viewer::TextEncoding> encoding) {
  if (!shownField_)
    return;
  // Inserting nullopt records the automatic choice for the column.
  encodings_.insert(shownField_->fieldName(), encoding);
  ShowCurrentValue();
}

bool ViewerRefresh::goToOffset(const QString &typed) {
  const std::optional<qint64> offset = viewer::parseOffset(typed);
  HexView &view = *frmOwnWindow->hexView;
  // Returns false, so the caller shows its message, only when the text is not an offset or the hex
  // pane is hidden.
  if (!offset || !view.isVisible())
    return false;
  // An offset past the end counts as understood: a note with the value's size is shown and true is
  // returned. Example: in a 100-byte value, offset 99 is shown and offset 100 only gets the note.
  if (*offset >= view.valueSize()) {
    frmOwnWindow->StatusBar1->showMessage(QStringLiteral("Смещение за концом значения (%1)")
                                              .arg(viewer::byteSizeFacts(view.valueSize())),
                                          kNoteMs);
    return true;
  }
  view.goTo(*offset);
  return true;
}

bool ViewerRefresh::find(const QString &typed) {
  // The hex pane searches for bytes parsed from the typed text, so text that does not parse is
  // refused; the text pane takes any non-empty text.
  if (frmOwnWindow->hexView->isVisible()) {
    const std::optional<QByteArray> bytes = viewer::parseSearchBytes(typed);
    if (!bytes)
      return false;
    // Only a search that was accepted is remembered for find-next.
    lastSearch_ = typed;
    hexReader_->find(*bytes);
    return true;
  }
  if (!frmOwnWindow->DBRichEdit->isVisible() || typed.isEmpty())
    return false;
  lastSearch_ = typed;
  findText(typed);
  return true;
}

void ViewerRefresh::findText(const QString &text) {
  DbTextPane &pane = *frmOwnWindow->DBRichEdit;
  // Searches on from the cursor. On a miss, the cursor goes to the start and the search runs once
  // more, wrapping around the text.
  if (pane.find(text))
    return;
  // Once more from the start.
  QTextCursor start = pane.textCursor();
  start.movePosition(QTextCursor::Start);
  pane.setTextCursor(start);
  if (!pane.find(text))
    frmOwnWindow->StatusBar1->showMessage(QStringLiteral("Не найдено: %1").arg(text), kNoteMs);
}

void ViewerRefresh::askToFind() {
  const bool hex = frmOwnWindow->hexView->isVisible();
  if (!hex && !frmOwnWindow->DBRichEdit->isVisible())
    return;
  bool ok = false;
  const QString typed = QInputDialog::getText(
      frmOwnWindow, QStringLiteral("Найти"),
      hex ? QStringLiteral("Байты (например, FF D8 FF) или \"текст\" в кавычках:")
          : QStringLiteral("Текст:"),
      QLineEdit::Normal, lastSearch_, &ok);
  // An empty answer or a cancelled dialog is ignored; only text that find refuses gets the note.
  if (ok && !typed.isEmpty() && !find(typed))
    frmOwnWindow->StatusBar1->showMessage(QStringLiteral("Не понятно, что искать: %1").arg(typed),
                                          kNoteMs);
}

void ViewerRefresh::askForOffset() {
  if (!frmOwnWindow->hexView->isVisible())
    return;
  bool ok = false;
  const QString typed = QInputDialog::getText(frmOwnWindow, QStringLiteral("Перейти"),
                                              QStringLiteral("Смещение (десятичное, 0x… или …h):"),
                                              QLineEdit::Normal, QString(), &ok);
  // A cancelled dialog is ignored, while text that goToOffset refuses gets the note.
  if (ok && !goToOffset(typed))
    frmOwnWindow->StatusBar1->showMessage(QStringLiteral("Не смещение: %1").arg(typed), kNoteMs);
}

} // namespace quillon::forms
