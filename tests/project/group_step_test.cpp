#include "project/group.h"
#include "project/step.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/stanlist.h"
#include "base/treestream.h"
#include "project/coder.h"
#include "project/header.h"
#include "project/modeview.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace {

class TestCoder : public TCoder {};

// A pin record as the mode sources would show it.
class StubPin : public TPinView {
public:
    StubPin(const char* name, bool listed, const char* fnShort = "", const char* dov = "low")
        : name_(name), listed_(listed), fnShort_(fnShort), dov_(dov) {}
    const AnsiString& GetPinName() const override { return name_; }
    int GetFn() const override { return fnTG; }
    AnsiString GetFnShortName() const override { return fnShort_; }
    AnsiString GetDovText() const override { return dov_; }
    bool IsOutputListed() const override { return listed_; }

private:
    AnsiString name_;
    bool listed_;
    AnsiString fnShort_;
    AnsiString dov_;
};

class StubMode : public TModeView {
public:
    std::vector<StubPin> Pins;
    int GetSKeyCnt() const override { return 0; }
    int GetMKeyCnt() const override { return 0; }
    int GetPinCount() const override { return static_cast<int>(Pins.size()); }
    TPinView* GetPinView(int index) override
    {
        return index >= 0 && index < GetPinCount() ? &Pins[static_cast<size_t>(index)] : nullptr;
    }
    TPinView* FindPin(const AnsiString& name) override
    {
        for (auto& pin : Pins)
            if (pin.GetPinName() == name)
                return &pin;
        return nullptr;
    }
};

StubMode* ActiveMode = nullptr;
TModeView* ProvideMode() { return ActiveMode; }

// Every test starts from an empty play logic and section table, the normal
// edition, no play mode, and a coder with two output pins (mask 0x0003).
class PlayLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMode_ = PlayMode;
        savedBrisk_ = IsBriskBuild;
        savedCoder_ = CurrentCoder;
        PlayMode = pmNone;
        IsBriskBuild = false;
        coder.OutputPinCount = 2;
        coder.OutputMask = 0x0003;
        CurrentCoder = &coder;
        ActiveMode = nullptr;
        SetModeViewProvider(&ProvideMode);
        TriggerTab.Clear();
        SectTab.Clear();
        trigger = TriggerTab.AddTrigger();
    }
    void TearDown() override
    {
        TriggerTab.Clear();
        SectTab.Clear();
        SetModeViewProvider(nullptr);
        ActiveMode = nullptr;
        PlayMode = savedMode_;
        IsBriskBuild = savedBrisk_;
        CurrentCoder = savedCoder_;
    }

    // A section appended to the table, numbered by its position.
    TSect* AddSect(const char* path, TSectType codec, TSectLocation location, int rate, const char* label)
    {
        auto sect = std::make_unique<TSect>();
        sect->SourcePath = path;
        sect->Codec = codec;
        sect->Location = location;
        sect->PlayRate = rate;
        sect->Label = label;
        sect->Number = SectTab.GetCount();
        SectTab.Sections.push_back(std::move(sect));
        return SectTab.Sections.back().get();
    }
    TSect* AddMute(int ms)
    {
        TSect* sect = AddSect("", stMute, slOTP, 0, "");
        sect->MuteMs = ms;
        return sect;
    }

    // The fixture of the golden texts: an OTP clip twice with the same
    // masked outputs, the third section of the table in flash, and a
    // silence of 500 ms that keeps the outputs of the step before it.
    TGroupQ7* FixtureGroup()
    {
        TSect* hello = AddSect("/w/hello.wav", stAD4, slOTP, 7813, "V1");
        TSect* mute = AddMute(500);
        TSect* bye = AddSect("/w/bye.wav", stPCM12, slFlash, 15625, "V2");
        bye->FlashIndex = 1;
        TGroupQ7* group = trigger->AddGroup();
        group->SwIdx = 1;
        struct Item {
            TSect* sect;
            int oe;
        };
        for (const Item item : {Item{hello, 0x0001}, Item{hello, 0x0101}, Item{bye, 0x0002}, Item{mute, 0x0006}}) {
            TStep* step = group->AddStep();
            step->Section = item.sect;
            step->OE = item.oe;
        }
        std::vector<uint32_t> states;
        TriggerTab.CollectOEs(states);
        return group;
    }

    static std::vector<std::string> LinesOf(const SList& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetStr(i)->ToAnsiString());
        return out;
    }

    TestCoder coder;
    TTrigger* trigger = nullptr;

