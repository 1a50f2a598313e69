/*
 * The main window of a program that shows the rows of a picked database table, or of a free SQL
 * query, in a grid and moves single field values to and from files, the clipboard and outside
 * programs. The constructor builds every control at fixed design places, wires the two queries'
 * callbacks to the form, hands the grid, the query and the job indicator to helper objects, and
 * ends by pointing the connection at a data-link file. Each command is a QAction made by
 * makeCommand whose handler runs inside guarded, and buttons and menu items are bound to those
 * actions rather than to handlers. Connecting, loading the table list and running the query go on
 * in the background under the job indicator, whose running state turns the connection and transfer
 * commands off and on. Closing the window saves its placement and ends the program.
 */
#include "forms/uBlobFormFile.h"

#include "data/DataError.h"
#include "data/DataLink.h"
#include "forms/CellDragDrop.h"
#include "forms/CommandPictures.h"
#include "forms/CommandRouter.h"
#include "forms/Controls.h"
#include "forms/DataLinkEditor.h"
#include "forms/EditedFiles.h"
#include "forms/FieldChooser.h"
#include "forms/HelpFile.h"
#include "forms/JobIndicator.h"
#include "forms/LinkLabel.h"
#include "forms/MessageBoxes.h"
#include "forms/OpenWith.h"
#include "forms/ProgramPicker.h"
#include "forms/RecordNavigator.h"
#include "forms/ResultGrid.h"
#include "forms/SecondaryWindow.h"
#include "forms/UTarnwickAbout.h"
#include "forms/ValueFiles.h"
#include "forms/ValueTransfers.h"
#include "forms/ViewerRefresh.h"
#include "forms/WindowPlacementKeeper.h"
#include "forms/Windows.h"
#include "forms/uFilter.h"
#include "forms/uOwnWindow.h"
#include "forms/uSettings.h"
#include "platform/ShellRequest.h"
#include "query/ParameterMarkers.h"
#include "query/StatementComposer.h"
#include "settings/PlacementStorage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTableView>

namespace quillon::forms {

namespace {

// Distances of the controls that grow with the window from its bottom edge.
constexpr int kBottomBarHeight = 39;
// resizeEvent keeps the grid and the SQL memo at these tops and grows only their heights with the
// window.
constexpr int kGridTop = 128;
constexpr int kMemoTop = 240;
// The memo's bottom stays this far above the window's bottom edge, so its height is the window
// height minus 61 minus 240.
constexpr int kMemoBottomGap = 61;

} // namespace

// FormCreate falls back to this string when the data-link file cannot be made, so the connection
// still has a string to try.
QString builtInConnectionString() {
  return QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security "
                        "Info=False;Initial Catalog=Quillon;Data Source=localhost");
}

