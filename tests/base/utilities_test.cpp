#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "base/utilities.h"
#include "common/testutil.h"
#include "kl63_version.h"

namespace fs = std::filesystem;

TEST(Utilities, StrToIntAuto) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"123", 123}, {"0010", 10}, {"1e", 30}, {"ff", 255}, {"FF", 255}, {"0x10", 16}, {"0X1f", 31},
        {"10h", 16},  {"10H", 16},  {"1Fh", 31}, {"0", 0},    {"2147483647", INT32_MAX},
        // invalid texts, a decimal text beyond 32 bits among them
        {"-5", -1}, {"", -1}, {"0xzz", -1}, {"h", -1}, {"0x", -1}, {"12 ", -1}, {"1.5", -1}, {"2147483648", -1},
        {"99999999999", -1}, {"ffffffff", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToIntAuto(c.text), c.value) << '"' << c.text << '"';
}

TEST(Utilities, HexParsers) {
    struct Case {
        const char* text;
        int hex;   // HexToInt
        int affix; // HexAffixToInt
    } cases[] = {
        {"0x", 0, -1},          {"ffffffff", -1, -1}, {"1ffffffff", -1, -1}, {"123456789", 0x23456789, -1},
        {"0x1F", 31, 31},       {"1Fh", -1, 31},      {"", -1, -1},          {"g", -1, -1},
        {"abcDEF", 0xABCDEF, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexToInt(c.text), c.hex) << c.text;
        EXPECT_EQ(HexAffixToInt(c.text), c.affix) << c.text;
    }
}

TEST(Utilities, TextClassifiers) {
    struct Case {
        const char* text;
        bool decimal, isFloat, hex;
    } cases[] = {
        {"", false, false, false},     {"0123", true, true, true},    {"1.5", false, true, false},
        {".", false, true, false},     {"1.2.3", false, false, false}, {"aF09", false, false, true},
        {"-1", false, false, false},   {"1 ", false, false, false},   {"x", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDecimalText(c.text), c.decimal) << c.text;
        EXPECT_EQ(IsFloatText(c.text), c.isFloat) << c.text;
        EXPECT_EQ(IsHexText(c.text), c.hex) << c.text;
    }
}

