// Group and step editor, project options and their popups.
#include <algorithm>

#include <QAction>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "audio/lib_playwave16.h"
#include "base/appnames.h"
#include "base/msgmap.h"
#include "base/utilities.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/global.h"
#include "project/group.h"
#include "project/header.h"
#include "project/projectfile.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/addmultigroupwin.h"
#include "ui/cfgwin.h"
#include "ui/iocfgfrm.h"
#include "ui/mainwin.h"
#include "ui/optionfrm.h"
#include "ui/poweronwin.h"
#include "ui/swfrm.h"
#include "ui/uievents.h"
#include "ui/volwin.h"

namespace {

// A row's caption ("PowerOn", "S-Key 3", "Step2") and, in a step row, the pin
// index of the focused column (-1 for any other column).
constexpr int kCaptionRole = Qt::UserRole + 2;
constexpr int kPinIndexRole = Qt::UserRole + 3;

// A chip program keeps at most this many steps in one group.
constexpr int kMaxSteps = 256;

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

UnicodeString WithoutBlanks(const QString& s)
{
    QString out = s;
    out.remove(' ');
    return out.toStdString();
}

UnicodeString Trimmed(const QString& s) { return s.trimmed().toStdString(); }

bool IsHost(int mode) { return mode >= pmH1W && mode <= pmHPC; }

// Sets a flag for its lifetime, on every path out.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = old_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

// The pin a step column stands for: "P03" gives 3, "P13" gives 11; -1 for a
// title that is no pin column.
int PinIndexOfTitle(const QString& title)
{
    const UnicodeString t = WithoutBlanks(title);
    if (t.size() != 3 || t[0] != 'P' || t[1] < '0' || t[1] > '9' || t[2] < '0' || t[2] > '9')
        return -1;
    return 8 * (t[1] - '0') + (t[2] - '0');
}

bool IsStepFunction(int fn) { return fn >= fn3Hz && fn <= fnStopL; }

// Focuses a row without touching the other rows' selection (a plain
// setCurrentItem would select that row alone).
void FocusRow(QTreeWidget* tree, QTreeWidgetItem* item, int column = 0)
{
    const QModelIndex index = tree->indexFromItem(item, column);
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    item->setSelected(true);
    item->setExpanded(true);
}

// Forwards the group list's focus loss to the window. The list also loses
// its focus while the window is being destroyed; by then the window is no
// longer a TMainForm and is left alone.
class TFocusOutFilter : public QObject {
public:
    explicit TFocusOutFilter(TMainForm* form) : QObject(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            if (auto* form = qobject_cast<TMainForm*>(parent()))
                form->VtGroupExit();
        return QObject::eventFilter(watched, event);
    }
};

// The keys of the group and step lists, for the window to handle.
class TListKeys : public QObject {
public:
    explicit TListKeys(TMainForm* form) : QObject(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* form = qobject_cast<TMainForm*>(parent());
        if (!form)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == form->VtGroup)
            return form->VtGroupKeyDown(key);
        if (watched == form->VtStep)
            return form->VtStepKeyDown(key);
        return false;
    }
};

// The in-place option editor: its drop-down closing hides it through the
// window's message, after the choice has been handled. A combo also closes
// its drop-down whenever it is hidden, which includes the window's own
// destruction; only a drop-down that was open reports, and only to a window
// that is still a TMainForm.
class TEurCombo : public QComboBox {
public:
    TEurCombo(TMainForm* form, QWidget* parent) : QComboBox(parent), form_(form) {}
    void hidePopup() override
    {
        const bool wasOpen = view()->isVisible();
        QComboBox::hidePopup();
        if (wasOpen)
            if (auto* form = qobject_cast<TMainForm*>(form_))
                form->cbEURCloseUp();
    }

private:
    QObject* form_;
};

void SetChecked(QCheckBox* box, bool on)
{
    const QSignalBlocker block(box);
    box->setChecked(on);
}

QAction* PopupItem(QMenu* menu, const char* name, const char* text)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

} // namespace

// ---- set-up -----------------------------------------------------------------

