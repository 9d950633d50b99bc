// The toolchain program VIQA/VIQA, run as a process on hand-written chip
// programs (tests/project/viqa/*.qs, one per play mode) from a private copy
// of the toolchain folder and with a private settings store: its ROM image,
// its error files and the order of its mailbox writes.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/fileversion.h"
#include "base/qmemdisk.h"
#include "base/regsettings.h"
#include "common/testutil.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
    return v;
}

std::vector<int16_t> Tone(size_t n, double step) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::lround(9000 * std::sin(step * double(i))));
    return s;
}

// The 1-based number of the first line holding the text.
int LineOf(const std::string& text, const std::string& needle) {
    const auto at = text.find(needle);
    if (at == std::string::npos) return -1;
    int line = 1;
    for (size_t i = 0; i < at; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

std::string LineText(const std::string& text, int line) {
    size_t start = 0;
    for (int l = 1; l < line; ++l) start = text.find('\n', start) + 1;
    std::string out = text.substr(start, text.find('\n', start) - start);
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return out;
}

void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "fixture text not found: " << from;
    text.replace(at, from.size(), to);
}

} // namespace

class ViqaTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = dir_.path() / "app" / "VIQA";
        fs::create_directories(tool_);
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", tool_ / "VIQA");
        // Voice 1 and 3 at 9375 Hz, voice 2 at 7813 Hz: the rates the
        // fixtures play them at.
        wavs_ = {Wav("one.wav", 9375, Tone(3000, 0.11)), Wav("two.wav", 7813, Tone(2000, 0.07)),
                 Wav("three.wav", 9375, Tone(1000, 0.21))};
    }

    std::string Wav(const std::string& name, uint32_t rate, const std::vector<int16_t>& samples) {
        const fs::path p = dir_.path() / name;
        testutil::WriteBytes(p, testutil::MonoWav(rate, samples));
        return p.string();
    }

    // A fixture with its voice paths filled in and CR LF line ends, as the
    // generator writes it.
    std::string Source(const std::string& fixture) const {
        std::string text =
            testutil::ReadText(fs::path(KL63_TEST_SOURCE_DIR) / "tests" / "project" / "viqa" / (fixture + ".qs"));
        for (size_t k = 0; k < wavs_.size(); ++k) {
            const std::string tag = "@WAV" + std::to_string(k + 1) + "@";
            for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag)) text.replace(at, tag.size(), wavs_[k]);
        }
        std::string crlf;
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        return crlf;
    }

    fs::path SourcePath() const { return tool_ / "QxCode.qs"; }

    // Runs the toolchain on the text as the build does: the mailbox's
    // Percent and Ready set to 0 first, one argument, the source path.
    void Run(const std::string& text) {
        testutil::WriteText(SourcePath(), text);
        RunArgs(QuotePath(SourcePath().string()));
    }
    void RunArgs(const std::string& args) {
        RegWriteMakerInt("VIQ", "Percent", 0);
        RegWriteMakerInt("VIQ", "Ready", 0);
        int code = -1;
        ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), args, code, true, true));
    }

    int Int(const char* name) const { return RegReadMakerInt("VIQ", name, -1); }
    std::string Str(const char* name) const { return RegReadMakerString("VIQ", name, "<none>"); }
    bool Exists(const char* name) const { return fs::exists(tool_ / name); }
    Bytes Rom() const { return testutil::ReadBytes(tool_ / "QxCode.rom"); }

    // The samples of the fixed clip of the golden voice files, in a WAV of
    // another rate.
    std::string ClipAt(const std::string& name, uint32_t rate) {
        const Bytes clip = testutil::ReadBytes(testutil::GoldenClip());
        std::vector<int16_t> samples;
        for (size_t at = 44; at + 1 < clip.size(); at += 2)
            samples.push_back(static_cast<int16_t>(clip[at] | clip[at + 1] << 8));
        return Wav(name, rate, samples);
    }

    // The voice file of that clip at that rate: the golden file (made at
    // 4688 Hz) whose header holds half the rate in bytes 6 and 7; the
    // encoding itself does not depend on the rate. A WAVE voice is the WAV.
    static Bytes VoiceAt(const std::string& wav, const std::string& codec, uint32_t rate) {
        if (codec == "WAVE") return testutil::ReadBytes(wav);
        std::string extension = codec;
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Bytes voice = testutil::GoldenVoice(extension);
        voice.at(6) = static_cast<uint8_t>((rate >> 1) & 0xFF);
        voice.at(7) = static_cast<uint8_t>(rate >> 9);
        return voice;
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir dir_;
    fs::path tool_;
    std::vector<std::string> wavs_;
};

// ---- clean programs ---------------------------------------------------------

