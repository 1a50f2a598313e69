// Where the windows open on the desktop's screens. The rules are checked
// from tables of screen areas; the windows themselves on two offscreen
// screens (screens-small-and-wide.json): a primary one of 640 by 512
// pixels, as a 1280 by 1024 monitor shows at a UI scale of 2, and a wide one
// of 1280 by 1024 to its right.
#include "forms/ScreenPlaces.h"
#include "forms/UTarnwickAbout.h"
#include "forms/WindowPlacementKeeper.h"
#include "forms/WindowsFixture.h"
#include "forms/uCondition.h"
#include "forms/uFilter.h"
#include "forms/uOwnWindow.h"
#include "forms/uSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

using namespace quillon;
using namespace quillon::forms;
using namespace quillon::test;

namespace {

const QRect kDesign(232, 122, 640, 480);
const QSize kViewer(400, 300);
const QSize kSmallestViewer(200, 120);

std::string text(const QRect &rect) {
  return testing::PrintToString(rect);
}

// --- the rules ---------------------------------------------------------------

TEST(FitInto, MovesAFrameInsideAndCutsItDownToTheAreaNotBelowItsMinimum) {
  const QRect area(0, 0, 800, 600);
  EXPECT_EQ(fitInto(QRect(100, 100, 200, 100), area), QRect(100, 100, 200, 100));
  EXPECT_EQ(fitInto(QRect(700, 550, 200, 100), area), QRect(600, 500, 200, 100));
  EXPECT_EQ(fitInto(QRect(-50, -20, 200, 100), area), QRect(0, 0, 200, 100));
  EXPECT_EQ(fitInto(QRect(100, 100, 1000, 700), area), QRect(0, 0, 800, 600));
  // Its minimum wins over the area: the left and top edges stay in.
  EXPECT_EQ(fitInto(QRect(100, 100, 1000, 700), area, QSize(900, 300)), QRect(0, 0, 900, 600));
  // An area elsewhere on the desktop.
  EXPECT_EQ(fitInto(QRect(100, 100, 200, 100), QRect(1280, 0, 1024, 768)),
            QRect(1280, 100, 200, 100));
}

TEST(FrameBeside, TakesTheFirstSideWithRoomElseTheRoomiestCutDown) {
  const QRect area(0, 0, 1280, 1024);
  const QRect owner(232, 122, 640, 480);
  ASSERT_EQ(kFloatingGap, 4);
  // Right of it, level with its top, the gap apart.
  EXPECT_EQ(frameBeside(owner, area, kViewer, kSmallestViewer), QRect(876, 122, 400, 300));
  // No room on the right: below, level with its left edge.
  EXPECT_EQ(frameBeside(QRect(500, 100, 640, 480), area, kViewer, kSmallestViewer),
            QRect(500, 584, 400, 300));
  // Nor below: on the left.
  EXPECT_EQ(frameBeside(QRect(500, 500, 640, 480), area, kViewer, kSmallestViewer),
            QRect(96, 500, 400, 300));
  // Only above has room.
  EXPECT_EQ(frameBeside(QRect(200, 400, 900, 600), area, kViewer, kSmallestViewer),
            QRect(200, 96, 400, 300));
  // Level with the owner where the room allows, else inside the room.
  EXPECT_EQ(frameBeside(QRect(232, 900, 640, 100), area, kViewer, kSmallestViewer),
            QRect(876, 724, 400, 300));
  // On the right room for all but the gap: below instead.
  EXPECT_EQ(frameBeside(QRect(236, 122, 640, 480), area, kViewer, kViewer),
            QRect(876 + 4, 122, 400, 300));
  EXPECT_EQ(frameBeside(QRect(237, 122, 640, 480), area, kViewer, kViewer),
            QRect(237, 606, 400, 300));
  // No side with the whole size: the one with the most room, cut down.
  EXPECT_EQ(frameBeside(QRect(0, 0, 1100, 800), area, kViewer, kSmallestViewer),
            QRect(0, 804, 400, 220));
  // No side with room for the smallest.
  EXPECT_EQ(frameBeside(QRect(100, 50, 1100, 950), area, kViewer, kSmallestViewer), std::nullopt);
}

TEST(FirstStartFrames, KeepTheMainWindowsDesignWhereTheViewerFitsBesideIt) {
  struct Case {
    const char *screen;
    QRect area;
    QRect main;
    QRect viewer;
  };
  const Case cases[] = {
      // Scale 1 on 1280 by 1024: both at their design sizes, side by side.
      {"1280x1024", QRect(0, 0, 1280, 1024), kDesign, QRect(876, 122, 400, 300)},
      // A panel along the bottom changes nothing here.
      {"1280x1024 with a panel", QRect(0, 0, 1280, 990), kDesign, QRect(876, 122, 400, 300)},
      // Scale 1.5: the main window moves up and is made lower, the viewer
      // goes below it.
      {"1280x1024 at 1.5", QRect(0, 0, 853, 682), QRect(213, 0, 640, 378),
       QRect(213, 382, 400, 300)},
      // Scale 2: the main window at its lowest, the viewer cut to the room
      // below it.
      {"1280x1024 at 2", QRect(0, 0, 640, 512), QRect(0, 0, 640, 300), QRect(0, 304, 400, 208)},
      {"1024x768", QRect(0, 0, 1024, 768), QRect(232, 0, 640, 464), QRect(232, 468, 400, 300)},
      // The primary screen right of another one.
      {"second of two", QRect(1280, 0, 1280, 1024), kDesign.translated(1280, 0),
       QRect(2156, 122, 400, 300)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.screen);
    const FirstStartFrames frames = firstStartFrames(kDesign.translated(c.area.topLeft()), 300,
                                                     kViewer, kSmallestViewer, c.area);
    EXPECT_EQ(frames.main, c.main);
    EXPECT_EQ(frames.floating, c.viewer);
  }
}

TEST(FirstStartFrames, NeverOverlapAndStayOnEveryScreenThatHasRoomForBoth) {
  // Every screen from the smallest with room for the main window at its
  // lowest and the smallest viewer beside it.
  const QMargins gap(kFloatingGap, kFloatingGap, kFloatingGap, kFloatingGap);
  for (int width = 640; width <= 2000; width += 37) {
    for (int height = 300 + kFloatingGap + 120; height <= 1300; height += 29) {
      const QRect area(0, 0, width, height);
      const FirstStartFrames frames =
          firstStartFrames(kDesign, 300, kViewer, kSmallestViewer, area);
      SCOPED_TRACE(testing::Message() << width << "x" << height << ": main " << text(frames.main)
                                      << ", viewer " << text(frames.floating));
      ASSERT_TRUE(area.contains(frames.main));
      ASSERT_TRUE(area.contains(frames.floating));
      ASSERT_FALSE(frames.main.marginsAdded(gap).intersects(frames.floating));
      ASSERT_EQ(frames.main.width(), 640);
      ASSERT_GE(frames.main.height(), 300);
      ASSERT_GE(frames.floating.width(), kSmallestViewer.width());
      ASSERT_GE(frames.floating.height(), kSmallestViewer.height());
      // The design is left only where the viewer would not fit beside it.
      if (area.contains(kDesign) && frameBeside(kDesign, area, kViewer, kViewer)) {
        ASSERT_EQ(frames.main, kDesign);
      }
    }
  }
}

// --- the windows on two screens ------------------------------------------------

class Screens : public WindowsFixture {
protected:
  static QScreen *small() { return QGuiApplication::screens().value(0); }
  static QScreen *wide() { return QGuiApplication::screens().value(1); }

