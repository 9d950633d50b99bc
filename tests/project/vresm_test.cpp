// The resampler program VIQA/vresm, run as a process with a private settings
// store: its mailbox, its packed output file and its failures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <soxr.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "base/regsettings.h"
#include "common/testutil.h"

namespace fs = std::filesystem;

namespace {

using testutil::MonoWav;
using testutil::PutLe;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Unpacks the output file by its layout: the key starts at the offset that
// the block's first byte gives, and data byte i is XORed with key[i % 1024].
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed) {
    const size_t offset = packed.at(0);
    std::vector<uint8_t> wav;
    for (size_t i = 4096; i < packed.size(); ++i)
        wav.push_back(packed[i] ^ packed[offset + (i - 4096) % 1024]);
    return wav;
}

void PutLeAt(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) s.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
    return s;
}

} // namespace

class VresmTest : public ::testing::Test {
protected:
    // Fills the mailbox as a section does and runs the program to its end.
    void Run(const std::string& src, const std::string& dst, int rate) {
        RegDeleteMakerValue("SRC", "Result");
        RegDeleteMakerValue("SRC", "ErrCnt");
        RegWriteMakerString("SRC", "sSrcPath", src);
        RegWriteMakerString("SRC", "sDstPath", dst);
        RegWriteMakerInt("SRC", "SampleRate", rate);
        int code = 0;
        ASSERT_TRUE(RunProgramEx(QuotePath((testutil::AppDir() / "VIQA" / "vresm").string()), "", code, true, true));
    }
    std::string Wav(const std::string& name, uint32_t rate, const std::vector<int16_t>& s) {
        const auto p = (dir_.path() / name).string();
        testutil::WriteBytes(p, MonoWav(rate, s));
        return p;
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir dir_;
};

TEST_F(VresmTest, ResamplesAToneAndPacksIt) {
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000 * i / 44100.0)));
    const auto src = Wav("tone.tmp.wav", 44100, tone);
    const auto dst = (dir_.path() / "W00000001.bin").string();
    Run(src, dst, 7813);

    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0);
    EXPECT_EQ(RegReadMakerString("SRC", "Result", ""), "OK");
    EXPECT_EQ(testutil::ReadBytes(src), MonoWav(44100, tone));
    const auto packed = testutil::ReadBytes(dst);
    ASSERT_GT(packed.size(), 4096u + 44u);
    // The data is not in the clear.
    EXPECT_NE(std::vector<uint8_t>(packed.begin() + 4096, packed.begin() + 4100),
              std::vector<uint8_t>({'R', 'I', 'F', 'F'}));

    const auto wav = Unpack(packed);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(U32(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(wav, 16), 16u);
    EXPECT_EQ(U32(wav, 20), 0x00010001u); // PCM, mono
    EXPECT_EQ(U32(wav, 24), 7813u);
    EXPECT_EQ(U32(wav, 28), 7813u * 2);
    EXPECT_EQ(U32(wav, 32), 0x00100002u); // align 2, 16 bits
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(U32(wav, 40), wav.size() - 44);

    const auto out = WavSamples(wav);
    EXPECT_NEAR(static_cast<double>(out.size()), 7813, 2); // round(44100 * 7813 / 44100)
    int crossings = 0;
    double energy = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0 && (out[i - 1] < 0) != (out[i] < 0)) ++crossings;
        energy += double(out[i]) * out[i];
    }
    EXPECT_NEAR(crossings, 2000, 6);
    EXPECT_NEAR(std::sqrt(energy / out.size()), 12000 / std::sqrt(2.0), 400);
    // Nothing but the output file was added.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(VresmTest, EqualRatesCopyTheSamples) {
    const std::vector<int16_t> clip = {0, 1, -1, 32767, -32768, 1234};
    const auto dst = (dir_.path() / "same.bin").string();
    testutil::WriteText(dst, "an older output");
    Run(Wav("same.wav", 7813, clip), dst, 7813);
    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0);
    EXPECT_EQ(Unpack(testutil::ReadBytes(dst)), MonoWav(7813, clip));
}