struct ModeCase {
    const char* name;
    const char* fixture;
    const char* part;
    uint32_t memory;
    std::vector<std::pair<int, const char*>> voices; // WAV number, codec word
    // Text replacements that turn the fixture into another mode of its kind.
    std::vector<std::pair<const char*, const char*>> edits = {};
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ViqaModeTest : public ViqaTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ViqaModeTest, CompilesIntoARomOfTheBodySize) {
    const ModeCase& c = GetParam();
    // Voice 1 and 3 at 9375 Hz, voice 2 at 7813 Hz, each the fixed clip.
    const uint32_t rates[] = {9375, 7813, 9375};
    wavs_ = {ClipAt("one.wav", rates[0]), ClipAt("two.wav", rates[1]), ClipAt("three.wav", rates[2])};
    std::string text = Source(c.fixture);
    for (const auto& [from, to] : c.edits) ReplaceOnce(text, from, to);
    Run(text);
    EXPECT_EQ(Int("Error"), 0) << Str("Message");
    EXPECT_EQ(Int("ErrorCnt"), 0) << (Exists("VIQA.err") ? testutil::ReadText(tool_ / "VIQA.err") : "");
    EXPECT_EQ(Int("Percent"), 100);
    EXPECT_EQ(Int("Ready"), 1);
    EXPECT_EQ(Str("FW"), "R7ID_V1.2");
    EXPECT_EQ(Str("Message"), "");
    EXPECT_FALSE(Exists("VIQA.err"));
    EXPECT_FALSE(Exists("error.dmp"));
    ASSERT_TRUE(Exists("QxCode.rom"));

    const Bytes rom = Rom();
    ASSERT_EQ(rom.size(), c.memory);
    const size_t n = c.voices.size();
    EXPECT_EQ(std::string(rom.begin(), rom.begin() + 4), "QXRM");
    EXPECT_EQ(Le(rom, 0x04, 2), 1u);
    EXPECT_EQ(Le(rom, 0x06, 2), n);
    EXPECT_EQ(std::string(rom.begin() + 8, rom.begin() + 16), std::string(c.part) + '\0');
    EXPECT_EQ(Le(rom, 0x18, 4), c.memory);
    // The program digest: FNV-1a (64 bits) over the lines without their line
    // ends, each followed by one LF, the voice list's lines taken as empty.
    {
        uint64_t h = 0xcbf29ce484222325ull;
        auto add = [&h](unsigned char byte) {
            h ^= byte;
            h *= 0x100000001b3ull;
        };
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find("\",") == std::string::npos || line.find('"') != line.find_first_not_of(' '))
                for (char ch : line) add(static_cast<unsigned char>(ch));
            add('\n');
            start = end + 1;
        }
        uint64_t stored = 0;
        for (int i = 7; i >= 0; --i) stored = (stored << 8) | rom[0x10 + i];
        EXPECT_EQ(stored, h);
    }
    size_t offset = 0x20 + 16 * n;
    for (size_t k = 0; k < n; ++k) {
        const int wav = c.voices[k].first - 1;
        const Bytes expected = VoiceAt(wavs_[wav], c.voices[k].second, rates[wav]);
        const size_t entry = 0x20 + 16 * k;
        SCOPED_TRACE("voice V" + std::to_string(k + 1));
        EXPECT_EQ(Le(rom, entry, 4), offset);
        ASSERT_EQ(Le(rom, entry + 4, 4), expected.size());
        EXPECT_EQ(Le(rom, entry + 8, 4), rates[wav]);
        EXPECT_EQ(Bytes(rom.begin() + entry + 13, rom.begin() + entry + 16), Bytes(3, 0));
        EXPECT_EQ(Bytes(rom.begin() + offset, rom.begin() + offset + expected.size()), expected);
        offset += expected.size();
    }
    EXPECT_EQ(Le(rom, 0x1C, 4), offset);
    EXPECT_TRUE(std::all_of(rom.begin() + offset, rom.end(), [](uint8_t b) { return b == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ViqaModeTest,
    ::testing::Values(
        ModeCase{"Key4", "key4", "Q7TR41K", 0x20000, {{1, "AD4"}, {2, "PCM12"}}},
        ModeCase{"H1W4", "h1w4", "Q7TR4HK", 0x10000, {{1, "AD4"}, {2, "AD8"}, {3, "PCM8"}}},
        ModeCase{"H2W4",
                 "h1w4",
                 "Q7TR4HK",
                 0x10000,
                 {{1, "AD4"}, {2, "AD8"}, {3, "PCM8"}},
                 {{"H1W,MsbFirst,RisingEdge    ", "H2W,MsbFirst,RisingEdge    "},
                  {"mcu.rx:p00,o1:p01,o2:p02 ", "mcu.rx:p00,mcu.clk:p01,o1:p02"},
                  {"O1:P01,O2:P02", "O1:P02,O2:P03"}}},
        ModeCase{"HPC4",
                 "h1w4",
                 "Q7TR4HK",
                 0x10000,
                 {{1, "AD4"}, {2, "AD8"}, {3, "PCM8"}},
                 {{"H1W,MsbFirst,RisingEdge    ", "HPC   "}}},
        ModeCase{"SBT4", "sbt4", "Q7TR41K", 0x20000, {{1, "AD6"}, {2, "PCM10"}}},
        ModeCase{"MP3x8", "mp3x8", "Q7TR42K", 0x40000, {{1, "AD4"}, {2, "WAVE"}, {3, "AD5"}}},
        ModeCase{"Matrixx8", "matrixx8", "Q7TR41K", 0x20000, {{1, "AD4"}, {2, "AD4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One voice in every codec, all of the fixed clip whose voice files a
// reference of the formats made: each voice in the ROM is exactly that file
// (header and body), the WAVE voice the clip's WAV itself.
TEST_F(ViqaTest, EveryCodecReachesTheRomWhole) {
    const std::string clip = (dir_.path() / "clip.wav").string();
    testutil::WriteBytes(clip, testutil::ReadBytes(testutil::GoldenClip()));
    const std::pair<const char*, const char*> voices[] = {{"AD4", "ad4"},     {"AD5", "ad5"},   {"AD6", "ad6"},
                                                          {"AD8", "ad8"},     {"PCM8", "pcm8"}, {"PCM10", "pcm10"},
                                                          {"PCM12", "pcm12"}, {"WAVE", ""}};
    std::string files;
    for (const auto& [word, ext] : voices) files += "    \"" + clip + "\"," + word + "\r\n";
    std::string text = Source("key4");
    ReplaceOnce(text, "    \"" + wavs_[0] + "\",AD4\r\n    \"" + wavs_[1] + "\",PCM12\r\n", files);
    Run(text);
    ASSERT_EQ(Int("ErrorCnt"), 0) << (Exists("VIQA.err") ? testutil::ReadText(tool_ / "VIQA.err") : "");
    const Bytes rom = Rom();
    ASSERT_EQ(Le(rom, 0x06, 2), std::size(voices));
    for (size_t k = 0; k < std::size(voices); ++k) {
        SCOPED_TRACE(voices[k].first);
        const Bytes expected = *voices[k].second ? testutil::GoldenVoice(voices[k].second) : testutil::ReadBytes(clip);
        const size_t entry = 0x20 + 16 * k;
        const size_t offset = Le(rom, entry, 4), size = Le(rom, entry + 4, 4);
        ASSERT_EQ(size, expected.size());
        ASSERT_LE(offset + size, rom.size());
        EXPECT_EQ(Bytes(rom.begin() + offset, rom.begin() + offset + size), expected);
        EXPECT_EQ(Le(rom, entry + 8, 4), 4688u);
    }
}

TEST_F(ViqaTest, CodecIndexesInTheDirectory) {
    // The codec byte is the section codec numbering: AD4 0 ... PCM12 6, WAVE 8.
    Run(Source("mp3x8"));
    const Bytes rom = Rom();
    ASSERT_EQ(rom.size(), 0x40000u);
    EXPECT_EQ(rom[0x20 + 12], 0);
    EXPECT_EQ(rom[0x30 + 12], 8);
    EXPECT_EQ(rom[0x40 + 12], 1);
}

TEST_F(ViqaTest, TheSameProjectGivesTheSameImage) {
    const std::string text = Source("sbt4");
    Run(text);
    const Bytes first = Rom();
    Run(text);
    EXPECT_EQ(Rom(), first);

    // Work files of another session lie elsewhere: the image stays the same.
    const fs::path other = dir_.path() / "other";
    fs::create_directories(other);
    std::string moved = text;
    for (const std::string& wav : {wavs_[0], wavs_[1]}) {
        const fs::path copy = other / ("W0000" + fs::path(wav).filename().string());
        fs::copy_file(wav, copy);
        ReplaceOnce(moved, wav, copy.string());
    }
    Run(moved);
    EXPECT_EQ(Int("ErrorCnt"), 0);
    EXPECT_EQ(Rom(), first);

    // A changed program changes the digest, and only the digest.
    std::string changed = text;
    ReplaceOnce(changed, "    Stop ;\r\n    enTG ;", "    enTG ;\r\n    Stop ;");
    Run(changed);
    const Bytes third = Rom();
    ASSERT_EQ(third.size(), first.size());
    EXPECT_NE(Bytes(third.begin() + 0x10, third.begin() + 0x18), Bytes(first.begin() + 0x10, first.begin() + 0x18));
    EXPECT_EQ(Bytes(third.begin() + 0x18, third.end()), Bytes(first.begin() + 0x18, first.end()));
}

TEST_F(ViqaTest, ARateOtherThanTheFilesIsAWarningOnly) {
    std::string text = Source("matrixx8");
    ReplaceOnce(text, "PlayW(V2,7813)", "PlayW(V2,9375)");
    Run(text);
    EXPECT_EQ(Int("ErrorCnt"), 0);
    EXPECT_TRUE(Exists("QxCode.rom"));
    const int line = LineOf(text, "PlayW(V2,9375)");
    EXPECT_EQ(testutil::ReadText(tool_ / "VIQA.err"),
              "QxCode.qs(" + std::to_string(line) + ") : warning : V2 is played at 9375 Hz but its file has 7813 Hz\r\n");
}

// ---- compile errors ---------------------------------------------------------

struct ErrorCase {
    const char* name;
    const char* fixture;
    const char* from; // replaced once in the fixture
    const char* to;
    const char* lineOf; // the error's line is the first line holding this text
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ViqaErrorTest : public ViqaTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ViqaErrorTest, ReportsTheErrorWithItsLine) {
    const ErrorCase& c = GetParam();
    // A ROM of an earlier run must not survive a failed one.
    testutil::WriteText(tool_ / "QxCode.rom", "old");
    std::string text = Source(c.fixture);
    ReplaceOnce(text, c.from, c.to);
    Run(text);

    EXPECT_EQ(Int("Error"), 0);
    EXPECT_EQ(Int("Percent"), 100);
    EXPECT_FALSE(Exists("QxCode.rom"));
    ASSERT_TRUE(Exists("VIQA.err"));
    ASSERT_TRUE(Exists("error.dmp"));
    const std::string err = testutil::ReadText(tool_ / "VIQA.err");
    const std::string dump = testutil::ReadText(tool_ / "error.dmp");
    const int line = LineOf(text, c.lineOf);
    ASSERT_GT(line, 0);
    const std::string expected = "QxCode.qs(" + std::to_string(line) + ") : error : " + c.message;
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    // The dump shows the error and, under it, the line it is about.
    const auto at = dump.find(expected);
    ASSERT_NE(at, std::string::npos) << dump;
    EXPECT_NE(dump.find(" | " + LineText(text, line) + "\r\n", at), std::string::npos) << dump;

    int lines = 0;
    for (size_t p = err.find(" : error : "); p != std::string::npos; p = err.find(" : error : ", p + 1)) ++lines;
    EXPECT_EQ(Int("ErrorCnt"), lines);
    EXPECT_NE(dump.find("total : " + std::to_string(lines) + (lines == 1 ? " error" : " errors")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ViqaErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownSection", "key4", "$input", "$inputs", "$inputs", "unknown section marker \"$inputs\""},
        ErrorCase{"SectionTwice", "key4", "$output", "$option", "$option\r\nDOV", "section $option appears twice"},
        ErrorCase{"SectionOrder", "key4", "$File", "$macro", "$input",
                  "section $input is out of order (the order is $Body, $option, $File, $input, $output, $macro, $path)"},
        ErrorCase{"UnknownPart", "key4", "Q7TR41K", "Q7TR43K", "Q7TR43K", "unknown part number \"Q7TR43K\""},
        ErrorCase{"UndefinedProcedure", "key4", "                DoKey ;", "                DoKeys ;", "DoKeys",
                  "undefined procedure or macro \"DoKeys\""},
        ErrorCase{"UndefinedMacro", "h1w4", "GetVolValue(xi);", "GetVolume(xi);", "GetVolume",
                  "undefined procedure or macro \"GetVolume\""},
        ErrorCase{"MacroArguments", "h1w4", "DoDispatch(idx);", "DoDispatch(idx,1);", "DoDispatch(idx,1)",
                  "macro DoDispatch takes 1 argument, not 2"},
        ErrorCase{"GotoWithoutLabel", "key4", "goto PowerOnEnd ;", "goto PowerOnFinish ;", "PowerOnFinish",
                  "goto PowerOnFinish: no label \"PowerOnFinish\" in procedure \"PowerOn\""},
        ErrorCase{"GotoIntoAnotherProcedure", "sbt4", "goto TG1Exit ;", "goto TG2Exit ;", "goto TG2Exit",
                  "goto TG2Exit: no label \"TG2Exit\" in procedure \"TG1\""},
        ErrorCase{"DuplicateLabel", "sbt4", "    TG2Exit:", "    Repeat2:", "    Repeat2:\r\n}",
                  "label \"Repeat2\" is defined twice in procedure \"TG2\""},
        ErrorCase{"VoiceZero", "key4", "   PlayW(V2,7813);   ", "   PlayW(V0,7813);   ", "PlayW(V0,",
                  "PlayW of voice V0: voices are numbered from V1"},
        ErrorCase{"VoicePastTheList", "key4", "   PlayW(V2,7813);   ", "   PlayW(V3,7813);   ", "PlayW(V3,",
                  "PlayW of voice V3: the voice list has 2 voices"},
        ErrorCase{"NotAPlayRate", "sbt4", "PlayW(V2,7813)", "PlayW(V2,8000)", "PlayW(V2,8000)",
                  "play rate 8000 of PlayW is not one of the play rates (4688, 5859, 6696, 7813, 9375, 11719, 15625, 23438)"},
        ErrorCase{"FlashVoiceWithoutFlash", "key4", "   PlayW(V2,7813);   ", "SpiPlayW(V1,7813);   ", "SpiPlayW",
                  "SpiPlayW needs the SpiFlash option"},
        ErrorCase{"UnknownCodec", "key4", ",PCM12", ",PCM16", ",PCM16", "unknown codec word \"PCM16\" (known: AD4, AD5, AD6, AD8, PCM8, PCM10, PCM12, WAVE)"},
        ErrorCase{"UnknownOption", "key4", "    Sink       = 0x0000", "    Sinks      = 0x0000", "Sinks",
                  "unknown option \"Sinks\""},
        ErrorCase{"BadOptionValue", "key4", "Debounce   = 16 ms", "Debounce   = 16", "Debounce   =",
                  "option Debounce = \"16\": a number followed by \"ms\" is expected"},
        ErrorCase{"PinWithTwoRoles", "key4", "O1:P02,O2:P03", "O1:P02,O2:P02", "O2:P02",
                  "option ForcedPin = \"TG1:P00,TG2:P01,O1:P02,O2:P02\": pin p02 carries two roles (o1 and o2)"},
        ErrorCase{"PinNotOnTheBody", "key4", "O1:P02,O2:P03", "O1:P02,O2:P13", "O2:P13",
                  "option ForcedPin = \"TG1:P00,TG2:P01,O1:P02,O2:P13\": pin \"P13\" does not exist on the body (P00 to P07)"},
        ErrorCase{"OutputPinsAgainstDov", "key4", "OutputPin  = 2", "OutputPin  = 3", "DOV:",
                  "DOV lists 2 pins but OutputPin = 3"},
        // Every OS_ line, like the DOV line, sets each of the OutputPin pins.
        ErrorCase{"OutputStatePinsAgainstOutputPin", "key4", "OS_0004: 1 0 ", "OS_0004: 1 0 1 ", "OS_0004: 1 0 1",
                  "output state lists 3 pins but OutputPin = 2"},
        ErrorCase{"SecondDovLine", "key4", "DOV: 0 0 \r\n", "DOV: 0 0 \r\nDOV: 1 1 \r\n", "DOV: 1 1",
                  "a second DOV line"},
        ErrorCase{"OutputStateWithoutLine", "key4", "OS_000C; Delay(250);", "OS_0008; Delay(250);", "OS_0008",
                  "output state OS_0008 has no line in $output"},
        ErrorCase{"BadOutputToken", "matrixx8", "OS_00A0: 1 STL ", "OS_00A0: 1 STX ", "STX",
                  "bad output token \"STX\" in OS_00A0 (0, 1, Hz, HzX2, Dyna, STH or STL)"},
        ErrorCase{"HoldMapWithoutLine", "matrixx8", "    HR2 ;", "    HR3 ;", "    HR3 ;",
                  "input map HR3 has no line in $input"},
        ErrorCase{"InputHandlerMissing", "sbt4", "EnTG:TG1 TG2 TG3 ", "EnTG:TG1 TG2 TG4 ", "EnTG:",
                  "input handler \"TG4\" is not a procedure"},
        ErrorCase{"LabelOfAMacroMissing", "h1w4", "QX_FG_Cmd05>>8", "QX_FG_Cmd06>>8", "QX_FG_Cmd06",
                  "QX_FG_Cmd06: no label \"Cmd06\" in the program"},
        ErrorCase{"ConstantOfAMacroMissing", "mp3x8", "const GroupTabSize = 4 ;", "const GroupTabSz = 4 ;",
                  "_CONST_GroupTabSize", "_CONST_GroupTabSize: no constant \"GroupTabSize\" is declared"},
        ErrorCase{"LocalLabelOfAMacroMissing", "mp3x8", "@JmpGrp:", "@JmpGroup:", "jc      @JmpGrp",
                  "label @jmpgrp is not defined in macro DoDispatch"},
        ErrorCase{"MissingEntryPoint", "sbt4", "Sleep( )", "Sleeping( )", "$Path",
                  "the program has no procedure \"Sleep( )\""},
        ErrorCase{"MissingHostEntryPoint", "h1w4", "ProtocolHandler()", "Protocol()", "$path",
                  "the program has no procedure \"ProtocolHandler( )\""},
        ErrorCase{"DuplicateProcedure", "key4", "Key3()", "Key2()", "Key2()\r\n{\r\n    // EUR",
                  "procedure \"Key2\" is defined twice (first at line"},
        ErrorCase{"BreakOutsideASwitch", "key4", "\tRlsKey = 1 ;\r\n}", "\tRlsKey = 1 ; break ;\r\n}",
                  "RlsKey = 1 ; break", "break outside a switch"},
        ErrorCase{"MacroAndProcedureOfOneName", "h1w4", "DoPlay()\r\n{", "GetVolValue()\r\n{\r\n}\r\nDoPlay()\r\n{",
                  "GetVolValue macro", "\"GetVolValue\" is both a macro and a procedure"},
        ErrorCase{"DuplicateVariable", "key4", "   int NewKey ;", "   int newkey,ReTG ;", "newkey",
                  "\"ReTG\" is declared twice"},
        ErrorCase{"UnbalancedBrace", "key4", "Sleep( )\r\n{\r\n    DOV ;\r\n}", "Sleep( )\r\n{\r\n    DOV ;\r\n}\r\n}",
                  "}\r\nDoKey( )", "\"}\" without an opening \"{\""},
        ErrorCase{"HeaderWithoutBrace", "key4", "NoneKey()\r\n{", "NoneKey()\r\n    ;\r\n{", "NoneKey()",
                  "procedure header \"NoneKey()\" is not followed by \"{\""},
        ErrorCase{"MissingSemicolon", "h1w4", "    bRepeat  = 1 ;", "    bRepeat  = 1", "bRepeat  = 1\r\n",
                  "\";\" expected after the assignment, found \"}\""},
        ErrorCase{"StatementOutsideAProcedure", "key4", "   int NewKey ;", "   int NewKey ;\r\n    Stop ;", "    Stop ;",
                  "statement outside a procedure: \"Stop\""},
        ErrorCase{"DeclarationAfterProcedures", "key4", "DoKey( )", "int late ;\r\nDoKey( )", "int late",
                  "declaration after the first procedure"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViqaTest, AMissingVoiceFileIsACompileError) {
    std::string text = Source("key4");
    const std::string missing = (dir_.path() / "gone.wav").string();
    ReplaceOnce(text, wavs_[1], missing);
    Run(text);
    EXPECT_EQ(Int("Error"), 0);
    EXPECT_EQ(Int("ErrorCnt"), 1);
    EXPECT_EQ(Int("Percent"), 100);
    EXPECT_FALSE(Exists("QxCode.rom"));
    const int line = LineOf(text, missing);
    const std::string expected = "QxCode.qs(" + std::to_string(line) + ") : error : voice file V2 \"" + missing +
                                 "\" does not exist\r\n";
    EXPECT_EQ(testutil::ReadText(tool_ / "VIQA.err"), expected);
    EXPECT_EQ(testutil::ReadText(tool_ / "error.dmp"),
              expected + "    " + std::to_string(line) + " | " + LineText(text, line) + "\r\ntotal : 1 error\r\n");
}

TEST_F(ViqaTest, AVoiceFileThatIsNoWaveIsACompileError) {
    std::string text = Source("key4");
    const fs::path bad = dir_.path() / "notes.wav";
    testutil::WriteText(bad, "these are not samples");
    ReplaceOnce(text, wavs_[0], bad.string());
    Run(text);
    EXPECT_EQ(Int("ErrorCnt"), 1);
    EXPECT_NE(testutil::ReadText(tool_ / "VIQA.err").find("voice file V1 \"" + bad.string() + "\" cannot be read : "),
              std::string::npos);
}

TEST_F(ViqaTest, AProgramThatDoesNotFitTheMemoryIsACompileError) {
    // Q7TR4HK holds 65536 bytes: AD4 of 3000 samples (1500 bytes), AD8 of
    // 2000 (2000) and PCM8 of 60000 (60000) make 63500, and the code 8000 more.
    wavs_[2] = Wav("long.wav", 9375, Tone(60000, 0.01));
    const std::string text = Source("h1w4");
    Run(text);
    EXPECT_EQ(Int("ErrorCnt"), 1);
    EXPECT_FALSE(Exists("QxCode.rom"));
    EXPECT_EQ(testutil::ReadText(tool_ / "VIQA.err"),
              "QxCode.qs(" + std::to_string(LineOf(text, "    Q7TR4HK")) +
                  ") : error : the program does not fit the memory of Q7TR4HK: voices 63500 bytes + code 8000 bytes = "
                  "71500 bytes > 65536 bytes\r\n");

    // 54036 samples fit exactly: 1500 + 2000 + 54036 + 8000 = 65536.
    wavs_[2] = Wav("long.wav", 9375, Tone(54036, 0.01));
    Run(Source("h1w4"));
    EXPECT_EQ(Int("ErrorCnt"), 0) << testutil::ReadText(tool_ / "VIQA.err");
    EXPECT_EQ(Rom().size(), 0x10000u);
}

TEST_F(ViqaTest, EveryErrorIsReported) {
    std::string text = Source("key4");
    ReplaceOnce(text, "goto PowerOnEnd ;", "goto Nowhere ;");
    ReplaceOnce(text, "   PlayW(V2,7813);   ", "   PlayW(V7,7813);   ");
    ReplaceOnce(text, "                DoKey ;", "                DoKeys ;");
    Run(text);
    EXPECT_EQ(Int("ErrorCnt"), 3);
    const std::string err = testutil::ReadText(tool_ / "VIQA.err");
    // In line order.
    EXPECT_LT(err.find("DoKeys"), err.find("Nowhere"));
    EXPECT_LT(err.find("Nowhere"), err.find("V7"));
}

// Messages found while the voices are read or the image is packed come
// after the checker's, but the list is in line order all the same.
TEST_F(ViqaTest, TheErrorListIsInLineOrderWhicheverStepFoundTheErrors) {
    std::string text = Source("key4");
    ReplaceOnce(text, wavs_[1], (dir_.path() / "gone.wav").string());
    ReplaceOnce(text, "                DoKey ;", "                DoKeys ;");
    Run(text);
    EXPECT_EQ(Int("ErrorCnt"), 2);
    const std::string err = testutil::ReadText(tool_ / "VIQA.err");
    ASSERT_NE(err.find("gone.wav"), std::string::npos) << err;
    ASSERT_NE(err.find("DoKeys"), std::string::npos) << err;
    EXPECT_LT(err.find("gone.wav"), err.find("DoKeys")) << err;
    const std::string dump = testutil::ReadText(tool_ / "error.dmp");
    EXPECT_LT(dump.find("gone.wav"), dump.find("DoKeys")) << dump;
}

namespace {

struct TMeasured {
    bool finished = false;
    long ms = 0;
    long peakKb = 0;
};

// Runs the toolchain on the source as its own process, with the memory the
// address checker would otherwise keep back from freed blocks returned at
// once, and ends it after the bound.
TMeasured RunMeasured(const fs::path& program, const fs::path& source, int boundMs) {
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char* old = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(old && *old ? std::string(old) + ":" : "") + "quarantine_size_mb=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), source.c_str(), static_cast<char*>(nullptr));
        ::_exit(99);
    }
    TMeasured m;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        if (done == pid) {
            m.finished = true;
            m.ms = static_cast<long>(ms);
            m.peakKb = usage.ru_maxrss;
            return m;
        }
        if (ms > boundMs) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            m.ms = static_cast<long>(ms);
            return m;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// Damaged or hostile sources within the size limit: memory in proportion to
// the source and small per byte, and error files of a bounded size, however
// many errors there are and however long the lines. The time each takes is
// no test's verdict on a busy machine: the bound only ends a run that hangs.
TEST_F(ViqaTest, HostileSourcesCostInProportionAndTheErrorFilesStayShort) {
    const std::string head = "$Body\n    Q7TR41K\n$option\n    OutputPin = 0\n$File\n";
    const size_t mb = 4u << 20;
    std::string labels = head + "$Macro\nM1 macro\n{\n";
    const int n = 20000;
    for (int i = 0; i < n; ++i) labels += "  jmp QX_FG_L" + std::to_string(i) + "\n";
    labels += "}\n$Path\n";
    for (int i = 0; i < n; ++i) labels += "P" + std::to_string(i) + "( )\n{\nL" + std::to_string(i) + ":\n}\n";
    // Names declared by the thousand cost a map entry each, more than their
    // few bytes of text; what they must not cost is time.
    struct Case {
        const char* what;
        std::string text;
        double maxPerByte;
    } cases[] = {
        {"nested braces", head + "$Path\nP( )\n" + std::string(mb, '{') + "\n", 16},
        {"one line of bad characters", head + "$Path\n" + std::string(mb, '#') + "\n", 16},
        {"one line of option text", head.substr(0, head.find("$File")) + std::string(mb, 'x') + "\n$File\n$Path\n",
         16},
        {"many label references", labels, 64},
    };
    constexpr int kHangMs = 180000;
    testutil::WriteText(SourcePath(), Source("key4"));
    const TMeasured small = RunMeasured(tool_ / "VIQA", SourcePath(), kHangMs);
    ASSERT_TRUE(small.finished);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::WriteText(SourcePath(), c.text);
        const TMeasured m = RunMeasured(tool_ / "VIQA", SourcePath(), kHangMs);
        ASSERT_TRUE(m.finished) << "still running after " << m.ms << " ms";
        EXPECT_GT(Int("ErrorCnt"), 0);
        const double perByte = double(m.peakKb - small.peakKb) * 1024.0 / double(c.text.size());
        EXPECT_LT(perByte, c.maxPerByte) << m.peakKb << " KB at the peak against " << small.peakKb << " KB";
        EXPECT_LT(fs::file_size(tool_ / "VIQA.err"), 1u << 20);
        EXPECT_LT(fs::file_size(tool_ / "error.dmp"), 1u << 20);
        // What a listed line shows of a long source line says that it is cut.
        const std::string dump = testutil::ReadText(tool_ / "error.dmp");
        if (c.text.size() > mb) {
            EXPECT_NE(dump.find("... (cut)"), std::string::npos);
        }
    }
}

// A message longer than 300 characters (here through a macro's long name)
// is cut there and says so.
TEST_F(ViqaTest, AMessageIsCutAtItsBoundAndSaysSo) {
    std::string text = Source("mp3x8");
    const std::string name = "Dispatch" + std::string(400, 'x');
    for (size_t at = text.find("DoDispatch"); at != std::string::npos; at = text.find("DoDispatch", at))
        text.replace(at, 10, name);
    ReplaceOnce(text, "@JmpGrp:", "@JmpGroup:");
    Run(text);
    const std::string err = testutil::ReadText(tool_ / "VIQA.err");
    const std::string head = "label @jmpgrp is not defined in macro ";
    const std::string message = head + name.substr(0, 300 - head.size()) + " ... (cut)\r\n";
    EXPECT_NE(err.find(" : error : " + message), std::string::npos) << err.substr(0, 2000);
}

// ---- fatal failures ---------------------------------------------------------

TEST_F(ViqaTest, AnUnreadableSourceIsAFailureWithAMessage) {
    struct Case {
        const char* name;
        std::string args;
    } cases[] = {
        {"missing", QuotePath((tool_ / "missing.qs").string())},
        {"folder", QuotePath(dir_.str())},
        {"no argument", ""},
        {"two arguments", QuotePath((tool_ / "a.qs").string()) + " " + QuotePath((tool_ / "b.qs").string())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::WriteText(tool_ / "QxCode.rom", "old");
        RegWriteMakerString("VIQ", "Message", "");
        RunArgs(c.args);
        EXPECT_EQ(Int("Error"), 1);
        EXPECT_NE(Str("Message"), "");
        EXPECT_FALSE(Exists("QxCode.rom"));
        EXPECT_EQ(Int("Percent"), 0);
    }
    RunArgs(QuotePath((tool_ / "missing.qs").string()));
    EXPECT_EQ(Str("Message"), "cannot read the source file " + (tool_ / "missing.qs").string() + " : no such file");

    // A source one byte over 64 MiB is refused before it is read (a sparse
    // file: it costs no disk).
    const fs::path huge = tool_ / "huge.qs";
    testutil::WriteText(huge, "$Body\n");
    fs::resize_file(huge, (std::uintmax_t(64) << 20) + 1);
    RunArgs(QuotePath(huge.string()));
    EXPECT_EQ(Int("Error"), 1);
    EXPECT_EQ(Str("Message"), "the source file " + huge.string() + " is too large");
}

// The work folder has a fresh name nobody can have made before the run:
// whatever stands at the name of a run's process number, from this user or
// another, neither fails the build nor is touched, and the folder goes.
TEST_F(ViqaTest, TheWorkFolderIsNotANameAnyoneCanTakeFirst) {
    struct Case {
        const char* what;
        bool needsOtherUser;
        std::function<void(const fs::path& at)> plant;
    };
    const std::vector<Case> cases = {
        {"a file", false, [](const fs::path& at) { testutil::WriteText(at, "planted"); }},
        {"a link to a folder", false,
         [&](const fs::path& at) { fs::create_directory_symlink(dir_.path() / "elsewhere", at); }},
        {"another user's folder", true,
         [](const fs::path& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0755);
             (void)!::chown(at.c_str(), 65534, 65534);
         }},
    };
    fs::create_directory(dir_.path() / "elsewhere");
    testutil::WriteText(SourcePath(), Source("sbt4"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && ::geteuid() != 0) {
            std::printf("skipped without a second user: %s\n", c.what);
            continue;
        }
        const fs::path tmp = dir_.path() / "tmp";
        fs::create_directory(tmp);
        ::chmod(tmp.c_str(), 01777);
        RegWriteMakerInt("VIQ", "Percent", 0);
        RegWriteMakerInt("VIQ", "Ready", 0);
        RegWriteMakerInt("VIQ", "ErrorCnt", -1);
        // The toolchain keeps the process number of the child that plants.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const fs::path at = tmp / ("TMP.VIQA." + std::to_string(::getpid()));
            c.plant(at);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            const std::string program = (tool_ / "VIQA").string(), source = SourcePath().string();
            ::execl(program.c_str(), program.c_str(), source.c_str(), static_cast<char*>(nullptr));
            ::_exit(99);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const fs::path at = tmp / ("TMP.VIQA." + std::to_string(pid));
        EXPECT_EQ(Int("Error"), 0) << Str("Message");
        EXPECT_EQ(Int("ErrorCnt"), 0) << (Exists("VIQA.err") ? testutil::ReadText(tool_ / "VIQA.err") : "");
        EXPECT_TRUE(Exists("QxCode.rom"));
        // What was planted is as it was, and nothing else is left.
        EXPECT_TRUE(fs::exists(fs::symlink_status(at)));
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{at.filename().string()});
        EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));
        fs::remove_all(tmp);
    }
}

// ---- the mailbox ------------------------------------------------------------

// Records, through inotify, the order in which the mailbox values and the
// result files are put in place (each is renamed into place when complete).
class MailboxRecorder {
public:
    MailboxRecorder(const fs::path& keyFolder, const fs::path& toolFolder) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, keyFolder.c_str(), IN_MOVED_TO), 0);
        EXPECT_GE(inotify_add_watch(fd_, toolFolder.c_str(), IN_MOVED_TO), 0);
    }
    ~MailboxRecorder() { ::close(fd_); }

    std::vector<std::string> Events() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0) names.emplace_back(e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int fd_ = -1;
};

std::vector<std::string> WithoutRepeats(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (out.empty() || out.back() != n) out.push_back(n);
    return out;
}

TEST_F(ViqaTest, MailboxOrderOfASuccessfulRun) {
    // Stale values of an earlier failed run, which the build never clears.
    RegWriteMakerInt("VIQ", "Error", 7);
    RegWriteMakerInt("VIQ", "ErrorCnt", 3);
    RegWriteMakerString("VIQ", "Message", "old failure");
    testutil::WriteText(SourcePath(), Source("key4"));
    RegWriteMakerInt("VIQ", "Percent", 0);
    RegWriteMakerInt("VIQ", "Ready", 0);
    // A toolchain that knows no token writes the plain values alone.
    for (const char* knobs : {static_cast<const char*>(nullptr), "untokened"}) {
        SCOPED_TRACE(knobs ? knobs : "ours");
        testutil::ScopedEnv shape("KL63_VIQA_TEST", knobs);
        RegWriteMakerInt("VIQ", "Percent", 0);
        RegWriteMakerInt("VIQ", "Ready", 0);
        RegDeleteMakerValue("VIQ", "Result");
        RegDeleteMakerValue("VIQ", "Run");
        fs::remove(tool_ / "QxCode.rom");
        MailboxRecorder recorder(reg_.path() / "k.software" / "k.corvex" / "k.viq", tool_);
        int code = -1;
        ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), QuotePath(SourcePath().string()), code, true, true));
        EXPECT_EQ(code, 0);
        const auto events = WithoutRepeats(recorder.Events());
        const std::vector<std::string> expected =
            knobs ? std::vector<std::string>{"v.error", "v.errorcnt", "v.message", "v.fw", "v.ready", "v.percent",
                                             "QxCode.rom", "v.percent"}
                  : std::vector<std::string>{"v.run",   "v.error",   "v.errorcnt", "v.message", "v.fw",
                                             "v.ready", "v.percent", "QxCode.rom", "v.result", "v.percent"};
        EXPECT_EQ(events, expected);
        EXPECT_EQ(Int("Percent"), 100);
        EXPECT_EQ(Int("Error"), 0);
        EXPECT_EQ(Int("ErrorCnt"), 0);
    }
}

