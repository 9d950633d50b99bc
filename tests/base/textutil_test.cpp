#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/exception.h"
#include "base/textutil.h"
#include "common/testutil.h"

using namespace textutil;

TEST(TextUtil, CaseFoldingIsAsciiOnly) {
    EXPECT_TRUE(SameText("$BODY", "$body"));
    EXPECT_FALSE(SameText("abc", "abd"));
    EXPECT_FALSE(SameText("abc", "ab"));
    EXPECT_LT(CompareText("ab", "AC"), 0);
    EXPECT_EQ(UpperCase("a\xC3\xA4z"), "A\xC3\xA4Z"); // bytes above 127 are left alone
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
}

TEST(TextUtil, SplitLinesHandlesEveryLineEndAndBom) {
    struct Case { std::string bytes; std::vector<std::string> lines; } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\xEF\xBB\xBFx=1\n", {"x=1"}},
        {std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10), {"a", "b"}},
        {std::string("\xFE\xFF\0a\0\n", 6), {"a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.bytes), c.lines) << c.bytes;
}

TEST(TextUtil, WriteUsesCrLfAfterEveryLineAndNoBom) {
    testutil::TempDir dir;
    auto p = (dir / "out.txt").string();
    WriteTextFileLines(p, {"a", "b"});
    EXPECT_EQ(testutil::ReadBytes(p), testutil::Hex("61 0D 0A 62 0D 0A"));
    WriteTextFileLines(p, {});
    EXPECT_TRUE(testutil::ReadBytes(p).empty());
    std::vector<std::string> lines;
    std::string err;
    EXPECT_FALSE(ReadTextFileLines((dir / "missing").string(), lines, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_THROW(WriteTextFileLines((dir / "no/such/dir/x").string(), {"a"}), Exception);
}

// Text files are read like outside input: a pipe at the name is refused at
// once (a watchdog frees a reader that waits, so the case fails rather than
// hangs), and so is a device or a file past the bound.
TEST(TextUtil, ReadRefusesAPipeADeviceAndAHugeFile) {
    testutil::TempDir dir;
    testutil::FifoWatchdog fifo(dir / "profile.ini");
    ASSERT_TRUE(fifo.Made());
    std::filesystem::create_symlink("/dev/zero", dir / "zero.ini");
    {
        std::ofstream huge(dir / "huge.ini", std::ios::binary);
        huge.seekp(static_cast<std::streamoff>(MaxTextFileBytes));
        huge.put('x');
    }
    struct Case {
        const char* name;
        const char* says;
    };
    const Case cases[] = {
        {"profile.ini", " (it is a pipe, not a regular file)"},
        {"zero.ini", " (it is a device, not a regular file)"},
        {"huge.ini", " (it is larger than 16777216 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines{"old"};
        std::string err;
        const std::string path = (dir / c.name).string();
        EXPECT_FALSE(ReadTextFileLines(path, lines, &err));
        EXPECT_EQ(err, "cannot read file : " + path + c.says);
    }
    EXPECT_FALSE(fifo.Rescued()) << "the read waited on the pipe";
}
