// The line numbers of the toolchain's messages are those of the source it
// was given, which is the program as the user has it: the build's run token
// travels in the environment, never in the source. The same fault at the
// same line of the fixture is reported at that line with the token, without
// it and by a toolchain that knows no token, in the error list, in the dump
// and in a message's own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/regsettings.h"
#include "common/testutil.h"

namespace fs = std::filesystem;

namespace {

class ViqaLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool_ = dir_.path() / "VIQA";
        fs::create_directories(tool_);
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", tool_ / "VIQA");
        std::vector<int16_t> tone(1500);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(0.1 * double(i))));
        testutil::WriteBytes(dir_.path() / "one.wav", testutil::MonoWav(9375, tone));
        testutil::WriteBytes(dir_.path() / "two.wav", testutil::MonoWav(7813, tone));
        fixture_ = testutil::ReadText(fs::path(KL63_TEST_SOURCE_DIR) / "tests" / "project" / "viqa" / "key4.qs");
    }

    // The fixture with its voices, one edit, and CR LF line ends as the
    // generator writes them.
    std::string Program(const std::string& from, const std::string& to) const
    {
        std::string text = fixture_;
        const std::pair<std::string, std::string> edits[] = {
            {from, to},
            {"@WAV1@", (dir_.path() / "one.wav").string()},
            {"@WAV2@", (dir_.path() / "two.wav").string()},
        };
        for (const auto& [a, b] : edits) {
            const size_t at = text.find(a);
            if (at != std::string::npos)
                text.replace(at, a.size(), b);
        }
        EXPECT_NE(text.find(to), std::string::npos) << from;
        std::string crlf;
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        return crlf;
    }

    void Run(const std::string& text)
    {
        testutil::WriteText(tool_ / "QxCode.qs", text);
        int code = -1;
        ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), QuotePath((tool_ / "QxCode.qs").string()), code,
                                 true, true));
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir dir_;
    fs::path tool_;
    std::string fixture_;
};

TEST_F(ViqaLinesTest, MessagesNumberTheLinesOfTheSourceWhateverTheRunsToken)
{
    // Each fault sits at fixed lines of tests/project/viqa/key4.qs.
    struct Message {
        int line;
        std::string text;   // after "error : "
        std::string source; // the line as the dump shows it
    };
    struct Case {
        const char* name;
        std::string from, to; // the edit that makes the fault
        std::vector<Message> messages;
    };
    const std::string gone = (dir_.path() / "gone.wav").string();
    const Case cases[] = {
        {"a voice file that is missing", "@WAV2@", gone,
         {{27, "voice file V2 \"" + gone + "\" does not exist", "    \"" + gone + "\",PCM12"}}},
        {"a goto without its label", "goto PowerOnEnd ;", "goto Nowhere ;",
         {{125, "goto Nowhere: no label \"Nowhere\" in procedure \"PowerOn\"", "        goto Nowhere ;"}}},
        // The second definition takes the name of the first, so the calls
        // of the name it had are calls of nothing.
        {"a procedure defined twice", "ChkGE()", "KeyChanged()",
         {{82, "procedure \"KeyChanged\" is defined twice (first at line 53)", "KeyChanged()"},
          {168, "undefined procedure or macro \"ChkGE\"", "    ChkGE ;"},
          {181, "undefined procedure or macro \"ChkGE\"", "    ChkGE ;"},
          {193, "undefined procedure or macro \"ChkGE\"", "    ChkGE ;"}}},
    };
    for (const Case& c : cases) {
        std::string err, dump;
        for (const Message& m : c.messages) {
            const std::string where = "QxCode.qs(" + std::to_string(m.line) + ") : error : " + m.text + "\r\n";
            std::string number = std::to_string(m.line);
            number.insert(0, 6 - number.size(), ' ');
            err += where;
            dump += where + number + " | " + m.source + "\r\n";
        }
        const size_t count = c.messages.size();
        dump += "total : " + std::to_string(count) + (count == 1 ? " error\r\n" : " errors\r\n");
        const struct {
            const char* shape;
            const char* token;
            const char* knobs;
        } shapes[] = {{"run by hand", nullptr, nullptr},
                      {"with the run token", "0123456789abcdef", nullptr},
                      {"a toolchain that knows no token", "0123456789abcdef", "untokened"}};
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(c.name) + ", " + shape.shape);
            testutil::ScopedEnv token("KL63_VIQA_TOKEN", shape.token);
            testutil::ScopedEnv knobs("KL63_VIQA_TEST", shape.knobs);
            Run(Program(c.from, c.to));
            EXPECT_EQ(RegReadMakerInt("VIQ", "ErrorCnt", 0), static_cast<int>(count));
            EXPECT_EQ(testutil::ReadText(tool_ / "VIQA.err"), err);
            EXPECT_EQ(testutil::ReadText(tool_ / "error.dmp"), dump);
        }
    }
}

} // namespace
