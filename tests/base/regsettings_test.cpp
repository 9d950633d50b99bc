#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/regsettings.h"
#include "common/testutil.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

class RegSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { CompanyKey = "TestCo"; }
    void TearDown() override { ResetAppNames(); }

    platform::TRegValue Stored(const std::string& key, const std::string& name) {
        return platform::RegStoreRead(key, name);
    }

    testutil::PrivateRegistry reg_;
};

// A program that records its arguments, one "|" after each, in "<itself>.args".
std::string MakeArgsRecorder(const fs::path& dir, const std::string& name) {
    fs::path p = dir / name;
    testutil::WriteText(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$0.tmp\"\n"
                           "mv \"$0.tmp\" \"$0.args\"\n");
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
}

// Waits for a file a program that was not waited for writes.
std::string WaitForText(const fs::path& p) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(p) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(p) ? testutil::ReadText(p) : "<none>";
}

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(RegistryPaths, SplitMovesSubkeysOfTheValuePathIntoTheSection) {
    struct Case { const char* section; const char* name; const char* outSection; const char* outName; } cases[] = {
        {"App", "History Lists\\ReOpen\\Count", "App\\History Lists\\ReOpen", "Count"},
        {"App", "Count", "App", "Count"},
        {"App", "\\Count", "App", "\\Count"},
        {"App", "a\\", "App\\a", ""},
        {"", "ReOpen\\item3", "\\ReOpen", "item3"},
    };
    for (const auto& c : cases) {
        UnicodeString s = c.section, n = c.name;
        SplitRegistryPath(s, n);
        EXPECT_EQ(s, c.outSection) << c.name;
        EXPECT_EQ(n, c.outName) << c.name;
    }
}

TEST_F(RegSettingsTest, MissingValuesReadAsTheDefault) {
    EXPECT_EQ(RegReadAppString("kL63WCompiler", "PrjPath", "dflt"), "dflt");
    EXPECT_EQ(RegReadAppInt("Q7Brisk", "History Lists\\ReOpen\\Count", 8), 8);
    EXPECT_EQ(RegReadMakerString("VIQ", "Message", ""), "");
    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), -1);
    EXPECT_EQ(RegReadInt("Corvex", "ferrow", "Ready", 5), 5);
}

TEST_F(RegSettingsTest, ValuesLandUnderTheirKeysWithTheirTypes) {
    RegWriteAppString("kL63WCompiler", "PrjPath", "/p/x.prj");
    RegWriteAppInt("Q7Brisk", "History Lists\\ReOpen\\Count", 3);
    RegWriteMakerInt("VIQ", "Percent", 0);
    RegWriteMakerString("SRC", "sSrcPath", "/w/a.wav");

    EXPECT_EQ(Stored("Software\\TestCo\\kL63WCompiler", "PrjPath").Text, "/p/x.prj");
    EXPECT_EQ(Stored("Software\\TestCo\\Q7Brisk\\History Lists\\ReOpen", "Count").Type, platform::TRegValueType::Int);
    EXPECT_EQ(Stored("Software\\Corvex\\VIQ", "Percent").Type, platform::TRegValueType::Int);
    EXPECT_EQ(Stored("Software\\Corvex\\SRC", "sSrcPath").Text, "/w/a.wav");

    EXPECT_EQ(RegReadAppInt("q7brisk\\HISTORY LISTS", "reopen\\count", 0), 3);
    EXPECT_EQ(RegReadInt("corvex", "viq", "PERCENT", 9), 0);
    EXPECT_EQ(RegReadAppString("KL63WCOMPILER", "prjpath", ""), "/p/x.prj");
    // A text read of an integer gives its decimal text.
    EXPECT_EQ(RegReadMakerString("VIQ", "Percent", "d"), "0");
}

TEST_F(RegSettingsTest, IntegersReadFromTextAreDecimalOrTheDefault) {
    struct Case { const char* text; int expected; } cases[] = {
        {"12", 12}, {"-5", -5}, {"+7", 7}, {"x", 77}, {"", 77}, {"12 ", 77}, {"0x10", 77}, {"99999999999", 77},
    };
    for (const auto& c : cases) {
        RegWriteMakerString("VIQ", "ErrorCnt", c.text);
        EXPECT_EQ(RegReadMakerInt("VIQ", "ErrorCnt", 77), c.expected) << c.text;
    }
}

TEST_F(RegSettingsTest, AnIntegerWrittenOverATextKeepsTheTextType) {
    RegWriteMakerString("VIQ", "Ready", "1");
    RegWriteMakerInt("VIQ", "Ready", 2);
    auto v = Stored("Software\\Corvex\\VIQ", "Ready");
    EXPECT_EQ(v.Type, platform::TRegValueType::Text);
    EXPECT_EQ(v.Text, "2");
    EXPECT_EQ(RegReadMakerInt("VIQ", "Ready", 0), 2);

    RegWriteAppInt("S", "N", 4);
    RegWriteAppString("S", "N", "four");
    EXPECT_EQ(RegReadAppString("S", "N", ""), "four");
}

