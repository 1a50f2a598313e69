#pragma once

#include <QLabel>

namespace quillon::forms {

// A label that looks like a link, underlined in its own font, and reports a
// click of the left button. Its colour is the palette's link colour (blue in
// a light palette), made lighter or darker where it would not stand out from
// the background it lies on, as a dark palette's blue would not.
class LinkLabel : public QLabel {
  Q_OBJECT
public:
  explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

  // The colour the text is drawn in, under the present palette.
  QColor textColour() const;

signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};

} // namespace quillon::forms
