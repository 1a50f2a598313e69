/*
 * Keeps the bytes, generation counter and cancel flag of the picture on show, and runs further
 * decodes and clipboard copies on a one-thread pool. onWorker posts work tagged with the current
 * generation and flag, and delivers its result on the object's thread only if clear has not moved
 * the generation on. decodeAgain picks the next decode level from the view's zoom and fit;
 * startAnimation and stopAnimation own the movie and its buffer and keep the play command in step.
 */
#include "forms/ShownPicture.h"

#include "forms/PictureView.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMovie>
#include <QScreen>
#include <QScrollBar>

namespace quillon::forms {

namespace {

// Frames of an animation are decoded as it plays, on the window's thread:
// larger ones would hold the window up, and show only their first frame.
constexpr qint64 kLargestPlayedFrame = 2'000'000; // pixels

// Each dimension is at least the screen's: an 800×600 view on a 1920×1080 screen gives 1920×1080,
// a 2500×600 view gives 2500×1080.
QSize screenSize(const QWidget &widget) {
  QSize size = widget.size();
  if (const QScreen *screen = widget.screen())
    size = size.expandedTo(screen->size());
  return size;
}

} // namespace

ShownPicture::ShownPicture(PictureView &view, QAction &play, QObject *parent)
    : QObject(parent), view_(view), play_(play),
      abandoned_(std::make_shared<std::atomic<bool>>(false)) {
  // One thread, so decodes and copies do not run at the same time.
  worker_.setMaxThreadCount(1);
  connect(&view_, &PictureView::morePictureWanted, this, &ShownPicture::decodeAgain);
  connect(&play_, &QAction::toggled, this, &ShownPicture::setPlaying);
}

ShownPicture::~ShownPicture() {
  // The view and its commands may be gone already: only the work stops.
  abandoned_->store(true);
  worker_.waitForDone();
}

viewer::DecodeLimits ShownPicture::limitsFor(Decoded decoded,
                                             const std::atomic<bool> *abandoned) const {
  viewer::DecodeLimits limits;
  limits.abandoned = abandoned;
  const QSize screen = screenSize(view_);
  // Whole keeps the default limits, and Fitted caps the pixel count at the screen's area, 2 073
  // 600 for 1920×1080.
  if (decoded == Decoded::Middle)
    limits.shown = screen; // a larger JPEG or metafile: its middle only
  else if (decoded == Decoded::Fitted)
    limits.maxPixels = qMin(limits.maxPixels, qint64(screen.width()) * screen.height());
  return limits;
}

viewer::DecodeLimits ShownPicture::firstDecode(const std::atomic<bool> *abandoned) const {
  return limitsFor(view_.fitsView() ? Decoded::Fitted : Decoded::Middle, abandoned);
}

void ShownPicture::shown(const QByteArray &value, const viewer::Content &content,
                         const viewer::DecodeResult &decoded) {
  clear();
  value_ = value;
  content_ = content;
  frames_ = decoded.frames;
  decoded_ = view_.fitsView() ? Decoded::Fitted : Decoded::Middle;
  // Played only with several frames, a first frame decoded whole at scale 1, and an area within
  // kLargestPlayedFrame: a 1920×1080 frame, 2 073 600 pixels, is not played.
  if (frames_ > 1 && decoded.picture && decoded.picture->scale == 1.0 &&
      decoded.picture->image.size() == decoded.picture->size &&
      qint64(decoded.picture->size.width()) * decoded.picture->size.height() <= kLargestPlayedFrame)
    startAnimation();
}

void ShownPicture::clear() {
  ++generation_;
  // The old flag is raised for work already posted, which holds its own shared copy; later work
  // gets a fresh flag, and the new generation drops results still on their way.
  abandoned_->store(true);
  abandoned_ = std::make_shared<std::atomic<bool>>(false);
  stopAnimation();
  value_.clear();
  frames_ = 1;
}

void ShownPicture::onWorker(std::function<viewer::DecodeResult(const std::atomic<bool> *)> decode,
                            std::function<void(const viewer::DecodeResult &)> then) {
  ++outstanding_;
  const quint64 generation = generation_;
  const std::shared_ptr<std::atomic<bool>> abandoned = abandoned_;
  worker_.start([this, decode = std::move(decode), then = std::move(then), generation, abandoned] {
    auto result = std::make_shared<viewer::DecodeResult>();
    // Work whose flag was raised before it started skips the decode; the result is held in a
    // shared_ptr so the queued call can carry it.
    if (!abandoned->load())
      *result = decode(abandoned.get());
    QMetaObject::invokeMethod(
        this,
        [this, then, generation, result] {
          // The count drops and workDone fires for every finished job, including one whose result
          // is dropped.
          --outstanding_;
          if (generation == generation_)
            then(*result);
          emit workDone();
        },
        Qt::QueuedConnection);
  });
}

void ShownPicture::decodeAgain() {
  if (value_.isEmpty() || decoded_ == Decoded::Whole)
    return;
  // Fitted when the view fits, Middle when it is back at zoom 1 after a fitted decode, else the
  // whole picture; once Whole, nothing is decoded again.
  Decoded wanted = Decoded::Whole;
  if (view_.fitsView())
    wanted = Decoded::Fitted;
  else if (view_.shownZoom() == 1.0 && decoded_ == Decoded::Fitted)
    wanted = Decoded::Middle;
  if (wanted == decoded_)
    return;
  // Set before the work ends, so repeated requests for the same level post nothing more.
  decoded_ = wanted;
  // The view's sizes are read here, never on the worker.
  onWorker(
      [value = value_, limits = limitsFor(wanted, nullptr)](const std::atomic<bool> *abandoned) {
        viewer::DecodeLimits bounded = limits;
        bounded.abandoned = abandoned;
        return viewer::decodePicture(value, bounded);
      },
      [this](const viewer::DecodeResult &result) {
        if (!result.ok())
          return; // what was shown stays
        // The view stays where the user took it.
        const int x = view_.horizontalScrollBar()->value();
        const int y = view_.verticalScrollBar()->value();
        const double zoom = view_.shownZoom();
        const bool fit = view_.fitsView();
        showPicture(view_, *result.picture);
        if (!fit) {
          view_.setZoom(zoom);
          view_.horizontalScrollBar()->setValue(x);
          view_.verticalScrollBar()->setValue(y);
        }
        // While animating, the movie's current frame is shown again over the new decode.
        if (movie_)
          view_.setFrame(movie_->currentImage());
      });
}

void ShownPicture::startAnimation() {
  movieBytes_ = new QBuffer(this);
  movieBytes_->setData(value_);
  movieBytes_->open(QIODevice::ReadOnly);
  movie_ = new QMovie(movieBytes_, QByteArray(), this);
  movie_->setCacheMode(QMovie::CacheNone);
  if (!movie_->isValid()) {
    stopAnimation();
    return;
  }
  connect(movie_, &QMovie::frameChanged, this, [this] { view_.setFrame(movie_->currentImage()); });
  {
    // Blocked so the toggle does not reach setPlaying; the movie is started directly below.
    const QSignalBlocker quiet(&play_);
    play_.setChecked(true);
  }
  play_.setVisible(true);
  movie_->start();
}

void ShownPicture::stopAnimation() {
  // The movie goes before the buffer it reads from.
  delete movie_;
  movie_ = nullptr;
  delete movieBytes_;
  movieBytes_ = nullptr;
  const QSignalBlocker quiet(&play_);
  play_.setChecked(false);
  play_.setVisible(false);
}

void ShownPicture::setPlaying(bool playing) {
  if (movie_)
    movie_->setPaused(!playing);
}

bool ShownPicture::copyToClipboard() {
  if (value_.isEmpty() || view_.isEmpty())
    return false;
  emit note(QStringLiteral("Рисунок копируется…"));
  onWorker(
      [value = value_](const std::atomic<bool> *abandoned) {
        viewer::DecodeLimits whole;
        whole.abandoned = abandoned;
        return viewer::decodePicture(value, whole);
      },
      [this](const viewer::DecodeResult &result) {
        if (!result.ok()) {
          emit note(QStringLiteral("Рисунок не скопирован: %1").arg(result.error));
          return;
        }
        auto *data = new QMimeData;
        data->setImageData(viewer::pictureImage(*result.picture));
        // The bytes as they are stored, for programs that take the format.
        if (content_.mimeType != QLatin1String("application/octet-stream"))
          data->setData(content_.mimeType, value_);
        // The clipboard takes ownership of the QMimeData.
        QGuiApplication::clipboard()->setMimeData(data);
        emit note(QStringLiteral("Рисунок скопирован в буфер обмена"));
      });
  // True means only that the copy was started; its outcome arrives as a note.
  return true;
}

} // namespace quillon::forms