void TMainForm::InitGroupPart()
{
    auto* eur = new TEurCombo(this, VtGroup->viewport());
    eur->setObjectName("cbEUR");
    eur->setFrame(false);
    eur->setStyleSheet("QComboBox#cbEUR { background: rgb(191, 207, 249); }");
    eur->view()->setMinimumWidth(50);
    eur->hide();
    cbEUR = eur;
    connect(cbEUR, &QComboBox::activated, this, [this](int index) { cbEURChange(index); });

    QStyle* st = style();
    btnStepMoveUp = new QToolButton(ToolBar_Step);
    btnStepMoveUp->setObjectName("btnStepMoveUp");
    btnStepMoveUp->setToolTip("move up");
    btnStepMoveUp->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
    btnStepMoveUp->setAutoRaise(true);
    btnStepMoveDown = new QToolButton(ToolBar_Step);
    btnStepMoveDown->setObjectName("btnStepMoveDown");
    btnStepMoveDown->setToolTip("move down");
    btnStepMoveDown->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
    btnStepMoveDown->setAutoRaise(true);
    ToolBar_Step->addSeparator();
    ToolBar_Step->addWidget(btnStepMoveUp);
    ToolBar_Step->addWidget(btnStepMoveDown);

    miAddGroup = PopupItem(popGroup, "miAddGroup", "Add Group");
    miAddMultiGroup = PopupItem(popGroup, "miAddMultiGroup", "Add Multiple Groups");
    miDeleteGroup = PopupItem(popGroup, "miDeleteGroup", "Delete Group");
    miStep_Insert = PopupItem(popStep, "miStep_Insert", "Insert Step");
    miStep_Delete = PopupItem(popStep, "miStep_Delete", "Delete Step");
    miStep_MoveUp = PopupItem(popStep, "miStep_MoveUp", "Move Up");
    miStep_MoveDown = PopupItem(popStep, "miStep_MoveDown", "Move Down");
    // A double click on a step's pin cell, for the keyboard's user.
    miStep_SwitchPin = PopupItem(popStep, "miStep_SwitchPin", "Switch Pin\tEnter");
    connect(popGroup, &QMenu::aboutToShow, this, &TMainForm::popGroupPopup);
    connect(popStep, &QMenu::aboutToShow, this, &TMainForm::popStepPopup);
    connect(miAddGroup, &QAction::triggered, this, &TMainForm::miAddGroupClick);
    connect(miAddMultiGroup, &QAction::triggered, this, &TMainForm::miAddMultiGroupClick);
    connect(miDeleteGroup, &QAction::triggered, this, &TMainForm::miDeleteGroupClick);
    connect(miStep_Insert, &QAction::triggered, this, &TMainForm::miStep_InsertClick);
    connect(miStep_Delete, &QAction::triggered, this, &TMainForm::miStep_DeleteClick);
    connect(miStep_MoveUp, &QAction::triggered, this, &TMainForm::miStep_MoveUpClick);
    connect(miStep_MoveDown, &QAction::triggered, this, &TMainForm::miStep_MoveDownClick);
    connect(miStep_SwitchPin, &QAction::triggered, this, &TMainForm::VtStepDblClick);
    // Preview: the customer edition has no group or step toolbar, so the
    // popups carry the play and stop commands.
    popGroup->addSeparator();
    miPlayGroup = PopupItem(popGroup, "miPlayGroup", "Play Group");
    miStopPlay3 = PopupItem(popGroup, "miStopPlay3", "Stop Play");
    popStep->addSeparator();
    miPlayStep = PopupItem(popStep, "miPlayStep", "Play Step");
    miStopPlay = PopupItem(popStep, "miStopPlay", "Stop Play");
    connect(miPlayGroup, &QAction::triggered, this, &TMainForm::miPlayGroupClick);
    connect(miStopPlay3, &QAction::triggered, this, &TMainForm::miStopClick);
    connect(miPlayStep, &QAction::triggered, this, &TMainForm::miPlayStepClick);
    connect(miStopPlay, &QAction::triggered, this, &TMainForm::miStopClick);
    // The Brisk edition's column set-up takes the lists' popup menus away
    // again; the customer edition works through them.
    for (auto [tree, menu] : {std::pair{VtGroup, popGroup}, std::pair{VtStep, popStep}}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this,
                [tree, menu](const QPoint& pos) { menu->popup(tree->viewport()->mapToGlobal(pos)); });
    }

    connect(btnGroupAdd, &QToolButton::clicked, this, &TMainForm::btnGroupAddClick);
    connect(btnGroupInsert, &QToolButton::clicked, this, &TMainForm::btnGroupInsertClick);
    connect(btnGroupRemove, &QToolButton::clicked, this, &TMainForm::btnGroupRemoveClick);
    connect(btnGroupClear, &QToolButton::clicked, this, &TMainForm::btnGroupClearClick);
    connect(btnStepAdd, &QToolButton::clicked, this, &TMainForm::btnStepAddClick);
    connect(btnStepInsert, &QToolButton::clicked, this, &TMainForm::miStep_InsertClick);
    connect(btnStepDelete, &QToolButton::clicked, this, &TMainForm::miStep_DeleteClick);
    connect(btnStepClearAll, &QToolButton::clicked, this, &TMainForm::btnStepClearAllClick);
    connect(btnStepMoveUp, &QToolButton::clicked, this, &TMainForm::miStep_MoveUpClick);
    connect(btnStepMoveDown, &QToolButton::clicked, this, &TMainForm::miStep_MoveDownClick);

    connect(VtGroup, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int) {
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            VtGroupMouseDown(item);
    });
    connect(VtGroup, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { VtGroupFocusChanged(item, VtGroup->currentColumn()); });
    connect(VtGroup->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this] { VtGroupFocusChanged(VtGroup->currentItem(), VtGroup->currentColumn()); });
    connect(VtGroup, &QTreeWidget::itemClicked, this, [this] { VtGroupClick(); });
    connect(VtGroup, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int column) { VtGroupDblClick(column); });
    VtGroup->installEventFilter(new TFocusOutFilter(this));
    auto* keys = new TListKeys(this);
    VtGroup->installEventFilter(keys);
    VtStep->installEventFilter(keys);

    connect(VtStep, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { VtStepFocusChanged(item, VtStep->currentColumn()); });
    connect(VtStep->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this] { VtStepFocusChanged(VtStep->currentItem(), VtStep->currentColumn()); });
    connect(VtStep, &QTreeWidget::itemClicked, this, [this] { VtStepClick(); });
    connect(VtStep, &QTreeWidget::itemDoubleClicked, this, [this] { VtStepDblClick(); });
    connect(VtSection, &QTreeWidget::itemDoubleClicked, this, [this] { VtSectionDblClick(); });

    // PWM and DAC: exactly one of the two is ticked after every change.
    auto pair = [](QCheckBox* changed, int& changedTag, QCheckBox* other, int& otherTag) {
        if (changedTag != 0)
            return;
        const TTagGuard guard(otherTag);
        other->setChecked(!changed->isChecked());
    };
    connect(cxPWM, &QCheckBox::toggled, this, [this, pair] { pair(cxPWM, PwmTag, cxDAC, DacTag); });
    connect(cxDAC, &QCheckBox::toggled, this, [this, pair] { pair(cxDAC, DacTag, cxPWM, PwmTag); });
    connect(btnConfig, &QPushButton::clicked, this, &TMainForm::btnConfigClick);
}

// ---- choosing trigger, pin and group -----------------------------------------

void TMainForm::OnPowerOnCleared()
{
    if (PlayMode == pmKey || PlayMode == pmMatrix) {
        SelectedPin = nullptr;
        CurrentTrigger = TriggerTab.GetTrigger(1);
        CurrentGroup = CurrentTrigger ? CurrentTrigger->GetGroup(0) : nullptr;
    } else {
        SelectedPin = CurrentModeSrc ? CurrentModeSrc->GetFirstTriggerPin() : nullptr;
        CurrentGroup = nullptr;
        CurrentTrigger = SelectedPin ? TriggerTab.FindTriggerByPin(PlayMode, SelectedPin->Name) : nullptr;
        if (CurrentTrigger && CurrentTrigger->GetGroupCount() > 0)
            CurrentGroup = CurrentTrigger->GetGroup(0);
    }
    RefreshGroupList();
    RefreshStepList();
}

void TMainForm::OnTriggerChanged(int row)
{
    if (PlayMode != pmSBT || row <= 0 || !CurrentModeSrc)
        return;
    TPinCfg* pin = CurrentModeSrc->GetPinView(row - 1);
    if (!pin)
        return;
    TTrigger* trigger = TriggerTab.FindTriggerByPin(PlayMode, pin->Name);
    if (trigger)
        trigger->PinName = pin->Name;
    if (trigger != CurrentTrigger) {
        SelectedPin = pin;
        CurrentTrigger = trigger;
        CurrentGroup = trigger ? trigger->GetGroup(0) : nullptr;
        RefreshGroupList();
        RefreshStepList();
        UpdateGroupToolbar();
        UpdateStepToolbar();
    }
}

