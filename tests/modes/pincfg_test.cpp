#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/msgmap.h"
#include "base/treestream.h"
#include "modes/pincfg.h"
#include "project/header.h"

namespace {

// Option words as a message map would give them; deliberately not the fixed
// words of the pin record, so a mix-up shows.
class PinCfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = MsgMap.Texts;
        MsgMap.Texts["n.output"] = "output";
        MsgMap.Texts["n.input"] = "input";
        MsgMap.Texts["n.onoff_on"] = "on";
        MsgMap.Texts["n.onoff_off"] = "off";
        MsgMap.Texts["n.edge"] = "edge";
        MsgMap.Texts["n.level"] = "level";
        MsgMap.Texts["n.hold"] = "hold";
        MsgMap.Texts["n.unhold"] = "unhold";
        MsgMap.Texts["n.retrigger"] = "retrigger";
        MsgMap.Texts["n.irretrigger"] = "irretrigger";
        MsgMap.Texts["n.enabled"] = "enabled";
        MsgMap.Texts["n.disabled"] = "disabled";
        MsgMap.Texts["n.RST"] = "nRST";
        MsgMap.Texts["n.CS"] = "nCS";
        LoadIoOptionTexts();
    }
    void TearDown() override {
        MsgMap.Texts = saved_;
        LoadIoOptionTexts();
    }

private:
    std::map<AnsiString, AnsiString> saved_;
};

std::string ThrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

TPinCfg InputPin() { return TPinCfg("P01"); }
TPinCfg OutputPin() {
    TPinCfg p("P01");
    p.SetIoDir(0);
    return p;
}

const TStrings kOutputFns = {"BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL"};

} // namespace

TEST_F(PinCfgTest, FreshRecordHasTheNineDefaults) {
    TPinCfg p("P00");
    EXPECT_EQ(p.Name, "P00");
    EXPECT_EQ(p.OwnerName, "");
    struct Want { const char* key; int value; };
    const Want want[] = {{"DOV", 0}, {"Edge", 1}, {"Fn.I", 1}, {"Fn.O", 9}, {"Hold", 0},
                         {"IO", 1},  {"OnOff", 0}, {"PullHR", 1}, {"ReTG", 1}};
    ASSERT_EQ(p.Options.size(), 9u);
    auto it = p.Options.begin();
    for (const auto& w : want) {
        EXPECT_EQ(it->first, w.key);
        EXPECT_EQ(it->second.value, w.value) << w.key;
        EXPECT_FALSE(it->second.lock) << w.key;
        EXPECT_FALSE(it->second.hide) << w.key;
        ++it;
    }
    for (const auto& h : p.ChoiceHandlers) EXPECT_FALSE(h);
    for (const auto& h : p.ValueHandlers) EXPECT_FALSE(h);
}

