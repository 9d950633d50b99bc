// The confirmation report of both editions: whole documents against
// hand-written files, the date text, the firmware name, the head template,
// the error dump, the KeyMap row, the listing of every mode, and a project
// whose names hold HTML and row-syntax characters.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "base/textutil.h"
#include "codegen/coder_modeskey.h"
#include "codegen/confirm.h"
#include "codegen/confirm_brisk.h"
#include "codegen/confirmtablewin.h"
#include "codegen_testkit.h"

namespace {

using namespace codegen_test;
using V = std::vector<std::string>;

// A coder for the modes whose own coder this test does not need; the
// report reads only its options.
class StubCoder : public TCoder {};

const std::string kBom = "\xEF\xBB\xBF";

class ConfirmReport : public ::testing::Test {
protected:
    void TearDown() override
    {
        SectTab.Clear();
        TriggerTab.Clear();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        Project.ResetDefaults();
        Project.CodeInfo = TCodeInfo{};
        Project.FilePath.clear();
        Project.RomChecksum = 0xFFFF;
        Project.DebounceMs = 0;
        Project.PwmDac = 0;
        CoderSKey.Options = TQxOptions{};
        ConfirmEnv = TConfirmEnv{};
        ConfirmTableForm.HeaderLines = TConfirmTableForm::Header0();
        ConfirmFile.ErrorCount = 0;
        ConfirmFileBrisk.ErrorCount = 0;
        StartupErrorHandler = nullptr;
        ResetAppNames();
    }

    // The program started in a private folder with the shipped message map,
    // as the customer or the Brisk program, with a fixed clock.
    void Start(bool brisk)
    {
        fs::create_directories(app_ / "SYS");
        fs::create_directories(app_ / "VIQA");
        fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", app_ / "SYS" / "MsgMap.bin",
                      fs::copy_options::overwrite_existing);
        StartupErrorHandler = [](const UnicodeString& text, const UnicodeString&) { FAIL() << text; };
        ASSERT_TRUE(StartApplication((app_ / (brisk ? "Q7_Brisk" : "kL63WCompiler")).string()));
        ASSERT_EQ(IsBriskBuild, brisk);
        LoadIoOptionTexts();
        ConfirmTableForm.LoadHeader();
        SetClock({2024, 3, 5, 14, 7, 9});
        ConfirmEnv.ToolVersion = "1.14";
        SectTab.Clear();
        TriggerTab.Clear();
        CurrentModeSrc = &modeSrc_;
        CurrentCoder = &stub_;
        Project.IoCount = 4;
    }

    static void SetClock(TConfirmTime t)
    {
        ConfirmEnv.Now = [t] { return t; };
        ConfirmEnv.Locale = [] { return TConfirmLocale{}; };
    }

    // Pins with their grid columns; markers are set where the test asks.
    void SetPins(const std::vector<TColCfg>& columns, const std::vector<PinSpec>& specs)
    {
        modeSrc_.Pins.clear();
        for (const PinSpec& s : specs)
            modeSrc_.Pins.push_back(MakePin(s));
        modeSrc_.Columns = columns;
        modeSrc_.BuildIoCfgGrid();
    }
    TPinCfg& Pin(int i) { return modeSrc_.Pins[static_cast<size_t>(i)]; }

    // A WAV of n samples of one value, at a table rate (no resampling).
    TSect* AddWav(TSectType codec, const std::string& name, int rate, int16_t value,
                  TSectLocation location = slOTP, int n = 1500)
    {
        const fs::path path = proj_ / name;
        testutil::WriteBytes(path, testutil::MonoWav(static_cast<uint32_t>(rate),
                                                     std::vector<int16_t>(static_cast<size_t>(n), value)));
        TSect* s = SectTab.AddSection(codec, path.string(), location, 0, 0);
        EXPECT_NE(s, nullptr) << name << ": " << SectTab.LastError;
        return s;
    }

    static std::string Golden(const std::string& name, const std::string& dir)
    {
        return kBom + Expand(GoldenText(name), dir);
    }

