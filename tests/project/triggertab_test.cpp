#include "project/triggertab.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/treestream.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/modeview.h"
#include "project/projectfile.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"

namespace {

class TestCoder : public TCoder {};

// Key counts of the current source; a negative count throws like a source of
// another mode does.
class StubMode : public TModeView {
public:
    int SKeys = 7;
    int MKeys = 6;
    int GetSKeyCnt() const override
    {
        if (SKeys < 0)
            throw Exception(" TModeSrc::GetSKeyCnt(334)");
        return SKeys;
    }
    int GetMKeyCnt() const override { return MKeys; }
    int GetPinCount() const override { return 0; }
    TPinView* GetPinView(int) override { return nullptr; }
    TPinView* FindPin(const AnsiString&) override { return nullptr; }
};

StubMode Mode;
TModeView* ProvideMode() { return &Mode; }

class TriggerTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMode_ = PlayMode;
        savedBrisk_ = IsBriskBuild;
        savedCoder_ = CurrentCoder;
        savedIo_ = Project.IoCount;
        IsBriskBuild = false;
        coder.OutputMask = 0xFFFF;
        CurrentCoder = &coder;
        Mode = StubMode();
        SetModeViewProvider(&ProvideMode);
        ProjectFile.Loading = false;
        SectTab.Clear();
        TriggerTab.Clear();
        TriggerTab.AddPowerOn();
    }
    void TearDown() override
    {
        TriggerTab.Clear();
        TriggerTab.OnChange = nullptr;
        TriggerTab.Updating = false;
        SectTab.Clear();
        SetModeViewProvider(nullptr);
        ProjectFile.Loading = false;
        Project.IoCount = savedIo_;
        PlayMode = savedMode_;
        IsBriskBuild = savedBrisk_;
        CurrentCoder = savedCoder_;
    }

    TSect* AddSect(TSectLocation location)
    {
        auto sect = std::make_unique<TSect>();
        sect->Codec = stMute;
        sect->MuteMs = 10 * (SectTab.GetCount() + 1);
        sect->Location = location;
        sect->Number = SectTab.GetCount();
        SectTab.Sections.push_back(std::move(sect));
        return SectTab.Sections.back().get();
    }

    static TStep* AddStep(TGroupQ7* group, TSect* sect, int oe)
    {
        TStep* step = group->AddStep();
        step->Section = sect;
        step->OE = oe;
        return step;
    }

    static std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (const auto& t : TriggerTab.Triggers)
            out.push_back(t->DisplayName);
        return out;
    }
    static std::vector<int> Limits()
    {
        std::vector<int> out;
        for (const auto& t : TriggerTab.Triggers)
            out.push_back(t->GroupLimit);
        return out;
    }
    static std::vector<int> GroupCounts()
    {
        std::vector<int> out;
        for (const auto& t : TriggerTab.Triggers)
            out.push_back(t->GetGroupCount());
        return out;
    }

    TestCoder coder;

private:
    TPlayMode savedMode_ = pmNone;
    bool savedBrisk_ = false;
    TCoder* savedCoder_ = nullptr;
    TIoCount savedIo_ = 4;
};

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// ---- Trigger sets of the play modes ---------------------------------------------

