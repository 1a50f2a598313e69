#include "forms/uOwnWindow.h"

#include "forms/DbTextPane.h"
#include "forms/HexView.h"
#include "forms/ModalWindowsAbove.h"
#include "forms/PictureView.h"
#include "forms/WindowPlacementKeeper.h"
#include "settings/PlacementStorage.h"
#include "viewer/TextEncoding.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon::forms {

namespace {

constexpr int kStatusBarHeight = 19;

QToolButton *statusButton(QStatusBar *bar, const QString &name, const QString &text,
                          const QString &hint) {
  auto *button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setCheckable(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedHeight(kStatusBarHeight - 3);
  bar->addPermanentWidget(button);
  return button;
}

} // namespace

TfrmOwnWindow::TfrmOwnWindow(QWidget *parent)
    : SecondaryWindow(QStringLiteral("Quillon - Просмотр"), QSize(400, 300), parent) {
  setObjectName(QStringLiteral("frmOwnWindow"));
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

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(true);
  lblFacts = new QLabel(StatusBar1);
  lblFacts->setObjectName(QStringLiteral("lblFacts"));
  lblFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusBar1->addWidget(lblFacts, 1);
  cbEncoding = new QComboBox(StatusBar1);
  cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
  cbEncoding->setToolTip(QStringLiteral("Кодировка текста"));
  cbEncoding->setFocusPolicy(Qt::NoFocus);
  cbEncoding->setFixedHeight(kStatusBarHeight - 3);
  cbEncoding->addItem(QStringLiteral("Авто"));
  for (const viewer::TextEncoding encoding : viewer::choosableTextEncodings())
    cbEncoding->addItem(viewer::textEncodingName(encoding));
  StatusBar1->addPermanentWidget(cbEncoding);
  btnWrap = statusButton(StatusBar1, QStringLiteral("btnWrap"), QStringLiteral("Перенос"),
                         QStringLiteral("Переносить длинные строки"));
  btnWrap->setChecked(true);
  btnHex = statusButton(StatusBar1, QStringLiteral("btnHex"), QStringLiteral("HEX"),
                        QStringLiteral("Шестнадцатеричный вид (Ctrl+H)"));
  btnHex->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));

  hexView = new HexView(this);
  hexView->setObjectName(QStringLiteral("hexView"));
  hexView->hide();
  pnlImage->raise();
  hexView->raise();

  FormPlacement1 = new WindowPlacementKeeper(this, settings::viewerPlacementKey,
                                             WindowPlacementKeeper::Kind::Other);
  FormPlacement1->setDesignFrame(QRect(621, 414, 400, 300));
  new ModalWindowsAbove(this);
  connect(this, &SecondaryWindow::closedByUser, FormPlacement1,
          &WindowPlacementKeeper::windowClosed);
}

TfrmOwnWindow::~TfrmOwnWindow() {
  FormPlacement1->windowDestroyed();
}

void TfrmOwnWindow::resizeEvent(QResizeEvent *event) {
  SecondaryWindow::resizeEvent(event);
  const QRect panes(0, 0, width(), qMax(0, height() - kStatusBarHeight));
  DBRichEdit->setGeometry(panes);
  pnlImage->setGeometry(panes);
  hexView->setGeometry(panes);
  StatusBar1->setGeometry(0, panes.height(), width(), kStatusBarHeight);
}

} // namespace quillon::forms
