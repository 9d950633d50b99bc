// Start-up of the model from a program folder made by each test: message map,
// names, edition, codec names, project node name, chip body reset, TEMP
// emptying; the UI profile and the install language.
#include "project/global.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/cfgprofile.h"
#include "base/msgmap.h"
#include "base/utilities.h"
#include "common/testutil.h"
#include "project/awproject.h"
#include "project/projectfile.h"
#include "project/section.h"

namespace fs = std::filesystem;
using testutil::TempDir;

namespace {

// A message-map file whose 99-byte key block is all zeros, so the payload is
// the CSV text itself.
void WriteMap(const fs::path& appDir, const std::string& csv)
{
    fs::create_directories(appDir / "SYS");
    std::vector<uint8_t> bytes(99, 0);
    bytes.insert(bytes.end(), csv.begin(), csv.end());
    testutil::WriteBytes(appDir / "SYS" / "MsgMap.bin", bytes);
}

const char* kFullMap =
    "id,ostrelinc,corvex\r\n"
    "apname,Voice Bench,Brisk Bench\r\n"
    "company,acme,acmeB\r\n"
    "project.ext,.vbp,.vbq\r\n"
    "prj.root,VBProject,VBBrisk\r\n"
    "codec.ad5,ADPCM-5,AD5b\r\n"
    "codec.mute,Silence,MuteB\r\n";

struct StartupFixture : ::testing::Test {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> shown;

    void SetUp() override
    {
        StartupErrorHandler = [this](const UnicodeString& text, const UnicodeString& caption) {
            shown.emplace_back(text, caption);
        };
    }
    void TearDown() override
    {
        StartupErrorHandler = nullptr;
        ResetAppNames();
    }
    bool Start(const std::string& exeName = "kL63WCompiler")
    {
        return StartApplication((dir.path() / exeName).string());
    }
    // TEMP with a file, a nested folder with a file, and a link to a file
    // outside that must survive.
    fs::path FillTemp(const fs::path& outside)
    {
        const fs::path temp = dir / "TEMP";
        fs::create_directories(temp / "sub" / "deeper");
        testutil::WriteText(temp / "a.tmp.wav", "x");
        testutil::WriteText(temp / "sub" / "deeper" / "W00000001.bin", "y");
        testutil::WriteText(outside, "keep");
        fs::create_symlink(outside, temp / "link");
        return temp;
    }
};

TEST_F(StartupFixture, MapPresentSetsNamesAndPreparesTheModel)
{
    WriteMap(dir.path(), kFullMap);
    TempDir other;
    const fs::path temp = FillTemp(other / "precious.txt");
    Project.SetPartNo("Q7TR42K");
    Project.SetBody("kL63M2 - 16 Pin");

    ASSERT_TRUE(Start());

    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(Global.TerminateRequested);
    EXPECT_FALSE(IsBriskBuild);
    EXPECT_EQ(Global.AppDir, dir.str() + "/");
    EXPECT_EQ(AppDir, Global.AppDir);
    EXPECT_EQ(AppTitle, "Voice Bench");
    EXPECT_EQ(CompanyKey, "acme");
    EXPECT_EQ(ProjectExt, ".vbp");
    EXPECT_EQ(ProjectFile.RootName, "VBProject.V1");
    EXPECT_EQ(GetCodecName(stAD5), "ADPCM-5");
    EXPECT_EQ(GetCodecName(stMute), "Silence");
    EXPECT_EQ(GetLocationName(slFlash), "Flash");
    // The default body again.
    EXPECT_EQ(Project.PartNo, "Q7TR41K");
    EXPECT_EQ(Project.Body, "kL63M1 - 8 Pin");
    EXPECT_EQ(Project.IoCount, 4);

    // TEMP is emptied, files and folders, but stays; the link's target is
    // outside and untouched.
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_EQ(testutil::ReadText(other / "precious.txt"), "keep");
}

TEST_F(StartupFixture, MissingMapIsShownOnceAndStopsBeforeTheRest)
{
    TempDir other;
    const fs::path temp = FillTemp(other / "x.txt");
    ProjectFile.RootName = "Earlier.V1";

    EXPECT_FALSE(Start());

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "system map file not found !");
    EXPECT_EQ(shown[0].second, "kL63WCompiler");
    EXPECT_TRUE(Global.TerminateRequested);
    EXPECT_EQ(AppTitle, "kL63WCompiler");
    EXPECT_EQ(CompanyKey, "ostrelinc");
    EXPECT_EQ(ProjectExt, "");
    EXPECT_EQ(ProjectFile.RootName, "Earlier.V1");
    // The folder and program names are known before the map is read.
    EXPECT_EQ(Global.AppDir, dir.str() + "/");
    EXPECT_TRUE(fs::exists(temp / "a.tmp.wav"));
    EXPECT_TRUE(fs::exists(temp / "sub" / "deeper" / "W00000001.bin"));
}