TEST_F(TriggerTabTest, ModeChangeBuildsTriggersNamesLimitsAndGroups)
{
    struct Case {
        TPlayMode mode;
        TIoCount io;
        Strings names;
        Ints limits;
        Ints groups;
    };
    const Case cases[] = {
        {pmKey, 4, {"PowerOn", "SKey"}, {1, 7}, {0, 7}},
        {pmH1W, 4, {"PowerOn", ""}, {223, 223}, {223, 223}},
        {pmH2W, 8, {"PowerOn", ""}, {223, 223}, {223, 223}},
        {pmH3W, 4, {"PowerOn", ""}, {223, 223}, {223, 223}},
        {pmHPC, 4, {"PowerOn", ""}, {223, 223}, {223, 223}},
        {pmMatrix, 8, {"PowerOn", "MKey"}, {1, 6}, {0, 6}},
        {pmSBT, 4, {"PowerOn", "P00", "P01", "P02", "P03"}, {254, 254, 254, 254, 254}, {1, 1, 1, 1, 1}},
        {pmSBT,
         8,
         {"PowerOn", "P00", "P01", "P02", "P03", "P04", "P05", "P06", "P07"},
         Ints(9, 254),
         Ints(9, 1)},
        {pmMP3, 4, {"PowerOn", "MP3"}, {254, 254}, {1, 1}},
        {pmNone, 4, {"PowerOn"}, {1}, {0}},
    };
    for (const Case& c : cases) {
        TriggerTab.Clear();
        TriggerTab.AddPowerOn();
        Project.IoCount = c.io;
        PlayMode = c.mode;
        TriggerTab.SetMode(c.mode);
        TriggerTab.InitGroups(c.mode);
        EXPECT_EQ(c.names, Names()) << "mode " << c.mode << " io " << c.io;
        EXPECT_EQ(c.limits, Limits()) << "mode " << c.mode << " io " << c.io;
        EXPECT_EQ(c.groups, GroupCounts()) << "mode " << c.mode << " io " << c.io;
        EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger);
        EXPECT_FALSE(TriggerTab.Updating);
    }
}

TEST_F(TriggerTabTest, HostModeNumbersTheGroupsAndAllowsNoMore)
{
    PlayMode = pmH1W;
    TriggerTab.SetMode(pmH1W);
    TriggerTab.InitGroups(pmH1W);
    TTrigger* t = TriggerTab.GetTrigger(1);
    EXPECT_EQ(1, t->GetGroup(0)->SwIdx);
    EXPECT_EQ(223, t->GetGroup(222)->SwIdx);
    EXPECT_FALSE(t->CanAddGroup());
    EXPECT_EQ(223, t->NextGroupNumber());
}

TEST_F(TriggerTabTest, SetModeAloneSetsLimitsAndOnlyTheKeyGroups)
{
    struct Case {
        TPlayMode mode;
        Ints limits;
        Ints groups;
    };
    const Case cases[] = {
        {pmKey, {1, 7}, {0, 7}},
        {pmMatrix, {1, 6}, {0, 6}},
        {pmH3W, {1, 223}, {0, 0}},
        {pmMP3, {1, 254}, {0, 0}},
    };
    for (const Case& c : cases) {
        TriggerTab.Clear();
        TriggerTab.AddPowerOn();
        TriggerTab.SetMode(c.mode);
        EXPECT_EQ(c.limits, Limits()) << "mode " << c.mode;
        EXPECT_EQ(c.groups, GroupCounts()) << "mode " << c.mode;
    }
    // Trigger 0 keeps its groups in the key modes.
    TriggerTab.GetTrigger(0)->SetGroupCount(2);
    TriggerTab.SetMode(pmKey);
    TriggerTab.InitGroups(pmKey);
    EXPECT_EQ((Ints{2, 7}), GroupCounts());
}

TEST_F(TriggerTabTest, KeyPatternChangeKeepsTheFirstKeys)
{
    TriggerTab.SetMode(pmKey);
    TTrigger* keys = TriggerTab.GetTrigger(1);
    keys->GetGroup(1)->AddStep();
    Mode.SKeys = 3;
    TriggerTab.SetMode(pmKey);
    ASSERT_EQ(3, keys->GetGroupCount());
    EXPECT_EQ(1, keys->GetGroup(1)->GetStepCount());
    EXPECT_EQ(3, keys->GroupLimit);
}

TEST_F(TriggerTabTest, RepeatFlagsSurviveOnlyAProjectLoad)
{
    TriggerTab.SetMode(pmMP3);
    TriggerTab.InitGroups(pmMP3);
    TGroupQ7* group = TriggerTab.GetTrigger(1)->GetGroup(0);
    group->bRepeat = true;
    ProjectFile.Loading = true;
    TriggerTab.SetMode(pmMP3);
    EXPECT_TRUE(group->bRepeat);
    ProjectFile.Loading = false;
    TriggerTab.SetMode(pmMP3);
    EXPECT_FALSE(group->bRepeat);
}