// The build steps run before the callbacks and helpers because the helpers take grid_, clbFields
// and jobIndicator_, which buildGrid and buildFloatingPanels create; FormCreate runs last, once
// everything it may report through exists.
TfrmMainForm::TfrmMainForm(const QString &programDir, QWidget *parent)
    : QWidget(parent), ADOConn(QStringLiteral("ADOConn")),
      qrTables(QStringLiteral("qrTables"), ADOConn), qrList(QStringLiteral("qrList"), ADOConn),
      programDir_(programDir) {
  setObjectName(QStringLiteral("frmMainForm"));
  setWindowTitle(QStringLiteral("Quillon"));
  setWindowIcon(programIcon());
  setFont(uiFont());
  setAutoFillBackground(true);
  // The client size of the design; the placement keeper later gives the outer frame, which may
  // change this.
  resize(kClientWidth, kClientHeight);

  // Runs first: every later build step binds its buttons to the actions made here.
  buildCommands();
  buildBanner();
  buildTableRow();
  buildCommandRow();
  buildGrid();
  buildBottomBar();
  buildFloatingPanels();
  // Runs after every build step, as the chain takes widgets from all of them.
  setTabOrder();

  ADOConn.beforeConnect = [this] { ADOConnBeforeConnect(); };
  ADOConn.afterConnect = [this] { ADOConnAfterConnect(); };
  qrTables.afterOpen = [this](data::Query &) { fillTablePicker(); };
  // Only the table list is always rerunnable; qrList decides per mode in qrListBeforeOpen.
  qrTables.setRerunnable(true);
  // The connection is open by the time a statement is prepared.
  const auto markParameters = [this](const QString &text) {
    // The dialect's flag for whether a double colon is a cast goes to preparedCommand along with
    // the statement text.
    const bool casts = data::SqlDialect::of(ADOConn.dialect()).doubleColonIsCast();
    return query::preparedCommand(text, casts);
  };
  qrTables.prepareCommand = markParameters;
  qrList.prepareCommand = markParameters;
  qrList.beforeOpen = [this](data::Query &) { qrListBeforeOpen(); };
  qrList.afterOpen = [this](data::Query &) { qrListAfterOpen(); };
  qrList.afterScroll = [this](data::Query &) { qrListAfterScroll(); };

  // These helpers work on qrList and the grid made by buildGrid, so they are built only after it.
  viewerRefresh_ = std::make_unique<ViewerRefresh>(qrList, *grid_);
  fieldChooser_ = std::make_unique<FieldChooser>(*clbFields, qrList);
  // The mode and the value display go in as callbacks, so the transfers read the check box's state
  // at each call rather than at construction.
  transfers_ = std::make_unique<ValueTransfers>(
      ValueTransfers::Context{qrList, *grid_, this, *jobIndicator_, OpenDialog, SaveDialog,
                              [this] { return freeQueryMode(); }, [this] { ShowCurrentValue(); }});

  // Two callbacks: one writes an edited file back into its target through the transfers, the other
  // answers true while a modal dialog is open or a background job runs.
  editedFiles_ = new EditedFiles(
      [this](const QString &path, std::shared_ptr<EditedFiles::Target> target) {
        transfers_->storeFile(path, std::move(target));
      },
      [this] { return QApplication::activeModalWidget() || jobIndicator_->running(); }, this);
  // Three callbacks: whether a cell takes a dropped file (its field takes files and no job runs),
  // loading a dropped path, and writing a copy of the current value for dragging out.
  new CellDragDrop(grdList,
                   {[this](const QModelIndex &cell) {
                      return transfers_->takesFile(grid_->model()->fieldAt(cell.column())) &&
                             !jobIndicator_->running();
                    },
                    [this](const QString &path) { guarded([&] { transfers_->loadFile(path); }); },
                    [this](std::function<void(const QString &)> written) {
                      guarded([&] {
                        // With no private folder, nothing is written and `written` is never
                        // called.
                        const QString folder = editedFiles_->privateFolder();
                        if (!folder.isEmpty())
                          writeValueCopy(qrList, grid_->requireCurrentField(), *jobIndicator_, this,
                                         folder, std::move(written));
                      });
                    }},
                   this);

  // The router gets every command in ActionList plus AHelp, which makeCommand never appended
  // there.
  router_ = new CommandRouter(this, ActionList + QList<QAction *>{AHelp}, this);
  FormPlacement1 = new WindowPlacementKeeper(this, settings::mainWindowPlacementKey);
  // Width fixed, height free from 300 up: the outer frame's, whatever the
  // window manager's frame takes of it.
  FormPlacement1->setFrameSizeLimits(QSize(kFrameWidth, kMinFrameHeight),
                                     QSize(kFrameWidth, QWIDGETSIZE_MAX));
  // The outer frame the window has until a stored placement is restored.
  FormPlacement1->setDesignFrame(QRect(232, 122, kFrameWidth, kFrameHeight));
  router_->addContextMenu(grdList, pupGrid);

  // Data-link documents opened through the shell go to the data-link editor as long as this window
  // lives; the destructor removes the handler.
  platform::setDocumentHandler(QStringLiteral("udl"), [this](const QString &path) {
    return DataLinkEditor::openForEditing(path, this);
  });
  FormCreate();
}

// Teardown order: the document handler goes first, the running job is cancelled before the queries
// close, and the connection closes last.
TfrmMainForm::~TfrmMainForm() {
  platform::setDocumentHandler(QStringLiteral("udl"), {});
  jobIndicator_->cancel();
  qrList.close();
  qrTables.close();
  ADOConn.close();
}

// Runs only after every window exists, since frmOwnWindow is null until then; when the user closes
// the viewer, its toggle button is unchecked to match.
void TfrmMainForm::connectWindows() {
  if (frmOwnWindow) {
    router_->addWindow(frmOwnWindow);
    viewerRefresh_->attachControls();
    connect(frmOwnWindow, &SecondaryWindow::closedByUser, this,
            [this] { btnOwnWindow->setChecked(false); });
  }
}

// A picture of -1 leaves the command without an icon; the handler runs inside guarded, and the
// command joins ActionList, the list the router receives.
QAction *TfrmMainForm::makeCommand(const char *name, const QString &caption, QKeySequence key,
                                   int picture, void (TfrmMainForm::*handler)()) {
  auto *command = new QAction(caption, this);
  command->setObjectName(QLatin1String(name));
  command->setShortcut(key);
  // The router delivers command keys; the shortcut is shown in menus only.
  command->setShortcutContext(Qt::WidgetShortcut);
  if (picture >= 0)
    command->setIcon(commandPicture(picture));
  connect(command, &QAction::triggered, this,
          [this, handler] { guarded([&] { (this->*handler)(); }); });
  ActionList.append(command);
  return command;
}

