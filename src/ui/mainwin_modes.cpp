// Play mode, chip body and key pattern: what a change of one of the three
// lists does to the mode source, the coder, the play logic and the window.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "base/textutil.h"
#include "codegen/coder.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/cfgwin.h"
#include "ui/iocfgfrm.h"
#include "ui/mainwin.h"
#include "ui/optionfrm.h"

namespace {

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

AnsiString TrimmedText(const QComboBox* combo) { return textutil::Trim(combo->currentText().toStdString()); }

// A text contains a part only when the part is not empty: an empty part
// would match every list item.
bool Contains(const AnsiString& text, const AnsiString& part)
{
    return !part.empty() && text.find(part) != AnsiString::npos;
}

// Keeps the mode list's guard set for its lifetime, on every path out.
class TModeTagGuard {
public:
    explicit TModeTagGuard(int& tag) : tag_(tag) { tag_ = 1; }
    ~TModeTagGuard() { tag_ = 0; }
    TModeTagGuard(const TModeTagGuard&) = delete;
    TModeTagGuard& operator=(const TModeTagGuard&) = delete;

private:
    int& tag_;
};

// Stops the preview and clears the three lists' selections and what the
// window keeps of them.
void StopAndForgetSelections(TMainForm& f)
{
    f.StopPlayback();
    f.PlayList.clear();
    f.VtGroup->clearSelection();
    f.VtSection->clearSelection();
    f.VtStep->clearSelection();
    f.SelectedSteps.clear();
    f.SelectedSections.clear();
    f.SelectedGroups.clear();
    f.EditSections.clear();
}

// Panel_Major ends 6 pixels below the given control; the key pattern has a
// row of its own below the body.
void SizeMajorPanel(TMainForm& f, QWidget* control)
{
    QLayout* layout = f.Panel_Major->layout();
    const int top = layout ? layout->contentsMargins().top() : 0;
    int height = top + control->sizeHint().height() + 6;
    if (control == f.cbKeyPattern && layout)
        height += f.cbBody->sizeHint().height() + std::max(0, layout->spacing());
    f.Panel_Major->setFixedHeight(height);
}

void SetVisible(QWidget* w, bool visible)
{
    if (w)
        w->setVisible(visible);
}

bool IsHostMode(TPlayMode mode) { return mode >= pmH1W && mode <= pmHPC; }

// The mode list's drop-down: a press or the keys that open its list.
class TModeDropDownWatch : public QObject {
public:
    explicit TModeDropDownWatch(TMainForm* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        bool opens = event->type() == QEvent::MouseButtonPress;
        if (event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(event);
            opens = k->key() == Qt::Key_F4 || k->key() == Qt::Key_Space ||
                    ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && (k->modifiers() & Qt::AltModifier));
        }
        if (opens)
            form_->cbModeDropDown();
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm* form_;
};

} // namespace

void TMainForm::InitModePart()
{
    // The coder tables are filled here, so the window never looks up a mode's
    // coder before they are.
    InitModeCoders();
    connect(cbMode, &QComboBox::activated, this, [this](int) { cbModeChange(); });
    connect(cbBody, &QComboBox::activated, this, [this](int) { cbBodyChange(); });
    connect(cbKeyPattern, &QComboBox::activated, this, [this](int) { cbKeyPatternChange(); });
    cbMode->installEventFilter(new TModeDropDownWatch(this));
}

void TMainForm::cbModeDropDown()
{
    if (IoCfgFrame)
        IoCfgFrame->HideEditor();
}

void TMainForm::cbModeChange()
{
    StopAndForgetSelections(*this);
    if (ModeTag != 0)
        return;
    const TPlayMode mode = StrToMode(TrimmedText(cbMode));
    if (mode == PlayMode)
        return;
    // A text that names no mode keeps the current one: there is no mode
    // source or coder to look up for it.
    TModeSrc* source = GetModeSrc(mode);
    if (!source)
        return;
    PlayMode = mode;
    CurrentTrigger = nullptr;
    CurrentModeSrc = source;
    CurrentModeSrc->BuildIoCfgGrid();
    CurrentCoder = GetModeCoder(mode);
    TriggerTab.SetMode(mode);
    TriggerTab.InitGroups(mode);
    ApplyModeUi(false);
    UpdateGroupToolbar();
    if (IsBriskBuild && OptionFrame && OptionFrame->isVisible())
        OptionFrame->UpdateForMode();
}