void TMainForm::OnTablesChanged()
{
    if (ProjectFile.Loading || TriggerTab.Updating)
        return;
    RefreshGroupList();
    RefreshStepList();
}

void TMainForm::RefreshGroupsAndSteps(TPinCfg*)
{
    RefreshGroupList();
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}

TGroupQ7* TMainForm::GetCurrentGroup() const { return static_cast<TGroupQ7*>(ItemPointerOf(VtGroup->currentItem())); }

QTreeWidgetItem* TMainForm::GetGroupNodeData() const { return VtGroup->currentItem(); }

void TMainForm::VtGroupMouseDown(QTreeWidgetItem* item) { GroupEditNode = item; }

void TMainForm::VtGroupFocusChanged(QTreeWidgetItem* item, int column)
{
    GroupEditNode = item;
    GroupEditColumn = column;
    if (GroupListUpdating)
        return;
    // The focused row's text is blue; the colours follow the focus.
    for (QTreeWidgetItemIterator it(VtGroup); *it; ++it)
        for (int c = 0; c < VtGroup->columnCount(); ++c)
            (*it)->setForeground(c, c == 5 ? QColor(128, 128, 128) : *it == item ? QColor(0, 0, 255) : QColor(Qt::black));
    CurrentGroup = GetCurrentGroup();
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}

// ---- the group list -----------------------------------------------------------

void TMainForm::SetupGroupColumns()
{
    const bool options = IsBriskBuild ? PlayMode == pmMatrix : PlayMode == pmKey || PlayMode == pmMatrix;
    for (int c = 1; c <= 3; ++c)
        VtGroup->setColumnHidden(c, !options);
    if (!IsBriskBuild)
        VtGroup->headerItem()->setText(0, PlayMode == pmKey || PlayMode == pmMatrix ? "Key" : "Group");
}

void TMainForm::RefreshGroupList()
{
    std::vector<void*> selected;
    GetSelectedItems(VtGroup, selected);
    HideGroupEditor();
    {
        const TFlagScope updating(GroupListUpdating);
        GroupEditNode = nullptr;
        VtGroup->clear();
        SetupGroupColumns();
        CollectProjectOptions();

        const bool sbtLoop = CfgForm && CfgForm->cxSbtLoop->isChecked();
        const bool popLoop = PowerOnForm && PowerOnForm->cxLoop->isChecked();
        auto addRow = [&](TGroupQ7* group, const QString& caption, bool powerOnRow) {
            auto* item = new QTreeWidgetItem(VtGroup);
            SetItemPointer(item, group);
            item->setData(0, kCaptionRole, caption);
            item->setText(0, caption);
            if (!powerOnRow) {
                item->setText(1, Q(oEdgeToStr(group->GetEdge())));
                item->setText(2, Q(oHoldToStr(group->GetHold())));
                item->setText(3, Q(oReTgToStr(group->GetReTG())));
            }
            const AnsiString groupCaption = group->GetCaption();
            QString loop;
            if (IsBriskBuild)
                loop = group->bRepeat ? "repeat" : "";
            else if (groupCaption.find("PowerOn") != AnsiString::npos)
                loop = popLoop ? "Loop" : "";
            else if (PlayMode == pmSBT || PlayMode == pmMP3)
                loop = sbtLoop ? "Loop" : "";
            item->setText(4, loop);
            item->setText(5, Q(groupCaption));
            item->setForeground(5, QColor(128, 128, 128));
        };
        if (ScratchOptions.Pop && PowerOnTrigger)
            if (TGroupQ7* group = PowerOnTrigger->GetGroup(0))
                addRow(group, "PowerOn", true);
        if (CurrentTrigger) {
            const char* format = "Group %d";
            if (IsBriskBuild) {
                if (IsHost(PlayMode))
                    format = "ID %d";
                else if (PlayMode == pmMatrix)
                    format = "TG [%d]";
            } else if (PlayMode == pmKey) {
                format = "S-Key %d";
            } else if (PlayMode == pmMatrix) {
                format = "M-Key %d";
            }
            for (auto& group : CurrentTrigger->Groups)
                addRow(group.get(), QString::asprintf(format, group->SwIdx), false);
        }
        // The columns as wide as their texts, so that the last one is not
        // cut where the defaults would run past the list.
        FitColumnsToText(VtGroup);
    }
    SelectNodes(VtGroup, selected);
    FitColumnsToText(VtGroup);
    for (QTreeWidgetItemIterator it(VtGroup); *it; ++it)
        if (CurrentGroup && ItemPointerOf(*it) == CurrentGroup) {
            FocusRow(VtGroup, *it);
            break;
        }
}

// ---- the step list ------------------------------------------------------------

void TMainForm::SetupStepColumns()
{
    QTreeWidgetItem* header = VtStep->headerItem();
    for (int c = 0; c < VtStep->columnCount(); ++c) {
        const UnicodeString t = WithoutBlanks(header->text(c));
        if (t.size() == 3 && t[0] == 'P')
            VtStep->setColumnHidden(c, true);
    }
    if (CurrentModeSrc)
        for (TPinCfg& pin : CurrentModeSrc->Pins) {
            const bool shown = pin.GetIoDir() == 0 && IsStepFunction(pin.GetFn());
            bool found = false;
            for (int c = 0; c < VtStep->columnCount() && !found; ++c)
                if (header->text(c).toStdString() == pin.Name) {
                    VtStep->setColumnHidden(c, !shown);
                    found = true;
                }
            pin.OutputListed = shown && found;
        }
    if (VtStep->columnCount() > 10)
        VtStep->setColumnHidden(10, !(IsBriskBuild && Project.FlashSize > 0));
}

namespace {

void PaintStepRows(QTreeWidget* tree, QTreeWidgetItem* focused)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const auto* step = static_cast<TStep*>(ItemPointerOf(*it));
        const bool flash = step && step->Section && SectTab.IndexOf(step->Section) >= 0 &&
                           step->Section->Location == slFlash;
        const bool isFocused = *it == focused;
        const QColor colour = flash ? (isFocused ? QColor(50, 155, 0) : QColor(0, 128, 128))
                                    : (isFocused ? QColor(0, 0, 255) : QColor(Qt::black));
        for (int c = 0; c < tree->columnCount(); ++c)
            (*it)->setForeground(c, colour);
    }
}

} // namespace

