// The Key coder: pin scan, key-input line, key constants and code table,
// power-on, and a whole file.
#include "codegen/coder.h"
#include "codegen/coder_modeskey.h"
#include "codegen_testkit.h"

namespace {

using namespace codegen_test;
using V = std::vector<std::string>;

class KeyCoder : public ModeCoderTest {
protected:
    KeyCoder() : ModeCoderTest(CoderSKey, pmKey) {}
};

TEST_F(KeyCoder, KeyConfigurations)
{
    struct Case {
        int cfg;
        const char* mask;
        V cases;
    };
    const Case cases[] = {
        {0, "0x01", {"    case 0: Key1 ;", "    case 1: NoneKey ;"}},
        {1, "0x03", {"    case 2: Key1 ;", "    case 1: Key2 ;", "    case 0: Key3 ;", "    case 3: NoneKey ;"}},
        {2, "0x07",
         {"    case 0: Key7 ;", "    case 1: Key5 ;", "    case 2: Key6 ;", "    case 3: Key3 ;", "    case 4: Key4 ;",
          "    case 5: Key2 ;", "    case 6: Key1 ;", "    case 7: NoneKey ;"}},
        {3, "0x0F",
         {"    case 0x0: Key15 ;", "    case 0x1: Key14 ;", "    case 0x2: Key13 ;", "    case 0x3: Key7 ;",
          "    case 0x4: Key12 ;", "    case 0x5: Key10 ;", "    case 0x6: Key8 ;", "    case 0x7: Key4 ;",
          "    case 0x8: Key11 ;", "    case 0x9: Key6 ;", "    case 0xa: Key9 ;", "    case 0xb: Key3 ;",
          "    case 0xc: Key5 ;", "    case 0xd: Key2 ;", "    case 0xe: Key1 ;", "    case 0xf: NoneKey ;"}},
        {7, "0x0F", {}},
    };
    MakeTriggers(1);
    for (const Case& c : cases) {
        modeSrc_.SKeyCfg = c.cfg;
        V doKey = {"DoKey( )", "{", "    RlsKey = 0 ;", "    switch(CurKey){"};
        doKey.insert(doKey.end(), c.cases.begin(), c.cases.end());
        doKey.push_back("    }");
        doKey.push_back("}");
        EXPECT_EQ(Written([] { CoderSKey.WriteDoKey(); }), doKey) << c.cfg;

        CoderSKey.LoadModeTemplate();
        const V path = Written([] { CoderSKey.WritePath(); });
        const V head = {"$Path",
                        std::string("    const KeyMask = ") + c.mask + " ;",
                        std::string("    const NoKey   = ") + c.mask + " ;",
                        "    int CurKey = NoKey ;",
                        "    int RlsKey = 1 ;",
                        "    int ReTG = 1 ;",
                        "    int Hold = 0 ;",
                        "    int Edge = 1 ;",
                        "   int NewKey ;"};
        EXPECT_EQ(V(path.begin(), path.begin() + 9), head) << c.cfg;
    }
}

TEST_F(KeyCoder, PinScanAndKeyInputLine)
{
    struct Case {
        const char* name;
        std::vector<PinSpec> pins;
        const char* enTG;
        int direct, outputs;
        const char* forced;
    };
    const Case cases[] = {
        {"one key", {{"P00", 1, fnS}, {"P01", 0, fnBusyH}, {"P02", 0, fn3Hz}, {"P03", 1, fnRst}},
         "EnTG:KeyChanged/KeyChanged ", 1, 2, "TG1:P00,O1:P01,O2:P02"},
        {"four keys", {{"P00", 1, fnS}, {"P01", 1, fnS}, {"P02", 1, fnS}, {"P03", 1, fnS}, {"P04", 1, fnS}},
         "EnTG:KeyChanged/KeyChanged KeyChanged/KeyChanged KeyChanged/KeyChanged KeyChanged/KeyChanged ", 5, 0,
         "TG1:P00,TG2:P01,TG3:P02,TG4:P03,TG5:P04"},
        // The line stops at the first pin that is no S input; the count
        // still takes every input but the reset input.
        {"gap", {{"P00", 1, fnS}, {"P01", 0, fnBusyL}, {"P02", 1, fnS}, {"P03", 1, fnRst}},
         "EnTG:KeyChanged/KeyChanged ", 2, 1, "TG1:P00,O1:P01,TG2:P02"},
        {"reset first", {{"P00", 1, fnRst}, {"P01", 1, fnS}}, "EnTG:", 1, 0, "TG1:P01"},
    };
    MakeTriggers(1);
    for (const Case& c : cases) {
        SetPins(c.pins);
        ASSERT_TRUE(CoderSKey.PrepareForQxCode());
        EXPECT_EQ(CoderSKey.DirectTgCount, c.direct) << c.name;
        EXPECT_EQ(CoderSKey.OutputPinCount, c.outputs) << c.name;
        EXPECT_EQ(CoderSKey.Options.ForcedPin, c.forced) << c.name;
        EXPECT_EQ(Written([] { CoderSKey.WriteEnTG(); }), (V{c.enTG, ""})) << c.name;
    }
    EXPECT_EQ(modeSrc_.Pins[1].CodeName, "TG1");
    EXPECT_EQ(modeSrc_.Pins[0].CodeName, "");
}

TEST_F(KeyCoder, OptionLinesInTheirOrder)
{
    SetPins({{"P00", 1, fnS}, {"P01", 1, fnS}, {"P02", 0, fnBusyH}});
    MakeTriggers(3);
    CoderSKey.Options.DebounceTime = 32;
    CoderSKey.Options.Loudness = 1.25f;
    CoderSKey.Options.HwACC.Enable = 0;
    ASSERT_TRUE(CoderSKey.PrepareForQxCode());
    const V lines = Written([] { CoderSKey.WriteOptions(); });
    EXPECT_EQ(lines.front(), "$option");
    EXPECT_EQ(lines[1], "    AudioCh    = 1");
    EXPECT_EQ(V(lines.end() - 6, lines.end()),
              (V{"    DirectTG   = 2", "    OutputPin  = 1", "    Debounce   = 32 ms",
                 "    ForcedPin  = TG1:P00,TG2:P01,O1:P02", "    Loudness   = 1.25", ""}));
    SetPins({{"P00", 1, fnRst}});
    ASSERT_TRUE(CoderSKey.PrepareForQxCode());
    const V none = Written([] { CoderSKey.WriteOptions(); });
    EXPECT_EQ(none.end()[-3], "    ForcedPin  = ");
}

TEST_F(KeyCoder, PowerOnAndSleepWithoutPlayOrOutputs)
{
    SetPins({{"P00", 1, fnS}});
    TTrigger* keys = MakeTriggers(1);
    (void)keys;
    TGroupQ7* pop = TriggerTab.GetTrigger(0)->AddGroup();
    pop->SwIdx = 1;
    AddStep(pop, AddWav(stAD4, "a.wav"));
    ASSERT_TRUE(CoderSKey.PrepareForQxCode());
    EXPECT_EQ(Written([] { CoderSKey.WritePowerOn(); }),
              (V{"PowerOn( )", "{", "    ", "    SetAmpDrive(4/4) ;", "    LVR(1) ;", "    // EUR",
                 "    Edge   = 1 ;      Hold   = 0 ;     ReTG   = 1 ;", "    ", "    RlsKey = 1 ;",
                 "    CurKey = NoKey ;", "    ", "}"}));
    EXPECT_EQ(Written([] { CoderSKey.WriteSleep(); }), (V{"Sleep( )", "{", "}"}));
    EXPECT_EQ(CoderSKey.OutputMask, 0u);
}

TEST_F(KeyCoder, AnEmptyPathSectionIsRefused)
{
    SetPins({{"P00", 1, fnS}});
    MakeTriggers(1);
    CoderSKey.TplPath.Clear();
    EXPECT_EQ(Thrown([] { CoderSKey.WritePath(); }), "SList::Insert() out of range !");
}

TEST_F(KeyCoder, WholeFileForThreeKeysAndOneOutput)
{
    SetPins({{"P00", 1, fnS}, {"P01", 1, fnS}, {"P02", 0, fnBusyH, 1, 0}, {"P03", 1, fnRst, 0}});
    modeSrc_.SKeyCfg = 1;
    TSect* one = AddWav(stAD5, "one.wav");
    TSect* two = AddWav(stAD5, "two.wav");
    TTrigger* keys = MakeTriggers(3);
    TGroupQ7* pop = TriggerTab.GetTrigger(0)->AddGroup();
    pop->SwIdx = 1;
    AddStep(pop, one, 0x0000);
    AddStep(keys->GetGroup(0), one, 0x0004);
    AddStep(keys->GetGroup(0), two, 0x0004);
    keys->GetGroup(1)->SetHold(1);
    keys->GetGroup(1)->SetReTG(0);
    AddStep(keys->GetGroup(1), two, 0x0000);
    keys->GetGroup(2)->SetEdge(0);
    CoderSKey.Options.Pop = 1;
    CoderSKey.Options.HwACC.Enable = 1;
    CoderSKey.Options.Loudness = 1.0f;
    CoderSKey.Options.VolLevels = 4;
    CoderSKey.Options.VolDefault = 3;
    ASSERT_TRUE(CoderSKey.PrepareForQxCode());
    ASSERT_TRUE(CoderSKey.GenerateQxCode(OutFile()));
    ExpectGolden(OutFile(), "key_three_keys.qs");
}

} // namespace
