// Play mode, chip body and key pattern in the window: what a change of each
// list does to the mode source, the coder, the play logic and the controls,
// how a loaded project's mode and body are selected, and that every mode the
// window offers generates its chip program on both IO counts.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QCursor>
#include <QGuiApplication>
#include <QToolBar>
#include <filesystem>
#include <sstream>

#include "base/exception.h"
#include "codegen/coder.h"
#include "modes/modesource.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/cfgwin.h"
#include "ui/iocfgfrm.h"
#include "uitestkit.h"

using uitest::kBrisk;
using uitest::kCustomer;
namespace fs = std::filesystem;

namespace {

// The fixture map with the program's own mode and body texts (customer,
// Brisk), which the mode and body rules read, and the grid's words.
std::string ModesMap()
{
    const std::map<std::string, std::string> lines = {
        {"partno.Q7TR4HK_4IO", "kL63MH - 8 Pin,kL63MH - 8 Pin"},
        {"partno.Q7TR4HK_8IO", "kL63MH - 16 Pin,kL63MH - 16 Pin"},
        {"partno.Q7TR41K_4IO", "kL63M1 - 8 Pin,kL63M1 - 8 Pin"},
        {"partno.Q7TR41K_8IO", "kL63M1 - 16 Pin,kL63M1 - 16 Pin"},
        {"partno.Q7TR42K_4IO", "kL63M2 - 8 Pin,kL63M2 - 8 Pin"},
        {"partno.Q7TR42K_8IO", "kL63M2 - 16 Pin,kL63M2 - 16 Pin"},
        {"partno.Q7TR4HK_4IO_32M", "kL63MH - 8 Pin + 32M Flash,kL63MH - 8 Pin + 32M Flash"},
        {"partno.Q7TR41K_4IO_4M", "kL63M1 - 8 Pin + 4M Flash,kL63M1 - 8 Pin + 4M Flash"},
        {"partno.Q7TR41K_4IO_16M", "kL63M1 - 8 Pin + 16M Flash,kL63M1 - 8 Pin + 16M Flash"},
        {"ap.DirectTG", "SBT Mode,Direct TG Mode"},
        {"ap.SKey", "Key Mode,Key Mode"},
        {"ap.VssMatrixTG", "Matrix Mode,Matrix Mode"},
        {"ap.MP3", "MP3 Mode,MP3 Mode"},
        {"ap.H1W", "1-Wire Mode,1-Wire Mode"},
        {"ap.H2W", "2-Wire Mode,2-Wire Mode"},
        {"ap.H3W", "3-Wire Mode,3-Wire Mode"},
        {"ap.HPC", "Pulse Counting Mode,Pulse Counting Mode"},
        // The option words and column titles of the IO grid.
        {"n.hold", "hold,hold"},
        {"n.unhold", "unhold,unhold"},
        {"n.edge", "edge,edge"},
        {"n.level", "level,level"},
        {"n.retrigger", "retrigger,retrigger"},
        {"n.irretrigger", "no-retrigger,no-retrigger"},
        {"n.input", "input,input"},
        {"n.output", "output,output"},
        {"n.onoff_on", "on,on"},
        {"n.onoff_off", "off,off"},
        {"n.enabled", "enabled,enabled"},
        {"n.disabled", "disabled,disabled"},
        {"n.RST", "RST,RST"},
        {"n.CS", "CS,CS"},
        {"n.mute", "Silence,Silence"},
        {"col.modesrc.IoPins", "IO Pins,IO Pins"},
        {"col.modesrc.io", "I/O,I/O"},
        {"col.modesrc.function", "Function,Function"},
        {"col.modesrc.onoff", "On/Off,On/Off"},
        {"col.modesrc.edge", "Edge,Edge"},
        {"col.modesrc.hold", "Hold,Hold"},
        {"col.modesrc.reTG", "Retrigger,Retrigger"},
        {"col.modesrc.pullH", "Pull High,Pull High"},
        {"col.modesrc.dov", "Default Out,Default Out"},
    };
    std::istringstream in(uitest::kFixtureMap);
    std::string out, line;
    while (std::getline(in, line)) {
        const std::string key = line.substr(0, line.find(','));
        if (!lines.count(key))
            out += line + "\n";
    }
    for (const auto& [key, texts] : lines)
        out += key + "," + texts + "\r\n";
    return out;
}

int IndexOf(const QComboBox* combo, const std::string& text)
{
    return combo->findText(QString::fromStdString(" " + text));
}

class ModesTest : public uitest::WindowTest {
protected:
    TMainForm* OpenModes(const std::string& exe)
    {
        uitest::App();
        uitest::WriteMap(dir.path(), ModesMap());
        uitest::LinkWriterFolder(dir.path());
        EXPECT_TRUE(StartApplication((dir.path() / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        BusyDepth = 0;
        CreateForms();
        if (MainForm)
            MainForm->WriterSettleMs = 0; // no pause before the writer search
        MainForm->show();
        QCoreApplication::processEvents();
        return MainForm;
    }
    void TearDown() override
    {
        TriggerTab.Clear();
        SectTab.Clear();
        uitest::WindowTest::TearDown();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
    }
    // The user picks an item of a list.
    static void Pick(QComboBox* combo, const std::string& text, const std::function<void()>& handler)
    {
        const int i = IndexOf(combo, text);
        ASSERT_GE(i, 0) << text;
        combo->setCurrentIndex(i);
        handler();
    }
    void PickMode(TMainForm* f, const std::string& text) { Pick(f->cbMode, text, [f] { f->cbModeChange(); }); }
    void PickBody(TMainForm* f, const std::string& text) { Pick(f->cbBody, text, [f] { f->cbBodyChange(); }); }
    void PickKeys(TMainForm* f, int index)
    {
        f->cbKeyPattern->setCurrentIndex(index);
        f->cbKeyPatternChange();
    }
    TSect* AddSection(TSectLocation location)
    {
        const fs::path wav = dir / ("v" + std::to_string(SectTab.GetCount()) + ".wav");
        std::vector<int16_t> samples(800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((static_cast<int>(i % 40) - 20) * 700);
        testutil::WriteBytes(wav, testutil::MonoWav(9375, samples));
        TSect* sect = SectTab.AddSection(stAD5, wav.string(), location, 0, 0);
        EXPECT_NE(sect, nullptr) << SectTab.LastError;
        return sect;
    }
};

TEST_F(ModesTest, TheFirstShowingAppliesTheFirstBodyAndMode)
{
    TMainForm* f = OpenModes(kCustomer);
    EXPECT_EQ(PlayMode, pmSBT);
    EXPECT_EQ(CurrentModeSrc, ModeSrcTable[0][pmSBT]);
    EXPECT_EQ(f->txChkSum->text().toStdString(), " ");
    EXPECT_FALSE(IsControlVisible(f->cbSpace));
    EXPECT_EQ(IoCfgFrame->Grid->model()->rowCount(), 4);
    EXPECT_EQ(IoCfgFrame->CurrentRow(), 1);
    EXPECT_EQ(CurrentTrigger, TriggerTab.GetTrigger(1));
    EXPECT_EQ(SelectedPin, &CurrentModeSrc->Pins[0]);
}

TEST_F(ModesTest, TheStartingBodyIsTheOneTheBodyListShows)
{
    struct Case {
        const char* exe;
        const char* shown; // the body list's first item
        const char* part;
        const char* body;
        int memory;
    };
    const Case cases[] = {
        {kCustomer, "kL63M1 - 8 Pin", "Q7TR41K", "kL63M1 - 8 Pin", 0x20000},
        {kBrisk, "kL63MH - 8 Pin", "Q7TR4HK", "partno.Q7TR4HK_4IO", 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        TMainForm* f = OpenModes(c.exe);
        EXPECT_EQ(f->cbBody->currentText().trimmed().toStdString(), c.shown);
        EXPECT_EQ(Project.PartNo, c.part);
        EXPECT_EQ(Project.Body, c.body);
        EXPECT_EQ(Project.MemorySize, c.memory);
        EXPECT_EQ(Project.IoCount, 4);
        EXPECT_EQ(Project.FlashSize, 0);
        EXPECT_EQ(PlayMode, pmSBT);
        TearDown();
    }
}

TEST_F(ModesTest, KeyPatternListPopupBoxesAndDebounceFollowTheModeInEachEdition)
{
    struct Case {
        const char* exe;
        const char* mode;
        int debounce;
        bool keyPattern;
        bool setVolume;
        const char* loop; // caption of the shown loop box; empty when hidden
    };
    const Case cases[] = {
        {kCustomer, "Key Mode", 16, true, false, ""},
        {kCustomer, "Matrix Mode", 16, true, true, ""},
        {kCustomer, "SBT Mode", 16, false, true, "SBT Loop"},
        {kCustomer, "MP3 Mode", 16, false, true, "Loop"},
        {kCustomer, "1-Wire Mode", 0, false, false, ""},
        {kCustomer, "2-Wire Mode", 0, false, false, ""},
        {kCustomer, "3-Wire Mode", 0, false, false, ""},
        {kBrisk, "Matrix Mode", 20, true, true, ""},
        {kBrisk, "Direct TG Mode", 20, false, true, "SBT Loop"},
        {kBrisk, "1-Wire Mode", 0, false, false, ""},
        {kBrisk, "Pulse Counting Mode", 0, false, false, ""},
    };
    std::string open;
    TMainForm* f = nullptr;
    QCheckBox* setVolume = nullptr;
    QCheckBox* loop = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.mode);
        if (open != c.exe) {
            if (f)
                TearDown();
            f = OpenModes(c.exe);
            open = c.exe;
            // The configuration popup's two boxes.
            ASSERT_NE(CfgForm, nullptr);
            setVolume = CfgForm->cxSetVolume;
            loop = CfgForm->cxSbtLoop;
        }
        // From another mode, so every case is a change.
        PickMode(f, std::string(c.mode) == "2-Wire Mode" ? "3-Wire Mode" : "2-Wire Mode");
        f->spinDebounce->setValue(99);
        PickMode(f, c.mode);
        EXPECT_EQ(PlayMode, StrToMode(c.mode));
        EXPECT_EQ(f->spinDebounce->value(), c.debounce);
        EXPECT_EQ(IsControlVisible(f->cbKeyPattern), c.keyPattern);
        EXPECT_EQ(f->cbKeyPattern->count() > 0, c.keyPattern);
        if (c.keyPattern) {
            EXPECT_EQ(f->cbKeyPattern->currentIndex(), 0);
        }
        EXPECT_EQ(!setVolume->isHidden(), c.setVolume);
        EXPECT_EQ(!loop->isHidden(), *c.loop != 0);
        if (*c.loop) {
            EXPECT_EQ(loop->text().toStdString(), c.loop);
        }
        // After a load the value is the loaded one.
        if (CurrentCoder) {
            CurrentCoder->Options.DebounceTime = 37;
            f->ApplyModeUi(true);
            EXPECT_EQ(f->spinDebounce->value(), 37);
            CurrentCoder->Options.DebounceTime = 16;
        }
    }
}

TEST_F(ModesTest, KeyWithFifteenKeysToMatrixKeepsFourGroupsWithTheirSteps)
{
    TMainForm* f = OpenModes(kCustomer);
    PickMode(f, "Key Mode");
    ASSERT_EQ(CurrentModeSrc, ModeSrcTable[0][pmKey]);
    PickKeys(f, 3);
    TTrigger* keys = TriggerTab.GetTrigger(1);
    ASSERT_EQ(keys->GetGroupCount(), 15);
    for (int g = 0; g < keys->GetGroupCount(); ++g) {
        keys->GetGroup(g)->AddStep();
        keys->GetGroup(g)->bRepeat = true;
    }

    PickMode(f, "Matrix Mode");
    EXPECT_EQ(CurrentModeSrc, ModeSrcTable[0][pmMatrix]);
    EXPECT_EQ(CurrentCoder, GetModeCoder(pmMatrix));
    keys = TriggerTab.GetTrigger(1);
    ASSERT_EQ(keys->GetGroupCount(), 4);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(keys->GetGroup(g)->GetStepCount(), 1) << g;
        EXPECT_FALSE(keys->GetGroup(g)->bRepeat) << g;
    }
    EXPECT_EQ(f->cbKeyPattern->currentIndex(), CurrentModeSrc->GetMKeyCfg());

    // Selecting the current mode again changes nothing.
    TModeSrc* before = CurrentModeSrc;
    PickMode(f, "Matrix Mode");
    EXPECT_EQ(CurrentModeSrc, before);
    EXPECT_EQ(TriggerTab.GetTrigger(1)->GetGroup(0)->GetStepCount(), 1);
}

TEST_F(ModesTest, AModeTextThatNamesNoModeOrTheGuardKeepTheCurrentMode)
{
    TMainForm* f = OpenModes(kCustomer);
    PickMode(f, "Matrix Mode");
    TModeSrc* source = CurrentModeSrc;
    TCoder* coder = CurrentCoder;
    f->SelectedSections = {nullptr};
    f->cbMode->addItem(" Nothing we know");
    PickMode(f, "Nothing we know");
    EXPECT_EQ(PlayMode, pmMatrix);
    EXPECT_EQ(CurrentModeSrc, source);
    EXPECT_EQ(CurrentCoder, coder);
    EXPECT_TRUE(f->SelectedSections.empty());

    f->ModeTag = 1;
    PickMode(f, "Key Mode");
    EXPECT_EQ(PlayMode, pmMatrix);
    f->ModeTag = 0;
}

TEST_F(ModesTest, ABodyOfTheOtherIoCountGivesItsSourceAndAppliesTheKeyPatternAgain)
{
    TMainForm* f = OpenModes(kCustomer);
    PickMode(f, "Key Mode");
    PickKeys(f, 2);
    ASSERT_EQ(TriggerTab.GetTrigger(1)->GetGroupCount(), 7);

    PickBody(f, "kL63M2 - 16 Pin");
    EXPECT_EQ(Project.IoCount, 8);
    EXPECT_EQ(Project.PartNo, "Q7TR42K");
    EXPECT_EQ(Project.Body, "kL63M2 - 16 Pin");
    EXPECT_EQ(PlayMode, pmKey);
    ASSERT_EQ(CurrentModeSrc, ModeSrcTable[1][pmKey]);
    EXPECT_EQ(CurrentModeSrc->Pins.size(), 8u);
    // The list shows the new source's pattern, and that pattern is applied.
    EXPECT_EQ(f->cbKeyPattern->currentIndex(), CurrentModeSrc->GetSKeyCfg());
    EXPECT_EQ(TriggerTab.GetTrigger(1)->GetGroupCount(), CurrentModeSrc->GetSKeyCnt());
    EXPECT_EQ(IoCfgFrame->Grid->model()->rowCount(), 8);
    EXPECT_EQ(SelectedPin, &CurrentModeSrc->Pins[0]);

    // The same IO count keeps the source and its pins.
    TModeSrc* source = CurrentModeSrc;
    const TPinCfg* pin = &source->Pins[0];
    PickBody(f, "kL63M1 - 16 Pin");
    EXPECT_EQ(CurrentModeSrc, source);
    EXPECT_EQ(&CurrentModeSrc->Pins[0], pin);
    EXPECT_EQ(Project.PartNo, "Q7TR41K");
}

TEST_F(ModesTest, TheCustomerEditionSetsLowVoltageResetOffOnEveryBodyChange)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenModes(exe);
        f->cbLVR->setCurrentIndex(0);
        PickBody(f, "kL63M1 - 8 Pin");
        EXPECT_EQ(f->cbLVR->currentIndex(), exe == std::string(kCustomer) ? 2 : 0);
        TearDown();
    }
}

TEST_F(ModesTest, AFlashBodyToOneWithoutFlashDropsTheFlashSectionsWhileOnePlays)
{
    TMainForm* f = OpenModes(kBrisk);
    PickMode(f, "Matrix Mode");
    PickBody(f, "kL63M1 - 8 Pin + 16M Flash");
    ASSERT_EQ(Project.FlashSize, 16);
    ASSERT_EQ(Project.IoCount, 4);
    EXPECT_TRUE(IsControlVisible(f->cbSpace));
    EXPECT_EQ(f->cbSpace->currentIndex(), 0);

    TSect* otp = AddSection(slOTP);
    TSect* flash = AddSection(slFlash);
    ASSERT_TRUE(otp && flash);
    TGroupQ7* group = TriggerTab.GetTrigger(1)->GetGroup(0);
    group->AddStep()->Section = otp;
    group->AddStep()->Section = flash;
    // The flash section is playing.
    f->PlayList = {flash, otp};
    f->SelectedSections = {flash};

    PickBody(f, "kL63M1 - 8 Pin");
    EXPECT_EQ(Project.FlashSize, 0);
    EXPECT_EQ(PlayMode, pmMatrix);
    EXPECT_TRUE(f->PlayList.empty());
    EXPECT_TRUE(f->SelectedSections.empty());
    ASSERT_EQ(SectTab.GetCount(), 1);
    EXPECT_EQ(SectTab.GetSection(0), otp);
    ASSERT_EQ(group->GetStepCount(), 1);
    EXPECT_EQ(group->GetStep(0)->Section, otp);
    EXPECT_FALSE(IsControlVisible(f->cbSpace));
}

TEST_F(ModesTest, ALoadedProjectsModeAndBodyAreSelectedOrTheMissingOneNamed)
{
    struct Case {
        const char* exe;
        TPlayMode mode;
        const char* part;
        const char* body;
        int io;
        const char* modeItem; // selected afterwards; empty when it throws
        const char* bodyItem;
        const char* error;
    };
    const Case cases[] = {
        {kBrisk, pmHPC, "Q7TR4HK", "partno.Q7TR4HK_8IO", 8, "Pulse Counting Mode", "kL63MH - 16 Pin", ""},
        {kBrisk, pmMatrix, "Q7TR41K", "partno.Q7TR41K_4IO_4M", 4, "Matrix Mode", "kL63M1 - 8 Pin + 4M Flash", ""},
        {kCustomer, pmMatrix, "Q7TR42K", "kL63M2 - 16 Pin", 8, "Matrix Mode", "kL63M2 - 16 Pin", ""},
        {kCustomer, pmHPC, "Q7TR41K", "kL63M1 - 8 Pin", 4, "", "", "[E1826] mode name not found : Pulse Counting"},
        {kCustomer, pmKey, "Q7TR4HK", "kL63MH - 8 Pin", 4, "Key Mode", "", "system error : body not found !"},
        {kBrisk, pmH1W, "Q7TR41K", "partno.Q7TR41K_9IO", 4, "1-Wire Mode", "", "system error : body not found !"},
    };
    std::string open;
    TMainForm* f = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " mode " + std::to_string(c.mode) + " " + c.body);
        if (open != c.exe) {
            if (f)
                TearDown();
            f = OpenModes(c.exe);
            open = c.exe;
        }
        PickMode(f, "2-Wire Mode");
        PickBody(f, IsBriskBuild ? "kL63MH - 8 Pin" : "kL63M1 - 8 Pin");
        const int modeBefore = f->cbMode->currentIndex(), bodyBefore = f->cbBody->currentIndex();
        // What the project file leaves.
        Project.PartNo = c.part;
        Project.Body = c.body;
        Project.IoCount = c.io;
        PlayMode = c.mode;
        CurrentModeSrc = GetModeSrc(c.mode);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(c.mode);
        std::string error;
        try {
            f->ShowProjectModeAndBody();
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(f->ModeTag, 0);
        EXPECT_EQ(f->cbMode->currentIndex(), *c.modeItem ? IndexOf(f->cbMode, c.modeItem) : modeBefore);
        EXPECT_EQ(f->cbBody->currentIndex(), *c.bodyItem ? IndexOf(f->cbBody, c.bodyItem) : bodyBefore);
        // Nothing else was applied: the mode and source are the loaded ones.
        EXPECT_EQ(PlayMode, c.mode);
        EXPECT_EQ(IoCfgFrame->Grid->model()->rowCount(), c.io);
        EXPECT_EQ(CurrentTrigger, TriggerTab.GetTrigger(1));
    }
}

