// The whole job of an encoder: a WAV file in, the gain filter, a voice
// file out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "audio/encoder.h"
#include "audio/filter_loudnessnormalization.h"
#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"
#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"
#include "common/testutil.h"

using testutil::Hex;

namespace {

using testutil::MonoWav;
using testutil::PutLe;

class EncodeFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        EncoderGain = 1.2f;
        VoiceFileFolder.clear();
    }
    std::string Wav(const std::string& name, uint32_t rate, const std::vector<int16_t>& s) {
        const auto p = (dir / name).string();
        testutil::WriteBytes(p, MonoWav(rate, s));
        return p;
    }
    testutil::TempDir dir;
};

} // namespace

TEST_F(EncodeFileTest, WritesTheVoiceFileBesideTheWav) {
    const auto wav = Wav("intro.wav", 11025, {256, -256, 0, 0x1234});
    EncoderGain = 1.0f;
    TEncoder_PCM8 e;
    ASSERT_TRUE(e.EncodeFile(wav)) << e.LastError;
    EXPECT_EQ(e.OutputPath, (dir / "intro.pcm8").string());
    // count 4, 11025 >> 1 = 5512, first sample 256 ^ 0x8000; then FF 80 92
    EXPECT_EQ(testutil::ReadBytes(e.OutputPath), Hex("00 08 04000000 8815 0081  7f 80 92"));
}

TEST_F(EncodeFileTest, VoiceFileFolderKeepsTheUsersFolderUntouched) {
    testutil::TempDir work;
    const auto wav = Wav("intro.wav", 8000, {1, 2, 3});
    const auto users = (dir / "intro.pcm12").string();
    testutil::WriteBytes(users, Hex("01 02 03"));
    VoiceFileFolder = work.str();
    TEncoder_PCM12 e;
    ASSERT_TRUE(e.EncodeFile(wav)) << e.LastError;
    EXPECT_EQ(e.OutputPath, (work / "intro.pcm12").string());
    EXPECT_EQ(testutil::ReadBytes(users), Hex("01 02 03"));
    EXPECT_EQ(testutil::ReadBytes(e.OutputPath).size(), 13u);
}

TEST_F(EncodeFileTest, GainSettingDecidesWhetherTheFilterRuns) {
    // Peak at half scale: the filter's gain is capped at 1.7. The voice file
    // written is the one of the samples the gain should give.
    const std::vector<int16_t> clip = {100, 16384, -8192, 0};
    struct Case { float gain; std::vector<int16_t> pcm; } cases[] = {
        {1.0f, clip},                        // no filter
        {0.3f, clip},                        // below 0.5: taken as 1.0
        {1.2f, {170, 27852, -13926, 0}},     // x 1.7, truncated toward zero
        {0.6f, {120, 19660, -9830, 0}},      // 0.6 / 0.5 = 1.2 (0.6 as a float, a hair above)
    };
    for (const auto& c : cases) {
        EncoderGain = c.gain;
        TEncoder_PCM12 e;
        ASSERT_TRUE(e.EncodeFile(Wav("g.wav", 8000, clip))) << e.LastError;
        EXPECT_EQ(e.SampleCount, 4u);
        TEncoder_PCM12 expected;
        expected.InputPath = (dir / "x.wav").string();
        expected.SetSamples(c.pcm.data(), c.pcm.size(), 8000);
        ASSERT_TRUE(expected.Encode());
        EXPECT_EQ(testutil::ReadBytes(e.OutputPath), expected.VoiceImage()) << c.gain;
    }
}

