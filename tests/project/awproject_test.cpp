#include "project/awproject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/treestream.h"
#include "common/testutil.h"
#include "project/coder.h"

namespace {

class PlainCoder : public TCoder {};

// Each test gets its own edition flag, body settings and current coder.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedBrisk_ = IsBriskBuild;
        savedCoder_ = CurrentCoder;
        IsBriskBuild = false;
        CurrentCoder = &coder;
    }
    void TearDown() override
    {
        IsBriskBuild = savedBrisk_;
        CurrentCoder = savedCoder_;
    }

    PlainCoder coder;

private:
    bool savedBrisk_ = false;
    TCoder* savedCoder_ = nullptr;
};

// Bytes of a text as the tree format stores a short typed text.
std::vector<uint8_t> Typed(const std::string& s)
{
    std::vector<uint8_t> out{0x06, static_cast<uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

std::vector<uint8_t> Ascii(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Header and default root record up to its item list; the caller adds the
// children, then 0x02 0x00.
std::vector<uint8_t> RootHead()
{
    return Cat({Ascii("TPF0"), testutil::Hex("0B"), Ascii("TTreeStream"), testutil::Hex("01 2F"),
                Typed("v 1.2"), testutil::Hex("0D"), Ascii("Items.Strings"), testutil::Hex("01")});
}

std::vector<uint8_t> ListHead()
{
    return Cat({testutil::Hex("0D"), Ascii("Items.Strings"), testutil::Hex("01")});
}

TEST_F(ProjectTest, ConstructionGivesTheDefaultPartInEitherEdition)
{
    struct Case {
        bool brisk;
        const char* body;
    };
    for (const Case c : {Case{false, "kL63M1 - 8 Pin"}, Case{true, "partno.Q7TR41K_4IO"}}) {
        IsBriskBuild = c.brisk;
        TProject p;
        EXPECT_EQ(p.PartNo, "Q7TR41K");
        EXPECT_EQ(p.Body, c.body);
        EXPECT_EQ(p.IoCount, 4);
        EXPECT_EQ(p.FlashSize, 0);
        EXPECT_EQ(p.MemorySize, 0x20000);
        EXPECT_EQ(p.FilePath, "");
        EXPECT_EQ(p.LastError, "");
        for (const auto& text : p.CodeInfo)
            EXPECT_EQ(text, "");
    }
}

TEST_F(ProjectTest, ResetDefaultsLeavesTheMemorySize)
{
    TProject p;
    p.SetPartNo("Q7TR42K");
    IsBriskBuild = true;
    p.SetBody("partno.Q7TR42K_8IO_16M");
    p.ResetDefaults();
    EXPECT_EQ(p.PartNo, "Q7TR41K");
    EXPECT_EQ(p.Body, "partno.Q7TR41K_4IO");
    EXPECT_EQ(p.IoCount, 4);
    EXPECT_EQ(p.FlashSize, 0);
    EXPECT_EQ(p.MemorySize, 0x40000);
}

TEST_F(ProjectTest, SetPartNoSetsTheMemorySizeOfKnownPartsOnly)
{
    struct Case {
        const char* part;
        int32_t memory; // expected after starting from 0x20000
    };
    const Case cases[] = {
        {"Q7TR4HK", 0x10000}, {"Q7TR41K", 0x20000}, {"Q7TR42K", 0x40000},
        {"q7tr42k", 0x20000}, {"Q7TR43K", 0x20000}, {"", 0x20000}, {"Q7TR42K ", 0x20000},
    };
    for (const auto& c : cases) {
        TProject p;
        p.SetPartNo(c.part);
        EXPECT_EQ(p.PartNo, c.part);
        EXPECT_EQ(p.MemorySize, c.memory) << c.part;
    }
    TProject p;
    p.SetPartNo("Q7TR4HK");
    p.SetPartNo("unknown");
    EXPECT_EQ(p.MemorySize, 0x10000);
}

TEST_F(ProjectTest, NormalEditionReadsThePinCountOfTheBodyText)
{
    struct Case {
        const char* part;
        const char* body;
        const char* storedBody;
        int io;
    };
    const Case cases[] = {
        {"Q7TR41K", "kL63M1 - 16 Pin", "kL63M1 - 16 Pin", 8},
        {"Q7TR41K", "kL63M1 - 8 Pin", "kL63M1 - 8 Pin", 4},
        {"Q7TR42K", "kL63M2 - 8 Pin", "kL63M2 - 8 Pin", 4},
        {"Q7TR42K", "", "kL63M2 - 8 Pin", 4},
        {"Q7TR41K", "", "kL63M1 - 8 Pin", 4},
        {"Q7TR4HK", "", "kL63MH - 8 Pin", 4},
        {"Q7TR99K", "", "", 4},
        {"Q7TR41K", "16", "16", 8},                // no "-" and no "Pin": the whole text
        {"Q7TR41K", "kL63MH-16Pin", "kL63MH-16Pin", 8},
        {"Q7TR41K", "kL63M1 - 10h Pin", "kL63M1 - 10h Pin", 8}, // the number parser reads hex too
        {"Q7TR41K", "kL63M1 - 32 Pin", "kL63M1 - 32 Pin", 4},
        {"Q7TR41K", "kL63M1 - Pin", "kL63M1 - Pin", 4},
        {"Q7TR41K", "kL63M1 - 99999999999 Pin", "kL63M1 - 99999999999 Pin", 4},
        {"Q7TR41K", "kL63M1 - -16 Pin", "kL63M1 - -16 Pin", 4},
    };
    for (const auto& c : cases) {
        TProject p;
        p.FlashSize = 7; // the normal edition never touches it
        p.SetPartNo(c.part);
        p.SetBody(c.body);
        EXPECT_EQ(p.Body, c.storedBody) << c.body;
        EXPECT_EQ(p.IoCount, c.io) << c.body;
        EXPECT_EQ(p.FlashSize, 7) << c.body;
    }
}

TEST_F(ProjectTest, BriskEditionReadsIoCountAndFlashSizeOfThePartKey)
{
    IsBriskBuild = true;
    struct Case {
        const char* body;
        int io;
        int flash;
    };
    const Case cases[] = {
        {"partno.Q7TR41K_4IO", 4, 0},
        {"partno.Q7TR41K_8IO", 8, 0},
        {"partno.Q7TR42K_8IO", 8, 0},
        {"partno.Q7TR4HK_4IO_32M", 4, 32},
        {"partno.Q7TR41K_4IO_4M", 4, 4},
        {"partno.Q7TR41K_4IO_16M", 4, 16},
        // Keys from a damaged project file: 4 IO pins and no flash.
        {"partno.Q7TR41K", 4, 0},            // no "_"
        {"partno.Q7TR41K_3IO", 4, 0},        // no such IO count
        {"partno.Q7TR41K_ffIO", 4, 0},       // bare hex 255
        {"partno.Q7TR41K_IO", 4, 0},
        {"partno.Q7TR41K_", 4, 0},
        {"partno.Q7TR41K_8IO_M", 4, 0},      // unreadable flash size
        {"partno.Q7TR41K_8IO_-5M", 4, 0},
        {"partno.Q7TR41K_8IO_4096M", 4, 0},  // bytes would not fit 32 bits
        {"partno.Q7TR41K_8IO_99999999999M", 4, 0},
        {"partno.Q7TR41K_99999999999IO", 4, 0},
        {"", 4, 0},
        {"partno.Q7TR41K_8IO_2047M", 8, 2047},
    };
    for (const auto& c : cases) {
        TProject p;
        p.IoCount = 8;
        p.FlashSize = 16;
        p.SetBody(c.body);
        EXPECT_EQ(p.Body, c.body);
        EXPECT_EQ(p.IoCount, c.io) << c.body;
        EXPECT_EQ(p.FlashSize, c.flash) << c.body;
    }
}

// The body list: the window passes the seven characters after "partno." to
// SetPartNo, then the key (Brisk edition) or its display text to SetBody.
TEST_F(ProjectTest, EveryBodyOfTheListGivesItsPartAndSizes)
{
    struct Case {
        const char* key;
        const char* display;
        const char* part;
        int32_t memory;
        int io;
        int briskFlash;
    };
    const Case cases[] = {
        {"partno.Q7TR4HK_4IO", "kL63MH - 8 Pin", "Q7TR4HK", 0x10000, 4, 0},
        {"partno.Q7TR4HK_8IO", "kL63MH - 16 Pin", "Q7TR4HK", 0x10000, 8, 0},
        {"partno.Q7TR41K_4IO", "kL63M1 - 8 Pin", "Q7TR41K", 0x20000, 4, 0},
        {"partno.Q7TR41K_8IO", "kL63M1 - 16 Pin", "Q7TR41K", 0x20000, 8, 0},
        {"partno.Q7TR42K_4IO", "kL63M2 - 8 Pin", "Q7TR42K", 0x40000, 4, 0},
        {"partno.Q7TR42K_8IO", "kL63M2 - 16 Pin", "Q7TR42K", 0x40000, 8, 0},
        {"partno.Q7TR4HK_4IO_32M", "kL63MH - 8 Pin + 32M Flash", "Q7TR4HK", 0x10000, 4, 32},
        {"partno.Q7TR41K_4IO_4M", "kL63M1 - 8 Pin + 4M Flash", "Q7TR41K", 0x20000, 4, 4},
        {"partno.Q7TR41K_4IO_16M", "kL63M1 - 8 Pin + 16M Flash", "Q7TR41K", 0x20000, 4, 16},
    };
    for (const bool brisk : {false, true}) {
        IsBriskBuild = brisk;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(brisk ? "Brisk " : "normal ") + c.key);
            TProject p;
            p.SetPartNo(std::string(c.key).substr(7, 7));
            p.SetBody(brisk ? c.key : c.display);
            EXPECT_EQ(p.PartNo, c.part);
            EXPECT_EQ(p.MemorySize, c.memory);
            EXPECT_EQ(p.IoCount, c.io);
            // The normal edition has no external flash.
            EXPECT_EQ(p.FlashSize, brisk ? c.briskFlash : 0);
        }
    }
}

TEST_F(ProjectTest, SaveOptionsWritesTheTenKeysInTheirFileOrder)
{
    coder.Options.DebounceTime = 16;
    coder.Options.VolLevels = 8;
    coder.Options.VolDefault = 6;
    coder.Options.VolWarp = 1;
    coder.Options.ExtAmp = 1;
    coder.Options.Pop = 1;
    coder.Options.PopLoop = 0;
    coder.Options.SbtLoop = 2;
    coder.Options.AmpVolume = "Low";
    coder.Options.Lvr = "2.5 V";

    TTreeStream root;
    ASSERT_TRUE(Project.SaveOptions(&root));
    EXPECT_EQ(Project.LastError, "");
    testutil::TempDir dir;
    const auto file = dir / "opts.bin";
    ASSERT_TRUE(root.SaveToFile(file.string()));

    const auto expected = Cat({
        RootHead(),
        Typed("Options"), testutil::Hex("04 00 00 00 80"), ListHead(),
        Typed("DebounceTime"), testutil::Hex("04 10 00 00 00"),
        Typed("Vol.Levels"), testutil::Hex("04 08 00 00 00"),
        Typed("Vol.Default"), testutil::Hex("04 06 00 00 00"),
        Typed("Vol.Warp"), testutil::Hex("04 01 00 00 00"),
        Typed("ExtAMP"), testutil::Hex("04 01 00 00 00"),
        Typed("POP"), testutil::Hex("04 01 00 00 00"),
        Typed("POP.Loop"), testutil::Hex("04 00 00 00 00"),
        Typed("SBT.Loop"), testutil::Hex("04 02 00 00 00"),
        Typed("AmpVolume"), Typed("Low"),
        Typed("LVR"), Typed("2.5 V"),
        testutil::Hex("02"), // end of the Options list
        testutil::Hex("02 00"),
    });
    EXPECT_EQ(testutil::ReadBytes(file), expected);
}

TEST_F(ProjectTest, SaveOptionsOverwritesAnExistingNodeInPlace)
{
    TTreeStream root;
    root.SetInt("Options/POP", 1);
    root.SetString("Options/Extra", "kept");
    root.SetInt("Other", 3);
    coder.Options.Pop = 0;
    ASSERT_TRUE(Project.SaveOptions(&root));
    ASSERT_EQ(root.GetChildCount(), 2);
    TTreeStream* opts = root.GetChild(0);
    EXPECT_EQ(opts->GetName(), "Options");
    EXPECT_EQ(opts->GetChildCount(), 11); // POP, Extra and the nine others
    EXPECT_EQ(root.GetInt("Options/POP", -1), 0);
    EXPECT_EQ(root.GetString("Options/Extra"), "kept");
}

TEST_F(ProjectTest, LoadOptionsReadsAHandWrittenFileWithDefaultsForGaps)
{
    // Options node: DebounceTime 32, Vol.Levels unset, Vol.Default as text
    // "4", POP 1, AmpVolume "High", LVR empty; the other keys are missing.
    const auto bytes = Cat({
        RootHead(),
        Typed("options"), testutil::Hex("04 00 00 00 80"), ListHead(),
        Typed("DebounceTime"), testutil::Hex("04 20 00 00 00"),
        Typed("Vol.Levels"), testutil::Hex("04 00 00 00 80"),
        Typed("Vol.Default"), Typed("4"),
        Typed("POP"), testutil::Hex("04 01 00 00 00"),
        Typed("AmpVolume"), Typed("High"),
        Typed("LVR"), Typed(""),
        testutil::Hex("02"),
        testutil::Hex("02 00"),
    });
    testutil::TempDir dir;
    const auto file = dir / "opts.bin";
    testutil::WriteBytes(file, bytes);
    TTreeStream root;
    ASSERT_TRUE(root.LoadFromFile(file.string()));

    coder.Options.VolWarp = 9;
    coder.Options.ExtAmp = 9;
    coder.Options.PopLoop = 9;
    coder.Options.SbtLoop = 9;
    ASSERT_TRUE(Project.LoadOptions(&root));
    EXPECT_EQ(Project.LastError, "");
    const TQxOptions& o = coder.Options;
    EXPECT_EQ(o.DebounceTime, 32);
    EXPECT_EQ(o.VolLevels, 16);
    EXPECT_EQ(o.VolDefault, 4);
    EXPECT_EQ(o.VolWarp, 0);
    EXPECT_EQ(o.ExtAmp, 0);
    EXPECT_EQ(o.Pop, 1);
    EXPECT_EQ(o.PopLoop, 0);
    EXPECT_EQ(o.SbtLoop, 0);
    EXPECT_EQ(o.AmpVolume, "High");
    EXPECT_EQ(o.Lvr, "2.0V");
}

TEST_F(ProjectTest, MissingOptionsNodeGivesEveryDefault)
{
    coder.Options = TQxOptions{};
    coder.Options.DebounceTime = 1;
    coder.Options.VolLevels = 4;
    coder.Options.VolDefault = 2;
    coder.Options.VolWarp = 1;
    coder.Options.ExtAmp = 1;
    coder.Options.Pop = 1;
    coder.Options.PopLoop = 1;
    coder.Options.SbtLoop = 1;
    coder.Options.AmpVolume = "Low";
    coder.Options.Lvr = "Off";
    TTreeStream root;
    root.SetInt("NotOptions/POP", 1);
    ASSERT_TRUE(Project.LoadOptions(&root));
    const TQxOptions& o = coder.Options;
    EXPECT_EQ(o.DebounceTime, 16);
    EXPECT_EQ(o.VolLevels, 16);
    EXPECT_EQ(o.VolDefault, 16);
    EXPECT_EQ(o.VolWarp, 0);
    EXPECT_EQ(o.ExtAmp, 0);
    EXPECT_EQ(o.Pop, 0);
    EXPECT_EQ(o.PopLoop, 0);
    EXPECT_EQ(o.SbtLoop, 0);
    EXPECT_EQ(o.AmpVolume, "");
    EXPECT_EQ(o.Lvr, "2.0V");
}

TEST_F(ProjectTest, OptionsRoundTripThroughATreeFileIntoAnotherCoder)
{
    coder.Options.DebounceTime = 64;
    coder.Options.VolLevels = 4;
    coder.Options.VolDefault = 3;
    coder.Options.VolWarp = 1;
    coder.Options.ExtAmp = 1;
    coder.Options.Pop = 1;
    coder.Options.PopLoop = 1;
    coder.Options.SbtLoop = 1;
    coder.Options.AmpVolume = "Middle";
    coder.Options.Lvr = "Off";
    TTreeStream root;
    root.SetName("kL63 Project.V1");
    ASSERT_TRUE(Project.SaveOptions(root.FindOrCreate("Project")));
    testutil::TempDir dir;
    const auto file = dir / "p.prj";
    ASSERT_TRUE(root.SaveToFile(file.string()));

    TTreeStream back;
    ASSERT_TRUE(back.LoadFromFile(file.string()));
    PlainCoder other;
    CurrentCoder = &other;
    ASSERT_TRUE(Project.LoadOptions(back.Find("Project")));
    const TQxOptions& a = coder.Options;
    const TQxOptions& b = other.Options;
    EXPECT_EQ(b.DebounceTime, a.DebounceTime);
    EXPECT_EQ(b.VolLevels, a.VolLevels);
    EXPECT_EQ(b.VolDefault, a.VolDefault);
    EXPECT_EQ(b.VolWarp, a.VolWarp);
    EXPECT_EQ(b.ExtAmp, a.ExtAmp);
    EXPECT_EQ(b.Pop, a.Pop);
    EXPECT_EQ(b.PopLoop, a.PopLoop);
    EXPECT_EQ(b.SbtLoop, a.SbtLoop);
    EXPECT_EQ(b.AmpVolume, a.AmpVolume);
    EXPECT_EQ(b.Lvr, a.Lvr);
}

TEST_F(ProjectTest, UnreadableOptionsAreRefusedWithoutTouchingTheBlock)
{
    struct Case {
        const char* key;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"Vol.Warp", "warp", "cannot read : /Options/Vol.Warp"},
        {"DebounceTime", "99999999999", "cannot read : /Options/DebounceTime"},
        {"SBT.Loop", "", "cannot read : /Options/SBT.Loop"},
    };
    for (const auto& c : cases) {
        TTreeStream root;
        root.SetInt("Options/POP", 1);
        root.SetString(std::string("Options/") + c.key, c.value);
        coder.Options = TQxOptions{};
        coder.Options.Lvr = "Off";
        EXPECT_FALSE(Project.LoadOptions(&root)) << c.key;
        EXPECT_EQ(Project.LastError, c.error);
        EXPECT_EQ(coder.Options.Pop, 0);
        EXPECT_EQ(coder.Options.Lvr, "Off");
    }
    // The next good load clears the error.
    TTreeStream root;
    EXPECT_TRUE(Project.LoadOptions(&root));
    EXPECT_EQ(Project.LastError, "");
}