TEST_F(RegSettingsTest, ErasingASectionRemovesItsWholeSubtreeOnly) {
    RegWriteAppInt("Q7Brisk", "History Lists\\ReOpen\\Count", 2);
    RegWriteAppString("Q7Brisk", "History Lists\\ReOpen\\item0", "/a.prj");
    RegWriteAppString("Q7Brisk\\History Lists\\ReOpen\\Sub", "x", "y");
    RegWriteAppString("Q7Brisk", "History Lists\\Other", "keep");
    RegWriteAppString("Q7Brisk", "PrjPath", "keep");

    RegEraseAppSection("Q7Brisk", "History Lists\\ReOpen");
    EXPECT_EQ(RegReadAppInt("Q7Brisk", "History Lists\\ReOpen\\Count", -1), -1);
    EXPECT_EQ(RegReadAppString("Q7Brisk", "History Lists\\ReOpen\\item0", "none"), "none");
    EXPECT_EQ(RegReadAppString("Q7Brisk\\History Lists\\ReOpen\\Sub", "x", "none"), "none");
    EXPECT_EQ(RegReadAppString("Q7Brisk", "History Lists\\Other", ""), "keep");

    // Without a subkey nothing is erased, least of all the company key.
    RegEraseAppSection("", "");
    RegEraseAppSection("\\", "");
    EXPECT_EQ(RegReadAppString("Q7Brisk", "PrjPath", ""), "keep");
    RegEraseAppSection("Q7Brisk", "");
    EXPECT_EQ(RegReadAppString("Q7Brisk", "PrjPath", ""), "");
}

TEST_F(RegSettingsTest, DeletingAMakerValueLeavesTheOthers) {
    RegWriteMakerString("SRC", "Result", "ok");
    RegWriteMakerInt("SRC", "ErrCnt", 0);
    RegDeleteMakerValue("SRC", "RESULT");
    RegDeleteMakerValue("SRC", "Missing");
    EXPECT_EQ(RegReadMakerString("SRC", "Result", "gone"), "gone");
    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0);
}

TEST_F(RegSettingsTest, AWriteThatCannotCreateItsKeyRaises) {
    testutil::TempDir dir;
    testutil::WriteText(dir / "file", "");
    testutil::ScopedEnv root("KL63_REGISTRY_ROOT", (dir / "file").string().c_str());
    EXPECT_EQ(ErrorOf([] { RegWriteMakerInt("VIQ", "Percent", 0); }).rfind("Failed to create key Software\\Corvex\\VIQ", 0), 0u);
    EXPECT_EQ(RegReadMakerInt("VIQ", "Percent", 4), 4);
}

