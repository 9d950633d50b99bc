// The Matrix coder: pin scan, matrix declaration, input lines by key mode,
// handler entries and exits, volume procedures, release handler, errors and
// a whole file.
#include "codegen/coder.h"
#include "codegen/coder_modematrix.h"
#include "codegen_testkit.h"

namespace {

using namespace codegen_test;
using V = std::vector<std::string>;

const std::vector<PinSpec> kFourKeys = {
    {"P00", 1, fnScanIn}, {"P01", 1, fnScanIn}, {"P02", 0, fnScanOut}, {"P03", 0, fnScanOut}};

class MatrixCoder : public ModeCoderTest {
protected:
    MatrixCoder() : ModeCoderTest(CoderMatrix, pmMatrix) {}

    void SetUp() override
    {
        ModeCoderTest::SetUp();
        modeSrc_.MKeyCfg = 0;
        modeSrc_.MKeyCnt = 4;
    }

    // Key k's group with the given edge, hold and retrigger options.
    static void SetKey(TTrigger* keys, int k, int edge, int hold, int reTg)
    {
        TGroupQ7* g = keys->GetGroup(k - 1);
        g->SetEdge(edge);
        g->SetHold(hold);
        g->SetReTG(reTg);
    }
};

TEST_F(MatrixCoder, InputLinesByKeyMode)
{
    struct Case {
        const char* name;
        std::vector<PinSpec> extra; // pins after the matrix
        int hold2, reTg2, hold3, reTg3;
        V lines;
        int anyHold;
    };
    const Case cases[] = {
        {"four plain keys, no volume keys", {}, 0, 1, 0, 1,
         {"$input", "EnTG:MKey1 MKey2 MKey3 MKey4  ", "", "disTG:X   X   X   X    ", "", QxSeparator}, 0},
        {"hold and retrigger on key 2", {}, 1, 1, 0, 1,
         {"$input", "EnTG:MKey1 MKey2 MKey3 MKey4  ", "", "disTG:X   X   X   X    ", "",
          "HR2: MKey1 /Rls_H MKey3 MKey4  ", "", QxSeparator},
         1},
        {"hold without retrigger on key 3, both volume keys", {{"P04", 1, fnVolUp}, {"P05", 1, fnVolDown}}, 0, 1, 1, 0,
         {"$input", "EnTG:MKey1 MKey2 MKey3 MKey4  KeyVOL_UP KeyVOL_DN ", "",
          "disTG:X   X   X   X    KeyVOL_UP KeyVOL_DN ", "", "HI3: X X /Rls_H X  KeyVOL_UP KeyVOL_DN ", "",
          QxSeparator},
         1},
        {"only a volume-down key", {{"P04", 1, fnVolDown}, {"P05", 1, fnRst}}, 0, 1, 0, 1,
         {"$input", "EnTG:MKey1 MKey2 MKey3 MKey4  KeyVOL_DN ", "", "disTG:X   X   X   X    KeyVOL_DN ", "",
          QxSeparator},
         0},
    };
    for (const Case& c : cases) {
        std::vector<PinSpec> pins = kFourKeys;
        pins.insert(pins.end(), c.extra.begin(), c.extra.end());
        SetPins(pins);
        TriggerTab.Clear();
        TTrigger* keys = MakeTriggers(4);
        SetKey(keys, 2, 1, c.hold2, c.reTg2);
        SetKey(keys, 3, 1, c.hold3, c.reTg3);
        CoderMatrix.Options.AnyHold = 1 - c.anyHold;
        ASSERT_TRUE(CoderMatrix.PrepareForQxCode());
        EXPECT_EQ(Written([] { CoderMatrix.WriteInput(); }), c.lines) << c.name;
        EXPECT_EQ(CoderMatrix.Options.AnyHold, c.anyHold) << c.name;
        EXPECT_EQ(Written([] { CoderMatrix.WriteRlsH(); }).size(), c.anyHold ? 5u : 0u) << c.name;
    }
    EXPECT_EQ(TriggerTab.GetTrigger(1)->GetGroup(2)->ModeText, "EUR");
    EXPECT_EQ(TriggerTab.GetTrigger(1)->GetGroup(3)->MatrixKeyIndex, 4);
}

TEST_F(MatrixCoder, PinScanAndOptionLines)
{
    SetPins({{"P00", 1, fnScanIn}, {"P01", 1, fnScanIn}, {"P02", 0, fnScanOut}, {"P03", 0, fnScanOut},
             {"P04", 1, fnVolUp}, {"P05", 0, fnStopH}, {"P06", 1, fnRst}, {"P07", 1, fnVolDown}});
    modeSrc_.MKeyCfg = 0;
    MakeTriggers(4);
    ASSERT_TRUE(CoderMatrix.PrepareForQxCode());
    EXPECT_EQ(CoderMatrix.TrigPins, (std::vector<int>{4, 7}));
    EXPECT_EQ(CoderMatrix.MKeyCount, 4);
    EXPECT_EQ(CoderMatrix.DirectTgCount, 6);
    EXPECT_EQ(CoderMatrix.VolKeyNames, " KeyVOL_UP KeyVOL_DN ");
    EXPECT_EQ(CoderMatrix.Options.VolCtrl, 1);
    EXPECT_EQ(CoderMatrix.OutputMask, 0x0020u);
    const V lines = Written([] { CoderMatrix.WriteOptions(); });
    EXPECT_EQ(V(lines.end() - 7, lines.end()),
              (V{"    MatrixTG   = 2i x 2o, Vss", "    DirectTG   = 2", "    OutputPin  = 1",
                 "    ForcedPin  = TG1:P04,O1:P05,TG2:P07", "    Debounce   = 16 ms", "    Loudness   = 1.00", ""}));

    struct CfgCase {
        int cfg;
        const char* line; // the line before DirectTG
    };
    for (const CfgCase& c : {CfgCase{1, "    MatrixTG   = 3i x 2o, Vss"}, CfgCase{2, "    MatrixTG   = 3i x 3o, Vss"},
                             CfgCase{3, "    MatrixTG   = 3i x 4o, Vss"}, CfgCase{4, "    MatrixTG   = 4i x 4o, Vss"},
                             CfgCase{5, "    MatrixTG   = 4i x 5o, Vss"}, CfgCase{6, "    HwACC      = VolCtrl"},
                             CfgCase{-1, "    HwACC      = VolCtrl"}}) {
        modeSrc_.MKeyCfg = c.cfg;
        const V l = Written([] { CoderMatrix.WriteOptions(); });
        EXPECT_EQ(l.end()[-7], c.line) << c.cfg;
    }
}

TEST_F(MatrixCoder, PinsAndKeysTheCoderCannotBuild)
{
    struct Case {
        const char* name;
        std::vector<PinSpec> pins;
        int groups;
        const char* error;
    };
    const Case cases[] = {
        {"output without an output function", {{"P00", 0, fnOut}}, 4,
         " TCoder_Matrix::PrepareForQxCode(159) not ready !"},
        {"direct trigger that is no volume key", {{"P00", 1, fnTG}}, 4, "[E0296] system error !"},
        {"fewer groups than keys", kFourKeys, 3, "matrix key 4 has no group in the play logic !"},
    };
    for (const Case& c : cases) {
        SetPins(c.pins);
        TriggerTab.Clear();
        MakeTriggers(c.groups);
        EXPECT_EQ(Thrown([this] {
                      CoderMatrix.PrepareForQxCode();
                      CoderMatrix.GenerateQxCode(OutFile());
                  }),
                  c.error)
            << c.name;
        EXPECT_FALSE(fs::exists(OutFile()));
    }
    TriggerTab.Clear();
    EXPECT_EQ(Thrown([] { CoderMatrix.WriteKeyHandlers(); }), "matrix key 1 has no group in the play logic !");
}

TEST_F(MatrixCoder, HandlerEntryAndExitByMode)
{
    struct Case {
        int edge, hold, reTg;
        V entry;
        V exit;
    };
    const V delay = {"    delay(4ms); // prevent from WDT-RST ", "    if(TG2==0) goto Repeat2 ; // 0: pressed"};
    auto with = [](V head, const V& tail, V more = {}) {
        head.insert(head.end(), tail.begin(), tail.end());
        head.insert(head.end(), more.begin(), more.end());
        return head;
    };
    const Case cases[] = {
        {1, 0, 1, {"    EnTG ;"}, {"    // EUR"}},
        {1, 0, 0, {"    disTG ; // iReTG"}, {"    // EUI", "    enTG ;"}},
        {1, 1, 1, {"    HR2 ;"}, {"    // EHR"}},
        {1, 1, 0, {"    HI2 ;"}, {"    // EHI"}},
        {0, 0, 1, {"    EnTG ;"}, with({"    // LUR"}, delay)},
        {0, 0, 0, {"    disTG ; // iReTG"}, with({"    // LUI"}, delay, {"    EnTG ;"})},
        {0, 1, 1, {"    HR2 ;"}, with({"    // LHR"}, delay)},
        {0, 1, 0, {"    HI2 ;"}, with({"    // LHI"}, delay)},
    };
    SetPins(kFourKeys);
    TTrigger* keys = MakeTriggers(4);
    for (const Case& c : cases) {
        SetKey(keys, 2, c.edge, c.hold, c.reTg);
        ASSERT_TRUE(CoderMatrix.PrepareForQxCode());
        Written([] { CoderMatrix.WriteEnTG(); });
        TGroupQ7* g = keys->GetGroup(1);
        const V expected = with(with(c.entry, {"", "    Repeat2:", "", "        //-------------------------",
                                               "        //  steps ( matrix ) ", "        //-------------------------",
                                               "        goto MKey2End ;", "", "    //-------------------------",
                                               "    MKey2End:"}),
                                c.exit);
        EXPECT_EQ(Written([g] { CoderMatrix.WriteKeyHandler(g); }), expected) << g->ModeText;
    }
}

TEST_F(MatrixCoder, VolumeProceduresByLevelsAndWarp)
{
    struct Case {
        int levels, warp;
        V up, down;
    };
    auto up = [](const char* step, bool warp) {
        V v = {QxSeparator, "KeyVOL_UP()", "{// VOL++", "    if( iVol == 16 )", "    {              "};
        if (warp)
            v.push_back(" \t\tiVol = 0 ;");
        for (const char* l : {"    }              ", "    else           ", "    {              "})
            v.push_back(l);
        v.push_back(std::string("    \tiVol += ") + step + " ;");
        for (const char* l : {"    }", "    if( iVol == 0)", "        Vol(1);", "    else", "        Vol(iVol);", "}"})
            v.push_back(l);
        return v;
    };
    auto down = [](const char* step, bool warp) {
        V v = {QxSeparator, "KeyVOL_DN()", "{// VOL--", "    if( iVol == 0 )", "    {              "};
        if (warp)
            v.push_back(" \t\tiVol = 16 ;");
        for (const char* l : {"    }              ", "    else           ", "    {              "})
            v.push_back(l);
        v.push_back(std::string("    \tiVol -= ") + step + " ;");
        for (const char* l : {"    }", "    if( iVol == 0)", "        Vol(1);", "    else", "        Vol(iVol);", "}"})
            v.push_back(l);
        return v;
    };
    const Case cases[] = {
        {16, 0, up("1", false), down("1", false)}, {16, 1, up("1", true), down("1", true)},
        {8, 0, up("2", false), down("2", false)},  {8, 1, up("2", true), down("2", true)},
        {4, 0, up("4", false), down("4", false)},  {0, 0, up("1", false), down("1", false)},
    };
    for (const Case& c : cases) {
        CoderMatrix.Options.VolLevels = c.levels;
        CoderMatrix.Options.VolWarp = c.warp;
        EXPECT_EQ(Written([] { CoderMatrix.WriteKeyVolUp(); }), c.up) << c.levels << c.warp;
        EXPECT_EQ(Written([] { CoderMatrix.WriteKeyVolDn(); }), c.down) << c.levels << c.warp;
    }
}

TEST_F(MatrixCoder, WholeFile)
{
    SetPins({{"P00", 1, fnScanIn}, {"P01", 1, fnScanIn}, {"P02", 0, fnScanOut}, {"P03", 0, fnScanOut},
             {"P04", 1, fnVolUp}, {"P05", 1, fnVolDown}, {"P06", 0, fnBusyH}, {"P07", 1, fnRst}});
    TSect* k = AddWav(stAD4, "k.wav");
    TTrigger* keys = MakeTriggers(4);
    AddStep(keys->GetGroup(0), k, 0x0040);
    SetKey(keys, 2, 1, 1, 1);
    AddStep(keys->GetGroup(1), k, 0x0000);
    SetKey(keys, 3, 0, 0, 0);
    AddStep(keys->GetGroup(2), k, 0x0040);
    SetKey(keys, 4, 1, 0, 0);
    CoderMatrix.Options.VolLevels = 8;
    CoderMatrix.Options.VolDefault = 8;
    CoderMatrix.Options.VolWarp = 1;
    ASSERT_TRUE(CoderMatrix.PrepareForQxCode());
    ASSERT_TRUE(CoderMatrix.GenerateQxCode(OutFile()));
    ExpectGolden(OutFile(), "matrix_four_keys.qs");
}

} // namespace
