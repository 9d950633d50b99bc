// Saving and loading whole projects: a fixture project per play mode and IO
// count makes the round trip save -> load -> save; a hand-written head and
// tail of a small file pin the layout; damaged files give their error texts
// and leave no half-loaded model; old host-mode files lose their first group.
#include "modes/projectfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "base/treestream.h"
#include "common/testutil.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/global.h"
#include "project/group.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace fs = std::filesystem;
using testutil::TempDir;

namespace {

// The generator's coders sit above this layer; their option blocks are all
// the project file needs of them.
struct TStubCoder : TCoder {};
TStubCoder StubCoders[2][8];

void RegisterStubCoders()
{
    for (int row = 0; row < 2; ++row)
        for (int mode = 0; mode < 8; ++mode)
            SetModeCoder(row == 0 ? 4 : 8, mode, &StubCoders[row][mode]);
}

void PutU16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v)
{
    PutU16(b, static_cast<uint16_t>(v));
    PutU16(b, static_cast<uint16_t>(v >> 16));
}

// A 16-bit mono PCM WAV file with a short tone.
std::vector<uint8_t> WavBytes(int rate, int samples)
{
    std::vector<uint8_t> b;
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    PutU32(b, 36 + 2 * samples);
    tag("WAVE");
    tag("fmt ");
    PutU32(b, 16);
    PutU16(b, 1);
    PutU16(b, 1);
    PutU32(b, rate);
    PutU32(b, rate * 2);
    PutU16(b, 2);
    PutU16(b, 16);
    tag("data");
    PutU32(b, 2 * samples);
    for (int i = 0; i < samples; ++i)
        PutU16(b, static_cast<uint16_t>((i % 40 - 20) * 800));
    return b;
}

const char* BodyOf(int io) { return io == 8 ? "kL63M1 - 16 Pin" : "kL63M1 - 8 Pin"; }

class ProjectFileTest : public ::testing::Test {
protected:
    TempDir app;
    TempDir work;
    fs::path projectPath;

    void SetUp() override
    {
        fs::create_directories(app / "SYS");
        fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", app / "SYS" / "MsgMap.bin");
        StartupErrorHandler = [](const UnicodeString& text, const UnicodeString&) { FAIL() << text; };
        ASSERT_TRUE(StartApplication((app / "kL63WCompiler").string()));
        LoadIoOptionTexts();
        RegisterStubCoders();
        for (auto& row : StubCoders)
            for (auto& coder : row)
                coder.Options = TQxOptions();
        ResetModel();
        fs::create_directories(work / "proj" / "wav");
        projectPath = work / "proj" / "demo.kl63";
    }

    void TearDown() override
    {
        ResetModel();
        StartupErrorHandler = nullptr;
        ResetAppNames();
    }

    static void ResetModel()
    {
        SectTab.Clear();
        TriggerTab.Clear();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        ProjectFile.Loading = false;
        Project.ResetDefaults();
        Project.SetPartNo("Q7TR41K");
    }

    // What the window does before it opens a file.
    static void ClearTables()
    {
        SectTab.Clear();
        TriggerTab.Clear();
    }

    std::string Wav(const std::string& name, int rate, int samples = 400)
    {
        const fs::path p = work / "proj" / "wav" / name;
        testutil::WriteBytes(p, WavBytes(rate, samples));
        return p.string();
    }

    // The window's mode change: source, grid, coder, triggers and groups.
    static void SelectMode(int mode, int io, const char* part = "Q7TR41K")
    {
        Project.SetPartNo(part);
        Project.SetBody(BodyOf(io));
        PlayMode = mode;
        CurrentModeSrc = GetModeSrc(mode);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(mode);
        ASSERT_NE(CurrentCoder, nullptr);
        TriggerTab.SetMode(mode);
        TriggerTab.InitGroups(mode);
    }