TEST(Utilities, FormatThousands) {
    struct Case {
        int value;
        const char* text;
    } cases[] = {
        {0, "0"},           {999, "999"},           {1000, "1,000"},       {1234567, "1,234,567"},
        {-123, "-123"},     {-1234, "-1,234"},      {-100000, "-100,000"}, {INT32_MIN, "-2,147,483,648"},
        {123456, "123,456"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

TEST(Utilities, ParseHtmlColor) {
    struct Case {
        const char* text;
        uint32_t colour;
    } cases[] = {
        {"#FF8000", 0x0080FF}, {"#0000ff", 0xFF0000}, {"x123456", 0x563412},
        {"#FF80", 0xFFFFFF},   {"#GG0000", 0xFFFFFF}, {"#FF80000", 0xFFFFFF}, {"", 0xFFFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHtmlColor(c.text), c.colour) << c.text;
}

TEST(Utilities, VersionTextToInt) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1.2.3.4", 0x01020304}, {"1.2.3.300", 0x0102032C}, {"1.2.3", 0},  {"1.2.3.x", 0},
        {"", 0},                 {"1.2.3.4.5", 0},          {"1..3.4", 0}, {"10.0.255.1", 0x0A00FF01},
    };
    for (const auto& c : cases) EXPECT_EQ(VersionTextToInt(c.text), c.value) << c.text;
}

TEST(Utilities, SmallTextHelpers) {
    struct Case {
        const char* in;
        const char* out;
    } quotes[] = {{"\"a b\"", "a b"}, {"\"", "\""}, {"\"\"", ""}, {"\"a", "\"a"}, {"a\"", "a\""}};
    for (const auto& c : quotes) {
        UnicodeString s = c.in;
        EXPECT_EQ(StripQuotes(s), c.out) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }

    uint16_t v = 0x1234;
    SwapBytes16(v);
    EXPECT_EQ(v, 0x3412);

    char buf[4];
    EXPECT_TRUE(AnsiStringToBuffer(buf, sizeof buf, "abc"));
    EXPECT_STREQ(buf, "abc");
    EXPECT_FALSE(AnsiStringToBuffer(buf, sizeof buf, "abcd"));
    EXPECT_STREQ(buf, "abc");

    std::vector<UnicodeString> list = {"a", "b"};
    EXPECT_EQ(CopyStrings(list, list), 2); // appending a list to itself doubles it once
    EXPECT_EQ(list, (std::vector<UnicodeString>{"a", "b", "a", "b"}));
}

TEST(Utilities, RelativePaths) {
    testutil::TempDir dir;
    const std::string r = dir.str();
    fs::create_directories(dir / "a" / "b");
    const std::string base = r + "/a/b/p.prj";
    testutil::WriteText(base, "");

    struct Case {
        std::string target, stored;
    } cases[] = {
        {r + "/a/b/s/x.wav", ".\\s\\x.wav"},
        {r + "/a/b/x.wav", ".\\x.wav"},
        {r + "/a/c/x.wav", "..\\c\\x.wav"},
        {r + "/x.wav", "..\\..\\x.wav"},
        {r + "/A/b/x.wav", "..\\..\\A\\b\\x.wav"}, // names differ by case: different folders
        {"x.wav", "x.wav"},                        // nothing shared: kept as it is
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeRelativePath(base, c.target), c.stored) << c.target;
        if (!c.target.empty() && c.target[0] == '/') {
            EXPECT_EQ(ExpandRelativePath(base, c.stored), c.target) << c.stored;
        }
    }
    // Every absolute path round-trips, however little it shares with the base.
    for (std::string t : {std::string("/x.wav"), std::string("/usr/share/a b/x.wav"), r + "/a/b2/x.wav"})
        EXPECT_EQ(ExpandRelativePath(base, MakeRelativePath(base, t)), t) << t;
    // A base that is no existing file is taken as the folder itself.
    EXPECT_EQ(MakeRelativePath(r + "/a/", r + "/a/b/x.wav"), ".\\b\\x.wav");
}

TEST(Utilities, ExpandRelativePath) {
    const std::string base = "/h/a/b/p.prj";
    struct Case {
        const char* stored;
        const char* path;
    } cases[] = {
        {".\\s\\x.wav", "/h/a/b/s/x.wav"}, {"x.wav", "/h/a/b/x.wav"},       {"s/x.wav", "/h/a/b/s/x.wav"},
        {"..\\..\\x.wav", "/h/x.wav"},     {"../c/x.wav", "/h/a/c/x.wav"},   {"..\\..\\..\\..\\..\\x.wav", "/x.wav"},
        {"/w/x.wav", "/w/x.wav"},          {"\\w\\x.wav", "/w/x.wav"},       {"D:\\w\\x.wav", "D:\\w\\x.wav"},
        {"s.\\x.wav", "/h/a/b/s./x.wav"}, // a folder name that ends in "."
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandRelativePath(base, c.stored), c.path) << c.stored;
}

TEST(Utilities, MatchFileMask) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"noext", "*.*", true},   {"a.TXT", "*.txt", true},  {"a.txt.bak", "*.txt", false},
        {"ab", "a?", true},       {"a", "a?", false},        {"Q7_Brisk_UM12.en.pdf", "q7_brisk_um*.en.pdf", true},
        {"aXbXc", "a*b*c", true}, {"aXbXd", "a*b*c", false}, {"", "*", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchFileMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        f = dir.str() + "/TEMP";
        fs::create_directories(f + "/sub/deeper");
        fs::create_directories(dir / "outside");
        testutil::WriteText(f + "/b.txt", "12345");
        testutil::WriteText(f + "/A.wav", "");
        testutil::WriteText(f + "/noext", "");
        testutil::WriteText(f + "/sub/c.txt", "");
        testutil::WriteText(f + "/sub/deeper/d.TXT", "");
        testutil::WriteText(dir / "outside" / "keep.txt", "keep");
        fs::create_symlink(dir / "outside", f + "/sub/dirlink");
        fs::create_symlink(dir / "outside" / "keep.txt", f + "/filelink");
    }
    testutil::TempDir dir;
    std::string f;
};

