// Section list, preview player and mute-section dialog.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QBoxLayout>
#include <QLayout>
#include <QSpacerItem>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "audio/lib_playwave16.h"
#include "base/appnames.h"
#include "base/largefile.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "base/utilities.h"
#include "controls/slprogressbar.h"
#include "controls/userdrawpanel.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/group.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/addmutestepwin.h"
#include "ui/changesectwin.h"
#include "ui/iocfgfrm.h"
#include "ui/mainwin.h"
#include "ui/silencefrm.h"
#include "ui/uievents.h"
#include "ui/underconstructionwin.h"

TSect* CurrentSection = nullptr;
TSect* PlayingSection = nullptr;

namespace {

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

TSect* SectOf(const QTreeWidgetItem* node) { return static_cast<TSect*>(ItemPointerOf(node)); }

bool InTable(const TSect* sect) { return sect && SectTab.IndexOf(sect) >= 0; }

// The list's columns: 0 name, 1 size, 2 source rate, 3 play rate, 4 codec,
// 5 share of the chip memory, 6 location, 7 the blank filler.
constexpr int kSectColumns = 8;
constexpr int kFillerColumn = 7;
constexpr int kRowHeight = 24;

Qt::Alignment CellAlignment(int column)
{
    switch (column) {
    case 1:
    case 2:
    case 3:
    case 5:
        return Qt::AlignRight | Qt::AlignVCenter;
    case 4:
    case 6:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Draws every cell from the section table as it is now, in the colour of its
// location, with grid lines; rows are 24 pixels high.
class TSectionDelegate : public QStyledItemDelegate {
public:
    TSectionDelegate(TMainForm* form, QTreeWidget* tree) : QStyledItemDelegate(tree), form_(form), tree_(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(QColor(224, 224, 224));
        const QRect r = option.rect;
        painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(kRowHeight);
        return s;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The list outlives the main-window part of the window while it is
        // being destroyed.
        TMainForm* form = qobject_cast<TMainForm*>(form_);
        if (!form)
            return;
        QTreeWidgetItem* node = tree_->topLevelItem(index.row());
        option->text = Q(form->VtSectionGetText(node, index.column()));
        option->displayAlignment = CellAlignment(index.column());
        const QColor colour = form->VtSectionTextColor(node);
        option->palette.setColor(QPalette::Text, colour);
        option->palette.setColor(QPalette::HighlightedText, colour);
        // A light selection, so the location colours stay readable on it
        // (set here: style sheets above the list replace its palette).
        option->palette.setColor(QPalette::Active, QPalette::Highlight, QColor(204, 228, 247));
        option->palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(217, 217, 217));
    }

private:
    QObject* form_;
    QTreeWidget* tree_;
};

// Mouse presses and releases on the list, the list losing the focus, and the
// in-place editor's drop-down closing.
class TSectionEvents : public QObject {
public:
    explicit TSectionEvents(TMainForm* form) : QObject(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While the window is being destroyed its lists still send events;
        // by then it is no longer a main window.
        TMainForm* form = qobject_cast<TMainForm*>(parent());
        if (!form)
            return false;
        QTreeWidget* list = form->VtSection;
        if (watched == list->viewport()) {
            if (event->type() == QEvent::MouseButtonPress) {
                const auto* m = static_cast<QMouseEvent*>(event);
                if (m->button() == Qt::LeftButton)
                    form->VtSectionMouseDown(m->position().toPoint());
                // The next click starts with the editor hidden.
                form->cbType->hide();
            } else if (event->type() == QEvent::MouseButtonRelease) {
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                    form->VtSectionClick();
            }
        } else if (watched == list && event->type() == QEvent::KeyPress) {
            return form->VtSectionKeyDown(static_cast<QKeyEvent*>(event));
        } else if (watched == list && event->type() == QEvent::FocusOut) {
            // The editor is the list's own child, and a popup menu comes back:
            // neither takes the focus away from the list.
            const auto* f = static_cast<QFocusEvent*>(event);
            QWidget* now = QApplication::focusWidget();
            const bool inside = now && (now == list || list->isAncestorOf(now));
            if (f->reason() != Qt::PopupFocusReason && !inside)
                form->VtSectionExit();
        } else if (event->type() == QEvent::Hide && watched != list) {
            form->cbTypeCloseUp();
        }
        return false;
    }
};

// Stops the current output only; the play list stays (the next entry of a
// list starts this way).
void StopOutput(TMainForm& form)
{
    form.RemainingSamples = 0;
    if (PlayWave16IsPlaying())
        PlayWave16Stop();
}

QAction* PopupItem(QMenu* menu, const char* name, const char* text)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

} // namespace

// ---- set-up -------------------------------------------------------------------

void TMainForm::InitSectionPart()
{
    VtSection->setItemDelegate(new TSectionDelegate(this, VtSection));
    // The header sorts the table itself; the view's own sorting stays off
    // (turning it off makes the header unclickable, so that comes first).
    VtSection->setSortingEnabled(false);
    VtSection->header()->setDefaultAlignment(Qt::AlignCenter);
    VtSection->header()->setSectionsClickable(true);
    VtSection->header()->setMinimumHeight(kRowHeight);
    VtSection->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VtSection, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        popSectionPopup();
        popSection->exec(VtSection->viewport()->mapToGlobal(pos));
    });
    connect(VtSection->header(), &QHeaderView::sectionClicked, this, &TMainForm::VtSectionHeaderClick);
    connect(VtSection->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                VtSectionFocusChanged(VtSection->topLevelItem(current.row()), current.column());
            });
    connect(VtSection->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!SectListUpdating)
            UpdateSectionToolbar();
    });

    auto* events = new TSectionEvents(this);
    VtSection->viewport()->installEventFilter(events);
    VtSection->installEventFilter(events);
    // The drop-down of the editor is a window of its own; its hiding is the
    // close-up.
    cbType->view()->window()->installEventFilter(events);
    // With a border of its own the box is drawn in exactly this colour.
    cbType->setStyleSheet("QComboBox#cbType { background-color: rgb(191, 207, 249); "
                          "border: 1px solid rgb(128, 128, 128); padding-left: 3px; }");
    connect(cbType, &QComboBox::activated, this, &TMainForm::cbTypeChange);

    // Popup menu of the customer edition.
    miPlay = PopupItem(popSection, "miPlay", "Play");
    miStop = PopupItem(popSection, "miStop", "Stop");
    miDelSect = PopupItem(popSection, "miDelSect", "Remove");
    miClearSect = PopupItem(popSection, "miClearSect", "Remove All");
    miReplaceSect = PopupItem(popSection, "miReplaceSect", "Modify Path");
    popSection->addSeparator();
    miUseAD5 = PopupItem(popSection, "miUseAD5", "Use AD5 Codec");
    miUseAD6 = PopupItem(popSection, "miUseAD6", "Use AD6 Codec");
    miUseAD8 = PopupItem(popSection, "miUseAD8", "Use AD8 Codec");
    miUsePCM10 = PopupItem(popSection, "miUsePCM10", "Use PCM10 Codec");
    miUsePCM12 = PopupItem(popSection, "miUsePCM12", "Use PCM16 Codec");
    miUseWAVformat = PopupItem(popSection, "miUseWAVformat", "Use WAV format");
    miUseAD8->setVisible(false);
    miUseWAVformat->setVisible(false);
    // What a double click and a click on a cell do, for the keyboard's user;
    // the keys are named beside them.
    popSection->addSeparator();
    miAddSectStep = PopupItem(popSection, "miAddSectStep", "Add as Step\tEnter");
    miEditSectCell = PopupItem(popSection, "miEditSectCell", "Change Cell\tF2");
    connect(miAddSectStep, &QAction::triggered, this, &TMainForm::VtSectionDblClick);
    connect(miEditSectCell, &QAction::triggered, this, &TMainForm::VtSectionEditFocusedCell);
    connect(miPlay, &QAction::triggered, this, &TMainForm::miPlayClick);
    connect(miStop, &QAction::triggered, this, &TMainForm::miStopClick);
    connect(miDelSect, &QAction::triggered, this, &TMainForm::miDelSectClick);
    connect(miClearSect, &QAction::triggered, this, &TMainForm::miClearSectClick);
    connect(miReplaceSect, &QAction::triggered, this, &TMainForm::miReplaceSectClick);
    // The popup's codec items work on what the popup collected when it opened.
    const std::pair<QAction*, int> popupCodecs[] = {
        {miUseAD5, stAD5}, {miUseAD6, stAD6}, {miUseAD8, stAD8}, {miUsePCM10, stPCM10}, {miUsePCM12, stPCM12}};
    for (const auto& [action, codec] : popupCodecs)
        connect(action, &QAction::triggered, this, [this, codec = codec] { SetSelectedCodec(codec); });
    connect(miUseWAVformat, &QAction::triggered, this, &TMainForm::ShowUnderConstruction);

    // Toolbar (Brisk edition) and the two large buttons (customer edition).
    connect(btnAddWave, &QPushButton::clicked, this, &TMainForm::btnAddWaveClick);
    connect(btnAddSilence, &QPushButton::clicked, this, &TMainForm::btnAddSilenceClick);
    connect(btnAddWave2, &QToolButton::clicked, this, &TMainForm::btnAddWave2Click);
    connect(btnAddMute, &QToolButton::clicked, this, &TMainForm::btnAddMuteClick);
    connect(btnRemove, &QToolButton::clicked, this, &TMainForm::miDelSectClick);
    connect(btnRemoveAll, &QToolButton::clicked, this, &TMainForm::miClearSectClick);
    connect(btnReplaceVoice, &QToolButton::clicked, this, &TMainForm::miReplaceSectClick);
    connect(btnSectPlay, &QToolButton::clicked, this, &TMainForm::btnSectPlayClick);
    connect(btnSectStop, &QToolButton::clicked, this, &TMainForm::miStopClick);
    connect(btnMoveUp_Sect, &QToolButton::clicked, this, &TMainForm::btnMoveUp_SectClick);
    connect(btnMoveDn_Sect, &QToolButton::clicked, this, &TMainForm::btnMoveDn_SectClick);
    // The toolbar's codec buttons collect the selection afresh.
    const std::pair<QToolButton*, int> barCodecs[] = {{btnAD4, stAD4},   {btnAD5, stAD5},     {btnAD6, stAD6},
                                                      {btnAD8, stAD8},   {btnPCM8, stPCM8},   {btnPCM10, stPCM10},
                                                      {btnPCM12, stPCM12}, {btnWAV, stWave}};
    for (const auto& [button, codec] : barCodecs)
        connect(button, &QToolButton::clicked, this, [this, codec = codec] {
            GetSelectedSectionsForEdit(VtSection, EditSections);
            SetSelectedCodec(codec);
        });
    connect(cbSpace, &QComboBox::activated, this, &TMainForm::cbSpaceChange);

    // The play and stop buttons of the group and step lists run the preview.
    connect(btnStepPlay, &QToolButton::clicked, this, &TMainForm::miPlayStepClick);
    connect(btnGroupPlay, &QToolButton::clicked, this, &TMainForm::miPlayGroupClick);
    connect(btnStepStop, &QToolButton::clicked, this, &TMainForm::miStopClick);
    connect(btnGroupStop, &QToolButton::clicked, this, &TMainForm::miStopClick);
    connect(PlayerTimer, &QTimer::timeout, this, &TMainForm::PlayerTimerTimer);
    EnableStopButtons(false);

    Panel_Usage->OnUserPaint = [this](TUserDrawPanel*, QPainter& canvas) { Panel_UsageUserPaint(canvas); };
    // The open and build buttons, on their row below the usage text, stand
    // clear of the text's end where there is room; the room they leave never
    // adds to what the right half needs, so the text never moves the split.
    if (auto* row = qobject_cast<QBoxLayout*>(Panel_Commands->layout())) {
        UsageTextSpace = new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum);
        row->insertSpacerItem(0, UsageTextSpace);
    }

    // The silence popup floats over the list instead of taking a row of its own.
    if (QLayout* l = RsPanel_Sect->layout())
        l->removeWidget(Panel_Silence);
    Panel_Silence->setFrameShape(QFrame::Panel);
}

