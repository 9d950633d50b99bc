// The MP3 coder: the group table by position, the inserted declarations,
// the play key's two forms, power-on and sleep, the pin scan with volume keys,
// and a whole file.
#include <algorithm>

#include "codegen/coder.h"
#include "codegen/coder_modemp3.h"
#include "codegen_testkit.h"

namespace {

using namespace codegen_test;
using V = std::vector<std::string>;

// P00 to P02 are the player keys; P03 an output.
const std::vector<PinSpec> kFourIo = {
    {"P00", 1, fnPlayPause}, {"P01", 1, fnBackward}, {"P02", 1, fnForward}, {"P03", 0, fnBusyH}};

class Mp3Coder : public ModeCoderTest {
protected:
    Mp3Coder() : ModeCoderTest(CoderMP3, pmMP3) {}
};

TEST_F(Mp3Coder, InBothCoderTables)
{
    InitModeCoders();
    for (const TIoCount io : {4, 8}) {
        Project.IoCount = io;
        EXPECT_EQ(GetModeCoder(pmMP3), &CoderMP3) << io;
    }
}

TEST_F(Mp3Coder, GroupTableByPosition)
{
    struct Case {
        const char* name;
        std::vector<int> numbers; // group numbers in list order
        std::vector<bool> steps;  // whether each group has a step
        V high, low;              // the DB lines of each block
        const char* size;
        const char* last;
        V labels; // group labels in DoPlayGroupByIdx
    };
    const Case cases[] = {
        {"no group with steps", {1, 2}, {false, false}, {}, {}, "0", "0", {}},
        {"an empty group between, empty groups after the last with steps",
         {1, 2, 3, 4, 5, 6},
         {true, true, false, true, false, false},
         {"    DB QX_FG_G1>>8, QX_FG_G2>>8, GEH, QX_FG_G4>>8"},
         {"    DB QX_FG_G1&0xff, QX_FG_G2&0xff, GEL, QX_FG_G4&0xff"},
         "4",
         "3",
         {"    G1:        // # Group1 ", "    G2:        // # Group2 ", "    G4:        // # Group4 "}},
        {"five entries: a row of four and one",
         {1, 2, 3, 4, 5},
         {true, true, true, true, true},
         {"    DB QX_FG_G1>>8, QX_FG_G2>>8, QX_FG_G3>>8, QX_FG_G4>>8", "    DB QX_FG_G5>>8"},
         {"    DB QX_FG_G1&0xff, QX_FG_G2&0xff, QX_FG_G3&0xff, QX_FG_G4&0xff", "    DB QX_FG_G5&0xff"},
         "5",
         "4",
         {"    G1:        // # Group1 ", "    G2:        // # Group2 ", "    G3:        // # Group3 ",
          "    G4:        // # Group4 ", "    G5:        // # Group5 "}},
        // The player counts positions; the labels keep the numbers.
        {"gapped numbers", {3, 9}, {false, true}, {"    DB GEH, QX_FG_G9>>8"}, {"    DB GEL, QX_FG_G9&0xff"}, "2", "1",
         {"    G9:        // # Group2 "}},
    };
    SetPins(kFourIo);
    TSect* a = AddWav(stAD4, "a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerTab.Clear();
        TriggerTab.AddPowerOn();
        TTrigger* list = TriggerTab.AddTrigger();
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            TGroupQ7* g = list->AddGroup();
            g->SwIdx = c.numbers[i];
            if (c.steps[i])
                AddStep(g, a);
        }
        ASSERT_TRUE(CoderMP3.PrepareForQxCode());
        ASSERT_TRUE(CoderMP3.LoadModeTemplate());
        const V macros = Written([] { CoderMP3.WriteMacros(); });
        V expected = {"GroupTab macro", "{", "    GEH EQU (QX_FG_DefCmd>>8)", "    GEL EQU (QX_FG_DefCmd&0xff)", "",
                      "    GROUP_HI:"};
        expected.insert(expected.end(), c.high.begin(), c.high.end());
        expected.insert(expected.end(), {"", "    GROUP_LO:"});
        expected.insert(expected.end(), c.low.begin(), c.low.end());
        expected.insert(expected.end(), {"", "}"});
        EXPECT_EQ(Slice(macros, "GroupTab macro", "}"), expected);

        const V path = Written([] { CoderMP3.WritePath(); });
        ASSERT_GE(path.size(), 3u);
        EXPECT_EQ(path[1], std::string("    const GroupTabSize = ") + c.size + " ;");
        EXPECT_EQ(path[2], std::string("    const LastGroupIdx = ") + c.last + " ;");
        V labels;
        for (const std::string& l : Slice(path, "DoPlayGroupByIdx()", "}"))
            if (l.find("// # Group") != std::string::npos)
                labels.push_back(l);
        EXPECT_EQ(labels, c.labels);
        // Every group's code jumps to the end label the procedure defines.
        EXPECT_EQ(std::count(path.begin(), path.end(), "        goto GrpEnd ;"),
                  static_cast<long>(c.labels.size()));
        EXPECT_EQ(list->Label, "Grp");
    }
}