    // The report's lines without the byte-order mark.
    static V FileLines(const fs::path& file)
    {
        std::string text = testutil::ReadText(file);
        EXPECT_EQ(text.substr(0, 3), kBom);
        V lines;
        size_t start = 3;
        for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
            lines.push_back(text.substr(start, p - start));
        EXPECT_EQ(start, text.size()) << "text after the last line end";
        return lines;
    }

    fs::path Report() const { return proj_ / "demo.htm"; }

    // A small project: one WAV section, power-on without play, trigger 1
    // with group 1 playing it and an empty group 2.
    void SmallProject()
    {
        TSect* hello = AddWav(stAD8, "hello.wav", 7813, 1);
        TriggerTab.AddPowerOn();
        TTrigger* t = TriggerTab.AddTrigger();
        AddStep(t->AddGroup(), hello)->Group->SwIdx = 1;
        t->AddGroup()->SwIdx = 2;
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir app_;
    testutil::TempDir proj_;
    TestModeSrc modeSrc_;
    StubCoder stub_;
};

TEST_F(ConfirmReport, KeyProjectInTheCustomerEdition)
{
    Start(false);
    PlayMode = pmKey;
    CurrentCoder = &CoderSKey;
    CoderSKey.Options.Pop = 1;
    SetPins({{"IO Pins", 0}, {"I/O", 1}, {"Function", 2}, {"Pull High", 7}},
            {{"P00", 1, fnS}, {"P01", 0, fnBusyH}, {"P02", 0, fn3Hz}, {"P03", 1, fnRst}});
    Pin(0).Options["IO"].lock = true; // locked: shown without its "#"
    Pin(0).Options["Fn.I"].lock = true;
    Pin(1).Options["IO"].lock = true;
    Pin(3).Options["PullHR"].hide = true; // hidden: a blank cell
    Pin(1).OutputListed = true;
    Pin(2).OutputListed = true;
    ASSERT_EQ(modeSrc_.GetCell(1, 1)->GetText(), "#input");
    ASSERT_EQ(modeSrc_.GetCell(3, 4)->GetText(), "?10K/1M");

    TSect* hello = AddWav(stAD8, "hello.wav", 7813, 1);
    TSect* mute = SectTab.AddSection(stMute, "", slOTP, 0, 500);
    ASSERT_NE(mute, nullptr);
    TTrigger* powerOn = TriggerTab.AddPowerOn();
    powerOn->Label = "Start";
    AddStep(powerOn->AddGroup(), hello, 0)->Group->SwIdx = 1;
    TTrigger* keys = TriggerTab.AddTrigger();
    TGroupQ7* key1 = keys->AddGroup();
    key1->SwIdx = 1;
    AddStep(key1, hello, 0x0002);
    AddStep(key1, mute, 0x0004);
    keys->AddGroup()->SwIdx = 2;

    Project.FilePath = (proj_ / "demo.kl63").string();
    Project.CodeInfo = {"kL63M1 - 8 Pin", "Key", "  1 SKey  (S1:P00)", "16 Levels Volume", "2.0V", "Q7TR41K"};
    Project.RomChecksum = 0x11A2B;
    Project.PwmDac = 1;
    Project.DebounceMs = 16;
    ConfirmEnv.ToolName = "kL63 Compiler";
    RegWriteMakerString("VIQ", "FW", "VIQA_2.31");
    ConfirmFile.ErrorCount = 0;

    EXPECT_TRUE(ConfirmFile.Save(Report().string()));
    ExpectSameFile(testutil::ReadText(Report()), Golden("confirm_key.htm", proj_.str()));
    EXPECT_EQ(powerOn->Label, "PowerOn");
    EXPECT_EQ(ConfirmFile.ColCount, 4);
    EXPECT_EQ(ConfirmFile.RowCount, 5);

    // A second report replaces the first and keeps nothing of it.
    ConfirmFile.Save(Report().string());
    ExpectSameFile(testutil::ReadText(Report()), Golden("confirm_key.htm", proj_.str()));
}

TEST_F(ConfirmReport, SbtProjectInTheBriskEdition)
{
    Start(true);
    PlayMode = pmSBT;
    SetClock({2024, 11, 23, 9, 5, 7});
    ConfirmEnv.ToolName = "Q7Brisk";
    stub_.Options.VolLevels = 8;
    stub_.Options.VolDefault = 6;
    stub_.Options.VolWarp = 1;
    SetPins({{"IO Pins", 0}, {"I/O", 1}, {"Function", 2}, {"Edge", 4}},
            {{"P00", 1, fnTG}, {"P01", 1, fnVolUp}, {"P02", 0, fnBusyL}, {"P03", 1, fnRst}});
    Pin(0).SetEdge(1);
    Pin(1).SetEdge(1);
    Pin(3).SetEdge(0);
    // The SBT coder leaves the trigger modes in the pins while it generates.
    Pin(0).ModeText = "EUR";
    Pin(1).ModeText = "EUR";
    Pin(3).ModeText = "LUI";
    Pin(2).OutputListed = true;

    TSect* a = AddWav(stAD8, "a.wav", 7813, 1);
    TSect* b = AddWav(stAD4, "b.wav", 5859, 2, slFlash);
    ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 250), nullptr);
    ASSERT_EQ(b->Location, slFlash);
    TriggerTab.AddPowerOn();
    std::vector<TTrigger*> pins;
    for (int i = 0; i < 4; ++i)
        pins.push_back(TriggerTab.AddTrigger());
    TGroupQ7* g1 = pins[0]->AddGroup();
    g1->SwIdx = 1;
    AddStep(g1, a, 0x0004);
    AddStep(g1, b, 0x0000);
    pins[0]->AddGroup()->SwIdx = 2;
    for (TTrigger* t : pins)
        t->Label = "P";

    Project.FilePath = (proj_ / "sbt.kl63").string();
    Project.CodeInfo = {"kL63M1 - 8 Pin + 4M Flash", "Direct TG Mode", "not listed", "8 Levels Volume", "2.4V", ""};
    Project.RomChecksum = 0xFFFF;
    Project.DebounceMs = 32;
    RegWriteMakerString("VIQ", "FW", "Q7_FW_3.0");

    ConfirmFileBrisk.Save(Report().string());
    ExpectSameFile(testutil::ReadText(Report()), Golden("confirm_sbt_brisk.htm", proj_.str()));
    // Input pins' triggers are named after their pin's place; the output's
    // trigger keeps its name.
    EXPECT_EQ(TriggerTab.GetTrigger(0)->Label, "PowerOn");
    EXPECT_EQ(pins[0]->Label, "TG1");
    EXPECT_EQ(pins[1]->Label, "TG2");
    EXPECT_EQ(pins[2]->Label, "P");
    EXPECT_EQ(pins[3]->Label, "TG4");
}