    // A project of every kind of content: sections of five codecs at table
    // rates (one in flash, one with a non-ASCII name) and two silences,
    // changed pins, the key pattern where there is one, options, and groups
    // with options and steps on every trigger.
    void BuildFixture(int mode, int io)
    {
        SelectMode(mode, io, io == 8 ? "Q7TR42K" : "Q7TR41K");
        ASSERT_NE(SectTab.AddSection(stAD5, Wav("hello.wav", 9375), slOTP, 9375, 0), nullptr) << SectTab.LastError;
        ASSERT_NE(SectTab.AddSection(stPCM12, Wav("stimme_\xC3\xA4.wav", 15625), slOTP, 0, 0), nullptr)
            << SectTab.LastError;
        ASSERT_NE(SectTab.AddSection(stAD8, Wav("c.wav", 4688), slFlash, 4688, 0), nullptr) << SectTab.LastError;
        ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 250), nullptr) << SectTab.LastError;
        ASSERT_NE(SectTab.AddSection(stPCM10, Wav("d.wav", 23438), slOTP, 23438, 0), nullptr) << SectTab.LastError;
        ASSERT_NE(SectTab.AddSection(stAD6, Wav("e.wav", 11719), slOTP, 11719, 0), nullptr) << SectTab.LastError;
        ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 1500), nullptr) << SectTab.LastError;

        if (mode == pmKey)
            CurrentModeSrc->SetSKeyCfg(io == 8 ? 3 : 1);
        if (mode == pmMatrix)
            CurrentModeSrc->SetMKeyCfg(1);
        TriggerTab.InitGroups(mode);
        for (TPinCfg& pin : CurrentModeSrc->Pins) {
            TPinOption& pull = pin.Options["PullHR"];
            if (!pull.lock)
                pull.value ^= 1;
        }
        TPinOption& dov = CurrentModeSrc->Pins.back().Options["DOV"];
        if (!dov.lock)
            dov.value ^= 1;

        TQxOptions& o = CurrentCoder->Options;
        o.DebounceTime = 32;
        o.VolLevels = 8;
        o.VolDefault = 5;
        o.VolWarp = 1;
        o.ExtAmp = 1;
        o.Pop = 1;
        o.PopLoop = 1;
        o.SbtLoop = 1;
        o.AmpVolume = "3";
        o.Lvr = "2.4V";

        // Group numbers with a gap where the mode lets the user choose them.
        if (mode == pmSBT || mode == pmMP3)
            TriggerTab.GetTrigger(1)->AddGroup()->SwIdx = 5;

        const int n = SectTab.GetCount();
        for (int t = 0; t < TriggerTab.GetCount(); ++t) {
            TTrigger* trigger = TriggerTab.GetTrigger(t);
            if (trigger->GetGroupCount() == 0)
                trigger->AddGroup()->SwIdx = 1;
            const int last = trigger->GetGroupCount() - 1;
            for (int g : {0, 1, last}) {
                TGroupQ7* group = trigger->GetGroup(g);
                if (!group)
                    continue;
                group->SetEdge((t + g) % 2);
                group->SetHold(g % 2);
                group->SetReTG(1 - g % 2);
                group->ClearSteps();
                for (int s = 0; s <= g % 3 + 1; ++s) {
                    TStep* step = group->AddStep();
                    step->Section = SectTab.GetSection((t + g + s) % n);
                    step->OE = 0xFFFF ^ (s << t % 8);
                }
            }
        }
    }

    // Everything a project file carries, as text, to compare two models.
    static std::string Describe()
    {
        std::ostringstream d;
        d << "part " << Project.PartNo << " body " << Project.Body << " io " << Project.IoCount << " mem "
          << Project.MemorySize << " flash " << Project.FlashSize << "\nmode " << PlayMode << "\n";
        if (CurrentModeSrc) {
            d << "source " << CurrentModeSrc->Name;
            if (PlayMode == pmKey)
                d << " skey " << CurrentModeSrc->GetSKeyCfg();
            if (PlayMode == pmMatrix)
                d << " mkeys " << CurrentModeSrc->GetMKeyCnt();
            d << "\n";
            for (const TPinCfg& pin : CurrentModeSrc->Pins) {
                d << pin.Name << ":";
                for (const auto& [key, opt] : pin.Options)
                    d << " " << key << "=" << opt.value << (opt.lock ? "L" : "") << (opt.hide ? "H" : "");
                d << "\n";
            }
        }
        if (CurrentCoder) {
            const TQxOptions& o = CurrentCoder->Options;
            d << "options " << o.DebounceTime << " " << o.VolLevels << " " << o.VolDefault << " " << o.VolWarp << " "
              << o.ExtAmp << " " << o.Pop << " " << o.PopLoop << " " << o.SbtLoop << " [" << o.AmpVolume << "] ["
              << o.Lvr << "]\n";
        }
        for (int i = 0; i < SectTab.GetCount(); ++i) {
            const TSect* s = SectTab.GetSection(i);
            d << "sect " << s->Codec << " " << s->SourcePath << " " << s->PlayRate << " " << s->Location << " "
              << s->MuteMs << " " << s->Size << "\n";
        }
        for (int t = 0; t < TriggerTab.GetCount(); ++t) {
            const TTrigger* trigger = TriggerTab.GetTrigger(t);
            d << "TG" << t << " groups " << trigger->GetGroupCount() << "\n";
            for (int g = 0; g < trigger->GetGroupCount(); ++g) {
                const TGroupQ7* group = trigger->GetGroup(g);
                if (group->GetStepCount() == 0 && group->SwIdx == g + 1)
                    continue;
                d << " G" << group->SwIdx << " " << group->GetTgModeText() << " rep " << group->bRepeat << ":";
                for (int s = 0; s < group->GetStepCount(); ++s) {
                    const TStep* step = group->GetStep(s);
                    d << " " << SectTab.IndexOf(step->Section) << "/" << std::hex << step->OE << std::dec;
                }
                d << "\n";
            }
        }
        return d.str();
    }

    std::vector<uint8_t> SaveAndRead(const fs::path& path)
    {
        EXPECT_TRUE(ProjectFile.Save(path.string())) << ProjectFile.LastError;
        return testutil::ReadBytes(path);
    }

    static std::string ErrorText()
    {
        std::string all;
        for (const auto& e : ProjectFile.Errors)
            all += "[" + e + "]";
        return all;
    }

    // Loads as the window does: tables cleared, loading flag set around it.
    static bool Open(const fs::path& path)
    {
        ClearTables();
        ProjectFile.Loading = true;
        const bool ok = ProjectFile.Load(path.string());
        ProjectFile.Loading = false;
        return ok;
    }

    // Reads the saved file as a tree, lets the caller damage it and writes it
    // to a new file.
    fs::path Damaged(const std::string& name, const std::function<void(TTreeStream& root)>& damage)
    {
        TTreeStream root;
        EXPECT_TRUE(root.LoadFromFile(projectPath.string()));
        damage(root);
        const fs::path out = work / "proj" / name;
        EXPECT_TRUE(root.SaveToFile(out.string())) << root.LastError;
        return out;
    }
};

