#pragma once
// What the generator tests share: a fixture that gives each test a private
// program folder, a small message map, empty section and trigger tables and a
// mode source of its own, and puts the program-wide state back afterwards;
// pin records made from a compact description; WAV sections at a table play
// rate (so no resampler runs); and the comparison of a generated file with a
// hand-written golden file whose folder paths stand as "<DIR>".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "base/msgmap.h"
#include "base/stanlist.h"
#include "common/testutil.h"
#include "modes/modesource.h"
#include "modes/pincfg.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/global.h"
#include "project/group.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace codegen_test {

namespace fs = std::filesystem;

inline std::vector<std::string> Lines(const SList& list)
{
    std::vector<std::string> lines;
    list.AssignTo(lines);
    return lines;
}

inline SList ToSList(const std::vector<std::string>& lines)
{
    SList list;
    list.AddStrings(lines);
    return list;
}

inline std::string Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// A pin record: "P00" and its direction (1 input, 0 output), the function of
// that direction and the options the generator reads.
struct PinSpec {
    const char* name;
    int io;
    int fn;
    int pullHr = 1;
    int dov = 0;
    int onOff = 0;
};

inline TPinCfg MakePin(const PinSpec& s)
{
    TPinCfg pin(s.name);
    pin.Options["IO"].value = s.io;
    pin.Options[s.io == 1 ? "Fn.I" : "Fn.O"].value = s.fn;
    pin.Options["PullHR"].value = s.pullHr;
    pin.Options["DOV"].value = s.dov;
    pin.Options["OnOff"].value = s.onOff;
    return pin;
}

// The bytes a golden text stands for: its lines with CR LF, "<DIR>" replaced.
inline std::string Expand(const std::string& golden, const std::string& dir)
{
    std::string out;
    for (size_t i = 0; i < golden.size(); ++i) {
        if (golden.compare(i, 5, "<DIR>") == 0) {
            out += dir;
            i += 4;
        } else if (golden[i] == '\n') {
            out += "\r\n";
        } else {
            out += golden[i];
        }
    }
    return out;
}

inline std::string GoldenText(const std::string& name)
{
    return testutil::ReadText(fs::path(KL63_TEST_SOURCE_DIR) / "tests" / "codegen" / "golden" / name);
}

// Line by line first, so a failure names the first line that differs.
inline void ExpectSameFile(const std::string& actual, const std::string& expected)
{
    auto split = [](const std::string& s) {
        std::vector<std::string> v;
        size_t start = 0;
        for (size_t p; (p = s.find("\r\n", start)) != std::string::npos; start = p + 2)
            v.push_back(s.substr(start, p - start));
        v.push_back(s.substr(start));
        return v;
    };
    const auto a = split(actual);
    const auto e = split(expected);
    for (size_t i = 0; i < a.size() && i < e.size(); ++i)
        if (a[i] != e[i]) {
            ADD_FAILURE() << "line " << i + 1 << "\n  actual:   [" << a[i] << "]\n  expected: [" << e[i] << "]";
            return;
        }
    EXPECT_EQ(a.size(), e.size()) << "line counts differ";
    EXPECT_EQ(actual, expected);
}

// A mode source whose key configuration the test sets; its pins are what
// the test puts there.
class TestModeSrc : public TModeSrc {
public:
    int SKeyCfg = 0;
    int MKeyCfg = 0;
    int MKeyCnt = 4;
    int GetSKeyCfg() const override { return SKeyCfg; }
    int GetSKeyCnt() const override { return SKeyCfg == 1 ? 3 : SKeyCfg == 2 ? 7 : SKeyCfg == 3 ? 15 : 1; }
    int GetMKeyCfg() const override { return MKeyCfg; }
    int GetMKeyCnt() const override { return MKeyCnt; }
};

// A section for the steps of a test's play logic.
inline TStep* AddStep(TGroupQ7* group, TSect* section, int oe = 0xFFFF)
{
    TStep* step = group->AddStep();
    step->Section = section;
    step->OE = oe;
    return step;
}

// Trigger 0 and trigger 1 with groups numbered 1 to count.
inline TTrigger* MakeTriggers(int count)
{
    TriggerTab.AddPowerOn();
    TTrigger* t = TriggerTab.AddTrigger();
    for (int i = 1; i <= count; ++i)
        t->AddGroup()->SwIdx = i;
    return t;
}

class CodegenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCoder_ = CurrentCoder;
        savedModeSrc_ = CurrentModeSrc;
        savedMode_ = PlayMode;
        savedAppDir_ = AppDir;
        savedTmp_ = TmpFolder;
        savedIo_ = Project.IoCount;
        AppDir = app_.str() + "/";
        TmpFolder = (app_.path() / "SYS" / "TMP.unit").string() + "/";
        fs::create_directories(app_.path() / "VIQA");
        MsgMap.Texts["n.mute"] = "Silence";
        const char* codecs[][2] = {{"codec.ad4", "ADPCM4"}, {"codec.ad5", "ADPCM5"}, {"codec.ad6", "ADPCM6"},
                                   {"codec.ad8", "ADPCM8"}, {"codec.pcm8", "PCM8"},  {"codec.pcm10", "PCM10"},
                                   {"codec.pcm12", "PCM12"}, {"codec.wave", "WAVE"}, {"codec.mute", "Mute"}};
        for (auto& c : codecs)
            MsgMap.Texts[c[0]] = c[1];
        InitCodecNames();
        Project.PartNo = "Q7TR41K";
        Project.FlashSize = 0;
        Project.IoCount = 4;
        SectTab.Clear();
        TriggerTab.Clear();
        CurrentModeSrc = &modeSrc_;
    }
    void TearDown() override
    {
        TriggerTab.Clear();
        SectTab.Clear();
        CurrentModeSrc = savedModeSrc_;
        CurrentCoder = savedCoder_;
        PlayMode = savedMode_;
        AppDir = savedAppDir_;
        TmpFolder = savedTmp_;
        Project.IoCount = savedIo_;
        Project.FlashSize = 0;
        Project.PartNo.clear();
        IsBriskBuild = false;
    }

    // The generated file with the sound folder as "<DIR>" and CR LF as
    // line ends, against a golden file.
    void ExpectGolden(const std::string& file, const std::string& golden)
    {
        ExpectSameFile(testutil::ReadText(file), Expand(GoldenText(golden), SoundDir()));
    }

    void SetPins(const std::vector<PinSpec>& specs)
    {
        modeSrc_.Pins.clear();
        for (const PinSpec& s : specs)
            modeSrc_.Pins.push_back(MakePin(s));
    }

    // A WAV section at 7813 Hz, a table rate.
    TSect* AddWav(TSectType codec, const std::string& name, TSectLocation loc = slOTP)
    {
        const std::string path = (src_.path() / name).string();
        testutil::WriteBytes(path, testutil::MonoWav(7813, {1, 2, 3, 4}));
        TSect* s = SectTab.AddSection(codec, path, loc, 0, 0);
        EXPECT_NE(s, nullptr) << name << ": " << SectTab.LastError;
        return s;
    }

    // The folder the WAV files of AddWav lie in.
    std::string SoundDir() const { return src_.str(); }
    std::string OutFile(const std::string& name = "QxCode.qs") const
    {
        return (app_.path() / "VIQA" / name).string();
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir app_;
    testutil::TempDir src_;
    TestModeSrc modeSrc_;

private:
    TCoder* savedCoder_ = nullptr;
    TModeSrc* savedModeSrc_ = nullptr;
    TPlayMode savedMode_ = 0;
    UnicodeString savedAppDir_;
    AnsiString savedTmp_;
    TIoCount savedIo_ = 4;
};

// The lines from the first equal to `from` up to and including the first
// equal to `to` after it; empty when either is missing.
inline std::vector<std::string> Slice(const std::vector<std::string>& lines, const std::string& from,
                                      const std::string& to)
{
    auto b = std::find(lines.begin(), lines.end(), from);
    auto e = std::find(b, lines.end(), to);
    return e == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(b, e + 1);
}

// One mode coder under test: its play mode selected, and its options
// cleared for the test and put back after it, since the coder is a global
// that every test shares.
class ModeCoderTest : public CodegenTest {
protected:
    ModeCoderTest(TCoder& coder, TPlayMode mode) : coder_(coder), mode_(mode) {}

    void SetUp() override
    {
        CodegenTest::SetUp();
        PlayMode = mode_;
        CurrentCoder = &coder_;
        savedOptions_ = coder_.Options;
        coder_.Options = TQxOptions{};
    }
    void TearDown() override
    {
        coder_.Options = savedOptions_;
        CodegenTest::TearDown();
    }

    // The lines a writer adds.
    template <typename F>
    std::vector<std::string> Written(F write)
    {
        coder_.Lines.Clear();
        write();
        return Lines(coder_.Lines);
    }

private:
    TCoder& coder_;
    TPlayMode mode_;
    TQxOptions savedOptions_;
};

} // namespace codegen_test
