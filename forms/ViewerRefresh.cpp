#include "forms/ViewerRefresh.h"

#include "data/ByteSource.h"
#include "data/Query.h"
#include "data/session/ConnectionThread.h"
#include "forms/DbTextPane.h"
#include "forms/MessageBoxes.h"
#include "forms/PictureView.h"
#include "forms/ResultGrid.h"
#include "forms/Windows.h"
#include "forms/uOwnWindow.h"
#include "viewer/PictureDecoders.h"
#include "viewer/Signature.h"
#include "viewer/TextValue.h"

#include <QFrame>
#include <QScreen>
#include <QTextDocument>
#include <QThread>

namespace quillon::forms {

namespace {

// Values up to this size are laid out and decoded as soon as they are
// read: quicker than the way through the worker.
constexpr qint64 kShownAtOnce = 64 << 10;

// The largest part of a picture the view can show: it may grow to the
// screen, and a JPEG is decoded only in its middle of this size.
QSize largestShownSize(const PictureView &view) {
  QSize size = view.size();
  if (const QScreen *screen = view.screen())
    size = size.expandedTo(screen->size());
  return size;
}

} // namespace

// What was made of a value for its pane.
struct ViewerRefresh::Prepared {
  std::unique_ptr<QTextDocument> document;
  viewer::DecodeResult picture;