void TfrmMainForm::buildCommands() {
  using M = TfrmMainForm;
  AExit = makeCommand("AExit", QStringLiteral("Выход"), {}, 6, &M::AExitExecute);
  ASetUDL = makeCommand("ASetUDL", QStringLiteral("Настроить подкючение к базе ..."), {}, 7,
                        &M::ASetUDLExecute);
  ARefresh =
      makeCommand("ARefresh", QStringLiteral("Обновить"), Qt::Key_F5, 10, &M::ARefreshExecute);
  AShowFilter =
      makeCommand("AShowFilter", QStringLiteral("Фильтр"), {}, 11, &M::AShowFilterExecute);
  AFields = makeCommand("AFields", QStringLiteral("Поля ..."), {}, 12, &M::AFieldsExecute);
  AFromFile = makeCommand("AFromFile", QStringLiteral("Из файла"), Qt::CTRL | Qt::Key_O, 8,
                          &M::AFromFileExecute);
  AToFile =
      makeCommand("AToFile", QStringLiteral("В файл"), Qt::CTRL | Qt::Key_S, 9, &M::AToFileExecute);
  // An empty caption: the buttons bound to it show a picture, and the hints set below stand in for
  // text.
  ARunFilter = makeCommand("ARunFilter", QString(), {}, 13, &M::ARunFilterExecute);
  AShowAbout =
      makeCommand("AShowAbout", QStringLiteral("О программе ..."), {}, -1, &M::AShowAboutExecute);
  ACheckAll = makeCommand("ACheckAll", QString(), {}, 15, &M::ACheckAllExecute);
  AUnChecAll = makeCommand("AUnChecAll", QString(), {}, 14, &M::AUnChecAllExecute);
  AReConnect =
      makeCommand("AReConnect", QString(), Qt::SHIFT | Qt::Key_F5, 10, &M::AReConnectExecute);
  AToClipBoard = makeCommand("AToClipBoard", QStringLiteral("В буфер"), Qt::CTRL | Qt::Key_C, 16,
                             &M::AToClipBoardExecute);
  AFromClipBoard = makeCommand("AFromClipBoard", QStringLiteral("Из буфера"), Qt::CTRL | Qt::Key_V,
                               17, &M::AFromClipBoardExecute);
  ASettings =
      makeCommand("ASettings", QStringLiteral("&Настройки"), Qt::Key_F2, 3, &M::ASettingsExecute);
  AShowOwnWindow = makeCommand("AShowOwnWindow", QString(), {}, 18, &M::AShowOwnWindowExecute);
  AShowSQL = makeCommand("AShowSQL", QStringLiteral("SQL"), {}, -1, &M::AShowSQLExecute);
  ACheckSQL =
      makeCommand("ACheckSQL", QStringLiteral("По запросу SQL"), {}, -1, &M::ACheckSQLExecute);
  ARun = makeCommand("ARun", QString(), Qt::CTRL | Qt::Key_R, 19, &M::ARunExecute);
  AOpenOnDesktop = makeCommand("AOpenOnDesktop", QStringLiteral("Открыть в приложении"),
                               Qt::CTRL | Qt::SHIFT | Qt::Key_R, -1, &M::AOpenOnDesktopExecute);

  ACheckAll->setToolTip(QStringLiteral("Отметить все"));
  AUnChecAll->setToolTip(QStringLiteral("Снять все"));
  // The hints of the commands whose buttons show a picture only.
  AReConnect->setToolTip(QStringLiteral("Подключиться к базе заново"));
  ARunFilter->setToolTip(QStringLiteral("Применять фильтр"));
  AShowOwnWindow->setToolTip(QStringLiteral("Окно просмотра"));
  ARun->setToolTip(QStringLiteral("Открыть значение программой из настроек"));
  // Help stays out of the command list: its button and F1 run it, through
  // the same key routing as the list's commands.
  AHelp = new QAction(QStringLiteral("Справка ..."), this);
  AHelp->setObjectName(QStringLiteral("AHelp"));
  AHelp->setShortcut(Qt::Key_F1);
  AHelp->setShortcutContext(Qt::WidgetShortcut);
  connect(AHelp, &QAction::triggered, this, [this] { guarded([this] { btnHelpClick(); }); });
  // The checked flag flips on every trigger; the handler shows it.
  ARunFilter->setCheckable(true);
  ARunFilter->setChecked(true);
  // Transfers start off until UpdateTransferActions sees an open result with rows.
  for (QAction *transfer : {AFromFile, AToFile, AToClipBoard, AFromClipBoard})
    transfer->setEnabled(false);
}

