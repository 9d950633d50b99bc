#include "project/header.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "base/textutil.h"
#include "common/testutil.h"

namespace {

// The words this program's own message map is expected to carry: option
// words lower-case and distinct, mode names containing a word StrToMode reads.
const std::map<AnsiString, AnsiString> kMap = {
    {"n.hold", "hold"},
    {"n.unhold", "unhold"},
    {"n.edge", "edge"},
    {"n.level", "level"},
    {"n.retrigger", "retrigger"},
    {"n.irretrigger", "irretrigger"},
    {"n.input", "input"},
    {"n.output", "output"},
    {"n.onoff_on", "on"},
    {"n.onoff_off", "off"},
    {"n.enabled", "enabled"},
    {"n.disabled", "disabled"},
    {"n.RST", "Reset"},
    {"n.CS", "CSB"},
    {"ap.H1W", "1-Wire Mode"},
    {"ap.H2W", "2-Wire Mode"},
    {"ap.H3W", "3-Wire Mode"},
    {"ap.HPC", "Pulse Counting Mode"},
    {"ap.VssMatrixTG", "VSS Matrix Mode"},
    {"ap.DirectTG", "Direct TG Mode"},
};

class Vocabulary : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMap_ = MsgMap.Texts;
        savedBrisk_ = IsBriskBuild;
        MsgMap.Texts = kMap;
        IsBriskBuild = false;
        LoadIoOptionTexts();
    }
    void TearDown() override
    {
        MsgMap.Texts = savedMap_;
        IsBriskBuild = savedBrisk_;
        LoadIoOptionTexts();
    }

private:
    std::map<AnsiString, AnsiString> savedMap_;
    bool savedBrisk_ = false;
};

AnsiString Lower(const AnsiString& s)
{
    return textutil::LowerCase(s);
}

std::string ThrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

TEST_F(Vocabulary, LoadIoOptionTextsFillsEveryWordAndEmptiesMissingOnes)
{
    EXPECT_EQ(HoldText, "hold");
    EXPECT_EQ(UnholdText, "unhold");
    EXPECT_EQ(EdgeText, "edge");
    EXPECT_EQ(LevelText, "level");
    EXPECT_EQ(RetriggerText, "retrigger");
    EXPECT_EQ(IrretriggerText, "irretrigger");
    EXPECT_EQ(InputText, "input");
    EXPECT_EQ(OutputText, "output");
    EXPECT_EQ(OnText, "on");
    EXPECT_EQ(OffText, "off");
    EXPECT_EQ(EnabledText, "enabled");
    EXPECT_EQ(DisabledText, "disabled");

    MsgMap.Texts.erase("n.hold");
    LoadIoOptionTexts();
    EXPECT_EQ(HoldText, "");
    EXPECT_EQ(UnholdText, "unhold");
}

TEST_F(Vocabulary, ModeNamesInTheNormalEdition)
{
    const std::map<TPlayMode, AnsiString> names = {
        {0, "Key"}, {1, "1-Wire"}, {2, "2-Wire"}, {3, "3-Wire"}, {4, "HPC"},
        {5, "Matrix"}, {6, "SBT"}, {7, "MP3"}, {999, "?"}, {8, "?"}, {-1, "?"},
    };
    for (const auto& [mode, name] : names) {
        EXPECT_EQ(ModeToStr(mode), name) << mode;
        if (name != "?") {
            EXPECT_EQ(StrToMode(name), mode) << name;
        }
    }
}

TEST_F(Vocabulary, ModeNamesInTheBriskEditionComeFromTheMapAndReadBack)
{
    IsBriskBuild = true;
    const std::map<TPlayMode, AnsiString> names = {
        {1, "1-Wire Mode"}, {2, "2-Wire Mode"}, {3, "3-Wire Mode"},
        {4, "Pulse Counting Mode"}, {5, "VSS Matrix Mode"}, {6, "Direct TG Mode"},
        {0, "?"}, {7, "?"}, {999, "?"},
    };
    for (const auto& [mode, name] : names) {
        EXPECT_EQ(ModeToStr(mode), name) << mode;
        if (name != "?") {
            EXPECT_EQ(StrToMode(ModeToStr(mode)), mode) << name;
        }
    }
}