TEST_F(ViqaTest, MailboxOrderOfARunWithErrorsAndOfAFailure) {
    std::string text = Source("key4");
    ReplaceOnce(text, "goto PowerOnEnd ;", "goto Nowhere ;");
    testutil::WriteText(SourcePath(), text);
    RegWriteMakerInt("VIQ", "Percent", 0);
    RegWriteMakerInt("VIQ", "Ready", 0);
    {
        MailboxRecorder recorder(reg_.path() / "k.software" / "k.corvex" / "k.viq", tool_);
        int code = -1;
        ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), QuotePath(SourcePath().string()), code, true, true));
        EXPECT_EQ(code, 0);
        const std::vector<std::string> expected = {"v.run",     "v.error",  "v.errorcnt", "v.message",  "v.fw",     "v.ready",
                                                   "v.percent", "VIQA.err", "error.dmp",  "v.errorcnt", "v.result",
                                                   "v.percent"};
        EXPECT_EQ(WithoutRepeats(recorder.Events()), expected);
        EXPECT_EQ(Int("ErrorCnt"), 1);
    }
    {
        MailboxRecorder recorder(reg_.path() / "k.software" / "k.corvex" / "k.viq", tool_);
        int code = -1;
        ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), QuotePath((tool_ / "none.qs").string()), code,
                                 true, true));
        const std::vector<std::string> expected = {"v.run",   "v.error", "v.errorcnt", "v.message",
                                                   "v.fw",    "v.ready", "v.message",  "v.result", "v.error"};
        EXPECT_EQ(WithoutRepeats(recorder.Events()), expected);
        EXPECT_EQ(Int("Error"), 1);
    }
    {
        // A toolchain that knows no token fails with the plain values alone.
        testutil::ScopedEnv shape("KL63_VIQA_TEST", "untokened");
        MailboxRecorder recorder(reg_.path() / "k.software" / "k.corvex" / "k.viq", tool_);
        int code = -1;
        ASSERT_TRUE(RunProgramEx(QuotePath((tool_ / "VIQA").string()), QuotePath((tool_ / "none.qs").string()), code,
                                 true, true));
        const std::vector<std::string> expected = {"v.error", "v.errorcnt", "v.message", "v.fw",
                                                   "v.ready", "v.message",  "v.error"};
        EXPECT_EQ(WithoutRepeats(recorder.Events()), expected);
        EXPECT_EQ(Int("Error"), 1);
    }
}

