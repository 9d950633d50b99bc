// The window of the running edition: tool texts, combo items, column titles,
// colours, where the frames dock and what each edition shows.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/appnames.h"
#include "base/cfgprofile.h"
#include "base/msgmap.h"
#include "base/utilities.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/global.h"
#include "project/triggertab.h"
#include "ui/iocfgfrm.h"
#include "controls/slprogressbar.h"
#include "ui/mainwin.h"
#include "ui/optionfrm.h"
#include "ui/silencefrm.h"
#include "ui/swfrm.h"

namespace {

AnsiString MapText(const AnsiString& key) { return MsgMap.Texts[key]; }

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

// Every item is one blank and the key's text; item 0 is selected without
// running the combo's change handler.
void FillCombo(QComboBox* combo, const std::vector<AnsiString>& keys)
{
    const QSignalBlocker block(combo);
    combo->clear();
    for (const AnsiString& key : keys)
        combo->addItem(Q(" " + MapText(key)));
    combo->setCurrentIndex(0);
}

void FillCombo(QComboBox* combo, std::initializer_list<const char*> keys)
{
    FillCombo(combo, std::vector<AnsiString>(keys.begin(), keys.end()));
}

void SetTitles(QTreeWidget* tree, std::initializer_list<const char*> keys)
{
    int column = 0;
    for (const char* key : keys)
        tree->headerItem()->setText(column++, Q(MapText(key)));
}

QColor ColorOf(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QColor MapColor(const char* key) { return ColorOf(ParseHtmlColor(MapText(key))); }

// Paints a toolbar's background as a left-to-right gradient. The style's own
// toolbar panel is not drawn (it would paint over the gradient); the buttons
// on the bar paint themselves as always.
class TGradientBackground : public QObject {
public:
    TGradientBackground(const QColor& begin, const QColor& end, QObject* parent)
        : QObject(parent), begin_(begin), end_(end) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        QPainter p(w);
        QLinearGradient gradient(0, 0, w->width(), 0);
        gradient.setColorAt(0, begin_);
        gradient.setColorAt(1, end_);
        p.fillRect(w->rect(), gradient);
        return true;
    }

private:
    QColor begin_, end_;
};

// Docks a frame into a panel, filling it.
void Dock(QWidget* frame, QWidget* panel)
{
    if (!frame || !panel)
        return;
    frame->setParent(panel);
    if (panel->layout())
        panel->layout()->addWidget(frame);
    frame->show();
}

// The DAC box shows only when the profile asks for it; when hidden, PWM is
// the choice, ticked without running its change handler.
void ApplyDacSwitch(QCheckBox* dac, QCheckBox* pwm)
{
    const bool visible = CfgProfile.GetBool("mainwin.cx.DAC.visible", false);
    dac->setVisible(visible);
    if (!visible) {
        const QSignalBlocker block(pwm);
        pwm->setChecked(true);
    }
}

} // namespace

void TMainForm::LoadToolTexts()
{
    ToolName = MapText("tool_name");
    RightsNotice = "Copyright (C) " + MapText("copyright") + ". All rights reserved.";
}

void TMainForm::InitUiTextsBrisk()
{
    Global.LoadCfgProfile();
    CurrentTrigger = nullptr;
    SelectedPin = nullptr;
    InitModeSources([this](TPinCfg* pin) { OnPinIoDirChanged(pin); },
                    [this](TPinCfg* pin) { RefreshGroupsAndSteps(pin); });
    FillCombo(cbBody, EditionBodyKeys());
    FillCombo(cbMode, {"ap.DirectTG", "ap.VssMatrixTG", "ap.H1W", "ap.H2W", "ap.H3W", "ap.HPC"});
    InitSectionColumns();
    InitGroupColumns();
    InitStepColumns();
    DefaultCodec = 1;
    TriggerTab.OnChange = [this](void*) { OnTablesChanged(); };
    TriggerTab.AddPowerOn();
    cxRamCode->setVisible(false);
}

void TMainForm::InitUiTextsNormal()
{
    Global.LoadCfgProfile();
    CurrentTrigger = nullptr;
    SelectedPin = nullptr;
    InitModeSources([this](TPinCfg* pin) { OnPinIoDirChanged(pin); },
                    [this](TPinCfg* pin) { RefreshGroupsAndSteps(pin); });
    FillCombo(cbBody, EditionBodyKeys());
    FillCombo(cbMode, {"ap.DirectTG", "ap.SKey", "ap.VssMatrixTG", "ap.MP3", "ap.H1W", "ap.H2W", "ap.H3W"});
    act_Copmpile->setText(Q(MapText("ui.btn.compile")));
    act_LoadJT4->setText(Q(MapText("ui.btn.loadprj")));
    DefaultCodec = 1;
    TriggerTab.OnChange = [this](void*) { OnTablesChanged(); };
    TriggerTab.AddPowerOn();
    cxRamCode->setVisible(false);
}

void TMainForm::InitSectionColumns()
{
    VtSection->setContextMenuPolicy(Qt::NoContextMenu);
    SetTitles(VtSection, {"col.section.FileName", "col.section.Size", "col.section.SampleRate", "col.section.PlayRate",
                          "col.section.Codec", "col.section.Space"});
}