  // Shows a window the program shows modally, as a plain window: its place
  // is set when it is shown, however it is shown.
  static QRect openedFrame(QWidget *window) {
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect frame = window->frameGeometry();
    window->hide();
    return frame;
  }

  // A window that opened wholly inside the screen's available area.
  static testing::AssertionResult inside(const QRect &frame, const QScreen *screen) {
    if (screen->availableGeometry().contains(frame))
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << text(frame) << " is not inside " << text(screen->availableGeometry());
  }
};

TEST_F(Screens, AreTheOnesTheTestIsMadeFor) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "run through ctest, which gives the screens";
  EXPECT_EQ(QGuiApplication::primaryScreen(), small());
  EXPECT_EQ(small()->availableGeometry(), QRect(0, 0, 640, 512));
  EXPECT_EQ(wide()->availableGeometry(), QRect(640, 0, 1280, 1024));
}

TEST_F(Screens, FirstStartOnASmallScreenPutsTheViewerBelowTheMainWindowNotOverIt) {
  start();
  const QRect main = frmMainForm->frameGeometry();
  const QRect viewer = frmOwnWindow->frameGeometry();
  EXPECT_TRUE(inside(main, small()));
  EXPECT_TRUE(inside(viewer, small()));
  EXPECT_FALSE(main.intersects(viewer)) << text(main) << " and " << text(viewer);
  EXPECT_EQ(main, QRect(0, 0, 640, 300));
  EXPECT_EQ(viewer, QRect(0, 304, 400, 208));
  // The commands at the bottom of the main window are in sight.
  for (QWidget *command : {static_cast<QWidget *>(frmMainForm->btnSaveToFile),
                           static_cast<QWidget *>(frmMainForm->btnLoadFromFile),
                           static_cast<QWidget *>(frmMainForm->btnClose)}) {
    const QRect onScreen(command->mapToGlobal(QPoint()), command->size());
    EXPECT_TRUE(small()->availableGeometry().contains(onScreen))
        << command->objectName().toStdString();
    EXPECT_FALSE(viewer.intersects(onScreen)) << command->objectName().toStdString();
  }
}