TEST_F(ConfirmReport, DateText)
{
    struct Case {
        TConfirmTime time;
        TConfirmLocale locale;
        const char* text;
    };
    const TConfirmLocale en;
    const TConfirmLocale dotted{"", "", ".", "."};
    const Case cases[] = {
        {{2024, 1, 2, 0, 0, 0}, en, "2024/1/2 AM 00:00:00"},
        {{2024, 12, 31, 11, 59, 59}, en, "2024/12/31 AM 11:59:59"},
        {{2025, 7, 4, 12, 0, 5}, en, "2025/7/4 PM 12:00:05"},
        {{2025, 10, 10, 23, 8, 9}, en, "2025/10/10 PM 23:08:09"},
        {{2025, 3, 9, 7, 8, 9}, {"vorm.", "nachm.", "-", "."}, "2025-3-9 vorm. 07.08.09"},
        {{2025, 3, 9, 7, 8, 9}, dotted, "2025.3.9  07.08.09"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatConfirmDate(c.time, c.locale), c.text) << c.text;

    // The system's own clock and locale give a text of the same shape.
    const AnsiString now = FormatConfirmDate(ConfirmSystemTime(), ConfirmSystemLocale());
    EXPECT_GE(now.size(), std::string("2024/1/1  00:00:00").size());
}

TEST_F(ConfirmReport, FirmwareName)
{
    Start(false);
    const char* cases[][2] = {{"", ""}, {"abc", "abc"}, {"a_b", "b"}, {"a_b_c", "b_c"}, {"_x", "x"}, {"x_", ""}};
    for (auto& c : cases) {
        RegWriteMakerString("VIQ", "FW", c[0]);
        EXPECT_EQ(ConfirmFile.GetFirmwareName(), c[1]) << c[0];
    }
    RegDeleteMakerValue("VIQ", "FW");
    EXPECT_EQ(ConfirmFile.GetFirmwareName(), "");
}

// The shipped head: the first 46 lines of a hand-written report, the same
// in both editions.
V GoldenHead()
{
    V lines;
    const std::string text = GoldenText("confirm_key.htm");
    for (size_t start = 0; lines.size() < 46;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(ConfirmReport, HeadTemplateOfTheEdition)
{
    struct Case {
        bool brisk;
        const char* file; // written into SYS, or null
        bool replaced;
    };
    const Case cases[] = {
        {false, nullptr, false},
        {false, "ostrelinc_confirm.htm", true},
        {false, "corvex_confirm.htm", false},
        {true, "corvex_confirm.htm", true},
        {true, "ostrelinc_confirm.htm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.brisk ? "Brisk " : "customer ") + (c.file ? c.file : "no file"));
        fs::remove_all(app_ / "SYS");
        Start(c.brisk);
        if (c.file) {
            // Written with a byte-order mark, which selects the encoding and
            // is not part of the first line.
            testutil::WriteText(app_ / "SYS" / c.file, kBom + "<html>\r\n<body>\r\n<h2>Ünïcode head</h2>\r\n");
            ConfirmTableForm.LoadHeader();
        }
        if (c.brisk)
            ConfirmFileBrisk.Save(Report().string());
        else
            ConfirmFile.Save(Report().string());
        const V lines = FileLines(Report());
        const size_t headSize = c.replaced ? 3 : 46;
        ASSERT_GT(lines.size(), headSize);
        if (c.replaced)
            EXPECT_EQ(V(lines.begin(), lines.begin() + 3), (V{"<html>", "<body>", "<h2>Ünïcode head</h2>"}));
        else
            EXPECT_EQ(V(lines.begin(), lines.begin() + 46), GoldenHead());
        EXPECT_EQ(lines[headSize], "<table class=\"briefly_tab\" >");
        TearDown();
    }
}

TEST_F(ConfirmReport, ErrorDump)
{
    const V dumpBlock = {"<hr>",
                         "<h1><p style=\"color:red\">Error Dump</p></h1>",
                         "<table border=\"1\" style=\"margin-left: auto; margin-right: auto; border: thin solid "
                         "black; caption-side: top; border-collapse: collapse;\">",
                         "<tr><td><font color=\"red\">",
                         "dump.begin<br>",
                         // The dump's lines are text of the page: the "<" is
                         // escaped, and so is the "&" of the text "&lt;".
                         "QxCode.qs(12) : expected '&lt;' &amp;lt;<br>",
                         "total : 1 error !<br>",
                         "dump.end",
                         "</font></td></tr></table>"};
    enum class TAt { File, Link, Pipe, Folder };
    struct Case {
        int count;
        const char* dump; // file content, or null for no file
        bool block;
        TAt at = TAt::File;     // what stands at the dump's name
        const char* why = nullptr; // the reader's refusal the report names instead
    };
    const char* const text = "QxCode.qs(12) : expected '<' &lt;\r\ntotal : 1 error !\r\n";
    const Case cases[] = {
        {0, "x\r\n", false},
        {3, text, true},
        {3, nullptr, false},
        {3, "", false},
        {-1, "x\r\n", false},
        // The toolchain writes its dump as a file: a link there is not
        // followed, and nothing waits on a pipe; the report says what it met.
        {3, text, false, TAt::Link, "it is a link, not a file"},
        {3, text, false, TAt::Pipe, "it is a pipe, not a regular file"},
        {3, text, false, TAt::Folder, "it is a folder, not a regular file"},
    };
    Start(false);
    PlayMode = pmH1W;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.why ? std::string(", ") + c.why : std::string()));
        const fs::path dump = app_ / "VIQA" / "error.dmp";
        fs::remove(dump);
        std::unique_ptr<testutil::FifoWatchdog> watchdog;
        if (c.at == TAt::Link) {
            testutil::WriteText(app_ / "elsewhere.dmp", c.dump);
            fs::create_symlink(app_ / "elsewhere.dmp", dump);
        } else if (c.at == TAt::Pipe) {
            watchdog = std::make_unique<testutil::FifoWatchdog>(dump);
            ASSERT_TRUE(watchdog->Made());
        } else if (c.at == TAt::Folder) {
            fs::create_directory(dump);
        } else if (c.dump) {
            testutil::WriteText(dump, c.dump);
        }
        ConfirmFile.ErrorCount = c.count;
        ConfirmFile.Save(Report().string());
        const V lines = FileLines(Report());
        const auto row = std::find(lines.begin(), lines.end(),
                                   "<tr><td> Error Count</td><td> " + std::to_string(c.count) + "</td></tr>");
        EXPECT_NE(row, lines.end());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "<hr><br><br> </body>");
        // The line that carries the code structure ends the tables.
        const auto listing = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("<p> </p>&emsp;", 0) == 0; });
        ASSERT_NE(listing, lines.end());
        const V tail(listing + 1, lines.end() - 1);
        if (c.why) {
            V named(dumpBlock.begin(), dumpBlock.begin() + 5);
            named.push_back("(cannot read the file \"" + dump.string() + "\" : " + c.why + ")<br>");
            named.insert(named.end(), dumpBlock.end() - 2, dumpBlock.end());
            EXPECT_EQ(tail, named);
        } else {
            EXPECT_EQ(tail, c.block ? dumpBlock : V{});
        }
        if (watchdog) {
            EXPECT_FALSE(watchdog->Rescued()) << "the report waited on the pipe";
        }
        std::error_code ec;
        fs::remove_all(dump, ec);
    }
}

