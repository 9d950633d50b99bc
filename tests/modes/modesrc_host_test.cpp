#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/treestream.h"
#include "common/testutil.h"
#include "modes/modesrc_h1w.h"
#include "modes/modesrc_h1wx8.h"
#include "modes/modesrc_h2w.h"
#include "modes/modesrc_h2wx8.h"
#include "modes/modesrc_h3w.h"
#include "modes/modesrc_h3wx8.h"
#include "modes/modesrc_hpc.h"
#include "modes/modesrc_hpcx8.h"
#include "modes/modesrc_testkit.h"

using namespace modesrc_test;

namespace {

class HostModeSrcTest : public ModeSrcFixture {};

std::unique_ptr<TModeSrc_Host> MakeHost(int mode, int io) {
    switch (mode * 10 + io) {
    case pmH1W * 10 + 4: return std::make_unique<TModeSrc_H1W>();
    case pmH1W * 10 + 8: return std::make_unique<TModeSrc_H1Wx8>();
    case pmH2W * 10 + 4: return std::make_unique<TModeSrc_H2W>();
    case pmH2W * 10 + 8: return std::make_unique<TModeSrc_H2Wx8>();
    case pmH3W * 10 + 4: return std::make_unique<TModeSrc_H3W>();
    case pmH3W * 10 + 8: return std::make_unique<TModeSrc_H3Wx8>();
    case pmHPC * 10 + 4: return std::make_unique<TModeSrc_HPC>();
    case pmHPC * 10 + 8: return std::make_unique<TModeSrc_HPCx8>();
    default: return nullptr;
    }
}

// Options (IO Fn.I Fn.O OnOff Edge Hold ReTG PullHR DOV) and grid texts
// (direction, function, pull-high, Brisk's resting level) of each role.
struct Role {
    const char* state;
    const char* row;
    const char* dov;
};
const Role kRx = {"1L 14L 9 0 1 0 1 1 0L", "#input | #Rx | 10K/1M", "?"};
const Role kSdata = {"1L 17L 9 0 1 0 1 1 0L", "#input | #SDATA | 10K/1M", "?"};
const Role kSclk = {"1L 15L 9 0 1 0 1 1 0L", "#input | #SCLK | 10K/1M", "?"};
const Role kCs = {"1L 16L 9 0 1 0 1 1 0L", "#input | #CS | 10K/1M", "?"};
const Role kOut = {"0L 1 9 0 1 0 1 1 0L", "#output | BusyH | ?", "#low"};
const Role kReset = {"1 5L 9 0 1 0 1 1LH 0L", "input | #RST | ?10K/1M", "?"};

} // namespace

TEST_F(HostModeSrcTest, FreshLayoutOfEveryHostModeAndIoCount) {
    struct Case {
        int mode;
        const char* name;
        Role p0, p1, p2;
    } cases[] = {
        {pmH1W, "H1W", kRx, kOut, kOut},
        {pmH2W, "H2W", kSdata, kSclk, kOut},
        {pmH3W, "H3W", kSdata, kSclk, kCs},
        {pmHPC, "HPC", kRx, kOut, kOut},
    };
    for (const Case& c : cases)
        for (int io : {4, 8})
            for (bool brisk : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " io " + std::to_string(io) + (brisk ? " brisk" : ""));
                IsBriskBuild = brisk;
                auto src = MakeHost(c.mode, io);
                EXPECT_EQ(src->Name, std::string(c.name) + "(" + std::to_string(io) + "i/o)");
                src->BuildIoCfgGrid();
                EXPECT_EQ(src->CodeSize, 8000);
                ASSERT_EQ(src->GetPinCount(), io);
                EXPECT_EQ(Row(*src, 0), brisk ? "Pins | Dir | Fn | Pull | DOV" : "Pins | Dir | Fn | Pull");
                for (int i = 0; i < io; ++i) {
                    const Role& role = i == 0 ? c.p0 : i == 1 ? c.p1 : i == 2 ? c.p2 : i == 3 ? kReset : kOut;
                    const TPinCfg& pin = src->Pins[i];
                    EXPECT_EQ(pin.OwnerName, src->Name);
                    EXPECT_EQ(State(pin), role.state) << pin.Name;
                    std::string row = pin.Name + " | " + role.row;
                    if (brisk)
                        row += std::string(" | ") + role.dov;
                    EXPECT_EQ(Row(*src, i + 1), row);
                }
                // Host modes have no key patterns and fixed groups.
                EXPECT_FALSE(src->CanEditGroups());
                TStrings list{"old"};
                EXPECT_EQ(src->FillKeyCountChoices(list), 0);
                EXPECT_TRUE(list.empty());
                EXPECT_EQ(Thrown([&] { src->GetSKeyCnt(); }), " TModeSrc::GetSKeyCnt(334)");
                EXPECT_EQ(Thrown([&] { src->SetMKeyCfg(1); }), " TModeSrc::SetMKeyCfg(344)");
            }
}