void TMainForm::InitGroupColumns()
{
    VtGroup->setContextMenuPolicy(Qt::NoContextMenu);
    SetTitles(VtGroup, {"col.group.name", "col.group.edge", "col.group.hold", "col.group.retrigger", "col.group.repeat"});
}

void TMainForm::InitStepColumns()
{
    VtStep->setContextMenuPolicy(Qt::NoContextMenu);
    SetTitles(VtStep, {"col.step.name", "col.step.p00", "col.step.p01", "col.step.p02", "col.step.p03", "col.step.p04",
                       "col.step.p05", "col.step.p06", "col.step.p07", "col.step.type"});
}

void TMainForm::SetupBriskUi()
{
    Dock(SilenceFrame, Panel_Silence);
    Panel_Silence->hide();
    Panel_Option->hide();
    Panel_Major->hide();
    if (SilenceFrame)
        SilenceFrame->Target = this;
    SetControlVisible(btnAD4, false);
    if (SwFrame) {
        SwFrame->hide();
        SwFrame->setParent(this);
    }
    Dock(IoCfgFrame, Panel_IoCfg);
    if (IoCfgFrame)
        IoCfgFrame->OnPinSelect = [this](int row) { OnTriggerChanged(row); };
    if (OptionFrame)
        OptionFrame->OnClose = [this] { CloseOptionFrame(); };
    SetStatusText(0, UnicodeString());
    edChkSum->hide();
    PageControl->tabBar()->hide();
    Panel_Usage->hide();
    Panel_Audio->hide();

    // Size panels: fixed hot-spot and panel colours.
    const QColor hotSpot(209, 220, 233), hotSpotDot(98, 136, 179), highlight(Qt::white), panel(175, 194, 216);
    for (QWidget* w : {RsPanel_Left, RsPanel_Step, RsPanel_Sect}) {
        w->setProperty("HotSpotColor", hotSpot);
        w->setProperty("HotSpotDotColor", hotSpotDot);
        w->setProperty("HotSpotFrameColor", hotSpotDot);
        w->setProperty("HotSpotHighlight", highlight);
        w->setProperty("PanelColor", panel);
    }
    // The hot spots are the splitter handles here.
    for (QSplitter* s : {Splitter_Main, Splitter_Left, Splitter_Right}) {
        s->setHandleWidth(6);
        QSplitterHandle* h = s->handle(1);
        QPalette p = h->palette();
        p.setColor(QPalette::Window, hotSpot);
        p.setColor(QPalette::Dark, hotSpotDot);
        p.setColor(QPalette::Light, highlight);
        h->setPalette(p);
        h->setAutoFillBackground(true);
    }
    const QColor barBegin = MapColor("color.ui.mainbar.begin"), barEnd = MapColor("color.ui.mainbar.end");
    ToolBar->setProperty("GradientStartColor", barBegin);
    ToolBar->setProperty("GradientEndColor", barEnd);
    ToolBar->installEventFilter(new TGradientBackground(barBegin, barEnd, ToolBar));
    LoadToolbarIcons();
    Progress_RomUsage->setProperty("BeginColor", MapColor("color.ui.space.progress.begin"));
    Progress_RomUsage->setProperty("EndColor", MapColor("color.ui.space.progress.end"));
    Progress_RomUsage->SetBeginColor(FromQRgb(Progress_RomUsage->property("BeginColor").value<QColor>().rgb()));
    Progress_RomUsage->SetEndColor(FromQRgb(Progress_RomUsage->property("EndColor").value<QColor>().rgb()));

    // The main toolbar leaves the IO panel and runs along the top of the window.
    ToolBar->setParent(this);
    addToolBar(Qt::TopToolBarArea, ToolBar);
    ToolBar->show();
    // The three combos stand side by side on the toolbar's own panel, each
    // as wide as its longest item.
    auto* row = new QHBoxLayout(Panel_CB);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setSizeConstraint(QLayout::SetFixedSize);
    for (QComboBox* combo : {cbBody, cbMode, cbKeyPattern}) {
        QFont f = combo->font();
        f.setPointSize(10);
        combo->setFont(f);
        row->addWidget(combo);
        combo->show();
    }
    Panel_Commands->hide();

    ApplyDacSwitch(cxDAC, cxPWM);
    SetPanelSize(RsPanel_Step, SectPanelHeight());
    CreateReopenMan();
}

void TMainForm::SetupNormalUi()
{
    StatusBar->hide();
    menuBar()->hide();
    for (QToolBar* bar : {ToolBar, ToolBar_Sect, ToolBar_Group, ToolBar_Step})
        bar->hide();
    Dock(SilenceFrame, Panel_Silence);
    Panel_Silence->hide();
    if (SilenceFrame)
        SilenceFrame->Target = this;
    if (SwFrame) {
        SwFrame->hide();
        SwFrame->setParent(this);
    }
    Dock(IoCfgFrame, Panel_IoCfg);
    if (IoCfgFrame)
        IoCfgFrame->OnPinSelect = [this](int row) { OnTriggerChanged(row); };
    ApplyDacSwitch(cxDAC, cxPWM);
    SetPanelSize(RsPanel_Sect, StepPanelHeight());
}

void TMainForm::OpenRecentProject(const UnicodeString& path)
{
    OpenProjectShowingErrors(path);
}