TEST_F(TriggerTabTest, UpdatingIsSetDuringInitGroupsAndClearedOnFailure)
{
    std::vector<bool> seen;
    TriggerTab.OnChange = [&seen](void*) { seen.push_back(TriggerTab.Updating); };
    TriggerTab.Clear();
    TriggerTab.AddPowerOn();
    TriggerTab.InitGroups(pmMP3);
    ASSERT_FALSE(seen.empty());
    for (bool updating : seen)
        EXPECT_TRUE(updating);
    EXPECT_FALSE(TriggerTab.Updating);

    Mode.SKeys = -1; // the current source is not a Key source
    EXPECT_THROW(TriggerTab.InitGroups(pmKey), Exception);
    EXPECT_FALSE(TriggerTab.Updating);
}

TEST_F(TriggerTabTest, ModeNoneAfterAnEmptiedTableRecreatesThePowerOnTrigger)
{
    TriggerTab.SetMode(pmSBT);
    CurrentTrigger = TriggerTab.GetTrigger(2);
    CurrentGroup = TriggerTab.GetTrigger(0)->AddGroup();
    TriggerTab.Clear();
    EXPECT_EQ(nullptr, PowerOnTrigger);
    EXPECT_EQ(nullptr, CurrentTrigger);
    EXPECT_EQ(nullptr, CurrentGroup);

    TriggerTab.SetMode(pmNone);
    TriggerTab.InitGroups(pmNone);
    EXPECT_EQ((Strings{"PowerOn"}), Names());
    EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger);

    TriggerTab.Clear();
    TriggerTab.InitGroups(pmNone);
    EXPECT_EQ((Strings{"PowerOn"}), Names());
    EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger);
}

TEST_F(TriggerTabTest, TriggerCountAndResize)
{
    TriggerTab.SetTriggerCount(2);
    EXPECT_EQ(3, TriggerTab.GetCount());
    EXPECT_EQ(2, TriggerTab.GetLastIndex());
    TTrigger* last = TriggerTab.GetTrigger(2);
    CurrentTrigger = last;
    TriggerTab.Resize(2);
    EXPECT_EQ(nullptr, CurrentTrigger);
    EXPECT_EQ(-1, TriggerTab.IndexOf(last));
    TriggerTab.DeleteTrigger(2); // ignored
    TriggerTab.DeleteTrigger(-1);
    EXPECT_EQ(2, TriggerTab.GetCount());
    EXPECT_EQ(nullptr, TriggerTab.GetTrigger(2));
    EXPECT_EQ(nullptr, TriggerTab.GetTrigger(-1));
    TriggerTab.Resize(0);
    EXPECT_EQ(nullptr, PowerOnTrigger);
    TriggerTab.SetTriggerCount(0);
    EXPECT_EQ(1, TriggerTab.GetCount());
    EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger);
}