// The build hands the toolchain a run token in its environment: the
// toolchain puts it in the mailbox's "Run" before anything else, and the
// image stays the same whatever the token (the same project gives the same
// ROM). Anything but a short hex token leaves "Run" empty, and a first line
// of the source that looks like a token is a line of the program, no token.
TEST_F(ViqaTest, TheRunTokenReachesTheMailboxAndLeavesTheImageAlone) {
    const std::string text = Source("key4");
    Run(text);
    ASSERT_TRUE(Exists("QxCode.rom"));
    const Bytes plain = Rom();
    struct Case {
        const char* token;
        std::string first;
        std::string run;
    } cases[] = {
        {"0123456789abcdef", "", "0123456789abcdef"},
        {"fedcba9876543210", "", "fedcba9876543210"},
        {"not-a-token", "", ""},
        {nullptr, "//@run 0123456789abcdef\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token ? c.token : c.first);
        testutil::ScopedEnv token("KL63_VIQA_TOKEN", c.token);
        RegWriteMakerString("VIQ", "Run", "stale");
        Run(c.first + text);
        EXPECT_EQ(Str("Run"), c.run);
        EXPECT_EQ(Int("ErrorCnt"), 0);
        const fs::path image = tool_ / (c.run.empty() ? std::string("QxCode.rom") : "QxCode." + c.run + ".rom");
        ASSERT_TRUE(fs::exists(image));
        // A program with one more line is another program.
        if (c.first.empty()) {
            EXPECT_EQ(testutil::ReadBytes(image), plain);
        }
    }
}

TEST_F(ViqaTest, CompanionProgramsAndLibraryFile) {
    // The About window shows the versions of these and the library folder.
    const fs::path folder = testutil::AppDir() / "VIQA";
    for (const char* p : {"VIQA", "VIQAC", "bin/vexam"}) {
        TFixedFileInfo info;
        EXPECT_TRUE(GetFixedFileInfo((folder / p).string(), info)) << p;
    }
    TQMemDisk disk("lib", false);
    ASSERT_TRUE(disk.Open((folder / "SYS" / "R7ID.qfdsk").string(), "r")) << disk.LastError;
    std::vector<std::string> list;
    EXPECT_EQ(disk.GetFileList("C:/Corvex/VIQ/Lib", list, 16), 1);
    EXPECT_EQ(list, std::vector<std::string>{"C:/Corvex/VIQ/Lib/R7ID_V1.2/"});
}