// ---- the list -------------------------------------------------------------------

void TMainForm::SetupSectionColumns()
{
    VtSection->setColumnHidden(6, !(IsBriskBuild && Project.FlashSize != 0));
}

void TMainForm::RefreshSectionList()
{
    std::vector<void*> keep;
    GetSelectedItems(VtSection, keep);
    QTreeWidgetItem* current = nullptr;
    {
        const bool wasUpdating = SectListUpdating;
        SectListUpdating = true;
        VtSection->setUpdatesEnabled(false);
        // The nodes go; nothing may keep pointing at them.
        SectEditNode = nullptr;
        EditSections.clear();
        VtSection->clear();
        SetupSectionColumns();
        const int filter = IsControlVisible(cbSpace) ? cbSpace->currentIndex() : 0;
        for (const auto& owned : SectTab.Sections) {
            TSect* sect = owned.get();
            if ((filter == 1 && sect->Location != slOTP) || (filter == 2 && sect->Location != slFlash))
                continue;
            auto* node = new QTreeWidgetItem(VtSection);
            SetItemPointer(node, sect);
            node->setText(0, Q(sect->GetName()));
            for (int c = 1; c < kSectColumns; ++c)
                node->setText(c, Q(VtSectionGetText(node, c)));
            if (sect == CurrentSection)
                current = node;
        }
        FitColumnsToText(VtSection);
        SelectNodes(VtSection, keep);
        VtSection->setUpdatesEnabled(true);
        SectListUpdating = wasUpdating;
    }
    if (current) {
        const QModelIndex index = VtSection->indexFromItem(current, std::max(0, SectEditColumn));
        VtSection->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        VtSection->scrollToItem(current);
    }
    VtSection->viewport()->update();
}

