#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "base/treestream.h"
#include "common/testutil.h"
#include "modes/iocfgcell.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/header.h"

namespace {

// A small mode source: pins as the base creates them, P00 an output, a
// direction handler that fires the source's event, and four grid columns.
class TTestSrc : public TModeSrc {
public:
    TTestSrc(int ioCount, const AnsiString& name, std::vector<TColCfg> columns = DefaultColumns())
        : columns_(std::move(columns)) {
        IoCount = ioCount;
        Name = name;
    }

    static std::vector<TColCfg> DefaultColumns() { return {{"Pins", 0}, {"I/O", 1}, {"Func", 2}, {"Pull", 7}}; }

    void BuildIoCfgGrid() override {
        CreatePins();
        for (TPinCfg& pin : Pins) {
            pin.ValueHandlers[0] = [this](TPinCfg& p, const AnsiString& text) { OnSetIoDir(p, text); };
            pin.Options["DOV"].lock = true;
        }
        if (!Pins.empty())
            Pins[0].SetIoDir(0);
        Columns = columns_;
        TModeSrc::BuildIoCfgGrid();
    }

    void OnSetIoDir(TPinCfg& pin, const AnsiString& text) {
        const int dir = StrToIoDir(text);
        if (dir == pin.GetIoDir())
            return;
        pin.SetIoDir(dir);
        if (OnIoDirChanged)
            OnIoDirChanged(&pin);
    }

private:
    std::vector<TColCfg> columns_;
};

std::string ThrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

class ModeSrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedTexts_ = MsgMap.Texts;
        MsgMap.Texts["n.output"] = "output";
        MsgMap.Texts["n.input"] = "input";
        LoadIoOptionTexts();
        savedMode_ = PlayMode;
        savedIo_ = Project.IoCount;
        savedBrisk_ = IsBriskBuild;
        IsBriskBuild = false;
        std::copy(&ModeSrcTable[0][0], &ModeSrcTable[0][0] + 16, &savedTable_[0][0]);
        SelectedPin = nullptr;
        CurrentModeSrc = nullptr;
    }
    void TearDown() override {
        std::copy(&savedTable_[0][0], &savedTable_[0][0] + 16, &ModeSrcTable[0][0]);
        SelectedPin = nullptr;
        CurrentModeSrc = nullptr;
        IsBriskBuild = savedBrisk_;
        Project.IoCount = savedIo_;
        PlayMode = savedMode_;
        MsgMap.Texts = savedTexts_;
        LoadIoOptionTexts();
    }

private:
    std::map<AnsiString, AnsiString> savedTexts_;
    TPlayMode savedMode_ = 0;
    int savedIo_ = 4;
    bool savedBrisk_ = false;
    TModeSrc* savedTable_[2][8] = {};
};

} // namespace

TEST_F(ModeSrcTest, FreshSourceIsEmpty) {
    TTestSrc src(4, "Test(4i/o)");
    EXPECT_EQ(src.CodeSize, 0);
    EXPECT_FALSE(src.Loading);
    EXPECT_TRUE(src.Pins.empty());
    EXPECT_TRUE(src.Cells.empty());
    EXPECT_EQ(src.GetPinCount(), 0);
    EXPECT_EQ(src.GetRowCount(), -1);
    EXPECT_FALSE(src.OnIoDirChanged);
    EXPECT_FALSE(src.OnFnChanged);
}

TEST_F(ModeSrcTest, CreatePinsMakesDefaultRecordsOwnedByTheSource) {
    for (int io : {4, 8}) {
        TTestSrc src(io, "Test(" + std::to_string(io) + "i/o)");
        src.CreatePins();
        ASSERT_EQ(src.GetPinCount(), io);
        for (int i = 0; i < io; ++i) {
            const TPinCfg& pin = src.Pins[i];
            EXPECT_EQ(pin.Name, "P0" + std::to_string(i));
            EXPECT_EQ(pin.OwnerName, src.Name);
            EXPECT_EQ(pin.GetIoDir(), 1);
            EXPECT_EQ(pin.Options.size(), 9u);
            for (const auto& h : pin.ValueHandlers) EXPECT_FALSE(h);
        }
    }
}

