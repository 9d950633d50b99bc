#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/treestream.h"
#include "modes/modesrc_key.h"
#include "modes/modesrc_keyx8.h"
#include "modes/modesrc_testkit.h"

using namespace modesrc_test;

namespace {

class KeyModeSrcTest : public ModeSrcFixture {
protected:
    // Records the Updating flag each time the key trigger reports a resize.
    void WatchTriggerTable() {
        TriggerTab.OnChange = [this](void*) { updatingSeen.push_back(TriggerTab.Updating); };
    }
    std::vector<bool> updatingSeen;
};

const char* const kSPin = "1L 13L 9 0 1 0 1 1 0L";
const char* const kOutput = "0L 1 9 0 1 0 1 1 0L";
const char* const kFreeP03 = "0 13 9 0 1 0 1 1 0L";

} // namespace

TEST_F(KeyModeSrcTest, FreshLayoutForFourAndEightPins) {
    struct Case {
        int io;        // pins of the source
        int projectIo; // IO count of the body while the grid is built
        bool brisk;
    } cases[] = {{4, 4, false}, {4, 4, true}, {8, 8, false}, {8, 8, true}, {8, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("io " + std::to_string(c.io) + " body " + std::to_string(c.projectIo) + (c.brisk ? " brisk" : ""));
        IsBriskBuild = c.brisk;
        Project.IoCount = c.projectIo;
        TriggerTab.Clear();
        TModeSrc_KEYx8 x8;
        TModeSrc_Key four;
        TModeSrc_Key& src = c.io == 8 ? static_cast<TModeSrc_Key&>(x8) : four;
        EXPECT_EQ(src.Name, c.io == 8 ? "Key(8i/o)" : "Key(4i/o)");
        src.BuildIoCfgGrid();
        EXPECT_EQ(src.GetSKeyCfg(), 0);
        EXPECT_EQ(src.GetSKeyCnt(), 1);
        EXPECT_EQ(src.CodeSize, 8000);
        // Fixed captions in both editions, and no resting-level column.
        EXPECT_EQ(Row(src, 0), "IO Pins | I/O | Function | Pull High");
        const std::vector<std::string> states = {kSPin, kOutput, kOutput, kFreeP03};
        const std::vector<std::string> rows = {"P00 | #input | #S | 10K/1M", "P01 | #output | BusyH | ?",
                                               "P02 | #output | BusyH | ?", "P03 | output | BusyH | ?"};
        ASSERT_EQ(src.GetPinCount(), c.io);
        for (int i = 0; i < c.io; ++i) {
            if (i < 4) {
                EXPECT_EQ(State(src.Pins[i]), states[i]) << i;
                EXPECT_EQ(Row(src, i + 1), rows[i]);
            } else if (c.projectIo == 8) {
                EXPECT_EQ(State(src.Pins[i]), kOutput) << i;
                EXPECT_EQ(Row(src, i + 1), src.Pins[i].Name + " | #output | BusyH | ?");
            } else {
                // Laid out only up to the body's IO count: untouched records.
                EXPECT_EQ(State(src.Pins[i]), "1 1 9 0 1 0 1 1 0") << i;
                EXPECT_FALSE(src.Pins[i].ValueHandlers[1]);
            }
        }
        EXPECT_EQ(TriggerTab.GetCount(), 2);
        EXPECT_EQ(KeyGroups(), 1);
        EXPECT_FALSE(TriggerTab.Updating);
        EXPECT_FALSE(src.CanEditGroups());
        EXPECT_EQ(Thrown([&] { src.GetMKeyCnt(); }), " TModeSrc::GetMKeyCnt(349)");
    }
}

TEST_F(KeyModeSrcTest, EveryPatternChangeLaysOutPinsAndResizesTheKeyTrigger) {
    const int keys[4] = {1, 3, 7, 15};
    for (int from = 0; from < 4; ++from)
        for (int to = 0; to < 4; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            TriggerTab.Clear();
            updatingSeen.clear();
            WatchTriggerTable();
            TModeSrc_Key src;
            src.BuildIoCfgGrid();
            src.SetSKeyCfg(from);
            Events events;
            events.Install(src);
            // Marks that show whether the pins were laid out again.
            src.Pins[2].Options["Fn.O"].value = fnStopL;
            src.Pins[3].Options["Fn.O"].value = fnStopH;
            updatingSeen.clear();

            src.SetSKeyCfg(to);
            EXPECT_EQ(src.GetSKeyCfg(), to);
            EXPECT_EQ(src.GetSKeyCnt(), keys[to]);
            EXPECT_EQ(KeyGroups(), keys[to]);
            EXPECT_TRUE(events.dir.empty());
            EXPECT_TRUE(events.fn.empty());
            EXPECT_FALSE(TriggerTab.Updating);
            if (from == to) {
                EXPECT_TRUE(updatingSeen.empty()); // no resize
                EXPECT_EQ(src.Pins[2].Options["Fn.O"].value, fnStopL);
                continue;
            }
            EXPECT_EQ(updatingSeen, std::vector<bool>{true}); // resized with the refresh held
            for (int i = 0; i < 4; ++i) {
                const TPinCfg& pin = src.Pins[i];
                if (i <= to) {
                    // An S pin keeps whatever output function it had.
                    const char* sPin[4] = {kSPin, kSPin, "1L 13L 12 0 1 0 1 1 0L", "1L 13L 11 0 1 0 1 1 0L"};
                    EXPECT_EQ(State(pin), sPin[i]) << i;
                } else if (i == 3) {
                    // P03's output function is the user's; its S function keeps
                    // the lock it had.
                    EXPECT_EQ(State(pin), from == 3 ? "0 13L 11 0 1 0 1 1 0L" : "0 13 11 0 1 0 1 1 0L");
                } else {
                    // Other outputs go back to BusyH; a former S pin keeps its
                    // locked input function.
                    EXPECT_EQ(State(pin), i <= from ? "0L 13L 9 0 1 0 1 1 0L" : kOutput) << i;
                }
            }
            EXPECT_EQ(Row(src, 4), to == 3 ? "P03 | #input | #S | 10K/1M" : "P03 | output | StopH | ?");
        }
}

TEST_F(KeyModeSrcTest, EightPinsKeepTheUpperPinsAsLockedOutputs) {
    Project.IoCount = 8;
    TModeSrc_KEYx8 src;
    src.BuildIoCfgGrid();
    src.Pins[6].SetValue(2, "StopL");
    EXPECT_EQ(State(src.Pins[6]), "0L 1 12 0 1 0 1 1 1L");
    src.SetSKeyCfg(3);
    EXPECT_EQ(KeyGroups(), 15);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(State(src.Pins[i]), i < 4 ? kSPin : kOutput) << i;
}

TEST_F(KeyModeSrcTest, KeyCountChoicesAreTheFixedTexts) {
    TModeSrc_KEYx8 src;
    TStrings list{"a", "b"};
    EXPECT_EQ(src.FillKeyCountChoices(list), 4);
    EXPECT_EQ(list, (TStrings{"  1 SKey  (S1:P00)", "  3 SKeys (S1:P00,S2:P01)", "  7 SKeys (S1:P00,S2:P01,S3:P02)",
                              " 15 SKeys (S1:P00,S2:P01,S3:P02,S4:P03)"}));
    for (auto [cfg, count] : {std::pair{99, 1}, {-1, 1}, {4, 1}, {2, 7}}) {
        src.SKeyCfg = cfg;
        EXPECT_EQ(src.GetSKeyCnt(), count) << cfg;
    }
}

TEST_F(KeyModeSrcTest, FunctionListsByDirectionAndName) {
    const std::vector<std::string> outputs = {"BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL"};
    TModeSrc_Key src;
    src.BuildIoCfgGrid();
    EXPECT_EQ(Choices(src.Pins[0]), (std::vector<std::string>{"S", "VOL++", "VOL--"}));
    EXPECT_EQ(Choices(src.Pins[1]), outputs);
    EXPECT_EQ(Choices(src.Pins[3]), outputs);
    src.Pins[3].SetValue(1, "input");
    EXPECT_EQ(Choices(src.Pins[3]), (std::vector<std::string>{"S", "VOL++", "VOL--", "RST"}));
    TStrings list;
    EXPECT_EQ(src.Pins[3].GetChoices(2, list), 3);
    // Only pins named "P.." get choices.
    TPinCfg odd("Q03");
    TStrings none;
    EXPECT_EQ(src.GetFnChoices(odd, none), fnTG);
    EXPECT_TRUE(none.empty());
}

TEST_F(KeyModeSrcTest, PinEditsFixTriggerOptionsAndFireOnlyFunctionEvents) {
    struct Step {
        const char* pin;
        int column;
        const char* text;
        const char* state;
        int fnEvents;
    } steps[] = {
        // P03 as input is the reset input; the direction change fires nothing.
        {"P03", 1, "input", "1 5L 9 0 1 0 1 1LH 0L", 0},
        {"P03", 2, "VOL--", "1 4L 9 0 1L 0L 1L 1 0L", 1},
        {"P03", 2, "S", "1 13L 9 0 1L 0L 1L 1 0L", 1},
        {"P03", 2, "RST", "1 5L 9 0 1L 0L 1L 1LH 0L", 1},
        {"P03", 2, "rst", "1 5L 9 0 1L 0L 1L 1LH 0L", 0},
        {"P03", 1, "output", "0 5L 9 0 1L 0L 1L 1LH 0L", 0},
        {"P03", 2, "StopL", "0 5L 12 0 1L 0L 1L 1LH 1L", 1},
        {"P01", 2, "BusyL", "0L 1 10 0 1 0 1 1 1L", 1},
        {"P01", 2, "Dyna", "0L 1 8 0 1 0 1 1 0L", 1},
        {"P01", 2, "dyna", "0L 1 8 0 1 0 1 1 0L", 0},
        // The handler leaves locks to the grid: a locked S input still changes.
        {"P00", 2, "VOL++", "1L 3L 9 0 1L 0L 1L 1 0L", 1},
        {"P00", 7, "floating", "1L 3L 9 0 1L 0L 1L 0 0L", 0},
        {"P00", 2, "S", "1L 13L 9 0 1L 0L 1L 0 0L", 1},
    };
    TModeSrc_Key src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.pin) + " " + std::to_string(s.column) + " '" + s.text + "'");
        const size_t before = events.fn.size();
        TPinCfg* pin = src.FindPin(s.pin);
        pin->SetValue(s.column, s.text);
        EXPECT_EQ(State(*pin), s.state);
        ASSERT_EQ(events.fn.size(), before + s.fnEvents);
        if (s.fnEvents) {
            EXPECT_EQ(events.fn.back(), std::string(s.pin) + " " + s.state);
        }
    }
    EXPECT_TRUE(events.dir.empty());
}

