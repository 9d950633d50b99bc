#include "project/trigger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/stanlist.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/modeview.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/triggertab.h"

namespace {

class TestCoder : public TCoder {};

class StubPin : public TPinView {
public:
    StubPin(const char* name, int fn) : name_(name), fn_(fn) {}
    const AnsiString& GetPinName() const override { return name_; }
    int GetFn() const override { return fn_; }
    AnsiString GetFnShortName() const override { return ""; }
    AnsiString GetDovText() const override { return "low"; }
    bool IsOutputListed() const override { return false; }

private:
    AnsiString name_;
    int fn_;
};

class StubMode : public TModeView {
public:
    std::vector<StubPin> Pins;
    int GetSKeyCnt() const override { return 7; }
    int GetMKeyCnt() const override { return 6; }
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

StubMode Mode;
TModeView* ProvideMode() { return &Mode; }

using Lines = std::vector<std::string>;

Lines LinesOf(const SList& list)
{
    Lines out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(list.GetStr(i)->ToAnsiString());
    return out;
}

// Triggers live in the one table; each test starts with trigger 0 and
// trigger 1 and counts the change notifications.
class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMode_ = PlayMode;
        savedBrisk_ = IsBriskBuild;
        savedCoder_ = CurrentCoder;
        IsBriskBuild = false;
        CurrentCoder = &coder;
        Mode.Pins = {StubPin("P00", fnTG), StubPin("P01", fnOut)};
        SetModeViewProvider(&ProvideMode);
        SectTab.Clear();
        TriggerTab.Clear();
        TriggerTab.OnChange = [this](void* sender) {
            ++changes;
            EXPECT_EQ(nullptr, sender);
        };
        powerOn = TriggerTab.AddPowerOn();
        trigger = TriggerTab.AddTrigger();
    }
    void TearDown() override
    {
        TriggerTab.Clear();
        TriggerTab.OnChange = nullptr;
        SectTab.Clear();
        SetModeViewProvider(nullptr);
        PlayMode = savedMode_;
        IsBriskBuild = savedBrisk_;
        CurrentCoder = savedCoder_;
    }

    std::vector<int> Numbers(const TTrigger* t) const
    {
        std::vector<int> out;
        for (const auto& g : t->Groups)
            out.push_back(g->SwIdx);
        return out;
    }

    // A trigger whose groups carry these numbers, in this order.
    void SetNumbers(TTrigger* t, const std::vector<int>& numbers)
    {
        t->ClearGroups();
        for (int n : numbers)
            t->AddGroup()->SwIdx = n;
    }

    TSect* AddMute(int ms)
    {
        auto sect = std::make_unique<TSect>();
        sect->Codec = stMute;
        sect->MuteMs = ms;
        SectTab.Sections.push_back(std::move(sect));
        return SectTab.Sections.back().get();
    }

    TestCoder coder;
    TTrigger* powerOn = nullptr;
    TTrigger* trigger = nullptr;
    int changes = 0;

private:
    TPlayMode savedMode_ = pmNone;
    bool savedBrisk_ = false;
    TCoder* savedCoder_ = nullptr;
};

TEST_F(TriggerTest, NewTriggersCopyTheTablesChangeHandler)
{
    EXPECT_EQ(powerOn, PowerOnTrigger);
    EXPECT_EQ(0, powerOn->GetIndex());
    EXPECT_EQ(1, trigger->GetIndex());
    EXPECT_EQ(&TriggerTab, trigger->Owner);
    EXPECT_EQ(0, trigger->TgNumber);
    EXPECT_TRUE(trigger->DisplayName.empty());
    ASSERT_TRUE(static_cast<bool>(trigger->OnChange));
    trigger->SetGroupCount(0);
    EXPECT_EQ(1, changes);
}

TEST_F(TriggerTest, GroupCountKeepsTheFirstGroupsOrNumbersOnFromTheOldCount)
{
    struct Case {
        std::vector<int> before;
        int n;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 7, {1, 2, 3, 4, 5, 6, 7}},
        {{2, 5}, 4, {2, 3, 4, 5}},
        {{}, 3, {1, 2, 3}},
        {{5, 1}, 1, {5}},          // list order, not numbers, decides what stays
        {{4, 2}, 2, {2, 4}},       // sorted even when nothing is added
        {{1}, -1, {}},
    };
    for (const Case& c : cases) {
        SetNumbers(trigger, c.before);
        changes = 0;
        trigger->SetGroupCount(c.n);
        EXPECT_EQ(c.after, Numbers(trigger)) << "n " << c.n;
        EXPECT_EQ(1, changes);
    }
}