TEST_F(Vocabulary, StrToModeCutsAtModeAndMatchesExactly)
{
    const std::map<AnsiString, TPlayMode> cases = {
        {"Matrix", 5},
        {"VSS Matrix Mode", 5},
        {"xMatrixy", 5},
        {"Matrix Mode", 5},
        {"Pulse Counting", 4},
        {"Pulse Counting Mode", 4},
        {"Pulse", 4},
        {"Direct TG", 6},
        {"Direct TG  Mode", 6},
        {"H1W", 1},
        {"H2W Mode", 2},
        {"3-Wire", 3},
        {"MP3", 7},
        {"SBT", 6},
        {"Key", 0},
        {"Key Mode", 0},
        {"key", 999},      // case matters
        {"KEY", 999},
        {"", 999},
        {"Mode", 999},
        {" Key", 999},     // blanks are trimmed only where "Mode" was cut
        {"Keys", 999},
        {"MP3 mode", 999}, // "mode" in lower case is no cut
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(StrToMode(text), mode) << "'" << text << "'";
}

TEST_F(Vocabulary, TwoValuedOptionWordsReadBothWays)
{
    struct Case {
        int (*parse)(const AnsiString&);
        AnsiString word0, word1;
    };
    const Case cases[] = {
        {StrToIoDir, "output", "input"},
        {StrToEdge, "level", "edge"},
        {StrToHold, "unhold", "hold"},
        {StrToReTG, "irretrigger", "retrigger"},
        {StrToPullHR, "floating", "10k/1m"},
        {StrToDOV, "low", "high"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parse(c.word0), 0) << c.word0;
        EXPECT_EQ(c.parse(c.word1), 1) << c.word1;
    }

    EXPECT_EQ(oEdgeToStr(0), "level");
    EXPECT_EQ(oEdgeToStr(1), "edge");
    EXPECT_EQ(oHoldToStr(0), "unhold");
    EXPECT_EQ(oHoldToStr(1), "hold");
    EXPECT_EQ(oReTgToStr(0), "irretrigger");
    EXPECT_EQ(oReTgToStr(1), "retrigger");
}

TEST_F(Vocabulary, UnknownWordsAndValuesThrowTheConverterNumber)
{
    const std::map<std::string, std::function<void()>> cases = {
        {" StrToIoDir(149) not ready !", [] { StrToIoDir("Input"); }},
        {" StrToEdge(254) not ready !", [] { StrToEdge("edges"); }},
        {" StrToHold(261) not ready !", [] { StrToHold(" hold"); }},
        {" StrToReTG(269) not ready !", [] { StrToReTG("on"); }},
        {" StrToPullHR(277) not ready !", [] { StrToPullHR("10K/1M"); }},
        {" StrToDOV(285) not ready !", [] { StrToDOV("High"); }},
        {" oEdgeToStr(296) not ready !", [] { oEdgeToStr(2); }},
        {" oHoldToStr(309) not ready !", [] { oHoldToStr(2); }},
        {" oReTgToStr(321) not ready !", [] { oReTgToStr(-1); }},
        {" StrToFn(198) not ready !", [] { StrToFn("Play/Pause"); }},
        {" FnToStr(235) not ready !", [] { FnToStr(23); }},
    };
    for (const auto& [text, call] : cases)
        EXPECT_EQ(ThrownText(call), text);
    EXPECT_EQ(ThrownText([] { FnToStr(24); }), " FnToStr(235) not ready !");
    EXPECT_EQ(ThrownText([] { FnToStr(-1); }), " FnToStr(235) not ready !");
}

TEST_F(Vocabulary, EmptyTextNeverMatchesAnEmptyWord)
{
    // A map without option words leaves every word empty; an empty cell text
    // must still be refused rather than read as the first word.
    MsgMap.Texts.clear();
    LoadIoOptionTexts();
    EXPECT_EQ(ThrownText([] { StrToIoDir(""); }), " StrToIoDir(149) not ready !");
    EXPECT_EQ(ThrownText([] { StrToEdge(""); }), " StrToEdge(254) not ready !");
    EXPECT_EQ(ThrownText([] { StrToHold(""); }), " StrToHold(261) not ready !");
    EXPECT_EQ(ThrownText([] { StrToReTG(""); }), " StrToReTG(269) not ready !");
    EXPECT_EQ(ThrownText([] { StrToFn(""); }), " StrToFn(198) not ready !");
    EXPECT_FALSE(StrToBool(""));
}

TEST_F(Vocabulary, StrToBoolAcceptsOnAndEnabledOnly)
{
    EXPECT_TRUE(StrToBool("on"));
    EXPECT_TRUE(StrToBool("enabled"));
    for (const char* text : {"off", "disabled", "On", "true", "1", " on"})
        EXPECT_FALSE(StrToBool(text)) << text;
}

TEST_F(Vocabulary, EveryFunctionWordReadsBackToItsCode)
{
    const std::map<TPinFn, AnsiString> words = {
        {0, "OUT"}, {1, "TG"}, {2, "mKey"}, {3, "VOL++"}, {4, "VOL--"},
        {5, "Reset"}, {6, "3Hz"}, {7, "6Hz"}, {8, "DYNA"}, {9, "BusyH"},
        {10, "BusyL"}, {11, "StopH"}, {12, "StopL"}, {13, "S"}, {14, "Rx"},
        {15, "SCLK"}, {16, "CSB"}, {17, "SDATA"}, {18, "Play/Pause"},
        {19, "Play/Stop"}, {20, "Forward"}, {21, "Backward"}, {22, "SKey"},
    };
    ASSERT_EQ(words.size(), 23u);
    for (const auto& [code, word] : words) {
        EXPECT_EQ(FnToStr(code), word) << code;
        EXPECT_EQ(StrToFn(Lower(word)), code) << word;
    }
}

TEST_F(Vocabulary, ResetAndChipSelectWordsMatchInAnyCaseOthersOnlyLowerCase)
{
    EXPECT_EQ(StrToFn("RESET"), fnRst);
    EXPECT_EQ(StrToFn("reset"), fnRst);
    EXPECT_EQ(StrToFn("cSb"), fnCS);
    for (const char* text : {"TG", "Out", "DYNA", "SKey", "scan in", "scan out", "mkey "})
        EXPECT_EQ(ThrownText([text] { StrToFn(text); }), " StrToFn(198) not ready !") << text;
}

TEST_F(Vocabulary, FixedWordsComeBeforeAMessageTextThatRepeatsThem)
{
    // A map whose reset word collides with a fixed word: the fixed word wins
    // for the words before it in the lookup order, the reset word for those after.
    MsgMap.Texts["n.RST"] = "TG";
    EXPECT_EQ(StrToFn("tg"), fnTG);
    MsgMap.Texts["n.RST"] = "3Hz";
    EXPECT_EQ(StrToFn("3hz"), fnRst);
}

// The message map shipped in the program folder must carry words this
// vocabulary can read back, in both editions.
TEST_F(Vocabulary, ShippedMessageMapFitsTheVocabulary)
{
    const std::map<AnsiString, TPlayMode> modeKeys = {
        {"ap.SKey", 0}, {"ap.H1W", 1}, {"ap.H2W", 2}, {"ap.H3W", 3},
        {"ap.HPC", 4}, {"ap.VssMatrixTG", 5}, {"ap.DirectTG", 6}, {"ap.MP3", 7},
    };
    for (const bool brisk : {false, true}) {
        SCOPED_TRACE(brisk ? "Brisk edition" : "normal edition");
        IsBriskBuild = brisk;
        ASSERT_TRUE(MsgMap.Load((testutil::AppDir() / "SYS" / "MsgMap.bin").string())) << MsgMap.LastError;
        LoadIoOptionTexts();

        for (const auto& [key, mode] : modeKeys)
            EXPECT_EQ(StrToMode(MsgMap.Texts[key]), mode) << key;
        for (TPlayMode mode = 0; mode <= 7; ++mode) {
            const AnsiString name = ModeToStr(mode);
            if (name != "?") {
                EXPECT_EQ(StrToMode(name), mode) << name;
            }
        }

        const std::pair<const AnsiString*, const AnsiString*> pairs[] = {
            {&HoldText, &UnholdText}, {&EdgeText, &LevelText}, {&RetriggerText, &IrretriggerText},
            {&InputText, &OutputText}, {&OnText, &OffText}, {&EnabledText, &DisabledText},
        };
        for (const auto& [a, b] : pairs) {
            for (const AnsiString* w : {a, b}) {
                EXPECT_FALSE(w->empty());
                EXPECT_EQ(*w, Lower(*w));
                EXPECT_EQ(w->find_first_of(" \t"), AnsiString::npos) << *w;
            }
            EXPECT_NE(*a, *b);
        }

        for (const TPinFn fn : {fnRst, fnCS})
            EXPECT_EQ(StrToFn(Lower(FnToStr(fn))), fn) << FnToStr(fn);
    }
    IsBriskBuild = false;
}

} // namespace