struct ModeCase {
    int mode;
    int io;
};

std::string ModeCaseName(const ::testing::TestParamInfo<ModeCase>& info)
{
    static const char* const names[] = {"Key", "H1W", "H2W", "H3W", "HPC", "Matrix", "SBT", "MP3"};
    return std::string(names[info.param.mode]) + "_" + std::to_string(info.param.io) + "io";
}

class ProjectFileRoundTrip : public ProjectFileTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ProjectFileRoundTrip, SaveLoadSaveGivesTheSameFileAndModel)
{
    const ModeCase c = GetParam();
    BuildFixture(c.mode, c.io);
    if (HasFatalFailure())
        return;
    const std::vector<uint8_t> first = SaveAndRead(projectPath);
    const std::string before = Describe();

    // Another body, mode and coder in between, so the load must bring its own.
    ClearTables();
    SelectMode(c.mode == pmMP3 ? pmSBT : pmMP3, c.io == 8 ? 4 : 8, "Q7TR41K");
    ClearTables();

    ASSERT_TRUE(Open(projectPath)) << ErrorText();
    EXPECT_TRUE(ProjectFile.Errors.empty());
    EXPECT_EQ(CurrentModeSrc, ModeSrcTable[c.io == 8 ? 1 : 0][c.mode]);
    EXPECT_EQ(CurrentCoder, &StubCoders[c.io == 8 ? 1 : 0][c.mode]);
    EXPECT_EQ(Describe(), before);

    const std::vector<uint8_t> second = SaveAndRead(projectPath);
    EXPECT_EQ(second, first);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ProjectFileRoundTrip,
                         ::testing::Values(ModeCase{pmKey, 4}, ModeCase{pmKey, 8}, ModeCase{pmH1W, 4},
                                           ModeCase{pmH1W, 8}, ModeCase{pmH2W, 4}, ModeCase{pmH2W, 8},
                                           ModeCase{pmH3W, 4}, ModeCase{pmH3W, 8}, ModeCase{pmHPC, 4},
                                           ModeCase{pmHPC, 8}, ModeCase{pmMatrix, 4}, ModeCase{pmMatrix, 8},
                                           ModeCase{pmSBT, 4}, ModeCase{pmSBT, 8}, ModeCase{pmMP3, 4},
                                           ModeCase{pmMP3, 8}),
                         ModeCaseName);

// ---- the layout, written by hand -------------------------------------------

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> b;
    for (int v : list)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}