TEST_F(ModesTest, AnOutputPinLosesItsTriggersGroupsInSbtModeAndAnInputBecomesTheSelectedPin)
{
    TMainForm* f = OpenModes(kCustomer);
    PickMode(f, "SBT Mode");
    ASSERT_EQ(PlayMode, pmSBT);
    TPinCfg& pin = CurrentModeSrc->Pins[1];
    ASSERT_EQ(pin.GetIoDir(), 1);
    TTrigger* trigger = TriggerTab.FindTriggerByPin(pmSBT, pin.Name);
    ASSERT_NE(trigger, nullptr);
    if (trigger->GetGroupCount() == 0)
        trigger->AddGroup()->SwIdx = 1;

    pin.SetIoDir(0);
    f->OnPinIoDirChanged(&pin);
    EXPECT_EQ(trigger->GetGroupCount(), 0);
    pin.SetIoDir(1);
    f->OnPinIoDirChanged(&pin);
    EXPECT_EQ(SelectedPin, &pin);
}

TEST_F(ModesTest, TheModeListsDropDownClosesTheGridsEditor)
{
    TMainForm* f = OpenModes(kCustomer);
    PickMode(f, "1-Wire Mode");
    IoCfgFrame->cbValue->show();
    QTest::mouseClick(f->cbMode, Qt::LeftButton);
    EXPECT_FALSE(IoCfgFrame->cbValue->isVisible());
    f->cbMode->hidePopup();
}