TEST_F(TriggerTest, NextGroupNumberIsCappedByTheLimit)
{
    EXPECT_EQ(1, trigger->NextGroupNumber());
    trigger->GroupLimit = 223;
    trigger->SetGroupCount(223);
    EXPECT_EQ(223, trigger->NextGroupNumber());
    SetNumbers(trigger, {3, 9});
    EXPECT_EQ(10, trigger->NextGroupNumber());
}

TEST_F(TriggerTest, CanAddGroupByModeAndCount)
{
    struct Case {
        TPlayMode mode;
        int groups;
        bool allowed;
    };
    const Case cases[] = {
        {pmKey, 253, true},  {pmKey, 254, false},  {pmMatrix, 253, true}, {pmMatrix, 254, false},
        {pmSBT, 0, true},    {pmSBT, 254, false},  {pmMP3, 253, true},    {pmMP3, 254, false},
        {pmH1W, 0, true},    {pmH1W, 1, false},    {pmHPC, 0, true},      {pmH3W, 1, false},
        {pmNone, 0, false},  {-1, 0, false},
    };
    for (const Case& c : cases) {
        PlayMode = c.mode;
        trigger->ClearGroups();
        trigger->SetGroupCount(c.groups);
        EXPECT_EQ(c.allowed, trigger->CanAddGroup()) << "mode " << c.mode << " groups " << c.groups;
    }
}

TEST_F(TriggerTest, GetOrAddGroupCreatesOnlyWhereAllowed)
{
    PlayMode = pmSBT;
    SetNumbers(trigger, {1, 5});
    changes = 0;
    TGroupQ7* existing = trigger->GetGroup(1);
    EXPECT_EQ(existing, trigger->GetOrAddGroup(5));
    EXPECT_EQ(0, changes);

    TGroupQ7* added = trigger->GetOrAddGroup(3);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(3, added->SwIdx);
    EXPECT_EQ((std::vector<int>{1, 3, 5}), Numbers(trigger));
    EXPECT_EQ(1, changes);

    trigger->PinName = "P01"; // an output pin: not a trigger
    EXPECT_EQ(nullptr, trigger->GetOrAddGroup(4));
    EXPECT_EQ(existing, trigger->GetOrAddGroup(5));
    trigger->PinName = "P00";
    EXPECT_NE(nullptr, trigger->GetOrAddGroup(4));
    trigger->PinName = "P07"; // not a pin of this source: no pin check
    EXPECT_NE(nullptr, trigger->GetOrAddGroup(6));
    EXPECT_EQ(3, changes);

    PlayMode = pmH2W;
    EXPECT_EQ(nullptr, trigger->GetOrAddGroup(9));
}

TEST_F(TriggerTest, GroupListOperationsIgnoreBadIndices)
{
    SetNumbers(trigger, {1, 2, 3});
    TGroupQ7* first = trigger->GetGroup(0);
    trigger->MoveGroup(0, 2);
    EXPECT_EQ((std::vector<int>{2, 3, 1}), Numbers(trigger));
    trigger->MoveGroup(0, 3);
    trigger->MoveGroup(-1, 0);
    trigger->DeleteGroup(3);
    EXPECT_EQ((std::vector<int>{2, 3, 1}), Numbers(trigger));
    EXPECT_EQ(2, trigger->IndexOfGroup(first));
    EXPECT_EQ(1, trigger->FindGroup(3));
    EXPECT_EQ(-1, trigger->FindGroup(4));
    EXPECT_EQ(nullptr, trigger->GetGroup(3));
    EXPECT_EQ(3, trigger->Renumber());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Numbers(trigger));
    CurrentGroup = first;
    trigger->DeleteGroup(2);
    EXPECT_EQ(nullptr, CurrentGroup);
}

