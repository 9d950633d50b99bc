// The main window's components and where they sit: what a form designer would
// hold. Behaviour is connected by each group's Init...Part().
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSpacerItem>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/slprogressbar.h"
#include "controls/userdrawpanel.h"
#include "ui/mainwin.h"

namespace {

template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

QVBoxLayout* Column(QWidget* w, int margin = 0)
{
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(0);
    return l;
}

QTreeWidget* MakeList(const char* name, const QStringList& titles)
{
    auto* tree = Named(new QTreeWidget, name);
    tree->setColumnCount(titles.size());
    tree->setHeaderLabels(titles);
    tree->setRootIsDecorated(false);
    tree->setIndentation(0);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are selected whole, but the focus is on one cell: the one the
    // keys act on (its editor, a step's pin) shows its focus frame.
    tree->setAllColumnsShowFocus(false);
    tree->setMouseTracking(true);
    tree->header()->setStretchLastSection(true);
    tree->header()->setSectionsMovable(false);
    return tree;
}

// A toolbar button. Its picture is one of the style's standard icons, loaded
// only when a toolbar is shown (the customer edition shows none, and loading
// them is a good part of the start-up time).
QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& hint, int standardIcon = -1,
                        const QString& text = QString())
{
    auto* b = Named(new QToolButton(bar), name);
    b->setToolTip(hint);
    if (standardIcon >= 0) {
        b->setProperty("standardIcon", standardIcon);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

QToolBar* MakeToolBar(const char* name)
{
    auto* bar = Named(new QToolBar, name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(20, 20));
    return bar;
}

} // namespace

void TMainForm::BuildComponents()
{
    setObjectName("MainForm");
    // Client area of the design, and the smallest window the layout works in.
    resize(1025, 677);
    setMinimumSize(800, 600);
    QFont formFont = font();
    formFont.setPixelSize(16);
    setFont(formFont);

    // ---- actions and menu -----------------------------------------------
    act_LoadJT4 = Named(new QAction("Open", this), "act_LoadJT4");
    act_LoadJT4->setToolTip("open project");
    act_LoadJT4->setProperty("standardIcon", QStyle::SP_DialogOpenButton);
    act_Copmpile = Named(new QAction("Build", this), "act_Copmpile");
    act_Copmpile->setToolTip("build project");
    act_Copmpile->setProperty("standardIcon", QStyle::SP_MediaPlay);

    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    miProject = Named(bar->addMenu("&Project"), "miProject");
    Open1 = Named(miProject->addAction("Open"), "Open1");
    connect(Open1, &QAction::triggered, act_LoadJT4, &QAction::trigger);
    miReopen = Named(miProject->addMenu("&Reopen ..."), "miReopen");
    Build1 = Named(miProject->addAction("Build"), "Build1");
    connect(Build1, &QAction::triggered, act_Copmpile, &QAction::trigger);
    miOptions = Named(miProject->addAction("&Options ..."), "miOptions");
    miProject->addSeparator();
    Exit1 = Named(miProject->addAction("&Exit"), "Exit1");
    miTools = Named(bar->addMenu("&Tools"), "miTools");
    miWriterTools = Named(miTools->addAction("OTP Writer"), "miWriterTools");
    miWindow = Named(bar->addMenu("&Window"), "miWindow");
    miResetLayout = Named(miWindow->addAction("Reset Window Layout"), "miResetLayout");
    miHelpMenu = Named(bar->addMenu("&Help"), "miHelpMenu");
    miHelp = Named(miHelpMenu->addAction("&Help"), "miHelp");
    miAbout = Named(miHelpMenu->addAction("&About"), "miAbout");

    // ---- the main toolbar (in Panel_IoCfg at design) ----------------------
    ToolBar = MakeToolBar("ToolBar");
    btnOpen = Named(new QToolButton(ToolBar), "btnOpen");
    btnOpen->setDefaultAction(act_LoadJT4);
    btnOpen->setAutoRaise(true);
    ToolBar->addWidget(btnOpen);
    btnSavePrj = ToolButton(ToolBar, "btnSavePrj", "save project", QStyle::SP_DialogSaveButton);
    ToolButton3 = Named(new QToolButton(ToolBar), "ToolButton3");
    ToolButton3->setDefaultAction(act_Copmpile);
    ToolButton3->setAutoRaise(true);
    ToolBar->addWidget(ToolButton3);
    btnOptions = ToolButton(ToolBar, "btnOptions", "options", QStyle::SP_FileDialogDetailedView);
    ToolBar->addSeparator();
    Panel_CB = Named(new QWidget(ToolBar), "Panel_CB");
    ToolBar->addWidget(Panel_CB);

    // ---- page control ---------------------------------------------------
    PageControl = Named(new QTabWidget, "PageControl");
    Tab_Compiler = Named(new QWidget, "Tab_Compiler");
    Tab_Writer = Named(new QWidget, "Tab_Writer");
    Tab_About = Named(new QWidget, "Tab_About");
    PageControl->addTab(Tab_Compiler, "Compiler");
    PageControl->addTab(Tab_Writer, "Writer");
    PageControl->addTab(Tab_About, "About");
    auto* central = Named(new QWidget, "Panel_Client");
    Column(central)->addWidget(PageControl);
    setCentralWidget(central);

    Splitter_Main = Named(new QSplitter(Qt::Horizontal), "Splitter_Main");
    Splitter_Main->setChildrenCollapsible(false);
    Column(Tab_Compiler)->addWidget(Splitter_Main);

    // ---- left: IO grid and chip choice over the section list ------------
    RsPanel_Left = Named(new QWidget, "RsPanel_Left");
    Splitter_Left = Named(new QSplitter(Qt::Vertical), "Splitter_Left");
    Splitter_Left->setChildrenCollapsible(false);
    Column(RsPanel_Left)->addWidget(Splitter_Left);
    // At least 440 pixels, or what its content needs where that is more (a
    // fixed least width of the panel itself would hide the content's need).
    RsPanel_Left->layout()->addItem(new QSpacerItem(440, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));

    Panel_Grid = Named(new QWidget, "Panel_Grid");
    auto* gridLayout = Column(Panel_Grid);
    Panel_IoCfg = Named(new QFrame, "Panel_IoCfg");
    Panel_IoCfg->setFrameShape(QFrame::StyledPanel);
    Column(Panel_IoCfg);
    Panel_IoCfg->layout()->addWidget(ToolBar);
    gridLayout->addWidget(Panel_IoCfg, 1);
    Panel_Major = Named(new QFrame, "Panel_Major");
    Panel_Major->setMouseTracking(true);
    // Body, mode and the configuration button on one row, the key pattern
    // (Key and Matrix modes) below them: each list as wide as its longest
    // item, and the row no wider than the left panel's least width.
    auto* major = new QGridLayout(Panel_Major);
    major->setContentsMargins(4, 4, 4, 4);
    cbBody = Named(new QComboBox, "cbBody");
    cbMode = Named(new QComboBox, "cbMode");
    cbKeyPattern = Named(new QComboBox, "cbKeyPattern");
    btnConfig = Named(new QPushButton("Config"), "btnConfig");
    for (QComboBox* combo : {cbBody, cbMode, cbKeyPattern})
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    major->addWidget(cbBody, 0, 0);
    major->addWidget(cbMode, 0, 1);
    major->addWidget(btnConfig, 0, 2);
    major->addWidget(cbKeyPattern, 1, 0, 1, 2);
    major->setColumnStretch(3, 1);
    gridLayout->addWidget(Panel_Major);
    Splitter_Left->addWidget(Panel_Grid);

    RsPanel_Sect = Named(new QWidget, "RsPanel_Sect");
    auto* sect = Column(RsPanel_Sect);
    ToolBar_Sect = MakeToolBar("ToolBar_Sect");
    ToolBar_Sect->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The section commands in two rows, so that every one of them shows
    // without the toolbar's overflow at the window's design size: the
    // list commands, then the codecs and the location filter.
    auto* sectButtons = Named(new QWidget(ToolBar_Sect), "Panel_SectButtons");
    auto* sectRows = Column(sectButtons);
    auto* sectRow = new QHBoxLayout;
    sectRow->setSpacing(0);
    sectRows->addLayout(sectRow);
    const auto sectButton = [&](const char* name, const QString& hint, int icon, const QString& text = QString()) {
        auto* b = Named(new QToolButton(sectButtons), name);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setIconSize(ToolBar_Sect->iconSize());
        if (icon >= 0) {
            b->setProperty("standardIcon", icon);
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        } else {
            b->setText(text);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            // The toolbar's text in the size of the toolbar's lists.
            QFont small = b->font();
            small.setPointSize(10);
            b->setFont(small);
        }
        sectRow->addWidget(b);
        return b;
    };
    const auto sectSeparator = [&] {
        auto* line = new QFrame(sectButtons);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setContentsMargins(3, 2, 3, 2);
        sectRow->addWidget(line);
    };
    btnAddWave2 = sectButton("btnAddWave2", "add voice", QStyle::SP_FileIcon);
    btnAddMute = sectButton("btnAddMute", "add mute", QStyle::SP_MediaVolumeMuted);
    btnRemove = sectButton("btnRemove", "delete", QStyle::SP_DialogDiscardButton);
    btnRemoveAll = sectButton("btnRemoveAll", "clear all", QStyle::SP_TrashIcon);
    btnReplaceVoice = sectButton("btnReplaceVoice", "replace voice", QStyle::SP_BrowserReload);
    sectSeparator();
    btnSectPlay = sectButton("btnSectPlay", "play", QStyle::SP_MediaPlay);
    btnSectStop = sectButton("btnSectStop", "stop", QStyle::SP_MediaStop);
    sectSeparator();
    btnMoveUp_Sect = sectButton("btnMoveUp_Sect", QString(), QStyle::SP_ArrowUp);
    btnMoveDn_Sect = sectButton("btnMoveDn_Sect", QString(), QStyle::SP_ArrowDown);
    sectRow->addStretch(1);
    sectRow = new QHBoxLayout;
    sectRow->setSpacing(0);
    sectRows->addLayout(sectRow);
    btnAD4 = sectButton("btnAD4", "use AD4 format", -1, "AD4");
    btnAD5 = sectButton("btnAD5", "use AD5 format", -1, "AD5");
    btnAD6 = sectButton("btnAD6", "use AD6 format", -1, "AD6");
    btnAD8 = sectButton("btnAD8", "use AD8 format", -1, "AD8");
    btnPCM8 = sectButton("btnPCM8", "use PCM8 format", -1, "PCM8");
    btnPCM10 = sectButton("btnPCM10", "use PCM10 format", -1, "PCM10");
    btnPCM12 = sectButton("btnPCM12", "use PCM12 format", -1, "PCM12");
    btnWAV = sectButton("btnWAV", "use WAV format", -1, "WAV");
    SetControlVisible(btnWAV, false);
    sectSeparator();
    cbSpace = Named(new QComboBox(sectButtons), "cbSpace");
    cbSpace->addItems({"OTP+Flash", "OTP", "Flash"});
    cbSpace->setToolTip("section filter");
    cbSpace->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    {
        QFont small = cbSpace->font();
        small.setPointSize(10);
        cbSpace->setFont(small);
    }
    sectRow->addWidget(cbSpace);
    sectRow->addStretch(1);
    ToolBar_Sect->addWidget(sectButtons);
    sect->addWidget(ToolBar_Sect);
    VtSection = MakeList("VtSection", {"File Name", "Size", "S.R.", "Play Rate", "Type", "Use %", "Location", ""});
    sect->addWidget(VtSection, 1);
    cbType = Named(new QComboBox(VtSection->viewport()), "cbType");
    cbType->setVisible(false);
    Panel_Audio = Named(new QFrame, "Panel_Audio");
    Panel_Audio->setMouseTracking(true);
    auto* audio = new QHBoxLayout(Panel_Audio);
    audio->setContentsMargins(4, 4, 4, 4);
    btnAddWave = Named(new QPushButton("Add Wave"), "btnAddWave");
    btnAddSilence = Named(new QPushButton("Add Silence"), "btnAddSilence");
    audio->addWidget(btnAddWave);
    audio->addWidget(btnAddSilence);
    sect->addWidget(Panel_Audio);
    Panel_Silence = Named(new QFrame, "Panel_Silence");
    {
        QPalette sky = Panel_Silence->palette();
        sky.setColor(QPalette::Window, QColor(0x87, 0xCE, 0xEB));
        Panel_Silence->setPalette(sky);
        Panel_Silence->setAutoFillBackground(true);
    }
    Column(Panel_Silence, 1);
    Panel_Silence->setVisible(false);
    sect->addWidget(Panel_Silence);
    Splitter_Left->addWidget(RsPanel_Sect);
    Splitter_Left->setStretchFactor(0, 1);
    Splitter_Left->setStretchFactor(1, 1);
    Splitter_Main->addWidget(RsPanel_Left);

    // ---- right: groups and options over the steps ------------------------
    RsPanel_R = Named(new QWidget, "RsPanel_R");
    Splitter_Right = Named(new QSplitter(Qt::Vertical), "Splitter_Right");
    Splitter_Right->setChildrenCollapsible(false);
    Column(RsPanel_R)->addWidget(Splitter_Right);

    Panel_Group = Named(new QWidget, "Panel_Group");
    auto* group = Column(Panel_Group);
    ToolBar_Group = MakeToolBar("ToolBar_Group");
    btnGroupAdd = ToolButton(ToolBar_Group, "btnGroupAdd", "add group", QStyle::SP_FileDialogNewFolder);
    btnGroupInsert = ToolButton(ToolBar_Group, "btnGroupInsert", "insert group", QStyle::SP_ArrowRight);
    btnGroupRemove = ToolButton(ToolBar_Group, "btnGroupRemove", "remove group", QStyle::SP_DialogDiscardButton);
    btnGroupClear = ToolButton(ToolBar_Group, "btnGroupClear", "clear groups", QStyle::SP_TrashIcon);
    ToolBar_Group->addSeparator();
    btnGroupPlay = ToolButton(ToolBar_Group, "btnGroupPlay", "play group", QStyle::SP_MediaPlay);
    btnGroupStop = ToolButton(ToolBar_Group, "btnGroupStop", "stop", QStyle::SP_MediaStop);
    group->addWidget(ToolBar_Group);
    VtGroup = MakeList("VtGroup", {"Group", "Edge", "Holdable", "Trigger", "Loop", ""});
    group->addWidget(VtGroup, 1);
    Panel_Option = Named(new QFrame, "Panel_Option");
    Panel_Option->setMouseTracking(true);
    // The values on one row, the amplifier switches below them: the right
    // half then fits beside the left one in a window of 800 pixels.
    auto* options = new QVBoxLayout(Panel_Option);
    options->setContentsMargins(4, 4, 4, 4);
    options->setSpacing(2);
    auto* option = new QHBoxLayout;
    options->addLayout(option);
    option->addWidget(new QLabel("Debounce"));
    spinDebounce = Named(new QSpinBox, "spinDebounce");
    spinDebounce->setRange(0, 170);
    spinDebounce->setSuffix(" ms");
    spinDebounce->setValue(16);
    option->addWidget(spinDebounce);
    option->addWidget(new QLabel("Volume"));
    cbVolume = Named(new QComboBox, "cbVolume");
    cbVolume->addItems({"Low", "Normal", "High"});
    cbVolume->setCurrentIndex(1);
    cbVolume->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    option->addWidget(cbVolume);
    cbLVR = Named(new QComboBox, "cbLVR");
    cbLVR->addItems({"2.0 V", "2.5 V", "Off"});
    cbLVR->setCurrentIndex(2);
    cbLVR->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbLVR->setVisible(false);
    option->addWidget(cbLVR);
    option->addStretch(1);
    option = new QHBoxLayout;
    options->addLayout(option);
    cxPWM = Named(new QCheckBox("PWM"), "cxPWM");
    cxDAC = Named(new QCheckBox("DAC"), "cxDAC");
    cxRamCode = Named(new QCheckBox("Ram Code"), "cxRamCode");
    option->addWidget(cxPWM);
    option->addWidget(cxDAC);
    option->addWidget(cxRamCode);
    option->addStretch(1);
    group->addWidget(Panel_Option);
    Splitter_Right->addWidget(Panel_Group);

    RsPanel_Step = Named(new QWidget, "RsPanel_Step");
    auto* step = Column(RsPanel_Step);
    ToolBar_Step = MakeToolBar("ToolBar_Step");
    btnStepAdd = ToolButton(ToolBar_Step, "btnStepAdd", "add step", QStyle::SP_FileDialogNewFolder);
    btnStepInsert = ToolButton(ToolBar_Step, "btnStepInsert", "insert step", QStyle::SP_ArrowRight);
    btnStepDelete = ToolButton(ToolBar_Step, "btnStepDelete", "delete step", QStyle::SP_DialogDiscardButton);
    btnStepClearAll = ToolButton(ToolBar_Step, "btnStepClearAll", "clear all steps", QStyle::SP_TrashIcon);
    ToolBar_Step->addSeparator();
    btnStepPlay = ToolButton(ToolBar_Step, "btnStepPlay", "play step", QStyle::SP_MediaPlay);
    btnStepStop = ToolButton(ToolBar_Step, "btnStepStop", "stop", QStyle::SP_MediaStop);
    step->addWidget(ToolBar_Step);
    VtStep = MakeList("VtStep", {"Voice File", "P00", "P01", "P02", "P03", "P04", "P05", "P06", "P07", "Type", "Location", ""});
    step->addWidget(VtStep, 1);
    Panel_Usage = Named(new TUserDrawPanel, "Panel_Usage");
    Panel_Usage->setMouseTracking(true);
    Panel_Usage->SetBevelOuter(bvNone);
    Panel_Usage->SetBevelWidth(0);
    Panel_Usage->setFixedHeight(32);
    edChkSum = Named(new QLineEdit("ChkSum : FFFF"), "edChkSum");
    edChkSum->setReadOnly(true);
    edChkSum->setMaximumWidth(160);
    btnLoadJt4 = Named(new QPushButton("Open"), "btnLoadJt4");
    connect(btnLoadJt4, &QPushButton::clicked, act_LoadJT4, &QAction::trigger);
    btnCompiler = Named(new QPushButton("Build"), "btnCompiler");
    connect(btnCompiler, &QPushButton::clicked, act_Copmpile, &QAction::trigger);
    // The buttons follow their actions' captions.
    connect(act_LoadJT4, &QAction::changed, btnLoadJt4, [this] { btnLoadJt4->setText(act_LoadJT4->text()); });
    connect(act_Copmpile, &QAction::changed, btnCompiler, [this] { btnCompiler->setText(act_Copmpile->text()); });
    // The usage text is painted from the left edge of its panel and needs
    // the room: the checksum box sits beside the add buttons, and the open
    // and build buttons have a row of their own below the text, so the
    // text's length never changes what the right half needs.
    audio->addWidget(edChkSum);
    step->addWidget(Panel_Usage);
    Panel_Commands = Named(new QFrame, "Panel_Commands");
    auto* commands = new QHBoxLayout(Panel_Commands);
    commands->setContentsMargins(4, 0, 4, 4);
    commands->addStretch(1);
    commands->addWidget(btnLoadJt4);
    commands->addWidget(btnCompiler);
    step->addWidget(Panel_Commands);
    Splitter_Right->addWidget(RsPanel_Step);
    Splitter_Right->setStretchFactor(0, 1);
    Splitter_Right->setStretchFactor(1, 1);
    Splitter_Main->addWidget(RsPanel_R);
    Splitter_Main->setStretchFactor(0, 1);
    Splitter_Main->setStretchFactor(1, 1);

    popSection = Named(new QMenu(VtSection), "popSection");
    popGroup = Named(new QMenu(VtGroup), "popGroup");
    popStep = Named(new QMenu(VtStep), "popStep");

    // ---- writer page ----------------------------------------------------
    {
        auto* page = new QVBoxLayout(Tab_Writer);
        page->setContentsMargins(16, 16, 16, 16);
        auto* row = new QHBoxLayout;
        Label1 = Named(new QLabel("ROM File   "), "Label1");
        edRomPath = Named(new QLineEdit, "edRomPath");
        btnOpenRomFile = Named(new QToolButton, "btnOpenRomFile");
        btnOpenRomFile->setToolTip("open ROM file");
        btnOpenRomFile->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
        row->addWidget(Label1);
        row->addWidget(edRomPath, 1);
        row->addWidget(btnOpenRomFile);
        page->addLayout(row);
        auto* row2 = new QHBoxLayout;
        Panel_RomInfo = Named(new QFrame, "Panel_RomInfo");
        auto* info = new QHBoxLayout(Panel_RomInfo);
        info->setContentsMargins(0, 0, 0, 0);
        Label3 = Named(new QLabel("ChkSum :  "), "Label3");
        txChkSum = Named(new QLabel("FFFF "), "txChkSum");
        info->addWidget(Label3);
        info->addWidget(txChkSum);
        btnDownload = Named(new QPushButton("Download"), "btnDownload");
        row2->addWidget(Panel_RomInfo);
        row2->addStretch(1);
        row2->addWidget(btnDownload);
        page->addLayout(row2);
        page->addStretch(1);
    }

    // ---- about page -----------------------------------------------------
    {
        auto* page = new QVBoxLayout(Tab_About);
        page->setContentsMargins(16, 16, 16, 16);
        txVer = Named(new QLabel, "txVer");
        txDate = Named(new QLabel, "txDate");
        page->addStretch(1);
        page->addWidget(txVer, 0, Qt::AlignHCenter);
        page->addWidget(txDate, 0, Qt::AlignHCenter);
        page->addStretch(2);
    }

    // ---- status bar -----------------------------------------------------
    StatusBar = Named(new QStatusBar, "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);
    StatusBar->setMouseTracking(true);
    StatusPanel0 = Named(new QLabel("ChkSum : FFFF"), "StatusPanel0");
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel1 = Named(new QLabel, "StatusPanel1");
    StatusPanel1->setVisible(false);
    Panel_RomSpace = Named(new QFrame, "Panel_RomSpace");
    Column(Panel_RomSpace, 2);
    Progress_RomUsage = Named(new TSlProgressBar, "Progress_RomUsage");
    Progress_RomUsage->SetBeginColor(16755370);
    Progress_RomUsage->SetEndColor(9671679);
    Progress_RomUsage->SetFontColor(clBlue);
    Progress_RomUsage->SetPosition(0);
    Progress_RomUsage->Loaded();
    Panel_RomSpace->layout()->addWidget(Progress_RomUsage);
    Panel_FlashSpace = Named(new QFrame, "Panel_FlashSpace");
    auto* flash = new QHBoxLayout(Panel_FlashSpace);
    flash->setContentsMargins(2, 2, 2, 2);
    Progress_FlashUsage = Named(new TSlProgressBar, "Progress_FlashUsage");
    Progress_FlashUsage->SetBeginColor(16755370);
    Progress_FlashUsage->SetEndColor(9671679);
    Progress_FlashUsage->SetFontColor(clBlue);
    Progress_FlashUsage->SetShowTextStyle(estPosition);
    Progress_FlashUsage->SetPosition(0);
    Progress_FlashUsage->Loaded();
    txFlashSpace = Named(new QLabel, "txFlashSpace");
    flash->addWidget(Progress_FlashUsage, 1);
    flash->addWidget(txFlashSpace);
    Panel_FlashSpace->setVisible(false);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1);
    StatusBar->addWidget(Panel_RomSpace);
    StatusBar->addWidget(Panel_FlashSpace);
    ApplyStatusPanelWidths();

    PlayerTimer = Named(new QTimer(this), "PlayerTimer");
    PlayerTimer->setInterval(50);
    PlayerTimer->setSingleShot(true);
}

void TMainForm::LoadToolbarIcons()
{
    QStyle* st = style();
    const auto iconOf = [st](const QObject* o) {
        return st->standardIcon(static_cast<QStyle::StandardPixmap>(o->property("standardIcon").toInt()));
    };
    for (QAction* a : {act_LoadJT4, act_Copmpile})
        a->setIcon(iconOf(a));
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->property("standardIcon").isValid())
            b->setIcon(iconOf(b));
}
