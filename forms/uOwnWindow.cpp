/*
 * Shows the current value in a separate tool window that stays on top. A text pane, a picture pane
 * and a hex view all share the area above a status bar. The status bar holds a line of facts, an
 * encoding choice and switches for wrap, hex, fit and animation. Picture commands are actions on
 * the window that also appear in the picture's context menu and, for fit and play, as status-bar
 * buttons. A placement keeper stores the window's place under the viewer key, and resizeEvent
 * keeps the three panes on one rectangle.
 */
#include "forms/uOwnWindow.h"

#include "forms/DbTextPane.h"
#include "forms/HexView.h"
#include "forms/ModalWindowsAbove.h"
#include "forms/PictureView.h"
#include "forms/WindowPlacementKeeper.h"
#include "settings/PlacementStorage.h"
#include "viewer/TextEncoding.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon::forms {

namespace {

constexpr int kStatusBarHeight = 19;

QToolButton *statusButton(QStatusBar *bar, const QString &name) {
  auto *button = new QToolButton(bar);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  // 3 pixels less than the bar's height, so the buttons fit inside the 19-pixel status bar.
  button->setFixedHeight(kStatusBarHeight - 3);
  bar->addPermanentWidget(button);
  return button;
}

QToolButton *switchButton(QStatusBar *bar, const QString &name, const QString &text,
                          const QString &hint) {
  QToolButton *button = statusButton(bar, name);
  button->setText(text);
  button->setToolTip(hint);
  button->setCheckable(true);
  return button;
}

QToolButton *statusButton(QStatusBar *bar, const QString &name, QAction *action) {
  QToolButton *button = statusButton(bar, name);
  button->setDefaultAction(action);
  return button;
}

QAction *windowCommand(QWidget *window, const QString &name, const QString &text,
                       const QList<QKeySequence> &keys) {
  auto *action = new QAction(text, window);
  action->setObjectName(name);
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  // The hint shows the first key in the platform's own spelling, for example "Увеличить (Ctrl++)".
  // A command with no keys, like actPlay, gets no hint here.
  if (!keys.isEmpty())
    action->setToolTip(
        QStringLiteral("%1 (%2)").arg(text, keys.first().toString(QKeySequence::NativeText)));
  window->addAction(action);
  return action;
}

} // namespace

