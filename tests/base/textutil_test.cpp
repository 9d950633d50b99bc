#include <gtest/gtest.h>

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
