#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modes/modesrc_mp3.h"
#include "modes/modesrc_mp3x8.h"
#include "modes/modesrc_testkit.h"

using namespace modesrc_test;

namespace {

class Mp3ModeSrcTest : public ModeSrcFixture {};

const std::vector<std::string> kOutputs = {"BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL"};

} // namespace

TEST_F(Mp3ModeSrcTest, FreshLayoutForFourAndEightPinsInBothEditions) {
    struct Pin {
        const char* state;
        const char* row;
    };
    const Pin pins[8] = {
        {"1L 18 9 0 1 0 1 1 0L", "P00 | #input | Play/Pause | 10K/1M"},
        {"1L 21L 9 0 1 0 1 1 0L", "P01 | #input | #Backward | 10K/1M"},
        {"1L 20L 9 0 1 0 1 1 0L", "P02 | #input | #Forward | 10K/1M"},
        {"0 5 9 0 1 0 1 1 0L", "P03 | output | BusyH | ?"},
        {"0 3 9 0 1 0 1 1 0L", "P04 | output | BusyH | ?"},
        {"0 3 9 0 1 0 1 1 0L", "P05 | output | BusyH | ?"},
        {"0 3 9 0 1 0 1 1 0L", "P06 | output | BusyH | ?"},
        {"0 3 9 0 1 0 1 1 0L", "P07 | output | BusyH | ?"},
    };
    for (int io : {4, 8})
        for (bool brisk : {false, true}) {
            SCOPED_TRACE("io " + std::to_string(io) + (brisk ? " brisk" : ""));
            IsBriskBuild = brisk;
            TModeSrc_MP3x8 x8;
            TModeSrc_MP3 four;
            TModeSrc_MP3& src = io == 8 ? static_cast<TModeSrc_MP3&>(x8) : four;
            EXPECT_EQ(src.Name, io == 8 ? "MP3(8i/o)" : "MP3(4i/o)");
            src.BuildIoCfgGrid();
            EXPECT_EQ(src.CodeSize, 8000);
            EXPECT_EQ(Row(src, 0), "Pins | Dir | Fn | Pull"); // no resting-level column
            ASSERT_EQ(src.GetPinCount(), io);
            for (int i = 0; i < io; ++i) {
                EXPECT_EQ(State(src.Pins[i]), pins[i].state) << i;
                EXPECT_EQ(Row(src, i + 1), pins[i].row);
            }
            EXPECT_EQ(Thrown([&] { src.GetMKeyCfg(); }), " TModeSrc::GetMKeyCfg(339)");
        }
}

TEST_F(Mp3ModeSrcTest, GroupsMayAlwaysBeEdited) {
    TModeSrc_MP3 src;
    src.BuildIoCfgGrid();
    EXPECT_TRUE(src.CanEditGroups());
    SelectedPin = &src.Pins[3]; // an output
    EXPECT_TRUE(src.CanEditGroups());
    SelectedPin = &src.Pins[1];
    EXPECT_TRUE(src.CanEditGroups());
}

TEST_F(Mp3ModeSrcTest, FunctionListsByPinAndDirection) {
    TModeSrc_MP3x8 src;
    src.BuildIoCfgGrid();
    src.Pins[3].SetValue(1, "input");
    src.Pins[6].SetValue(1, "input");
    struct Case {
        int pin;
        std::vector<std::string> list;
        int selected;
    } cases[] = {
        {0, {"Play/Pause", "Play/Stop"}, 0},
        {1, {}, -1},
        {2, {}, -1},
        {3, {"RST", "VOL++", "VOL--"}, 0}, // the reset input first
        {6, {"VOL++", "VOL--"}, 0},
        {4, kOutputs, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Choices(src.Pins[c.pin]), c.list) << c.pin;
        TStrings list;
        EXPECT_EQ(src.Pins[c.pin].GetChoices(2, list), c.selected) << c.pin;
    }
}

TEST_F(Mp3ModeSrcTest, PinEditsAndTheirEvents) {
    struct Step {
        const char* pin;
        int column;
        const char* text;
        const char* state;
        int dirEvents;
        int fnEvents;
    } steps[] = {
        {"P03", 1, "input", "1 5 9 0 1 0 1 1LH 0L", 1, 0},
        {"P03", 1, "input", "1 5 9 0 1 0 1 1LH 0L", 0, 0},
        {"P03", 2, "VOL++", "1 3 9 0 1 0 1 1 0L", 0, 1},
        {"P03", 2, "RST", "1 5 9 0 1 0 1 1LH 0L", 0, 1},
        {"P03", 1, "output", "0 5 9 0 1 0 1 1LH 0L", 1, 0},
        {"P03", 2, "StopL", "0 5 12 0 1 0 1 1LH 1L", 0, 1},
        {"P03", 2, "BusyH", "0 5 9 0 1 0 1 1LH 0L", 0, 1},
        {"P03", 2, "busyh", "0 5 9 0 1 0 1 1LH 0L", 0, 0},
        {"P00", 2, "Play/Stop", "1L 19 9 0 1 0 1 1 0L", 0, 1},
        {"P00", 2, "play/stop", "1L 19 9 0 1 0 1 1 0L", 0, 0},
        // The upper pins keep their volume function when they turn into inputs.
        {"P05", 1, "input", "1 3 9 0 1 0 1 1 0L", 1, 0},
        {"P05", 2, "VOL--", "1 4 9 0 1 0 1 1 0L", 0, 1},
        {"P06", 2, "BusyL", "0 3 10 0 1 0 1 1 1L", 0, 1},
    };
    TModeSrc_MP3x8 src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.pin) + " " + std::to_string(s.column) + " '" + s.text + "'");
        ExpectEdit(src, events, s.pin, s.column, s.text, s.state, s.dirEvents, s.fnEvents);
    }
    EXPECT_EQ(Row(src, 4), "P03 | output | BusyH | ?");
    EXPECT_EQ(Row(src, 6), "P05 | input | VOL-- | 10K/1M");
}