TEST_F(VresmTest, FailuresRemoveOnlyTheirOwnFiles) {
    const auto good = Wav("good.wav", 8000, std::vector<int16_t>(100, 5));
    const auto text = (dir_.path() / "text.wav").string();
    testutil::WriteText(text, "not a wave");
    const auto dst = (dir_.path() / "out.bin").string();
    struct Case { std::string what, src, dst; int rate; } cases[] = {
        {"missing input", (dir_.path() / "none.wav").string(), dst, 7813},
        {"not a wave", text, dst, 7813},
        {"rate 0", good, dst, 0},
        {"negative rate", good, dst, -7813},
        {"absurd rate", good, dst, 50000000},
        {"no destination", good, "", 7813},
        {"destination folder missing", good, (dir_.path() / "no" / "out.bin").string(), 7813},
        // A destination that names an existing folder: it stays, empty.
        {"destination is a folder", good, (dir_.path() / "folder").string(), 7813},
    };
    for (const auto& c : cases) {
        // Whatever the destination names is not the resampler's: a failure
        // leaves it as it was.
        testutil::WriteText(dst, "a file of the user");
        fs::create_directory(dir_.path() / "folder");
        Run(c.src, c.dst, c.rate);
        EXPECT_NE(RegReadMakerInt("SRC", "ErrCnt", 0), 0) << c.what;
        EXPECT_FALSE(RegReadMakerString("SRC", "Result", "").empty()) << c.what;
        EXPECT_EQ(testutil::ReadText(dst), "a file of the user") << c.what;
        EXPECT_TRUE(fs::is_directory(dir_.path() / "folder")) << c.what;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"folder", "good.wav", "out.bin", "text.wav"})) << c.what;
    }
}

TEST_F(VresmTest, TheLengthIsCheckedFromTheHeaderBeforeAnythingIsRead) {
    // 20000 samples that claim 1 Hz: 93,752,000 samples at 4688 Hz.
    const auto tiny = Wav("onehertz.wav", 1, std::vector<int16_t>(20000, 100));
    // A header that claims 1 GB of samples in a sparse file.
    const auto huge = (dir_.path() / "huge.wav").string();
    {
        std::vector<uint8_t> header = MonoWav(44100, {});
        const uint32_t data = 1u << 30;
        for (int i = 0; i < 4; ++i) header[40 + i] = static_cast<uint8_t>(data >> (8 * i));
        testutil::WriteBytes(huge, header);
        fs::resize_file(huge, 44 + uint64_t{data});
    }
    for (const auto& src : {tiny, huge}) {
        const auto dst = (dir_.path() / "out.bin").string();
        Run(src, dst, 4688);
        EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", 0), 1) << src;
        EXPECT_EQ(RegReadMakerString("SRC", "Result", ""), "the resampled clip would be too long") << src;
        EXPECT_FALSE(fs::exists(dst)) << src;
    }
}

// A short clip that claims 1 Hz, upsampled to the most the length check
// allows: the output has its full length, and the program's memory stays
// small, whatever the ratio of the rates.
TEST_F(VresmTest, AHugeRatioTakesMemoryForTheRealInputOnly) {
    const auto tiny = Wav("onehertz.wav", 1, std::vector<int16_t>(700, 100));
    ASSERT_LT(fs::file_size(tiny), 1500u);
    const auto dst = (dir_.path() / "out.bin").string();
    Run(tiny, dst, 23438);
    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0) << RegReadMakerString("SRC", "Result", "");
    struct rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "peak memory in KB";
    // 700 samples at 1 Hz last 700 s: 16,406,600 samples at 23438 Hz.
    const std::vector<uint8_t> wav = Unpack(testutil::ReadBytes(dst));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ((wav.size() - 44) / 2, 700u * 23438u);
}