// The gain is set by the clip's largest magnitude, whichever its sign. A
// clip of 0.6 target whose peak is 30000 is scaled by 0.6 / (30000 / 32768)
// = 0.65536; its other side alone (10000) would ask for the cap of 1.7.
TEST_F(EncodeFileTest, TheGainFollowsThePeakOfEitherSign) {
    struct Case { const char* name; std::vector<int16_t> clip, pcm; } cases[] = {
        {"negative peak", {10000, -30000, 3000, 0}, {6553, -19660, 1966, 0}},
        {"positive peak", {-10000, 30000, -3000, 0}, {-6553, 19660, -1966, 0}},
    };
    EncoderGain = 0.6f;
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<TCorvexEncoder>> encoders;
        encoders.push_back(std::make_unique<TEncoder_PCM12>());
        encoders.push_back(std::make_unique<TEncoder_AD4>());
        std::vector<std::unique_ptr<TCorvexEncoder>> expected;
        expected.push_back(std::make_unique<TEncoder_PCM12>());
        expected.push_back(std::make_unique<TEncoder_AD4>());
        for (size_t k = 0; k < encoders.size(); ++k) {
            SCOPED_TRACE(std::string(c.name) + " " + encoders[k]->FormatName);
            ASSERT_TRUE(encoders[k]->EncodeFile(Wav("peak.wav", 8000, c.clip))) << encoders[k]->LastError;
            expected[k]->InputPath = (dir / "x.wav").string();
            expected[k]->SetSamples(c.pcm.data(), c.pcm.size(), 8000);
            ASSERT_TRUE(expected[k]->Encode());
            EXPECT_EQ(testutil::ReadBytes(encoders[k]->OutputPath), expected[k]->VoiceImage());
        }
    }
}

TEST_F(EncodeFileTest, RefusesClipsWithoutSamples) {
    struct Case { std::string path; } cases[] = {
        {Wav("empty.wav", 8000, {})},
        {(dir / "nothing.wav").string()},
        {[&] {
            const auto p = (dir / "text.wav").string();
            testutil::WriteText(p, "not a wave file");
            return p;
        }()},
    };
    for (const auto& c : cases) {
        TEncoder_AD8 e;
        EXPECT_FALSE(e.EncodeFile(c.path)) << c.path;
        const auto name = c.path.substr(c.path.find_last_of('/') + 1);
        EXPECT_EQ(e.LastError, "empty wave file : " + name);
        EXPECT_FALSE(std::filesystem::exists(dir / (name.substr(0, name.find('.')) + ".ad8")));
    }
}

TEST_F(EncodeFileTest, RefusesARateTheHeaderCannotHold) {
    TEncoder_AD8 e;
    EXPECT_FALSE(e.EncodeFile(Wav("fast.wav", 192000, {1, 2})));
    EXPECT_EQ(e.LastError, "sample rate too high : 192000 Hz in fast.wav");
    EXPECT_TRUE(e.EncodeFile(Wav("ok.wav", 131071, {1, 2})));
}

// The ADPCM formats write their voice file piece by piece while they encode:
// every format's file of a clip long enough for several pieces (with a tail
// that needs padding) is byte for byte the image Encode and VoiceImage make
// in memory of the same filtered samples (which a format that keeps its
// whole PCM stream gives).
TEST_F(EncodeFileTest, FilesWrittenWhileEncodingEqualTheWholeImage) {
    std::vector<int16_t> clip(3 * 65536 + 6);
    uint32_t x = 12345;
    for (size_t i = 0; i < clip.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // A wandering tone with noise, so that every step size is used.
        clip[i] = static_cast<int16_t>(int((i * 97) % 20000) - 10000 + int((x >> 16) % 4001) - 2000);
    }
    const auto wav = Wav("long.wav", 16000, clip);
    std::vector<std::unique_ptr<TCorvexEncoder>> encoders;
    encoders.push_back(std::make_unique<TEncoder_AD4>());
    encoders.push_back(std::make_unique<TEncoder_AD5>());
    encoders.push_back(std::make_unique<TEncoder_AD6>());
    encoders.push_back(std::make_unique<TEncoder_AD8>());
    encoders.push_back(std::make_unique<TEncoder_PCM8>());
    encoders.push_back(std::make_unique<TEncoder_PCM10>());
    encoders.push_back(std::make_unique<TEncoder_PCM12>());
    // The samples the gain filter makes of the clip, by the filter itself.
    std::vector<int16_t> filtered = clip;
    NormalizeLoudnessFilter.targetPeak = EncoderGain;
    NormalizeLoudnessFilter.Process(filtered.data(), filtered.size());
    for (auto& e : encoders) {
        SCOPED_TRACE(e->FormatName);
        ASSERT_TRUE(e->EncodeFile(wav)) << e->LastError;
        const std::vector<uint8_t> written = testutil::ReadBytes(e->OutputPath);
        EXPECT_EQ(e->VoiceImage(), written);
        e->SetSamples(filtered.data(), filtered.size(), 16000);
        ASSERT_TRUE(e->Encode());
        EXPECT_EQ(written, e->VoiceImage());
        EXPECT_GT(written.size(), 65536u);
    }
}

