// The host-mode coders: group table, option lines, program body and whole
// files.
#include "codegen/coder.h"
#include "codegen/coder_modeh1w.h"
#include "codegen/coder_modeh2w.h"
#include "codegen/coder_modeh3w.h"
#include "codegen/coder_modehpc.h"
#include "codegen_testkit.h"

namespace {

using namespace codegen_test;
using V = std::vector<std::string>;

class HostCoder : public ModeCoderTest {
protected:
    HostCoder() : ModeCoderTest(CoderH1W, pmH1W) {}

    // The group table block that WriteMacros writes after the template's
    // macros.
    static V GroupTab(TCoder_Protocol& coder)
    {
        coder.Lines.Clear();
        coder.TplMacro.Clear();
        coder.WriteMacros();
        V lines = Lines(coder.Lines);
        return V(lines.begin() + 2, lines.end()); // the empty line and the separator
    }
};

const V kTabHead = {"GroupTab macro", "{", "    GEH EQU (QX_FG_DefCmd>>8)", "    GEL EQU (QX_FG_DefCmd&0xff)", ""};

V Concat(std::initializer_list<V> parts)
{
    V all;
    for (const V& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(HostCoder, GroupTables)
{
    struct Case {
        const char* name;
        std::vector<int> withSteps;
        V table;
        int size;
    };
    const Case cases[] = {
        {"no group with steps", {}, Concat({kTabHead, {"    GROUP_HI:", "", "    GROUP_LO:", "", "}"}}), 0},
        {"groups 1 to 5",
         {1, 2, 3, 4, 5},
         Concat({kTabHead,
                 {"    GROUP_HI:", "    ; cmd(00) ~ cmd(03)", "    DB GEH, QX_FG_Cmd01>>8, QX_FG_Cmd02>>8, QX_FG_Cmd03>>8",
                  " ", "    ; cmd(04) ~ cmd(05)", "    DB QX_FG_Cmd04>>8, QX_FG_Cmd05>>8", "", "    GROUP_LO:",
                  "    ; cmd(00) ~ cmd(03)", "    DB GEL, QX_FG_Cmd01&0xff, QX_FG_Cmd02&0xff, QX_FG_Cmd03&0xff", " ",
                  "    ; cmd(04) ~ cmd(05)", "    DB QX_FG_Cmd04&0xff, QX_FG_Cmd05&0xff", "", "}"}}),
         6},
        {"group 2 empty between 1 and 3",
         {1, 3},
         Concat({kTabHead,
                 {"    GROUP_HI:", "    ; cmd(00) ~ cmd(03)", "    DB GEH, QX_FG_Cmd01>>8, GEH, QX_FG_Cmd03>>8", " ", "",
                  "    GROUP_LO:", "    ; cmd(00) ~ cmd(03)", "    DB GEL, QX_FG_Cmd01&0xff, GEL, QX_FG_Cmd03&0xff", " ",
                  "", "}"}}),
         4},
        {"commands 1 and 2", {1, 2},
         Concat({kTabHead, {"    GROUP_HI:", "    ; cmd(00) ~ cmd(02)", "    DB GEH, QX_FG_Cmd01>>8, QX_FG_Cmd02>>8", "",
                            "    GROUP_LO:", "    ; cmd(00) ~ cmd(02)", "    DB GEL, QX_FG_Cmd01&0xff, QX_FG_Cmd02&0xff",
                            "", "}"}}),
         3},
    };
    for (const Case& c : cases) {
        TriggerTab.Clear();
        TTrigger* t = MakeTriggers(223);
        for (int n : c.withSteps)
            t->GetGroup(n - 1)->AddStep();
        EXPECT_EQ(GroupTab(CoderH1W), c.table) << c.name;
        EXPECT_EQ(CoderH1W.GroupTabSize, c.size) << c.name;
    }
}

TEST_F(HostCoder, OnlyTheLastCommandFillsFiftySixRows)
{
    TTrigger* t = MakeTriggers(223);
    t->GetGroup(222)->AddStep();
    const V table = GroupTab(CoderH1W);
    EXPECT_EQ(CoderH1W.GroupTabSize, 224);
    // Head, two tables of a header, 56 rows of three lines and an empty line,
    // and the closing brace.
    ASSERT_EQ(table.size(), kTabHead.size() + 2 * (1 + 56 * 3 + 1) + 1);
    EXPECT_EQ(table[5 + 1], "    ; cmd(00) ~ cmd(03)");
    EXPECT_EQ(table[5 + 2], "    DB GEH, GEH, GEH, GEH");
    EXPECT_EQ(table[5 + 55 * 3 + 1], "    ; cmd(DC) ~ cmd(DF)");
    EXPECT_EQ(table[5 + 55 * 3 + 2], "    DB GEH, GEH, GEH, QX_FG_CmdDF>>8");
    EXPECT_EQ(table[5 + 56 * 3 + 1], "");
    EXPECT_EQ(table.end()[-4], "    DB GEL, GEL, GEL, QX_FG_CmdDF&0xff");
}

TEST_F(HostCoder, GroupsEnterTheTableAtTheirOwnNumber)
{
    // A project file from elsewhere: five groups, the last numbered 200, and
    // one beyond the command range. Taken by position, the table walk would
    // run past the group list.
    TriggerTab.AddPowerOn();
    TTrigger* t = TriggerTab.AddTrigger();
    for (int n : {1, 2, 3, 4, 200, 300}) {
        TGroupQ7* g = t->AddGroup();
        g->SwIdx = n;
        g->AddStep();
    }
    const V table = GroupTab(CoderH1W);
    EXPECT_EQ(CoderH1W.GroupTabSize, 201);
    const V lastRow = {"    ; cmd(C8) ~ cmd(C8)", "    DB QX_FG_CmdC8>>8", ""};
    // 50 full rows, then the row of entry 200 alone.
    EXPECT_EQ(V(table.begin() + 6 + 50 * 3, table.begin() + 6 + 50 * 3 + 3), lastRow);
    EXPECT_EQ(table[6 + 1], "    DB GEH, QX_FG_Cmd01>>8, QX_FG_Cmd02>>8, QX_FG_Cmd03>>8");
    EXPECT_EQ(table[6 + 4], "    DB QX_FG_Cmd04>>8, GEH, GEH, GEH");
}

TEST_F(HostCoder, PreparationNamesTheOutputs)
{
    SetPins({{"P00", 1, fnRx}, {"P01", 0, fnBusyH}, {"P02", 0, fn3Hz}, {"P13", 0, fnStopL}});
    MakeTriggers(2);
    ASSERT_TRUE(CoderH1W.PrepareForQxCode());
    EXPECT_EQ(CoderH1W.OutputPinCount, 3);
    EXPECT_EQ(CoderH1W.OutputMask, 0x0806u);
    EXPECT_EQ(CoderH1W.Options.ForcedPin, "O1:P01,O2:P02,O3:P13");
    EXPECT_EQ(CoderH1W.Options.VolCtrl, 1);
    EXPECT_EQ(modeSrc_.Pins[1].CodeName, "O1");
    EXPECT_EQ(modeSrc_.Pins[0].CodeName, "");
}

TEST_F(HostCoder, TheFourModesDifferOnlyInTheirTemplate)
{
    struct Case {
        TPlayMode mode;
        TCoder_Protocol* coder;
        const char* name;
        const char* protocol;
        const char* forced;
    };
    const Case cases[] = {
        {pmH1W, &CoderH1W, "cdr.H1W", "    Protocol   = H1W,MsbFirst,RisingEdge    ",
         "    ForcedPin  = mcu.rx:p00,o1:p01,o2:p02 "},
        {pmH2W, &CoderH2W, "cdr.H2W", "    Protocol   = H2W,MsbFirst,RisingEdge    ",
         "    ForcedPin  = mcu.rx:p00,mcu.clk:p01,o1:p02"},
        {pmH3W, &CoderH3W, "cdr.H3W", "    Protocol   = H3W,MsbFirst,RisingEdge    ",
         "    ForcedPin  = mcu.rx:p00,mcu.clk:p01,mcu.cs:p02"},
        {pmHPC, &CoderHPC, "cdr.HPC", "    Protocol   = HPC   ", "    ForcedPin  = mcu.rx:p00,o1:p01,o2:p02"},
    };
    SetPins({{"P00", 1, fnRx}});
    MakeTriggers(223);
    InitModeCoders();
    for (const Case& c : cases) {
        for (TIoCount io : {4, 8}) {
            Project.IoCount = io;
            EXPECT_EQ(GetModeCoder(c.mode), c.coder) << c.name << io;
        }
        EXPECT_EQ(c.coder->TemplateName, c.name);
        const TQxOptions saved = c.coder->Options;
        CurrentCoder = c.coder;
        PlayMode = c.mode;
        c.coder->PrepareForQxCode();
        ASSERT_TRUE(c.coder->GenerateQxCode(OutFile()));
        const std::string text = testutil::ReadText(OutFile());
        EXPECT_NE(text.find(std::string("\r\n$option\r\n") + c.protocol + "\r\n" + c.forced + "\r\n"), std::string::npos)
            << c.name;
        // The computed pin lines follow the shared ones.
        EXPECT_NE(text.find("    SleepOnPause = 1\r\n\r\n    OutputPin  = 0\r\n    ForcedPin  = \r\n\r\n$File\r\n"),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(text.find("$ProtocolCmdMap"), std::string::npos);
        c.coder->Options = saved;
    }
}

TEST_F(HostCoder, WholeFileWithTwoOutputs)
{
    SetPins({{"P00", 1, fnRx, 0}, {"P01", 0, fnBusyH}, {"P02", 0, fn3Hz}, {"P03", 1, fnRst}});
    TSect* hello = AddWav(stAD4, "hello.wav");
    ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 100), nullptr);
    TSect* mute = SectTab.GetSection(1);
    TTrigger* t = MakeTriggers(223);
    TGroupQ7* pop = TriggerTab.GetTrigger(0)->AddGroup();
    pop->SwIdx = 1;
    AddStep(pop, hello, 0x0002);
    AddStep(t->GetGroup(0), hello, 0x0002);
    AddStep(t->GetGroup(0), mute, 0x0006);
    AddStep(t->GetGroup(2), hello, 0x0003);
    CoderH1W.Options.Pop = 1;
    CoderH1W.Options.Loudness = 1.25f;
    ASSERT_TRUE(CoderH1W.PrepareForQxCode());
    ASSERT_TRUE(CoderH1W.GenerateQxCode(OutFile()));
    ExpectGolden(OutFile(), "h1w_two_outputs.qs");
    // The names the group code jumps to stay after the build.
    EXPECT_EQ(t->Label, "Cmd");
    EXPECT_EQ(TriggerTab.GetTrigger(0)->Label, "PowerOn");
}

TEST_F(HostCoder, WholeFileWithoutOutputsOrGroups)
{
    SetPins({{"P00", 1, fnRx}, {"P01", 1, fnTG}, {"P02", 1, fnTG}, {"P03", 1, fnTG}});
    MakeTriggers(223);
    CoderH1W.Options.VolLevels = 8;
    CoderH1W.Options.VolDefault = 4;
    CoderH1W.Options.AmpVolume = "Low";
    CoderH1W.Options.Lvr = "Off";
    ASSERT_TRUE(CoderH1W.PrepareForQxCode());
    ASSERT_TRUE(CoderH1W.GenerateQxCode(OutFile()));
    ExpectGolden(OutFile(), "h1w_no_outputs.qs");
}

} // namespace