TEST_F(TriggerTabTest, FindTriggerByPin)
{
    Project.IoCount = 8;
    TriggerTab.SetMode(pmSBT);
    struct Case {
        TPlayMode mode;
        const char* pin;
        int trigger; // -1: none
    };
    const Case cases[] = {
        {pmSBT, "P05", 6},   {pmSBT, "P15", 6},   {pmMatrix, "P12", 3}, {pmNone, "P03", 4},
        {pmSBT, "P08", -1},  {pmSBT, "P0", -1},   {pmSBT, "", -1},      {pmSBT, "P0x", -1},
        {pmKey, "", 1},      {pmH1W, "P05", 1},   {pmMP3, "P07", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriggerTab.GetTrigger(c.trigger), TriggerTab.FindTriggerByPin(c.mode, c.pin))
            << c.mode << " " << c.pin;
}

// ---- Steps across the table --------------------------------------------------------

TEST_F(TriggerTabTest, OutputStatesInOrderOfFirstUseFromThePowerOnTrigger)
{
    coder.OutputMask = 0x00FF;
    TSect* sect = AddSect(slOTP);
    TriggerTab.SetTriggerCount(2);
    AddStep(TriggerTab.GetTrigger(2)->AddGroup(), sect, 0x0004);
    TGroupQ7* g1 = TriggerTab.GetTrigger(1)->AddGroup();
    AddStep(g1, sect, 0x0102);
    AddStep(g1, sect, 0x0004);
    AddStep(TriggerTab.GetTrigger(0)->AddGroup(), sect, 0x0001);
    std::vector<uint32_t> states = {0xAAAA, 0x0001};
    EXPECT_TRUE(TriggerTab.CollectOEs(states));
    EXPECT_EQ((std::vector<uint32_t>{0x0001, 0x0002, 0x0004}), states);
    EXPECT_EQ(4, TriggerTab.GetTotalStepCount());
}

TEST_F(TriggerTabTest, FlashSectionsLeaveWithTheirSteps)
{
    TSect* otp1 = AddSect(slOTP);
    TSect* flash1 = AddSect(slFlash);
    TSect* otp2 = AddSect(slOTP);
    TSect* flash2 = AddSect(slFlash);
    TriggerTab.SetTriggerCount(1);
    TGroupQ7* g0 = TriggerTab.GetTrigger(0)->AddGroup();
    TGroupQ7* g1 = TriggerTab.GetTrigger(1)->AddGroup();
    AddStep(g0, flash2, 1);
    TStep* kept0 = AddStep(g0, otp1, 1);
    AddStep(g1, flash1, 1);
    TStep* kept1 = AddStep(g1, otp2, 1);
    CurrentStep = g1->GetStep(0);
    SectTab.RemoveFlashSections();
    EXPECT_EQ(2, SectTab.GetCount());
    EXPECT_EQ(otp1, SectTab.GetSection(0));
    EXPECT_EQ(otp2, SectTab.GetSection(1));
    ASSERT_EQ(1, g0->GetStepCount());
    EXPECT_EQ(kept0, g0->GetStep(0));
    ASSERT_EQ(1, g1->GetStepCount());
    EXPECT_EQ(kept1, g1->GetStep(0));
    EXPECT_EQ(nullptr, CurrentStep);

    TriggerTab.RemoveSection(otp1);
    EXPECT_EQ(0, g0->GetStepCount());
    EXPECT_EQ(1, TriggerTab.GetTotalStepCount());
}

// ---- Project tree --------------------------------------------------------------------

TEST_F(TriggerTabTest, SaveAndLoadGiveTheSameTable)
{
    TSect* a = AddSect(slOTP);
    TSect* b = AddSect(slFlash);
    Project.IoCount = 4;
    PlayMode = pmSBT;
    TriggerTab.SetMode(pmSBT);
    TriggerTab.InitGroups(pmSBT);
    TTrigger* t2 = TriggerTab.GetTrigger(2);
    t2->GetOrAddGroup(4);
    TGroupQ7* g4 = t2->GetGroup(1);
    g4->SetEdge(0);
    AddStep(g4, b, 0x0009);
    AddStep(g4, a, 0x0000);
    AddStep(TriggerTab.GetTrigger(0)->GetGroup(0), a, 0x0001);

    TTreeStream root;
    TTreeStream* body = root.AddChild("prj.V1");
    EXPECT_TRUE(TriggerTab.Save(body));
    TTreeStream* tgTab = body->FindChild("TgTab");
    ASSERT_NE(nullptr, tgTab);
    Strings nodes;
    for (int i = 0; i < tgTab->GetChildCount(); ++i)
        nodes.push_back(tgTab->GetChild(i)->GetName());
    EXPECT_EQ((Strings{"TG1", "TG2", "TG3", "TG4", "TG5"}), nodes);
    EXPECT_EQ(4, tgTab->GetInt("TG3/Group2/SwIdx", -9));
    EXPECT_EQ(1, tgTab->GetInt("TG3/Group2/Step1/SectIdx", -9));

    TriggerTab.Clear();
    TriggerTab.AddPowerOn();
    ASSERT_TRUE(TriggerTab.Load(body)) << TriggerTab.LastError;
    EXPECT_EQ((Strings{"", "", "", "", ""}), Names());
    EXPECT_EQ((Ints{1, 1, 2, 1, 1}), GroupCounts());
    EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger);
    TTrigger* loaded = TriggerTab.GetTrigger(2);
    EXPECT_EQ(1, loaded->GetGroup(0)->SwIdx);
    TGroupQ7* lg = loaded->GetGroup(1);
    EXPECT_EQ(4, lg->SwIdx);
    EXPECT_EQ("LUR", lg->GetTgModeText());
    ASSERT_EQ(2, lg->GetStepCount());
    EXPECT_EQ(b, lg->GetStep(0)->Section);
    EXPECT_EQ(0x0009, lg->GetStep(0)->OE);
    EXPECT_EQ(a, lg->GetStep(1)->Section);
    EXPECT_EQ(a, TriggerTab.GetTrigger(0)->GetGroup(0)->GetStep(0)->Section);
}

