#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPicture>

#include <functional>

namespace quillon::viewer {
struct Picture;
} // namespace quillon::viewer

namespace quillon::forms {

// Draws one picture: a bitmap, a metafile or an icon. By default at its own
// size, centred, with the middle of a picture larger than the view on show
// and scroll bars to reach the rest; fitted to the view, or zoomed, on
// request (Ctrl+wheel too).
//
// The picture held may be only a part of the picture (its middle, decoded
// for a view at its own size) or a smaller decode of it; once the view
// needs more of it than that, it asks with morePictureWanted.
class PictureView : public QAbstractScrollArea {
  Q_OBJECT
public:
  enum class Type { Bitmap, Metafile, Icon };

  explicit PictureView(QWidget *parent = nullptr);

  // `image` may be the part at `origin` of a picture shown at `size` (its
  // own size when not given, else the picture's own size times `scale`).
  void setBitmap(const QImage &image, QSize size = QSize(), QPoint origin = QPoint(),
                 double scale = 1.0);
  void setIcon(const QImage &image, double scale = 1.0);
  // `drawn`, when not null, is the recording already drawn in its part at
  // `origin`, shown instead of playing the recording at each paint.
  void setMetafile(const QPicture &picture, QSize size, const QImage &drawn = {},
                   QPoint origin = {});
  // The next frame of an animation: the same size as the image it follows.
  void setFrame(const QImage &frame);
  // Empties the picture; its type and the zoom stay.
  void clear();
  // Empties the picture and says why in its place (a picture that cannot
  // be shown); empty text shows nothing.
  void setMessage(const QString &text);
  QString message() const { return message_; }

  bool isEmpty() const { return image_.isNull() && metafile_.isNull(); }
  Type type() const { return type_; }
  // The picture's own size in pixels.
  QSize pictureSize() const;
  // The pixels held: the whole picture, its middle or a smaller decode.
  const QImage &heldImage() const { return image_; }

  // How the picture is drawn: at its own size times the zoom, or fitted.
  bool fitsView() const { return fit_; }
  void setFit(bool fit);
  void setZoom(double zoom);
  void zoomIn();
  void zoomOut();
  // Drawn pixels per pixel of the picture, as it is drawn now.
  double shownZoom() const;

signals:
  // The zoom or fit changed by the user's hand.
  void zoomChanged();
  // What is to be drawn needs more of the picture than is held.
  void morePictureWanted();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  // Whether what is held is the whole picture at its own size.
  bool holdsAllOfIt() const;
  QSizeF shownSize() const;
  void layOut(bool toMiddle);
  // Makes `change` to the zoom or the view's size keeping the point of the
  // picture that lies in the middle of the view.
  void keepingTheMiddle(const std::function<void()> &change);
  void newPicture();
  void askForMoreWhereNeeded();

  Type type_ = Type::Bitmap;
  QImage image_;
  QSize heldSize_; // the size `image_` or the recording is a part of
  QPoint imageOrigin_;
  double scale_ = 1.0; // held pixels per pixel of the picture
  QPicture metafile_;
  QString message_;
  bool fit_ = false;
  double zoom_ = 1.0;
  bool askedForMore_ = false;
};

// Puts a decoded picture into the view; Type::None empties it.
void showPicture(PictureView &view, const viewer::Picture &picture);
// Decodes a whole value into the view: a value of no picture format empties
// it; a value of a picture format that cannot be decoded throws
// std::runtime_error and leaves the view as it was.
void showPicture(PictureView &view, const QByteArray &value);

} // namespace quillon::forms