TEST_F(PinCfgTest, GridTextsWithMarkers) {
    struct Case {
        const char* what;
        std::function<void(TPinCfg&)> setup;
        int column;
        const char* text;
    };
    auto none = [](TPinCfg&) {};
    auto output = [](TPinCfg& p) { p.SetIoDir(0); };
    const Case cases[] = {
        // plain input
        {"input IO", none, 1, "input"},
        {"input function", none, 2, "TG"},
        {"input OnOff off is empty", none, 3, ""},
        {"input Edge", none, 4, "edge"},
        {"input Hold", none, 5, "unhold"},
        {"input ReTG", none, 6, "retrigger"},
        {"input PullHR", none, 7, "10K/1M"},
        {"input DOV does not apply", none, 8, "?"},
        {"input OnOff on", [](TPinCfg& p) { p.Options["OnOff"].value = 1; }, 3, "on"},
        {"input level", [](TPinCfg& p) { p.SetEdge(0); }, 4, "level"},
        {"input hold", [](TPinCfg& p) { p.SetHold(1); }, 5, "hold"},
        {"input irretrigger", [](TPinCfg& p) { p.SetReTg(0); }, 6, "irretrigger"},
        {"input floating", [](TPinCfg& p) { p.SetPullHr(0); }, 7, "floating"},
        // plain output
        {"output IO", output, 1, "output"},
        {"output function", output, 2, "BusyH"},
        {"output OnOff n/a", output, 3, "?"},
        {"output Edge n/a", output, 4, "?"},
        {"output Hold n/a", output, 5, "?"},
        {"output ReTG n/a", output, 6, "?"},
        {"output PullHR n/a", output, 7, "?"},
        {"output DOV", output, 8, "low"},
        {"output DOV high", [](TPinCfg& p) { p.SetIoDir(0); p.SetDov(1); }, 8, "high"},
        // locked
        {"locked IO", [](TPinCfg& p) { p.Options["IO"].lock = true; }, 1, "#input"},
        {"locked input function", [](TPinCfg& p) { p.Options["Fn.I"].lock = true; }, 2, "#TG"},
        {"locked off OnOff is the marker alone", [](TPinCfg& p) { p.Options["OnOff"].lock = true; }, 3, "#"},
        {"locked DOV of output", [](TPinCfg& p) { p.SetIoDir(0); p.Options["DOV"].lock = true; }, 8, "#low"},
        {"Fn.I lock does not mark an output's function",
         [](TPinCfg& p) { p.SetIoDir(0); p.Options["Fn.I"].lock = true; }, 2, "BusyH"},
        {"locked option of the other direction", [](TPinCfg& p) { p.SetIoDir(0); p.Options["Edge"].lock = true; }, 4, "?"},
        // hidden (keeps the value text), hidden and locked
        {"hidden PullHR", [](TPinCfg& p) { p.Options["PullHR"].hide = true; }, 7, "?10K/1M"},
        {"hidden and locked PullHR",
         [](TPinCfg& p) { p.Options["PullHR"].hide = true; p.Options["PullHR"].lock = true; }, 7, "?10K/1M"},
        {"hidden output function", [](TPinCfg& p) { p.SetIoDir(0); p.Options["Fn.O"].hide = true; }, 2, "?BusyH"},
        {"hidden input DOV", [](TPinCfg& p) { p.Options["DOV"].hide = true; }, 8, "?"},
        // function texts
        {"reset from the message map", [](TPinCfg& p) { p.Options["Fn.I"].value = 5; }, 2, "nRST"},
        {"chip select from the message map", [](TPinCfg& p) { p.Options["Fn.I"].value = 16; }, 2, "nCS"},
        {"MKey keeps its own spelling", [](TPinCfg& p) { p.Options["Fn.I"].value = 2; }, 2, "MKey"},
        {"Dyna keeps its own spelling", [](TPinCfg& p) { p.SetIoDir(0); p.SetFn(8); }, 2, "Dyna"},
        {"Scan Out", [](TPinCfg& p) { p.SetIoDir(0); p.SetFn(24); }, 2, "Scan Out"},
        {"Scan In", [](TPinCfg& p) { p.SetFn(23); }, 2, "Scan In"},
    };
    for (const auto& c : cases) {
        TPinCfg p("P02");
        c.setup(p);
        EXPECT_EQ(p.GetText(c.column), c.text) << c.what;
    }
}

TEST_F(PinCfgTest, GridTextErrors) {
    TPinCfg p("P00");
    for (int column : {0, 9, -1})
        EXPECT_EQ(ThrownText([&] { p.GetText(column); }), " TPinCfg::GetText(164) [E0186] not ready !") << column;
    p.SetIoDir(2);
    EXPECT_EQ(ThrownText([&] { p.GetText(1); }), " TPinCfg::oIoDirToStr(61) not ready !");
}