void TfrmMainForm::buildBanner() {
  pnlTop = new QFrame(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setGeometry(0, 0, kClientWidth, 49);
  pnlTop->setAutoFillBackground(true);
  // White in a light palette; its labels take the text colour that goes
  // with it (a label's text follows its background role), so a dark palette
  // gives a dark banner with light text.
  pnlTop->setBackgroundRole(QPalette::Base);

  Label3 =
      makeLabel(pnlTop, "Label3",
                QStringLiteral("Позволяет загружать BLOB поля из файла и буфера обмена"), {16, 0});
  Label3->setFont(pixelFont(12, true));
  Label3->adjustSize();
  lblDB = makeLabel(pnlTop, "lblDB", QStringLiteral("Текущая база:"), {40, 16});
  lblUser = makeLabel(pnlTop, "lblUser", QStringLiteral("Пользователь:"), {40, 32});
  Label2 = new LinkLabel(QStringLiteral("О программе ..."), pnlTop);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // Right-aligned and sized to its text: it grows to the left of 544 + 80.
  Label2->adjustSize();
  // Worked example: a 100-pixel label sits at x 524 with width 100, and a 60-pixel label gets
  // width 80 at x 544; either way the right edge stays at 624.
  Label2->setGeometry(544 + 80 - qMax(80, Label2->width()), 32, qMax(80, Label2->width()),
                      Label2->height());
  connect(Label2, &LinkLabel::clicked, this, [this] { guarded([this] { AShowAboutExecute(); }); });
}

void TfrmMainForm::buildTableRow() {
  Label1 = makeLabel(this, "Label1", QStringLiteral("Таблица"), {8, 56});
  // Clear of the table picker at 56.
  shrinkFontToFit(Label1, 44);
  Label1->adjustSize();
  cbTables = new QComboBox(this);
  cbTables->setObjectName(QStringLiteral("cbTables"));
  cbTables->setGeometry(56, 56, 273, 21);
  cbTables->setEditable(false);
  cbTables->setMaxVisibleItems(7);
  // Styles that open the list like a menu show every name, however many.
  cbTables->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  cbTables->installEventFilter(this);

  // Checkable so AShowSQLExecute can show through it whether the memo is open.
  btnSQL = makeButton(this, "btnSQL", QString(), {336, 56, 49, 22});
  btnSQL->setCheckable(true);
  QFont bold = uiFont();
  bold.setBold(true);
  btnSQL->setFont(bold);
  bindToCommand(btnSQL, AShowSQL, Face::Caption);
  btnUDL = makeButton(this, "btnUDL", QString(), {392, 56, 201, 25});
  bindToCommand(btnUDL, ASetUDL, Face::CaptionAndPicture);
  // The font shrinks until the caption with its picture fits the 201-pixel button.
  shrinkFontToFit(btnUDL, btnUDL->width());
  btnRefreshConn = makeButton(this, "btnRefreshConn", QString(), {600, 56, 25, 25});
  bindToCommand(btnRefreshConn, AReConnect, Face::Picture);
  Bevel1 = makeLine(this, "Bevel1", {8, 80, 617, 9}, EdgeLine::Edge::Bottom);
}

void TfrmMainForm::buildCommandRow() {
  btnRefreshList = makeButton(this, "btnRefreshList", QString(), {8, 96, 81, 25});
  bindToCommand(btnRefreshList, ARefresh, Face::CaptionAndPicture);

  DBNavigator = new RecordNavigator(qrList, this);
  DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
  DBNavigator->setGeometry(96, 96, 104, 25);

  btnFields = makeButton(this, "btnFields", QString(), {208, 96, 73, 25});
  bindToCommand(btnFields, AFields, Face::CaptionAndPicture);
  btnFilter = makeButton(this, "btnFilter", QString(), {288, 96, 73, 25});
  bindToCommand(btnFilter, AShowFilter, Face::CaptionAndPicture);
  btnFilterRun = makeButton(this, "btnFilterRun", QString(), {368, 96, 25, 25});
  btnFilterRun->setCheckable(true);
  // Starts checked, matching ARunFilter, which buildCommands set checked.
  btnFilterRun->setChecked(true);
  bindToCommand(btnFilterRun, ARunFilter, Face::Picture);

  cbSQL = new QCheckBox(ACheckSQL->text(), this);
  cbSQL->setObjectName(QStringLiteral("cbSQL"));
  // At least 105 pixels, wider where the caption needs more.
  cbSQL->setGeometry(400, 98, qMax(105, cbSQL->sizeHint().width()), 17);
  // A click runs ACheckSQL through the router, which updates the transfer commands for the new
  // mode.
  connect(cbSQL, &QCheckBox::clicked, ACheckSQL, [this] { runCommand(ACheckSQL); });
  // The box's enabled state follows the command's whenever the command changes.
  connect(ACheckSQL, &QAction::changed, cbSQL,
          [this] { cbSQL->setEnabled(ACheckSQL->isEnabled()); });

  btnOwnWindow = makeButton(this, "btnOwnWindow", QString(), {512, 96, 25, 25});
  btnOwnWindow->setCheckable(true);
  bindToCommand(btnOwnWindow, AShowOwnWindow, Face::Picture);
  btnRun = makeButton(this, "btnRun", QString(), {544, 96, 25, 25});
  bindToCommand(btnRun, ARun, Face::Picture);
}

void TfrmMainForm::buildGrid() {
  grdList = new QTableView(this);
  grdList->setObjectName(QStringLiteral("grdList"));
  // The design geometry only; resizeEvent sets the real one on every resize.
  grdList->setGeometry(8, kGridTop, 617, 279);
  grdList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdList->setSelectionMode(QAbstractItemView::SingleSelection);
  grdList->setSelectionBehavior(QAbstractItemView::SelectItems);
  grdList->horizontalHeader()->setSectionsMovable(false);
  grdList->verticalHeader()->setDefaultSectionSize(17);
  grdList->setContextMenuPolicy(Qt::CustomContextMenu);
  grid_ = new ResultGrid(grdList, qrList, this);
  connect(grid_, &ResultGrid::columnEntered, this,
          [this] { guarded([this] { grdListColEnter(); }); });
  // Its runningChanged signal drives updateConnectionCommands, which turns commands off while a
  // job runs and back on after.
  jobIndicator_ = new JobIndicator(this, grdList);
  connect(jobIndicator_, &JobIndicator::runningChanged, this,
          [this] { updateConnectionCommands(); });

  pupGrid = new QMenu(this);
  pupGrid->setObjectName(QStringLiteral("pupGrid"));
  // The menu items are the transfer actions themselves, so they are enabled and disabled together
  // with the buttons.
  N3 = AToFile;
  N1 = AFromFile;
  N4 = AToClipBoard;
  N2 = AFromClipBoard;
  for (QAction *item : {N3, N1, N4, N2})
    pupGrid->addAction(item);
  pupGrid->addSeparator();
  pupGrid->addAction(AOpenOnDesktop);
  connect(grdList, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { pupGrid->popup(grdList->viewport()->mapToGlobal(at)); });
}

void TfrmMainForm::buildBottomBar() {
  pnlBottom = new QFrame(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  // Pinned to the bottom edge; resizeEvent moves it whenever the height changes.
  pnlBottom->setGeometry(0, kClientHeight - kBottomBarHeight, kClientWidth, kBottomBarHeight);
  btnHelp = makeButton(pnlBottom, "btnHelp", QString(), {8, 8, 73, 24});
  bindToCommand(btnHelp, AHelp, Face::Caption);
  btnSettings = makeButton(pnlBottom, "btnSettings", QString(), {88, 8, 89, 24});
  bindToCommand(btnSettings, ASettings, Face::CaptionAndPicture);
  btnToClipBoard = makeButton(pnlBottom, "btnToClipBoard", QString(), {200, 8, 73, 24});
  bindToCommand(btnToClipBoard, AToClipBoard, Face::CaptionAndPicture);
  btnFromClipBoard = makeButton(pnlBottom, "btnFromClipBoard", QString(), {280, 8, 89, 24});
  bindToCommand(btnFromClipBoard, AFromClipBoard, Face::CaptionAndPicture);
  btnSaveToFile = makeButton(pnlBottom, "btnSaveToFile", QString(), {384, 8, 73, 24});
  bindToCommand(btnSaveToFile, AToFile, Face::CaptionAndPicture);
  btnLoadFromFile = makeButton(pnlBottom, "btnLoadFromFile", QString(), {464, 8, 81, 24});
  bindToCommand(btnLoadFromFile, AFromFile, Face::CaptionAndPicture);
  btnClose = makeButton(pnlBottom, "btnClose", QString(), {560, 8, 64, 24});
  bindToCommand(btnClose, AExit, Face::Caption);
}

void TfrmMainForm::buildFloatingPanels() {
  pnlFields = new QFrame(this);
  pnlFields->setObjectName(QStringLiteral("pnlFields"));
  // Floats over the grid under the Fields button and stays hidden until AFields shows it.
  pnlFields->setGeometry(208, 121, 265, 232);
  pnlFields->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlFields->setAutoFillBackground(true);
  SpeedButton2 = makeButton(pnlFields, "SpeedButton2", QString(), {6, 4, 23, 22});
  SpeedButton2->setFlat(true);
  bindToCommand(SpeedButton2, AUnChecAll, Face::Picture);
  SpeedButton3 = makeButton(pnlFields, "SpeedButton3", QString(), {30, 4, 23, 22});
  SpeedButton3->setFlat(true);
  bindToCommand(SpeedButton3, ACheckAll, Face::Picture);
  clbFields = new QListWidget(pnlFields);
  clbFields->setObjectName(QStringLiteral("clbFields"));
  clbFields->setGeometry(2, 27, 261, 203);
  // The form's filter catches Enter in the list, which runs AFields and closes the chooser.
  clbFields->installEventFilter(this);
  pnlFields->hide();

  memSQL = new QPlainTextEdit(this);
  memSQL->setObjectName(QStringLiteral("memSQL"));
  memSQL->setGeometry(32, kMemoTop, 569, 145);
  memSQL->setFont(pixelFont(13, false, QStringLiteral("Courier New")));
  // This text is the memo's starting content, so it stays there until the user replaces it.
  memSQL->setPlainText(QStringLiteral("Введите запрос на языке T-SQL"));
  memSQL->hide();
}

void TfrmMainForm::setTabOrder() {
  QList<QWidget *> order = {btnUDL, btnRefreshConn, cbTables, btnRefreshList};
  order << DBNavigator->buttons();
  order << QList<QWidget *>{btnFields,        btnFilter,     grdList,         btnToClipBoard,
                            btnFromClipBoard, btnSaveToFile, btnLoadFromFile, btnSettings,
                            btnHelp,          btnClose,      clbFields,       cbSQL,
                            btnRun,           memSQL};
  // Links the list pairwise, so each widget's Tab successor is the next one in it.
  for (int i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
  // Toggles and the picture-only buttons of the rows stay out of the tab
  // order, as speed buttons do.
  for (QWidget *button :
       {static_cast<QWidget *>(btnSQL), static_cast<QWidget *>(btnFilterRun),
        static_cast<QWidget *>(btnOwnWindow), static_cast<QWidget *>(SpeedButton2),
        static_cast<QWidget *>(SpeedButton3)})
    button->setFocusPolicy(Qt::NoFocus);
}

// Worked example: at a height of 500 the grid is 500 − 39 − 128 = 333 high and the memo 500 − 61 −
// 240 = 199; qMax keeps both at 0 in windows too short for them. A client 10 pixels wider than the
// design gives a grid 627 wide.
void TfrmMainForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const int h = height();
  // The grid keeps its margins to both sides, whatever the frame leaves of
  // the window's fixed width.
  const int widthBeyondDesign = width() - kClientWidth;
  pnlTop->resize(width(), pnlTop->height());
  pnlBottom->setGeometry(0, h - kBottomBarHeight, width(), kBottomBarHeight);
  grdList->setGeometry(8, kGridTop, 617 + widthBeyondDesign,
                       qMax(0, h - kBottomBarHeight - kGridTop));
  memSQL->setGeometry(32, kMemoTop, 569, qMax(0, h - kMemoBottomGap - kMemoTop));
}

// Stores the placement as closed before the program is told to quit.
void TfrmMainForm::closeEvent(QCloseEvent *event) {
  QWidget::closeEvent(event);
  FormPlacement1->windowClosed();
  // Closing the main window ends the program; the other windows go with it,
  // and Qt closes those still shown on its way out.
  SecondaryWindow::runEnds();
  QCoreApplication::quit();
}

// Never consumes an event: after its own handling it always passes the event on, so Enter still
// reaches the list and the picker.
bool TfrmMainForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == clbFields && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
      clbFieldsKeyDown();
  }
  if (watched == cbTables && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
      runCommand(ARefresh);
  }
  return QWidget::eventFilter(watched, event);
}

