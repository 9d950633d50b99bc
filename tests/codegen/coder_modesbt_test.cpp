// The SBT coder: pin scan onto the pin triggers, input lines, variables and
// the power-on variable wrap, handlers with on/off, several groups, exits by
// mode and the SBT loop, volume keys, errors and a whole file.
#include <algorithm>

#include "codegen/coder.h"
#include "codegen/coder_modesbt.h"
#include "codegen_testkit.h"

namespace {

using namespace codegen_test;
using V = std::vector<std::string>;

class SbtCoder : public ModeCoderTest {
protected:
    SbtCoder() : ModeCoderTest(CoderSBT, pmSBT) {}

    // The power-on trigger and one trigger per pin, each with group 1.
    static void PinTriggers(int pins)
    {
        TriggerTab.Clear();
        TriggerTab.AddPowerOn();
        for (int i = 0; i < pins; ++i)
            TriggerTab.AddTrigger()->AddGroup()->SwIdx = 1;
    }

    void SetTrigger(size_t pin, int edge, int hold, int reTg)
    {
        modeSrc_.Pins[pin].SetEdge(edge);
        modeSrc_.Pins[pin].SetHold(hold);
        modeSrc_.Pins[pin].SetReTg(reTg);
    }

    // Prepares and writes the input lines, which compute the mode texts.
    void Prepare()
    {
        ASSERT_TRUE(CoderSBT.PrepareForQxCode());
        Written([] { CoderSBT.WriteInput(); });
    }

    // Handler n as WriteTgHandler writes it.
    V Handler(int n)
    {
        TTrigger* t = CoderSBT.TgTriggers.at(static_cast<size_t>(n));
        t->Label = "TG" + std::to_string(n);
        const TPinCfg* pin = CoderSBT.GetInputPin(n);
        return Written([t, n, pin] { CoderSBT.WriteTgHandler(t, n, *pin); });
    }