// A dump of any size goes into the report by its beginning only, in whole
// lines, with a line that says how much of it is shown.
TEST_F(ConfirmReport, ALongErrorDumpIsEmbeddedByItsBeginningAndSaysSo)
{
    Start(false);
    PlayMode = pmH1W;
    std::string dump;
    int lines = 0;
    while (dump.size() < 3u << 20) {
        char line[64];
        std::snprintf(line, sizeof line, "QxCode.qs(%d) : error : unexpected character '#'\r\n", ++lines);
        dump += line;
    }
    const fs::path file = app_ / "VIQA" / "error.dmp";
    testutil::WriteText(file, dump);
    ConfirmFile.ErrorCount = lines;
    ConfirmFile.Save(Report().string());
    EXPECT_LT(fs::file_size(Report()), 512u * 1024);
    const V text = FileLines(Report());
    const auto begin = std::find(text.begin(), text.end(), "dump.begin<br>");
    const auto end = std::find(text.begin(), text.end(), "dump.end");
    ASSERT_NE(begin, text.end());
    ASSERT_NE(end, text.end());
    // Whole lines from the first on, then the note.
    ASSERT_GT(end - begin, 2);
    EXPECT_EQ(*(begin + 1), "QxCode.qs(1) : error : unexpected character '#'<br>");
    const std::string& last = *(end - 2);
    EXPECT_EQ(last.rfind("QxCode.qs(", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 30), ": unexpected character '#'<br>");
    size_t shown = 0;
    for (auto it = begin + 1; it != end - 1; ++it) shown += it->size() - 4 + 2; // without "<br>", with CR LF
    EXPECT_EQ(*(end - 1), "(the dump holds " + std::to_string(dump.size()) + " bytes : only its first " +
                              std::to_string(shown) + " are shown)<br>");
}