// A short text without type byte (header, root name, list names).
std::vector<uint8_t> Short(const std::string& s)
{
    std::vector<uint8_t> b{static_cast<uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
// A typed text of up to 255 bytes.
std::vector<uint8_t> Text(const std::string& s)
{
    std::vector<uint8_t> b{0x06};
    const auto rest = Short(s);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}
std::vector<uint8_t> Int(int32_t v)
{
    std::vector<uint8_t> b{0x04};
    PutU32(b, static_cast<uint32_t>(v));
    return b;
}
const std::vector<uint8_t> kUnset = Bytes({0x04, 0x00, 0x00, 0x00, 0x80});
// "Items.Strings" and the list start.
std::vector<uint8_t> ListStart()
{
    auto b = Short("Items.Strings");
    b.push_back(0x01);
    return b;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(ProjectFileTest, SmallProjectHasTheHandWrittenHeadAndTail)
{
    SelectMode(pmSBT, 4);
    TriggerTab.Clear();
    TriggerTab.AddPowerOn();
    ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 250), nullptr);
    const std::vector<uint8_t> file = SaveAndRead(projectPath);

    const std::vector<uint8_t> head = Join({
        Bytes({'T', 'P', 'F', '0'}), Short("TTreeStream"),
        Short("ostrelinc Project File"), Text("v 1.2"), ListStart(),
        Text("kL63Project.V1"), kUnset, ListStart(),
        Text("Tools"), kUnset, ListStart(), Text("Version"), Text(Global.Version), Bytes({0x02}),
        Text("Body"), Text("Q7TR41K"),
        Text("Package"), Text("kL63M1 - 8 Pin"),
        Text("Options"), kUnset, ListStart(),
        Text("DebounceTime"), Int(16), Text("Vol.Levels"), Int(16), Text("Vol.Default"), Int(16),
        Text("Vol.Warp"), Int(0), Text("ExtAMP"), Int(0), Text("POP"), Int(0), Text("POP.Loop"), Int(0),
        Text("SBT.Loop"), Int(0), Text("AmpVolume"), Text(""), Text("LVR"), Text("2.0V"), Bytes({0x02}),
        Text("ModeSrc"), kUnset, ListStart(), Text("Name"), Text("SBT"),
        Text("IoCfg"), kUnset, ListStart(), Text("Count"), Int(4),
    });
    const std::vector<uint8_t> tail = Join({
        Text("SectTab"), kUnset, ListStart(),
        Text("Files"), kUnset, ListStart(),
        Text("Item1"), kUnset, ListStart(),
        Text("Path"), Text(""), Text("Type"), Text("Mute"), Text("ms"), Int(250), Text("PlayRate"), Int(0),
        Text("Location"), Text("OTP"), Bytes({0x02}),
        Bytes({0x02}), Bytes({0x02}),
        Text("TgTab"), kUnset, ListStart(), Text("TG1"), kUnset, Bytes({0x02}),
        Bytes({0x02}), Bytes({0x02}), Bytes({0x00}),
    });
    ASSERT_GT(file.size(), head.size() + tail.size());
    EXPECT_EQ(testutil::ReadBytes(projectPath).size(), file.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(std::vector<uint8_t>(file.end() - static_cast<long>(tail.size()), file.end()), tail);
}

// ---- saving -----------------------------------------------------------------

TEST_F(ProjectFileTest, SavingTwiceGivesTheSameFile)
{
    BuildFixture(pmMatrix, 8);
    const auto first = SaveAndRead(projectPath);
    const auto second = SaveAndRead(projectPath);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Project.FilePath, projectPath.string());
    EXPECT_EQ(ProjectFile.FilePath, projectPath.string());
}

TEST_F(ProjectFileTest, FailedSaveKeepsTheOldFileAndSaysWhy)
{
    BuildFixture(pmSBT, 4);
    const auto good = SaveAndRead(projectPath);
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    const std::vector<Case> cases = {
        {"no play mode", [] { PlayMode = pmNone; }, [] { PlayMode = pmSBT; }},
        {"no mode source", [] { CurrentModeSrc = nullptr; }, [] { CurrentModeSrc = GetModeSrc(pmSBT); }},
        {"no coder", [] { CurrentCoder = nullptr; }, [] { CurrentCoder = GetModeCoder(pmSBT); }},
        {"a text the reader would refuse", [] { Project.Body = std::string(1100, 'x'); },
         [] { Project.Body = BodyOf(4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        EXPECT_FALSE(ProjectFile.Save(projectPath.string()));
        EXPECT_FALSE(ProjectFile.LastError.empty());
        EXPECT_EQ(testutil::ReadBytes(projectPath), good);
        c.mend();
    }
    // Nothing beside the file is left over from the attempts.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(work / "proj"))
        ++entries;
    EXPECT_EQ(entries, 2); // demo.kl63 and wav/
}

TEST_F(ProjectFileTest, SaveIntoAPlaceThatCannotHoldAFileFails)
{
    BuildFixture(pmH1W, 4);
    testutil::WriteText(work / "plain", "x");
    EXPECT_FALSE(ProjectFile.Save((work / "plain" / "p.kl63").string()));
    EXPECT_FALSE(ProjectFile.LastError.empty());
}

// A normal-edition Key or player project saved by the Brisk edition must
// still name its mode in a form both editions read.
TEST_F(ProjectFileTest, BriskEditionWritesReadableModeNames)
{
    for (int mode : {pmKey, pmMP3, pmSBT}) {
        SCOPED_TRACE(mode);
        ResetModel();
        IsBriskBuild = true;
        SelectMode(mode, 4);
        Project.Body = "partno.Q7TR41K_4IO";
        ASSERT_TRUE(ProjectFile.Save(projectPath.string())) << ProjectFile.LastError;
        TTreeStream root;
        ASSERT_TRUE(root.LoadFromFile(projectPath.string()));
        EXPECT_EQ(StrToMode(root.GetString(ProjectFile.RootName + "/ModeSrc/Name")), mode);
        ClearTables();
        EXPECT_TRUE(Open(projectPath)) << ErrorText();
        EXPECT_EQ(PlayMode, mode);
        IsBriskBuild = false;
    }
}

// In the Brisk edition the body text is the body's key: the part number and
// the key must be one body of its list.
TEST_F(ProjectFileTest, BriskEditionTakesOnlyTheBodiesOfItsList)
{
    struct Case {
        const char* part;
        const char* package;
        bool taken;
    } cases[] = {
        {"Q7TR41K", "partno.Q7TR41K_4IO_16M", true},
        {"Q7TR4HK", "partno.Q7TR4HK_4IO", true},
        {"Q7TR42K", "partno.Q7TR41K_4IO_16M", false},
        {"Q7TR41K", "partno.Q7TR41K_4IO_99M", false},
        {"Q7TR41K", "", false},
        {"Q7TR41K /eraseflash", "partno.Q7TR41K_4IO", false},
    };
    BuildFixture(pmSBT, 4);
    SaveAndRead(projectPath);
    const std::string project = ProjectFile.RootName;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " / " + c.package);
        const fs::path file = Damaged("brisk.kl63", [&](TTreeStream& r) {
            r.SetString(project + "/Body", c.part);
            r.SetString(project + "/Package", c.package);
        });
        ResetModel();
        IsBriskBuild = true;
        ClearTables();
        const bool opened = Open(file);
        IsBriskBuild = false;
        EXPECT_EQ(opened, c.taken) << ErrorText();
        if (c.taken) {
            EXPECT_EQ(Project.PartNo, c.part);
            EXPECT_EQ(Project.Body, c.package);
        } else {
            EXPECT_EQ(ProjectFile.Errors, std::vector<std::string>{std::string("body not found : ") + c.part + " " + c.package});
            EXPECT_EQ(Project.PartNo, "Q7TR41K");
            EXPECT_EQ(Project.FlashSize, 0);
        }
    }
}

// The customer edition opens a Brisk file by its part and pins: the body it
// then holds, and saves, is its own text for them, never the Brisk key or a
// flash part it does not show.
TEST_F(ProjectFileTest, CustomerEditionTakesABriskBodyAsItsOwn)
{
    struct Case {
        int io;
        const char* part;
        const char* package;
        const char* body;
    } cases[] = {
        {4, "Q7TR41K", "partno.Q7TR41K_4IO_4M", "kL63M1 - 8 Pin"},
        {4, "Q7TR41K", "partno.Q7TR41K_4IO_16M", "kL63M1 - 8 Pin"},
        {8, "Q7TR42K", "partno.Q7TR42K_8IO", "kL63M2 - 16 Pin"},
        {4, "Q7TR41K", "kL63M1 - 8 Pin", "kL63M1 - 8 Pin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        ResetModel();
        BuildFixture(pmSBT, c.io);
        SaveAndRead(projectPath);
        const std::string project = ProjectFile.RootName;
        const fs::path file = Damaged("brisk.kl63", [&](TTreeStream& r) {
            r.SetString(project + "/Body", c.part);
            r.SetString(project + "/Package", c.package);
        });
        ResetModel();
        ASSERT_TRUE(Open(file)) << ErrorText();
        EXPECT_EQ(Project.Body, c.body);
        EXPECT_EQ(Project.IoCount, c.io);
        EXPECT_EQ(Project.FlashSize, 0);
        const fs::path saved = work / "proj" / "saved.kl63";
        SaveAndRead(saved);
        TTreeStream tree;
        ASSERT_TRUE(tree.LoadFromFile(saved.string()));
        EXPECT_EQ(tree.GetString(project + "/Body"), c.part);
        EXPECT_EQ(tree.GetString(project + "/Package"), c.body);
    }
}

// ---- damaged and partial files ------------------------------------------------

struct DamageCase {
    const char* name;
    std::function<void(TTreeStream& root)> damage;
    // The whole error list, or its one line's beginning and end.
    std::vector<std::string> errors;
    std::string begins;
    std::string ends;
};

TEST_F(ProjectFileTest, DamagedTreesGiveTheirErrorsAndLeaveNothingBehind)
{
    BuildFixture(pmSBT, 4);
    SaveAndRead(projectPath);
    const std::string project = ProjectFile.RootName;
    const std::string rootPath = "ostrelinc Project File/" + project;

    const std::vector<DamageCase> cases = {
        {"project node renamed", [&](TTreeStream& r) { r.FindChild(project)->SetName("Other.V1"); },
         {" invalid project format !"}, "", ""},
        {"empty body", [&](TTreeStream& r) { r.SetString(project + "/Body", ""); },
         {" invalid project format !"}, "", ""},
        {"body of the wrong type", [&](TTreeStream& r) { r.SetInt(project + "/Body", 7); },
         {" invalid project format !"}, "", ""},
        // The part number reaches the writer programs' command lines.
        {"body carrying writer options",
         [&](TTreeStream& r) {
             r.SetString(project + "/Body", "Q7TR42K /mode:advanced /flash:/tmp/o.flash /rom:/etc/hostname");
         },
         {"body not found : Q7TR42K /mode:advanced /flash:/tmp/o.flash /rom:/etc/hostname"}, "", ""},
        {"body of the other edition", [&](TTreeStream& r) { r.SetString(project + "/Body", "Q7TR4HK"); },
         {"body not found : Q7TR4HK"}, "", ""},
        {"body of no chip", [&](TTreeStream& r) { r.SetString(project + "/Body", "Q7TR41"); },
         {"body not found : Q7TR41"}, "", ""},
        {"unknown mode", [&](TTreeStream& r) { r.SetString(project + "/ModeSrc/Name", "Banjo"); },
         {"invalid APP mode :Banjo"}, "", ""},
        {"mode name of the wrong type", [&](TTreeStream& r) { r.SetInt(project + "/ModeSrc/Name", 6); },
         {"invalid APP mode :"}, "", ""},
        {"mode source missing", [&](TTreeStream& r) { r.FindChild(project)->FindChild("ModeSrc")->SetName("Gone"); },
         {"invalid APP mode :"}, "", ""},
        {"section table missing",
         [&](TTreeStream& r) { r.FindChild(project)->FindChild("SectTab")->SetName("Gone"); }, {}, "cannot read : ",
         "out of range)"},
        {"option not a number", [&](TTreeStream& r) { r.SetString(project + "/Options/Vol.Levels", "many"); },
         {}, "cannot read : ", "/Options/Vol.Levels"},
        {"trigger table missing",
         [&](TTreeStream& r) { r.FindChild(project)->FindChild("TgTab")->SetName("Gone"); }, {}, "cannot read : ",
         "/TgTab"},
        {"trigger missing", [&](TTreeStream& r) { r.Find(project + "/TgTab/TG3")->SetName("TGx"); },
         {"cannot read : " + rootPath + "/TgTab/TG3"}, "", ""},
        {"group missing", [&](TTreeStream& r) { r.Find(project + "/TgTab/TG2/Group1")->SetName("Gx"); },
         {"cannot read : " + rootPath + "/TgTab/TG2/Group1"}, "", ""},
        {"step missing", [&](TTreeStream& r) { r.Find(project + "/TgTab/TG1/Group1/Step2")->SetName("Sx"); },
         {"cannot read : " + rootPath + "/TgTab/TG1/Group1/Step2"}, "", ""},
        {"step plays no section", [&](TTreeStream& r) { r.SetInt(project + "/TgTab/TG1/Group1/Step1/SectIdx", 99); },
         {}, "cannot read : " + rootPath + "/TgTab/TG1/Group1/Step1", "out of range)"},
        {"pin of another name", [&](TTreeStream& r) { r.SetString(project + "/ModeSrc/IoCfg/Item2/Name", "P07"); },
         {" TPinCfg::LoadFromTree(592) pin mismatched !"}, "", ""},
        {"section length not a number",
         [&](TTreeStream& r) { r.SetString(project + "/SectTab/Files/Item4/ms", "long"); }, {}, "cannot read : ", ""},
        {"missing WAV", [&](TTreeStream& r) { r.SetString(project + "/SectTab/Files/Item1/Path", ".\\wav\\gone.wav"); },
         {}, "file not found : ", "gone.wav"},
    };

    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Damaged(std::string(c.name) + ".kl63", c.damage);

        // The model before the load: another body, mode and coder.
        ResetModel();
        SelectMode(pmMP3, 8, "Q7TR42K");
        CurrentCoder->Options.DebounceTime = 77;
        StubCoders[0][pmSBT].Options = TQxOptions();
        TModeSrc* const source = CurrentModeSrc;
        TCoder* const coder = CurrentCoder;
        ClearTables();

        EXPECT_FALSE(Open(file));
        if (!c.errors.empty()) {
            EXPECT_EQ(ProjectFile.Errors, c.errors);
        } else {
            ASSERT_EQ(ProjectFile.Errors.size(), 1u) << ErrorText();
            EXPECT_EQ(ProjectFile.Errors[0].rfind(c.begins, 0), 0u) << ErrorText();
            EXPECT_TRUE(ProjectFile.Errors[0].ends_with(c.ends)) << ErrorText();
        }
        EXPECT_EQ(ProjectFile.LastError, ProjectFile.Errors.back());
        EXPECT_EQ(SectTab.GetCount(), 0);
        EXPECT_EQ(TriggerTab.GetCount(), 0);
        EXPECT_EQ(Project.PartNo, "Q7TR42K");
        EXPECT_EQ(Project.IoCount, 8);
        EXPECT_EQ(Project.Body, BodyOf(8));
        EXPECT_EQ(PlayMode, pmMP3);
        EXPECT_EQ(CurrentModeSrc, source);
        EXPECT_EQ(CurrentCoder, coder);
        EXPECT_EQ(coder->Options.DebounceTime, 77);
        EXPECT_EQ(StubCoders[0][pmSBT].Options.DebounceTime, 16);
        // The window's path stays on the file it tried.
        EXPECT_EQ(Project.FilePath, file.string());
    }
}

// Counts that no body and play mode can hold are refused with their number
// before anything is made for them (a file with 100,000 extra section nodes
// or 20,000 trigger nodes used to take a minute to open, or was accepted);
// the largest counts a project can have still open.
TEST_F(ProjectFileTest, CountsNoBodyCanHoldAreRefusedBeforeAnythingIsMade)
{
    BuildFixture(pmSBT, 8);
    // The largest group count and step count a project can hold.
    TTrigger* pin = TriggerTab.GetTrigger(2);
    while (pin->GetGroupCount() < TTrigger::MaxGroups) {
        const int number = pin->GetGroupCount() + 1;
        pin->AddGroup()->SwIdx = number;
    }
    TGroupQ7* full = pin->GetGroup(0);
    while (full->GetStepCount() < TGroupQ7::MaxSteps)
        full->AddStep()->Section = SectTab.GetSection(0);
    SaveAndRead(projectPath);
    const std::string before = Describe();
    ClearTables();
    ASSERT_TRUE(Open(projectPath)) << ErrorText();
    EXPECT_EQ(Describe(), before);

    const std::string project = ProjectFile.RootName;
    const std::string at = "cannot read : ostrelinc Project File/" + project;
    auto addChildren = [](TTreeStream* node, const char* stem, int first, int last) {
        for (int i = first; i <= last; ++i)
            node->AddChild(stem + std::to_string(i));
    };
    const std::vector<DamageCase> cases = {
        {"100,000 extra section nodes",
         [&](TTreeStream& r) { addChildren(r.Find(project + "/SectTab/Files"), "Extra", 1, 100000); },
         {at + "/SectTab/Files (100007 sections, at most 4096)"}, "", ""},
        {"one section too many",
         [&](TTreeStream& r) { addChildren(r.Find(project + "/SectTab/Files"), "Item", 8, 4097); },
         {at + "/SectTab/Files (4097 sections, at most 4096)"}, "", ""},
        {"20,000 trigger nodes",
         [&](TTreeStream& r) { addChildren(r.Find(project + "/TgTab"), "TG", 10, 20000); },
         {at + "/TgTab (20000 triggers, at most 9)"}, "", ""},
        {"one trigger too many", [&](TTreeStream& r) { addChildren(r.Find(project + "/TgTab"), "TG", 10, 10); },
         {at + "/TgTab (10 triggers, at most 9)"}, "", ""},
        {"one group too many", [&](TTreeStream& r) { addChildren(r.Find(project + "/TgTab/TG3"), "Group", 255, 255); },
         {at + "/TgTab/TG3 (255 groups, at most 254)"}, "", ""},
        {"more steps than a group can hold",
         [&](TTreeStream& r) {
             TTreeStream* group = r.Find(project + "/TgTab/TG3/Group1");
             addChildren(group, "Step", 257, 300);
             group->SetInt("StepCount", 300);
         },
         {at + "/TgTab/TG3/Group1 (300 steps, at most 256)"}, "", ""},
        {"a file without step counts: the step nodes count",
         [&](TTreeStream& r) { r.Find(project + "/TgTab/TG3/Group1/StepCount")->SetName("Gone"); },
         {at + "/TgTab/TG3/Group1 (261 steps, at most 256)"}, "", ""},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Damaged("counts.kl63", c.damage);
        EXPECT_FALSE(Open(file));
        if (!c.errors.empty()) {
            EXPECT_EQ(ProjectFile.Errors, c.errors);
        } else {
            ASSERT_EQ(ProjectFile.Errors.size(), 1u) << ErrorText();
            EXPECT_EQ(ProjectFile.Errors[0].rfind(c.begins, 0), 0u) << ErrorText();
            EXPECT_TRUE(ProjectFile.Errors[0].ends_with(c.ends)) << ErrorText();
        }
        EXPECT_EQ(SectTab.GetCount(), 0);
        EXPECT_EQ(TriggerTab.GetCount(), 0);
    }
}

TEST_F(ProjectFileTest, UnknownModeOnTheFirstOpenHasNoCoderToFallBackOn)
{
    BuildFixture(pmSBT, 4);
    SaveAndRead(projectPath);
    const fs::path file = Damaged("bad.kl63", [](TTreeStream& r) {
        r.SetString(ProjectFile.RootName + "/ModeSrc/Name", "?");
    });
    ResetModel();
    EXPECT_FALSE(Open(file));
    EXPECT_EQ(ProjectFile.Errors, std::vector<std::string>{"invalid APP mode :?"});
    EXPECT_EQ(PlayMode, pmNone);
    EXPECT_EQ(CurrentModeSrc, nullptr);
    EXPECT_EQ(CurrentCoder, nullptr);
    EXPECT_EQ(SectTab.GetCount(), 0);
    EXPECT_EQ(TriggerTab.GetCount(), 0);
}

TEST_F(ProjectFileTest, MatrixKeyCountTheBodyCannotHoldIsRefused)
{
    BuildFixture(pmMatrix, 4);
    SaveAndRead(projectPath);
    const fs::path file = Damaged("nine.kl63", [](TTreeStream& r) {
        r.SetInt(ProjectFile.RootName + "/ModeSrc/KeyCnt", 9);
    });
    EXPECT_FALSE(Open(file));
    EXPECT_EQ(ProjectFile.Errors, std::vector<std::string>{"[E0334] Matrix::GetMKeyCnt() not ready !"});
    // The source is usable afterwards: a good file loads.
    EXPECT_TRUE(Open(projectPath)) << ErrorText();
    EXPECT_EQ(CurrentModeSrc->GetMKeyCnt(), 6);
}

TEST_F(ProjectFileTest, UnreadableFilesGiveTheReaderText)
{
    BuildFixture(pmKey, 4);
    const auto good = SaveAndRead(projectPath);
    const std::string before = Describe();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message; // empty: any reader text
    };
    std::vector<uint8_t> badSignature = good;
    badSignature[3] = '1';
    std::vector<uint8_t> badTailer = good;
    badTailer.back() = 0x01;
    const std::vector<Case> cases = {
        {"signature", badSignature, "TTreeStream::ReadHeader() invalid format(1) !"},
        {"tailer", badTailer, "TTreeStream::ReadTailer() : invalid format !"},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), ""},
        {"cut before the tailer", std::vector<uint8_t>(good.begin(), good.end() - 1), ""},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = work / "proj" / (std::string(c.name) + ".kl63");
        testutil::WriteBytes(file, c.bytes);
        // The tables stay as the caller left them.
        EXPECT_FALSE(ProjectFile.Load(file.string()));
        ASSERT_EQ(ProjectFile.Errors.size(), 1u);
        const std::string prefix = "cannot open " + file.string() + "\n";
        EXPECT_EQ(ProjectFile.Errors[0].rfind(prefix, 0), 0u) << ProjectFile.Errors[0];
        EXPECT_GT(ProjectFile.Errors[0].size(), prefix.size());
        if (!c.message.empty()) {
            EXPECT_EQ(ProjectFile.Errors[0], prefix + c.message);
        }
        EXPECT_EQ(Describe(), before);
    }
}

