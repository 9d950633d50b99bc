// The window as a window: the size panels keep their proportions, the status
// bar shares its width, the pointer shows where a cell can be edited, Esc
// closes the small in-window editors, and the small commands.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QAbstractItemView>
#include <QSet>
#include <vector>

#include "base/appnames.h"
#include "base/utilities.h"
#include "project/awproject.h"
#include "project/global.h"
#include "project/header.h"
#include "ui/aboutwin.h"
#include "ui/mainwin.h"
#include "ui/optionfrm.h"
#include "ui/swfrm.h"

namespace {

// The design width of status panel 0.
constexpr int kStatusPanel0Width = 120;

QSplitter* SplitterOf(const TMainForm* form, const QWidget* panel)
{
    if (panel == form->RsPanel_Sect) return form->Splitter_Left;
    if (panel == form->RsPanel_Step) return form->Splitter_Right;
    if (panel == form->RsPanel_Left) return form->Splitter_Main;
    return nullptr;
}

int Extent(const QSplitter* s, const QWidget* w)
{
    return s->orientation() == Qt::Horizontal ? w->width() : w->height();
}

} // namespace

int ComboWidthForItems(const QComboBox* combo)
{
    const QFontMetrics metrics(combo->font());
    int text = 0;
    for (int i = 0; i < combo->count(); ++i)
        text = std::max(text, metrics.horizontalAdvance(combo->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, metrics.height()), combo).width();
}

// ---- client area and panel sizes -------------------------------------------

int TMainForm::ClientWidth() const { return width(); }

int TMainForm::ClientHeight() const
{
    const int menu = menuBar()->isHidden() ? 0 : menuBar()->sizeHint().height();
    return height() - menu;
}

int TMainForm::SectPanelHeight() const { return RsPanel_Sect->height(); }
int TMainForm::StepPanelHeight() const { return RsPanel_Step->height(); }
int TMainForm::LeftPanelWidth() const { return RsPanel_Left->width(); }

void TMainForm::SetPanelSize(QWidget* panel, int size)
{
    QSplitter* s = SplitterOf(this, panel);
    if (!s)
        return;
    const int index = s->indexOf(panel);
    QList<int> sizes = s->sizes();
    int total = 0;
    for (int v : sizes) total += v;
    if (total <= 0)
        total = Extent(s, s);
    if (panel == RsPanel_Left && size < 440)
        size = 440;
    size = std::clamp(size, 0, total);
    if (index == 1)
        sizes = {total - size, size};
    else
        sizes = {size, total - size};
    s->setSizes(sizes);
}

void TMainForm::FitMinimumSize()
{
    // Every list of choices shows its longest item in full; the Brisk
    // toolbar's body list keeps its design width of 230 unless an item
    // needs more.
    for (QComboBox* combo : {cbBody, cbMode, cbKeyPattern, cbVolume, cbLVR, cbSpace}) {
        const int least = std::max(ComboWidthForItems(combo), IsBriskBuild && combo == cbBody ? 230 : 0);
        if (combo->minimumWidth() != least)
            combo->setMinimumWidth(least);
    }
    // The section toolbar shows all of its commands: its least width is
    // that of its two rows of buttons, never its overflow button.
    if (auto* buttons = ToolBar_Sect->findChild<QWidget*>("Panel_SectButtons")) {
        const QMargins m = ToolBar_Sect->contentsMargins();
        const int least = buttons->minimumSizeHint().width() + m.left() + m.right() +
                          2 * ToolBar_Sect->layout()->contentsMargins().left() + 8;
        if (ToolBar_Sect->minimumWidth() != least)
            ToolBar_Sect->setMinimumWidth(least);
    }
    // The status bar's panels are sized from its width (the status-panel
    // rule), so they follow the window and never set its least width.
    QSize need = QMainWindow::minimumSizeHint();
    need.setWidth(centralWidget()->minimumSizeHint().width());
    // The main toolbar shows its lists whole, never behind its overflow
    // button: its least width is what its commands and lists ask for.
    if (ToolBar->isVisible())
        need.setWidth(std::max(need.width(), ToolBar->sizeHint().width()));
    need = need.expandedTo(QSize(800, 600));
    if (need != minimumSize())
        setMinimumSize(need);
}

// ---- keyboard order ------------------------------------------------------------