TEST_F(Screens, ViewerWithNothingStoredGoesBesideTheMainWindowsStoredPlace) {
  // The main window was left on the wide screen; the viewer has no place of
  // its own yet.
  settingsFolder.writeConfig("[TfrmMainForm]\nNormPos=\"900,200,1540,680\"\n");
  start();
  EXPECT_EQ(frmMainForm->frameGeometry(), QRect(900, 200, 640, 480));
  // Too little room on its right: below it.
  EXPECT_EQ(frmOwnWindow->frameGeometry(), QRect(900, 684, 400, 300));
}

TEST_F(Screens, DialogsOpenInsideTheScreenOfTheMainWindow) {
  start();
  // On the small screen their design places would reach beyond its right
  // edge.
  EXPECT_TRUE(inside(openedFrame(frmFilter), small()));
  EXPECT_TRUE(inside(openedFrame(frmCondition), small()));
  EXPECT_TRUE(inside(openedFrame(frmSettings), small()));
  EXPECT_TRUE(inside(openedFrame(frmAbout), small()));

  // The main window left on the wide screen: the next run opens them there,
  // at their design places counted from that screen's corner, or centred on
  // it.
  frmMainForm->move(900, 200);
  endRun();
  start();
  ASSERT_EQ(screenHolding(frmMainForm->frameGeometry()), wide());
  const QRect filter = openedFrame(frmFilter);
  EXPECT_TRUE(inside(filter, wide()));
  EXPECT_EQ(filter.topLeft(), QPoint(640 + 289, 125));
  const QRect condition = openedFrame(frmCondition);
  EXPECT_EQ(condition.topLeft(), QPoint(640 + 245, 139));
  for (QWidget *centred : {static_cast<QWidget *>(frmSettings), static_cast<QWidget *>(frmAbout)}) {
    const QRect frame = openedFrame(centred);
    EXPECT_TRUE(inside(frame, wide())) << centred->objectName().toStdString();
    EXPECT_LE((frame.center() - wide()->geometry().center()).manhattanLength(), 2)
        << centred->objectName().toStdString();
  }
}

TEST_F(Screens, PlacesStoredOnAScreenThatIsGoneOpenOnOneThatIsThere) {
  // Left on a third screen right of the wide one, since unplugged; the
  // viewer with just a corner on the wide one.
  settingsFolder.writeConfig("[TfrmMainForm]\nNormPos=\"2100,100,2740,580\"\n"
                             "[TfrmOwnWindow]\nNormPos=\"1800,900,2200,1200\"\n");
  start();
  EXPECT_TRUE(inside(frmMainForm->frameGeometry(), wide()));
  EXPECT_EQ(frmMainForm->frameGeometry(), QRect(1920 - 640, 100, 640, 480));
  EXPECT_TRUE(inside(frmOwnWindow->frameGeometry(), wide()));
  EXPECT_EQ(frmOwnWindow->frameGeometry(), QRect(1920 - 400, 1024 - 300, 400, 300));
}

} // namespace