TEST_F(PinCfgTest, ValueTexts) {
    EXPECT_EQ(TPinCfg::oIoDirToStr(0), "output");
    EXPECT_EQ(TPinCfg::oIoDirToStr(1), "input");
    EXPECT_EQ(TPinCfg::oOnOffToStr(0), "");
    EXPECT_EQ(TPinCfg::oOnOffToStr(1), "on");
    EXPECT_EQ(TPinCfg::oPullHrToStr(0), "floating");
    EXPECT_EQ(TPinCfg::oPullHrToStr(1), "10K/1M");
    EXPECT_EQ(TPinCfg::oDovToStr(0), "low");
    EXPECT_EQ(TPinCfg::oDovToStr(1), "high");

    const char* fnTexts[25] = {"OUT", "TG", "MKey", "VOL++", "VOL--", "nRST", "3Hz", "6Hz", "Dyna",
                               "BusyH", "BusyL", "StopH", "StopL", "S", "Rx", "SCLK", "nCS", "SDATA",
                               "Play/Pause", "Play/Stop", "Forward", "Backward", "SKey", "Scan In", "Scan Out"};
    for (int fn = 0; fn <= 24; ++fn) EXPECT_EQ(TPinCfg::oFnToStr(fn), fnTexts[fn]) << fn;

    struct Bad { std::function<void()> call; const char* text; } bad[] = {
        {[] { TPinCfg::oIoDirToStr(2); }, " TPinCfg::oIoDirToStr(61) not ready !"},
        {[] { TPinCfg::oFnToStr(25); }, " TPinCfg::oFnToStr(101) not ready !"},
        {[] { TPinCfg::oFnToStr(-1); }, " TPinCfg::oFnToStr(101) not ready !"},
        {[] { TPinCfg::oOnOffToStr(2); }, " TPinCfg::oOnOffToStr(114) not ready !"},
        {[] { TPinCfg::oPullHrToStr(-1); }, " TPinCfg::oPullHrToStr(126) not ready !"},
        {[] { TPinCfg::oDovToStr(2); }, " TPinCfg::oDovToStr(138) not ready !"},
    };
    for (const auto& b : bad) EXPECT_EQ(ThrownText(b.call), b.text);
}

TEST_F(PinCfgTest, MissingMessageMapWordGivesEmptyFunctionText) {
    MsgMap.Texts.erase("n.RST");
    EXPECT_EQ(TPinCfg::oFnToStr(5), "");
}

TEST_F(PinCfgTest, PairChoicesForEachDirection) {
    struct Case { bool output; int column; TStrings list; int index; };
    const Case cases[] = {
        {false, 1, {"output", "input"}, 1},
        {true, 1, {"output", "input"}, 0},
        {false, 3, {"off", "on"}, 0},
        {false, 4, {"level", "edge"}, 1},
        {false, 5, {"unhold", "hold"}, 0},
        {false, 6, {"irretrigger", "retrigger"}, 1},
        {false, 7, {"floating", "10K/1M"}, 1},
        {false, 8, {"low", "high"}, 0},
        // the pair does not depend on the direction, though the grid shows "?"
        {true, 4, {"level", "edge"}, 1},
        {true, 8, {"low", "high"}, 0},
        {false, 0, {}, -1},
        {false, 9, {}, -1},
        {true, 9, {}, -1},
    };
    for (const auto& c : cases) {
        TPinCfg p = c.output ? OutputPin() : InputPin();
        TStrings list = {"stale"};
        EXPECT_EQ(p.GetChoices(c.column, list), c.index) << c.column << (c.output ? " out" : " in");
        EXPECT_EQ(list, c.list) << c.column << (c.output ? " out" : " in");
    }
}

TEST_F(PinCfgTest, FunctionChoicesNeedTheModeHandler) {
    TPinCfg p = OutputPin();
    TStrings list = {"stale"};
    EXPECT_EQ(p.GetChoices(2, list), -1);
    EXPECT_TRUE(list.empty());

    int calls = 0;
    p.ChoiceHandlers[1] = [&](TPinCfg& pin, TStrings& l) {
        ++calls;
        EXPECT_EQ(&pin, &p);
        EXPECT_TRUE(l.empty()); // emptied before the handler runs
        l = kOutputFns;
        return 77; // ignored
    };
    struct Case { int fn; int index; } cases[] = {
        {9, 0}, {10, 1}, {8, 4}, // "DYNA" of the vocabulary finds "Dyna"
        {12, 6}, {0, -1},        // OUT is not offered
    };
    for (const auto& c : cases) {
        p.SetFn(c.fn);
        list = {"stale"};
        EXPECT_EQ(p.GetChoices(2, list), c.index) << c.fn;
        EXPECT_EQ(list, kOutputFns);
    }
    EXPECT_EQ(calls, 5);

    // The scan functions have no vocabulary word; the mode sources lock them.
    p.SetFn(24);
    EXPECT_EQ(ThrownText([&] { p.GetChoices(2, list); }), " FnToStr(235) not ready !");
}

TEST_F(PinCfgTest, BoundChoiceHandlerReplacesThePair) {
    TPinCfg p = InputPin();
    p.ChoiceHandlers[3] = [](TPinCfg&, TStrings& l) {
        l.push_back("edge only");
        return 5;
    };
    TStrings list;
    EXPECT_EQ(p.GetChoices(4, list), 5);
    EXPECT_EQ(list, TStrings{"edge only"});
    EXPECT_EQ(p.GetChoices(5, list), 0); // other columns keep their pair
    EXPECT_EQ(list, (TStrings{"unhold", "hold"}));
}