TEST_F(HostModeSrcTest, FunctionListsOfferOutputFunctionsOnlyToOutputs) {
    const std::vector<std::string> outputs = {"BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL"};
    TModeSrc_H3Wx8 src;
    src.BuildIoCfgGrid();
    for (int i = 0; i < 8; ++i) {
        TPinCfg& pin = src.Pins[i];
        const bool output = i >= 4;
        EXPECT_EQ(Choices(pin), output ? outputs : std::vector<std::string>{}) << pin.Name;
        TStrings list;
        EXPECT_EQ(pin.GetChoices(2, list), output ? 0 : -1) << pin.Name;
    }
    // P03 switched to output offers the outputs with its current one selected.
    src.Pins[3].SetValue(1, "output");
    EXPECT_EQ(Choices(src.Pins[3]), outputs);
    src.Pins[3].SetValue(2, "Dyna");
    TStrings list;
    EXPECT_EQ(src.Pins[3].GetChoices(2, list), 4);
}

TEST_F(HostModeSrcTest, PinEditsSetTheRestingLevelAndFireOnceAfterTheChange) {
    // One running sequence on a fresh 2-wire source with 8 pins: each step is
    // an edit and the pin's options afterwards, with the events it fires.
    struct Step {
        const char* pin;
        int column;
        const char* text;
        const char* state;
        int dirEvents;
        int fnEvents;
    } steps[] = {
        {"P02", 2, "BusyL", "0L 1 10 0 1 0 1 1 1L", 0, 1},
        {"P02", 2, " busyl ", "0L 1 10 0 1 0 1 1 1L", 0, 0}, // same pick: nothing
        {"P02", 2, "StopH", "0L 1 11 0 1 0 1 1 0L", 0, 1},
        {"P02", 2, "StopL", "0L 1 12 0 1 0 1 1 1L", 0, 1},
        {"P02", 2, "3Hz", "0L 1 6 0 1 0 1 1 0L", 0, 1},
        {"P05", 2, "StopL", "0L 1 12 0 1 0 1 1 1L", 0, 1},
        {"P05", 2, "6Hz", "0L 1 7 0 1 0 1 1 0L", 0, 1},
        {"P05", 2, "BusyL", "0L 1 10 0 1 0 1 1 1L", 0, 1},
        {"P05", 2, "Dyna", "0L 1 8 0 1 0 1 1 0L", 0, 1},
        {"P05", 2, "BusyH", "0L 1 9 0 1 0 1 1 0L", 0, 1},
        {"P03", 1, "Output", "0 5L 9 0 1 0 1 1LH 0L", 1, 0},
        {"P03", 2, "BusyL", "0 5L 10 0 1 0 1 1LH 1L", 0, 1},
        // Back to the reset input: the pull-high stays hidden but unlocked.
        {"P03", 1, "input", "1 5L 10 0 1 0 1 1H 1L", 1, 0},
        {"P03", 1, "input", "1 5L 10 0 1 0 1 1H 1L", 0, 0},
        // Out again: the last output function and its level come back.
        {"P03", 1, "output", "0 5L 10 0 1 0 1 1H 1L", 1, 0},
        // A host input's pull-high is the user's; the grid sets it directly.
        {"P00", 7, "floating", "1L 17L 9 0 1 0 1 0 0L", 0, 0},
    };
    TModeSrc_H2Wx8 src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src); // installed after the build, as at start-up
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.pin) + " " + std::to_string(s.column) + " '" + s.text + "'");
        Events before = events;
        TPinCfg* pin = src.FindPin(s.pin);
        pin->SetValue(s.column, s.text);
        EXPECT_EQ(State(*pin), s.state);
        ASSERT_EQ(events.dir.size(), before.dir.size() + s.dirEvents);
        ASSERT_EQ(events.fn.size(), before.fn.size() + s.fnEvents);
        // An event reports the pin with its options already changed.
        if (s.dirEvents) {
            EXPECT_EQ(events.dir.back(), std::string(s.pin) + " " + s.state);
        }
        if (s.fnEvents) {
            EXPECT_EQ(events.fn.back(), std::string(s.pin) + " " + s.state);
        }
    }
    EXPECT_EQ(Row(src, 4), "P03 | output | BusyL | ?");
}