void TMainForm::RefreshStepList()
{
    std::vector<void*> selected;
    GetSelectedItems(VtStep, selected);
    QTreeWidgetItem* currentRow = nullptr;
    {
        const TFlagScope updating(StepListUpdating);
        VtStep->clear();
        SetupStepColumns();
        CurrentGroup = GetCurrentGroup();
        if (CurrentGroup) {
            QTreeWidgetItem* header = VtStep->headerItem();
            int position = 0;
            for (auto& s : CurrentGroup->Steps) {
                TStep* step = s.get();
                auto* item = new QTreeWidgetItem(VtStep);
                SetItemPointer(item, step);
                item->setData(0, kCaptionRole, QString::asprintf("Step%d", ++position));
                item->setData(0, kPinIndexRole, -1);
                if (step == CurrentStep)
                    currentRow = item;
                TSect* sect = step->Section;
                if (!sect || SectTab.IndexOf(sect) < 0)
                    continue;
                item->setText(0, Q(sect->GetName()));
                for (int c = 1; c < VtStep->columnCount(); ++c) {
                    const int pin = PinIndexOfTitle(header->text(c));
                    if (pin < 0)
                        continue;
                    const bool on = pin < 32 && (static_cast<uint32_t>(step->OE) >> pin & 1u) != 0;
                    if (IsBriskBuild) {
                        TPinCfg* record = CurrentModeSrc ? CurrentModeSrc->FindPin(WithoutBlanks(header->text(c))) : nullptr;
                        item->setText(c, record ? Q(on ? record->GetFnShortName() : record->GetDovText()) : QString());
                    } else {
                        item->setText(c, on ? "on" : "");
                    }
                }
                item->setText(9, Q(GetCodecName(sect->Codec)));
                item->setText(10, Q(GetLocationName(sect->Location)));
            }
        }
        AutoColumnWidths(VtStep);
    }
    FitColumnsToText(VtStep);
    SelectNodes(VtStep, selected);
    if (currentRow)
        FocusRow(VtStep, currentRow);
    PaintStepRows(VtStep, VtStep->currentItem());
}

int TMainForm::GetSelectedSteps() { return GetSelectedItems(VtStep, SelectedSteps); }

int TMainForm::GetSelectedGroups() { return GetSelectedItems(VtGroup, SelectedGroups); }

void TMainForm::VtStepFocusChanged(QTreeWidgetItem* item, int column)
{
    if (item)
        item->setData(0, kPinIndexRole, column >= 0 ? PinIndexOfTitle(VtStep->headerItem()->text(column)) : -1);
    if (StepListUpdating)
        return;
    PaintStepRows(VtStep, item);
    UpdateStepToolbar();
}

void TMainForm::VtStepClick()
{
    if (IoCfgFrame)
        PostUiMessage(IoCfgFrame, UM_IOCFG_HIDE_EDITOR);
    UpdateStepToolbar();
}

bool TMainForm::StepPinsSwitchable() const
{
    return PlayMode == pmKey || PlayMode == pmMatrix || PlayMode == pmSBT || PlayMode == pmMP3 ||
           (IsBriskBuild && IsHost(PlayMode));
}

int TMainForm::FocusedStepPin() const
{
    QTreeWidgetItem* item = VtStep->currentItem();
    return item && ItemPointerOf(item) ? item->data(0, kPinIndexRole).toInt() : -1;
}

bool TMainForm::VtStepKeyDown(const QKeyEvent* key)
{
    if (ListKey(VtStep, key))
        return true;
    // On a pin cell Enter and Space switch the pin; elsewhere they keep the
    // list's own meaning (Space selects the row).
    if (IsActivationKey(key, true) && FocusedStepPin() >= 0) {
        VtStepDblClick();
        return true;
    }
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (key->key() != Qt::Key_Insert && key->key() != Qt::Key_Delete)
        return false;
    // As enabled for the mouse: the toolbar's buttons in Brisk, the popup's
    // items in the customer edition.
    const bool insert = key->key() == Qt::Key_Insert;
    bool enabled;
    if (IsBriskBuild) {
        UpdateStepToolbar();
        enabled = (insert ? btnStepInsert : btnStepDelete)->isEnabled();
    } else {
        popStepPopup();
        enabled = (insert ? miStep_Insert : miStep_Delete)->isEnabled();
    }
    if (enabled)
        insert ? miStep_InsertClick() : miStep_DeleteClick();
    return true;
}

void TMainForm::VtGroupEditFocusedCell()
{
    EditFocusedCell(VtGroup, GroupEditNode, GroupEditColumn, &TMainForm::VtGroupClick, cbEUR);
}

bool TMainForm::VtGroupKeyDown(const QKeyEvent* key)
{
    if (ListKey(VtGroup, key))
        return true;
    if (IsActivationKey(key, false)) {
        VtGroupDblClick(VtGroup->currentColumn());
        return true;
    }
    if (key->key() == Qt::Key_F2 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        VtGroupEditFocusedCell();
        return true;
    }
    return false;
}

void TMainForm::VtStepDblClick()
{
    if (!StepPinsSwitchable())
        return;
    QTreeWidgetItem* item = VtStep->currentItem();
    auto* step = static_cast<TStep*>(ItemPointerOf(item));
    if (!step)
        return;
    const int pin = item->data(0, kPinIndexRole).toInt();
    if (pin < 0 || pin >= 32)
        return;
    step->OE = static_cast<int32_t>(static_cast<uint32_t>(step->OE) ^ (1u << pin));
    CurrentStep = step;
    const int column = VtStep->currentColumn();
    RefreshStepList();
    // Keep the pin column focused, so a second double click toggles back.
    if (QTreeWidgetItem* row = VtStep->currentItem())
        FocusRow(VtStep, row, column);
}

// ---- group commands -----------------------------------------------------------

namespace {

bool CanEditGroupsNow() { return CurrentTrigger && CurrentModeSrc && CurrentModeSrc->CanEditGroups(); }

} // namespace

void TMainForm::btnGroupAddClick()
{
    if (!CanEditGroupsNow() || !CurrentTrigger->CanAddGroup())
        return;
    TGroupQ7* group = CurrentTrigger->AddGroup();
    CurrentTrigger->Renumber();
    CurrentGroup = group;
    RefreshGroupList();
    SelectNodes(VtGroup, {group});
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}

void TMainForm::btnGroupInsertClick()
{
    if (!CanEditGroupsNow() || !CurrentTrigger->CanAddGroup())
        return;
    TGroupQ7* focused = GetCurrentGroup();
    TGroupQ7* group = CurrentTrigger->AddGroup();
    const int at = focused ? CurrentTrigger->IndexOfGroup(focused) : -1;
    if (at >= 0)
        CurrentTrigger->MoveGroup(CurrentTrigger->GetGroupCount() - 1, at);
    CurrentTrigger->Renumber();
    CurrentGroup = group;
    RefreshGroupList();
    SelectNodes(VtGroup, {group});
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}

