#pragma once

#include "forms/SecondaryWindow.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QStatusBar;
class QToolButton;

namespace quillon::forms {

class DbTextPane;
class HexView;
class PictureView;
class WindowPlacementKeeper;

// The floating viewer of the current cell; stays on top, never modal. The
// picture pane lies over the text pane, and the hex pane over both, all
// filling the window above the status bar, which holds the line of facts
// and the viewer's own commands. What the panes show, the main window's
// viewer refresh puts there.
class TfrmOwnWindow : public SecondaryWindow {
  Q_OBJECT
public:
  explicit TfrmOwnWindow(QWidget *parent = nullptr);
  // Saves the placement once more if the viewer was shown since its last
  // save.
  ~TfrmOwnWindow() override;

  DbTextPane *DBRichEdit;
  QFrame *pnlImage;
  PictureView *Image1;
  HexView *hexView;
  QStatusBar *StatusBar1;
  QLabel *lblFacts;
  // Text: the encoding of plain text ("Авто" first) and line wrapping.
  QComboBox *cbEncoding;
  QToolButton *btnWrap;
  // Any value as bytes, Ctrl+H.
  QToolButton *btnHex;
  // Pictures: fitted to the pane (Ctrl+0) or at their own size (Ctrl+1),
  // zoomed (Ctrl+plus, Ctrl+minus, Ctrl+wheel), copied as a picture
  // (Ctrl+Shift+C), an animation played or stopped. The picture pane's
  // context menu holds them all; the status bar the first (unchecked, it
  // gives the own size back) and the last.
  QAction *actFit;
  QAction *actOwnSize;
  QAction *actZoomIn;
  QAction *actZoomOut;
  QAction *actCopyPicture;
  QAction *actPlay;
  QToolButton *btnFit;
  QToolButton *btnPlay;
  // Restores the viewer's place at every showing; saves it when the user
  // closes the viewer, not when the main window's button hides it.
  WindowPlacementKeeper *FormPlacement1;

  // Escape does not hide the viewer: it closes by its close box or the main
  // window's button only, so its button and saved place stay in step.
  void reject() override {}

protected:
  void resizeEvent(QResizeEvent *event) override;
};

} // namespace quillon::forms