TEST_F(ConfirmReport, KeyMapRowOnlyForKeyAndMatrix)
{
    struct Case {
        int mode;
        const char* keyMap;
        bool row;
    };
    const Case cases[] = {
        {pmKey, "3 SKeys", true}, {pmMatrix, "4 MKeys", true}, {pmKey, "", false},
        {pmH1W, "3 SKeys", false}, {pmSBT, "3 SKeys", false}, {pmNone, "3 SKeys", false},
    };
    for (bool brisk : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.mode) + (brisk ? " Brisk" : ""));
            Start(brisk);
            PlayMode = c.mode;
            Project.CodeInfo[2] = c.keyMap;
            if (brisk)
                ConfirmFileBrisk.Save(Report().string());
            else
                ConfirmFile.Save(Report().string());
            const V lines = FileLines(Report());
            const std::string row = std::string("<tr><td> KeyMap</td><td> ") + c.keyMap + "</td></tr>";
            EXPECT_EQ(std::count(lines.begin(), lines.end(), row), c.row ? 1 : 0);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("KeyMap") != std::string::npos; }),
                      c.row ? 1 : 0);
            TearDown();
        }
}

TEST_F(ConfirmReport, ListingOfEachModeAndEdition)
{
    const std::string stars(80, '*');
    const std::string dash(60, '-');
    const V title = {stars, "*  Code Structure ", stars};
    const V powerOn = {"PowerOn( )", "{", "}"};
    const V volumePins = {dash, "TG2( ) // P01,", "{", "\t\t VOL--, 16 Levels, Default = 16", "}",
                          dash, "TG4( ) // P03,", "{", "\t\t Reset Pin", "}"};
    auto join = [](std::initializer_list<V> parts) {
        V all;
        for (const V& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::string voice = "\t\t Voice(\"hello.wav\",7813 Hz)";
    const std::string play = "\t\t Play(\"hello.wav\",7813 Hz)";
    struct Case {
        bool brisk;
        int mode;
        V listing;
    };
    const Case cases[] = {
        {false, pmH1W, join({title, powerOn, {dash, "Cmd 01( )", "{", voice, "}"}})},
        {false, pmHPC, join({title, powerOn, {dash, "Cmd 01( )", "{", voice, "}"}})},
        {false, pmMatrix,
         join({title, powerOn,
               {"MKey1( )", "{", "\t\t Edge, Unholdable, Retrigger", "", voice, "}", dash, "MKey2( ){ \t }"},
               volumePins})},
        {false, pmMP3, join({title, powerOn, {dash, "Group1( )", "{", voice, "}"}, volumePins})},
        {false, pmSBT,
         join({title, powerOn,
               {dash, "TG1( ) // P00,", "{", "\t Group1( )", "\t {", voice, "\t }", "\t Group2( ){\t}", "}", dash,
                "TG2( ) // P01,", "{", "\t\t VOL--, 16 Levels, Default = 16", "}", dash, "TG4( ) // P03,", "{",
                "\t\t Reset Pin", "}"}})},
        {false, pmNone, title},
        {true, pmH2W, join({powerOn, {dash, "Cmd 01( )", "{", play, "}"}})},
        {true, pmMatrix,
         join({powerOn, {"MKey1( )", "{", "\t\t Edge, Unholdable, Retrigger", "", play, "}", dash, "MKey2( ){ \t }"},
               volumePins})},
        {true, pmSBT,
         join({powerOn,
               {dash, "TG1( ) // P00,", "{", "\t Group1( )", "\t {", play, "\t }", "\t Group2( ){\t}", "}", dash,
                "TG2( ) // P01,", "{", "\t\t Volume --, 16 Levels, Default = 16", "}", dash, "TG4( ) // P03,", "{",
                "\t\t Reset Pin", "}"}})},
        {true, pmKey, {}},
        {true, pmMP3, {}},
        {true, pmNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.brisk ? " Brisk" : ""));
        Start(c.brisk);
        PlayMode = c.mode;
        SetPins({{"IO Pins", 0}, {"I/O", 1}},
                {{"P00", 1, c.mode == pmSBT ? fnTG : fnScanIn}, {"P01", 1, fnVolDown}, {"P02", 0, fnBusyH},
                 {"P03", 1, fnRst}});
        SmallProject();
        if (c.mode == pmSBT) // trigger 1 is P00's; the others have none
            for (int i = 0; i < 3; ++i)
                TriggerTab.AddTrigger();
        TConfirmReport& report = c.brisk ? static_cast<TConfirmReport&>(ConfirmFileBrisk) : ConfirmFile;
        if (c.brisk)
            ConfirmFileBrisk.Save(Report().string());
        else
            ConfirmFile.Save(Report().string());
        EXPECT_EQ(Lines(report.Listing), c.listing);
        if (c.listing.empty()) {
            // Nothing after the leading "<br>" of the code structure.
            const V lines = FileLines(Report());
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], "<p> </p><br><br>");
        }
        TearDown();
    }
}

