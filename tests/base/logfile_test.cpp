#include <gtest/gtest.h>

#include "base/exception.h"
#include "base/logfile.h"
#include "common/testutil.h"

using testutil::Hex;

TEST(LogFile, IndentPrefixesEveryAddedLine) {
    TLogFile log;
    log.Add("top");
    log.SetIndent(2);
    log.Add("x");
    log.SetIndent(1);
    log.Add("");
    log.SetIndent(0);
    log.Add("end");
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"top", "        x", "    ", "end"}));
}

TEST(LogFile, PrintfAppendsToTheLastLine) {
    TLogFile log;
    log.Printf("%s-%d", "first", 1); // no line yet: becomes the first
    log.Add("a");
    log.Printf("b");
    log.SetIndent(1);
    log.Printf("%03X", 10); // the prefix goes in front of the appended text
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"first-1", "ab    00A"}));
}

TEST(LogFile, PrintfKeepsLongTextWhole) {
    // Report listings append whole code lines; cutting one would lose its "<br>".
    TLogFile log;
    log.Add("x");
    const std::string code(700, 'c');
    log.Printf("&emsp;%s<br>", code.c_str());
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0], "x&emsp;" + code + "<br>");
}

TEST(LogFile, DisabledWriterIgnoresAddAndPrintfUntilClear) {
    TLogFile log;
    log.Add("kept");
    log.SetIndent(3);
    log.Enabled = false;
    log.Add("dropped");
    log.Printf("dropped");
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"kept"}));
    log.Clear();
    EXPECT_TRUE(log.Enabled);
    EXPECT_TRUE(log.Lines.empty());
    log.Add("y"); // indentation back to 0
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"y"}));
}

TEST(LogFile, SaveWritesEachEncodingWithItsMarkAndCrLf) {
    // "a", "é" (U+00E9) and U+1F600, which needs a surrogate pair in UTF-16.
    const std::vector<std::string> lines = {"a", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    struct Case { TEncoding encoding; const char* hex; } cases[] = {
        {TEncoding::Ansi, "61 0D 0A  C3 A9 0D 0A  F0 9F 98 80 0D 0A"},
        {TEncoding::UTF8, "EF BB BF  61 0D 0A  C3 A9 0D 0A  F0 9F 98 80 0D 0A"},
        {TEncoding::Unicode, "FF FE  61 00 0D 00 0A 00  E9 00 0D 00 0A 00  3D D8 00 DE 0D 00 0A 00"},
        {TEncoding::BigEndianUnicode, "FE FF  00 61 00 0D 00 0A  00 E9 00 0D 00 0A  D8 3D DE 00 00 0D 00 0A"},
    };
    testutil::TempDir dir;
    const auto path = dir / "report.htm";
    for (const auto& c : cases) {
        testutil::WriteText(path, std::string(100, 'z')); // an older, longer file is replaced
        TLogFile log;
        log.Lines = lines;
        EXPECT_TRUE(log.SaveToFile(path.string(), c.encoding));
        EXPECT_EQ(testutil::ReadBytes(path), Hex(c.hex)) << c.hex;
    }
}

TEST(LogFile, SaveOfBrokenUtf8ToUtf16UsesReplacementCharacters) {
    // A stray byte and a cut sequence must not derail the rest of the text.
    testutil::TempDir dir;
    TLogFile log;
    log.Add("\xFF" "b\xC3");
    log.SaveToFile((dir / "r.txt").string(), TEncoding::Unicode);
    EXPECT_EQ(testutil::ReadBytes(dir / "r.txt"), Hex("FF FE  FD FF 62 00 FD FF 0D 00 0A 00"));
}

TEST(LogFile, SaveOfEmptyReportAndFailures) {
    testutil::TempDir dir;
    TLogFile log;
    EXPECT_TRUE(log.SaveToFile((dir / "e.txt").string(), TEncoding::UTF8));
    EXPECT_EQ(testutil::ReadBytes(dir / "e.txt"), Hex("EF BB BF"));
    EXPECT_THROW(log.SaveToFile((dir / "no/such/folder/r.htm").string(), TEncoding::UTF8), Exception);
}