// --- data-link file and connection -------------------------------------

void TfrmMainForm::FormCreate() {
  // The file is looked for in the program's folder and in the user's data-link folder.
  dataLinkPath_ = data::locateDataLinkFile(programDir_, data::userDataLinkDir());
  QString error;
  // When the file cannot be made, the connection gets the built-in string instead, and the user is
  // told.
  if (!data::ensureDataLinkFile(dataLinkPath_, &error)) {
    ADOConn.setConnectionString(builtInConnectionString());
    showMessage(QStringLiteral("Не могу создать файл DB.udl. Скорее всего каталог имеет атрибут "
                               "\"только для чтения\""));
    return;
  }
  ADOConn.setConnectionString(QStringLiteral("FILE NAME=") + dataLinkPath_);
}

void TfrmMainForm::ASetUDLExecute() {
  const bool opened =
      platform::shellExecute({this, dataLinkPath_, QString(), platform::ShowCommand::Normal});
  if (!opened)
    showMessage(QStringLiteral("ASetUDLExecute: Файл DB.udl не найден"));
}

// Skipped while a job runs. On success the table list reloads under the same token, so the
// indicator keeps running across both steps; on failure the job ends and the message is shown only
// when the user did not cancel.
void TfrmMainForm::AReConnectExecute() {
  if (jobIndicator_->running())
    return;
  ADOConn.close();
  const QString what = QStringLiteral("Подключение к базе данных");
  const std::shared_ptr<data::CancelToken> token = jobIndicator_->start(what);
  ADOConn.openInBackground(
      what,
      [this, token](std::exception_ptr failure) {
        if (!failure) {
          reloadTableList(token);
          return;
        }
        jobIndicator_->ended();
        if (!token->cancelled())
          showMessage(QStringLiteral("Не могу подсоедениться к базе данных. Проверьте наличия "
                                     "файла DB.udl в каталоге программы и правильность данных "
                                     "в нем."));
      },
      this, token);
}