TEST_F(ProjectTest, ZeroVolumeLevelsReadAsSixteen)
{
    // The generated program divides by the level count.
    TTreeStream root;
    root.SetInt("Options/Vol.Levels", 0);
    ASSERT_TRUE(Project.LoadOptions(&root));
    EXPECT_EQ(coder.Options.VolLevels, 16);
    root.SetInt("Options/Vol.Levels", 8);
    ASSERT_TRUE(Project.LoadOptions(&root));
    EXPECT_EQ(coder.Options.VolLevels, 8);
}

TEST_F(ProjectTest, VolumeOptionsAreReadOntoTheScaleTheGeneratorUses)
{
    // Only 16, 8 and 4 levels give a whole volume step; the power-on level
    // must lie between 1 and the level count.
    struct Case {
        int levels, deflt, wantLevels, wantDefault;
    };
    const Case cases[] = {
        {16, 16, 16, 16}, {8, 6, 8, 6}, {4, 4, 4, 4}, {12, 12, 16, 12}, {-8, 3, 16, 3},
        {8, 16, 8, 8},    {4, 0, 4, 1}, {16, -5, 16, 1},
    };
    for (const Case& c : cases) {
        TTreeStream root;
        root.SetInt("Options/Vol.Levels", c.levels);
        root.SetInt("Options/Vol.Default", c.deflt);
        ASSERT_TRUE(Project.LoadOptions(&root));
        EXPECT_EQ(coder.Options.VolLevels, c.wantLevels) << c.levels << "/" << c.deflt;
        EXPECT_EQ(coder.Options.VolDefault, c.wantDefault) << c.levels << "/" << c.deflt;
    }
}