TEST_F(PinCfgTest, FindListIndexIgnoresCase) {
    const TStrings list = {"BusyH", "Dyna", "dyna"};
    EXPECT_EQ(TPinCfg::FindListIndex(list, "DYNA"), 1);
    EXPECT_EQ(TPinCfg::FindListIndex(list, "busyh"), 0);
    EXPECT_EQ(TPinCfg::FindListIndex(list, "Busy"), -1);
    EXPECT_EQ(TPinCfg::FindListIndex({}, ""), -1);
}

TEST_F(PinCfgTest, SetValueParsesNormalisedText) {
    struct Case {
        bool output;
        int column;
        const char* text;
        const char* key;
        int value;
    };
    const Case cases[] = {
        {false, 1, " OUTPUT ", "IO", 0},
        {true, 1, "Input", "IO", 1},
        {false, 2, "Play/Pause", "Fn.I", 18},
        {true, 2, "\tBusyL", "Fn.O", 10},
        {false, 4, "Level", "Edge", 0},
        {false, 5, "HOLD", "Hold", 1},
        {false, 6, "irretrigger ", "ReTG", 0},
        {false, 7, " 10K/1M ", "PullHR", 1},
        {false, 7, "FLOATING", "PullHR", 0},
        {true, 8, "High", "DOV", 1},
    };
    for (const auto& c : cases) {
        TPinCfg p = c.output ? OutputPin() : InputPin();
        p.Options[c.key].value = 1 - c.value;
        p.Options[c.key].lock = true; // flags are left alone
        p.SetValue(c.column, c.text);
        EXPECT_EQ(p.Options[c.key].value, c.value) << c.text;
        EXPECT_TRUE(p.Options[c.key].lock) << c.text;
    }
}

TEST_F(PinCfgTest, SetValueErrorsChangeNothing) {
    TPinCfg p = InputPin();
    for (int column : {0, 9})
        EXPECT_EQ(ThrownText([&] { p.SetValue(column, "edge"); }), " TPinCfg::SetValue(514) not ready ") << column;
    EXPECT_EQ(ThrownText([&] { p.SetValue(4, "sideways"); }), " StrToEdge(254) not ready !");
    EXPECT_EQ(ThrownText([&] { p.SetValue(1, "sideways"); }), " StrToIoDir(149) not ready !");
    EXPECT_EQ(ThrownText([&] { p.SetValue(2, "Scan In"); }), " StrToFn(198) not ready !");
    EXPECT_EQ(p.GetEdge(), 1);
    EXPECT_EQ(p.GetIoDir(), 1);
    EXPECT_EQ(p.GetFn(), 1);
}

TEST_F(PinCfgTest, SetValueHandsDirectionAndFunctionToTheModeHandlers) {
    TPinCfg p = InputPin();
    std::vector<std::pair<int, AnsiString>> seen;
    p.ValueHandlers[0] = [&](TPinCfg& pin, const AnsiString& t) { EXPECT_EQ(&pin, &p); seen.emplace_back(1, t); };
    p.ValueHandlers[1] = [&](TPinCfg& pin, const AnsiString& t) { EXPECT_EQ(&pin, &p); seen.emplace_back(2, t); };
    // Handlers of other columns are never consulted.
    p.ValueHandlers[6] = [&](TPinCfg&, const AnsiString& t) { seen.emplace_back(7, t); };
    p.SetValue(1, " Output ");
    p.SetValue(2, "  Play/Stop");
    p.SetValue(7, "Floating");
    EXPECT_EQ(seen, (std::vector<std::pair<int, AnsiString>>{{1, "output"}, {2, "play/stop"}}));
    EXPECT_EQ(p.GetIoDir(), 1); // the handler decides, not the record
    EXPECT_EQ(p.GetFn(), 1);
    EXPECT_EQ(p.GetPullHr(), 0);
}