namespace {

// Deletes the listed groups that belong to the trigger.
void DeleteGroups(TTrigger* trigger, const std::vector<void*>& groups)
{
    for (void* p : groups) {
        const int index = trigger->IndexOfGroup(static_cast<TGroupQ7*>(p));
        if (index >= 0)
            trigger->DeleteGroup(index);
    }
}

} // namespace

void TMainForm::btnGroupRemoveClick()
{
    if (!CurrentTrigger || GetSelectedGroups() == 0)
        return;
    DeleteGroups(CurrentTrigger, SelectedGroups);
    SelectedGroups.clear();
    CurrentTrigger->Renumber();
    RefreshGroupList();
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}

void TMainForm::btnGroupClearClick()
{
    if (!CurrentTrigger)
        return;
    CurrentTrigger->ClearGroups();
    RefreshGroupList();
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}

void TMainForm::miDeleteGroupClick()
{
    if (!CurrentTrigger || GetSelectedGroups() == 0)
        return;
    DeleteGroups(CurrentTrigger, SelectedGroups);
    SelectedGroups.clear();
    RefreshGroupList();
    RefreshStepList();
}

void TMainForm::miAddGroupClick() { ShowGroupIndexEditor(); }

void TMainForm::ShowGroupIndexEditor()
{
    if (!CanEditGroupsNow() || !SwFrame)
        return;
    if (SwFrame->parentWidget() != this)
        SwFrame->setParent(this);
    SwFrame->move(VtGroup->viewport()->mapTo(this, QPoint(14, 33)));
    SwFrame->LoadGroupIndex(GetCurrentGroup());
    SwFrame->show();
    SwFrame->raise();
    SwFrame->edSwIdx->setFocus();
    SwFrame->edSwIdx->selectAll();
}

void TMainForm::OnGroupIndexSet()
{
    if (!SwFrame || !CurrentTrigger)
        return;
    const int n = SwFrame->GroupIndex;
    if (n > CurrentTrigger->GroupLimit) {
        MessageText = QString::asprintf("[E0597] group index cannot greater than %d !", CurrentTrigger->GroupLimit).toStdString();
        ShowError(MessageText);
        return;
    }
    // An empty edit gives no number at all: refuse it rather than make a
    // group the chip program cannot address.
    if (n < 0) {
        ShowError("group index cannot be less than 0 !");
        return;
    }
    TGroupQ7* group = CurrentTrigger->GetOrAddGroup(n);
    CurrentGroup = group;
    RefreshGroupList();
    if (group)
        SelectNodes(VtGroup, {group});
    VtGroup->setFocus();
}

void TMainForm::miAddMultiGroupClick()
{
    if (!CurrentTrigger || !AddMultiGroupForm)
        return;
    AddMultiGroupForm->move(VtGroup->mapToGlobal(QPoint(8, 8)));
    const int next = CurrentTrigger->NextGroupNumber();
    AddMultiGroupForm->spinBegin->setValue(next);
    AddMultiGroupForm->spinEnd->setValue(next);
    AddMultiGroupForm->exec();
}

void TMainForm::OnMultiGroupSet()
{
    if (!CurrentTrigger || !AddMultiGroupForm)
        return;
    const int a = AddMultiGroupForm->spinBegin->value();
    const int b = AddMultiGroupForm->spinEnd->value();
    const int lo = std::min(a, b), hi = std::max(a, b);
    std::vector<void*> groups;
    {
        const TFlagScope updating(TriggerTab.Updating);
        for (int n = lo; n <= hi; ++n)
            if (TGroupQ7* group = CurrentTrigger->GetOrAddGroup(n))
                groups.push_back(group);
    }
    RefreshGroupList();
    SelectNodes(VtGroup, groups);
    RefreshStepList();
}

void TMainForm::VtGroupDblClick(int column)
{
    if (!IsBriskBuild) {
        ShowGroupIndexEditor();
        return;
    }
    if (column != 4)
        return;
    TGroupQ7* group = GetCurrentGroup();
    if (!group)
        return;
    const bool powerOn = group->Trigger && group->Trigger == PowerOnTrigger;
    const bool toggles = IsHost(PlayMode) ? powerOn : PlayMode == pmMatrix || PlayMode == pmSBT;
    if (!toggles)
        return;
    group->bRepeat = !group->bRepeat;
    RefreshGroupList();
}

// ---- the group option editor --------------------------------------------------

void TMainForm::VtGroupClick()
{
    if (IoCfgFrame)
        PostUiMessage(IoCfgFrame, UM_IOCFG_HIDE_EDITOR);
    cbEUR->hide();
    if (PlayMode != pmKey && PlayMode != pmMatrix)
        return;
    if (!GroupEditNode) {
        UpdateGroupToolbar();
        return;
    }
    auto* group = static_cast<TGroupQ7*>(ItemPointerOf(GroupEditNode));
    CurrentGroup = group;
    if (!group || group->Trigger == PowerOnTrigger)
        return;
    const char* option = nullptr;
    AnsiString items[2];
    switch (GroupEditColumn) {
    case 1:
        option = "Edge";
        items[0] = MsgMap.Texts["n.level"];
        items[1] = MsgMap.Texts["n.edge"];
        break;
    case 2:
        option = "Hold";
        items[0] = MsgMap.Texts["n.unhold"];
        items[1] = MsgMap.Texts["n.hold"];
        break;
    case 3:
        option = "ReTG";
        items[0] = MsgMap.Texts["n.irretrigger"];
        items[1] = MsgMap.Texts["n.retrigger"];
        break;
    default:
        return;
    }
    group->EditOption = option;
    const QSignalBlocker block(cbEUR);
    cbEUR->clear();
    cbEUR->addItem(Q(items[0]));
    cbEUR->addItem(Q(items[1]));
    const QRect cell = VtGroup->visualItemRect(GroupEditNode);
    // The cell, widened where it is too narrow for the items beside the
    // list's arrow.
    cbEUR->setGeometry(VtGroup->columnViewportPosition(GroupEditColumn), cell.y(),
                       std::max(VtGroup->columnWidth(GroupEditColumn), ComboWidthForItems(cbEUR)), cell.height());
    EURGroup = group;
    cbEUR->setCurrentIndex(group->GetOptionValue(option));
    cbEUR->show();
    cbEUR->raise();
}