void TMainForm::ApplyModeUi(bool fromLoad)
{
    StopAndForgetSelections(*this);
    VtSection->header()->setSortIndicatorShown(false);

    {
        const QSignalBlocker block(cbKeyPattern);
        cbKeyPattern->clear();
        TStrings choices;
        if (CurrentModeSrc)
            CurrentModeSrc->FillKeyCountChoices(choices);
        for (const AnsiString& choice : choices)
            cbKeyPattern->addItem(Q(choice));
    }

    {
        const QSignalBlocker block(spinDebounce);
        if (fromLoad) {
            if (CurrentCoder)
                spinDebounce->setValue(CurrentCoder->Options.DebounceTime);
        } else {
            spinDebounce->setValue(IsHostMode(PlayMode) ? 0 : IsBriskBuild ? 20 : 16);
        }
    }

    QWidget* setVolume = CfgForm ? CfgForm->cxSetVolume : nullptr;
    QAbstractButton* loop = CfgForm ? CfgForm->cxSbtLoop : nullptr;
    SetVisible(setVolume, false);
    SetVisible(loop, false);
    SetControlVisible(cbKeyPattern, false);
    SizeMajorPanel(*this, cbBody);
    auto showKeyPattern = [this](int item) {
        SizeMajorPanel(*this, cbKeyPattern);
        SetControlVisible(cbKeyPattern, true);
        const QSignalBlocker block(cbKeyPattern);
        cbKeyPattern->setCurrentIndex(item >= 0 && item < cbKeyPattern->count() ? item : -1);
    };
    switch (PlayMode) {
    case pmKey:
        showKeyPattern(CurrentModeSrc ? CurrentModeSrc->GetSKeyCfg() : -1);
        break;
    case pmMatrix:
        SetVisible(setVolume, true);
        showKeyPattern(CurrentModeSrc ? CurrentModeSrc->GetMKeyCfg() : -1);
        break;
    case pmSBT:
        if (loop)
            loop->setText("SBT Loop");
        SetVisible(loop, true);
        SetVisible(setVolume, true);
        break;
    case pmMP3:
        SetVisible(setVolume, true);
        if (loop)
            loop->setText("Loop");
        SetVisible(loop, true);
        break;
    default:
        break;
    }

    if (IoCfgFrame)
        IoCfgFrame->Rebuild(PlayMode);
    OnPowerOnCleared();
    CurrentTrigger = TriggerTab.GetTrigger(1);
    SelectedPin = CurrentModeSrc ? CurrentModeSrc->GetPinView(0) : nullptr;
    RefreshSectionList();
    UpdateUsage();
}

void TMainForm::cbBodyChange()
{
    const int ioCount = Project.IoCount;
    if (!IsBriskBuild) {
        const QSignalBlocker block(cbLVR);
        cbLVR->setCurrentIndex(2);
    }
    ApplyShownBody();
    if (Project.IoCount != ioCount) {
        PlayMode = pmNone;
        cbModeChange();
        cbKeyPatternChange();
    }
    RefreshAll();
}

void TMainForm::ApplyShownBody()
{
    const AnsiString text = TrimmedText(cbBody);
    // Throws for a text the message map does not hold; the project keeps its
    // part and body then.
    const AnsiString key = MsgMap.GetID(text);
    // Nothing may go on playing a section that the new body may drop, also
    // when the IO count stays the same.
    StopPlayback();
    PlayList.clear();
    Project.SetPartNo(key.size() > 7 ? key.substr(7, 7) : AnsiString());
    Project.SetBody(IsBriskBuild ? key : text);
}

void TMainForm::ApplyShownChoices()
{
    ApplyShownBody();
    PlayMode = pmNone;
    cbModeChange();
    cbKeyPatternChange();
}