TEST_F(FolderTest, Listing) {
    std::vector<UnicodeString> list;
    EXPECT_EQ(FindFiles(f + "/*.*", list, faAnyFile), 5);
    EXPECT_EQ(list, (std::vector<UnicodeString>{f + "/A.wav", f + "/b.txt", f + "/filelink", f + "/noext", f + "/sub"}));
    FindFiles(f + "/*.*", list, faDirectory);
    EXPECT_EQ(list, (std::vector<UnicodeString>{f + "/sub"}));
    FindFiles(f + "/*.TXT", list, faArchive);
    EXPECT_EQ(list, (std::vector<UnicodeString>{f + "/b.txt"}));
    EXPECT_EQ(FindFiles(f + "/none/*.*", list, faAnyFile), 0);

    // Files first, then each subfolder's; links are listed, not followed.
    EXPECT_EQ(FindFilesRecursive(f + "/*.txt", list), 3);
    EXPECT_EQ(list, (std::vector<UnicodeString>{f + "/b.txt", f + "/sub/c.txt", f + "/sub/deeper/d.TXT"}));
    FindFilesRecursive(f + "/*link", list);
    EXPECT_EQ(list, (std::vector<UnicodeString>{f + "/filelink", f + "/sub/dirlink"}));

    EXPECT_EQ(GetLastFileInFolder(f + "/*.*"), f + "/sub");
    EXPECT_EQ(GetLastFileInFolder(f + "/*.txt"), f + "/b.txt");
    EXPECT_EQ(GetLastFileInFolder(f + "/*.pdf"), "");
}

TEST_F(FolderTest, DeleteFolderTreeEmptiesWithoutFollowingLinks) {
    DeleteFolderTree(f);
    EXPECT_TRUE(fs::is_directory(f));
    EXPECT_TRUE(fs::is_empty(f));
    EXPECT_EQ(testutil::ReadText(dir / "outside" / "keep.txt"), "keep");
}

TEST_F(FolderTest, DeleteFolderTreeRefusesOtherFolders) {
    fs::create_directories(dir / "data" / "x");
    testutil::WriteText(dir / "data" / "x" / "keep.txt", "");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.str().c_str()), 0);
    // Relative paths carry none of the markers the guard looks for.
    for (const char* p : {"data", "data/x", "./data"}) DeleteFolderTree(p);
    DeleteFolderTree("/TMP"); // too short to be a work folder: nothing to delete anyway
    ASSERT_EQ(chdir(old), 0);
    EXPECT_TRUE(fs::exists(dir / "data" / "x" / "keep.txt"));
}

TEST_F(FolderTest, SizeAndCopy) {
    EXPECT_EQ(GetFileSizeByName(f + "/b.txt"), 5);
    EXPECT_EQ(GetFileSizeByName(f + "/none"), -1);
    EXPECT_EQ(GetFileSizeByName(""), -1);

    EXPECT_FALSE(CopyFileIfExists(f + "/none", f + "/copy"));
    EXPECT_FALSE(fs::exists(f + "/copy"));
    testutil::WriteText(f + "/copy", "older and longer");
    EXPECT_TRUE(CopyFileIfExists(f + "/b.txt", f + "/copy"));
    EXPECT_EQ(testutil::ReadText(f + "/copy"), "12345");
    EXPECT_FALSE(CopyFileIfExists(f + "/b.txt", f + "/missing/copy"));
}