TfrmOwnWindow::TfrmOwnWindow(QWidget *parent)
    : SecondaryWindow(QStringLiteral("Quillon - Просмотр"), QSize(400, 300), parent) {
  setObjectName(QStringLiteral("frmOwnWindow"));
  // Qt::Tool with StaysOnTop keeps the viewer above the main window.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);

  DBRichEdit = new DbTextPane(this);
  DBRichEdit->setObjectName(QStringLiteral("DBRichEdit"));

  pnlImage = new QFrame(this);
  pnlImage->setObjectName(QStringLiteral("pnlImage"));
  pnlImage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The pane paints its own background, so it looks the same whether the
  // text pane lies hidden below it or not.
  pnlImage->setAutoFillBackground(true);
  auto *imageLayout = new QVBoxLayout(pnlImage);
  imageLayout->setContentsMargins(1, 1, 1, 1);
  Image1 = new PictureView(pnlImage);
  Image1->setObjectName(QStringLiteral("Image1"));
  imageLayout->addWidget(Image1);
  // The picture's right-click menu lists the actions added to Image1 below.
  Image1->setContextMenuPolicy(Qt::ActionsContextMenu);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(true);
  lblFacts = new QLabel(StatusBar1);
  lblFacts->setObjectName(QStringLiteral("lblFacts"));
  lblFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Stretch 1 gives the facts label all the bar's width left over by the permanent widgets on the
  // right.
  StatusBar1->addWidget(lblFacts, 1);
  cbEncoding = new QComboBox(StatusBar1);
  cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
  cbEncoding->setToolTip(QStringLiteral("Кодировка текста"));
  cbEncoding->setFocusPolicy(Qt::NoFocus);
  cbEncoding->setFixedHeight(kStatusBarHeight - 3);
  // Narrow, so that the line of facts keeps its room; the list is wider.
  cbEncoding->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbEncoding->setMinimumContentsLength(6);
  // Item 0 is the automatic choice; the items after it follow the order of choosableTextEncodings.
  cbEncoding->addItem(QStringLiteral("Авто"));
  for (const viewer::TextEncoding encoding : viewer::choosableTextEncodings())
    cbEncoding->addItem(viewer::textEncodingName(encoding));
  StatusBar1->addPermanentWidget(cbEncoding);
  btnWrap = switchButton(StatusBar1, QStringLiteral("btnWrap"), QStringLiteral("Перенос"),
                         QStringLiteral("Переносить длинные строки"));
  btnWrap->setChecked(true);
  btnHex = switchButton(StatusBar1, QStringLiteral("btnHex"), QStringLiteral("HEX"),
                        QStringLiteral("Шестнадцатеричный вид (Ctrl+H)"));
  // Ctrl+H belongs to the button, so pressing it toggles the button as a click would.
  btnHex->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));

  actFit = windowCommand(this, QStringLiteral("actFit"), QStringLiteral("По размеру окна"),
                         {QKeySequence(Qt::CTRL | Qt::Key_0)});
  actFit->setCheckable(true);
  actOwnSize = windowCommand(this, QStringLiteral("actOwnSize"), QStringLiteral("Исходный размер"),
                             {QKeySequence(Qt::CTRL | Qt::Key_1)});
  actZoomIn = windowCommand(this, QStringLiteral("actZoomIn"), QStringLiteral("Увеличить"),
                            {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  actZoomOut = windowCommand(this, QStringLiteral("actZoomOut"), QStringLiteral("Уменьшить"),
                             {QKeySequence::ZoomOut});
  actCopyPicture =
      windowCommand(this, QStringLiteral("actCopyPicture"), QStringLiteral("Копировать рисунок"),
                    {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)});
  actPlay = windowCommand(this, QStringLiteral("actPlay"), QStringLiteral("Анимация"), {});
  actPlay->setCheckable(true);
  actPlay->setToolTip(QStringLiteral("Воспроизводить анимацию"));
  btnFit = statusButton(StatusBar1, QStringLiteral("btnFit"), actFit);
  btnFit->setText(QStringLiteral("По окну"));
  btnPlay = statusButton(StatusBar1, QStringLiteral("btnPlay"), actPlay);
  btnPlay->hide();

  hexView = new HexView(this);
  hexView->setObjectName(QStringLiteral("hexView"));
  hexView->hide();
  // The three panes share one rectangle; from bottom to top the order is DBRichEdit, pnlImage,
  // hexView. The highest one that is shown covers the others.
  pnlImage->raise();
  hexView->raise();

  for (QAction *action : {actFit, actOwnSize, actZoomIn, actZoomOut, actCopyPicture, actPlay})
    Image1->addAction(action);
  connect(actFit, &QAction::toggled, Image1, &PictureView::setFit);
  connect(actOwnSize, &QAction::triggered, Image1, [this] { Image1->setZoom(1.0); });
  connect(actZoomIn, &QAction::triggered, Image1, &PictureView::zoomIn);
  connect(actZoomOut, &QAction::triggered, Image1, &PictureView::zoomOut);
  // A zoom by the wheel or a key leaves the fitted view.
  connect(Image1, &PictureView::zoomChanged, actFit,
          [this] { actFit->setChecked(Image1->fitsView()); });

  FormPlacement1 = new WindowPlacementKeeper(this, settings::viewerPlacementKey);
  // The frame used when no stored place exists.
  FormPlacement1->setDesignFrame(QRect(621, 414, 400, 300));
  new ModalWindowsAbove(this);
  connect(this, &SecondaryWindow::closedByUser, FormPlacement1,
          &WindowPlacementKeeper::windowClosed);
}

TfrmOwnWindow::~TfrmOwnWindow() {
  // Runs in the destructor body, before QObject deletes the window's children.
  FormPlacement1->windowDestroyed();
}

void TfrmOwnWindow::resizeEvent(QResizeEvent *event) {
  SecondaryWindow::resizeEvent(event);
  // The panes take the whole window except the status bar, and the height is clamped at 0. For a
  // 400 × 300 window, the panes are 400 × 281 and the bar sits at y = 281, 19 high.
  const QRect panes(0, 0, width(), qMax(0, height() - kStatusBarHeight));
  DBRichEdit->setGeometry(panes);
  pnlImage->setGeometry(panes);
  hexView->setGeometry(panes);
  StatusBar1->setGeometry(0, panes.height(), width(), kStatusBarHeight);
}

} // namespace quillon::forms
