/*
 * A scroll area that draws one held picture, centred when it is smaller than the view and scrolled
 * otherwise, at a set zoom or fitted to the view. The held pixels may cover only part of the
 * picture (heldSize_, imageOrigin_) or be a smaller decode (scale_); paint maps them back with the
 * factor shownZoom / scale_. setBitmap, setIcon and setMetafile each store a picture and go
 * through newPicture, which lays it out to the middle and then asks once, through
 * morePictureWanted, if the view needs more than is held. askedForMore_ blocks further asks until
 * the next picture and also masks the scrolling done while laying out or resizing.
 */
#include "forms/PictureView.h"

#include "viewer/PictureDecoders.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillon::forms {

namespace {

// Each zoomIn multiplies the drawn zoom by this, so 1 becomes 1.25 and then 1.5625; zoomOut
// divides by it.
constexpr double kZoomStep = 1.25;
constexpr double kSmallestZoom = 1.0 / 64;
constexpr double kLargestZoom = 32;

} // namespace

PictureView::PictureView(QWidget *parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::NoFrame);
  // The pane behind paints the background, so an empty view looks the same
  // whatever lies below it.
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void PictureView::newPicture() {
  message_.clear();
  // Laying out scrolls: no asking before the picture is in its place.
  askedForMore_ = true;
  layOut(true);
  // Reset before the one ask below, so a new picture may ask even if the last one already did.
  askedForMore_ = false;
  askForMoreWhereNeeded();
  viewport()->update();
}

void PictureView::setBitmap(const QImage &image, QSize size, QPoint origin, double scale) {
  type_ = Type::Bitmap;
  metafile_ = QPicture();
  // Bitmaps are drawn opaque: a transparent colour shows as a colour.
  image_ = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
  // Without a size, the image is taken as the whole picture at its own size.
  heldSize_ = size.isValid() ? size : image.size();
  imageOrigin_ = origin;
  scale_ = scale;
  newPicture();
}

void PictureView::setIcon(const QImage &image, double scale) {
  type_ = Type::Icon;
  metafile_ = QPicture();
  image_ = image;
  heldSize_ = image.size();
  imageOrigin_ = QPoint();
  scale_ = scale;
  newPicture();
}

void PictureView::setMetafile(const QPicture &picture, QSize size, const QImage &drawn,
                              QPoint origin) {
  type_ = Type::Metafile;
  image_ = drawn;
  imageOrigin_ = origin;
  metafile_ = picture;
  heldSize_ = size;
  scale_ = 1.0;
  newPicture();
}

void PictureView::setFrame(const QImage &frame) {
  // Only the pixels change. Size, origin and scale stay those of the picture the frame follows, so
  // no new layout or ask is made.
  image_ = type_ == Type::Bitmap && frame.hasAlphaChannel()
               ? frame.convertToFormat(QImage::Format_RGB32)
               : frame;
  viewport()->update();
}

void PictureView::setMessage(const QString &text) {
  // clear also empties message_, so the text is set after it.
  clear();
  message_ = text;
}

void PictureView::clear() {
  message_.clear();
  image_ = QImage();
  heldSize_ = QSize();
  imageOrigin_ = QPoint();
  scale_ = 1.0;
  metafile_ = QPicture();
  layOut(true);
  viewport()->update();
}

QSize PictureView::pictureSize() const {
  if (isEmpty())
    return {};
  // Held size over held scale: 500×300 held at scale 0.5 gives a picture of 1000×600.
  return QSize(qRound(heldSize_.width() / scale_), qRound(heldSize_.height() / scale_));
}

bool PictureView::holdsAllOfIt() const {
  // A metafile with no drawn image is replayed from the recording, which counts as whole.
  const bool whole = type_ == Type::Metafile ? image_.isNull() || image_.size() == heldSize_
                                             : image_.size() == heldSize_;
  return whole && scale_ >= 1.0;
}

double PictureView::shownZoom() const {
  const QSize own = pictureSize();
  if (!fit_ || own.isEmpty())
    return zoom_;
  // Fitting takes the smaller ratio, which may also enlarge: a 400×300 picture in an 800×600 view
  // gives min(2, 2) = 2, and a 1600×600 one gives min(0.5, 1) = 0.5.
  return qMin(double(viewport()->width()) / own.width(),
              double(viewport()->height()) / own.height());
}

QSizeF PictureView::shownSize() const {
  return QSizeF(pictureSize()) * shownZoom();
}

void PictureView::layOut(bool toMiddle) {
  const QSizeF shown = shownSize();
  // The ranges hold only the overflow: a picture drawn 1000 wide in an 800-wide view gives a range
  // of 0 to 200, and its middle is 100.
  const int extraWidth = qMax(0, int(std::ceil(shown.width())) - viewport()->width());
  const int extraHeight = qMax(0, int(std::ceil(shown.height())) - viewport()->height());
  horizontalScrollBar()->setRange(0, extraWidth);
  verticalScrollBar()->setRange(0, extraHeight);
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
  if (toMiddle) {
    // The middle, where a picture larger than the view is seen first.
    horizontalScrollBar()->setValue(extraWidth / 2);
    verticalScrollBar()->setValue(extraHeight / 2);
  }
}