TEST_F(ProjectFileTest, MissingFileChangesNothing)
{
    BuildFixture(pmHPC, 8);
    const std::string before = Describe();
    const std::string path = (work / "nowhere.kl63").string();
    EXPECT_FALSE(ProjectFile.Load(path));
    EXPECT_EQ(ProjectFile.Errors, std::vector<std::string>{"file not found : " + path});
    EXPECT_EQ(ProjectFile.LastError, "file not found : " + path);
    EXPECT_EQ(Describe(), before);

    // A folder is no project file either.
    EXPECT_FALSE(ProjectFile.Load(work.str()));
    ASSERT_EQ(ProjectFile.Errors.size(), 1u);
    EXPECT_EQ(ProjectFile.Errors[0].rfind("cannot open " + work.str() + "\n", 0), 0u);
    EXPECT_EQ(Describe(), before);
}

TEST_F(ProjectFileTest, ErrorsOfAnEarlierLoadAreGone)
{
    BuildFixture(pmSBT, 8);
    SaveAndRead(projectPath);
    EXPECT_FALSE(Open(work / "missing.kl63"));
    ASSERT_TRUE(Open(projectPath)) << ErrorText();
    EXPECT_TRUE(ProjectFile.Errors.empty());
}

// ---- old host-mode files ------------------------------------------------------

