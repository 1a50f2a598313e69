/*
 * Small helpers for building forms: a sunken edge line, fonts sized in pixels or shrunk to fit,
 * colour contrast from relative luminance, and buttons bound to actions. `readableOn` builds on
 * `contrastRatio` and the local `mixed`, stepping a colour toward white or black until it reaches
 * the wanted ratio. `bindToCommand` keeps a button in step with its action by running one update
 * closure at binding time and again on each `changed` signal of the action.
 */
#include "forms/Controls.h"

#include "forms/CommandRouter.h"

#include <QAction>
#include <QFrame>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillon::forms {

EdgeLine::EdgeLine(Edge edge, QWidget *parent) : QWidget(parent), edge_(edge) {}

// A Mid line over a Light line gives the sunken look; for the bottom edge the pair fills the last
// two pixel rows, at height - 2 and height - 1.
void EdgeLine::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const int top = edge_ == Edge::Top ? 0 : height() - 2;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, top, width() - 1, top);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, top + 1, width() - 1, top + 1);
}

EdgeLine *makeLine(QWidget *parent, const char *name, QRect place, EdgeLine::Edge edge) {
  auto *line = new EdgeLine(edge, parent);
  line->setObjectName(QLatin1String(name));
  line->setGeometry(place);
  return line;
}

void shrinkFontToFit(QWidget *widget, int width) {
  QFont font = widget->font();
  // The font is set on every step, so the next `sizeHint` is measured with the smaller size; at 6
  // points the loop stops even if the text still does not fit.
  while (widget->sizeHint().width() > width && font.pointSizeF() > 6) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
  }
}

QFont pixelFont(int pixels, bool bold, const QString &family) {
  QFont font;
  if (!family.isEmpty()) {
    font.setFamily(family);
    font.setStyleHint(QFont::TypeWriter);
  }
  // A pixel size rather than a point size keeps the font the same height whatever the screen's
  // resolution setting.
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

namespace {

// Channels are turned from sRGB into linear light before weighting; a channel of 0.5 becomes about
// 0.214, white gives 1 and black gives 0.
double relativeLuminance(const QColor &colour) {
  const auto linear = [](float channel) {
    const double c = double(channel);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double share) {
  // A share of 0 gives `from` and 1 gives `to`; for example, 100 toward 255 at a share of 0.25 is
  // 138.75, rounded to 139. The colour built from three channels is opaque.
  const auto channel = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
  const QColor f = from.toRgb();
  const QColor t = to.toRgb();
  return QColor(channel(f.red(), t.red()), channel(f.green(), t.green()),
                channel(f.blue(), t.blue()));
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  // Adding 0.05 to both luminances keeps the ratio finite for black: white on black gives 1.05 /
  // 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &colour, const QColor &background, double minimum) {
  if (contrastRatio(colour, background) >= minimum)
    return colour;
  // Toward the end of the scale that lies farther from the background.
  const QColor end = contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background)
                         ? QColor(Qt::white)
                         : QColor(Qt::black);
  // The mix grows 5% at a time, from 5% to 95%, and the first shade that reaches `minimum` is
  // returned, so the result stays as close to the original colour as the steps allow.
  constexpr int kSteps = 20;
  for (int step = 1; step < kSteps; ++step) {
    const QColor shade = mixed(colour, end, double(step) / kSteps);
    if (contrastRatio(shade, background) >= minimum)
      return shade;
  }
  // The end colour is returned when no step reached the ratio.
  return end;
}

QString commandHint(const QAction *command) {
  QString hint = command->toolTip();
  // The shortcut is appended only to a non-empty hint, so a command with a key but no tooltip
  // still gives an empty hint; NativeText writes the key as the platform shows it.
  if (!hint.isEmpty() && !command->shortcut().isEmpty())
    hint += QStringLiteral(" (%1)").arg(command->shortcut().toString(QKeySequence::NativeText));
  return hint;
}

void bindToCommand(QPushButton *button, QAction *command, Face face) {
  // The closure captures pointers and the face by value, so each connection keeps its own copy.
  const auto update = [button, command, face] {
    if (face != Face::Picture)
      button->setText(command->text());
    if (face != Face::Caption)
      button->setIcon(command->icon());
    // A button without a caption says what it does when the mouse rests on
    // it.
    if (face == Face::Picture)
      button->setToolTip(commandHint(command));
    button->setEnabled(command->isEnabled());
  };
  update();
  // With the button as context the connection ends when the button is destroyed.
  QObject::connect(command, &QAction::changed, button, update);
  QObject::connect(button, &QPushButton::clicked, command, [command] { runCommand(command); });
}

} // namespace quillon::forms
