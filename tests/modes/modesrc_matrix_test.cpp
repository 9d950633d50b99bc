#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/treestream.h"
#include "modes/modesrc_matrix.h"
#include "modes/modesrc_matrixx8.h"
#include "modes/modesrc_testkit.h"

using namespace modesrc_test;

namespace {

class MatrixModeSrcTest : public ModeSrcFixture {
protected:
    void WatchTriggerTable() {
        TriggerTab.OnChange = [this](void*) { updatingSeen.push_back(TriggerTab.Updating); };
    }
    std::vector<bool> updatingSeen;
};

// Pin states (IO Fn.I Fn.O OnOff Edge Hold ReTG PullHR DOV) of the roles.
const char* const IN = "1L 23L 9 0 1 0 1 1 0L";       // scan-in
const char* const IN_WAS_OUT = "1L 23L 24L 0 1 0 1 1 0L"; // scan-in, scan-out before
const char* const OUT4 = "0L 1 24L 0 1 0 1 1 0L";     // scan-out, 4 pins
const char* const OUT8 = "0L 1 24L 0 1 0 1 1H 0L";    // scan-out, 8 pins: pull-high hidden
const char* const OUT_WAS_RST = "0L 5 24L 0 1 0 1 1LH 0L"; // scan-out, free P03 before
const char* const FREE_RST = "1 5 9 0 1 0 1 1LH 0L";  // free P03: the reset input
const char* const FREE_OUT = "0 1 9 0 1 0 1 1 0L";    // free pin of 8: an output

} // namespace