TEST_F(StartupFixture, UnreadableMapsFailLikeAMissingOne)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"shorter than the key block", std::vector<uint8_t>(50, 0x41)},
        {"without the edition's column", [] {
             std::vector<uint8_t> b(99, 0);
             const std::string csv = "id,other\r\napname,x\r\n";
             b.insert(b.end(), csv.begin(), csv.end());
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        fs::create_directories(dir / "SYS");
        testutil::WriteBytes(dir / "SYS" / "MsgMap.bin", c.bytes);
        EXPECT_FALSE(Start());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, "system map file not found !");
        EXPECT_EQ(AppTitle, "kL63WCompiler");
    }
}

TEST_F(StartupFixture, MissingKeysGiveEmptyNames)
{
    WriteMap(dir.path(), "id,ostrelinc,corvex\r\ncodec.mute,Silence,MuteB\r\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(AppTitle, "");
    EXPECT_EQ(CompanyKey, "");
    EXPECT_EQ(ProjectExt, "");
    EXPECT_EQ(ProjectFile.RootName, ".V1");
    EXPECT_EQ(ProjectFile.BodyNodePath(), ".V1/");
}

TEST_F(StartupFixture, ExecutableNameChoosesEditionColumnAndProfile)
{
    WriteMap(dir.path(), kFullMap);
    testutil::WriteText(dir / "kL63Cfg.pro", "left=11\r\n");
    testutil::WriteText(dir / "Q7_Brisk.pro", "left=22\r\n");
    struct Case {
        const char* exe;
        bool brisk;
        const char* title;
        const char* root;
        int left;
    };
    const Case cases[] = {
        {"kL63WCompiler", false, "Voice Bench", "VBProject.V1", 11},
        {"Q7_Brisk", true, "Brisk Bench", "VBBrisk.V1", 22},
        {"q7_brisk.EXE", true, "Brisk Bench", "VBBrisk.V1", 22},
        {"Q7_Brisk2", false, "Voice Bench", "VBProject.V1", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        ASSERT_TRUE(Start(c.exe));
        EXPECT_EQ(IsBriskBuild, c.brisk);
        EXPECT_EQ(AppTitle, c.title);
        EXPECT_EQ(ProjectFile.RootName, c.root);
        EXPECT_EQ(Project.Body, c.brisk ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin");
        Global.LoadCfgProfile();
        EXPECT_EQ(CfgProfile.GetInt("left", 0), c.left);
    }
}

TEST_F(StartupFixture, MissingProfileLeavesItEmpty)
{
    WriteMap(dir.path(), kFullMap);
    ASSERT_TRUE(Start());
    CfgProfile.Items.clear();
    Global.LoadCfgProfile();
    EXPECT_FALSE(CfgProfile.Loaded);
    EXPECT_EQ(CfgProfile.GetInt("left", 7), 7);
}

TEST_F(StartupFixture, ShippedMapStartsTheNormalEdition)
{
    fs::create_directories(dir / "SYS");
    fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", dir / "SYS" / "MsgMap.bin");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(AppTitle.empty());
    EXPECT_FALSE(ProjectExt.empty());
    EXPECT_NE(ProjectFile.RootName, ".V1");
    EXPECT_FALSE(GetCodecName(stAD5).empty());
}

// Project files record this version; one at or below 1.0.0.0 (each part
// counted in 8 bits) would make every host-mode reload drop a command group.
TEST_F(StartupFixture, VersionIsAboveTheOldFileThreshold)
{
    WriteMap(dir.path(), kFullMap);
    ASSERT_TRUE(Start());
    const std::string& v = Global.Version;
    EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 3);
    EXPECT_GT(VersionTextToInt(v), 0x01000000u);
    // No part wraps when it is cut to 8 bits.
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = v.find('.', start);
        EXPECT_LE(std::stoi(v.substr(start, dot - start)), 255);
        start = dot + 1;
    }
}

TEST(InstallLanguage, LocaleNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "0804"}, {"zh_TW.UTF-8", "0404"}, {"zh_HK", "0C04"}, {"zh", "0804"},
        {"en_US.UTF-8", "0409"}, {"en_GB.ISO-8859-1", "0809"}, {"en", "0409"}, {"en_US@euro", "0409"},
        {"de_DE.UTF-8", ""},     {"C", ""},                    {"POSIX", ""}, {"", ""},
    };
    for (const auto& [locale, id] : cases)
        EXPECT_EQ(TGlobal::LanguageIdOfLocale(locale), id) << locale;
}