namespace {

// Whether Tab may stop at the widget (itself or the part it hands its focus
// to), whether or not it is shown at the moment.
bool TakesTabFocus(const QWidget* w)
{
    const QWidget* target = w;
    while (target->focusProxy())
        target = target->focusProxy();
    return (target->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// The controls inside w in the order its layouts place them, which is the
// order they are read in: a box or grid layout lists its items from top to
// bottom and from left to right. A control is taken whole (the parts of a
// spin box or of a list are its own business), except for the editors a
// list opens over its cells. Widgets that no layout places (editors, frames
// shown over a panel) follow the ones that are placed.
void CollectControls(QWidget* w, std::vector<QWidget*>& out, QSet<QWidget*>& seen);

void CollectLayout(QLayout* layout, std::vector<QWidget*>& out, QSet<QWidget*>& seen)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            CollectControls(w, out, seen);
        else if (QLayout* inner = item->layout())
            CollectLayout(inner, out, seen);
    }
}

void CollectControls(QWidget* w, std::vector<QWidget*>& out, QSet<QWidget*>& seen)
{
    if (w->isWindow() && !out.empty())
        return;
    if (seen.contains(w))
        return;
    seen.insert(w);
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        CollectControls(tabs->tabBar(), out, seen);
        for (int i = 0; i < tabs->count(); ++i)
            CollectControls(tabs->widget(i), out, seen);
        return;
    }
    if (auto* list = qobject_cast<QAbstractItemView*>(w)) {
        out.push_back(list);
        for (QWidget* editor : list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            CollectControls(editor, out, seen);
        return;
    }
    if (TakesTabFocus(w) && !qobject_cast<QToolBar*>(w) && !qobject_cast<QSplitter*>(w) &&
        w->metaObject() != &QWidget::staticMetaObject && w->metaObject() != &QFrame::staticMetaObject) {
        out.push_back(w);
        return;
    }
    if (auto* splitter = qobject_cast<QSplitter*>(w))
        for (int i = 0; i < splitter->count(); ++i)
            CollectControls(splitter->widget(i), out, seen);
    if (QLayout* layout = w->layout())
        CollectLayout(layout, out, seen);
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            CollectControls(child, out, seen);
}

} // namespace

void TMainForm::OrderKeyboardFocus()
{
    std::vector<QWidget*> order;
    QSet<QWidget*> seen;
    seen.insert(this);
    // The toolbars along the window's top, then what lies below them.
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (toolBarArea(bar) == Qt::TopToolBarArea)
            CollectControls(bar, order, seen);
    CollectControls(centralWidget(), order, seen);
    // A hidden page bar cannot take the focus: Tab would stop at its page
    // control for good.
    if (PageControl->tabBar()->isHidden())
        PageControl->tabBar()->setFocusPolicy(Qt::NoFocus);
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (!TakesTabFocus(w))
            continue;
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
}

// ---- shares ------------------------------------------------------------------

void TMainForm::SaveLayoutShares()
{
    const int w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0)
        return;
    const auto keep = [](float& share, float ratio) {
        if (ratio > 0.0f && ratio < 1.0f)
            share = ratio;
    };
    keep(SectShare, static_cast<float>(SectPanelHeight()) / h);
    keep(StepShare, static_cast<float>(StepPanelHeight()) / h);
    keep(LeftShare, static_cast<float>(LeftPanelWidth()) / w);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The size change has already happened here: what was a veto pass is
    // only the note that the panels' own resizes are not the user's.
    if (event->oldSize() != event->size())
        LayoutReady = false;
    FormResize();
    UpdateStatusPanels();
}

void TMainForm::FormResize()
{
    if (!shown_)
        return;
    const int w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0)
        return;
    // The window's layout places the splitters before the window hears of its
    // new size; make sure it has, so the panel sizes below are final.
    if (QLayout* l = layout())
        l->activate();
    if (SectShare > 0.0f) {
        SectMark = 1;
        SetPanelSize(RsPanel_Sect, static_cast<int>(h * SectShare));
        SectMark = 0;
    }
    if (StepShare > 0.0f) {
        StepMark = 1;
        SetPanelSize(RsPanel_Step, static_cast<int>(h * StepShare));
        StepMark = 0;
    }
    if (LeftShare > 0.0f) {
        LeftMark = 1;
        SetPanelSize(RsPanel_Left, static_cast<int>(w * LeftShare));
        LeftMark = 0;
    }
    LayoutReady = true;
}

void TMainForm::OnUserPanelResize(QWidget* panel)
{
    int& mark = panel == RsPanel_Sect ? SectMark : panel == RsPanel_Step ? StepMark : LeftMark;
    mark = 0;
    if (panel == RsPanel_Left && RsPanel_Left->width() < 440)
        SetPanelSize(RsPanel_Left, 440);
    if (mark == 0 && LayoutReady && !isMinimized())
        SaveLayoutShares();
}

void TMainForm::miResetLayoutClick()
{
    const int w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0)
        return;
    SetPanelSize(RsPanel_Step, h / 2);
    SetPanelSize(RsPanel_Sect, h / 2);
    SetPanelSize(RsPanel_Left, w / 2);
    StepShare = static_cast<float>(h / 2) / h;
    SectShare = static_cast<float>(h / 2) / h;
    LeftShare = static_cast<float>(w / 2) / w;
}

// ---- status bar ----------------------------------------------------------------

void TMainForm::UpdateStatusPanels()
{
    // The status bar spans the window. Its own width can lag behind: panels
    // fixed at the shares of a wider window hold it wider than the window
    // once the window shrinks, with its right end cut off.
    const int free = width() - StatusPanelWidth[0] - StatusPanelWidth[1] - 22;
    FlashPanelVisible = Project.FlashSize != 0;
    StatusPanelWidth[2] = FlashPanelVisible ? free / 2 : free;
    ApplyStatusPanelWidths();
}