TEST_F(ModesTest, EveryModeOfEveryEditionGeneratesItsProgramOnBothIoCounts)
{
    int generated = 0;
    for (const char* exe : {kCustomer, kBrisk}) {
        TMainForm* f = OpenModes(exe);
        const std::vector<std::string> bodies = IsBriskBuild
                                                    ? std::vector<std::string>{"kL63MH - 8 Pin", "kL63MH - 16 Pin"}
                                                    : std::vector<std::string>{"kL63M1 - 8 Pin", "kL63M1 - 16 Pin"};
        for (const std::string& body : bodies)
            for (int item = 0; item < f->cbMode->count(); ++item) {
                const std::string mode = f->cbMode->itemText(item).toStdString().substr(1);
                SCOPED_TRACE(std::string(exe) + " " + body + " " + mode);
                PickBody(f, body);
                PickMode(f, mode);
                ASSERT_EQ(PlayMode, StrToMode(mode));
                ASSERT_EQ(CurrentModeSrc, GetModeSrc(PlayMode));
                ASSERT_EQ(CurrentModeSrc->IoCount, Project.IoCount);
                EXPECT_EQ(IoCfgFrame->Grid->model()->rowCount(), Project.IoCount);
                if (!CurrentCoder)
                    continue; // a mode whose coder this build does not have yet
                // Steps of earlier rounds go with their sections.
                while (SectTab.GetCount() > 0) {
                    TriggerTab.RemoveSection(SectTab.GetSection(0));
                    SectTab.DeleteSection(SectTab.GetSection(0));
                }
                TSect* sect = AddSection(slOTP);
                ASSERT_NE(sect, nullptr);
                for (int t = 0; t < TriggerTab.GetCount(); ++t) {
                    TTrigger* trigger = TriggerTab.GetTrigger(t);
                    if (trigger->GetGroupCount() == 0)
                        trigger->AddGroup()->SwIdx = 1;
                    TStep* step = trigger->GetGroup(0)->AddStep();
                    step->Section = sect;
                }
                const fs::path qs = dir / "QxCode.qs";
                ASSERT_NO_THROW({
                    CurrentCoder->PrepareForQxCode();
                    CurrentCoder->GenerateQxCode(qs.string());
                });
                const std::string text = testutil::ReadText(qs);
                EXPECT_EQ(text.rfind("$Body\r\n    " + Project.PartNo + "\r\n", 0), 0u);
                EXPECT_EQ(text.substr(text.size() - 57), "//-----------------------------------------------------\r\n");
                ++generated;
            }
        TearDown();
    }
    // Key, Matrix and the host modes at least, on both bodies of both editions.
    EXPECT_GE(generated, 20);
}

} // namespace