void TMainForm::cbEURChange(int index)
{
    if (index < 0 || !EURGroup)
        return;
    // The group may have gone since the editor was placed: look for it
    // before touching it.
    bool alive = false;
    for (const auto& trigger : TriggerTab.Triggers)
        alive = alive || trigger->IndexOfGroup(EURGroup) >= 0;
    if (!alive) {
        EURGroup = nullptr;
        return;
    }
    EURGroup->SetOptionValue(EURGroup->EditOption, index);
    RefreshGroupList();
}

void TMainForm::cbEURCloseUp() { PostUiMessage(this, UM_GROUP_EDITOR_HIDE); }

void TMainForm::VtGroupExit()
{
    // Focus moving into the editor itself is no exit.
    if (cbEUR->isVisible() && (cbEUR->hasFocus() || cbEUR->view()->isVisible()))
        return;
    PostUiMessage(this, UM_GROUP_EDITOR_HIDE);
}

void TMainForm::OnGroupEditorHide() { HideGroupEditor(); }

void TMainForm::HideGroupEditor() { HideEditorKeepingFocus(cbEUR, VtGroup); }

// ---- step commands ------------------------------------------------------------

namespace {

std::vector<TSect*> SectionsOf(const std::vector<void*>& items)
{
    std::vector<TSect*> out;
    for (void* p : items)
        if (auto* sect = static_cast<TSect*>(p); sect && SectTab.IndexOf(sect) >= 0)
            out.push_back(sect);
    return out;
}

const char* const kStepLimitText = "a group cannot hold more than 256 steps !";

} // namespace

void TMainForm::btnStepAddClick()
{
    TGroupQ7* group = GetCurrentGroup();
    if (!group)
        return;
    GetSelectedItems(VtSection, SelectedSections);
    const std::vector<TSect*> sections = SectionsOf(SelectedSections);
    if (sections.empty()) {
        ShowError("[E2852] " + MsgMap.Texts["msg.2852"]);
        return;
    }
    std::vector<void*> added;
    bool full = false;
    for (TSect* sect : sections) {
        if (!group->CanAddStep()) {
            full = true;
            break;
        }
        TStep* step = group->AddStep();
        step->Section = sect;
        CurrentStep = step;
        added.push_back(step);
    }
    RefreshStepList();
    SelectNodes(VtStep, added);
    RefreshGroupList();
    if (full)
        ShowError(kStepLimitText);
}

void TMainForm::miStep_InsertClick()
{
    TGroupQ7* group = GetCurrentGroup();
    if (!group)
        return;
    auto* focused = static_cast<TStep*>(ItemPointerOf(VtStep->currentItem()));
    int position = focused ? group->IndexOfStep(focused) : 0;
    if (position < 0)
        position = 0;
    GetSelectedItems(VtSection, SelectedSections);
    const std::vector<TSect*> sections = SectionsOf(SelectedSections);
    if (sections.empty()) {
        ShowError("[E2852] " + MsgMap.Texts["msg.2852"]);
        return;
    }
    // Only as many as still fit, the first ones of the selection.
    const int room = std::max(0, kMaxSteps - group->GetStepCount());
    const int count = std::min(room, static_cast<int>(sections.size()));
    std::vector<void*> added;
    for (int i = count - 1; i >= 0; --i) {
        TStep* step = group->AddStep();
        step->Section = sections[static_cast<size_t>(i)];
        group->MoveStep(group->GetStepCount() - 1, position);
        CurrentStep = step;
        added.push_back(step);
    }
    RefreshStepList();
    SelectNodes(VtStep, added);
    RefreshGroupList();
    if (count < static_cast<int>(sections.size()))
        ShowError(kStepLimitText);
}

void TMainForm::VtSectionDblClick()
{
    if (SectTab.GetCount() == 0)
        return;
    TGroupQ7* group = GetCurrentGroup();
    if (!group) {
        ShowError("group not selected !");
        return;
    }
    auto* sect = static_cast<TSect*>(ItemPointerOf(VtSection->currentItem()));
    if (!sect || SectTab.IndexOf(sect) < 0 || !group->CanAddStep())
        return;
    TStep* step = group->AddStep();
    step->Section = sect;
    CurrentStep = step;
    RefreshStepList();
    SelectNodes(VtStep, {step});
    RefreshGroupList();
}

void TMainForm::miStep_DeleteClick()
{
    TGroupQ7* group = GetCurrentGroup();
    if (!group || GetSelectedSteps() == 0)
        return;
    for (void* p : SelectedSteps) {
        const int index = group->IndexOfStep(static_cast<TStep*>(p));
        if (index >= 0)
            group->DeleteStep(index);
    }
    SelectedSteps.clear();
    RefreshStepList();
    RefreshGroupList();
}

void TMainForm::btnStepClearAllClick()
{
    TGroupQ7* group = GetCurrentGroup();
    if (!group || group->GetStepCount() == 0)
        return;
    if (AskYesNoCancel("clear all steps ?") != kAnswerYes)
        return;
    group->ClearSteps();
    RefreshStepList();
    RefreshGroupList();
}

void TMainForm::miStep_MoveUpClick()
{
    TGroupQ7* group = GetCurrentGroup();
    if (!group || GetSelectedSteps() == 0)
        return;
    std::vector<void*> moved = SelectedSteps;
    if (group->IndexOfStep(static_cast<TStep*>(moved.front())) <= 0)
        return;
    for (void* p : moved) {
        const int i = group->IndexOfStep(static_cast<TStep*>(p));
        if (i > 0)
            group->MoveStep(i, i - 1);
    }
    RefreshStepList();
    SelectNodes(VtStep, moved);
}

void TMainForm::miStep_MoveDownClick()
{
    TGroupQ7* group = GetCurrentGroup();
    if (!group || GetSelectedSteps() == 0)
        return;
    std::vector<void*> moved = SelectedSteps;
    const int last = group->IndexOfStep(static_cast<TStep*>(moved.back()));
    if (last < 0 || last >= group->GetStepCount() - 1)
        return;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const int i = group->IndexOfStep(static_cast<TStep*>(*it));
        if (i >= 0 && i < group->GetStepCount() - 1)
            group->MoveStep(i, i + 1);
    }
    RefreshStepList();
    SelectNodes(VtStep, moved);
}

// ---- enabling rules -----------------------------------------------------------