UnicodeString TMainForm::VtSectionGetText(QTreeWidgetItem* node, int column)
{
    TSect* sect = SectOf(node);
    if (!InTable(sect))
        return UnicodeString();
    const bool mute = sect->Codec == stMute;
    switch (column) {
    case 0:
        return node->text(0).toStdString();
    case 1:
        return mute ? "0" : FormatThousands(sect->Size);
    case 2:
        return mute ? " - " : FormatThousands(static_cast<int>(sect->SourceWave.GetSampleRate()));
    case 3:
        return mute ? " - " : FormatThousands(sect->PlayRate);
    case 4:
        return GetCodecName(sect->Codec);
    case 5:
        return sect->GetPercentText();
    case 6:
        return GetLocationName(sect->Location);
    default:
        return " ";
    }
}

QColor TMainForm::VtSectionTextColor(QTreeWidgetItem* node)
{
    TSect* sect = SectOf(node);
    const bool flash = InTable(sect) && sect->Location == slFlash;
    if (node && node == VtSection->currentItem())
        return flash ? QColor(50, 155, 0) : QColor(Qt::blue);
    return flash ? QColor(0, 128, 128) : QColor(Qt::black);
}

void TMainForm::GetSelectedSections() { GetSelectedItems(VtSection, SelectedSections); }

int TMainForm::GetSelectedSectionsForEdit(QTreeWidget* tree, std::vector<QTreeWidgetItem*>& nodes)
{
    nodes.clear();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->isSelected())
            nodes.push_back(tree->topLevelItem(i));
    return static_cast<int>(nodes.size());
}

TSect* TMainForm::GetFocusedSection()
{
    TSect* sect = SectOf(VtSection->currentItem());
    return InTable(sect) && sect->Codec != stMute ? sect : nullptr;
}

void TMainForm::cbSpaceChange() { RefreshSectionList(); }

// ---- adding ---------------------------------------------------------------------

void TMainForm::btnAddWaveClick()
{
    Panel_Silence->hide();
    TFileDialogSpec spec;
    spec.Title = "Add Wave Files";
    spec.Filter = "Wave Files|*.wav";
    spec.DefaultExt = ".wav";
    spec.Multiple = true;
    spec.InitialDir = RegReadAppString(AppTitle, "WavePath", "");
    if (spec.InitialDir.empty())
        spec.InitialDir = AppDir;
    const std::vector<UnicodeString> files = UiSeams().Files->OpenFiles(this, spec);
    if (files.empty())
        return;
    RegWriteAppString(AppTitle, "WavePath", std::filesystem::absolute(files.front()).parent_path().string() + "/");

    UnicodeString errors;
    std::vector<void*> added;
    {
        TResampleAction resampling(this);
        for (const UnicodeString& file : files) {
            TSect* sect = SectTab.AddSection(DefaultCodec, file, slOTP, 0, 0);
            // A clip a resampling lock refused is not added: another program
            // held the lock, nothing is wrong with the clip, and adding it
            // again later does it right. The box below names it.
            if (sect && sect->LockRefused()) {
                SectTab.DeleteSection(sect);
                sect = nullptr;
                CurrentSection = nullptr;
                continue;
            }
            CurrentSection = sect;
            if (!sect) {
                errors += SectTab.LastError + "\n";
                continue;
            }
            if (Project.FlashSize > 0 && cbSpace->currentIndex() == 2)
                sect->SetLocation(slFlash);
            added.push_back(sect);
        }
        // The clips a lock refused, each named once.
        if (const std::string refusal = resampling.Refusal(); !refusal.empty())
            errors += refusal + "\n";
        RefreshSectionList();
        SelectNodes(VtSection, added);
        UpdateUsage();
    }
    if (!errors.empty())
        ShowError(errors);
}