void TMainForm::FitStatusPanel0()
{
    // The label centres its text and clips what does not fit, at both ends.
    const QMargins m = StatusPanel0->contentsMargins();
    const int need = QFontMetrics(StatusPanel0->font()).horizontalAdvance(StatusPanel0->text()) + m.left() +
                     m.right() + 2 * StatusPanel0->margin() + 8;
    const int width = std::max(kStatusPanel0Width, need);
    if (width == StatusPanelWidth[0])
        return;
    StatusPanelWidth[0] = width;
    UpdateStatusPanels();
}

void TMainForm::ApplyStatusPanelWidths()
{
    StatusPanel0->setFixedWidth(StatusPanelWidth[0]);
    StatusPanel1->setFixedWidth(StatusPanelWidth[1]);
    Panel_RomSpace->setFixedWidth(std::max(0, StatusPanelWidth[2]));
    Panel_FlashSpace->setFixedWidth(std::max(0, FlashPanelVisible ? StatusPanelWidth[2] : StatusPanelWidth[3]));
    Panel_FlashSpace->setVisible(FlashPanelVisible);
}

// ---- pointer shapes and keys ------------------------------------------------------

void TMainForm::ListMouseMove(QTreeWidget* tree, const QPoint& pos, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers mods)
{
    if (buttons != Qt::NoButton || mods != Qt::NoModifier)
        return;
    const int column = tree->header()->visualIndexAt(pos.x() + tree->header()->offset());
    int shape = crDefault;
    if (tree == VtSection) {
        if (column == 3 || column == 4)
            shape = crHandPoint;
    } else if (tree == VtStep) {
        if (column >= 1 && column <= 8)
            shape = crHandPoint;
    } else if (tree == VtGroup) {
        if (!IsBriskBuild) {
            if (column >= 1 && column <= 3)
                shape = crHandPoint;
        } else {
            const QTreeWidgetItem* item = tree->itemAt(pos);
            const bool powerOnRow = item && item->text(0) == "PowerOn";
            if (column >= 1 && column <= 3)
                shape = powerOnRow ? crDefault : crHandPoint;
            else if (column == 4)
                shape = powerOnRow || PlayMode == 5 || PlayMode == 6 ? crHandPoint : crDefault;
        }
    }
    SetBusyCursor(shape, 1);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Key preview: only keys meant for this window or one of its controls.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && FormKeyPress(static_cast<QKeyEvent*>(event)->key()))
            return true;
        break;
    }
    case QEvent::MouseMove: {
        const auto* m = static_cast<QMouseEvent*>(event);
        for (QTreeWidget* tree : {VtSection, VtGroup, VtStep})
            if (watched == tree->viewport()) {
                ListMouseMove(tree, m->position().toPoint(), m->buttons(), m->modifiers());
                return false;
            }
        if (watched == Panel_Audio || watched == Panel_Usage || watched == Panel_Major || watched == Panel_Option ||
            watched == StatusBar) {
            if (m->buttons() == Qt::NoButton && m->modifiers() == Qt::NoModifier)
                SetBusyCursor(crDefault, 1);
        }
        break;
    }
    case QEvent::LayoutRequest:
        if (watched == this)
            FitMinimumSize();
        break;
    case QEvent::Resize:
        if (watched == StatusBar)
            UpdateStatusPanels();
        else if (watched == Panel_Usage)
            FitUsagePanel();
        else if (watched == RsPanel_R && SwFrame)
            SwFrame->hide();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TMainForm::FormKeyPress(int key)
{
    if (key != Qt::Key_Escape)
        return false;
    if (Panel_Silence->isVisible()) {
        Panel_Silence->hide();
        return true;
    }
    if (SwFrame && SwFrame->isVisible()) {
        SwFrame->hide();
        return true;
    }
    return false;
}

// ---- small commands ----------------------------------------------------------------

void TMainForm::miAboutClick()
{
    if (AboutForm)
        AboutForm->exec();
}

void TMainForm::btnOptionsClick()
{
    if (!OptionFrame)
        return;
    PageControl->hide();
    OptionFrame->setParent(centralWidget());
    centralWidget()->layout()->addWidget(OptionFrame);
    OptionFrame->show();
    OptionFrame->UpdateForMode();
}

void TMainForm::CloseOptionFrame()
{
    if (!IsBriskBuild || !OptionFrame)
        return;
    OptionFrame->hide();
    OptionFrame->setParent(nullptr);
    PageControl->show();
}

void TMainForm::Exit1Click() { close(); }

UnicodeString TMainForm::GetHelpLanguage() const
{
    const UnicodeString language = Global.GetInstallLanguage();
    if (language == "0804") return "cn";
    if (language == "0404") return "tw";
    return "en";
}

void TMainForm::miHelpClick()
{
    const UnicodeString file = GetLastFileInFolder(AppDir + "Help/Q7_Brisk_UM*." + GetHelpLanguage() + ".pdf");
    if (file.empty() || !QFileInfo(QString::fromStdString(file)).isFile()) {
        ShowError("[E1608]  help-file not found  : \n\n" + file);
        return;
    }
    UiSeams().Urls->OpenFile(file);
}