namespace {

// Whether the focused group can be previewed: the same rule for the group
// toolbar's play button and the group popup's play item.
bool CanPlayGroup(const TMainForm& f)
{
    if (!CurrentTrigger || !f.GetCurrentGroup())
        return false;
    if (PlayMode == pmKey || PlayMode == pmMatrix)
        return true;
    return (PlayMode == pmSBT || PlayMode == pmMP3) && CurrentTrigger->GetGroupCount() > 0;
}

// The same for the selected steps of the focused group.
bool CanPlaySteps(const TMainForm& f) { return f.GetCurrentGroup() && !f.VtStep->selectedItems().isEmpty(); }

} // namespace

void TMainForm::popGroupPopup()
{
    const bool editable = PlayMode == pmSBT || PlayMode == pmMP3;
    for (QAction* a : {miAddGroup, miAddMultiGroup, miDeleteGroup})
        a->setEnabled(editable);
    miPlayGroup->setEnabled(CanPlayGroup(*this));
    miStopPlay3->setEnabled(PlayWave16IsPlaying());
}

void TMainForm::popStepPopup()
{
    TGroupQ7* group = GetCurrentGroup();
    const bool host = IsHost(PlayMode);
    miStep_MoveUp->setVisible(!host);
    miStep_MoveDown->setVisible(!host);
    miStep_Insert->setEnabled(host ? group && group->GetStepCount() == 0 : true);
    miStep_MoveUp->setEnabled(group != nullptr);
    miStep_MoveDown->setEnabled(group != nullptr);
    miStep_Delete->setEnabled(group && group->GetStepCount() > 0);
    miStep_SwitchPin->setEnabled(StepPinsSwitchable() && FocusedStepPin() >= 0);
    miPlayStep->setEnabled(CanPlaySteps(*this));
    miStopPlay->setEnabled(PlayWave16IsPlaying());
}

void TMainForm::UpdateGroupToolbar()
{
    if (!IsBriskBuild)
        return;
    for (QToolButton* b : {btnGroupAdd, btnGroupInsert, btnGroupRemove, btnGroupClear})
        b->setEnabled(false);
    btnGroupPlay->setEnabled(CanPlayGroup(*this));
    btnGroupStop->setEnabled(PlayWave16IsPlaying());
    if ((PlayMode == pmSBT || PlayMode == pmMP3) && CurrentTrigger) {
        const bool canAdd = CurrentTrigger->CanAddGroup();
        btnGroupAdd->setEnabled(canAdd);
        btnGroupInsert->setEnabled(canAdd);
        if (CurrentTrigger->GetGroupCount() > 0) {
            btnGroupRemove->setEnabled(!VtGroup->selectedItems().isEmpty());
            btnGroupClear->setEnabled(true);
        }
    }
}

void TMainForm::UpdateStepToolbar()
{
    if (!IsBriskBuild)
        return;
    for (QToolButton* b : {btnStepAdd, btnStepInsert, btnStepClearAll, btnStepDelete, btnStepMoveUp, btnStepMoveDown,
                           btnStepPlay})
        b->setEnabled(false);
    btnStepStop->setEnabled(PlayWave16IsPlaying());
    TGroupQ7* group = GetCurrentGroup();
    if (!group)
        return;
    const bool selected = !VtStep->selectedItems().isEmpty();
    btnStepAdd->setEnabled(true);
    btnStepInsert->setEnabled(true);
    btnStepClearAll->setEnabled(group->GetStepCount() > 0);
    btnStepDelete->setEnabled(selected);
    btnStepMoveUp->setEnabled(group->GetStepCount() >= 2);
    btnStepMoveDown->setEnabled(group->GetStepCount() >= 2);
    btnStepPlay->setEnabled(CanPlaySteps(*this));
}

// ---- project options ----------------------------------------------------------

void TMainForm::SelectComboText(QComboBox* combo, const UnicodeString& text)
{
    if (text.empty())
        return;
    const QString wanted = Q(text);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).contains(wanted)) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(i);
            return;
        }
}

void TMainForm::CollectProjectOptions()
{
    if (IsBriskBuild)
        CollectOptionsBrisk();
    else
        CollectOptionsNormal();
}

namespace {

void ApplyLoudness(TQxOptions& o, const QComboBox* volume)
{
    const int index = volume->currentIndex();
    if (index == 0 || index == 1)
        o.Loudness = 1.0f;
    else if (index == 2)
        o.Loudness = 1.25f;
}

} // namespace

void TMainForm::CollectOptionsNormal()
{
    Project.CodeInfo[0] = Trimmed(cbBody->currentText());
    Project.CodeInfo[1] = Trimmed(cbMode->currentText());
    Project.CodeInfo[2] = Trimmed(cbKeyPattern->currentText());
    Project.CodeInfo[3] = Trimmed(cbVolume->currentText() + " Volume");
    Project.CodeInfo[4] = Trimmed(cbLVR->currentText());
    Project.CodeInfo[5] = Trimmed(Q(Project.Body));
    Project.DebounceMs = spinDebounce->value();
    Project.PwmDac = cxPWM->isChecked() ? 0 : 1;

    // Without a play mode the controls still reach the scratch block, which
    // decides the power-on row.
    TQxOptions noMode = ScratchOptions;
    TQxOptions& o = CurrentCoder ? CurrentCoder->Options : noMode;
    o.DebounceTime = spinDebounce->value();
    if (VolumeForm) {
        o.VolLevels = LevelOf(VolumeForm->cbLevels, 16);
        o.VolDefault = LevelOf(VolumeForm->cbDefault, o.VolLevels);
        o.VolWarp = VolumeForm->cxVolWarp->isChecked() ? 1 : 0;
    }
    o.VolCtrl = 0;
    o.HwACC.Enable = 1;
    o.RamCode.Enable = cxRamCode->isChecked() ? 1 : 0;
    o.ExtAmp = cxPWM->isChecked() ? 0 : 1;
    o.Pop = CfgForm && CfgForm->cxPowerOnPlay->isChecked() ? 1 : 0;
    o.PopLoop = PowerOnForm && PowerOnForm->cxLoop->isChecked() ? 1 : 0;
    o.SbtLoop = CfgForm && CfgForm->cxSbtLoop->isChecked() ? 1 : 0;
    o.AmpVolume = cbVolume->currentText().toStdString();
    o.Lvr = cbLVR->currentText().toStdString();
    ScratchOptions = o;
    ApplyLoudness(o, cbVolume);
}