void PictureView::askForMoreWhereNeeded() {
  if (askedForMore_ || isEmpty() || holdsAllOfIt())
    return;
  // The middle part held covers the view at the own size until it scrolls;
  // a smaller decode covers it while it is drawn no larger.
  const bool scrolled = horizontalScrollBar()->value() != horizontalScrollBar()->maximum() / 2 ||
                        verticalScrollBar()->value() != verticalScrollBar()->maximum() / 2;
  const bool partOnly = image_.size() != heldSize_ && !image_.isNull();
  // The small tolerance keeps rounding in a fitted zoom from counting as an enlargement.
  const bool enlarged = shownZoom() > scale_ * 1.001;
  // Example: a quarter-size decode (scale 0.25) drawn at zoom 0.5 asks; the same decode drawn at
  // 0.25 or smaller does not.
  if ((partOnly && (scrolled || shownZoom() != 1.0)) || (scale_ < 1.0 && enlarged)) {
    // Stays set until the next picture, so each picture asks at most once.
    askedForMore_ = true;
    emit morePictureWanted();
  }
}

void PictureView::setFit(bool fit) {
  if (fit == fit_)
    return;
  // Leaving fit returns to the picture's own size rather than keeping the fitted zoom.
  if (!fit)
    zoom_ = 1.0;
  fit_ = fit;
  layOut(true);
  askForMoreWhereNeeded();
  viewport()->update();
  emit zoomChanged();
}

void PictureView::setZoom(double zoom) {
  keepingTheMiddle([this, zoom] {
    fit_ = false;
    zoom_ = qBound(kSmallestZoom, zoom, kLargestZoom);
  });
  askForMoreWhereNeeded();
  viewport()->update();
  emit zoomChanged();
}

void PictureView::keepingTheMiddle(const std::function<void()> &change) {
  // The point of the picture in the middle of the view stays there.
  const QSizeF before = shownSize();
  // The middle is taken as a fraction of the drawn size; qMax(1.0, …) avoids dividing by zero for
  // an empty picture.
  const QPointF middle(
      (horizontalScrollBar()->value() + viewport()->width() / 2.0) / qMax(1.0, before.width()),
      (verticalScrollBar()->value() + viewport()->height() / 2.0) / qMax(1.0, before.height()));
  change();
  layOut(false);
  const QSizeF after = shownSize();
  // Example: a picture drawn 2000 wide in an 800-wide view scrolled to 600 has its middle at 0.5;
  // zoomed to 4000 wide, the value becomes 0.5 × 4000 − 400 = 1600.
  horizontalScrollBar()->setValue(qRound(middle.x() * after.width() - viewport()->width() / 2.0));
  verticalScrollBar()->setValue(qRound(middle.y() * after.height() - viewport()->height() / 2.0));
}

void PictureView::zoomIn() {
  // Steps from the zoom as drawn, so from a fitted view it starts at the fitted zoom.
  setZoom(shownZoom() * kZoomStep);
}

void PictureView::zoomOut() {
  setZoom(shownZoom() / kZoomStep);
}

void PictureView::resizeEvent(QResizeEvent *event) {
  // Asking is held off while the resize moves the scroll bars, and the earlier state comes back
  // afterwards.
  const bool asked = std::exchange(askedForMore_, true);
  // The size the view had is what the scroll bars still count in.
  QAbstractScrollArea::resizeEvent(event);
  keepingTheMiddle([] {});
  askedForMore_ = asked;
}

void PictureView::scrollContentsBy(int, int) {
  askForMoreWhereNeeded();
  viewport()->update();
}

void PictureView::wheelEvent(QWheelEvent *event) {
  if (!(event->modifiers() & Qt::ControlModifier) || isEmpty()) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // A purely horizontal wheel changes nothing but is still taken, so it does not scroll either.
  if (event->angleDelta().y() > 0)
    zoomIn();
  else if (event->angleDelta().y() < 0)
    zoomOut();
  event->accept();
}

void PictureView::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  if (isEmpty()) {
    if (!message_.isEmpty())
      painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8),
                       Qt::AlignCenter | Qt::TextWordWrap, message_);
    return;
  }
  const QSizeF shown = shownSize();
  // Centring rounds down to a whole pixel; a larger picture is moved by the scroll value instead.
  const double left = shown.width() <= viewport()->width()
                          ? std::floor((viewport()->width() - shown.width()) / 2)
                          : -horizontalScrollBar()->value();
  const double top = shown.height() <= viewport()->height()
                         ? std::floor((viewport()->height() - shown.height()) / 2)
                         : -verticalScrollBar()->value();
  painter.translate(left, top);
  // Held pixels to drawn pixels; at 1 the picture is drawn untouched.
  const double factor = shownZoom() / scale_;
  if (factor != 1.0) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(factor, factor);
  }
  if (type_ == Type::Metafile && image_.isNull()) {
    painter.setClipRect(QRect(QPoint(), heldSize_));
    painter.drawPicture(0, 0, metafile_);
  } else {
    painter.drawImage(imageOrigin_, image_);
  }
}

void showPicture(PictureView &view, const QByteArray &value) {
  const viewer::DecodeResult decoded = viewer::decodePicture(value);
  // Thrown before the view is touched, so the view keeps what it showed.
  if (!decoded.ok())
    throw std::runtime_error(decoded.error.toStdString());
  showPicture(view, *decoded.picture);
}

void showPicture(PictureView &view, const viewer::Picture &picture) {
  switch (picture.type) {
  case viewer::Picture::Type::None:
    view.clear();
    break;
  case viewer::Picture::Type::Bitmap:
    view.setBitmap(picture.image, picture.size, picture.origin, picture.scale);
    break;
  case viewer::Picture::Type::Icon:
    view.setIcon(picture.image, picture.scale);
    break;
  case viewer::Picture::Type::Metafile:
    view.setMetafile(picture.metafile, picture.size, picture.drawn, picture.origin);
    break;
  }
}

} // namespace quillon::forms