// Section tables keep their title and heading rows when they list nothing;
// a section table's rows are those of its memory only.
TEST_F(ConfirmReport, SectionTablesWithoutSections)
{
    const std::string otpTitle = "<tr class=\"sect_title\"><td colspan=\"8\">Section List of OTP</td></tr>";
    const std::string flashTitle = "<tr class=\"sect_title\"><td colspan=\"8\">Section List of Flash</td></tr>";
    struct Case {
        bool brisk;
        std::vector<TSectLocation> sections;
        std::string title; // the table whose rows follow
        int rows;          // section rows after its heading
    };
    const Case cases[] = {
        {false, {}, "<tr class=\"sect_title\"><td colspan=\"8\">Section Table</td></tr>", 0},
        {true, {slOTP, slOTP}, otpTitle, 2},
        {true, {slOTP, slOTP}, flashTitle, 0},
        {true, {slFlash}, otpTitle, 0},
        {true, {slFlash}, flashTitle, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " " + std::to_string(c.sections.size()));
        Start(c.brisk);
        PlayMode = pmH1W;
        for (size_t i = 0; i < c.sections.size(); ++i)
            AddWav(stAD4, "s" + std::to_string(i) + ".wav", 7813, 1, c.sections[i]);
        if (c.brisk)
            ConfirmFileBrisk.Save(Report().string());
        else
            ConfirmFile.Save(Report().string());
        const V lines = FileLines(Report());
        const auto title = std::find(lines.begin(), lines.end(), c.title);
        ASSERT_NE(title, lines.end());
        ASSERT_LT(title + 2 + c.rows, lines.end());
        EXPECT_EQ(title[1].rfind("<tr  class=\"sect_h\">", 0), 0u);
        for (int r = 0; r < c.rows; ++r)
            EXPECT_EQ(title[2 + r].rfind("<tr><td> ", 0), 0u) << title[2 + r];
        EXPECT_EQ(title[2 + c.rows], "</table>");
        TearDown();
    }
}