private:
    TPlayMode savedMode_ = pmNone;
    bool savedBrisk_ = false;
    TCoder* savedCoder_ = nullptr;
};

using Lines = std::vector<std::string>;

// ---- Options --------------------------------------------------------------

TEST_F(PlayLogicTest, NewGroupHasTheDefaultOptionsAndModeText)
{
    TGroupQ7* group = trigger->AddGroup();
    EXPECT_EQ(1, group->GetEdge());
    EXPECT_EQ(0, group->GetHold());
    EXPECT_EQ(1, group->GetReTG());
    EXPECT_EQ("EUR", group->GetTgModeText());
    EXPECT_FALSE(group->bRepeat);
    EXPECT_EQ(0, group->GetStepCount());
    EXPECT_EQ(trigger, group->GetTrigger());
}

TEST_F(PlayLogicTest, ModeTextLettersFollowTheOptions)
{
    struct Case {
        int edge, hold, retg;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, 1, "EUR"}, {0, 0, 1, "LUR"}, {1, 1, 1, "EHR"}, {1, 0, 0, "EUI"},
        {0, 1, 0, "LHI"}, {2, 2, 2, "LUR"}, // only 1 means edge or hold; any non-zero retriggers
    };
    TGroupQ7* group = trigger->AddGroup();
    for (const Case& c : cases) {
        group->SetEdge(c.edge);
        group->SetHold(c.hold);
        group->SetReTG(c.retg);
        EXPECT_EQ(c.text, group->GetTgModeText()) << c.edge << c.hold << c.retg;
    }
}

