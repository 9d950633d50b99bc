#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modes/iocfgcell.h"
#include "modes/modesrc_sbt.h"
#include "modes/modesrc_sbtx8.h"
#include "modes/modesrc_testkit.h"

using namespace modesrc_test;

namespace {

class SbtModeSrcTest : public ModeSrcFixture {};

const char* const kFresh = "1 1 9 0 1 0 1 1 0L";

} // namespace

TEST_F(SbtModeSrcTest, FreshLayoutForFourAndEightPinsInBothEditions) {
    for (int io : {4, 8})
        for (bool brisk : {false, true}) {
            SCOPED_TRACE("io " + std::to_string(io) + (brisk ? " brisk" : ""));
            IsBriskBuild = brisk;
            TModeSrc_SBTx8 x8;
            TModeSrc_SBT four;
            TModeSrc_SBT& src = io == 8 ? static_cast<TModeSrc_SBT&>(x8) : four;
            EXPECT_EQ(src.Name, io == 8 ? "SBT(8i/o)" : "SBT(4i/o)");
            src.BuildIoCfgGrid();
            EXPECT_EQ(src.CodeSize, 8000);
            EXPECT_EQ(Row(src, 0), std::string("Pins | Dir | Fn | OnOff | Edge | Hold | ReTG | Pull") +
                                       (brisk ? " | DOV" : ""));
            ASSERT_EQ(src.GetPinCount(), io);
            for (int i = 0; i < io; ++i) {
                const TPinCfg& pin = src.Pins[i];
                EXPECT_EQ(State(pin), kFresh) << i;
                // An "off" switch shows as an empty cell.
                EXPECT_EQ(Row(src, i + 1), pin.Name + " | input | TG |  | edge | unhold | retrigger | 10K/1M" +
                                               (brisk ? " | ?" : ""));
            }
            EXPECT_EQ(Thrown([&] { src.SetSKeyCfg(1); }), " TModeSrc::SetSKeyCfg(329)");
        }
}

TEST_F(SbtModeSrcTest, FunctionListsByPinAndDirection) {
    TModeSrc_SBT src;
    src.BuildIoCfgGrid();
    EXPECT_EQ(Choices(src.Pins[0]), (std::vector<std::string>{"TG", "VOL++", "VOL--"}));
    EXPECT_EQ(Choices(src.Pins[3]), (std::vector<std::string>{"TG", "VOL++", "VOL--", "RST"}));
    src.Pins[3].SetValue(2, "RST");
    TStrings list;
    EXPECT_EQ(src.Pins[3].GetChoices(2, list), 3);
    src.Pins[1].SetValue(1, "output");
    EXPECT_EQ(Choices(src.Pins[1]), (std::vector<std::string>{"BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL"}));
}

TEST_F(SbtModeSrcTest, EditsFollowTheFlagTableAndEmptyTheTriggerOfAPinThatStopsTriggering) {
    struct Step {
        const char* pin;
        int column;
        const char* text;
        const char* state;
        int dirEvents;
        int fnEvents;
        bool groupsCleared;
    } steps[] = {
        {"P01", 3, "on", "1 1 9 1 1L 0L 1L 1 0L", 0, 0, false},
        {"P01", 2, "VOL++", "1 3 9 0LH 1L 0L 1L 1 0L", 0, 1, true},
        {"P01", 2, "VOL--", "1 4 9 0LH 1L 0L 1L 1 0L", 0, 1, true},
        {"P01", 2, "vol--", "1 4 9 0LH 1L 0L 1L 1 0L", 0, 0, false},
        {"P01", 2, "TG", "1 1 9 0 1 0 1 1 0L", 0, 1, false},
        {"P03", 5, "hold", "1 1 9 0 1 1 1 1 0L", 0, 0, false},
        {"P03", 2, "RST", "1 5 9 0LH 1LH 0LH 1LH 1LH 0L", 0, 1, true},
        {"P03", 2, "VOL--", "1 4 9 0LH 1L 0L 1L 1 0L", 0, 1, true},
        {"P03", 1, "output", "0 4 9 0LH 1L 0L 1L 1 0L", 1, 0, false},
        {"P03", 2, "StopL", "0 4 12 0LH 1L 0L 1L 1 1L", 0, 1, false},
        {"P03", 2, "3Hz", "0 4 6 0LH 1L 0L 1L 1 0L", 0, 1, false},
        // P03 back to input is a plain trigger input again.
        {"P03", 1, "input", "1 1 6 0 1 0 1 1 0L", 1, 0, false},
        // Any other pin comes back with the input function it had.
        {"P02", 2, "VOL--", "1 4 9 0LH 1L 0L 1L 1 0L", 0, 1, true},
        {"P02", 1, "output", "0 4 9 0LH 1L 0L 1L 1 0L", 1, 0, false},
        {"P02", 1, "input", "1 4 9 0LH 1L 0L 1L 1 0L", 1, 0, false},
        {"P02", 1, "input", "1 4 9 0LH 1L 0L 1L 1 0L", 0, 0, false},
    };
    Project.IoCount = 4;
    PlayMode = pmSBT;
    TriggerTab.SetMode(pmSBT);
    TModeSrc_SBT src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.pin) + " " + std::to_string(s.column) + " '" + s.text + "'");
        TTrigger* trigger = TriggerTab.FindTriggerByPin(pmSBT, s.pin);
        ASSERT_NE(trigger, nullptr);
        ASSERT_EQ(trigger->DisplayName, s.pin);
        trigger->SetGroupCount(2);
        TriggerTab.GetTrigger(1)->SetGroupCount(2); // another pin's trigger stays
        ExpectEdit(src, events, s.pin, s.column, s.text, s.state, s.dirEvents, s.fnEvents);
        EXPECT_EQ(trigger->GetGroupCount(), s.groupsCleared ? 0 : 2);
        if (std::string(s.pin) != "P00") {
            EXPECT_EQ(TriggerTab.GetTrigger(1)->GetGroupCount(), 2);
        }
    }
    EXPECT_EQ(Row(src, 3), "P02 | input | VOL-- | ? | #edge | #unhold | #retrigger | 10K/1M");
    EXPECT_EQ(TriggerTab.GetCount(), 5); // no trigger was made or deleted
}