TEST_F(ConfirmReport, ToolsTextAndUnwritableFile)
{
    // Without a "company" text the Brisk tools text begins with a blank,
    // which the cell does not show.
    Start(true);
    MsgMap.Texts["company"] = "";
    ConfirmEnv.ToolName = "Q7Brisk";
    ConfirmFileBrisk.Save(Report().string());
    V lines = FileLines(Report());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "<tr><td> Tools</td><td> Q7Brisk Version : V1.14</td></tr>"), 1);
    TearDown();

    // The customer edition's tools text, with no tool name set.
    Start(false);
    ConfirmFile.Save(Report().string());
    lines = FileLines(Report());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "<tr><td> Tools</td><td> OSTREL  Version : V1.14</td></tr>"),
              1);

    // A report that cannot be written is an error with the file's name.
    const std::string bad = (proj_ / "missing" / "demo.htm").string();
    EXPECT_NE(Thrown([&] { ConfirmFile.Save(bad); }).find(bad), std::string::npos);
    EXPECT_NE(Thrown([&] { ConfirmFileBrisk.Save(bad); }).find(bad), std::string::npos);
}

// A project whose names hold the characters of the row notation and of
// HTML, an unset firmware value and a very long name: the report is whole,
// parses strictly and shows every name as text.
TEST_F(ConfirmReport, NamesAreTextOfTheReport)
{
    const fs::path python = "/usr/bin/python3";
    ASSERT_TRUE(fs::exists(python)) << "python3 checks the report's HTML";
    const std::string script = R"PY(
import sys
from html.parser import HTMLParser
VOID = {"meta", "img", "br", "hr"}
KNOWN = {"html", "head", "title", "meta", "style", "body", "div", "img", "table", "tr", "td", "p", "br",
         "hr", "h1", "font"}
class Strict(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors, self.text = [], [], []
    def handle_starttag(self, tag, attrs):
        if tag not in KNOWN:
            self.errors.append("element <%s>" % tag)
        if tag not in VOID:
            self.stack.append(tag)
    def handle_startendtag(self, tag, attrs):
        self.errors.append("self-closing <%s/>" % tag)
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("</%s> closes %s" % (tag, self.stack[-1:] or "nothing"))
        else:
            self.stack.pop()
    def handle_data(self, data):
        self.text.append(data)
with open(sys.argv[1], encoding="utf-8-sig", errors="strict", newline="") as f:
    doc = f.read()
p = Strict()
p.feed(doc)
p.close()
if p.stack != ["html"]:
    p.errors.append("left open: %s" % p.stack)
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write("\n".join(p.errors) + "\n--text--\n" + "".join(p.text))
)PY";
    const fs::path scriptFile = proj_ / "check.py";
    testutil::WriteText(scriptFile, script);

    const std::string odd = "a#b|<c>&.wav";
    const std::string longName = std::string(240, 'x') + ".wav";
    for (bool brisk : {false, true}) {
        SCOPED_TRACE(brisk ? "Brisk" : "customer");
        Start(brisk);
        PlayMode = pmH1W;
        SetPins({{"IO Pins", 0}, {"I/O", 1}}, {{"P00", 1, fnRx}, {"P01", 0, fnBusyH}});
        TSect* a = AddWav(stAD4, odd, 7813, 3);
        TSect* b = AddWav(stAD4, longName, 7813, 3);
        TriggerTab.AddPowerOn();
        TTrigger* t = TriggerTab.AddTrigger();
        TGroupQ7* g = t->AddGroup();
        g->SwIdx = 1;
        AddStep(g, b);
        AddStep(g, a);
        Project.FilePath = (proj_ / "p#1|x&<y>.kl63").string();
        Project.CodeInfo = {"", "", "", "", "", ""};
        ConfirmEnv.ToolName = "<b>";
        RegWriteMakerString("VIQ", "FW", "");
        testutil::WriteText(app_ / "VIQA" / "error.dmp", "</td></tr></table><script>x</script>\r\n");
        TConfirmReport& report = brisk ? static_cast<TConfirmReport&>(ConfirmFileBrisk) : ConfirmFile;
        report.ErrorCount = 1;
        if (brisk)
            ASSERT_NO_THROW(ConfirmFileBrisk.Save(Report().string()));
        else
            ASSERT_NO_THROW(ConfirmFile.Save(Report().string()));

        const fs::path result = proj_ / "result.txt";
        fs::remove(result);
        int exitCode = -1;
        ASSERT_TRUE(RunProgramEx(python.string(),
                                 QuotePath(scriptFile.string()) + " " + QuotePath(Report().string()) + " " +
                                     QuotePath(result.string()),
                                 exitCode, true, true));
        EXPECT_EQ(exitCode, 0);
        const std::string out = testutil::ReadText(result);
        const size_t split = out.find("\n--text--\n");
        ASSERT_NE(split, std::string::npos) << out;
        EXPECT_EQ(out.substr(0, split), "") << "parse errors";
        const std::string text = out.substr(split + 10);
        const std::string em = "\xE2\x80\x83"; // the listing's em spaces as text
        EXPECT_NE(text.find(" " + odd), std::string::npos);
        EXPECT_NE(text.find(" " + (proj_ / odd).string()), std::string::npos);
        EXPECT_NE(text.find(" " + Project.FilePath), std::string::npos);
        EXPECT_NE(text.find("<b> Version : V1.14"), std::string::npos);
        // Listing lines are whole, however long the name.
        const std::string word = brisk ? " Play(\"" : " Voice(\"";
        EXPECT_NE(text.find(em + em + em + word + longName + "\",7813 Hz)" + em + em + em + word + odd + "\",7813 Hz)"),
                  std::string::npos);
        EXPECT_NE(text.find("</td></tr></table><script>x</script>"), std::string::npos);
        // The firmware row is there, with an empty value.
        const V lines = FileLines(Report());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "<tr><td> Firmware</td><td> </td></tr>"), 1);
        TearDown();
    }
}

} // namespace