TEST_F(Mp3Coder, PlayKeyPauseOrStop)
{
    struct Case {
        int fn;
        V secondPress;
    };
    const Case cases[] = {
        {fnPlayPause, {"\t\tif(PauseV)", "\t\t\tResumeV ;", "\t\telse", "\t\t\tPauseV ;"}},
        {fnPlayStop, {"\t\tStop ;", "\t\tbPlay = 0 ;"}},
    };
    for (const Case& c : cases) {
        std::vector<PinSpec> pins = kFourIo;
        pins[0].fn = c.fn;
        SetPins(pins);
        V expected = {"DoPlay()", "{", "", "\tif(bPlay == 0)", "\t{", "\t\tbPlay = 1 ;", "\t\tDoPlayGroupByIdx ;", "\t}",
                      "\telse", "\t{"};
        expected.insert(expected.end(), c.secondPress.begin(), c.secondPress.end());
        expected.insert(expected.end(), {"\t}", "", "}"});
        EXPECT_EQ(Written([] { CoderMP3.WriteDoPlay(); }), expected) << c.fn;
    }
}

TEST_F(Mp3Coder, PowerOnAndSleep)
{
    struct Case {
        const char* name;
        std::vector<PinSpec> pins;
        int sbtLoop;
        V powerOn, sleep;
    };
    const V tail = {"    bPause = 0 ;", "    bPlay = 0 ;", "}"};
    auto with = [&tail](V head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"an output, no repeat",
         kFourIo,
         0,
         with({"PowerOn( )", "{", "    DOV ;", "    ", "    SetAmpDrive(4/4) ;", "    LVR(1) ;", "    idx = 0 ;",
               "    bRepeat = 0 ;"}),
         {"Sleep( )", "{", "    if(PauseV)", "            ;", "    else", "        DOV ;", "}"}},
        {"the SBT loop repeats; no output pins",
         {{"P00", 1, fnPlayStop}, {"P01", 1, fnBackward}, {"P02", 1, fnForward}, {"P03", 1, fnRst}},
         1,
         with({"PowerOn( )", "{", "    ", "    SetAmpDrive(4/4) ;", "    LVR(1) ;", "    idx = 0 ;", "    bRepeat = 1 ;"}),
         {"Sleep( )", "{", "}"}},
    };
    MakeTriggers(1);
    for (const Case& c : cases) {
        SetPins(c.pins);
        CoderMP3.Options.SbtLoop = c.sbtLoop;
        ASSERT_TRUE(CoderMP3.PrepareForQxCode());
        EXPECT_EQ(Written([] { CoderMP3.WritePowerOn(); }), c.powerOn) << c.name;
        EXPECT_EQ(Written([] { CoderMP3.WriteSleep(); }), c.sleep) << c.name;
    }
    // Without outputs the default-output line goes from the group procedure.
    const V play = Written([] { CoderMP3.WriteDoPlayGroupByIdx(); });
    EXPECT_EQ(play, (V{"DoPlayGroupByIdx()", "{", "        DoDispatch(idx);", "    DefCmd:", "    GrpEnd:",
                       "        CheckRepeat ;", "        GroupTab() ; // insert group table ", "}"}));
}