TEST_F(PinCfgTest, OnOffForcesAndReleasesTheTriggerOptions) {
    TPinCfg p = InputPin();
    p.SetEdge(0);
    p.SetHold(1);
    p.SetReTg(0);
    p.Options["Hold"].hide = true;
    p.SetOnOff(1);
    EXPECT_EQ(p.GetOnOff(), 1);
    for (auto [key, value] : {std::pair{"Edge", 1}, {"Hold", 0}, {"ReTG", 1}}) {
        EXPECT_EQ(p.Options[key].value, value) << key;
        EXPECT_TRUE(p.Options[key].lock) << key;
    }
    EXPECT_TRUE(p.Options["Hold"].hide);

    // Off releases, keeping the values; also for options locked before.
    TPinCfg q = InputPin();
    q.SetHold(1);
    for (const char* key : {"Edge", "Hold", "ReTG"}) q.Options[key].lock = true;
    q.SetOnOff(0);
    EXPECT_EQ(q.GetOnOff(), 0);
    for (auto [key, value] : {std::pair{"Edge", 1}, {"Hold", 1}, {"ReTG", 1}}) {
        EXPECT_EQ(q.Options[key].value, value) << key;
        EXPECT_FALSE(q.Options[key].lock) << key;
    }

    // Through the grid: the on word and the enabled word mean on, others off.
    for (auto [text, on] : {std::pair{"On", 1}, {"ENABLED", 1}, {"off", 0}, {"anything", 0}}) {
        TPinCfg r = InputPin();
        r.SetValue(3, text);
        EXPECT_EQ(r.GetOnOff(), on) << text;
        EXPECT_EQ(r.Options["Edge"].lock, on == 1) << text;
    }
}

TEST_F(PinCfgTest, FunctionFollowsDirection) {
    TPinCfg p = InputPin();
    p.SetFn(3);
    EXPECT_EQ(p.Options["Fn.I"].value, 3);
    EXPECT_EQ(p.Options["Fn.O"].value, 9);
    p.SetIoDir(0);
    EXPECT_EQ(p.GetFn(), 9);
    p.SetFn(12);
    EXPECT_EQ(p.Options["Fn.O"].value, 12);
    p.SetIoDir(1);
    EXPECT_EQ(p.GetFn(), 3);
}

TEST_F(PinCfgTest, OutputTokensAndShortNames) {
    struct Case { int fn; const char* token; const char* shortName; };
    const Case cases[] = {
        {0, "", ""},          {5, "", ""},
        {6, "Hz", "3Hz"},     {7, "HzX2", "6Hz"},  {8, "Dyna", "Dynamic"},
        {9, "1", "BZH"},      {10, "0", "BZL"},    {11, "STH", "STH"},
        {12, "STL", "STL"},   {13, "", ""},        {24, "", ""},
    };
    for (const auto& c : cases) {
        TPinCfg p = OutputPin();
        p.SetFn(c.fn);
        EXPECT_EQ(p.GetFnToken(), c.token) << c.fn;
        EXPECT_EQ(p.GetFnShortName(), c.shortName) << c.fn;
    }
    TPinCfg in = InputPin();
    EXPECT_EQ(in.GetFnToken(), "{system error $520}");
    EXPECT_EQ(in.GetFnShortName(), "?");

    TPinCfg out = OutputPin();
    EXPECT_EQ(out.GetDovText(), "low");
    out.SetDov(1);
    EXPECT_EQ(out.GetDovText(), "high");
}

TEST_F(PinCfgTest, PortAndBitFromTheName) {
    struct Case { const char* name; int port; int bit; } cases[] = {{"P00", 0, 0}, {"P02", 0, 2}, {"P07", 0, 7}, {"P13", 1, 3}};
    for (const auto& c : cases) {
        int port = -1, bit = -1;
        TPinCfg(c.name).GetPortBit(port, bit);
        EXPECT_EQ(port, c.port) << c.name;
        EXPECT_EQ(bit, c.bit) << c.name;
    }
}