TEST_F(PlayLogicTest, UnknownOptionKeysThrowTheirNumberedTexts)
{
    TGroupQ7* group = trigger->AddGroup();
    try {
        group->SetOptionValue("edge", 0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(" TGroupQ7::SetOptionValue(625) option not found : edge", e.Message());
    }
    try {
        group->GetOptionValue("OnOff");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(" TGroupQ7::GetOptionValue(612) option not found : OnOff", e.Message());
    }
    EXPECT_EQ(1, group->GetEdge()); // nothing changed
}

// ---- Step list -------------------------------------------------------------

TEST_F(PlayLogicTest, StepLimitAndCountOnlyGrow)
{
    TGroupQ7* group = trigger->AddGroup();
    EXPECT_EQ(255, group->SetStepCount(255));
    EXPECT_TRUE(group->CanAddStep());
    TStep* last = group->AddStep();
    EXPECT_FALSE(group->CanAddStep());
    EXPECT_EQ(0xFFFF, last->OE);
    EXPECT_EQ(nullptr, last->Section);
    EXPECT_EQ(group, last->Group);
    EXPECT_EQ(255, last->GetIndex());
    EXPECT_EQ(last, group->GetLastStep());
    EXPECT_EQ(256, group->SetStepCount(3));
    EXPECT_EQ(nullptr, group->GetStep(256));
    EXPECT_EQ(nullptr, group->GetStep(-1));
}

TEST_F(PlayLogicTest, RemoveSectionDeletesEveryStepThatPlaysIt)
{
    TSect* a = AddMute(100);
    TSect* b = AddMute(200);
    TGroupQ7* group = trigger->AddGroup();
    for (TSect* s : {a, b, a, a})
        group->AddStep()->Section = s;
    TStep* kept = group->GetStep(1);
    group->RemoveSection(a);
    ASSERT_EQ(1, group->GetStepCount());
    EXPECT_EQ(kept, group->GetStep(0));
}

TEST_F(PlayLogicTest, MoveStepMovesAndRefusesIndicesOutsideTheList)
{
    TGroupQ7* group = trigger->AddGroup();
    TStep* s0 = group->AddStep();
    TStep* s1 = group->AddStep();
    TStep* s2 = group->AddStep();
    group->MoveStep(2, 0);
    EXPECT_EQ((std::vector<TStep*>{s2, s0, s1}),
              (std::vector<TStep*>{group->GetStep(0), group->GetStep(1), group->GetStep(2)}));
    try {
        group->MoveStep(0, 3);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ("List index out of bounds (3)", e.Message());
    }
    EXPECT_THROW(group->MoveStep(-1, 0), Exception);
    group->DeleteStep(3); // ignored
    group->DeleteStep(-1);
    EXPECT_EQ(3, group->GetStepCount());
}

TEST_F(PlayLogicTest, DeletingTheCurrentStepOrGroupClearsThePointer)
{
    TGroupQ7* group = trigger->AddGroup();
    CurrentStep = group->AddStep();
    group->DeleteStep(0);
    EXPECT_EQ(nullptr, CurrentStep);
    CurrentStep = group->AddStep();
    CurrentGroup = group;
    trigger->ClearGroups();
    EXPECT_EQ(nullptr, CurrentStep);
    EXPECT_EQ(nullptr, CurrentGroup);
}

// ---- Captions and labels ----------------------------------------------------

TEST_F(PlayLogicTest, CaptionsByModeEditionAndStepCount)
{
    struct Case {
        TPlayMode mode;
        bool brisk;
        int steps;
        const char* caption;
    };
    const Case cases[] = {
        {pmKey, false, 0, "SKey10"},
        {pmKey, false, 1, "SKey10 :  1 step"},
        {pmKey, false, 2, "SKey10 :  2 steps"},
        {pmKey, true, 2, ""},
        {pmH2W, false, 0, "Cmd 0A"},
        {pmH2W, false, 2, "Cmd 0A ( 2 )"},
        {pmHPC, true, 0, "Command 0A"},
        {pmH1W, true, 1, "Command 0A : 1 step"},
        {pmH3W, true, 2, "Command 0A : 2 steps"},
        {pmMatrix, false, 0, "MKey10"},
        {pmMatrix, false, 1, "MKey10 :  1 step"},
        {pmMatrix, false, 2, "MKey10 :  2 steps"},
        {pmMatrix, true, 0, "Matrix Key10"},
        {pmMatrix, true, 1, "Matrix Key10 ( 1 step )"},
        {pmMatrix, true, 2, "Matrix Key10 ( 2 steps )"},
        {pmSBT, false, 0, "P01.Group10"},
        {pmSBT, true, 2, "P01.Group10 ( 2 )"},
        {pmMP3, false, 1, "P01.Group10 ( 1 )"},
        {pmMP3, true, 1, ""},
        {pmNone, false, 1, ""},
    };
    trigger->DisplayName = "P01";
    for (const Case& c : cases) {
        trigger->ClearGroups();
        TGroupQ7* group = trigger->AddGroup();
        group->SwIdx = 10;
        group->SetStepCount(c.steps);
        PlayMode = c.mode;
        IsBriskBuild = c.brisk;
        EXPECT_EQ(c.caption, group->GetCaption()) << c.mode << " brisk " << c.brisk << " n " << c.steps;
    }
}

TEST_F(PlayLogicTest, PowerOnCaptionCountsTheStepsOfTheFirstGroup)
{
    PlayMode = pmSBT;
    trigger->DisplayName = "PowerOn";
    TGroupQ7* first = trigger->AddGroup();
    TGroupQ7* second = trigger->AddGroup();
    second->SetStepCount(5);
    EXPECT_EQ("PowerOn", first->GetCaption());
    EXPECT_EQ("PowerOn", second->GetCaption());
    first->SetStepCount(3);
    EXPECT_EQ("PowerOn ( 3 )", second->GetCaption());
}

TEST_F(PlayLogicTest, LabelsByModeRefreshTheTriggerLabel)
{
    struct Case {
        TPlayMode mode;
        const char* triggerLabel;
        const char* label;
    };
    const Case cases[] = {
        {pmKey, "SKey", "SKey26"}, {pmH1W, "Cmd", "Cmd1A"},     {pmHPC, "Cmd", "Cmd1A"},
        {pmMatrix, "MKey", "MKey26"}, {pmSBT, "TG3", "TG3G26"}, {pmMP3, "Grp", "G26"},
        {pmNone, "X", ""},           {pmKey, "PowerOn", "PowerOn_Steps"},
    };
    TGroupQ7* group = trigger->AddGroup();
    group->SwIdx = 26;
    for (const Case& c : cases) {
        PlayMode = c.mode;
        trigger->Label = c.triggerLabel;
        group->TriggerLabel = "stale";
        EXPECT_EQ(c.label, group->GetLabel()) << c.mode << " " << c.triggerLabel;
        EXPECT_EQ(c.triggerLabel, group->TriggerLabel);
    }
}

// ---- Generated source ---------------------------------------------------------

TEST_F(PlayLogicTest, GeneralCodeOfAGroupWithOutputStates)
{
    PlayMode = pmSBT;
    trigger->Label = "TG3";
    TGroupQ7* group = FixtureGroup();
    SList list;
    EXPECT_TRUE(group->ExportCode(list));
    const Lines expected = {
        "    TG3G1:        // # Group1 ",
        "        //-------------------------",
        "        //  steps     ( general ) ",
        "        //-------------------------",
        "        OS_0001;    PlayW(V1,7813);         // hello.wav ",
        "           PlayW(V1,7813);                  // hello.wav ",
        "        OS_0002; SpiPlayW(V2,15625);         // bye.wav Sect(3) in Flash(1)",
        "        Delay(500);",
        "        goto TG3End ;",
        "",
        "    //-------------------------",
    };
    EXPECT_EQ(expected, LinesOf(list));
}

TEST_F(PlayLogicTest, StepLinesWithoutOutputPinsCarryNoState)
{
    PlayMode = pmMP3;
    trigger->Label = "Grp";
    TGroupQ7* group = FixtureGroup();
    coder.OutputPinCount = 0;
    SList list;
    group->ExportCode(list);
    const Lines lines = LinesOf(list);
    ASSERT_EQ(11u, lines.size());
    EXPECT_EQ("    G1:        // # Group1 ", lines[0]);
    EXPECT_EQ((Lines{"           PlayW(V1,7813);                  // hello.wav ",
                     "           PlayW(V1,7813);                  // hello.wav ",
                     "        SpiPlayW(V2,15625);                  // bye.wav Sect(3) in Flash(1)",
                     "        Delay(500);"}),
              Lines(lines.begin() + 4, lines.begin() + 8));
    EXPECT_EQ("        goto GrpEnd ;", lines[8]);
}

TEST_F(PlayLogicTest, SilenceStatesItsOutputsWhenTheyChange)
{
    TSect* mute = AddMute(500);
    TGroupQ7* group = trigger->AddGroup();
    for (int oe : {0x0001, 0x0002}) {
        TStep* step = group->AddStep();
        step->Section = mute;
        step->OE = oe;
    }
    std::vector<uint32_t> states;
    TriggerTab.CollectOEs(states);
    SList list;
    group->ExportKeyCode(list);
    EXPECT_EQ("        OS_0001; Delay(500);", list.GetStr(8)->ToAnsiString());
    EXPECT_EQ("        OS_0002; Delay(500);", list.GetStr(9)->ToAnsiString());
}

TEST_F(PlayLogicTest, RepeatingGroupsLoopOnlyInTheBriskEdition)
{
    PlayMode = pmSBT;
    trigger->Label = "TG3";
    TGroupQ7* group = FixtureGroup();
    group->bRepeat = true;
    SList normal;
    group->ExportCode(normal);
    EXPECT_EQ("        goto TG3End ;", normal.GetStr(8)->ToAnsiString());

    IsBriskBuild = true;
    SList brisk;
    group->ExportCode(brisk);
    const Lines lines = LinesOf(brisk);
    ASSERT_EQ(12u, lines.size());
    EXPECT_EQ("        delay(4ms); // prevent from WDT-RST", lines[8]);
    EXPECT_EQ("        goto TG3G1 ;", lines[9]);
    EXPECT_EQ("", lines[10]);
    EXPECT_EQ("    //-------------------------", lines[11]);
}

TEST_F(PlayLogicTest, KeyCodeOfAGroup)
{
    PlayMode = pmKey;
    TGroupQ7* group = FixtureGroup();
    group->SetHold(1);
    SList list;
    EXPECT_TRUE(group->ExportKeyCode(list));
    const Lines expected = {
        "Key1()",
        "{",
        "    // EHR",
        "    Edge = 1 ;     Hold = 1 ;     ReTG = 1 ;",
        "",
        "    //-------------------------",
        "    //  steps",
        "    //-------------------------",
        "        OS_0001;    PlayW(V1,7813);         // hello.wav ",
        "           PlayW(V1,7813);                  // hello.wav ",
        "        OS_0002; SpiPlayW(V2,15625);         // bye.wav Sect(3) in Flash(1)",
        "        Delay(500);",
        "    //-------------------------",
        "    ChkGE ;",
        "}",
        "    //-------------------------",
    };
    EXPECT_EQ(expected, LinesOf(list));
}

TEST_F(PlayLogicTest, MatrixStepCodeEndsByEdition)
{
    PlayMode = pmMatrix;
    TGroupQ7* group = FixtureGroup();
    group->SwIdx = 4;
    group->bRepeat = true;
    SList list;
    EXPECT_TRUE(group->ExportMatrixCode(list));
    const Lines expected = {
        "        //-------------------------",
        "        //  steps ( matrix ) ",
        "        //-------------------------",
        "        OS_0001;    PlayW(V1,7813);         // hello.wav ",
        "           PlayW(V1,7813);                  // hello.wav ",
        "        OS_0002; SpiPlayW(V2,15625);         // bye.wav Sect(3) in Flash(1)",
        "        Delay(500);",
        "        goto MKey4End ;",
        "",
        "    //-------------------------",
    };
    EXPECT_EQ(expected, LinesOf(list));

    IsBriskBuild = true;
    SList brisk;
    group->ExportMatrixCode(brisk);
    EXPECT_EQ("        delay(4ms); // prevent from WDT-RST", brisk.GetStr(7)->ToAnsiString());
    EXPECT_EQ("        goto Repeat4 ;", brisk.GetStr(8)->ToAnsiString());
    EXPECT_EQ(11, brisk.GetCount());
}

TEST_F(PlayLogicTest, AStepWithoutASectionWritesNothing)
{
    TSect* mute = AddMute(20);
    TGroupQ7* group = trigger->AddGroup();
    group->AddStep(); // no section yet
    TStep* played = group->AddStep();
    played->Section = mute;
    played->OE = 1;
    std::vector<uint32_t> states;
    TriggerTab.CollectOEs(states);
    SList code;
    group->ExportMatrixCode(code);
    ASSERT_EQ(7, code.GetCount());
    EXPECT_EQ("        OS_0001; Delay(20);", code.GetStr(3)->ToAnsiString());
    SList report;
    group->ListGroupBody(report);
    EXPECT_EQ((Lines{"Group0( )", "{", "\t\t Silence(20 ms)", "}"}), LinesOf(report));
}

TEST_F(PlayLogicTest, CollectedWordsAreMaskedAndKeptOnceInOrderOfFirstUse)
{
    TSect* mute = AddMute(1);
    TGroupQ7* group = trigger->AddGroup();
    for (int oe : {0xFF02, 0x0001, 0x0006, 0x0000, 0x0011}) {
        TStep* step = group->AddStep();
        step->Section = mute;
        step->OE = oe;
    }
    std::vector<uint32_t> states = {0x7777};
    TriggerTab.CollectOEs(states);
    EXPECT_EQ((std::vector<uint32_t>{0x0002, 0x0001, 0x0000}), states);
    EXPECT_EQ(0x0002u, group->GetStep(2)->MaskedOE);
}

// ---- Report ----------------------------------------------------------------------

TEST_F(PlayLogicTest, ReportLinesOfStepsByEdition)
{
    ActiveMode = new StubMode;
    std::unique_ptr<StubMode> owner(ActiveMode);
    ActiveMode->Pins = {StubPin("P03", false), StubPin("P04", true, "3Hz", "high"), StubPin("P05", true, "BZL", "low"),
                        StubPin("PX", true)};
    TSect* otp = AddSect("/w/a&b.wav", stAD5, slOTP, 9375, "V1");
    TSect* flash = AddSect("/w/f.wav", stAD5, slFlash, 4688, "V2");
    TSect* mute = AddMute(250);
    TGroupQ7* group = trigger->AddGroup();
    for (TSect* s : {otp, flash, mute}) {
        TStep* step = group->AddStep();
        step->Section = s;
        step->OE = 0x0010; // P04 on, P05 off
    }
    SList normal;
    for (int i = 0; i < 3; ++i)
        group->GetStep(i)->ListLine(normal);
    EXPECT_EQ((Lines{"\t\t Voice(\"a&b.wav\",9375 Hz, P04:on, P05:  )", "\t\t Voice(\"f.wav\",4688 Hz, P04:on, P05:  )",
                     "\t\t Silence(250 ms, P04:on, P05:  )"}),
              LinesOf(normal));

    IsBriskBuild = true;
    SList brisk;
    for (int i = 0; i < 3; ++i)
        group->GetStep(i)->ListLine(brisk);
    EXPECT_EQ((Lines{"\t\t Play(\"a&b.wav\",9375 Hz, P04:3Hz, P05:low)",
                     "\t\t PlayInFlash(\"f.wav\",4688 Hz, P04:3Hz, P05:low)", "\t\t Mute( 250 ms, P04:3Hz, P05:low)"}),
              LinesOf(brisk));

    ActiveMode->Pins = {StubPin("P04", false)};
    EXPECT_EQ("", group->GetStep(0)->GetOEText());
}

TEST_F(PlayLogicTest, ReportBlocksWithAndWithoutSteps)
{
    TSect* mute = AddMute(250);
    TGroupQ7* group = trigger->AddGroup();
    group->SwIdx = 10;
    const std::string step = "\t\t Silence(250 ms)";
    struct Case {
        void (TGroupQ7::*list)(SList&);
        Lines empty;
        Lines full;
    };
    const Case cases[] = {
        {&TGroupQ7::ListGroup, {"\t Group10( ){\t}"}, {"\t Group10( )", "\t {", step, "\t }"}},
        {&TGroupQ7::ListGroupBody, {"Group10( ){}"}, {"Group10( )", "{", step, "}"}},
        {&TGroupQ7::ListCmd, {"Cmd 0A( ){ \t }"}, {"Cmd 0A( )", "{", step, "}"}},
        {&TGroupQ7::ListSKey, {"SKey10( ){}"}, {"SKey10( )", "{", "\t\tEdge, Unholdable, Retrigger", "", step, "}"}},
        {&TGroupQ7::ListMKey, {"MKey10( ){ \t }"}, {"MKey10( )", "{", "\t\t Edge, Unholdable, Retrigger", "", step, "}"}},
    };
    for (const Case& c : cases) {
        group->ClearSteps();
        SList empty;
        (group->*c.list)(empty);
        EXPECT_EQ(c.empty, LinesOf(empty));
        group->AddStep()->Section = mute;
        SList full;
        (group->*c.list)(full);
        EXPECT_EQ(c.full, LinesOf(full));
    }
}

TEST_F(PlayLogicTest, OptionLineWordsOfTheReport)
{
    TGroupQ7* group = trigger->AddGroup();
    group->SwIdx = 2;
    group->AddStep()->Section = AddMute(5);
    group->SetEdge(0);
    group->SetHold(1);
    group->SetReTG(2); // retriggers in the mode text, but the report asks for 1
    SList list;
    group->ListSKey(list);
    EXPECT_EQ("\t\tLevel, Holdable, Non-retrigger", list.GetStr(2)->ToAnsiString());
}

// ---- Project tree ------------------------------------------------------------------

TEST_F(PlayLogicTest, SaveWritesTheGroupAndStepNodes)
{
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    trigger->AddGroup(); // Group1 stays empty
    TGroupQ7* group = trigger->AddGroup();
    group->SwIdx = 7;
    group->SetHold(1);
    group->bRepeat = true;
    group->AddStep()->Section = b;
    group->AddStep()->Section = a;
    group->GetStep(0)->OE = 0x0030;
    TTreeStream root;
    TTreeStream* node = root.AddChild("TG1");
    EXPECT_TRUE(trigger->GetGroup(0)->Save(node));
    EXPECT_TRUE(group->Save(node));
    TTreeStream* saved = node->FindChild("Group2");
    ASSERT_NE(nullptr, saved);
    std::vector<std::string> names;
    for (int i = 0; i < saved->GetChildCount(); ++i)
        names.push_back(saved->GetChild(i)->GetName());
    EXPECT_EQ((Lines{"TgMode.Edge", "TgMode.Hold", "TgMode.ReTG", "StepCount", "SwIdx", "Step1", "Step2"}), names);
    EXPECT_EQ(1, saved->GetInt("TgMode.Hold", -9));
    EXPECT_EQ(2, saved->GetInt("StepCount", -9));
    EXPECT_EQ(7, saved->GetInt("SwIdx", -9));
    EXPECT_EQ(1, saved->GetInt("Step1/SectIdx", -9));
    EXPECT_EQ(0x30, saved->GetInt("Step1/OE", -9));
    EXPECT_EQ(0, saved->GetInt("Step2/SectIdx", -9));

    IsBriskBuild = true;
    TTreeStream briskRoot;
    group->Save(&briskRoot);
    EXPECT_EQ(1, briskRoot.GetInt("Group2/bRepeat", -9));
    EXPECT_EQ("bRepeat", briskRoot.FindChild("Group2")->GetChild(5)->GetName());
}

TEST_F(PlayLogicTest, AStepWithoutASectionIsSavedAsAnIndexTheLoadRefuses)
{
    TGroupQ7* group = trigger->AddGroup();
    group->AddStep();
    TTreeStream root;
    group->Save(&root);
    EXPECT_EQ(-1, root.GetInt("Group1/Step1/SectIdx", -9));
    EXPECT_FALSE(group->Load(&root));
    EXPECT_EQ("cannot read : /Group1/Step1 (section index -1 out of range)", group->LastError);
}

TEST_F(PlayLogicTest, SaveAndLoadGiveTheSameGroup)
{
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    TGroupQ7* group = trigger->AddGroup();
    group->SwIdx = 12;
    group->SetEdge(0);
    group->SetReTG(0);
    group->AddStep()->Section = b;
    group->AddStep()->Section = a;
    group->GetStep(1)->OE = 0x0003;
    TTreeStream root;
    group->Save(&root);

    trigger->ClearGroups();
    TGroupQ7* loaded = trigger->AddGroup();
    ASSERT_TRUE(loaded->Load(&root)) << loaded->LastError;
    EXPECT_EQ(12, loaded->SwIdx);
    EXPECT_EQ("LUI", loaded->GetTgModeText());
    ASSERT_EQ(2, loaded->GetStepCount());
    EXPECT_EQ(b, loaded->GetStep(0)->Section);
    EXPECT_EQ(0xFFFF, loaded->GetStep(0)->OE);
    EXPECT_EQ(a, loaded->GetStep(1)->Section);
    EXPECT_EQ(0x0003, loaded->GetStep(1)->OE);
}

TEST_F(PlayLogicTest, RepeatFlagIsReadOnlyInTheBriskEdition)
{
    TTreeStream root;
    TTreeStream* node = root.AddChild("Group1");
    node->SetInt("StepCount", 0);
    node->SetInt("bRepeat", 1);
    for (const bool brisk : {false, true}) {
        IsBriskBuild = brisk;
        trigger->ClearGroups();
        TGroupQ7* group = trigger->AddGroup();
        ASSERT_TRUE(group->Load(&root));
        EXPECT_EQ(brisk, group->bRepeat);
        EXPECT_EQ(1, group->SwIdx); // position + 1 without "SwIdx"
    }
}

TEST_F(PlayLogicTest, OlderGroupNodesWithoutAStepCount)
{
    AddMute(10);
    TTreeStream root;
    TTreeStream* node = root.AddChild("Group1");
    for (int i = 1; i <= 3; ++i)
        node->AddChild("Step" + std::to_string(i))->SetInt("SectIdx", 0);
    node->SetInt("SwIdx", 5);

    TGroupQ7* group = trigger->AddGroup();
    group->SetHold(1);
    ASSERT_FALSE(group->Load(&root)); // "SwIdx" counts as a fourth step
    EXPECT_EQ("cannot read : /Group1/Step4", group->LastError);

    TTreeStream plain;
    TTreeStream* steps = plain.AddChild("Group1");
    for (int i = 1; i <= 3; ++i)
        steps->AddChild("Step" + std::to_string(i))->SetInt("SectIdx", 0);
    trigger->ClearGroups();
    group = trigger->AddGroup();
    group->SetHold(1);
    ASSERT_TRUE(group->Load(&plain)) << group->LastError;
    EXPECT_EQ(3, group->GetStepCount());
    EXPECT_EQ(1, group->GetHold()); // options keep their values
    EXPECT_EQ(0, group->GetStep(2)->OE); // missing "OE"
}

TEST_F(PlayLogicTest, LoadFailuresNameTheMissingOrBadNode)
{
    AddMute(10);
    AddMute(20);
    struct Case {
        const char* name;
        int stepCount;
        int sectIdx; // of Step1; Step2 is never written
        const char* error;
    };
    const Case cases[] = {
        {"Group2", 1, 0, "cannot read : /Group1"},
        {"Group1", 1, 2, "cannot read : /Group1/Step1 (section index 2 out of range)"},
        {"Group1", 1, -1, "cannot read : /Group1/Step1 (section index -1 out of range)"},
        {"Group1", 2, 0, "cannot read : /Group1/Step2"},
        // A count far beyond the node's children fails before any step is made.
        {"Group1", 2000000000, 0, "cannot read : /Group1/Step2"},
    };
    for (const Case& c : cases) {
        TTreeStream root;
        TTreeStream* node = root.AddChild(c.name);
        node->SetInt("StepCount", c.stepCount);
        node->AddChild("Step1")->SetInt("SectIdx", c.sectIdx);
        trigger->ClearGroups();
        TGroupQ7* group = trigger->AddGroup();
        EXPECT_FALSE(group->Load(&root)) << c.error;
        EXPECT_EQ(c.error, group->LastError);
        EXPECT_LE(group->GetStepCount(), 2);
    }
}

} // namespace
