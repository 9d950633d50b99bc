#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "base/cfgprofile.h"
#include "base/simplescanner.h"
#include "common/testutil.h"

TEST(SimpleScanner, Tokenize) {
    struct Case {
        const char* text;
        const char* delimiters;
        const char* kept;
        std::vector<UnicodeString> tokens;
    } cases[] = {
        {"a==b", "=", "=", {"a", "=", "=", "b"}},
        {"Window.Left = 120 ", "=", "=", {"Window.Left ", "=", " 120 "}},
        {"a = ", "=", "=", {"a ", "=", " "}},
        {"a=", "=", "=", {"a", "="}},
        {"=a", "=", "", {"a"}},
        {"c1|.|x#c2", "#|", "", {"c1", ".", "x", "c2"}},
        {"##a##", "#", "", {"a"}},
        {"", "=", "=", {}},
        {"abc", "", "", {"abc"}},
    };
    for (const auto& c : cases) {
        std::vector<UnicodeString> tokens = {"stale"};
        EXPECT_EQ(Tokenize(c.text, tokens, c.delimiters, c.kept), static_cast<int>(c.tokens.size())) << c.text;
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

TEST(SimpleScanner, StripComment) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a = 1 ; note ; more", "a = 1 "}, {";all", ""}, {"none", "none"}, {"", ""}};
    for (const auto& c : cases) {
        UnicodeString s = c.in;
        StripComment(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(CfgProfile, LoadLines) {
    struct Case {
        const char* line;
        const char* key;     // "" when the line is ignored
        const char* text;
        int number;
        int getInt;   // GetInt(key, -7)
        int getBool;  // GetBool(key, default) with default false then true: 0 false, 1 true, 2 the default
    } cases[] = {
        {"Window.Left = 120 ; last position", "window.left", "", 120, 120, 2},
        {"Mode = ON", "mode", "on", 0, -7, 1},
        {"Mode = off", "mode", "off", 0, -7, 0},
        {"b = Yes", "b", "yes", 0, -7, 1},
        {"b=T", "b", "t", 0, -7, 1},
        {"b = true", "b", "true", 0, -7, 1},
        {"x = 1", "x", "", 1, 1, 2},
        {"x = 0", "x", "", 0, -7, 2},
        {"x = 0010", "x", "", 10, 10, 2},
        {"left = -100", "left", "-100", 0, -7, 0},
        {"x = 99999999999", "x", "99999999999", 0, -7, 0}, // too large for a number: kept as text
        {"\tKey\t=\tSome Text\t", "key", "some text", 0, -7, 0},
        {"a =", "", "", 0, 0, 0},
        {"= 5", "", "", 0, 0, 0},
        {"a = b = c", "", "", 0, 0, 0},
        {"", "", "", 0, 0, 0},
        {"; a = 1", "", "", 0, 0, 0},
        {"a 1", "", "", 0, 0, 0},
    };
    testutil::TempDir dir;
    auto path = (dir / "kL63Cfg.pro").string();
    for (const auto& c : cases) {
        testutil::WriteText(path, std::string(c.line) + "\r\n");
        TCfgProfile p;
        p.Load(path);
        EXPECT_TRUE(p.Loaded) << c.line;
        if (!*c.key) {
            EXPECT_TRUE(p.Items.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(p.Items.size(), 1u) << c.line;
        ASSERT_EQ(p.Items.begin()->first, c.key) << c.line;
        EXPECT_EQ(p.Items[c.key].text, c.text) << c.line;
        EXPECT_EQ(p.Items[c.key].number, c.number) << c.line;
        EXPECT_EQ(p.GetInt(c.key, -7), c.getInt) << c.line;
        bool expectFalseDefault = c.getBool == 2 ? false : c.getBool == 1;
        bool expectTrueDefault = c.getBool == 2 ? true : c.getBool == 1;
        EXPECT_EQ(p.GetBool(c.key, false), expectFalseDefault) << c.line;
        EXPECT_EQ(p.GetBool(c.key, true), expectTrueDefault) << c.line;
    }
}

TEST(CfgProfile, LaterLinesReplaceAndGettersIgnoreKeyCase) {
    testutil::TempDir dir;
    auto path = (dir / "p.pro").string();
    // UTF-8 byte-order mark, mixed line ends.
    testutil::WriteText(path, "\xEF\xBB\xBFW = 1\nw = 2\rOther = x\r\n");
    TCfgProfile p;
    p.Load(path);
    EXPECT_EQ(p.Items.size(), 2u);
    EXPECT_EQ(p.GetInt("W", 0), 2);
    EXPECT_EQ(p.Items["other"].text, "x");
    // Reading a missing key adds it empty.
    EXPECT_EQ(p.GetInt("Missing", 5), 5);
    EXPECT_TRUE(p.GetBool("Missing2", true));
    EXPECT_EQ(p.Items.count("missing"), 1u);
    EXPECT_EQ(p.Items.count("missing2"), 1u);
}

TEST(CfgProfile, SaveWritesSortedKeyValueLines) {
    testutil::TempDir dir;
    auto in = (dir / "in.pro").string();
    testutil::WriteText(in, "B = 2\r\na = 1\r\nc = Some Text\r\n");
    TCfgProfile p;
    p.Load(in);
    p.Items["d"] = TVarItem(""); // empty text and 0: written with an empty value
    p.Items["e"] = TVarItem("", 0);
    p.Items["e"].number = -5;
    p.Items["f"] = TVarItem("txt", 9); // a text wins over the number

    EXPECT_TRUE(p.Save(""));
    EXPECT_EQ(testutil::ReadText(in), "a=1\r\nb=2\r\nc=some text\r\nd=\r\ne=-5\r\nf=txt\r\n");

    auto other = (dir / "other.pro").string();
    EXPECT_TRUE(p.Save(other));
    EXPECT_EQ(p.FileName, other);

    // Round trip: what was saved loads back to the same settings (the empty
    // value is dropped, and a negative number comes back as text).
    TCfgProfile back;
    back.Load(other);
    EXPECT_EQ(back.GetInt("a", 0), 1);
    EXPECT_EQ(back.GetInt("b", 0), 2);
    EXPECT_EQ(back.Items["c"].text, "some text");
    EXPECT_EQ(back.Items.count("d"), 0u);
    EXPECT_EQ(back.Items["e"].text, "-5");
}

TEST(CfgProfile, MissingOrUnreadableFile) {
    testutil::TempDir dir;
    TCfgProfile p;
    p.Items["stale"] = TVarItem("x");
    EXPECT_FALSE(p.Load((dir / "none.pro").string()));
    EXPECT_FALSE(p.Loaded);
    EXPECT_TRUE(p.Items.empty());
    EXPECT_EQ(p.FileName, (dir / "none.pro").string());

    EXPECT_FALSE(p.Load(dir.str())); // a folder
    EXPECT_FALSE(p.Loaded);
    EXPECT_FALSE(p.LastError.empty());

    EXPECT_FALSE(p.Save((dir / "missing" / "p.pro").string()));
    EXPECT_FALSE(p.LastError.empty());
}

// Saving what the file already holds leaves it alone; any change on either
// side (an entry, or the file replaced, edited or removed behind the
// profile's back) writes again.
TEST(CfgProfile, RepeatedSaveOfTheSameEntriesKeepsTheFileUnlessItChanged) {
    testutil::TempDir dir;
    const auto path = (dir / "p.pro").string();
    const auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    TCfgProfile p;
    p.Items["a"] = TVarItem("", 1);
    ASSERT_TRUE(p.Save(path));
    const auto first = inode();
    EXPECT_TRUE(p.Save(""));
    EXPECT_EQ(inode(), first) << "an unchanged save rewrote the file";

    p.Items["a"] = TVarItem("", 2);
    EXPECT_TRUE(p.Save(""));
    EXPECT_EQ(testutil::ReadText(path), "a=2\r\n");

    struct TCase {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<TCase> cases = {
        {"edited in place", [&] { testutil::WriteText(path, "a=9\r\nb=1\r\n"); }},
        {"removed", [&] { std::filesystem::remove(path); }},
        {"replaced by another file", [&] {
             testutil::WriteText(path + ".new", "a=2\r\n");
             std::filesystem::rename(path + ".new", path);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(p.Save(""));
        c.change();
        const auto before = inode();
        EXPECT_TRUE(p.Save(""));
        EXPECT_EQ(testutil::ReadText(path), "a=2\r\n");
        EXPECT_NE(inode(), before);
    }
}