TEST_F(SbtModeSrcTest, LeavingTriggerWithoutATriggerTableGoesOn) {
    TModeSrc_SBTx8 src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src);
    src.Pins[6].SetValue(2, "VOL++");
    EXPECT_EQ(State(src.Pins[6]), "1 3 9 0LH 1L 0L 1L 1 0L");
    EXPECT_EQ(events.fn.size(), 1u);
}

TEST_F(SbtModeSrcTest, GroupsMayBeEditedOnlyForASelectedTriggerInput) {
    TModeSrc_SBT src;
    src.BuildIoCfgGrid();
    src.Pins[1].SetValue(2, "VOL++");
    src.Pins[2].SetValue(1, "output");
    src.Pins[3].SetValue(2, "RST");
    struct Case {
        TPinCfg* pin;
        bool allowed;
    } cases[] = {{nullptr, false}, {&src.Pins[0], true}, {&src.Pins[1], false}, {&src.Pins[2], false},
                 {&src.Pins[3], false}};
    for (const Case& c : cases) {
        SelectedPin = c.pin;
        EXPECT_EQ(src.CanEditGroups(), c.allowed) << (c.pin ? c.pin->Name : "none");
    }
}

TEST_F(SbtModeSrcTest, CurrentTriggersPinRowIsHighlighted) {
    Project.IoCount = 4;
    TriggerTab.SetMode(pmSBT);
    TModeSrc_SBT src;
    src.BuildIoCfgGrid();
    const int highlight = 0xFAD9CD, white = 0xFFFFFF;
    struct Case {
        int mode;
        int trigger; // index of CurrentTrigger, -1 for none
        const char* displayName;
        int row;     // highlighted row, -1 for none
    } cases[] = {
        {pmSBT, 3, "P02", 3},
        {pmSBT, 1, "P00", 1},
        {pmSBT, 3, "p02", -1}, // names compare with case
        {pmSBT, -1, "", -1},
        {pmKey, 3, "P02", -1},
        {pmMatrix, 3, "P02", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.displayName);
        PlayMode = c.mode;
        CurrentTrigger = c.trigger < 0 ? nullptr : TriggerTab.GetTrigger(c.trigger);
        if (CurrentTrigger)
            CurrentTrigger->DisplayName = c.displayName;
        for (int r = 0; r <= src.GetPinCount(); ++r)
            for (int col = 0; col <= src.GetRowCount(); ++col) {
                // Header and pin-name cells carry no pin and stay white.
                const bool marked = r == c.row && col > 0;
                EXPECT_EQ(src.GetCell(col, r)->GetColor(), marked ? highlight : white) << col << "," << r;
            }
        if (CurrentTrigger)
            CurrentTrigger->DisplayName = "P0" + std::to_string(c.trigger - 1);
    }
}