void TfrmMainForm::reloadTableList(const std::shared_ptr<data::CancelToken> &token) {
  // The picked table stays picked where the new list still has it.
  const QString picked = cbTables->currentText();
  qrTables.close();
  // With qrTables closed, this only empties the picker, so the old names are gone while the new
  // list loads.
  fillTablePicker();
  qrTables.setSQL({data::SqlDialect::of(ADOConn.dialect()).tableListStatement()});
  const QString what = QStringLiteral("Загрузка списка таблиц");
  jobIndicator_->stepped(what);
  qrTables.openInBackground(
      what,
      [this, picked](std::exception_ptr failure) {
        jobIndicator_->ended();
        if (!failure) {
          // findText gives -1 when the table is no longer listed, which leaves nothing picked.
          cbTables->setCurrentIndex(cbTables->findText(picked, Qt::MatchExactly));
          return;
        }
        // A cancelled load says nothing; any other failure is thrown again inside guarded, which
        // reports it.
        try {
          std::rethrow_exception(failure);
        } catch (const data::JobCancelled &) {
        } catch (...) {
          guarded([&] { throw; });
        }
      },
      token);
}

void TfrmMainForm::ADOConnBeforeConnect() {}

// The labels are filled from the data-link file's text, not from the connection, apart from the
// default database.
void TfrmMainForm::ADOConnAfterConnect() {
  const std::optional<QString> text = data::readDataLinkText(dataLinkPath_);
  if (!text) {
    showMessage(QStringLiteral("Не могу прочитать файл DB.udl"));
    return;
  }
  lblUser->setText(QStringLiteral("Пользователь:  ") +
                   data::GetConnectionParam(*text, QStringLiteral("User ID=")));
  lblDB->setText(QStringLiteral("Текущая база:  ") +
                 data::GetConnectionParam(*text, QStringLiteral("Data Source=")) +
                 QLatin1Char('\\') + ADOConn.defaultDatabase());
  lblUser->adjustSize();
  lblDB->adjustSize();
}