void TMainForm::CollectOptionsBrisk()
{
    Project.CodeInfo[0] = Trimmed(cbBody->currentText());
    Project.CodeInfo[1] = Trimmed(cbMode->currentText());
    Project.CodeInfo[2] = Trimmed(cbKeyPattern->currentText());
    Project.PwmDac = 0;
    if (!OptionFrame)
        return;
    Project.CodeInfo[3] = Trimmed(OptionFrame->cbVolume->currentText() + " Volume");
    Project.CodeInfo[4] = Trimmed(OptionFrame->cbLVR->currentText());
    Project.CodeInfo[5] = Trimmed(Q(Project.Body));
    Project.DebounceMs = OptionFrame->spinDebounce->value();

    // Without a play mode the controls still reach the scratch block, which
    // decides the power-on row.
    TQxOptions noMode = ScratchOptions;
    TQxOptions& o = CurrentCoder ? CurrentCoder->Options : noMode;
    o.DebounceTime = OptionFrame->spinDebounce->value();
    o.VolLevels = LevelOf(OptionFrame->cbLevels, 16);
    o.VolDefault = LevelOf(OptionFrame->cbDefault, o.VolLevels);
    o.VolWarp = OptionFrame->cxVolWarp->isChecked() ? 1 : 0;
    o.VolCtrl = 0;
    o.HwACC.Enable = 1;
    o.RamCode.Enable = 0;
    o.ExtAmp = 0;
    o.Pop = OptionFrame->cxPowerOnPlay->isChecked() ? 1 : 0;
    o.PopLoop = 0;
    o.SbtLoop = 0;
    o.AmpVolume = OptionFrame->cbVolume->currentText().toStdString();
    o.Lvr = OptionFrame->cbLVR->currentText().toStdString();
    ScratchOptions = o;
    ApplyLoudness(o, OptionFrame->cbVolume);
}

// Values of the option controls, kept by the controls they belong to.
struct TOptionControlState {
    struct Combo {
        QPointer<QComboBox> box;
        QStringList items;
        int index = -1;
    };
    struct Check {
        QPointer<QCheckBox> box;
        bool on = false;
    };
    struct Spin {
        QPointer<QSpinBox> box;
        int value = 0;
    };
    std::vector<Combo> combos;
    std::vector<Check> checks;
    std::vector<Spin> spins;
};

void TMainForm::RememberStartOptions()
{
    auto state = std::make_shared<TOptionControlState>();
    auto combo = [&](QComboBox* box) {
        if (!box)
            return;
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        state->combos.push_back({box, items, box->currentIndex()});
    };
    auto check = [&](QCheckBox* box) {
        if (box)
            state->checks.push_back({box, box->isChecked()});
    };
    auto spin = [&](QSpinBox* box) {
        if (box)
            state->spins.push_back({box, box->value()});
    };
    spin(spinDebounce);
    combo(cbVolume);
    combo(cbLVR);
    for (QCheckBox* box : {cxPWM, cxDAC, cxRamCode})
        check(box);
    if (VolumeForm) {
        combo(VolumeForm->cbLevels);
        combo(VolumeForm->cbDefault);
        check(VolumeForm->cxVolWarp);
    }
    if (CfgForm) {
        check(CfgForm->cxPowerOnPlay);
        check(CfgForm->cxSbtLoop);
    }
    if (PowerOnForm) {
        check(PowerOnForm->cxOnce);
        check(PowerOnForm->cxLoop);
    }
    if (OptionFrame) {
        spin(OptionFrame->spinDebounce);
        combo(OptionFrame->cbLevels);
        combo(OptionFrame->cbDefault);
        check(OptionFrame->cxVolWarp);
        check(OptionFrame->cxPowerOnPlay);
        combo(OptionFrame->cbVolume);
        combo(OptionFrame->cbLVR);
    }
    StartOptions = state;
}

void TMainForm::RestoreStartOptions()
{
    if (!StartOptions)
        return;
    // The controls' change handlers are the user's: the power-on boxes would
    // add or delete the power-on groups, the paired boxes answer each other.
    for (const auto& c : StartOptions->combos) {
        if (!c.box)
            continue;
        const QSignalBlocker block(c.box.data());
        QStringList items;
        for (int i = 0; i < c.box->count(); ++i)
            items << c.box->itemText(i);
        if (items != c.items) {
            c.box->clear();
            c.box->addItems(c.items);
        }
        c.box->setCurrentIndex(c.index);
    }
    for (const auto& c : StartOptions->checks)
        if (c.box)
            SetChecked(c.box, c.on);
    for (const auto& s : StartOptions->spins) {
        if (!s.box)
            continue;
        const QSignalBlocker block(s.box.data());
        s.box->setValue(s.value);
    }
}

void TMainForm::ShowProjectOptions()
{
    // A value the project does not set shows as in a new window.
    RestoreStartOptions();
    if (!CurrentCoder)
        return;
    const TQxOptions& o = CurrentCoder->Options;
    if (IsBriskBuild) {
        if (!OptionFrame)
            return;
        {
            const QSignalBlocker block(OptionFrame->spinDebounce);
            OptionFrame->spinDebounce->setValue(o.DebounceTime);
        }
        OptionFrame->SetVolume(o.VolLevels, o.VolDefault);
        SetChecked(OptionFrame->cxVolWarp, o.VolWarp != 0);
        SetChecked(OptionFrame->cxPowerOnPlay, o.Pop != 0);
        SelectComboText(OptionFrame->cbVolume, o.AmpVolume);
        SelectComboText(OptionFrame->cbLVR, o.Lvr);
        return;
    }
    {
        const QSignalBlocker block(spinDebounce);
        spinDebounce->setValue(o.DebounceTime);
    }
    if (VolumeForm) {
        VolumeForm->SetVolume(o.VolLevels, o.VolDefault);
        SetChecked(VolumeForm->cxVolWarp, o.VolWarp != 0);
    }
    if (CfgForm) {
        SetChecked(CfgForm->cxPowerOnPlay, o.Pop != 0);
        SetChecked(CfgForm->cxSbtLoop, o.SbtLoop != 0);
    }
    if (PowerOnForm) {
        SetChecked(PowerOnForm->cxLoop, o.PopLoop != 0);
        SetChecked(PowerOnForm->cxOnce, o.PopLoop == 0);
    }
    SelectComboText(cbVolume, o.AmpVolume);
    SelectComboText(cbLVR, o.Lvr);
    SetChecked(cxDAC, o.ExtAmp != 0);
    SetChecked(cxPWM, o.ExtAmp == 0);
}

void TMainForm::btnConfigClick()
{
    if (!CfgForm)
        return;
    CfgForm->move(btnConfig->mapToGlobal(QPoint(btnConfig->width() + 2, 0)));
    CfgForm->exec();
}