TEST_F(TriggerTest, PowerOnCodeFollowsThePlayOptions)
{
    // Two groups with output states; only the first one is power-on code.
    coder.OutputPinCount = 1;
    coder.OutputMask = 0x0010;
    TSect* clip = AddMute(0);
    clip->Codec = stAD6;
    clip->SourcePath = "/v/Intro.wav";
    clip->Label = "V1";
    clip->PlayRate = 11719;
    TSect* pause = AddMute(100);
    powerOn->Label = "PowerOn";
    powerOn->SetGroupCount(2);
    TGroupQ7* first = powerOn->GetGroup(0);
    for (TSect* s : {clip, pause, clip}) {
        TStep* step = first->AddStep();
        step->Section = s;
        step->OE = s == pause ? 0x0000 : 0x0010;
    }
    powerOn->GetGroup(1)->AddStep()->Section = clip;
    std::vector<uint32_t> states;
    TriggerTab.CollectOEs(states);
    const Lines body = {
        "    PowerOn_Steps:        // # Group1 ",
        "        //-------------------------",
        "        //  steps     ( general ) ",
        "        //-------------------------",
        "        OS_0010;    PlayW(V1,11719);         // Intro.wav ",
        "        OS_0000; Delay(100);",
        "        OS_0010;    PlayW(V1,11719);         // Intro.wav ",
        "        goto PowerOnEnd ;",
        "",
        "    //-------------------------",
    };
    struct Case {
        int pop, loop;
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        coder.Options.Pop = c.pop;
        coder.Options.PopLoop = c.loop;
        SList list;
        EXPECT_TRUE(powerOn->ExportPowerOn(list));
        Lines expected;
        if (c.pop) {
            if (c.loop)
                expected.push_back("    POP_Begin:");
            expected.insert(expected.end(), body.begin(), body.end());
            expected.push_back("    PowerOnEnd:");
            if (c.loop)
                expected.push_back("    goto POP_Begin");
        }
        EXPECT_EQ(expected, LinesOf(list)) << "pop " << c.pop << " loop " << c.loop;
    }
}

TEST_F(TriggerTest, PowerOnCodeWritesTheFirstGroupEvenWithoutSteps)
{
    coder.Options.Pop = 1;
    powerOn->Label = "PowerOn";
    SList none;
    powerOn->ExportPowerOn(none);
    EXPECT_EQ(0, none.GetCount());
    powerOn->SetGroupCount(2);
    SList list;
    powerOn->ExportPowerOn(list);
    ASSERT_EQ(8, list.GetCount());
    EXPECT_EQ("    PowerOn_Steps:        // # Group1 ", list.GetStr(0)->ToAnsiString());
    EXPECT_EQ("    PowerOnEnd:", list.GetStr(7)->ToAnsiString());
}

TEST_F(TriggerTest, PowerOnReportBlock)
{
    AddMute(100);
    struct Case {
        int pop, loop;
        bool withStep;
        Lines lines;
    };
    const Case cases[] = {
        {0, 1, true, {"PowerOn( )", "{", "}"}},
        {1, 0, false, {"PowerOn( )", "{", "\t Play : Once ;", "}"}},
        {1, 1, false, {"PowerOn( )", "{", "\t Play : Loop ;", "}"}},
        {1, 0, true, {"PowerOn( )", "{", "\t Play : Once ;", "\t Group1( )", "\t {", "\t\t Silence(100 ms)", "\t }", "}"}},
    };
    for (const Case& c : cases) {
        coder.Options.Pop = c.pop;
        coder.Options.PopLoop = c.loop;
        powerOn->ClearGroups();
        powerOn->SetGroupCount(1);
        if (c.withStep)
            powerOn->GetGroup(0)->AddStep()->Section = SectTab.GetSection(0);
        SList list;
        powerOn->ListPowerOn(list);
        EXPECT_EQ(c.lines, LinesOf(list));
    }
    powerOn->ClearGroups();
    SList noGroup;
    powerOn->ListPowerOn(noGroup);
    EXPECT_EQ((Lines{"PowerOn( )", "{", "\t Play : Once ;", "}"}), LinesOf(noGroup));
}

TEST_F(TriggerTest, TriggerCodeSkipsEmptyGroupsAndTheListingDoesNot)
{
    PlayMode = pmSBT;
    AddMute(30);
    trigger->Label = "TG1";
    trigger->SetGroupCount(3);
    trigger->GetGroup(1)->AddStep()->Section = SectTab.GetSection(0);
    SList code;
    EXPECT_TRUE(trigger->ExportCode(code));
    ASSERT_EQ(8, code.GetCount());
    EXPECT_EQ("    TG1G2:        // # Group2 ", code.GetStr(0)->ToAnsiString());
    EXPECT_EQ("        goto TG1End ;", code.GetStr(5)->ToAnsiString());
    SList listing;
    trigger->ListGroups(listing);
    EXPECT_EQ((Lines{"\t Group1( ){\t}", "\t Group2( )", "\t {", "\t\t Silence(30 ms)", "\t }", "\t Group3( ){\t}"}),
              LinesOf(listing));
    EXPECT_EQ(1, trigger->GetTotalStepCount());
}

} // namespace