TEST_F(KeyModeSrcTest, LoadDerivesThePatternFromTheLeadingSInputs) {
    struct Case {
        const char* name;
        std::vector<int> sPins; // pins stored as S inputs
        bool p03Reset;          // P03 stored as the reset input
        int startCfg;           // pattern before the load
        int expectedCfg;
    } cases[] = {
        {"three S pins then reset", {0, 1, 2}, true, 0, 2},
        {"four S pins", {0, 1, 2, 3}, false, 0, 3},
        {"one S pin", {0}, false, 2, 0},
        {"P00 no S pin", {1, 2}, false, 0, 0},
        {"no S pin keeps the pattern", {}, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerTab.Clear();
        TModeSrc_Key writer;
        writer.BuildIoCfgGrid();
        for (TPinCfg& pin : writer.Pins)
            pin.Options["IO"].value = 0;
        for (int i : c.sPins) {
            writer.Pins[i].Options["IO"] = {1, true, false};
            writer.Pins[i].Options["Fn.I"] = {fnS, true, false};
        }
        if (c.p03Reset) {
            writer.Pins[3].Options["IO"].value = 1;
            writer.Pins[3].Options["Fn.I"].value = fnRst;
        }
        TTreeStream tree;
        ASSERT_TRUE(writer.Save(&tree));

        TModeSrc_Key reader;
        reader.BuildIoCfgGrid();
        reader.SetSKeyCfg(c.startCfg);
        TriggerTab.GetTrigger(1)->SetGroupCount(5);
        ASSERT_TRUE(reader.Load(&tree));
        EXPECT_EQ(reader.GetSKeyCfg(), c.expectedCfg);
        EXPECT_EQ(KeyGroups(), 5); // the trigger table brings its own groups
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(State(reader.Pins[i]), State(writer.Pins[i])) << i;
    }
    TModeSrc_Key src;
    src.BuildIoCfgGrid();
    src.SetSKeyCfg(2);
    TTreeStream empty;
    EXPECT_FALSE(src.Load(&empty));
    EXPECT_EQ(src.GetSKeyCfg(), 2);
}