  // Lays out the first bytes of a text of `valueSize` bytes, or decodes a
  // whole picture.
  static Prepared of(Pane pane, const QByteArray &bytes, qint64 valueSize,
                     const viewer::DecodeLimits &limits) {
    Prepared prepared;
    if (pane == Pane::Text)
      prepared.document = viewer::shownDocumentOf(bytes, valueSize);
    else
      prepared.picture = viewer::decodePicture(bytes, limits);
    return prepared;
  }
};

// What a read on the connection's thread brought.
struct ViewerRefresh::Read {
  QByteArray bytes;
  qint64 valueSize = 0;
  bool picture = true; // false when the first bytes name no picture format
};

ViewerRefresh::ViewerRefresh(data::Query &query, const ResultGrid &grid)
    : query_(query), grid_(grid), abandoned_(std::make_shared<std::atomic<bool>>(false)) {
  workers_.setMaxThreadCount(1);
}

ViewerRefresh::~ViewerRefresh() {
  abandonWork();
  workers_.waitForDone();
}

bool ViewerRefresh::busy() const {
  return reading_ != nullptr || outstanding_ > 0;
}

void ViewerRefresh::abandonWork() {
  ++move_;
  abandoned_->store(true);
  abandoned_ = std::make_shared<std::atomic<bool>>(false);
  if (reading_)
    reading_->cancel();
  reading_.reset();
}

void ViewerRefresh::ClearViewer() {
  abandonWork();
  frmOwnWindow->DBRichEdit->setDataField(QString());
  frmOwnWindow->Image1->clear();
}

void ViewerRefresh::ShowCurrentValue() {
  try {
    ClearViewer();
    shownField_ = grid_.currentField();
  } catch (const std::exception &) {
    showMessage(QStringLiteral("grdListColEnter: nil"));
    return;
  }
  if (shownField_) {
    switch (shownField_->dataType()) {
    case data::FieldKind::ftString:
    case data::FieldKind::ftWideString:
    case data::FieldKind::ftMemo:
    case data::FieldKind::ftFmtMemo:
      ShowAsText();
      break;
    case data::FieldKind::ftBlob:
    case data::FieldKind::ftGraphic:
      ShowAsPicture();
      break;
    default:
      break;
    }
  }
  if (!busy())
    emit settled();
}

void ViewerRefresh::HideViewerPanes() {
  frmOwnWindow->DBRichEdit->hide();
  frmOwnWindow->pnlImage->hide();
}

void ViewerRefresh::ShowAsText() {
  HideViewerPanes();
  frmOwnWindow->DBRichEdit->setDataField(shownField_->fieldName());
  frmOwnWindow->DBRichEdit->show();
  try {
    if (shownField_->isNull())
      return;
    if (!shownField_->isLargeValue()) {
      // The display text of a short string, never taken for RTF.
      frmOwnWindow->DBRichEdit->showDocument(
          viewer::plainDocumentOf(QString::fromUtf8(shownField_->asString())));
      return;
    }
    readFor(Pane::Text, viewer::kShownTextBytes);
  } catch (const std::exception &) {
    // A value that cannot be read leaves the pane empty.
  }
}

void ViewerRefresh::ShowAsPicture() {
  HideViewerPanes();
  // The empty pane shows while the picture is read and decoded; a picture
  // that fails hides it again.
  frmOwnWindow->pnlImage->show();
  try {
    LoadPictureFromBlob();
  } catch (const std::exception &) {
    pictureFailed();
  }
}

void ViewerRefresh::LoadPictureFromBlob() {
  // The read looks at the first bytes and stops where they name no
  // picture format.
  readFor(Pane::Picture, viewer::kLargestPictureValue);
}

void ViewerRefresh::readFor(Pane pane, qint64 wanted) {
  const data::Query::ValueOpener opener = query_.blobOpener(*shownField_);
  auto read = std::make_shared<Read>();
  data::ConnectionThread::Job job{
      QStringLiteral("Чтение значения"),
      [open = opener.open, pane, wanted, read](const data::CancelToken &token) {
        data::ChunkedRead chunks(open(), wanted);
        if (pane == Pane::Picture) {
          chunks.readNextChunk(viewer::kSignatureBytes);
          const QByteArray &head = chunks.held();
          if (viewer::pictureFormatOf(head) == viewer::PictureFormat::None &&
              !viewer::isPictureByContent(head)) {
            read->picture = false;
            return;
          }
        }
        while (!chunks.readNextChunk())
          token.check();
        read->valueSize = chunks.sourceSize();
        read->bytes = chunks.takeBytes();
      }};
  const quint64 move = move_;
  job.done = [this, pane, read, move](std::exception_ptr failure) {
    if (move != move_)
      return;
    reading_.reset();
    if (failure) {
      if (pane == Pane::Picture)
        pictureFailed();
    } else if (read->picture) {
      if (read->bytes.size() <= kShownAtOnce) {
        show(pane, Prepared::of(pane, read->bytes, read->valueSize,
                                {largestShownSize(*frmOwnWindow->Image1)}));
      } else {
        prepare(pane, std::move(read->bytes), read->valueSize);
        emit valueRead();
        return;
      }
    }
    emit settled();
  };
  job.context = this;
  // A value held in memory or a file goes the same way, so that every
  // value shows alike.
  reading_ = query_.connection().post(std::move(job));
}

void ViewerRefresh::prepare(Pane pane, QByteArray bytes, qint64 valueSize) {
  ++outstanding_;
  const quint64 move = move_;
  const std::shared_ptr<std::atomic<bool>> abandoned = abandoned_;
  const viewer::DecodeLimits limits{largestShownSize(*frmOwnWindow->Image1), abandoned.get()};
  QThread *const home = thread();
  workers_.start([this, pane, bytes, valueSize, move, abandoned, limits, home] {
    // Shared, so that a result nobody takes is still deleted.
    auto prepared = std::make_shared<Prepared>();
    // Skipped when the cell was left while this waited in line.
    if (!abandoned->load()) {
      *prepared = Prepared::of(pane, bytes, valueSize, limits);
      if (prepared->document)
        prepared->document->moveToThread(home);
    }
    // Every piece of work reports back, so the count of those out is exact.
    QMetaObject::invokeMethod(
        this,
        [this, pane, move, prepared] {
          --outstanding_;
          if (move != move_)
            return;
          show(pane, std::move(*prepared));
          emit settled();
        },
        Qt::QueuedConnection);
  });
}

void ViewerRefresh::show(Pane pane, Prepared prepared) {
  if (pane == Pane::Text)
    frmOwnWindow->DBRichEdit->showDocument(std::move(prepared.document));
  else if (prepared.picture.ok())
    showPicture(*frmOwnWindow->Image1, *prepared.picture.picture);
  else
    pictureFailed();
}

void ViewerRefresh::pictureFailed() {
  frmOwnWindow->Image1->clear();
  frmOwnWindow->pnlImage->hide();
}

} // namespace quillon::forms