    static V Join(std::initializer_list<V> parts)
    {
        V all;
        for (const V& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

const V kGroupRule = {"    //-------------------------"};

V GroupCode(const std::string& label, int index, const std::string& step, const std::string& end)
{
    return {"    " + label + ":        // # Group" + std::to_string(index) + " ",
            "        //-------------------------",
            "        //  steps     ( general ) ",
            "        //-------------------------",
            step,
            "        goto " + end + " ;",
            "",
            "    //-------------------------"};
}

TEST_F(SbtCoder, InBothCoderTables)
{
    InitModeCoders();
    for (const TIoCount io : {4, 8}) {
        Project.IoCount = io;
        EXPECT_EQ(GetModeCoder(pmSBT), &CoderSBT) << io;
    }
}

TEST_F(SbtCoder, ThreeEdgeTriggersWithOneGroupEach)
{
    SetPins({{"P00", 1, fnTG}, {"P01", 1, fnTG}, {"P02", 1, fnTG}, {"P03", 0, fnBusyH}});
    PinTriggers(4);
    TSect* a = AddWav(stAD4, "a.wav");
    AddStep(TriggerTab.GetTrigger(2)->GetGroup(0), a, 0x0008);
    ASSERT_TRUE(CoderSBT.PrepareForQxCode());
    Written([] { CoderSBT.WriteFiles(); }); // labels the sections
    ASSERT_EQ(CoderSBT.TgTriggers.size(), 4u);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(CoderSBT.TgTriggers[static_cast<size_t>(n)], TriggerTab.GetTrigger(n));
        EXPECT_EQ(TriggerTab.GetTrigger(n)->TgNumber, n);
    }
    EXPECT_EQ(CoderSBT.Options.ForcedPin, "TG1:P00,TG2:P01,TG3:P02,O1:P03");
    EXPECT_EQ(Written([] { CoderSBT.WriteInput(); }),
              (V{"$input", "EnTG:TG1 TG2 TG3 ", "", "disTG:X   X   X   ", "", QxSeparator}));
    EXPECT_EQ(CoderSBT.Options.AnyHold, 0);
    EXPECT_EQ(Written([] { CoderSBT.WriteVariables(); }), (V{"", QxSeparator}));
    EXPECT_EQ(Handler(2), Join({{"    EnTG ;", "", "    Repeat2:", ""},
                                kGroupRule,
                                GroupCode("TG2G1", 1, "        OS_0008;    PlayW(V1,7813);         // a.wav ", "TG2End"),
                                {"    TG2End:", "    // EUR", "    TG2Exit:"}}));
    EXPECT_EQ(Written([] { CoderSBT.WriteRlsH(); }), V{});

    // The handlers in pin order, each trigger named for its labels.
    V heads;
    for (const std::string& l : Written([] { CoderSBT.WriteTgHandlers(); }))
        if (l.rfind("TG", 0) == 0)
            heads.push_back(l);
    EXPECT_EQ(heads, (V{"TG1( ){ ", "TG2( ){ ", "TG3( ){ "}));
    EXPECT_EQ(TriggerTab.GetTrigger(3)->Label, "TG3");
}

TEST_F(SbtCoder, SeveralGroupsCycleThroughTheirNumbers)
{
    struct Case {
        const char* name;
        std::vector<int> numbers;
        std::vector<bool> steps;
        V variables;
        V dispatch; // from the line after the entry to the rule before the group code
    };
    const V head = {"    //-------------------------", "    // multiple groups", "    //-------------------------",
                    "    gIdx1++ ;", "    if(gIdx1>TG1gCnt)  gIdx1 = 1 ;", "", "    Repeat1:", "", "        switch(gIdx1){"};
    const V tail = {"        default: ", "                    Stop ;", "                    goto TG1End ;", "        }"};
    const Case cases[] = {
        {"three groups, the second empty",
         {1, 2, 3},
         {true, false, true},
         {"    int gIdx1 ;", "    const TG1gCnt = 3 ;", "", QxSeparator},
         Join({head, {"        case   1: \tgoto TG1G1 ;", "        case   3: \tgoto TG1G3 ;"}, tail})},
        // The counter wraps at the highest number, so group 5 is reached too.
        {"gapped numbers 1 and 5",
         {1, 5},
         {true, true},
         {"    int gIdx1 ;", "    const TG1gCnt = 5 ;", "", QxSeparator},
         Join({head, {"        case   1: \tgoto TG1G1 ;", "        case   5: \tgoto TG1G5 ;"}, tail})},
        {"one group", {1}, {true}, {"", QxSeparator}, {"    Repeat1:", ""}},
        {"no group", {}, {}, {"", QxSeparator}, {"    Repeat1:", ""}},
    };
    SetPins({{"P00", 1, fnTG}, {"P01", 0, fnBusyH}, {"P02", 0, fnBusyH}, {"P03", 0, fnBusyH}});
    TSect* a = AddWav(stAD4, "a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinTriggers(4);
        TTrigger* t = TriggerTab.GetTrigger(1);
        t->ClearGroups();
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            TGroupQ7* g = t->AddGroup();
            g->SwIdx = c.numbers[i];
            if (c.steps[i])
                AddStep(g, a);
        }
        Prepare();
        EXPECT_EQ(Written([] { CoderSBT.WriteVariables(); }), c.variables);
        EXPECT_EQ(CoderSBT.PowerOnVars.size(), c.numbers.size() > 1 ? 1u : 0u);
        const V h = Handler(1);
        ASSERT_GE(h.size(), 2u);
        EXPECT_EQ(h[0], "    EnTG ;");
        EXPECT_EQ(h[1], "");
        ASSERT_GT(h.size(), 2 + c.dispatch.size());
        EXPECT_EQ(V(h.begin() + 2, h.begin() + 2 + static_cast<long>(c.dispatch.size())), c.dispatch);
        EXPECT_EQ(h[2 + c.dispatch.size()], "    //-------------------------");
        V labels;
        for (const std::string& l : h)
            if (l.find("// # Group") != std::string::npos)
                labels.push_back(l.substr(0, l.find(':')));
        V expected;
        for (size_t i = 0; i < c.numbers.size(); ++i)
            if (c.steps[i])
                expected.push_back("    TG1G" + std::to_string(c.numbers[i]));
        EXPECT_EQ(labels, expected);
    }
}

TEST_F(SbtCoder, OnOffOnOnePinOffOnAnother)
{
    SetPins({{"P00", 1, fnTG, 1, 0, 1}, {"P01", 1, fnTG}, {"P02", 0, fnBusyH}, {"P03", 0, fnBusyH}});
    PinTriggers(4);
    Prepare();
    EXPECT_EQ(CoderSBT.Options.AnyOnOff, 1);
    EXPECT_EQ(Written([] { CoderSBT.WriteVariables(); }), (V{"    int OnOff ;", "", QxSeparator}));
    EXPECT_EQ(CoderSBT.PowerOnVars, (std::vector<AnsiString>{"OnOff"}));
    EXPECT_EQ(Handler(1), (V{"    EnTG ;", "    //--------------", "    // on/off", "    //--------------",
                             "    if(OnOff==1) // if onoff = tg then stop", "    {", "        Stop ;",
                             "        goto TG1Exit ;", "    }", "    OnOff = 1 ;", "", "    Repeat1:", "",
                             "    //-------------------------", "    TG1End:", "    // EUR", "    TG1Exit:",
                             "        OnOff = 0 ;"}));
    EXPECT_EQ(Handler(2), (V{"    EnTG ;", "    OnOff = 0 ;", "", "    Repeat2:", "", "    //-------------------------",
                             "    TG2End:", "    // EUR", "    TG2Exit:"}));
}

TEST_F(SbtCoder, EntriesAndExitsByModeAndLoop)
{
    struct Case {
        int edge, hold, reTg;
        const char* entry;
        V exit;          // without the SBT loop
        V exitWithLoop;  // with it
        const char* input; // the HR or HI line, if any
    };
    const V level = {"    delay(4ms) ; // prevent from WDT-RST", "    if(TG2==0) goto Repeat2 ; // 0: pressed"};
    const Case cases[] = {
        {1, 0, 1, "    EnTG ;", {"    // EUR"}, {"    // EUR"}, nullptr},
        {1, 0, 0, "    disTG ; // iReTG", {"    // EUI", "    enTG ;"}, {"    // EUI"}, nullptr},
        {1, 1, 1, "    HR2 ;", {"    // EHR"}, {"    // EHR"}, "HR2: TG1 /Rls_H "},
        {1, 1, 0, "    HI2 ;", {"    // EHI"}, {"    // EHI"}, "HI2: X /Rls_H "},
        {0, 0, 1, "    EnTG ;", Join({{"    // LUR"}, level}), Join({{"    // LUR"}, level}), nullptr},
        {0, 0, 0, "    disTG ; // iReTG", Join({{"    // LUI"}, level, {"    enTG ;"}}), Join({{"    // LUI"}, level}),
         nullptr},
        {0, 1, 1, "    HR2 ;", Join({{"    // LHR"}, level}), Join({{"    // LHR"}, level}), "HR2: TG1 /Rls_H "},
        {0, 1, 0, "    HI2 ;", Join({{"    // LHI"}, level}), Join({{"    // LHI"}, level}), "HI2: X /Rls_H "},
    };
    const V loop = {"    \t  delay(4ms) ;      // prevent from WDT-RST", "        goto Repeat2 ; \t// SBT.loop "};
    SetPins({{"P00", 1, fnTG}, {"P01", 1, fnTG}, {"P02", 0, fnBusyH}, {"P03", 1, fnRst}});
    PinTriggers(4);
    for (const Case& c : cases)
        for (const int sbtLoop : {0, 1}) {
            SetTrigger(1, c.edge, c.hold, c.reTg);
            CoderSBT.Options.SbtLoop = sbtLoop;
            ASSERT_TRUE(CoderSBT.PrepareForQxCode());
            const V input = Written([] { CoderSBT.WriteInput(); });
            const std::string mode = modeSrc_.Pins[1].ModeText;
            SCOPED_TRACE(mode + (sbtLoop ? " with the loop" : ""));
            V expectedInput = {"$input", "EnTG:TG1 TG2 ", "", "disTG:X   X   ", ""};
            if (c.input)
                expectedInput.insert(expectedInput.end(), {c.input, ""});
            expectedInput.push_back(QxSeparator);
            EXPECT_EQ(input, expectedInput);
            EXPECT_EQ(CoderSBT.Options.AnyHold, c.hold);
            const V h = Handler(2);
            ASSERT_FALSE(h.empty());
            EXPECT_EQ(h[0], c.entry);
            EXPECT_EQ(Slice(h, "    TG2End:", "    TG2Exit:"),
                      Join({{"    TG2End:"}, sbtLoop ? c.exitWithLoop : c.exit, sbtLoop ? loop : V{}, {"    TG2Exit:"}}));
            const V rlsH = {"Rls_H(){// released from  HI & HR", "    Stop ;", "    enTG ;", "}"};
            EXPECT_EQ(Written([] { CoderSBT.WriteRlsH(); }), c.hold ? rlsH : V{});
        }
}

TEST_F(SbtCoder, VolumeKeysAreTriggerPinsWithVolumeBodies)
{
    SetPins({{"P00", 1, fnTG}, {"P01", 1, fnVolUp}, {"P02", 1, fnVolDown}, {"P03", 1, fnRst}});
    PinTriggers(4);
    CoderSBT.Options.VolLevels = 8;
    Prepare();
    EXPECT_EQ(CoderSBT.Options.VolCtrl, 1);
    EXPECT_EQ(CoderSBT.Options.ForcedPin, "TG1:P00,TG2:P01,TG3:P02");
    EXPECT_EQ(Written([] { CoderSBT.WriteVariables(); }), (V{"    int iVol ;", "", QxSeparator}));
    EXPECT_TRUE(CoderSBT.PowerOnVars.empty());
    const V all = Written([] { CoderSBT.WriteTgHandlers(); });
    const V body = {"    }              ", "    else           ", "    {              "};
    const V tail = {"    }", "    if( iVol == 0)", "        Vol(1);", "    else", "        Vol(iVol);", "}"};
    EXPECT_EQ(Slice(all, "TG2( ){ ", "}"),
              Join({{"TG2( ){ ", "", "    if( iVol == 16 )", "    {              "}, body, {"    \tiVol += 2 ;"}, tail}));
    EXPECT_EQ(Slice(all, "TG3( ){ ", "}"),
              Join({{"TG3( ){ ", "", "    if( iVol == 0 )", "    {              "}, body, {"    \tiVol -= 2 ;"}, tail}));
}

TEST_F(SbtCoder, OnlyAResetInput)
{
    SetPins({{"P00", 1, fnRst}, {"P01", 0, fnBusyH}, {"P02", 0, fnBusyH}, {"P03", 0, fnBusyH}});
    PinTriggers(4);
    ASSERT_TRUE(CoderSBT.PrepareForQxCode());
    EXPECT_EQ(CoderSBT.DirectTgCount, 0);
    EXPECT_EQ(Written([] { CoderSBT.WriteInput(); }), (V{"$input", "EnTG:", "", "disTG:", "", QxSeparator}));
    const V path = Written([] { CoderSBT.WritePath(); });
    EXPECT_EQ(Slice(path, "Sleep( )", QxSeparator), (V{"Sleep( )", "{", "    DOV ;", "}", QxSeparator}));
    EXPECT_EQ(path.back(), QxSeparator);
    EXPECT_EQ(path.end()[-2], "}"); // Sleep's: no handler follows
}

TEST_F(SbtCoder, PowerOnVariablesWrapAt76Characters)
{
    struct Case {
        const char* name;
        int onOffPins;
        V lines; // from "PowerOn( )" and "{" to the first volume line
    };
    const Case cases[] = {
        {"six names fill a line exactly",
         0,
         {"    gIdx1 = 0 ; gIdx2 = 0 ; gIdx3 = 0 ; gIdx4 = 0 ; gIdx5 = 0 ; gIdx6 = 0 ; ", "    "}},
        {"eight names and OnOff",
         1,
         {"    gIdx1 = 0 ; gIdx2 = 0 ; gIdx3 = 0 ; gIdx4 = 0 ; gIdx5 = 0 ; gIdx6 = 0 ; ",
          "    gIdx7 = 0 ; gIdx8 = 0 ; OnOff = 0 ; "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int triggers = c.onOffPins ? 8 : 6;
        static const char* const kNames[] = {"P00", "P01", "P02", "P03", "P04", "P05", "P06", "P07"};
        std::vector<PinSpec> pins;
        for (int i = 0; i < 8; ++i)
            pins.push_back(i < triggers ? PinSpec{kNames[i], 1, fnTG, 1, 0, i == 7 ? c.onOffPins : 0}
                                        : PinSpec{kNames[i], 1, fnRst});
        SetPins(pins);
        PinTriggers(8);
        for (int t = 1; t <= 8; ++t)
            TriggerTab.GetTrigger(t)->AddGroup()->SwIdx = 2;
        Prepare();
        const V vars = Written([] { CoderSBT.WriteVariables(); });
        ASSERT_FALSE(vars.empty());
        EXPECT_EQ(vars[0], c.onOffPins ? "    int gIdx1,gIdx2,gIdx3,gIdx4,gIdx5,gIdx6,gIdx7,gIdx8,OnOff ;"
                                       : "    int gIdx1,gIdx2,gIdx3,gIdx4,gIdx5,gIdx6 ;");
        const V on = Written([] { CoderSBT.WritePowerOn(); });
        EXPECT_EQ(V(on.begin() + 2, on.begin() + 2 + static_cast<long>(c.lines.size())), c.lines);
        EXPECT_EQ(on[2 + c.lines.size()], "    SetAmpDrive(4/4) ;");
    }
}

TEST_F(SbtCoder, APinWithoutItsTriggerIsAReadableError)
{
    SetPins({{"P00", 1, fnTG}, {"P01", 1, fnTG}, {"P02", 1, fnTG}, {"P03", 0, fnBusyH}});
    PinTriggers(2); // a file from elsewhere: no trigger for P02
    EXPECT_EQ(Thrown([this] {
                  CoderSBT.PrepareForQxCode();
                  CoderSBT.GenerateQxCode(OutFile());
              }),
              "pin P02 has no trigger in the play logic !");
    EXPECT_FALSE(fs::exists(OutFile()));
}

TEST_F(SbtCoder, WholeFile)
{
    SetPins({{"P00", 1, fnTG, 1, 0, 1}, {"P01", 1, fnTG}, {"P02", 1, fnTG}, {"P03", 0, fnBusyH},
             {"P04", 1, fnVolUp}, {"P05", 1, fnRst}, {"P06", 1, fnTG}, {"P07", 0, fn3Hz}});
    Project.IoCount = 8;
    SetTrigger(1, 0, 0, 1);
    SetTrigger(2, 1, 1, 1);
    SetTrigger(6, 0, 0, 0);
    TSect* a = AddWav(stAD4, "a.wav");
    PinTriggers(8);
    AddStep(TriggerTab.GetTrigger(0)->AddGroup(), a, 0x0000);
    TriggerTab.GetTrigger(0)->GetGroup(0)->SwIdx = 1;
    AddStep(TriggerTab.GetTrigger(1)->GetGroup(0), a, 0x0008);
    TTrigger* three = TriggerTab.GetTrigger(2);
    AddStep(three->GetGroup(0), a, 0x0000);
    three->AddGroup()->SwIdx = 2;
    AddStep(three->AddGroup(), a, 0x0088);
    three->GetGroup(2)->SwIdx = 3;
    AddStep(TriggerTab.GetTrigger(3)->GetGroup(0), a, 0x0008);
    AddStep(TriggerTab.GetTrigger(7)->GetGroup(0), a, 0x0088);
    CoderSBT.Options.SbtLoop = 1;
    CoderSBT.Options.Pop = 1;
    CoderSBT.Options.VolLevels = 4;
    CoderSBT.Options.VolDefault = 2;
    ASSERT_TRUE(CoderSBT.PrepareForQxCode());
    ASSERT_TRUE(CoderSBT.GenerateQxCode(OutFile()));
    ExpectGolden(OutFile(), "sbt_five_triggers.qs");

    // A second file of the same build (the copy beside the project) sets
    // each power-on variable once, as the first does.
    ASSERT_TRUE(CoderSBT.GenerateQxCode(OutFile("copy.qs")));
    EXPECT_EQ(testutil::ReadText(OutFile("copy.qs")), testutil::ReadText(OutFile()));
}

} // namespace