TEST_F(MatrixModeSrcTest, RolesOfEveryConfigurationOnFourAndEightPins) {
    struct Case {
        int io;
        int cfg;
        int keys;
        std::vector<const char*> states; // after a fresh build and a change from 0
    } cases[] = {
        {4, 0, 4, {IN, IN, OUT4, FREE_RST}},
        {4, 1, 6, {IN, IN, IN_WAS_OUT, OUT_WAS_RST}},
        {8, 0, 4, {IN, IN, OUT8, FREE_RST, FREE_OUT, FREE_OUT, FREE_OUT, FREE_OUT}},
        {8, 1, 6, {IN, IN, IN_WAS_OUT, OUT_WAS_RST, FREE_OUT, FREE_OUT, FREE_OUT, FREE_OUT}},
        {8, 2, 9, {IN, IN, IN_WAS_OUT, FREE_RST, OUT8, OUT8, FREE_OUT, FREE_OUT}},
        {8, 3, 12, {IN, IN, IN_WAS_OUT, FREE_RST, OUT8, OUT8, OUT8, FREE_OUT}},
        {8, 4, 16, {IN, IN, IN_WAS_OUT, FREE_RST, IN, OUT8, OUT8, OUT8}},
        {8, 5, 20, {IN, IN, IN_WAS_OUT, IN, OUT8, OUT8, OUT8, OUT8}},
        // Outside the table the 8-pin source frees every pin and counts 4.
        {8, 7, 4, {"0 23L 9 0 1 0 1 1 0L", "0 23L 9 0 1 0 1 1 0L", "0 1 9 0 1 0 1 1H 0L", FREE_RST, FREE_OUT, FREE_OUT,
                   FREE_OUT, FREE_OUT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("io " + std::to_string(c.io) + " cfg " + std::to_string(c.cfg));
        Project.IoCount = c.io;
        TriggerTab.Clear();
        TModeSrc_MATRIXx8 x8;
        TModeSrc_Matrix four;
        TModeSrc_Matrix& src = c.io == 8 ? static_cast<TModeSrc_Matrix&>(x8) : four;
        src.BuildIoCfgGrid();
        EXPECT_EQ(KeyGroups(), 4);
        src.SetMKeyCfg(c.cfg);
        EXPECT_EQ(src.GetMKeyCfg(), c.cfg);
        EXPECT_EQ(src.GetMKeyCnt(), c.keys);
        EXPECT_EQ(KeyGroups(), c.keys);
        ASSERT_EQ(src.GetPinCount(), c.io);
        int scanIns = 0, scanOuts = 0;
        for (int i = 0; i < c.io; ++i) {
            EXPECT_EQ(State(src.Pins[i]), c.states[i]) << i;
            scanIns += src.Pins[i].GetIoDir() == 1 && src.Pins[i].GetFn() == fnScanIn;
            scanOuts += src.Pins[i].GetIoDir() == 0 && src.Pins[i].GetFn() == fnScanOut;
        }
        // Keys sit where a scan-in meets a scan-out or ground.
        if (c.cfg <= 5) {
            EXPECT_EQ(scanIns * (scanOuts + 1), c.keys);
        }
    }
}

TEST_F(MatrixModeSrcTest, FreshGridTextsAndColumns) {
    for (bool brisk : {false, true}) {
        SCOPED_TRACE(brisk ? "brisk" : "normal");
        IsBriskBuild = brisk;
        Project.IoCount = 4;
        TModeSrc_Matrix src;
        EXPECT_EQ(src.Name, "Matrix(4i/o)");
        src.BuildIoCfgGrid();
        EXPECT_EQ(src.CodeSize, 8000);
        const std::string dov = brisk ? " | ?" : "";
        EXPECT_EQ(Row(src, 0), brisk ? "Pins | Dir | Fn | Pull | DOV" : "Pins | Dir | Fn | Pull");
        EXPECT_EQ(Row(src, 1), "P00 | #input | #Scan In | 10K/1M" + dov);
        EXPECT_EQ(Row(src, 2), "P01 | #input | #Scan In | 10K/1M" + dov);
        EXPECT_EQ(Row(src, 3), std::string("P02 | #output | #Scan Out | ?") + (brisk ? " | #low" : ""));
        EXPECT_EQ(Row(src, 4), "P03 | input | RST | ?10K/1M" + dov);
        EXPECT_FALSE(src.CanEditGroups());
        EXPECT_EQ(Thrown([&] { src.GetSKeyCfg(); }), " TModeSrc::GetSKeyCfg(324)");
    }
    TModeSrc_MATRIXx8 x8;
    EXPECT_EQ(x8.Name, "Matrix(8i/o)");
}

TEST_F(MatrixModeSrcTest, FreeResetPinKeepsItsFunctionLockOnlyOnFourPins) {
    for (int io : {4, 8}) {
        SCOPED_TRACE(io);
        Project.IoCount = io;
        TModeSrc_MATRIXx8 x8;
        TModeSrc_Matrix four;
        TModeSrc_Matrix& src = io == 8 ? static_cast<TModeSrc_Matrix&>(x8) : four;
        src.BuildIoCfgGrid();
        src.Pins[3].Options["Fn.I"].lock = true; // as a stored file may have it
        src.SetMKeyCfg(1);
        src.SetMKeyCfg(0);
        EXPECT_EQ(State(src.Pins[3]), io == 4 ? "1 5L 9 0 1 0 1 1LH 0L" : FREE_RST);
    }
}

TEST_F(MatrixModeSrcTest, SameConfigurationChangesNothingAndAResizeDoesNotHoldTheRefresh) {
    Project.IoCount = 8;
    WatchTriggerTable();
    TModeSrc_MATRIXx8 src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src);
    src.Pins[5].Options["Fn.O"].value = fnStopL; // a mark a new layout would undo
    updatingSeen.clear();
    src.SetMKeyCfg(0);
    EXPECT_TRUE(updatingSeen.empty());
    EXPECT_EQ(src.Pins[5].Options["Fn.O"].value, fnStopL);

    src.SetMKeyCfg(3);
    // Unlike the key mode, the resize reaches the window's change handler.
    EXPECT_EQ(updatingSeen, std::vector<bool>{false});
    EXPECT_EQ(src.Pins[5].Options["Fn.O"].value, fnScanOut);
    EXPECT_TRUE(events.dir.empty());
    EXPECT_TRUE(events.fn.empty());
}

TEST_F(MatrixModeSrcTest, KeyCountChoices) {
    TModeSrc_Matrix four;
    TModeSrc_MATRIXx8 eight;
    TStrings list{"x"};
    EXPECT_EQ(four.FillKeyCountChoices(list), 2);
    EXPECT_EQ(list, (TStrings{"4 of 4", "6 of 4"}));
    EXPECT_EQ(eight.FillKeyCountChoices(list), 6);
    EXPECT_EQ(list, (TStrings{"4 of 8", "6 of 8", "9 of 8", "12 of 8", "16 of 8", "20 of 8"}));
}

TEST_F(MatrixModeSrcTest, PinEditsOfFreePins) {
    struct Step {
        const char* pin;
        int column;
        const char* text;
        const char* state;
        int dirEvents;
        int fnEvents;
    } steps[] = {
        {"P05", 1, "input", "1 3 9 0 1 0 1 1 0L", 1, 0},
        {"P05", 1, "input", "1 3 9 0 1 0 1 1 0L", 0, 0},
        {"P05", 2, "VOL--", "1 4 9 0 1L 0L 1L 1 0L", 0, 1},
        {"P05", 1, "output", "0 4 9 0 1L 0L 1L 1 0L", 1, 0},
        {"P05", 2, "StopL", "0 4 12 0 1L 0L 1L 1 1L", 0, 1},
        {"P05", 2, "stopl", "0 4 12 0 1L 0L 1L 1 1L", 0, 0},
        {"P03", 1, "output", "0 5 9 0 1 0 1 1LH 0L", 1, 0},
        {"P03", 2, "BusyL", "0 5 10 0 1 0 1 1LH 1L", 0, 1},
        {"P03", 1, "input", "1 5 10 0 1 0 1 1LH 1L", 1, 0},
        {"P03", 2, "VOL++", "1 3 10 0 1L 0L 1L 1 1L", 0, 1},
        {"P03", 2, "RST", "1 5 10 0 1L 0L 1L 1LH 1L", 0, 1},
    };
    Project.IoCount = 8;
    TModeSrc_MATRIXx8 src;
    src.BuildIoCfgGrid();
    Events events;
    events.Install(src);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.pin) + " " + std::to_string(s.column) + " '" + s.text + "'");
        ExpectEdit(src, events, s.pin, s.column, s.text, s.state, s.dirEvents, s.fnEvents);
    }
    const std::vector<std::string> volume = {"VOL++", "VOL--"};
    src.Pins[6].SetValue(1, "input");
    EXPECT_EQ(Choices(src.Pins[6]), volume);
    EXPECT_EQ(Choices(src.Pins[3]), (std::vector<std::string>{"VOL++", "VOL--", "RST"}));
    EXPECT_EQ(Choices(src.Pins[7]), (std::vector<std::string>{"BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL"}));
}