namespace {

// A minimal 64-bit ELF file: header, one note section, two section headers.
std::vector<uint8_t> ElfWithNote(const char name[8], uint32_t nameSize, const uint32_t version[4]) {
    std::vector<uint8_t> note(12 + 8 + 16);
    const uint32_t head[3] = {nameSize, 16, 1};
    std::memcpy(note.data(), head, 12);
    std::memcpy(note.data() + 12, name, 8);
    std::memcpy(note.data() + 20, version, 16);

    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shoff = sizeof eh + note.size();
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 2;
    Elf64_Shdr sh[2]{};
    sh[1].sh_type = SHT_NOTE;
    sh[1].sh_offset = sizeof eh;
    sh[1].sh_size = note.size();

    std::vector<uint8_t> out(sizeof eh);
    std::memcpy(out.data(), &eh, sizeof eh);
    out.insert(out.end(), note.begin(), note.end());
    const uint8_t* s = reinterpret_cast<const uint8_t*>(sh);
    out.insert(out.end(), s, s + sizeof sh);
    return out;
}

} // namespace

TEST(FileVersion, ReadsTheVersionNote) {
    testutil::TempDir dir;
    const uint32_t v[4] = {2, 3, 4, 65535};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* version;
    } cases[] = {
        {"note", ElfWithNote("kL63\0\0\0", 5, v), "2.3.4.65535"},
        {"other note name", ElfWithNote("kL64\0\0\0", 5, v), "0.0.0.0"},
        {"cut short", [&] { auto b = ElfWithNote("kL63\0\0\0", 5, v); b.resize(b.size() - 10); return b; }(),
         "0.0.0.0"},
        {"not ELF", testutil::Hex("7F 45 4C 47 02 01"), "0.0.0.0"},
        {"empty", {}, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        auto p = (dir / "prog").string();
        testutil::WriteBytes(p, c.bytes);
        EXPECT_EQ(GetFileVersionString(p), c.version) << c.what;
    }
    EXPECT_EQ(GetFileVersionString((dir / "none").string()), "0.0.0.0");
    EXPECT_EQ(GetFileVersionString(""), "0.0.0.0");
    TFixedFileInfo info;
    EXPECT_FALSE(GetFixedFileInfo(dir.str(), info));
}

TEST(FileVersion, OwnExecutablesCarryTheBuildVersion) {
    // A copy is read through its note alone, not as the running program.
    testutil::TempDir dir;
    auto copy = dir / "copy";
    fs::copy_file("/proc/self/exe", copy);
    for (std::string p : {std::string("/proc/self/exe"), copy.string()}) {
        UnicodeString version = GetFileVersionString(p);
        EXPECT_EQ(version, KL63_VERSION_STRING) << p;
        EXPECT_GT(VersionTextToInt(version), VersionTextToInt("1.0.0.0")) << p;
    }
}

TEST(Wow64, FixedAnswers) {
    EXPECT_FALSE(IsWow64());
    EXPECT_GE(GetOSMajorVersion(), 6.0);
}