TEST_F(ProjectTest, ALoadLeavesTheValuesThatAreNoProjectOptions)
{
    coder.Options.Loudness = 1.25f;
    coder.Options.HwACC.Enable = 0;
    coder.Options.RamCode.Enable = 1;
    coder.Options.VolCtrl = 1;
    TTreeStream root;
    root.SetInt("Options/POP", 1);
    ASSERT_TRUE(Project.LoadOptions(&root));
    EXPECT_EQ(coder.Options.Pop, 1);
    EXPECT_FLOAT_EQ(coder.Options.Loudness, 1.25f);
    EXPECT_EQ(coder.Options.HwACC.Enable, 0);
    EXPECT_EQ(coder.Options.RamCode.Enable, 1);
    EXPECT_EQ(coder.Options.VolCtrl, 1);
}

TEST_F(ProjectTest, WithoutACurrentCoderOptionsAreNeitherReadNorWritten)
{
    CurrentCoder = nullptr;
    TTreeStream root;
    EXPECT_FALSE(Project.SaveOptions(&root));
    EXPECT_NE(Project.LastError, "");
    EXPECT_EQ(root.GetChildCount(), 0);
    EXPECT_FALSE(Project.LoadOptions(&root));
    EXPECT_NE(Project.LastError, "");
}

} // namespace