TEST_F(ModeSrcTest, GridLayoutAndCellAddressing) {
    TTestSrc src(4, "Test(4i/o)");
    src.BuildIoCfgGrid();
    EXPECT_EQ(src.CodeSize, 8000);
    EXPECT_EQ(src.GetRowCount(), 3);
    ASSERT_EQ(src.Cells.size(), 20u);

    // Header row, pin-name column, option cells.
    const char* headers[] = {"Pins", "I/O", "Func", "Pull"};
    for (int c = 0; c < 4; ++c) {
        const TIoCfgCell* cell = src.GetCell(c, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->GetText(), headers[c]);
        EXPECT_EQ(cell->Column, 0);
        EXPECT_EQ(cell->GetPin(), nullptr);
    }
    const int optionColumns[] = {0, 1, 2, 7};
    for (int r = 1; r <= 4; ++r) {
        const TIoCfgCell* name = src.GetCell(0, r);
        EXPECT_EQ(name->GetText(), src.Pins[r - 1].Name);
        EXPECT_EQ(name->GetPin(), nullptr);
        for (int c = 1; c < 4; ++c) {
            const TIoCfgCell* cell = src.GetCell(c, r);
            EXPECT_EQ(cell->Column, optionColumns[c]);
            EXPECT_EQ(cell->GetPin(), &src.Pins[r - 1]);
            EXPECT_EQ(cell->Text, "");
        }
    }
    EXPECT_EQ(src.GetCell(0, 1)->GetText(), "P00");
    EXPECT_EQ(src.GetCell(0, 4)->GetText(), "P03");
    EXPECT_EQ(src.GetCell(1, 1)->GetText(), "output");
    EXPECT_EQ(src.GetCell(1, 2)->GetText(), "input");
    EXPECT_EQ(src.GetCell(2, 2)->GetText(), "TG");
    EXPECT_EQ(src.GetCell(3, 1)->GetText(), "?"); // pull-high does not apply to an output
    EXPECT_EQ(src.GetCell(3, 2)->GetText(), "10K/1M");

    struct At { int c, r; int index; } at[] = {
        {0, 0, 0}, {3, 4, 19},
        {4, 0, 4}, {5, 1, 9}, // a column past the last lands in the next row
        {-1, 0, -1}, {0, -1, -1}, {0, 5, -1}, {4, 4, -1}, {1 << 30, 1 << 30, -1},
    };
    for (const auto& a : at) {
        const TIoCfgCell* cell = src.GetCell(a.c, a.r);
        if (a.index < 0)
            EXPECT_EQ(cell, nullptr) << a.c << "," << a.r;
        else
            EXPECT_EQ(cell, &src.Cells[a.index]) << a.c << "," << a.r;
    }
}

TEST_F(ModeSrcTest, SourceWithoutColumnsHasNoCells) {
    TTestSrc src(4, "Test(4i/o)", {});
    src.BuildIoCfgGrid();
    EXPECT_EQ(src.GetRowCount(), -1);
    EXPECT_TRUE(src.Cells.empty());
    EXPECT_EQ(src.CodeSize, 8000);
    EXPECT_EQ(src.GetCell(0, 0), nullptr);
    EXPECT_EQ(src.GetPinCount(), 4);
}

TEST_F(ModeSrcTest, CellsReachThePinOrNothing) {
    TTestSrc src(4, "Test(4i/o)");
    src.BuildIoCfgGrid();
    TStrings list = {"stale"};
    EXPECT_EQ(src.GetCell(1, 0)->GetChoices(list), -1);
    EXPECT_TRUE(list.empty());
    list = {"stale"};
    EXPECT_EQ(src.GetCell(1, 1)->GetChoices(list), 0);
    EXPECT_EQ(list, (TStrings{"output", "input"}));
    EXPECT_EQ(src.GetCell(3, 2)->GetChoices(list), 1);
    EXPECT_EQ(list, (TStrings{"floating", "10K/1M"}));

    src.GetCell(3, 0)->SetValue("floating"); // header: nothing
    src.GetCell(0, 2)->SetValue("floating"); // pin name: column 0 has no option
    EXPECT_EQ(src.Pins[1].GetPullHr(), 1);
    src.GetCell(3, 2)->SetValue(" Floating ");
    EXPECT_EQ(src.Pins[1].GetPullHr(), 0);
    EXPECT_EQ(src.Pins[0].GetPullHr(), 1);

    // A cell built by hand without a pin.
    TIoCfgCell loose;
    loose.Column = 7;
    EXPECT_EQ(loose.GetText(), "");
    EXPECT_EQ(loose.GetPin(), nullptr);
    loose.SetValue("floating");
}