TEST_F(PinCfgTest, SaveWritesNameItemsInKeyOrderThenCount) {
    TPinCfg p("P00");
    p.Options["IO"].lock = true;
    p.Options["PullHR"].hide = true;
    p.SetDov(1);
    TTreeStream root;
    TTreeStream* node = root.AddChild("Item1");
    EXPECT_TRUE(p.SaveToTree(node));

    const char* childNames[] = {"Name", "Item1", "Item2", "Item3", "Item4", "Item5",
                                "Item6", "Item7", "Item8", "Item9", "Count"};
    ASSERT_EQ(node->GetChildCount(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(node->GetChild(i)->GetName(), childNames[i]);
    EXPECT_EQ(node->GetString("Name"), "P00");
    EXPECT_EQ(node->GetInt("Count", -1), 9);

    struct Item { const char* key; int value; int lock; int hide; };
    const Item items[] = {{"DOV", 1, 0, 0}, {"Edge", 1, 0, 0}, {"Fn.I", 1, 0, 0}, {"Fn.O", 9, 0, 0}, {"Hold", 0, 0, 0},
                          {"IO", 1, 1, 0},  {"OnOff", 0, 0, 0}, {"PullHR", 1, 0, 1}, {"ReTG", 1, 0, 0}};
    for (int i = 0; i < 9; ++i) {
        TTreeStream* item = node->GetChild(i + 1);
        ASSERT_EQ(item->GetChildCount(), 4);
        const char* fields[] = {"Name", "value", "lock", "hide"};
        for (int f = 0; f < 4; ++f) EXPECT_EQ(item->GetChild(f)->GetName(), fields[f]);
        EXPECT_EQ(item->GetString("Name"), items[i].key);
        EXPECT_EQ(item->GetInt("value", -1), items[i].value) << items[i].key;
        EXPECT_EQ(item->GetInt("lock", -1), items[i].lock) << items[i].key;
        EXPECT_EQ(item->GetInt("hide", -1), items[i].hide) << items[i].key;
    }
}

TEST_F(PinCfgTest, LoadRestoresValuesAndFlagsExactly) {
    TPinCfg a("P03");
    a.SetIoDir(0);
    a.SetFn(12);
    a.SetDov(1);
    a.Options["DOV"].lock = true;
    a.Options["IO"].lock = true;
    a.Options["PullHR"] = {0, true, true};
    a.Options["Fn.I"] = {5, true, false};
    a.Options["Edge"] = {0, true, false}; // no forcing on load although OnOff stays off
    TTreeStream root;
    a.SaveToTree(root.AddChild("Item4"));

    TPinCfg b("P03");
    b.CodeName = "O1";
    EXPECT_TRUE(b.LoadFromTree(root.GetChild(0)));
    ASSERT_EQ(b.Options.size(), a.Options.size());
    for (const auto& [key, opt] : a.Options) {
        EXPECT_EQ(b.Options[key].value, opt.value) << key;
        EXPECT_EQ(b.Options[key].lock, opt.lock) << key;
        EXPECT_EQ(b.Options[key].hide, opt.hide) << key;
    }
    EXPECT_EQ(b.CodeName, "O1"); // working fields are not part of the node
}

TEST_F(PinCfgTest, LoadRefusesAnotherPinsNodeBeforeChangingAnything) {
    TTreeStream root;
    TPinCfg("P00").SaveToTree(root.AddChild("Item1"));
    TPinCfg p("P01");
    p.SetIoDir(0);
    EXPECT_EQ(ThrownText([&] { p.LoadFromTree(root.GetChild(0)); }), " TPinCfg::LoadFromTree(592) pin mismatched !");
    EXPECT_EQ(p.GetIoDir(), 0);
    // The comparison is exact.
    TPinCfg lower("p00");
    EXPECT_THROW(lower.LoadFromTree(root.GetChild(0)), Exception);
}

TEST_F(PinCfgTest, UnknownOptionSurvivesLoadAndSave) {
    TTreeStream root;
    TTreeStream* node = root.AddChild("Item1");
    node->SetString("Name", "P00");
    TTreeStream* item = node->AddChild("Item1");
    item->SetString("Name", "Future");
    item->SetInt("value", 1234);
    item->SetInt("hide", 1);
    node->SetInt("Count", 1);

    TPinCfg p("P00");
    p.SetPullHr(0);
    p.LoadFromTree(node);
    EXPECT_EQ(p.GetPullHr(), 0); // not mentioned: kept
    ASSERT_EQ(p.Options.size(), 10u);
    EXPECT_EQ(p.Options["Future"].value, 1234);
    EXPECT_TRUE(p.Options["Future"].hide);

    TTreeStream again;
    TTreeStream* out = again.AddChild("Item1");
    p.SaveToTree(out);
    EXPECT_EQ(out->GetInt("Count", -1), 10);
    EXPECT_EQ(out->GetString("Item5/Name"), "Future"); // after "Fn.O" in key order
    EXPECT_EQ(out->GetInt("Item5/value", -1), 1234);
}

TEST_F(PinCfgTest, LoadReadsOnlyItemsUpToCount) {
    // Hand-built node: items out of order, a missing one, one past Count, a
    // zero-padded name that a lookup of "Item2" would not match, a second
    // node of one name (the first wins) and letter case that does match.
    TTreeStream root;
    TTreeStream* node = root.AddChild("Item1");
    node->SetString("Name", "P00");
    auto add = [&](const char* name, const char* key, int value) {
        TTreeStream* item = node->AddChild(name);
        item->SetString("Name", key);
        item->SetInt("value", value);
    };
    add("Item3", "Hold", 1);
    add("Item02", "Edge", 0);
    add("ITEM1", "DOV", 1);
    add("Item1", "DOV", 0);
    add("Item4", "ReTG", 0);
    node->SetInt("Count", 3);

    TPinCfg p("P00");
    p.LoadFromTree(node);
    EXPECT_EQ(p.GetDov(), 1);
    EXPECT_EQ(p.GetHold(), 1);
    EXPECT_EQ(p.GetEdge(), 1);
    EXPECT_EQ(p.GetReTg(), 1);
}

TEST_F(PinCfgTest, HugeCountDoesNotWalkPastTheItems) {
    TTreeStream root;
    TTreeStream* node = root.AddChild("Item1");
    TPinCfg("P00").SaveToTree(node);
    node->SetInt("Count", INT_MAX);
    TTreeStream* far = node->AddChild("Item2147483647");
    far->SetString("Name", "Hold");
    far->SetInt("value", 1);

    TPinCfg p("P00");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.LoadFromTree(node));
    // Walking two thousand million items would take many minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(p.GetHold(), 1);

    node->SetInt("Count", -5);
    TPinCfg q("P00");
    q.SetHold(1);
    EXPECT_TRUE(q.LoadFromTree(node));
    EXPECT_EQ(q.GetHold(), 1); // nothing read
}

TEST_F(PinCfgTest, LoadRefusesValuesTheOptionCannotTake) {
    struct Case { const char* key; int value; bool ok; };
    const Case cases[] = {
        {"IO", 2, false},     {"IO", -1, false},    {"IO", 0, true},
        {"Fn.I", 25, false},  {"Fn.O", -1, false},  {"Fn.O", 24, true}, {"Fn.I", 0, true},
        {"OnOff", 2, false},  {"Edge", 7, false},   {"Hold", -3, false},
        {"ReTG", 2, false},   {"PullHR", 2, false}, {"DOV", 2, false},  {"DOV", 1, true},
        {"Future", -99, true},
    };
    for (const auto& c : cases) {
        TTreeStream root;
        TTreeStream* node = root.AddChild("Item1");
        TPinCfg src("P01");
        src.SetPullHr(0); // a change that must not land when the load is refused
        src.SaveToTree(node);
        TTreeStream* bad = node->AddChild("Item10");
        bad->SetString("Name", c.key);
        bad->SetInt("value", c.value);
        node->SetInt("Count", 10);

        TPinCfg p("P01");
        if (c.ok) {
            EXPECT_TRUE(p.LoadFromTree(node)) << c.key << "=" << c.value;
            EXPECT_EQ(p.Options[c.key].value, c.value);
        } else {
            const std::string text = ThrownText([&] { p.LoadFromTree(node); });
            EXPECT_EQ(text, "invalid pin option : P01/" + std::string(c.key) + " = " + std::to_string(c.value));
            EXPECT_EQ(p.GetPullHr(), 1) << c.key;
            EXPECT_EQ(p.Options.size(), 9u);
        }
    }
}

TEST_F(PinCfgTest, LoadRefusesANonNumberValue) {
    TTreeStream root;
    TTreeStream* node = root.AddChild("Item1");
    node->SetString("Name", "P00");
    TTreeStream* item = node->AddChild("Item1");
    item->SetString("Name", "IO");
    item->SetString("value", "output");
    node->SetInt("Count", 1);
    TPinCfg p("P00");
    EXPECT_THROW(p.LoadFromTree(node), Exception);
    EXPECT_EQ(p.GetIoDir(), 1);
}