void TMainForm::btnAddWave2Click()
{
    btnAddWaveClick();
    UpdateSectionToolbar();
}

void TMainForm::btnAddSilenceClick()
{
    if (Panel_Silence->isVisible()) {
        Panel_Silence->hide();
        return;
    }
    const QSize hint = Panel_Silence->sizeHint();
    const int width = std::min(std::max(hint.width(), 360), std::max(VtSection->width(), hint.width()));
    Panel_Silence->setGeometry(VtSection->x(), VtSection->y() + 32, width, hint.height());
    Panel_Silence->raise();
    Panel_Silence->show();
    if (SilenceFrame)
        SilenceFrame->edMS->setFocus();
}

void TMainForm::btnAddMuteClick()
{
    if (!AddMuteStepForm)
        return;
    if (AddMuteStepForm->exec() != kAnswerCancel)
        UpdateSectionToolbar();
}

void TMainForm::OnSilenceSet()
{
    const int length = SilenceFrame ? SilenceFrame->Length : TSilenceFrame::MinLength;
    TSect* sect = SectTab.AddSection(stMute, UnicodeString(), slOTP, 0, length);
    if (!sect) {
        ShowError(SectTab.LastError);
        return;
    }
    RefreshSectionList();
    SelectNodes(VtSection, {sect});
}

// ---- replace, codec, remove -----------------------------------------------------

void TMainForm::miReplaceSectClick()
{
    if (GetSelectedSectionsForEdit(VtSection, EditSections) != 1 || !ChangeSectForm)
        return;
    TSect* sect = SectOf(EditSections.front());
    // A silence has no file to replace.
    if (!InTable(sect) || sect->Codec == stMute)
        return;
    ChangeSectForm->edOld->setText(Q(sect->SourcePath));
    ChangeSectForm->edNew->setText(QString());
    if (ChangeSectForm->exec() != kAnswerOk)
        return;
    // The dialog ran its own loop: look again before using the section.
    if (!InTable(sect))
        return;
    bool replaced;
    {
        TResampleAction resampling(this);
        replaced = SectTab.ReplaceFile(sect, ChangeSectForm->edNew->text().trimmed().toStdString());
    }
    if (!replaced)
        ShowError(SectTab.LastError);
    RefreshSectionList();
    RefreshStepList();
    UpdateUsage();
    RefreshGroupList();
}

void TMainForm::SetSelectedCodec(int codec)
{
    UnicodeString refused;
    for (QTreeWidgetItem* node : EditSections) {
        TSect* sect = SectOf(node);
        if (!InTable(sect) || sect->Codec == stMute)
            continue;
        // The flash image holds encoded voices only: such a section keeps its codec.
        if (sect->Location == slFlash && !CodecFitsFlash(codec)) {
            refused += (refused.empty() ? "" : "\n") + FlashCodecRefusal(*sect, codec);
            continue;
        }
        sect->SetCodec(codec);
    }
    RefreshSectionList();
    UpdateUsage();
    RefreshStepList();
    if (!refused.empty())
        ShowError(refused);
}

void TMainForm::ShowUnderConstruction()
{
    if (UnderConstructionForm)
        UnderConstructionForm->exec();
}

namespace {

// Removes one section unless it is playing; answers the error text otherwise.
UnicodeString RemoveOneSection(TSect* sect)
{
    if (!InTable(sect))
        return UnicodeString();
    if (sect == PlayingSection)
        return "cannot remove the playing section : " + sect->GetName();
    TriggerTab.RemoveSection(sect);
    if (CurrentSection == sect)
        CurrentSection = nullptr;
    SectTab.DeleteSection(sect);
    return UnicodeString();
}

} // namespace

void TMainForm::miDelSectClick()
{
    GetSelectedSectionsForEdit(VtSection, EditSections);
    const std::vector<QTreeWidgetItem*> nodes = EditSections;
    for (QTreeWidgetItem* node : nodes) {
        const UnicodeString error = RemoveOneSection(SectOf(node));
        if (!error.empty())
            ShowError(error);
    }
    RefreshSectionList();
    RefreshStepList();
    UpdateUsage();
    RefreshGroupList();
    UpdateSectionToolbar();
}

void TMainForm::miClearSectClick()
{
    if (AskYesNoCancel("Clear All Sections ?") != kAnswerYes)
        return;
    for (int i = SectTab.GetCount() - 1; i >= 0; --i) {
        const UnicodeString error = RemoveOneSection(SectTab.GetSection(i));
        if (!error.empty())
            ShowError(error);
    }
    RefreshSectionList();
    RefreshStepList();
    UpdateUsage();
    RefreshGroupList();
    UpdateSectionToolbar();
}

// ---- order ----------------------------------------------------------------------

void TMainForm::btnMoveUp_SectClick() { MoveSelectedSections(true); }

void TMainForm::btnMoveDn_SectClick() { MoveSelectedSections(false); }

void TMainForm::MoveSelectedSections(bool up)
{
    std::vector<void*> moved;
    QTreeWidgetItem* previous = nullptr; // the last unselected row passed in the walk
    const int count = VtSection->topLevelItemCount();
    for (int k = 0; k < count; ++k) {
        QTreeWidgetItem* node = VtSection->topLevelItem(up ? k : count - 1 - k);
        if (!node->isSelected()) {
            previous = node;
            continue;
        }
        // A selected row at the end it moves towards: nothing moves at all.
        if (!previous)
            return;
        TSect* sect = SectOf(node);
        SectTab.MoveSection(SectTab.IndexOf(sect), SectTab.IndexOf(SectOf(previous)));
        moved.push_back(sect);
    }
    RefreshSectionList();
    SelectNodes(VtSection, moved);
}

