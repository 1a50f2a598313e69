#include "forms/Windows.h"

#include "forms/CommandRouter.h"
#include "forms/ScreenPlaces.h"
#include "forms/UTarnwickAbout.h"
#include "forms/WindowPlacementKeeper.h"
#include "forms/uBlobFormFile.h"
#include "forms/uCondition.h"
#include "forms/uFilter.h"
#include "forms/uOwnWindow.h"
#include "forms/uSettings.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

namespace quillon::forms {

TfrmMainForm *frmMainForm = nullptr;
TfrmAbout *frmAbout = nullptr;
TfrmOwnWindow *frmOwnWindow = nullptr;
TfrmSettings *frmSettings = nullptr;
TfrmFilter *frmFilter = nullptr;
TfrmCondition *frmCondition = nullptr;

namespace {

// The smallest viewer the first start makes room for beside the main
// window.
constexpr QSize kSmallestFirstViewer(200, 120);

// The first start, nothing stored: the main window at its design place, on
// the primary screen and inside what it leaves free, and the viewer beside
// it, never over its commands; at large scales the main window moves and
// is made lower to make room. The viewer is shown first, so its place is
// worked out from where the main window is going to open, which may be a
// stored place.
void arrangeFirstStart() {
  WindowPlacementKeeper *mainKeeper = frmMainForm->FormPlacement1;
  WindowPlacementKeeper *viewerKeeper = frmOwnWindow->FormPlacement1;
  const QSize viewerSize = viewerKeeper->designFrame().size();
  mainKeeper->setFirstPlace([viewerSize](const QRect &design) {
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
      return design;
    return firstStartFrames(design.translated(primary->geometry().topLeft()),
                            TfrmMainForm::kMinFrameHeight, viewerSize, kSmallestFirstViewer,
                            usableArea(primary))
        .main;
  });
  viewerKeeper->setFirstPlace([mainKeeper = QPointer(mainKeeper)](const QRect &design) {
    if (!mainKeeper)
      return design;
    const QRect main = mainKeeper->frameToOpenWith();
    const QScreen *screen = screenHolding(main);
    if (!screen)
      return design;
    return floatingFrameBeside(main, usableArea(screen), design.size(), kSmallestFirstViewer);
  });
}

} // namespace

void createWindows(const QString &programDir) {
  SecondaryWindow::runEnds(false);
  frmMainForm = new TfrmMainForm(programDir);
  frmAbout = new TfrmAbout;
  frmOwnWindow = new TfrmOwnWindow();
  frmSettings = new TfrmSettings;
  frmFilter = new TfrmFilter;
  frmCondition = new TfrmCondition;
  frmMainForm->connectWindows();
  SecondaryWindow::setHomeWindow(frmMainForm);
  arrangeFirstStart();
}

template <typename Window> void destroy(Window *&window) {
  delete window;
  window = nullptr;
}

void destroyWindows() {
  destroy(frmCondition);
  destroy(frmFilter);
  destroy(frmSettings);
  destroy(frmOwnWindow);
  destroy(frmAbout);
  destroy(frmMainForm);
  SecondaryWindow::runEnds(false);
}

void InitStartupState() {
  frmSettings->dirDefaultDir->setText(QDir::toNativeSeparators(QDir::tempPath()) +
                                      QDir::separator());
  runCommand(frmMainForm->AShowOwnWindow);
}

} // namespace quillon::forms
