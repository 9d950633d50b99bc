// The toolchain's final state and its ROM image carry the build's run token,
// which it is given in its environment:
// the mailbox's "Result" holds "<token>;<Error>;<ErrorCnt>;<Message>" in one
// value, and the image of a run with a token is "QxCode.<token>.rom", so a
// run of an earlier build that finishes in the same folder and mailbox is
// never taken for this build's.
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

class ViqaTokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool_ = dir_.path() / "VIQA";
        fs::create_directories(tool_);
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", tool_ / "VIQA");
        std::vector<int16_t> tone(1500);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(0.1 * double(i))));
        const fs::path one = dir_.path() / "one.wav", two = dir_.path() / "two.wav";
        testutil::WriteBytes(one, testutil::MonoWav(9375, tone));
        testutil::WriteBytes(two, testutil::MonoWav(7813, tone));
        std::string text = testutil::ReadText(fs::path(KL63_TEST_SOURCE_DIR) / "tests" / "project" / "viqa" / "key4.qs");
        for (const auto& [tag, path] : {std::pair{std::string("@WAV1@"), one}, std::pair{std::string("@WAV2@"), two}})
            text.replace(text.find(tag), tag.size(), path.string());
        for (char c : text) {
            if (c == '\n')
                source_ += '\r';
            source_ += c;
        }
    }

    // Runs the toolchain on the text as the build does.
    void Run(const std::string& text)
    {
        testutil::WriteText(tool_ / "QxCode.qs", text);
        RegWriteMakerString("VIQ", "Result", "before");
        RegWriteMakerInt("VIQ", "Percent", 0);
        RegWriteMakerInt("VIQ", "Ready", 0);
        int code = -1;
        ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), QuotePath((tool_ / "QxCode.qs").string()), code,
                                 true, true));
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tool_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir dir_;
    fs::path tool_;
    std::string source_;
};

TEST_F(ViqaTokenTest, TheFinalStateAndTheImageCarryTheToken)
{
    const std::string token = "0123456789abcdef";
    struct Case {
        const char* name;
        std::string from, to;       // an edit of the program
        const char* result;         // "Result" after the token
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"clean", "", "", ";0;0;", {"QxCode." + token + ".rom", "QxCode.qs", "VIQA"}},
        {"one error", "goto PowerOnEnd ;", "goto Nowhere ;", ";0;1;", {"QxCode.qs", "VIQA", "VIQA.err", "error.dmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = source_;
        if (!c.from.empty())
            text.replace(text.find(c.from), c.from.size(), c.to);
        testutil::ScopedEnv run("KL63_VIQA_TOKEN", token.c_str());
        Run(text);
        EXPECT_EQ(RegReadMakerString("VIQ", "Result", ""), token + c.result);
        EXPECT_EQ(RegReadMakerInt("VIQ", "Percent", 0), 100);
        EXPECT_EQ(Files(), c.files) << "no image under the name a run without a token uses";
        for (const auto& name : Files())
            if (name != "VIQA" && name != "QxCode.qs")
                fs::remove(tool_ / name);
    }

    // Without a token (run by hand) the image keeps its plain name.
    Run(source_);
    EXPECT_EQ(RegReadMakerString("VIQ", "Result", ""), ";0;0;");
    EXPECT_TRUE(fs::exists(tool_ / "QxCode.rom"));
}

// A failure that ends the run (a source too large to read; sparse, so it
// costs no disk): the message is in "Result" with the token, written before
// "Error", which ends the wait.
TEST_F(ViqaTokenTest, AFailedRunsResultCarriesTheTokenAndTheMessage)
{
    const fs::path qs = tool_ / "QxCode.qs";
    testutil::WriteText(qs, source_);
    fs::resize_file(qs, uintmax_t(65) << 20);
    testutil::ScopedEnv run("KL63_VIQA_TOKEN", "00ff00ff");
    RegWriteMakerInt("VIQ", "Ready", 0);
    int code = -1;
    ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), QuotePath(qs.string()), code, true, true));
    const std::string message = "the source file " + qs.string() + " is too large";
    EXPECT_EQ(RegReadMakerString("VIQ", "Message", ""), message);
    EXPECT_EQ(RegReadMakerString("VIQ", "Result", ""), "00ff00ff;1;0;" + message);
    EXPECT_EQ(RegReadMakerInt("VIQ", "Error", 0), 1);
    EXPECT_FALSE(fs::exists(tool_ / "QxCode.00ff00ff.rom"));
}

} // namespace