namespace {

std::unique_ptr<TCorvexEncoder> MakeByExtension(const std::string& ext) {
    if (ext == "ad4") return std::make_unique<TEncoder_AD4>();
    if (ext == "ad5") return std::make_unique<TEncoder_AD5>();
    if (ext == "ad6") return std::make_unique<TEncoder_AD6>();
    if (ext == "ad8") return std::make_unique<TEncoder_AD8>();
    if (ext == "pcm8") return std::make_unique<TEncoder_PCM8>();
    if (ext == "pcm10") return std::make_unique<TEncoder_PCM10>();
    return std::make_unique<TEncoder_PCM12>();
}

const char* const kEveryFormat[] = {"ad4", "ad5", "ad6", "ad8", "pcm8", "pcm10", "pcm12"};

} // namespace

// The fixed clip's voice files, made by a reference of the formats of its
// own: the file EncodeFile writes and the image VoiceImage gives are those
// bytes in every format, the streamed ADPCM ones included, and a Save after
// the encode leaves the file whole.
TEST_F(EncodeFileTest, EveryFormatMakesTheGoldenVoiceFile) {
    const std::string wav = (dir / "clip.wav").string();
    testutil::WriteBytes(wav, testutil::ReadBytes(testutil::GoldenClip()));
    for (const char* ext : kEveryFormat) {
        SCOPED_TRACE(ext);
        const std::vector<uint8_t> golden = testutil::GoldenVoice(ext);
        ASSERT_GT(golden.size(), 10u);
        auto e = MakeByExtension(ext);
        ASSERT_TRUE(e->EncodeFile(wav)) << e->LastError;
        EXPECT_EQ(testutil::ReadBytes(e->OutputPath), golden);
        EXPECT_EQ(e->VoiceImage(), golden);
        ASSERT_TRUE(e->Save());
        EXPECT_EQ(testutil::ReadBytes(e->OutputPath), golden);
    }
}

// Before anything was encoded there is no voice to hand out, and a voice
// file changed behind the encoder's back is not taken for its voice.
TEST_F(EncodeFileTest, NoVoiceImageWithoutAWholeVoice) {
    const std::string wav = (dir / "clip.wav").string();
    testutil::WriteBytes(wav, testutil::ReadBytes(testutil::GoldenClip()));
    for (const char* ext : kEveryFormat) {
        SCOPED_TRACE(ext);
        auto fresh = MakeByExtension(ext);
        EXPECT_THROW(fresh->VoiceImage(), std::exception);
        auto e = MakeByExtension(ext);
        ASSERT_TRUE(e->EncodeFile(wav)) << e->LastError;
        // Bytes 1 to 5 of a voice file: its format's byte, then its sample
        // count (little-endian).
        std::vector<uint8_t> otherCount = testutil::GoldenVoice(ext);
        otherCount[2] ^= 0x01;
        std::vector<uint8_t> otherFormat = testutil::GoldenVoice(ext);
        otherFormat[1] ^= 0x01;
        const std::vector<std::vector<uint8_t>> foreign = {{0x00, 0x04}, otherCount, otherFormat};
        for (size_t i = 0; i < foreign.size(); ++i) {
            testutil::WriteBytes(e->OutputPath, foreign[i]);
            EXPECT_THROW(e->VoiceImage(), std::exception) << "file " << i;
        }
        // Its own file put back is its voice again.
        testutil::WriteBytes(e->OutputPath, testutil::GoldenVoice(ext));
        EXPECT_EQ(e->VoiceImage(), testutil::GoldenVoice(ext));
    }
}