namespace {

TEST_F(ModesTest, TheHandShowsOverEditableGridCellsOnly)
{
    TMainForm* f = OpenModes(kCustomer);
    PickMode(f, "SBT Mode");
    struct Case {
        int col, row;
        bool hand;
        const char* what;
    };
    // SBT: column 1 the direction, 3 the on/off option (empty while off).
    const Case cases[] = {
        {1, 1, true, "direction"}, {0, 2, false, "pin name"}, {3, 2, false, "empty text"}, {1, 3, true, "direction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(IoCfgFrame->CellText(c.col, c.row).empty(), std::string(c.what) == "empty text");
        const QPoint p = IoCfgFrame->Grid->visualRect(IoCfgFrame->Grid->model()->index(c.row - 1, c.col)).center();
        QTest::mouseMove(IoCfgFrame->Grid->viewport(), p);
        QCoreApplication::processEvents();
        const QCursor* cursor = QGuiApplication::overrideCursor();
        EXPECT_EQ(cursor && cursor->shape() == Qt::PointingHandCursor, c.hand);
    }
    // The hourglass is never replaced by it.
    f->SetBusyCursor(crHourGlass, 1);
    QTest::mouseMove(IoCfgFrame->Grid->viewport(),
                     IoCfgFrame->Grid->visualRect(IoCfgFrame->Grid->model()->index(0, 1)).center() + QPoint(1, 0));
    QCoreApplication::processEvents();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    f->SetBusyCursor(crHourGlass, 0);
}

} // namespace

namespace {

TEST_F(ModesTest, OnlyTheUsersChoiceInAListRunsItsHandler)
{
    TMainForm* f = OpenModes(kCustomer);
    ASSERT_EQ(PlayMode, pmSBT);
    f->cbMode->setCurrentIndex(IndexOf(f->cbMode, "Matrix Mode"));
    f->cbBody->setCurrentIndex(IndexOf(f->cbBody, "kL63M1 - 16 Pin"));
    EXPECT_EQ(PlayMode, pmSBT);
    EXPECT_EQ(Project.IoCount, 4);

    // The user steps to the next item with the keyboard.
    f->cbMode->setCurrentIndex(IndexOf(f->cbMode, "SBT Mode"));
    f->cbBody->setCurrentIndex(IndexOf(f->cbBody, "kL63M1 - 8 Pin"));
    ASSERT_EQ(IndexOf(f->cbMode, "Key Mode"), IndexOf(f->cbMode, "SBT Mode") + 1);
    QTest::keyClick(f->cbMode, Qt::Key_Down);
    EXPECT_EQ(PlayMode, pmKey);
    ASSERT_EQ(IndexOf(f->cbBody, "kL63M1 - 16 Pin"), IndexOf(f->cbBody, "kL63M1 - 8 Pin") + 1);
    QTest::keyClick(f->cbBody, Qt::Key_Down);
    EXPECT_EQ(Project.IoCount, 8);
    EXPECT_EQ(CurrentModeSrc, ModeSrcTable[1][pmKey]);
    QTest::keyClick(f->cbKeyPattern, Qt::Key_Down);
    EXPECT_EQ(CurrentModeSrc->GetSKeyCfg(), 1);
    EXPECT_EQ(TriggerTab.GetTrigger(1)->GetGroupCount(), 3);
}

TEST_F(ModesTest, AnOutputChosenInTheGridEmptiesItsTriggerInSbtMode)
{
    OpenModes(kCustomer);
    ASSERT_EQ(PlayMode, pmSBT);
    TTrigger* trigger = TriggerTab.FindTriggerByPin(pmSBT, "P01");
    ASSERT_NE(trigger, nullptr);
    if (trigger->GetGroupCount() == 0)
        trigger->AddGroup()->SwIdx = 1;
    trigger->GetGroup(0)->AddStep();

    // The I/O cell of P01 (grid row 2), then "output" in its list.
    const QRect cell = IoCfgFrame->Grid->visualRect(IoCfgFrame->Grid->model()->index(1, 1));
    QTest::mouseClick(IoCfgFrame->Grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(IoCfgFrame->cbValue->isVisible());
    const int output = IoCfgFrame->cbValue->findText("output");
    ASSERT_GE(output, 0);
    IoCfgFrame->cbValue->setCurrentIndex(output);
    emit IoCfgFrame->cbValue->activated(output);
    EXPECT_EQ(CurrentModeSrc->Pins[1].GetIoDir(), 0);
    EXPECT_EQ(trigger->GetGroupCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(IoCfgFrame->cbValue->isVisible());
    EXPECT_EQ(IoCfgFrame->CellText(1, 2), "output");
}

} // namespace