TEST(Utilities, ExpandRelativePathResolvesInnerDotDots) {
    const std::string base = "/h/a/b/p.prj";
    struct Case {
        const char* stored;
        const char* path;
    } cases[] = {
        {"voices\\..\\intro.wav", "/h/a/b/intro.wav"},
        {".\\voices\\..\\intro.wav", "/h/a/b/intro.wav"},
        {".\\voices\\.\\x\\..\\intro.wav", "/h/a/b/voices/intro.wav"},
        {"..\\voices\\..\\intro.wav", "/h/a/intro.wav"},
        {"a\\..\\..\\intro.wav", "/h/a/intro.wav"}, // climbs out once the inner one is spent
        {"..\\..\\v\\..\\x.wav", "/h/x.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandRelativePath(base, c.stored), c.path) << c.stored;
}

TEST_F(FolderTest, DeleteFolderTreeNeverFollowsALinkAtItsOwnName) {
    // A link planted where a work folder is expected: its target's contents
    // are someone's own files.
    const std::string planted = dir.str() + "/TMP.vresm.123";
    fs::create_symlink(dir / "outside", planted);
    DeleteFolderTree(planted);
    DeleteFolderTree(planted + "/");
    EXPECT_EQ(testutil::ReadText(dir / "outside" / "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(planted));
}

TEST_F(FolderTest, EnsurePrivateFolderMakesOrKeepsOnlyARealFolderOfTheUser) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool ok;
    } cases[] = {
        {"missing, with a missing parent", [](const fs::path&) {}, true},
        {"a folder of ours", [](const fs::path& p) { fs::create_directories(p); }, true},
        {"a link to a folder", [this](const fs::path& p) { fs::create_directories(p.parent_path()); fs::create_symlink(dir / "outside", p); }, true},
        {"a dangling link", [](const fs::path& p) { fs::create_directories(p.parent_path()); fs::create_symlink("/nonexistent/x", p); }, true},
        {"a file", [](const fs::path& p) { fs::create_directories(p.parent_path()); testutil::WriteText(p, "mine"); }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path p = dir / ("case" + std::to_string(n++)) / "SYS" / "TMP.x";
        c.plant(p);
        UnicodeString error;
        EXPECT_EQ(EnsurePrivateFolder(p.string() + "/", error), c.ok) << c.what;
        if (c.ok) {
            struct stat st {};
            ASSERT_EQ(::lstat(p.c_str(), &st), 0) << c.what;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
            EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
            EXPECT_TRUE(error.empty()) << c.what;
        } else {
            EXPECT_NE(error.find(p.string()), std::string::npos) << c.what << ": " << error;
            EXPECT_EQ(testutil::ReadText(p), "mine") << c.what;
        }
    }
    EXPECT_EQ(testutil::ReadText(dir / "outside" / "keep.txt"), "keep");
}

TEST_F(FolderTest, EnsurePrivateFolderRefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const fs::path p = dir / "TEMP2";
    fs::create_directories(p);
    ASSERT_EQ(::chown(p.c_str(), 54321, 54321), 0);
    UnicodeString error;
    EXPECT_FALSE(EnsurePrivateFolder(p.string(), error));
    EXPECT_EQ(error, "The folder \"" + p.string() + "\" belongs to another user.");
}

TEST(Utilities, SaveTempFilesStartWithTheTargetsModeAndNeverFollowLinks) {
    testutil::TempDir dir;
    const mode_t oldMask = ::umask(0);
    struct Case {
        const char* what;
        mode_t targetMode; // 0: no target yet
        mode_t expected;
    } cases[] = {{"private target", 0600, 0600}, {"group-readable target", 0640, 0640}, {"new file", 0, 0666}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string target = (dir / ("t" + std::to_string(n++))).string();
        if (c.targetMode) {
            testutil::WriteText(target, "old");
            ::chmod(target.c_str(), c.targetMode);
        }
        const int fd = CreateSaveTempFile(target + ".~1", target);
        ASSERT_GE(fd, 0) << c.what;
        // Checked before anything else happens to it: the mode it was made with.
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.what;
        ::close(fd);
    }
    ::umask(oldMask);
    // A link or FIFO at the temporary name is never opened.
    testutil::WriteText(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "x.~2");
    ASSERT_EQ(::mkfifo((dir / "y.~2").c_str(), 0600), 0);
    EXPECT_LT(CreateSaveTempFile((dir / "x.~2").string(), (dir / "x").string()), 0);
    EXPECT_LT(CreateSaveTempFile((dir / "y.~2").string(), (dir / "y").string()), 0);
    EXPECT_EQ(testutil::ReadText(dir / "victim"), "keep");
}

// A file name derived from the user's is cut to a number of bytes, never
// inside a UTF-8 character: "é" is C3 A9, "€" is E2 82 AC.
TEST(Utilities, CutFileNameKeepsWholeCharacters) {
    struct Case {
        std::string name;
        size_t max;
        std::string cut;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xE2\x82\xAC", 3, "a"},
        {"a\xE2\x82\xAC", 2, "a"},
        {"\xE2\x82\xAC" "x", 2, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CutFileName(c.name, c.max), c.cut) << c.name << " to " << c.max;
}

// A file of the program folder or the settings store is read like outside
// input: only a regular file within its bound, never through a link where
// links are refused, and never with a wait on a pipe (a watchdog frees a
// reader that waits, so the case fails instead of hanging).
TEST(Utilities, ReadSmallFileReadsOnlyASmallRegularFile) {
    testutil::TempDir dir;
    testutil::WriteText(dir / "mark", "1234 5678\n");
    testutil::WriteText(dir / "big", "12345");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "mark", dir / "link");
    fs::create_symlink("/dev/zero", dir / "zero");
    testutil::FifoWatchdog fifo(dir / "fifo");
    ASSERT_TRUE(fifo.Made());
    fs::create_symlink(dir / "fifo", dir / "fifolink");
    struct Case {
        const char* name;
        TLinks links;
        int err;
        const char* read; // the bytes, or the reason
    };
    const Case cases[] = {
        {"mark", TLinks::Refuse, 0, "1234 5678\n"},
        {"link", TLinks::Follow, 0, "1234 5678\n"},
        {"link", TLinks::Refuse, ELOOP, "it is a link, not a file"},
        {"zero", TLinks::Refuse, ELOOP, "it is a link, not a file"},
        {"zero", TLinks::Follow, EINVAL, "it is a device, not a regular file"},
        {"fifo", TLinks::Refuse, EINVAL, "it is a pipe, not a regular file"},
        {"fifolink", TLinks::Follow, EINVAL, "it is a pipe, not a regular file"},
        {"folder", TLinks::Refuse, EINVAL, "it is a folder, not a regular file"},
        {"big", TLinks::Refuse, EFBIG, "it is larger than 4 bytes"},
        {"missing", TLinks::Refuse, ENOENT, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == TLinks::Follow ? " (links followed)" : ""));
        std::string bytes = "stale";
        UnicodeString why;
        const size_t bound = std::string(c.name) == "big" ? 4 : 64;
        EXPECT_EQ(ReadSmallFile((dir / c.name).string(), bytes, bound, c.links, &why), c.err);
        EXPECT_EQ(c.err == 0 ? bytes : why, c.read);
        if (c.err != 0) {
            EXPECT_EQ(bytes, "");
        }
    }
    EXPECT_FALSE(fifo.Rescued()) << "a read waited on the pipe";
    EXPECT_EQ(ReadFailureText("/p/QxCode.pid", "it is a link, not a file"),
              "cannot read the file \"/p/QxCode.pid\" : it is a link, not a file");
}

// A copy never takes its bytes through a link, and leaves the file it would
// have replaced as it was.
TEST(Utilities, CopyFileAtomicallyRefusesALinkAndKeepsTheTarget) {
    testutil::TempDir dir;
    testutil::WriteText(dir / "other.rom", "another project's image");
    fs::create_symlink(dir / "other.rom", dir / "QxCode.rom");
    testutil::WriteText(dir / "p.rom", "kept");
    UnicodeString why;
    EXPECT_EQ(CopyFileAtomically((dir / "QxCode.rom").string(), (dir / "p.rom").string(), &why), ELOOP);
    EXPECT_EQ(why, "it is a link, not a file");
    EXPECT_EQ(testutil::ReadText(dir / "p.rom"), "kept");
    testutil::WriteText(dir / "real.rom", "image");
    EXPECT_EQ(CopyFileAtomically((dir / "real.rom").string(), (dir / "p.rom").string(), &why), 0);
    EXPECT_EQ(testutil::ReadText(dir / "p.rom"), "image");
    EXPECT_EQ(CopyFileAtomically((dir / "real.rom").string(), (dir / "p.rom").string(), &why, 4), EFBIG);
    EXPECT_EQ(testutil::ReadText(dir / "p.rom"), "image");
}