TEST_F(HostModeSrcTest, UnknownWordsAreRefusedWithoutChangeOrEvent) {
    TModeSrc_HPC src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src);
    for (auto [column, text] : {std::pair{2, "fast"}, {1, "sideways"}, {2, ""}}) {
        const std::string before = State(src.Pins[1]);
        EXPECT_NE(Thrown([&] { src.Pins[1].SetValue(column, text); }), "<no exception>") << text;
        EXPECT_EQ(State(src.Pins[1]), before);
    }
    EXPECT_TRUE(events.dir.empty());
    EXPECT_TRUE(events.fn.empty());
}

TEST_F(HostModeSrcTest, RebuildDiscardsEditsAndLoadRestoresTheStoredFlags) {
    TModeSrc_H1W src;
    src.BuildIoCfgGrid();
    src.Pins[3].SetValue(1, "output");
    src.Pins[3].SetValue(1, "input");
    src.Pins[1].SetValue(2, "StopL");
    TTreeStream tree;
    src.Save(&tree);
    // The pull-high of P03 is stored unlocked and hidden.
    TTreeStream* pull = tree.Find("ModeSrc/IoCfg/Item4/Item8");
    ASSERT_NE(pull, nullptr);
    EXPECT_EQ(pull->GetString("Name"), "PullHR");
    EXPECT_EQ(pull->GetInt("lock", -1), 0);
    EXPECT_EQ(pull->GetInt("hide", -1), 1);

    src.BuildIoCfgGrid();
    EXPECT_EQ(State(src.Pins[1]), "0L 1 9 0 1 0 1 1 0L");
    EXPECT_EQ(State(src.Pins[3]), "1 5L 9 0 1 0 1 1LH 0L");
    ASSERT_TRUE(src.Load(&tree));
    EXPECT_EQ(State(src.Pins[1]), "0L 1 12 0 1 0 1 1 1L");
    EXPECT_EQ(State(src.Pins[3]), "1 5L 9 0 1 0 1 1H 0L");
    // The handlers bound by the build still serve the loaded pins.
    Events events;
    events.Install(src);
    src.Pins[1].SetValue(2, "BusyH");
    EXPECT_EQ(events.fn.size(), 1u);
    EXPECT_EQ(src.Pins[1].GetDov(), 0);
}

TEST_F(HostModeSrcTest, TableHoldsTheSixteenSourcesByModeAndIoCount) {
    const char* words[8] = {"Key", "H1W", "H2W", "H3W", "HPC", "Matrix", "SBT", "MP3"};
    for (int io : {4, 8}) {
        Project.IoCount = io;
        for (int mode = 0; mode < 8; ++mode) {
            TModeSrc* src = GetModeSrc(mode);
            ASSERT_NE(src, nullptr) << mode;
            EXPECT_EQ(src->Name, std::string(words[mode]) + "(" + std::to_string(io) + "i/o)");
            EXPECT_EQ(src->IoCount, io);
        }
    }
}