TEST_F(VresmTest, OtherWaveFormatsGoThroughTheReaderAndGiveTheSameResult) {
    // The same clip as mono 16-bit and as stereo 16-bit with both channels
    // equal: the stereo one is mixed down by the reader first.
    const std::vector<int16_t> mono = [] {
        std::vector<int16_t> s(11025);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(std::lround(8000 * std::sin(0.05 * i)));
        return s;
    }();
    std::vector<uint8_t> stereo = MonoWav(11025, mono);
    {
        std::vector<uint8_t> b(stereo.begin(), stereo.begin() + 44);
        for (int16_t v : mono) PutLe(b, static_cast<uint16_t>(v) * 0x10001u, 4);
        b[22] = 2;                      // channels
        PutLeAt(b, 28, 11025 * 4);      // bytes per second
        b[32] = 4;                      // block align
        PutLeAt(b, 40, static_cast<uint32_t>(mono.size() * 4));
        PutLeAt(b, 4, static_cast<uint32_t>(b.size() - 8));
        stereo = b;
    }
    testutil::WriteBytes(dir_.path() / "stereo.wav", stereo);
    const auto a = (dir_.path() / "a.bin").string(), b = (dir_.path() / "b.bin").string();
    Run(Wav("mono.wav", 11025, mono), a, 9375);
    ASSERT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0) << RegReadMakerString("SRC", "Result", "");
    Run((dir_.path() / "stereo.wav").string(), b, 9375);
    ASSERT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0) << RegReadMakerString("SRC", "Result", "");
    EXPECT_EQ(Unpack(testutil::ReadBytes(a)), Unpack(testutil::ReadBytes(b)));
    EXPECT_EQ(WavSamples(Unpack(testutil::ReadBytes(a))).size(), 9375u);
}

TEST_F(VresmTest, ALinkAtTheDestinationIsReplacedAndAFifoAsInputNeverBlocks) {
    testutil::WriteText(dir_.path() / "victim.txt", "a file of the user");
    const auto dst = (dir_.path() / "out.bin").string();
    fs::create_symlink(dir_.path() / "victim.txt", dst);
    Run(Wav("in.wav", 8000, std::vector<int16_t>(800, 9)), dst, 7813);
    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0);
    EXPECT_FALSE(fs::is_symlink(dst));
    EXPECT_EQ(testutil::ReadText(dir_.path() / "victim.txt"), "a file of the user");

    const auto fifo = (dir_.path() / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Run(fifo, (dir_.path() / "never.bin").string(), 7813);
    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 1);
    EXPECT_FALSE(fs::exists(dir_.path() / "never.bin"));
}

// The conversion runs in pieces; the result must be what one conversion of
// the whole clip at the same settings gives, sample for sample and in length.
TEST_F(VresmTest, TheStreamedConversionEqualsOneConversionOfTheWholeClip) {
    std::vector<int16_t> clip(200003);
    uint32_t noise = 12345;
    for (size_t i = 0; i < clip.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        clip[i] = static_cast<int16_t>(std::lround(9000 * std::sin(0.013 * i) * std::sin(0.0007 * i)) +
                                       static_cast<int>((noise >> 16) % 2001) - 1000);
    }
    const auto src = Wav("long.wav", 44100, clip);
    for (uint32_t rate : {23438u, 4688u, 11719u}) {
        const auto dst = (dir_.path() / ("out" + std::to_string(rate) + ".bin")).string();
        Run(src, dst, static_cast<int>(rate));
        ASSERT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0) << RegReadMakerString("SRC", "Result", "");

        std::vector<int16_t> expected(static_cast<size_t>(std::llround(double(clip.size()) * rate / 44100)));
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        size_t done = 0;
        ASSERT_EQ(soxr_oneshot(44100, rate, 1, clip.data(), clip.size(), nullptr, expected.data(), expected.size(), &done,
                               &io, &quality, nullptr),
                  nullptr);
        expected.resize(done);
        EXPECT_EQ(WavSamples(Unpack(testutil::ReadBytes(dst))), expected) << rate;
    }
}
