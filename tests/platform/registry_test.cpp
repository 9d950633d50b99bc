#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/testutil.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

std::string ReadText(const std::string& key, const std::string& name) {
    TRegValue v = RegStoreRead(key, name);
    return v.Type == TRegValueType::Text ? v.Text : "<not text>";
}

} // namespace

TEST(RegistryStore, RootFolderComesFromTheEnvironment) {
    struct Case { const char* root; const char* xdg; const char* home; std::string expected; } cases[] = {
        {"/r/oot", "/x", "/h", "/r/oot"},
        {nullptr, "/x", "/h", "/x/kL63/registry"},
        {"", "/x", "/h", "/x/kL63/registry"},
        {nullptr, nullptr, "/h", "/h/.config/kL63/registry"},
        {nullptr, "relative", "/h", "/h/.config/kL63/registry"},
    };
    for (const auto& c : cases) {
        testutil::ScopedEnv r("KL63_REGISTRY_ROOT", c.root), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(RegistryRootFolder(), c.expected);
    }
}

TEST(RegistryStore, KeyPathsDropEmptyParts) {
    EXPECT_EQ(SplitKeyPath("Software\\Corvex\\VIQ"), (std::vector<std::string>{"Software", "Corvex", "VIQ"}));
    EXPECT_EQ(SplitKeyPath("\\a\\\\b\\"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitKeyPath("").empty());
}

TEST(RegistryStore, ValuesKeepTheirTypeAndNamesIgnoreCase) {
    testutil::PrivateRegistry reg;
    const std::string key = "Software\\Corvex\\SRC";
    EXPECT_EQ(RegStoreRead(key, "ErrCnt").Type, TRegValueType::Missing);

    ASSERT_TRUE(RegStoreWriteText(key, "sSrcPath", "/a b/c.wav"));
    ASSERT_TRUE(RegStoreWriteInt("SOFTWARE\\corvex\\src", "SampleRate", -12000));
    EXPECT_EQ(ReadText("software\\CORVEX\\Src", "SSRCPATH"), "/a b/c.wav");
    TRegValue v = RegStoreRead(key, "samplerate");
    EXPECT_EQ(v.Type, TRegValueType::Int);
    EXPECT_EQ(v.Int, -12000);

    // An integer over a text stays text; a text over an integer becomes text.
    ASSERT_TRUE(RegStoreWriteInt(key, "SSRCPATH", 42));
    EXPECT_EQ(ReadText(key, "sSrcPath"), "42");
    ASSERT_TRUE(RegStoreWriteText(key, "SampleRate", "x"));
    EXPECT_EQ(ReadText(key, "SampleRate"), "x");

    // The spelling of the first write is what lies in the store.
    std::string file = (reg.path() / "k.software" / "k.corvex" / "k.src" / "v.ssrcpath").string();
    EXPECT_EQ(testutil::ReadText(file), "sz\nsSrcPath\n42");
}

TEST(RegistryStore, AnyNameStaysInsideItsKey) {
    testutil::PrivateRegistry reg;
    const std::string names[] = {"", ".", "..", "a/b", "../../x", "%41", "A", "Caller-Open", "item3",
                                 "History Lists", "\xC3\xA4", "\xC3\x84"};
    for (size_t i = 0; i < std::size(names); ++i) ASSERT_TRUE(RegStoreWriteInt("K", names[i], static_cast<int>(i)));
    for (size_t i = 0; i < std::size(names); ++i) {
        TRegValue v = RegStoreRead("K", names[i]);
        EXPECT_EQ(v.Type, TRegValueType::Int) << names[i];
        EXPECT_EQ(v.Int, static_cast<int>(i)) << names[i];
    }
    // Everything was written below the root, in the one key folder.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(reg.path())) files += e.is_regular_file();
    EXPECT_EQ(files, std::size(names) + 1); // the values and the key's spelling
    EXPECT_FALSE(fs::exists(reg.path().parent_path() / "x"));
}

TEST(RegistryStore, DeletingValuesAndKeys) {
    testutil::PrivateRegistry reg;
    ASSERT_TRUE(RegStoreWriteInt("App\\History Lists\\ReOpen", "Count", 2));
    ASSERT_TRUE(RegStoreWriteText("App\\History Lists\\ReOpen\\Deeper", "item0", "x"));
    ASSERT_TRUE(RegStoreWriteText("App\\History Lists", "Keep", "y"));

    EXPECT_TRUE(RegStoreDeleteValue("app\\history lists", "KEEP"));
    EXPECT_FALSE(RegStoreDeleteValue("app\\history lists", "KEEP"));
    ASSERT_TRUE(RegStoreWriteText("App\\History Lists", "Keep", "y"));

    EXPECT_TRUE(RegStoreDeleteKey("APP\\history lists\\reopen"));
    EXPECT_FALSE(RegStoreDeleteKey("App\\History Lists\\ReOpen"));
    EXPECT_EQ(RegStoreRead("App\\History Lists\\ReOpen", "Count").Type, TRegValueType::Missing);
    EXPECT_EQ(RegStoreRead("App\\History Lists\\ReOpen\\Deeper", "item0").Type, TRegValueType::Missing);
    EXPECT_EQ(ReadText("App\\History Lists", "Keep"), "y");

    // The root is never deleted.
    EXPECT_FALSE(RegStoreDeleteKey("\\"));
    EXPECT_EQ(ReadText("App\\History Lists", "Keep"), "y");
}

// A key's values are listed by the names they were first written with;
// subkeys, files that are no values and a missing key list nothing.
TEST(RegistryStore, ValueNamesAreListedAsFirstWritten) {
    testutil::PrivateRegistry reg;
    EXPECT_TRUE(RegStoreValueNames("Software\\Corvex\\ferrow").empty());
    ASSERT_TRUE(RegStoreWriteText("Software\\Corvex\\ferrow", "Outcome.ab-1", "0;done"));
    ASSERT_TRUE(RegStoreWriteInt("Software\\Corvex\\ferrow", "Ready", 2));
    ASSERT_TRUE(RegStoreWriteText("Software\\Corvex\\ferrow", "READY", "1"));
    ASSERT_TRUE(RegStoreWriteText("Software\\Corvex\\ferrow\\Sub", "Inner", "x"));
    const fs::path folder = reg.path() / "k.software" / "k.corvex" / "k.ferrow";
    testutil::WriteText(folder / "v.stray", "no value file");
    std::vector<std::string> names = RegStoreValueNames("software\\corvex\\FERROW");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Outcome.ab-1", "Ready"}));
    EXPECT_EQ(RegStoreValueNames("Software\\Corvex\\ferrow", 1).size(), 1u);
}

TEST(RegistryStore, BadStoreContentsAndFailedWritesAreReported) {
    testutil::PrivateRegistry reg;
    ASSERT_TRUE(RegStoreWriteInt("K", "Good", 1));
    fs::path key = reg.path() / "k.k";
    struct Case { const char* file; std::string content; } cases[] = {
        {"v.notag", "no line breaks"},
        {"v.badtag", "qword\nbadtag\n1"},
        {"v.badint", "dword\nbadint\n12x"},
        {"v.bigint", "dword\nbigint\n4294967296"},
    };
    for (const auto& c : cases) {
        testutil::WriteText(key / c.file, c.content);
        std::string error;
        std::string name = std::string(c.file).substr(2);
        EXPECT_EQ(RegStoreRead("K", name, &error).Type, TRegValueType::Missing) << c.file;
        EXPECT_NE(error.find("not a valid value file"), std::string::npos) << c.file;
    }
    // A special file in the store must not make a read hang.
    ASSERT_EQ(mkfifo((key / "v.fifo").c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(RegStoreRead("K", "fifo", &error).Type, TRegValueType::Missing);
    EXPECT_FALSE(error.empty());

    // A key whose folder is taken by a file cannot be created.
    testutil::WriteText(key / "k.sub", "");
    EXPECT_FALSE(RegStoreWriteText("K\\Sub", "x", "1", &error));
    EXPECT_EQ(error.rfind("Failed to create key K\\Sub", 0), 0u) << error;

    EXPECT_FALSE(RegStoreWriteText("K", std::string(300, 'n'), "1", &error));
    EXPECT_FALSE(RegStoreWriteText("K", "line\nbreak", "1", &error));
    EXPECT_EQ(RegStoreRead("K", "Good").Int, 1);
}

// A second process writes one value of a key many times while this one
// writes another value of the same key: every read must see a whole value,
// and neither process may lose an update.
TEST(RegistryStore, TwoProcessesWritingOneKeyNeverTearOrLoseValues) {
    testutil::PrivateRegistry reg;
    const std::string key = "Software\\Corvex\\ferrow";
    const int rounds = 30;
    std::string tool = (testutil::AppDir() / "kl63reg").string();
    ASSERT_TRUE(fs::exists(tool)) << tool;
    std::string script = "i=1; while [ $i -le " + std::to_string(rounds) +
                         " ]; do \"$0\" setint 'Software\\Corvex\\ferrow' Progress $i || exit 9; i=$((i+1)); done";
    std::string error;
    pid_t pid = StartProcess("/bin/sh", {"-c", script, tool}, &error);
    ASSERT_GT(pid, 0) << error;

    auto start = std::chrono::steady_clock::now();
    int last = 0, mine = 0;
    while (last < rounds && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        ++mine;
        ASSERT_TRUE(RegStoreWriteInt(key, "Cancel", mine, &error)) << error;
        error.clear();
        TRegValue child = RegStoreRead(key, "Progress", &error);
        ASSERT_TRUE(error.empty()) << error;
        if (child.Type != TRegValueType::Missing) {
            ASSERT_EQ(child.Type, TRegValueType::Int);
            ASSERT_GE(child.Int, last);
            ASSERT_LE(child.Int, rounds);
            last = child.Int;
        }
        ASSERT_EQ(RegStoreRead(key, "Cancel").Int, mine);
    }
    EXPECT_EQ(WaitProcess(pid), 0);
    EXPECT_EQ(RegStoreRead(key, "Progress").Int, rounds);
    EXPECT_EQ(RegStoreRead(key, "Cancel").Int, mine);
    EXPECT_GT(mine, 1);
}

TEST(RegistryStore, WritesRemoveWhatKilledWritesLeftBehind) {
    testutil::PrivateRegistry reg;
    // A process that has ended: its number names nobody now.
    const pid_t gone = StartProcess("/bin/true", {});
    ASSERT_GT(gone, 0);
    ASSERT_EQ(WaitProcess(gone), 0);
    const fs::path key = reg.path() / "k.leftovers";
    fs::create_directories(key);
    const std::string dead = "t." + std::to_string(gone) + ".0.12345";
    const std::string deadKey = "t." + std::to_string(gone) + ".1.777";
    const std::string live = "t." + std::to_string(getppid()) + ".0.1";
    testutil::WriteText(key / dead, "sz\nx\nhalf");
    fs::create_directories(key / deadKey / "k.sub"); // a key deletion cut short
    testutil::WriteText(key / live, "sz\nx\nbeing written");
    testutil::WriteText(key / "t.notapid", "someone's");

    ASSERT_TRUE(RegStoreWriteText("Leftovers", "Value", "v"));
    EXPECT_FALSE(fs::exists(key / dead));
    EXPECT_FALSE(fs::exists(key / deadKey));
    EXPECT_TRUE(fs::exists(key / live));
    EXPECT_TRUE(fs::exists(key / "t.notapid"));
    EXPECT_EQ(ReadText("Leftovers", "Value"), "v");
}

TEST(RegistryStore, WithoutAHomeTheStoreIsAFolderOfTheUserAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a home";
    // A user without a passwd entry and without HOME, as in a bare container.
    // The store's fallback is a fixed name in /tmp: the user is one of this
    // process alone, so another copy of the suite running this test at the
    // same time uses another name.
    const uid_t uid = static_cast<uid_t>(2000000 + ::getpid());
    const std::string base = "/tmp/kL63-" + std::to_string(uid);
    std::error_code ec;
    fs::remove_all(base, ec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("KL63_REGISTRY_ROOT");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("HOME");
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(10);
        if (RegistryRootFolder() != base + "/registry") ::_exit(11);
        if (!RegStoreWriteText("K", "V", "mine")) ::_exit(12);
        ::_exit(ReadText("K", "V") == "mine" ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(base.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 077, 0u);
    fs::remove_all(base, ec);

    // Another user's folder at that name is never used.
    fs::create_directories(base + "/registry");
    ::chmod(base.c_str(), 0777);
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        ::unsetenv("KL63_REGISTRY_ROOT");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("HOME");
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(10);
        ::_exit(RegStoreWriteText("K", "V", "mine") ? 14 : 0);
    }
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_empty(base + "/registry"));
    fs::remove_all(base, ec);
}