void TfrmMainForm::fillTablePicker() {
  cbTables->clear();
  // A closed query or one with no fields leaves the picker empty.
  if (!qrTables.active() || qrTables.fields().empty())
    return;
  data::Field &name = qrTables.fieldByName(QStringLiteral("Name"));
  QStringList names;
  // Walks the rows one by one, reading the Name field as UTF-8 text.
  for (int row = 0; row < qrTables.recordCount(); ++row) {
    qrTables.moveTo(row);
    names << QString::fromUtf8(name.asString());
  }
  cbTables->addItems(names);
  // Nothing is picked after a fill; reloadTableList puts the previous pick back.
  cbTables->setCurrentIndex(-1);
}

// --- windows and toggles ------------------------------------------------

void TfrmMainForm::AExitExecute() {
  close();
}

void TfrmMainForm::AShowAboutExecute() {
  frmAbout->exec();
}

void TfrmMainForm::ASettingsExecute() {
  frmSettings->exec();
}

void TfrmMainForm::AShowFilterExecute() {
  frmFilter->exec();
}

void TfrmMainForm::ARunFilterExecute() {
  btnFilterRun->setChecked(ARunFilter->isChecked());
}

void TfrmMainForm::AShowOwnWindowExecute() {
  // Toggles the viewer, and the button's check follows what actually happened.
  frmOwnWindow->setVisible(frmOwnWindow->isHidden());
  btnOwnWindow->setChecked(!frmOwnWindow->isHidden());
}

void TfrmMainForm::AShowSQLExecute() {
  // Raised over the grid; while the memo is shown the filter commands are off, as a free query has
  // no filter.
  memSQL->raise();
  memSQL->setVisible(memSQL->isHidden());
  btnSQL->setChecked(!memSQL->isHidden());
  AShowFilter->setEnabled(!btnSQL->isChecked());
  ARunFilter->setEnabled(AShowFilter->isEnabled());
}

void TfrmMainForm::btnHelpClick() {
  openHelpFile(this);
}

// --- query, grid and field chooser -------------------------------------

bool TfrmMainForm::freeQueryMode() const {
  return cbSQL->isChecked();
}

// Nothing starts while a job runs; the viewer is cleared first, and there is nothing to run when
// no table is picked or, in free query mode, the memo is empty.
void TfrmMainForm::ARefreshExecute() {
  if (jobIndicator_->running())
    return;
  ClearViewer();
  const bool freeQuery = freeQueryMode();
  if (freeQuery ? memSQL->toPlainText().isEmpty() : cbTables->currentText().isEmpty())
    return;
  qrList.close();
  const QString what = QStringLiteral("Выполняется запрос");
  const std::shared_ptr<data::CancelToken> token = jobIndicator_->start(what);
  qrList.openInBackground(
      what,
      [this](std::exception_ptr failure) {
        jobIndicator_->ended();
        if (failure)
          showRefreshFailure(failure);
      },
      token);
}

// A database error gets a hint that depends on the mode: the query's text together with the
// driver's message, or the filter's quoting.
void TfrmMainForm::showRefreshFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const data::JobCancelled &) {
    // The user stopped it: nothing to tell.
  } catch (const data::DataError &e) {
    if (freeQueryMode())
      showMessage(QStringLiteral("Скорее всего ошибка в тексте запроса SQL\r\rОригинальное "
                                 "сообщение:\r") +
                  e.message());
    else
      showMessage(QStringLiteral("Скорее всего ошибка в фильтре.\rПроверте что строковые "
                                 "значения заключены в одиночные кавычки."));
  } catch (const std::exception &) {
    showMessage(QStringLiteral("ARefreshExecute: error"));
  }
}

