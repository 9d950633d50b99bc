#pragma once
// What the play-mode source tests share: a fixture that gives every test a
// small message map of its own and puts the program-wide state back
// afterwards, compact texts of a pin's options and of a grid row, and an
// event recorder that notes the pin's options at the moment an event fires.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "modes/modesource.h"
#include "modes/pincfg.h"
#include "project/awproject.h"
#include "project/header.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace modesrc_test {

// Every option as "value" plus "L" when locked and "H" when hidden, in the
// order IO, Fn.I, Fn.O, OnOff, Edge, Hold, ReTG, PullHR, DOV.
inline std::string State(const TPinCfg& pin) {
    std::string s;
    for (const char* key : {"IO", "Fn.I", "Fn.O", "OnOff", "Edge", "Hold", "ReTG", "PullHR", "DOV"}) {
        const TPinOption& opt = pin.Options.at(key);
        if (!s.empty())
            s += ' ';
        s += std::to_string(opt.value);
        if (opt.lock)
            s += 'L';
        if (opt.hide)
            s += 'H';
    }
    return s;
}

// The texts of one grid row joined by " | " (row 0 is the header).
inline std::string Row(TModeSrc& src, int row) {
    std::string s;
    for (int c = 0; c <= src.GetRowCount(); ++c) {
        if (c)
            s += " | ";
        s += src.GetCell(c, row)->GetText();
    }
    return s;
}

inline std::vector<std::string> Choices(TPinCfg& pin) {
    TStrings list{"stale"};
    pin.GetChoices(2, list);
    return list;
}

inline std::string Thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// Records each event with the pin's name and its options at that moment.
struct Events {
    std::vector<std::string> dir, fn;
    void Install(TModeSrc& src) {
        src.OnIoDirChanged = [this](TPinCfg* pin) { dir.push_back(pin->Name + " " + State(*pin)); };
        src.OnFnChanged = [this](TPinCfg* pin) { fn.push_back(pin->Name + " " + State(*pin)); };
    }
};

// Makes one pin edit through the grid's text entry and checks the pin's
// options afterwards and the events it fired (each event sees the final state).
inline void ExpectEdit(TModeSrc& src, const Events& events, const char* pinName, int column,
                       const char* text, const char* state, int dirEvents, int fnEvents) {
    const Events before = events;
    TPinCfg* pin = src.FindPin(pinName);
    ASSERT_NE(pin, nullptr);
    pin->SetValue(column, text);
    EXPECT_EQ(State(*pin), state);
    ASSERT_EQ(events.dir.size(), before.dir.size() + dirEvents);
    ASSERT_EQ(events.fn.size(), before.fn.size() + fnEvents);
    if (dirEvents) {
        EXPECT_EQ(events.dir.back(), std::string(pinName) + " " + state);
    }
    if (fnEvents) {
        EXPECT_EQ(events.fn.back(), std::string(pinName) + " " + state);
    }
}

class ModeSrcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedTexts_ = MsgMap.Texts;
        MsgMap.Texts = {
            {"n.input", "input"},       {"n.output", "output"},       {"n.RST", "RST"},
            {"n.CS", "CS"},             {"n.edge", "edge"},           {"n.level", "level"},
            {"n.hold", "hold"},         {"n.unhold", "unhold"},       {"n.retrigger", "retrigger"},
            {"n.irretrigger", "irretrigger"}, {"n.onoff_on", "on"},   {"n.onoff_off", "off"},
            {"col.modesrc.IoPins", "Pins"}, {"col.modesrc.io", "Dir"}, {"col.modesrc.function", "Fn"},
            {"col.modesrc.onoff", "OnOff"}, {"col.modesrc.edge", "Edge"}, {"col.modesrc.hold", "Hold"},
            {"col.modesrc.reTG", "ReTG"}, {"col.modesrc.pullH", "Pull"}, {"col.modesrc.dov", "DOV"},
            {"4io.mkey4", "4 of 4"},    {"4io.mkey6", "6 of 4"},      {"8io.mkey4", "4 of 8"},
            {"8io.mkey6", "6 of 8"},    {"8io.mkey9", "9 of 8"},      {"8io.mkey12", "12 of 8"},
            {"8io.mkey16", "16 of 8"},  {"8io.mkey20", "20 of 8"},
        };
        LoadIoOptionTexts();
        savedBrisk_ = IsBriskBuild;
        IsBriskBuild = false;
        savedIo_ = Project.IoCount;
        savedMode_ = PlayMode;
        SelectedPin = nullptr;
        CurrentModeSrc = nullptr;
        TriggerTab.Clear();
        TriggerTab.OnChange = nullptr;
        TriggerTab.Updating = false;
    }
    void TearDown() override {
        TriggerTab.Clear();
        TriggerTab.OnChange = nullptr;
        TriggerTab.Updating = false;
        SelectedPin = nullptr;
        CurrentModeSrc = nullptr;
        PlayMode = savedMode_;
        Project.IoCount = savedIo_;
        IsBriskBuild = savedBrisk_;
        MsgMap.Texts = savedTexts_;
        LoadIoOptionTexts();
    }

    // Group count of the key trigger; -1 when the table has none.
    static int KeyGroups() {
        TTrigger* trigger = TriggerTab.GetTrigger(1);
        return trigger ? trigger->GetGroupCount() : -1;
    }

private:
    std::map<AnsiString, AnsiString> savedTexts_;
    bool savedBrisk_ = false;
    int savedIo_ = 4;
    TPlayMode savedMode_ = 0;
};

} // namespace modesrc_test