TEST(InstallLanguage, FirstSetVariableDecides)
{
    {
        testutil::ScopedEnv all("LC_ALL", "zh_TW.UTF-8");
        testutil::ScopedEnv messages("LC_MESSAGES", "en_US.UTF-8");
        testutil::ScopedEnv lang("LANG", "zh_CN.UTF-8");
        EXPECT_EQ(Global.GetInstallLanguage(), "0404");
    }
    {
        testutil::ScopedEnv all("LC_ALL", "");
        testutil::ScopedEnv messages("LC_MESSAGES", nullptr);
        testutil::ScopedEnv lang("LANG", "zh_CN.UTF-8");
        EXPECT_EQ(Global.GetInstallLanguage(), "0804");
    }
    {
        testutil::ScopedEnv all("LC_ALL", nullptr);
        testutil::ScopedEnv messages("LC_MESSAGES", nullptr);
        testutil::ScopedEnv lang("LANG", nullptr);
        EXPECT_EQ(Global.GetInstallLanguage(), "");
    }
}

} // namespace

TEST_F(StartupFixture, ALinkNamedTempIsReplacedNeverFollowed)
{
    WriteMap(dir.path(), kFullMap);
    TempDir other;
    testutil::WriteText(other / "precious.txt", "keep");
    fs::create_directories(other / "sub");
    testutil::WriteText(other / "sub" / "deeper.txt", "keep");
    fs::create_symlink(other.path(), dir / "TEMP");

    ASSERT_TRUE(Start());

    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(fs::is_symlink(dir / "TEMP"));
    EXPECT_TRUE(fs::is_directory(dir / "TEMP"));
    EXPECT_TRUE(fs::is_empty(dir / "TEMP"));
    EXPECT_EQ(testutil::ReadText(other / "precious.txt"), "keep");
    EXPECT_EQ(testutil::ReadText(other / "sub" / "deeper.txt"), "keep");
}

TEST_F(StartupFixture, SomethingElseNamedTempIsReportedAndLeftAlone)
{
    WriteMap(dir.path(), kFullMap);
    testutil::WriteText(dir / "TEMP", "a file of the user");
    ASSERT_TRUE(Start());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "\"" + dir.str() + "/TEMP\" is not a folder.");
    EXPECT_EQ(testutil::ReadText(dir / "TEMP"), "a file of the user");
}

TEST_F(StartupFixture, ASecondCopyLeavesTheWorkFilesOfARunningOneAlone)
{
    WriteMap(dir.path(), kFullMap);
    TempDir other;
    const fs::path temp = FillTemp(other / "x.txt");
    // Another running copy of the program holds the folder.
    const int running = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_SH), 0);

    ASSERT_TRUE(Start());
    EXPECT_TRUE(fs::exists(temp / "a.tmp.wav"));
    EXPECT_TRUE(fs::exists(temp / "sub" / "deeper" / "W00000001.bin"));
    // This copy holds the folder as well now: the other, ending and
    // starting again, must not empty it either.
    EXPECT_NE(::flock(running, LOCK_EX | LOCK_NB), 0);

    // Once the other copy has ended, the next start empties the folder.
    ::close(running);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(fs::is_empty(temp));
}