int TMainForm::VtSectionCompareNodes(TSect* a, TSect* b, int column)
{
    if (!a || !b)
        return 0;
    auto number = [column](TSect* s) -> int64_t {
        if (s->Codec == stMute)
            return 0;
        switch (column) {
        case 1:
        case 5:
            return s->Size;
        case 2:
            return s->SourceWave.GetSampleRate();
        case 3:
            return s->PlayRate;
        default:
            return 0;
        }
    };
    switch (column) {
    case 0:
        return QString::localeAwareCompare(Q(a->GetName()), Q(b->GetName()));
    case 4:
        return QString::localeAwareCompare(Q(GetCodecName(a->Codec)), Q(GetCodecName(b->Codec)));
    case 6:
        return QString::localeAwareCompare(Q(GetLocationName(a->Location)), Q(GetLocationName(b->Location)));
    case 1:
    case 2:
    case 3:
    case 5: {
        const int64_t d = number(a) - number(b);
        return d < 0 ? -1 : d > 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

void TMainForm::VtSectionHeaderClick(int column)
{
    QHeaderView* header = VtSection->header();
    QTreeWidgetItem* titles = VtSection->headerItem();
    for (int c = 0; c < VtSection->columnCount(); ++c)
        titles->setTextAlignment(c, c == column ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    // The header flips its own indicator on a click; the sort state is ours
    // and the indicator is set from it.
    if (column < 0 || column > 6) {
        SectSortColumn = -1;
        header->setSortIndicator(-1, Qt::AscendingOrder);
        FitColumnsToText(VtSection);
        return;
    }
    if (!header->isSortIndicatorShown() || SectSortColumn != column) {
        header->setSortIndicatorShown(true);
        SectSortColumn = column;
        SectSortDescending = false;
    } else {
        SectSortDescending = !SectSortDescending;
    }
    header->setSortIndicator(column, SectSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    const bool descending = SectSortDescending;

    // Sort the rows themselves; equal rows keep their order.
    std::vector<QTreeWidgetItem*> nodes;
    std::vector<QTreeWidgetItem*> selected;
    const bool wasUpdating = SectListUpdating;
    SectListUpdating = true;
    QTreeWidgetItem* focused = VtSection->currentItem();
    const int focusedColumn = VtSection->currentColumn();
    while (VtSection->topLevelItemCount() > 0) {
        QTreeWidgetItem* node = VtSection->topLevelItem(0);
        if (node->isSelected())
            selected.push_back(node);
        nodes.push_back(VtSection->takeTopLevelItem(0));
    }
    std::stable_sort(nodes.begin(), nodes.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int order = VtSectionCompareNodes(SectOf(a), SectOf(b), column);
        return descending ? order > 0 : order < 0;
    });
    for (QTreeWidgetItem* node : nodes)
        VtSection->addTopLevelItem(node);
    for (QTreeWidgetItem* node : selected)
        node->setSelected(true);
    SectEditNode = nullptr;
    SectListUpdating = wasUpdating;
    if (focused)
        VtSection->selectionModel()->setCurrentIndex(VtSection->indexFromItem(focused, std::max(0, focusedColumn)),
                                                     QItemSelectionModel::NoUpdate);
    ApplySectionSortOrder();
    FitColumnsToText(VtSection);
}

void TMainForm::ApplySectionSortOrder()
{
    SectTab.ResetOrderMarks();
    std::vector<TSect*> order;
    for (int i = 0; i < VtSection->topLevelItemCount(); ++i) {
        TSect* sect = SectOf(VtSection->topLevelItem(i));
        if (!InTable(sect))
            continue;
        sect->OrderMark = static_cast<int32_t>(order.size());
        order.push_back(sect);
    }
    SectTab.ApplyOrder(order);
}

// ---- in-place editor --------------------------------------------------------------

void TMainForm::VtSectionMouseDown(const QPoint& pos) { SectEditNode = VtSection->itemAt(pos); }

void TMainForm::VtSectionFocusChanged(QTreeWidgetItem* node, int column)
{
    if (SectListUpdating)
        return;
    SectEditNode = node;
    SectEditColumn = column;
    UpdateSectionToolbar();
}

void TMainForm::VtSectionClick()
{
    if (IoCfgFrame)
        PostUiMessage(IoCfgFrame, UM_IOCFG_HIDE_EDITOR);
    cbType->hide();
    const int column = SectEditColumn;
    if (!SectionCellEditable(column))
        return;
    if (!SectEditNode) {
        UpdateSectionToolbar();
        return;
    }
    TSect* sect = SectOf(SectEditNode);
    if (!InTable(sect))
        return;
    CurrentSection = sect;
    if (sect->Codec == stMute)
        return;

    cbType->clear();
    int index = -1;
    if (column == 4) {
        std::vector<const char*> keys = {"codec.ad5", "codec.ad6", "codec.ad8", "codec.pcm8", "codec.pcm10",
                                         "codec.pcm12"};
        if (!IsBriskBuild)
            keys.erase(keys.begin() + 3);
        const QString name = Q(GetCodecName(sect->Codec));
        for (const char* key : keys) {
            const QString text = Q(MsgMap.Texts[key]);
            if (index < 0 && text.compare(name, Qt::CaseInsensitive) == 0)
                index = cbType->count();
            cbType->addItem(text);
        }
    } else if (column == 3) {
        index = 0;
        for (const int* rate = PlayRates; *rate > 0; ++rate) {
            if (*rate == sect->PlayRate)
                index = cbType->count();
            cbType->addItem(QString::number(*rate));
        }
    } else if (IsBriskBuild) {
        cbType->addItems({"OTP", "Flash"});
        index = cbType->findText(Q(GetLocationName(sect->Location)));
    }
    cbType->setCurrentIndex(index);

    const QRect row = VtSection->visualItemRect(SectEditNode);
    const QRect cell(VtSection->header()->sectionViewportPosition(column), row.top(),
                     VtSection->header()->sectionSize(column), row.height());
    // The cell, widened where it is too narrow for the items beside the
    // list's arrow.
    cbType->setGeometry(cell.adjusted(0, 0, std::max(0, ComboWidthForItems(cbType) - cell.width()), 0));
    cbType->raise();
    cbType->show();
    SectEditSection = sect;
}

void TMainForm::cbTypeChange()
{
    TSect* sect = SectEditSection;
    if (!InTable(sect))
        return;
    const QString text = cbType->currentText().trimmed();
    switch (SectEditColumn) {
    case 3:
        // The resampling is slow: it runs once the drop-down has closed.
        PostUiMessage(this, UM_SECT_PLAYRATE_SET, reinterpret_cast<std::uintptr_t>(sect),
                      StrToIntAuto(text.toStdString()));
        break;
    case 4: {
        const TSectType codec = GetCodecIndex(text.toLower().toStdString());
        // A text that names no codec must not turn a clip into a silence.
        if (codec != stMute && codec != stNone)
            sect->SetCodec(codec);
        break;
    }
    case 6: {
        const TSectLocation location = GetLocationIndex(text.toLower().toStdString());
        if (location == slFlash && !CodecFitsFlash(sect->Codec)) {
            // The refusal must not leave the editor showing "Flash".
            HideSectionEditor();
            ShowError(FlashCodecRefusal(*sect, sect->Codec));
            return;
        }
        sect->SetLocation(location);
        break;
    }
    default:
        break;
    }
    RefreshSectionList();
    UpdateUsage();
    RefreshStepList();
}

void TMainForm::cbTypeCloseUp() { PostUiMessage(this, UM_SECT_EDITOR_HIDE); }

void TMainForm::VtSectionExit() { PostUiMessage(this, UM_SECT_EDITOR_HIDE); }

void TMainForm::OnSectEditorHide() { HideSectionEditor(); }

void TMainForm::HideSectionEditor() { HideEditorKeepingFocus(cbType, VtSection); }

bool TMainForm::SectionCellEditable(int column) const
{
    return column == 3 || column == 4 || (column == 6 && Project.FlashSize != 0);
}

void TMainForm::VtSectionEditFocusedCell()
{
    EditFocusedCell(VtSection, SectEditNode, SectEditColumn, &TMainForm::VtSectionClick, cbType);
}

bool TMainForm::VtSectionKeyDown(const QKeyEvent* key)
{
    if (ListKey(VtSection, key))
        return true;
    if (IsActivationKey(key, true)) {
        VtSectionDblClick();
        return true;
    }
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_F2:
        VtSectionEditFocusedCell();
        return true;
    case Qt::Key_Delete:
        if (!IsBriskBuild || btnRemove->isEnabled())
            miDelSectClick();
        return true;
    case Qt::Key_Insert:
        if (IsBriskBuild) {
            if (btnAddWave2->isEnabled())
                btnAddWave2Click();
        } else {
            btnAddWaveClick();
        }
        return true;
    default:
        return false;
    }
}

void TMainForm::OnSectPlayRateSet(TSect* sect, int rate)
{
    if (!InTable(sect))
        return;
    UnicodeString refusal;
    {
        TResampleAction resampling(this);
        QCoreApplication::processEvents();
        // What just ran may have removed the section.
        if (!InTable(sect))
            return;
        if (!sect->SetPlayRate(rate))
            refusal = sect->GetName() + " : " + sect->LastError;
    }
    RefreshSectionList();
    UpdateUsage();
    RefreshStepList();
    if (!refusal.empty())
        ShowError(refusal);
}

// ---- usage and command states -------------------------------------------------

void TMainForm::UpdateUsage()
{
    const int memory = Project.MemorySize;
    UsageText[0] = FormatThousands(memory);
    const int used = SectTab.GetOtpSize() + (CurrentModeSrc ? CurrentModeSrc->CodeSize : 0);
    UsageText[1] = FormatThousands(used);
    if (memory > 0) {
        RomUsagePercent = static_cast<float>(used) * 100.0f / static_cast<float>(memory);
        UsageText[2] = " ( " + QString::asprintf("%.1f", static_cast<double>(RomUsagePercent)).toStdString() + "% )";
    } else {
        RomUsagePercent = 0;
        UsageText[2].clear();
    }
    Progress_RomUsage->SetPosition(static_cast<int>(RomUsagePercent));

    const int64_t flash = static_cast<int64_t>(Project.FlashSize) * 1048576 / 8;
    if (flash > 0) {
        Progress_FlashUsage->SetMax(static_cast<int>(flash));
        Progress_FlashUsage->SetPosition(SectTab.GetFlashSize());
        Progress_FlashUsage->SetPostfixText(" / " + FormatThousands(static_cast<int>(flash)));
    }
    if (UsageTextSpace) {
        // The text's room, less the layout's own left margin.
        const QFontMetrics fm(Panel_Usage->font());
        const QString text = "Usage : " + Q(UsageText[1]) + " / " + Q(UsageText[0]) + " " + Q(UsageText[2]);
        UsageTextSpace->changeSize(std::max(0, 8 + fm.horizontalAdvance(text)), 0, QSizePolicy::Preferred,
                                   QSizePolicy::Minimum);
        Panel_Commands->layout()->invalidate();
    }
    FitUsagePanel();
    Panel_Usage->update();
}

namespace {

// The usage text in its two parts: the figures, and the percentage.
QString UsageFigures(const AnsiString* texts) { return "Usage : " + Q(texts[1]) + " / " + Q(texts[0]); }
QString UsagePercent(const AnsiString* texts) { return " " + Q(texts[2]); }

} // namespace

bool TMainForm::UsageOnOneLine() const
{
    const QFontMetrics fm(Panel_Usage->font());
    return 8 + fm.horizontalAdvance(UsageFigures(UsageText) + UsagePercent(UsageText)) <= Panel_Usage->width();
}

void TMainForm::FitUsagePanel()
{
    // Where the strip is too narrow for the whole text, the percentage goes
    // on a line of its own below the figures.
    const QFontMetrics fm(Panel_Usage->font());
    const int height = UsageOnOneLine() ? 32 : std::max(32, 2 * fm.height() + 4);
    if (Panel_Usage->height() != height || Panel_Usage->minimumHeight() != height)
        Panel_Usage->setFixedHeight(height);
}

void TMainForm::Panel_UsageUserPaint(QPainter& canvas)
{
    canvas.fillRect(Panel_Usage->rect(), Panel_Usage->palette().color(QPalette::Button));
    canvas.setFont(Panel_Usage->font());
    const QFontMetrics fm(Panel_Usage->font());
    const bool oneLine = UsageOnOneLine();
    const int lines = oneLine ? 1 : 2;
    int x = 8;
    int y = (Panel_Usage->height() - lines * fm.height()) / 2 + fm.ascent();
    const QColor percentColour = RomUsagePercent > 100 ? QColor(Qt::red) : QColor(0, 128, 0);
    const std::pair<QString, QColor> pieces[] = {
        {"Usage : ", Qt::black},         {Q(UsageText[1]), Qt::blue}, {" / ", Qt::black},
        {Q(UsageText[0]), Qt::blue}, {UsagePercent(UsageText), percentColour}};
    for (const auto& [text, colour] : pieces) {
        if (!oneLine && &text == &pieces[4].first) {
            x = 8;
            y += fm.height();
        }
        canvas.setPen(colour);
        canvas.drawText(x, y, text);
        x += fm.horizontalAdvance(text);
    }
}

void TMainForm::UpdateSectionToolbar()
{
    if (!IsBriskBuild)
        return;
    GetSelectedSections();
    const int count = SectTab.GetCount();
    bool anyClip = false;
    for (void* item : SelectedSections) {
        auto* sect = static_cast<TSect*>(item);
        if (InTable(sect) && sect->Codec != stMute)
            anyClip = true;
    }
    const bool anySelected = !SelectedSections.empty();
    btnAddWave2->setEnabled(count < 255);
    btnRemoveAll->setEnabled(count >= 1);
    btnReplaceVoice->setEnabled(GetFocusedSection() != nullptr);
    for (QToolButton* b : {btnRemove, btnMoveUp_Sect, btnMoveDn_Sect, btnSectPlay})
        b->setEnabled(anySelected);
    for (QToolButton* b : {btnAD4, btnAD5, btnAD6, btnAD8, btnPCM8, btnPCM10, btnPCM12, btnWAV})
        b->setEnabled(anyClip);
    btnSectStop->setEnabled(PlayWave16IsPlaying());
}

void TMainForm::popSectionPopup()
{
    cbType->hide();
    const int n = GetSelectedSectionsForEdit(VtSection, EditSections);
    const TSect* one = n == 1 ? SectOf(EditSections.front()) : nullptr;
    miPlay->setEnabled(n == 1);
    miReplaceSect->setEnabled(n == 1 && InTable(one) && one->Codec != stMute);
    for (QAction* a : {miDelSect, miUseAD5, miUseAD6, miUseAD8, miUsePCM10, miUsePCM12})
        a->setEnabled(n >= 1);
    miClearSect->setEnabled(SectTab.GetCount() > 0);
    miStop->setEnabled(true);
    const TSect* focused = SectOf(VtSection->currentItem());
    miAddSectStep->setEnabled(InTable(focused));
    miEditSectCell->setEnabled(InTable(focused) && focused->Codec != stMute &&
                               SectionCellEditable(VtSection->currentColumn()));
}

// ---- preview ------------------------------------------------------------------

namespace {

// Replaces the play list and schedules its first entry.
void StartPlayList(TMainForm& form, std::vector<TSect*> entries)
{
    form.StopPlayback();
    form.PlayList = std::move(entries);
    form.PlayCursor = 0;
    form.PlayerTimer->start();
}

} // namespace

void TMainForm::miPlayClick()
{
    if (EditSections.empty())
        return;
    StartPlayList(*this, {SectOf(EditSections.front())});
}

void TMainForm::btnSectPlayClick()
{
    GetSelectedSections();
    if (SelectedSections.empty())
        return;
    std::vector<TSect*> entries;
    for (void* item : SelectedSections)
        entries.push_back(static_cast<TSect*>(item));
    StartPlayList(*this, std::move(entries));
}

void TMainForm::miPlayStepClick()
{
    GetSelectedItems(VtStep, SelectedSteps);
    if (SelectedSteps.empty())
        return;
    std::vector<TSect*> entries;
    // Steps are those of the group on show; anything else plays nothing.
    for (void* item : SelectedSteps) {
        auto* step = static_cast<TStep*>(item);
        entries.push_back(CurrentGroup && CurrentGroup->IndexOfStep(step) >= 0 ? step->Section : nullptr);
    }
    StartPlayList(*this, std::move(entries));
}

void TMainForm::miPlayGroupClick()
{
    StopOutput(*this);
    if (!CurrentTrigger || GetSelectedItems(VtGroup, SelectedGroups) != 1)
        return;
    auto* group = static_cast<TGroupQ7*>(SelectedGroups.front());
    // Only a group the list shows is followed: one of the trigger on show,
    // or the power-on group that leads the list.
    if (CurrentTrigger->IndexOfGroup(group) < 0 && !(PowerOnTrigger && PowerOnTrigger->IndexOfGroup(group) >= 0))
        return;
    std::vector<TSect*> entries;
    for (int i = 0; i < group->GetStepCount(); ++i)
        entries.push_back(group->GetStep(i) ? group->GetStep(i)->Section : nullptr);
    StartPlayList(*this, std::move(entries));
}

void TMainForm::miStopClick() { StopPlayback(); }

void TMainForm::StopPlayback()
{
    PlayList.clear();
    PlayCursor = 0;
    StopOutput(*this);
}

void TMainForm::EnableStopButtons(bool on)
{
    for (QToolButton* b : {btnSectStop, btnGroupStop, btnStepStop})
        b->setEnabled(on);
}

void TMainForm::PlayerTimerTimer()
{
    PlayerTimer->stop();
    PlayWave = nullptr;
    PlayType = 2;
    PlayingSection = nullptr;
    TSect* next = nullptr;
    while (PlayCursor < static_cast<int>(PlayList.size())) {
        TSect* entry = PlayList[PlayCursor++];
        if (InTable(entry)) {
            next = entry;
            break;
        }
    }
    if (!next) {
        EnableStopButtons(false);
        return;
    }
    PlayingSection = next;
    if ((next->Codec >= stAD4 && next->Codec <= stPCM12) || next->Codec == stWave) {
        PlayType = 0;
        PlayWave = &next->SourceWave;
        PlaySection();
    } else if (next->Codec == stMute) {
        PlayType = 1;
        MuteLength = static_cast<float>(next->MuteMs);
        PlayMute();
    } else {
        PlayingSection = nullptr;
    }
}

namespace {

// The player's two hooks into the window. Both hold the window weakly: a
// report or a fill that comes after the window has gone still lets the
// player finish and release the device.
TPlayWave16Window WindowHook(TMainForm* form)
{
    QPointer<TMainForm> self(form);
    return [self](TWaveMessage& msg) {
        if (PlayWave16OnWaveMessage(msg) && self)
            self->OnPlayDone();
    };
}

TPlayWave16Fill FillHook(TMainForm* form, size_t bytes)
{
    QPointer<TMainForm> self(form);
    return [self, bytes](uint8_t* buffer, bool& stop) {
        if (self) {
            self->FillPlayBuffer(buffer, stop);
        } else {
            std::memset(buffer, 0, bytes);
            stop = true;
        }
    };
}

} // namespace

bool TMainForm::PreparePlayBuffer()
{
    PlayStream = nullptr;
    RemainingSamples = 0;
    if (!PlayWave)
        return false;
    TLargeFile& samples = PlayWave->PCM16S();
    if (!samples.IsOpen())
        return false;
    RemainingSamples = static_cast<int>(std::min<int64_t>(samples.GetSize() / 2, INT32_MAX));
    if (RemainingSamples == 0)
        return false;
    PlaySampleRate = static_cast<int>(PlayWave->GetSampleRate());
    PlayStream = &samples;
    PlayStream->Seek64(0, soBeginning);
    BufferSamples = PlaySampleRate > 22050 ? 2048 : 1024;
    return true;
}

void TMainForm::PlaySection()
{
    StopOutput(*this);
    if (!PreparePlayBuffer()) {
        StopOutput(*this);
        // Nothing plays: the section may be removed again.
        PlayingSection = nullptr;
        return;
    }
    EnableStopButtons(true);
    const size_t bytes = 2 * static_cast<size_t>(BufferSamples);
    if (!PlayWave16Open(WindowHook(this), static_cast<uint32_t>(PlaySampleRate), bytes, FillHook(this, bytes))) {
        PlayingSection = nullptr;
        EnableStopButtons(false);
    }
}

void TMainForm::PlayMute()
{
    PlayWave16Stop();
    PlaySampleRate = 10000;
    RemainingSamples = static_cast<int>(10000.0 * static_cast<double>(MuteLength) * 0.001);
    PlayStream = nullptr;
    BufferSamples = 1024;
    EnableStopButtons(true);
    const size_t bytes = 2 * static_cast<size_t>(BufferSamples);
    if (!PlayWave16Open(WindowHook(this), 10000, bytes, FillHook(this, bytes))) {
        PlayingSection = nullptr;
        EnableStopButtons(false);
        ShowError("[X] play mute error #1024 ! ");
    }
}

void TMainForm::FillPlayBuffer(uint8_t* buffer, bool& stop)
{
    if (RemainingSamples > 0) {
        if (PlayType == 0)
            FillFromStream(buffer);
        else
            FillSilence(buffer);
        if (RemainingSamples <= 0)
            stop = true;
    } else {
        std::memset(buffer, 0, 2 * static_cast<size_t>(BufferSamples));
        stop = true;
    }
}

int TMainForm::FillFromStream(uint8_t* buffer)
{
    const int n = std::min(RemainingSamples, BufferSamples);
    RemainingSamples -= n;
    int32_t got = PlayStream ? PlayStream->Read(buffer, 2 * n) : 0;
    if (got < 0)
        got = 0;
    // A stream that ends early still leaves no stale bytes behind.
    std::memset(buffer + got, 0, 2 * static_cast<size_t>(BufferSamples) - static_cast<size_t>(got));
    return got;
}

int TMainForm::FillSilence(uint8_t* buffer)
{
    std::memset(buffer, 0, 2 * static_cast<size_t>(BufferSamples));
    const int n = std::min(RemainingSamples, BufferSamples);
    RemainingSamples -= n;
    return n;
}

void TMainForm::OnPlayDone() { PlayerTimer->start(); }