TEST(ArgumentText, SplitsAtBlanksOutsideQuotes) {
    struct Case { const char* text; std::vector<std::string> args; } cases[] = {
        {"", {}},
        {"   ", {}},
        {"\"/p/a b.qs\"", {"/p/a b.qs"}},
        {"/auto /mode:advanced /target:Q7TR41K /rom:\"/p/my rom.rom\" /freqtest:2.0~-2.0",
         {"/auto", "/mode:advanced", "/target:Q7TR41K", "/rom:/p/my rom.rom", "/freqtest:2.0~-2.0"}},
        {"/mode:advanced /target:Q7TR41F  /rom:\"/p/a.rom\" /flash:\"/p/a.flash\" /eraseflash ",
         {"/mode:advanced", "/target:Q7TR41F", "/rom:/p/a.rom", "/flash:/p/a.flash", "/eraseflash"}},
        {"\"\" x", {"", "x"}},
        {"a\\b\\ \"c\\\"", {"a\\b\\", "c\\"}},
        {"\t'x y'", {"'x", "y'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitArgumentText(c.text), c.args) << c.text;
}

TEST(ArgumentText, QuotePathRefusesWhatWouldSplitIntoMoreArguments) {
    EXPECT_EQ(QuotePath("/p/a b.rom"), "\"/p/a b.rom\"");
    for (const char* bad : {"/p/a\" /eraseflash \"b.rom", "/p/a\nb.rom", "/p/a\rb.rom"})
        EXPECT_NE(ErrorOf([&] { QuotePath(bad); }).find("double quote or a line break"), std::string::npos) << bad;
}

TEST(RunProgram, ExitCodesWaitedNotWaitedAndMissing) {
    int code = 12345;
    EXPECT_TRUE(RunProgramEx("/bin/sh", "-c \"exit 3\"", code, true, true));
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(RunProgramEx("\"/bin/sh\"", "-c \"kill -9 $$\"", code, true, true));
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(RunProgramEx("/bin/sh", "-c \"exit 3\"", code, false, false));
    EXPECT_EQ(code, STILL_ACTIVE_EXIT_CODE);

    code = 12345;
    EXPECT_FALSE(RunProgramEx("/nonexistent/VIQA\\vresm.exe", "", code, true, true));
    EXPECT_EQ(code, 12345);
    EXPECT_FALSE(RunProgram("/nonexistent/x", "", false, true));
}

TEST(RunProgram, WaitingReturnsOnlyAfterTheProgramEnded) {
    testutil::TempDir dir;
    std::string done = (dir / "done").string();
    EXPECT_TRUE(RunProgram("/bin/sh", "-c \"sleep 0.3; echo x > '" + done + "'\"", true, true));
    EXPECT_TRUE(fs::exists(done));
}

TEST(RunProgram, ProgramPathsInTheOriginalFormAreMappedAndArgumentsArriveWhole) {
    testutil::TempDir dir;
    std::string tool = MakeArgsRecorder(dir.path(), "vresm");
    int code = -2;
    ASSERT_TRUE(RunProgramEx("\"" + dir.str() + "\\vresm.exe\"", "/rom:\"/p/my rom.rom\" x", code, true, true));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testutil::ReadText(tool + ".args"), "/rom:/p/my rom.rom|x|");

    for (const std::string& bad : {"\"" + tool + "\" -x\"", "\"" + tool, tool + "\"x", tool + "\n"})
        EXPECT_THROW(RunProgramEx(bad, "", code, true, true), Exception) << bad;
    EXPECT_THROW(RunProgramEx(tool, "a\nb", code, true, true), Exception);
}

TEST_F(RegSettingsTest, HandOffToAMissingProgramWritesNothing) {
    testutil::TempDir dir;
    EXPECT_FALSE(CallSiblingProgram((dir / "Writer" / "CorvexWriterV5.exe").string(), "/rom:\"/p/a.rom\""));
    EXPECT_FALSE(CallSiblingProgram("\"" + dir.str() + "\"", "x")); // a folder is no program
    EXPECT_FALSE(fs::exists(reg_.path() / "k.software" / "k.testco"));
}

TEST_F(RegSettingsTest, HandOffRecordsTheCallerAndStartsTheProgram) {
    testutil::TempDir dir;
    std::string tool = MakeArgsRecorder(dir.path(), "CorvexWriterV5");
    std::string text = "/mode:otp /target:Q7TR41K /rom:\"/p/a b.rom\" /eraseflash ";
    ASSERT_TRUE(CallSiblingProgram("\"" + dir.str() + "\\CorvexWriterV5.exe\"", text));

    std::error_code ec;
    EXPECT_EQ(RegReadAppString("CorvexWriterV5", "Caller", ""), fs::read_symlink("/proc/self/exe", ec).string());
    EXPECT_EQ(RegReadAppString("CorvexWriterV5", "Caller-Open", ""), text);
    auto callTime = Stored("Software\\TestCo\\CorvexWriterV5", "Call-Time");
    EXPECT_EQ(callTime.Type, platform::TRegValueType::Text);
    EXPECT_EQ(callTime.Text, "");
    EXPECT_EQ(WaitForText(tool + ".args"), "/mode:otp|/target:Q7TR41K|/rom:/p/a b.rom|/eraseflash|");
}

TEST_F(RegSettingsTest, HandOffToAProgramThatCannotStartAnswersFalse) {
    testutil::TempDir dir;
    testutil::WriteText(dir / "Tool.v2.bin", "not a program");
    EXPECT_FALSE(CallSiblingProgram((dir / "Tool.v2.bin").string(), "x"));
    // The section is named after the file name up to its first ".".
    EXPECT_EQ(RegReadAppString("Tool", "Caller-Open", ""), "x");
}

TEST(RunProgram, AProgramFolderWithABackslashInItsPathStillStarts) {
    testutil::TempDir dir;
    const fs::path app = dir / "my\\apps" / "kL63";
    fs::create_directories(app / "VIQA");
    MakeArgsRecorder(app / "VIQA", "vresm");
    const UnicodeString saved = AppDir;
    AppDir = app.string() + "/";
    int code = -2;
    // The program names the file in the original's form below its folder.
    const bool started = RunProgramEx(QuotePath(AppDir + "VIQA\\vresm.exe"), "x", code, true, true);
    bool timedOut = true;
    const bool startedFor = RunProgramFor(QuotePath(AppDir + "VIQA\\vresm.exe"), "y", 60000, code, timedOut);
    AppDir = saved;
    EXPECT_TRUE(started);
    EXPECT_TRUE(startedFor);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testutil::ReadText(app / "VIQA" / "vresm.args"), "y|");
}