TEST_F(Mp3Coder, PinScanInputLineAndVolumeKeys)
{
    struct Case {
        const char* name;
        std::vector<PinSpec> pins;
        const char* enTg;
        int directTg;
        int outputs;
        const char* forcedPin;
        bool iVol;
        V procs; // the name lines of the volume procedures
    };
    const Case cases[] = {
        {"4 IO with the reset input", {{"P00", 1, fnPlayPause}, {"P01", 1, fnBackward}, {"P02", 1, fnForward},
                                       {"P03", 1, fnRst}},
         "EnTG: DoPlay DoBackward DoForward ", 3, 0, "", false, {}},
        {"8 IO with both volume keys around an output",
         {{"P00", 1, fnPlayPause}, {"P01", 1, fnBackward}, {"P02", 1, fnForward}, {"P03", 0, fnBusyH},
          {"P04", 1, fnVolDown}, {"P05", 0, fnStopL}, {"P06", 1, fnVolUp}, {"P07", 1, fnRst}},
         "EnTG: DoPlay DoBackward DoForward DoDecVol DoIncVol ", 5, 2, "O1:P03,O2:P05", true, {"DoIncVol()", "DoDecVol()"}},
        {"8 IO with one volume-down key",
         {{"P00", 1, fnPlayPause}, {"P01", 1, fnBackward}, {"P02", 1, fnForward}, {"P03", 0, fnBusyH},
          {"P04", 0, fnBusyH}, {"P05", 0, fnBusyH}, {"P06", 0, fnBusyH}, {"P07", 1, fnVolDown}},
         "EnTG: DoPlay DoBackward DoForward DoDecVol ", 4, 4, "O1:P03,O2:P04,O3:P05,O4:P06", true, {"DoDecVol()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPins(c.pins);
        TriggerTab.Clear();
        MakeTriggers(1);
        ASSERT_TRUE(CoderMP3.PrepareForQxCode());
        EXPECT_EQ(CoderMP3.DirectTgCount, c.directTg);
        EXPECT_EQ(CoderMP3.Options.ForcedPin, c.forcedPin);
        EXPECT_EQ(Written([] { CoderMP3.WriteInput(); }), (V{"$input", c.enTg, "", QxSeparator}));
        // The player keys keep their handler names: no code names on inputs.
        for (const TPinCfg& pin : modeSrc_.Pins) {
            if (pin.GetIoDir() == 1) {
                EXPECT_EQ(pin.CodeName, "") << pin.Name;
            }
        }
        const V options = Written([] { CoderMP3.WriteOptions(); });
        EXPECT_EQ(V(options.end() - 7, options.end()),
                  (V{"    DirectTG   = " + std::to_string(c.directTg),
                     "    OutputPin  = " + std::to_string(c.outputs),
                     "    Debounce   = 16 ms", std::string("    ForcedPin  = ") + c.forcedPin, "    Loudness   = 1.00",
                     "    SleepOnPause = 1", ""}));
        ASSERT_TRUE(CoderMP3.LoadModeTemplate());
        const V path = Written([] { CoderMP3.WritePath(); });
        EXPECT_EQ(std::count(path.begin(), path.end(), "    int iVol ;"), c.iVol ? 1 : 0);
        V procs;
        for (const std::string& l : path)
            if (l == "DoIncVol()" || l == "DoDecVol()")
                procs.push_back(l);
        EXPECT_EQ(procs, c.procs);
    }
}

TEST_F(Mp3Coder, WholeFile)
{
    SetPins({{"P00", 1, fnPlayStop}, {"P01", 1, fnBackward}, {"P02", 1, fnForward}, {"P03", 0, fnBusyH},
             {"P04", 1, fnVolUp}, {"P05", 1, fnVolDown, 0}, {"P06", 1, fnRst}, {"P07", 0, fnStopL, 1, 1}});
    Project.IoCount = 8;
    TSect* a = AddWav(stAD4, "a.wav");
    TTrigger* list = MakeTriggers(6);
    AddStep(list->GetGroup(0), a, 0x0008);
    AddStep(list->GetGroup(1), a, 0x0000);
    AddStep(list->GetGroup(3), a, 0x0088);
    AddStep(list->GetGroup(4), a, 0x0008);
    CoderMP3.Options.SbtLoop = 1;
    CoderMP3.Options.VolDefault = 12;
    CoderMP3.Options.VolWarp = 1;
    ASSERT_TRUE(CoderMP3.PrepareForQxCode());
    ASSERT_TRUE(CoderMP3.GenerateQxCode(OutFile()));
    ExpectGolden(OutFile(), "mp3_player.qs");
}

} // namespace