TEST_F(MatrixModeSrcTest, SaveWritesTheKeyCountAfterThePins) {
    for (auto [io, cfg, keys] : {std::tuple{4, 1, 6}, {8, 5, 20}, {8, 0, 4}}) {
        Project.IoCount = io;
        TModeSrc_MATRIXx8 x8;
        TModeSrc_Matrix four;
        TModeSrc_Matrix& src = io == 8 ? static_cast<TModeSrc_Matrix&>(x8) : four;
        src.BuildIoCfgGrid();
        src.SetMKeyCfg(cfg);
        TTreeStream tree;
        ASSERT_TRUE(src.Save(&tree));
        TTreeStream* node = tree.Find("ModeSrc");
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->GetChildCount(), 3);
        EXPECT_EQ(node->GetChild(1)->GetName(), "IoCfg");
        EXPECT_EQ(node->GetChild(2)->GetName(), "KeyCnt");
        EXPECT_EQ(node->GetInt("KeyCnt", -1), keys) << io << "/" << cfg;
    }
}

TEST_F(MatrixModeSrcTest, LoadAppliesTheStoredKeyCountWithoutLayingPinsOut) {
    struct Case {
        int io;
        int keyCount; // -1: not stored
        int cfg;
        int groups;
    } cases[] = {
        {8, 9, 2, 9}, {8, 20, 5, 20}, {8, 5, 0, 4}, {8, -1, 0, 4}, {4, 6, 1, 6}, {4, 4, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("io " + std::to_string(c.io) + " KeyCnt " + std::to_string(c.keyCount));
        Project.IoCount = c.io;
        TriggerTab.Clear();
        TModeSrc_MATRIXx8 x8;
        TModeSrc_Matrix four;
        TModeSrc_Matrix& src = c.io == 8 ? static_cast<TModeSrc_Matrix&>(x8) : four;
        src.BuildIoCfgGrid();
        // The stored pins: the fresh layout with P03 made an output.
        src.Pins[3].Options["IO"].value = 0;
        TTreeStream tree;
        src.TModeSrc::Save(&tree);
        if (c.keyCount >= 0)
            tree.Find("ModeSrc")->SetInt("KeyCnt", c.keyCount);
        std::vector<std::string> stored;
        for (const TPinCfg& pin : src.Pins) stored.push_back(State(pin));

        src.BuildIoCfgGrid();
        ASSERT_TRUE(src.Load(&tree));
        EXPECT_FALSE(src.Loading);
        EXPECT_EQ(src.GetMKeyCfg(), c.cfg);
        EXPECT_EQ(KeyGroups(), c.groups);
        for (int i = 0; i < c.io; ++i)
            EXPECT_EQ(State(src.Pins[i]), stored[i]) << i;
        EXPECT_EQ(src.GetCell(1, 4)->GetPin(), &src.Pins[3]);
    }
}

TEST_F(MatrixModeSrcTest, KeyCountTheBodyCannotHoldIsRefusedAndLeavesAWorkingSource) {
    Project.IoCount = 4;
    TModeSrc_Matrix src;
    src.BuildIoCfgGrid();
    src.SetMKeyCfg(1);
    TTreeStream tree;
    src.Save(&tree);
    for (int keyCount : {9, 12, 16, 20}) {
        SCOPED_TRACE(keyCount);
        tree.Find("ModeSrc")->SetInt("KeyCnt", keyCount);
        EXPECT_EQ(Thrown([&] { src.Load(&tree); }), "[E0334] Matrix::GetMKeyCnt() not ready !");
        EXPECT_FALSE(src.Loading);
        EXPECT_EQ(src.GetMKeyCfg(), 1);
        EXPECT_EQ(src.GetMKeyCnt(), 6);
    }
    // Later layouts still happen.
    src.BuildIoCfgGrid();
    EXPECT_EQ(State(src.Pins[3]), FREE_RST);
    EXPECT_TRUE(src.Pins[3].ValueHandlers[0]);
    src.SetMKeyCfg(1);
    EXPECT_EQ(State(src.Pins[3]), OUT_WAS_RST);
    EXPECT_EQ(KeyGroups(), 6);
    // A pattern the body cannot give is refused the same way from the window.
    EXPECT_EQ(Thrown([&] { src.SetMKeyCfg(2); }), "[E0334] Matrix::GetMKeyCnt() not ready !");
    EXPECT_EQ(src.GetMKeyCfg(), 1);
}