void TfrmMainForm::updateConnectionCommands() {
  // Disabled while a job runs, enabled again when it ends.
  const bool idle = !jobIndicator_->running();
  for (QAction *command : {ARefresh, AReConnect, ARun, AOpenOnDesktop})
    command->setEnabled(idle);
  UpdateTransferActions();
}

void TfrmMainForm::qrListBeforeOpen() {
  // Only the composed SELECT may run again after a lost connection.
  qrList.setRerunnable(!freeQueryMode());
  if (freeQueryMode()) {
    // The memo's lines become the statement's lines.
    qrList.setSQL(memSQL->toPlainText().split(QLatin1Char('\n')));
    return;
  }
  // Made on the connection's thread, in its dialect: where the engine keeps
  // no row order the statement orders by the table's key, which the
  // database tells.
  qrList.setComposedSQL([table = cbTables->currentText(), applied = ARunFilter->isChecked(),
                         filter = frmFilter->filter](data::Driver &driver) {
    return QStringList{query::composeTableStatement(table, applied, filter, driver.dialect(),
                                                    query::tableOrderKey(driver, table))};
  });
}

void TfrmMainForm::qrListAfterOpen() {
  UpdateTransferActions();
  // Controls stay detached while widths and fields are adjusted, and the scope guard reattaches
  // them even if a step throws.
  qrList.disableControls();
  const auto resume = qScopeGuard([this] { qrList.enableControls(); });
  grid_->capColumnWidths(160);
  // While the chooser is shown, its checks follow the new fields, all visible.
  fieldChooser_->refill(!pnlFields->isHidden());
}

void TfrmMainForm::qrListAfterScroll() {
  ShowCurrentValue();
}

void TfrmMainForm::grdListColEnter() {
  ShowCurrentValue();
}

// --- the viewer -----------------------------------------------------------

void TfrmMainForm::ClearViewer() {
  viewerRefresh_->ClearViewer();
}

void TfrmMainForm::ShowCurrentValue() {
  viewerRefresh_->ShowCurrentValue();
}

data::Field *TfrmMainForm::currentField() const {
  return grid_->currentField();
}

void TfrmMainForm::AFieldsExecute() {
  pnlFields->raise();
  // Leaving the chooser applies its checks to the fields; opening it first reads their current
  // state into the checks.
  if (!pnlFields->isHidden())
    fieldChooser_->applyToFields();
  else
    fieldChooser_->readFromFields();
  pnlFields->setVisible(pnlFields->isHidden());
  if (!pnlFields->isHidden())
    clbFields->setFocus();
}

void TfrmMainForm::clbFieldsKeyDown() {
  runCommand(AFields);
}

void TfrmMainForm::ACheckAllExecute() {
  SetAllFieldsChecked(true);
}

void TfrmMainForm::AUnChecAllExecute() {
  SetAllFieldsChecked(false);
}

void TfrmMainForm::SetAllFieldsChecked(bool checked) {
  fieldChooser_->setAllChecked(checked);
}

void TfrmMainForm::ACheckSQLExecute() {
  UpdateTransferActions();
}

void TfrmMainForm::UpdateTransferActions() {
  // A closed result counts as one without rows.
  const bool rows =
      qrList.active() && qrList.recordCount() != 0 && !(jobIndicator_ && jobIndicator_->running());
  const bool freeQuery = freeQueryMode();
  // Results of a free query can only be saved or copied, never loaded into.
  AFromFile->setEnabled(rows && !freeQuery);
  AToFile->setEnabled(rows);
  AFromClipBoard->setEnabled(rows && !freeQuery);
  AToClipBoard->setEnabled(rows);
}

// --- transfer commands and opening a value with an external program -------

void TfrmMainForm::AFromFileExecute() {
  transfers_->fromFile();
}

void TfrmMainForm::AToFileExecute() {
  transfers_->toFile();
}

void TfrmMainForm::AToClipBoardExecute() {
  transfers_->toClipboard();
}

void TfrmMainForm::AFromClipBoardExecute() {
  transfers_->fromClipboard();
}

void TfrmMainForm::ARunExecute() {
  RunExternalProgram();
}

void TfrmMainForm::RunExternalProgram() {
  // Stops quietly at each gap: a closed query, no program picked, an answer other than Yes, or an
  // empty program path.
  if (!qrList.active())
    return;
  const QString name = frmSettings->cmbProgramList->currentText();
  if (name.isEmpty())
    return;
  if (confirm(QStringLiteral("Открыть файл с помощью ") + name + QStringLiteral(" ?")) !=
      Answer::Yes)
    return;
  const QString program = frmSettings->chosenProgramPath();
  if (program.isEmpty())
    return;
  openCurrentValueWith(qrList, *grid_, this, *jobIndicator_, *editedFiles_, program);
}

void TfrmMainForm::AOpenOnDesktopExecute() {
  openCurrentValueOnDesktop(qrList, *grid_, this, *jobIndicator_, *editedFiles_);
}

} // namespace quillon::forms