void TMainForm::cbKeyPatternChange()
{
    const int index = cbKeyPattern->currentIndex();
    TTrigger* keys = TriggerTab.GetTrigger(1);
    if (CurrentModeSrc && PlayMode == pmKey) {
        CurrentModeSrc->SetSKeyCfg(index);
        if (keys)
            keys->SetGroupCount(CurrentModeSrc->GetSKeyCnt());
    } else if (CurrentModeSrc && PlayMode == pmMatrix) {
        CurrentModeSrc->SetMKeyCfg(index);
        if (keys)
            keys->SetGroupCount(CurrentModeSrc->GetMKeyCnt());
    }
    if (IoCfgFrame)
        IoCfgFrame->Rebuild(PlayMode);
    RefreshGroupList();
    RefreshStepList();
}

void TMainForm::ApplyProjectOptions()
{
    {
        const QSignalBlocker block(cbBody);
        cbBody->setCurrentIndex(0);
    }
    // What the lists show is what a build makes: the model takes the shown
    // body (its part number, memory and flash) and key pattern, not only
    // the mode.
    ApplyShownChoices();
    txChkSum->setText(" ");
    if (IsBriskBuild && OptionFrame) {
        OptionFrame->SetVolume(16, 16);
        if (OptionFrame->OnClose)
            OptionFrame->OnClose();
    }
    RememberStartOptions();
    RefreshAll();
}

void TMainForm::ShowProjectModeAndBody()
{
    if (IoCfgFrame)
        IoCfgFrame->Rebuild(PlayMode);
    ShowProjectOptions();
    TriggerTab.SetMode(PlayMode);
    CurrentTrigger = TriggerTab.GetTrigger(1);
    SelectedPin = CurrentModeSrc ? CurrentModeSrc->GetPinView(0) : nullptr;

    {
        const TModeTagGuard guard(ModeTag);
        AnsiString name = ModeToStr(PlayMode);
        if (name == "HPC")
            name = "Pulse Counting";
        int found = -1;
        for (int i = 0; i < cbMode->count() && found < 0; ++i)
            if (Contains(cbMode->itemText(i).toStdString(), name))
                found = i;
        if (found < 0)
            throw Exception("[E1826] mode name not found : " + name);
        const QSignalBlocker block(cbMode);
        cbMode->setCurrentIndex(found);
    }

    AnsiString body;
    if (IsBriskBuild) {
        const auto it = MsgMap.Texts.find(Project.Body);
        if (it != MsgMap.Texts.end())
            body = it->second;
    } else {
        if (Project.PartNo == "Q7TR41K")
            body = "kL63M1";
        else if (Project.PartNo == "Q7TR42K")
            body = "kL63M2";
        else if (Project.PartNo == "Q7TR4HK")
            body = "kL63MH";
        if (Project.IoCount == 4)
            body += " - 8 Pin";
        else if (Project.IoCount == 8)
            body += " - 16 Pin";
    }
    int found = -1;
    for (int i = 0; i < cbBody->count() && found < 0; ++i)
        if (Contains(cbBody->itemText(i).toStdString(), body))
            found = i;
    if (found < 0)
        throw Exception("system error : body not found !");
    const QSignalBlocker block(cbBody);
    cbBody->setCurrentIndex(found);
}

void TMainForm::RefreshAll()
{
    if (Project.FlashSize == 0) {
        bool anyFlash = false;
        for (int i = 0; i < SectTab.GetCount() && !anyFlash; ++i)
            if (const TSect* sect = SectTab.GetSection(i))
                anyFlash = sect->Location == slFlash;
        if (anyFlash) {
            // The sections and their steps go: nothing may still play them or
            // hold them as selected.
            StopPlayback();
            PlayList.clear();
            SelectedSections.clear();
            SelectedSteps.clear();
            EditSections.clear();
            SectTab.RemoveFlashSections();
        }
        SetControlVisible(cbSpace, false);
    } else {
        SetControlVisible(cbSpace, true);
        const QSignalBlocker block(cbSpace);
        cbSpace->setCurrentIndex(0);
    }
    UpdateStatusPanels();
    RefreshSectionList();
    RefreshStepList();
    RefreshGroupList();
    UpdateUsage();
}

void TMainForm::OnPinIoDirChanged(TPinCfg* pin)
{
    if (!pin)
        return;
    if (pin->GetIoDir() == 0) {
        if (PlayMode == pmSBT)
            if (TTrigger* trigger = TriggerTab.FindTriggerByPin(PlayMode, pin->Name))
                trigger->ClearGroups();
    } else {
        SelectedPin = pin;
    }
    RefreshGroupList();
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}