TEST_F(TriggerTabTest, LoadReplacesWhatTheTableHeld)
{
    TriggerTab.SetTriggerCount(3);
    TriggerTab.GetTrigger(3)->SetGroupCount(4);
    CurrentTrigger = TriggerTab.GetTrigger(3);
    TTreeStream root;
    TTreeStream* tgTab = root.AddChild("TgTab");
    tgTab->AddChild("TG1");
    tgTab->AddChild("TG2");
    tgTab->AddChild("TG3");
    ASSERT_TRUE(TriggerTab.Load(&root)) << TriggerTab.LastError;
    EXPECT_EQ((Ints{0, 0, 0}), GroupCounts());
    EXPECT_EQ((Strings{"", "", ""}), Names());
    EXPECT_EQ(nullptr, CurrentTrigger);
    EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger);
}

TEST_F(TriggerTabTest, AnEmptyTriggerNodeStillGivesThePowerOnTrigger)
{
    TTreeStream root;
    root.AddChild("TgTab");
    ASSERT_TRUE(TriggerTab.Load(&root));
    EXPECT_EQ(1, TriggerTab.GetCount());
    EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger);
    TriggerTab.SetMode(pmNone);
    EXPECT_EQ((Strings{"PowerOn"}), Names());
}

TEST_F(TriggerTabTest, LoadFailuresNameTheMissingNodeAtEachLevel)
{
    AddSect(slOTP);
    // Each case builds a small "TgTab" below the project node "prj.V1".
    struct Case {
        const char* what;
        void (*build)(TTreeStream* body);
        const char* error;
    };
    const Case cases[] = {
        {"no table", [](TTreeStream*) {}, "cannot read : /prj.V1/TgTab"},
        {"second trigger",
         [](TTreeStream* body) {
             TTreeStream* tab = body->AddChild("TgTab");
             tab->AddChild("TG1");
             tab->AddChild("TGx");
         },
         "cannot read : /prj.V1/TgTab/TG2"},
        {"group",
         [](TTreeStream* body) { body->AddChild("TgTab")->AddChild("TG1")->AddChild("Group2"); },
         "cannot read : /prj.V1/TgTab/TG1/Group1"},
        {"step",
         [](TTreeStream* body) {
             TTreeStream* group = body->AddChild("TgTab")->AddChild("TG1")->AddChild("Group1");
             group->SetInt("StepCount", 1);
         },
         "cannot read : /prj.V1/TgTab/TG1/Group1/Step1"},
        {"section",
         [](TTreeStream* body) {
             TTreeStream* group = body->AddChild("TgTab")->AddChild("TG1")->AddChild("Group1");
             group->SetInt("StepCount", 1);
             group->AddChild("Step1")->SetInt("SectIdx", 1);
         },
         "cannot read : /prj.V1/TgTab/TG1/Group1/Step1 (section index 1 out of range)"},
        {"text for a number",
         [](TTreeStream* body) {
             body->AddChild("TgTab")->AddChild("TG1")->AddChild("Group1")->SetString("SwIdx", "twelve");
         },
         "cannot read : /prj.V1/TgTab (Could not convert variant of type (String) into type (Integer))"},
    };
    for (const Case& c : cases) {
        TTreeStream root;
        TTreeStream* body = root.AddChild("prj.V1");
        c.build(body);
        EXPECT_FALSE(TriggerTab.Load(body)) << c.what;
        EXPECT_EQ(c.error, TriggerTab.LastError) << c.what;
        EXPECT_NE(nullptr, PowerOnTrigger) << c.what;
        EXPECT_EQ(TriggerTab.GetTrigger(0), PowerOnTrigger) << c.what;
    }
}

} // namespace