TEST_F(ModeSrcTest, BaseOperations) {
    TTestSrc src(4, "Test(4i/o)");
    struct Case { std::function<void()> call; const char* text; } cases[] = {
        {[&] { src.GetSKeyCfg(); }, " TModeSrc::GetSKeyCfg(324)"},
        {[&] { src.SetSKeyCfg(1); }, " TModeSrc::SetSKeyCfg(329)"},
        {[&] { src.GetSKeyCnt(); }, " TModeSrc::GetSKeyCnt(334)"},
        {[&] { src.GetMKeyCfg(); }, " TModeSrc::GetMKeyCfg(339)"},
        {[&] { src.SetMKeyCfg(1); }, " TModeSrc::SetMKeyCfg(344)"},
        {[&] { src.GetMKeyCnt(); }, " TModeSrc::GetMKeyCnt(349)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ThrownText(c.call), c.text);
    EXPECT_FALSE(src.CanEditGroups());
    TStrings list = {"a", "b"};
    EXPECT_EQ(src.FillKeyCountChoices(list), 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(ModeSrcTest, FindPinAndFirstTriggerPin) {
    TTestSrc src(4, "Test(4i/o)");
    src.BuildIoCfgGrid();
    struct Case { const char* name; int index; } cases[] = {{"p03", 3}, {"P00", 0}, {"P3", -1}, {"P04", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(src.FindPin(c.name), c.index < 0 ? nullptr : &src.Pins[c.index]) << c.name;

    EXPECT_EQ(src.GetFirstTriggerPin(), &src.Pins[1]); // P00 is an output
    for (TPinCfg& pin : src.Pins) pin.SetIoDir(0);
    EXPECT_EQ(src.GetFirstTriggerPin(), nullptr);
    src.Pins[3].SetIoDir(1);
    EXPECT_EQ(src.GetFirstTriggerPin(), &src.Pins[3]);
}

TEST_F(ModeSrcTest, RebuildDropsPointersIntoTheOldPins) {
    TTestSrc src(4, "Test(4i/o)");
    TTestSrc other(4, "Other(4i/o)");
    src.BuildIoCfgGrid();
    other.BuildIoCfgGrid();

    SelectedPin = &src.Pins[2];
    src.BuildIoCfgGrid();
    EXPECT_EQ(SelectedPin, nullptr);
    for (const TIoCfgCell& cell : src.Cells) {
        if (cell.Pin) {
            EXPECT_TRUE(cell.Pin >= &src.Pins.front() && cell.Pin <= &src.Pins.back());
        }
    }

    // Another source's pin stays selected.
    SelectedPin = &other.Pins[1];
    src.BuildIoCfgGrid();
    EXPECT_EQ(SelectedPin, &other.Pins[1]);

    // The pins alone: the cells that pointed at them go too.
    SelectedPin = &src.Pins[0];
    src.CreatePins();
    EXPECT_EQ(SelectedPin, nullptr);
    EXPECT_TRUE(src.Cells.empty());
}

TEST_F(ModeSrcTest, SaveWritesTheModeSrcNode) {
    PlayMode = pmSBT;
    TTestSrc src(4, "Test(4i/o)");
    src.BuildIoCfgGrid();
    TTreeStream root;
    TTreeStream* body = root.AddChild("Project");
    EXPECT_TRUE(src.Save(body));

    TTreeStream* modeSrc = body->Find("ModeSrc");
    ASSERT_NE(modeSrc, nullptr);
    ASSERT_EQ(modeSrc->GetChildCount(), 2);
    EXPECT_EQ(modeSrc->GetChild(0)->GetName(), "Name");
    EXPECT_EQ(modeSrc->GetChild(1)->GetName(), "IoCfg");
    EXPECT_EQ(modeSrc->GetString("Name"), "SBT"); // the play mode's name, not the source's

    TTreeStream* ioCfg = modeSrc->GetChild(1);
    const char* names[] = {"Count", "Item1", "Item2", "Item3", "Item4"};
    ASSERT_EQ(ioCfg->GetChildCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ioCfg->GetChild(i)->GetName(), names[i]);
    EXPECT_EQ(ioCfg->GetInt("Count", -1), 4);
    for (int i = 0; i < 4; ++i) {
        TTreeStream* item = ioCfg->GetChild(i + 1);
        EXPECT_EQ(item->GetString("Name"), "P0" + std::to_string(i));
        EXPECT_EQ(item->GetInt("Count", -1), 9);
    }
    EXPECT_EQ(ioCfg->GetInt("Item1/Item6/value", -1), 0); // "IO" of P00: output
    EXPECT_EQ(ioCfg->GetInt("Item1/Item1/lock", -1), 1);  // "DOV" locked

    PlayMode = pmNone;
    TTreeStream none;
    src.Save(&none);
    EXPECT_EQ(none.GetString("ModeSrc/Name"), "?");
}

TEST_F(ModeSrcTest, SaveAndLoadThroughAFileRestoreEveryFlag) {
    PlayMode = pmH1W;
    TTestSrc src(4, "Test(4i/o)");
    src.BuildIoCfgGrid();
    src.Pins[1].Options["PullHR"] = {0, true, true};
    src.Pins[2].SetOnOff(1);
    src.Pins[3].SetIoDir(0);
    src.Pins[3].SetFn(12);
    src.Pins[3].Options["Fn.O"].hide = true;

    testutil::TempDir dir;
    const std::string path = (dir / "pins.tree").string();
    {
        TTreeStream root;
        ASSERT_TRUE(src.Save(root.FindOrCreate("Project")));
        ASSERT_TRUE(root.SaveToFile(path));
    }

    TTestSrc back(4, "Test(4i/o)");
    back.BuildIoCfgGrid();
    TTreeStream root;
    ASSERT_TRUE(root.LoadFromFile(path));
    EXPECT_TRUE(back.Load(root.Find("Project")));
    for (int i = 0; i < 4; ++i)
        for (const auto& [key, opt] : src.Pins[i].Options) {
            const TPinOption& got = back.Pins[i].Options[key];
            EXPECT_EQ(got.value, opt.value) << i << key;
            EXPECT_EQ(got.lock, opt.lock) << i << key;
            EXPECT_EQ(got.hide, opt.hide) << i << key;
        }
    // The handlers bound by the build stay in place.
    EXPECT_TRUE(back.Pins[0].ValueHandlers[0]);
    EXPECT_EQ(back.GetCell(3, 2)->GetText(), "?floating");
}

TEST_F(ModeSrcTest, LoadSkipsWhatIsMissingOrBeyondThePins) {
    TTestSrc src(4, "Test(4i/o)");
    src.BuildIoCfgGrid();

    TTreeStream empty;
    src.Pins[1].SetPullHr(0);
    EXPECT_FALSE(src.Load(&empty)); // no "ModeSrc": nothing changes, nothing is created
    EXPECT_EQ(empty.GetChildCount(), 0);
    EXPECT_EQ(src.Pins[1].GetPullHr(), 0);

    TTreeStream noIoCfg;
    noIoCfg.FindOrCreate("ModeSrc/Name");
    EXPECT_TRUE(src.Load(&noIoCfg));
    EXPECT_EQ(src.Pins[1].GetPullHr(), 0);

    // Eight stored pins into a four-pin source: the four first are read and
    // the rest never looked at.
    TTestSrc wide(8, "Test(8i/o)");
    wide.BuildIoCfgGrid();
    for (TPinCfg& pin : wide.Pins) pin.SetHold(1);
    TTreeStream tree;
    wide.Save(&tree);
    src.BuildIoCfgGrid();
    EXPECT_TRUE(src.Load(&tree));
    for (const TPinCfg& pin : src.Pins) EXPECT_EQ(pin.GetHold(), 1) << pin.Name;

    // A missing item is skipped; "Count" limits what is read.
    TTreeStream partial;
    TTestSrc four(4, "Test(4i/o)");
    four.BuildIoCfgGrid();
    for (TPinCfg& pin : four.Pins) pin.SetEdge(0);
    four.Save(&partial);
    TTreeStream* ioCfg = partial.Find("ModeSrc/IoCfg");
    ioCfg->FindChild("Item2")->SetName("Gone");
    ioCfg->SetInt("Count", 3);
    src.BuildIoCfgGrid();
    EXPECT_TRUE(src.Load(&partial));
    const int edges[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(src.Pins[i].GetEdge(), edges[i]) << i;
}

TEST_F(ModeSrcTest, LoadStopsAtAForeignPin) {
    TTestSrc src(4, "Test(4i/o)");
    src.BuildIoCfgGrid();
    for (TPinCfg& pin : src.Pins) pin.SetReTg(0);
    TTreeStream tree;
    src.Save(&tree);
    tree.Find("ModeSrc/IoCfg/Item3")->SetString("Name", "P07");

    TTestSrc back(4, "Test(4i/o)");
    back.BuildIoCfgGrid();
    EXPECT_EQ(ThrownText([&] { back.Load(&tree); }), " TPinCfg::LoadFromTree(592) pin mismatched !");
    const int retg[] = {0, 0, 1, 1}; // pins read before the foreign one keep their new values
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.Pins[i].GetReTg(), retg[i]) << i;
}

TEST_F(ModeSrcTest, TableChoosesTheRowByIoCount) {
    std::vector<std::unique_ptr<TTestSrc>> sources;
    for (int row = 0; row < 2; ++row)
        for (int mode = 0; mode < 8; ++mode) {
            sources.push_back(std::make_unique<TTestSrc>(row ? 8 : 4, "M" + std::to_string(mode)));
            ModeSrcTable[row][mode] = sources.back().get();
        }
    struct Case { int io; int mode; int row; } cases[] = {
        {4, 0, 0}, {4, 5, 0}, {8, 5, 1}, {8, 7, 1}, {8, 0, 1}, {6, 5, 0}, {0, 3, 0},
        {8, 999, -1}, {4, -1, -1}, {8, 8, -1},
    };
    for (const auto& c : cases) {
        Project.IoCount = c.io;
        EXPECT_EQ(GetModeSrc(c.mode), c.row < 0 ? nullptr : ModeSrcTable[c.row][c.mode]) << c.io << "/" << c.mode;
    }
}

TEST_F(ModeSrcTest, InitBuildsEverySourceAndInstallsTheEvents) {
    TTestSrc h1w(4, "H1W(4i/o)"), sbt8(8, "SBT(8i/o)");
    for (auto& row : ModeSrcTable)
        for (TModeSrc*& entry : row) entry = nullptr;
    ModeSrcTable[0][pmH1W] = &h1w;
    ModeSrcTable[1][pmSBT] = &sbt8;

    std::vector<TPinCfg*> dirEvents;
    int fnEvents = 0;
    InitModeSources([&](TPinCfg* pin) { dirEvents.push_back(pin); }, [&](TPinCfg*) { ++fnEvents; });
    for (TTestSrc* src : {&h1w, &sbt8}) {
        EXPECT_EQ(src->CodeSize, 8000);
        EXPECT_EQ(src->GetPinCount(), src->IoCount);
        EXPECT_EQ(src->Cells.size(), static_cast<size_t>((src->IoCount + 1) * 4));
        EXPECT_TRUE(src->OnIoDirChanged);
        EXPECT_TRUE(src->OnFnChanged);
    }

    // A change fires once, after the option changed; no change fires nothing.
    TIoCfgCell* cell = sbt8.GetCell(1, 3);
    cell->SetValue("Output");
    ASSERT_EQ(dirEvents.size(), 1u);
    EXPECT_EQ(dirEvents[0], &sbt8.Pins[2]);
    EXPECT_EQ(sbt8.Pins[2].GetIoDir(), 0);
    cell->SetValue("output");
    EXPECT_EQ(dirEvents.size(), 1u);
    EXPECT_EQ(fnEvents, 0);

    // Without installed handlers a change is still made, and nothing is called.
    InitModeSources();
    EXPECT_FALSE(h1w.OnIoDirChanged);
    h1w.GetCell(1, 2)->SetValue("output");
    EXPECT_EQ(h1w.Pins[1].GetIoDir(), 0);
    EXPECT_EQ(dirEvents.size(), 1u);
}
