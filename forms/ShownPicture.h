#pragma once

#include "viewer/Content.h"
#include "viewer/PictureDecoders.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

class QAction;
class QBuffer;
class QMovie;

namespace quillon::forms {

class PictureView;

// The picture the viewer's picture pane shows, beyond its first decode:
// decoded again when a zoom or a scroll needs more of it than was decoded
// (a smaller picture to fit the pane, the whole of a large one), played
// when it is an animation, and copied to the clipboard as a picture.
class ShownPicture : public QObject {
  Q_OBJECT
public:
  // Lives no longer than `parent`, the window that holds the view and the
  // command.
  ShownPicture(PictureView &view, QAction &play, QObject *parent);
  ~ShownPicture() override;

  // What the first decode of a value needs for the view as it is: the
  // middle of a large picture at its own size, or a picture no larger than
  // the screen when it is fitted.
  viewer::DecodeLimits firstDecode(const std::atomic<bool> *abandoned) const;
  // The value's picture is on show, decoded with firstDecode; `content` is
  // what its first bytes told.
  void shown(const QByteArray &value, const viewer::Content &content,
             const viewer::DecodeResult &decoded);
  // No picture any more; work for the one before is dropped.
  void clear();
  bool busy() const { return outstanding_ > 0; }

  // Puts the picture on the clipboard as an image and as the value's own
  // bytes under its MIME type; false when no picture is on show.
  bool copyToClipboard();
  bool animated() const { return movie_ != nullptr; }

signals:
  void workDone();
  // A word for the status bar.
  void note(const QString &text);

private:
  enum class Decoded { Middle, Fitted, Whole };
  viewer::DecodeLimits limitsFor(Decoded decoded, const std::atomic<bool> *abandoned) const;
  void decodeAgain();
  void startAnimation();
  void stopAnimation();
  void setPlaying(bool playing);
  // Runs `decode` on the worker and `then` with its result here, unless the
  // picture changed meanwhile.
  void onWorker(std::function<viewer::DecodeResult(const std::atomic<bool> *)> decode,
                std::function<void(const viewer::DecodeResult &)> then);

  PictureView &view_;
  QAction &play_;
  QByteArray value_;
  viewer::Content content_;
  int frames_ = 1;
  Decoded decoded_ = Decoded::Middle;
  quint64 generation_ = 0;
  std::shared_ptr<std::atomic<bool>> abandoned_;
  int outstanding_ = 0;
  QBuffer *movieBytes_ = nullptr;
  QMovie *movie_ = nullptr;
  QThreadPool worker_;
};

} // namespace quillon::forms