TEST_F(ProjectFileTest, OldHostFilesLoseTheirFirstCommandGroup)
{
    struct Case {
        int mode;
        const char* version; // nullptr: no version node
        bool fixed;
    };
    const Case cases[] = {
        {pmH2W, "1.0.0.0", true},   {pmHPC, "0.9.9.9", true},    {pmH1W, nullptr, true},
        {pmH3W, "garbage", true},   {pmH2W, "1.0.0.256", true},  {pmH2W, "1.0.0.1", false},
        {pmH1W, "2.0.0.0", false},  {pmKey, "1.0.0.0", false},   {pmSBT, "1.0.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + (c.version ? c.version : "(none)"));
        ResetModel();
        BuildFixture(c.mode, 4);
        SaveAndRead(projectPath);
        TTrigger* trigger = TriggerTab.GetTrigger(1);
        const int groups = trigger->GetGroupCount();
        const int secondSteps = trigger->GetGroup(1)->GetStepCount();
        ASSERT_NE(secondSteps, trigger->GetGroup(0)->GetStepCount());
        const fs::path file = Damaged("old.kl63", [&](TTreeStream& r) {
            TTreeStream* tools = r.Find(ProjectFile.RootName + "/Tools");
            if (c.version)
                tools->SetString("Version", c.version);
            else
                tools->FindChild("Version")->SetName("Other");
        });
        ASSERT_TRUE(Open(file)) << ErrorText();
        trigger = TriggerTab.GetTrigger(1);
        if (c.fixed) {
            ASSERT_EQ(trigger->GetGroupCount(), groups - 1);
            EXPECT_EQ(trigger->GetGroup(0)->GetStepCount(), secondSteps);
            for (int g = 0; g < trigger->GetGroupCount(); ++g)
                EXPECT_EQ(trigger->GetGroup(g)->SwIdx, g + 1);
        } else {
            EXPECT_EQ(trigger->GetGroupCount(), groups);
            EXPECT_EQ(trigger->GetGroup(1)->GetStepCount(), secondSteps);
        }
    }
}

TEST_F(ProjectFileTest, OurOwnHostFilesKeepEveryGroupOverThreeReloads)
{
    BuildFixture(pmH3W, 8);
    ASSERT_EQ(TriggerTab.GetTrigger(1)->GetGroupCount(), 223);
    const std::string model = Describe();
    const auto first = SaveAndRead(projectPath);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Open(projectPath)) << ErrorText();
        EXPECT_EQ(TriggerTab.GetTrigger(1)->GetGroupCount(), 223);
        EXPECT_EQ(Describe(), model);
        EXPECT_EQ(SaveAndRead(projectPath), first);
    }
}

} // namespace
