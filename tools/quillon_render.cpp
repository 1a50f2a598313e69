// quillon-render: draws a value file as the viewer shows it at 100 % and
// writes it as PNG, with the viewer's facts about it on standard output.
//
//   quillon-render VALUE-FILE OUT.png [TEXT-WIDTH]
//
// A picture, SVG or a PDF's first page is drawn whole at its own size (a
// metafile onto white); RTF and text are laid out TEXT-WIDTH pixels wide
// (400 by default); anything else is drawn as hex rows of its first bytes.
// Exit status 0 when the PNG was written; 1 when the value cannot be drawn
// or the PNG cannot be written, with the reason on standard error; 2 for
// wrong arguments.
#include "viewer/RenderedValue.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

int fail(const QString &message) {
  std::fprintf(stderr, "quillon-render: %s\n", message.toLocal8Bit().constData());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  // Metafile text needs fonts, and fonts need a GUI application; the
  // offscreen platform needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  bool widthGiven = true;
  const int textWidth = args.size() == 4 ? args[3].toInt(&widthGiven) : 400;
  if (args.size() < 3 || args.size() > 4 || !widthGiven || textWidth < 1 || textWidth > 10000) {
    std::fputs("usage: quillon-render VALUE-FILE OUT.png [TEXT-WIDTH]\n"
               "Draws VALUE-FILE as Quillon's viewer shows it and writes it as PNG.\n",
               stderr);
    return 2;
  }

  QFile in(args[1]);
  if (!in.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("cannot read %1: %2").arg(args[1], in.errorString()));
  const QByteArray value = in.readAll();
  if (in.error() != QFileDevice::NoError)
    return fail(QStringLiteral("cannot read %1: %2").arg(args[1], in.errorString()));

  const quillon::viewer::RenderedValue rendered = quillon::viewer::renderValue(value, textWidth);
  if (rendered.image.isNull())
    return fail(QStringLiteral("%1: cannot be drawn: %2").arg(args[1], rendered.error));
  const QImage &image = rendered.image;
  QSaveFile out(args[2]);
  if (!out.open(QIODevice::WriteOnly))
    return fail(QStringLiteral("cannot write %1: %2").arg(args[2], out.errorString()));
  QImageWriter writer(&out, "png");
  if (!writer.write(image))
    return fail(QStringLiteral("cannot write %1: %2").arg(args[2], writer.errorString()));
  if (!out.commit())
    return fail(QStringLiteral("cannot write %1: %2").arg(args[2], out.errorString()));
  std::printf("%s\n", rendered.facts.toUtf8().constData());
  return 0;
}