namespace {

// A PCM10 voice file written from the format's description alone: the
// header, then runs of four or more exact zeros (after the first sample) as
// silence records of at most 254, the rest as data records of at most 252
// values in groups of four (a byte of the low two bits, earliest highest,
// then the high eight bits of each), and the end byte.
std::vector<uint8_t> Pcm10Reference(const std::vector<int16_t>& s, uint32_t rate) {
    std::vector<uint8_t> out = {0x00, 0x0A};
    for (uint32_t v : {uint32_t(s.size()) & 0xFFFF, uint32_t(s.size()) >> 16, rate >> 1,
                       (uint32_t(uint16_t(s[0])) ^ 0x8000u)}) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    const size_t n = s.size() - 1;
    std::vector<bool> silent(n, false);
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && s[j + 1] == 0) ++j;
        if (j - i >= 4)
            for (size_t k = i; k < j; ++k) silent[k] = true;
        i = j == i ? i + 1 : j;
    }
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && silent[j] == silent[i]) ++j;
        for (size_t at = i; at < j;) {
            const size_t len = std::min<size_t>(silent[i] ? 254 : 252, j - at);
            if (silent[i]) {
                out.push_back(0xFF);
                out.push_back(uint8_t(len));
            } else {
                out.push_back(uint8_t(len));
                for (size_t g = at; g < at + len; g += 4) {
                    const size_t m = std::min<size_t>(4, at + len - g);
                    uint8_t low = 0;
                    std::vector<uint8_t> high;
                    for (size_t k = 0; k < m; ++k) {
                        const uint32_t v = (uint32_t(uint16_t(s[g + k + 1])) ^ 0x8000u) >> 6;
                        low = uint8_t(low | (v & 3) << (6 - 2 * k));
                        high.push_back(uint8_t(v >> 2));
                    }
                    out.push_back(low);
                    out.insert(out.end(), high.begin(), high.end());
                }
            }
            at += len;
        }
        i = j;
    }
    out.push_back(0x00);
    return out;
}

} // namespace

// PCM10 writes its file while it encodes, holding back only the codes whose
// segment a later sample may still change. Runs of zeros placed across the
// boundaries of the pieces it reads (every 65536 codes after the first
// sample), and a silence longer than a piece, come out as in the file the
// whole clip gives.
TEST_F(EncodeFileTest, Pcm10WrittenWhileEncodingEqualsTheWholeClipsFile) {
    constexpr size_t kPiece = 65536;
    std::vector<int16_t> clip(4 * kPiece + 300);
    uint32_t x = 777;
    for (size_t i = 0; i < clip.size(); ++i) {
        x = x * 1103515245u + 12345u;
        clip[i] = static_cast<int16_t>(int((x >> 16) % 30001) - 15000);
        if (clip[i] == 0) clip[i] = 5;
    }
    // Short runs of zeros now and then, some of them long enough for silence.
    for (size_t i = 500; i + 8 < clip.size(); i += 97 + (i % 13)) std::fill_n(clip.begin() + i, 1 + i % 6, 0);
    // Around the edges of the pieces (encoded sample 65536 k is clip sample
    // 65536 k + 1), data of a known start instead.
    for (size_t edge = 1; edge <= 4; ++edge)
        for (size_t i = edge * kPiece - 1000; i < edge * kPiece + 1000 && i < clip.size(); ++i)
            if (clip[i] == 0) clip[i] = -7;
    auto zeros = [&](size_t code, size_t count) { std::fill_n(clip.begin() + 1 + code, count, 0); };
    // A silence that ends two whole data segments before the first edge, and
    // a run that starts two samples before it: only the next piece shows
    // that it is silence, so the data segment before it is cut short.
    zeros(kPiece - 504 - 6, 6);
    zeros(kPiece - 2, 5);
    // Three zeros across the second edge stay data.
    zeros(2 * kPiece - 1, 3);
    // A silence longer than a piece, whose records fill the piece it ends in
    // whole: two more zeros in the next piece are a silence record still.
    zeros(4 * kPiece - 259 * 254, 259 * 254 + 2);
    zeros(clip.size() - 1 - 7, 7); // a run that ends the clip
    const std::vector<uint8_t> expected = Pcm10Reference(clip, 16000);
    ASSERT_GT(expected.size(), 3 * kPiece);

    EncoderGain = 1.0f; // no filter: the file holds the clip's own samples
    TEncoder_PCM10 e;
    ASSERT_TRUE(e.EncodeFile(Wav("long.wav", 16000, clip))) << e.LastError;
    const std::vector<uint8_t> written = testutil::ReadBytes(e.OutputPath);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(e.VoiceImage(), expected);
    // The whole clip encoded in memory gives the same file.
    e.SetSamples(clip.data(), clip.size(), 16000);
    ASSERT_TRUE(e.Encode());
    EXPECT_TRUE(e.VoiceImage() == expected);
    // Read back, it is the clip at ten bits.
    ASSERT_TRUE(e.EncodeFile(Wav("long.wav", 16000, clip))) << e.LastError;
    ASSERT_TRUE(e.Load()) << e.LastError;
    ASSERT_EQ(e.DecodedStream.size(), clip.size());
    for (size_t i = 1; i < clip.size(); ++i)
        ASSERT_EQ(e.DecodedStream[i], int16_t(clip[i] & ~63)) << i;
}

