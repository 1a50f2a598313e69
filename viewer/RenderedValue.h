#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quillon::viewer {

// What a value looks like in the viewer at 100 %, as one image: for
// quillon-render, its tests and the benchmarks.
struct RenderedValue {
  QImage image;  // null when the value could not be drawn
  QString facts; // the kind, as the viewer's status bar tells it
  QString error; // why it could not be drawn
};

// The first bytes of a value that is neither picture nor text that are
// drawn as hex rows.
inline constexpr qsizetype kRenderedHexBytes = 4096;

// Draws a value by what it holds, as the viewer does: a picture, SVG or the
// first page of a PDF at its own size (the whole of it); RTF and text
// laid out `textWidth` pixels wide on white; anything else as the hex
// pane's rows of its first kRenderedHexBytes. Text and hex need a
// QGuiApplication for their fonts.
RenderedValue renderValue(const QByteArray &value, int textWidth = 400);

} // namespace quillon::viewer