// The voice file is a work file of ours, written whole in place, streamed
// or not: a link at its name is replaced (the file it leads to keeps what
// it held), a hard link's other name keeps its bytes, and a pipe or folder
// there is named without a wait. Measuring writes nothing and gives the
// size the file has.
TEST_F(EncodeFileTest, TheVoiceFileMeetsWhatStandsAtItsNameAndMeasuringWritesNothing) {
    enum class TPlant { Link, HardLink, Pipe, Folder };
    struct Case {
        const char* what;
        TPlant plant;
    };
    const Case cases[] = {{"a link", TPlant::Link}, {"a hard link", TPlant::HardLink}, {"a pipe", TPlant::Pipe},
                          {"a folder", TPlant::Folder}};
    std::vector<int16_t> samples(70000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 97) % 4000 - 2000);
    const auto wav = Wav("clip.wav", 8000, samples);
    for (const bool streamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(streamed ? "AD4, written as it encodes, " : "PCM8, ") + c.what);
            std::unique_ptr<TCorvexEncoder> e;
            if (streamed) e = std::make_unique<TEncoder_AD4>();
            else e = std::make_unique<TEncoder_PCM8>();
            const std::filesystem::path voice = dir / (streamed ? "clip.ad4" : "clip.pcm8");
            const std::filesystem::path theirs = dir / "theirs.txt";
            testutil::WriteText(theirs, "theirs");
            std::unique_ptr<testutil::FifoWatchdog> watchdog;
            switch (c.plant) {
            case TPlant::Link: std::filesystem::create_symlink(theirs, voice); break;
            case TPlant::HardLink: std::filesystem::create_hard_link(theirs, voice); break;
            case TPlant::Pipe: watchdog = std::make_unique<testutil::FifoWatchdog>(voice); break;
            case TPlant::Folder: std::filesystem::create_directory(voice); break;
            }
            uint64_t measured = 0;
            ASSERT_TRUE(e->MeasureFile(wav, measured)) << e->LastError;
            bool written = false;
            try {
                written = e->EncodeFile(wav);
            } catch (const std::exception& x) {
                e->LastError = x.what();
            }
            if (watchdog) {
                EXPECT_FALSE(watchdog->Rescued()) << "the encoder waited on the pipe";
            }
            EXPECT_EQ(testutil::ReadText(theirs), "theirs");
            std::error_code ec;
            if (c.plant == TPlant::Pipe || c.plant == TPlant::Folder) {
                EXPECT_FALSE(written);
                const std::string kind = c.plant == TPlant::Pipe ? "a pipe" : "a folder";
                EXPECT_NE(e->LastError.find(voice.string()), std::string::npos) << e->LastError;
                EXPECT_NE(e->LastError.find(kind + ", not a regular file"), std::string::npos) << e->LastError;
                EXPECT_FALSE(std::filesystem::is_regular_file(voice, ec));
            } else {
                ASSERT_TRUE(written) << e->LastError;
                EXPECT_FALSE(std::filesystem::is_symlink(voice));
                EXPECT_EQ(std::filesystem::file_size(voice), measured);
                EXPECT_EQ(e->VoiceImage().size(), measured);
            }
            std::filesystem::remove_all(voice, ec);
            std::filesystem::remove(theirs, ec);
        }
    }
}
