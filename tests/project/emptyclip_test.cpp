// A clip that its play rate leaves without samples: refused like an empty
// clip when added, when its file is replaced and when its rate is chosen,
// and a refusal leaves the section as it was. Which clips come out empty is
// told by libsoxr converting the whole clip at once, as the resampler is set
// up, never by the code under test.
#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <filesystem>

#include "audio/encoder.h"
#include "base/appnames.h"
#include "base/largefile.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "common/testutil.h"
#include "project/awproject.h"
#include "project/section.h"
#include "project/secttab.h"

namespace fs = std::filesystem;

namespace {

// How many samples libsoxr makes of n samples from one rate to another.
size_t SoxrLength(size_t n, uint32_t from, uint32_t to) {
    std::vector<int16_t> in(n, 1000);
    std::vector<int16_t> out(n * to / from + 64);
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    EXPECT_EQ(soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &quality,
                           nullptr),
              nullptr);
    return done;
}

std::vector<int16_t> Clip(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    return s;
}

class EmptyClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedTmp_ = TmpFolder;
        TmpFolder = (app_.path() / "SYS" / "TMP.unit").string() + "/";
        AppDir = app_.str() + "/";
        fs::create_directories(app_.path() / "VIQA");
        fs::create_symlink(testutil::AppDir() / "VIQA" / "vresm", app_.path() / "VIQA" / "vresm");
        MsgMap.Texts["n.mute"] = "Silence";
        MsgMap.Texts["codec.ad5"] = "AD5";
        MsgMap.Texts["codec.mute"] = "Mute";
        InitCodecNames();
        Project.MemorySize = 0x10000;
        EncoderGain = 1.0f;
    }
    void TearDown() override {
        tab_.Clear();
        TmpFolder = savedTmp_;
        AppDir.clear();
        EncoderGain = 1.2f;
    }

    std::string Wav(const std::string& name, uint32_t rate, size_t n) {
        const auto p = (src_.path() / name).string();
        testutil::WriteBytes(p, testutil::MonoWav(rate, Clip(n)));
        return p;
    }

    // What a build and the window take of a section.
    struct TState {
        std::string path;
        int rate;
        int size;
        uint16_t checksum;
        int64_t samples;
        bool operator==(const TState&) const = default;
    };
    static TState State(TSect* s) {
        return {s->SourcePath, s->PlayRate, s->Size, s->GetChecksum(),
                s->CurrentWave ? s->CurrentWave->PCM16S().GetSize() / 2 : -1};
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir app_;
    testutil::TempDir src_;
    AnsiString savedTmp_;
    TSectTab tab_;
};

struct TRateCase {
    uint32_t rate;   // the clip's own
    size_t samples;  // its length
    int playRate;    // the one chosen
};

// Around the edge, on both sides of it.
const TRateCase kCases[] = {
    {44100, 1, 4688}, {44100, 1, 23438}, {44100, 2, 9375}, {44100, 2, 11719},
    {48000, 1, 23438}, {96000, 3, 23438}, {96000, 2, 23438}, {8000, 1, 4688},
};

} // namespace

TEST_F(EmptyClipTest, AnAddAtARateThatLeavesNoSamplesIsRefusedLikeAnEmptyClip) {
    for (const TRateCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rate) + " Hz played at " +
                     std::to_string(c.playRate));
        tab_.Clear();
        tab_.Log.Clear();
        const std::string path = Wav("short.wav", c.rate, c.samples);
        const size_t expected = SoxrLength(c.samples, c.rate, static_cast<uint32_t>(c.playRate));
        TSect* s = tab_.AddSection(stAD5, path, slOTP, c.playRate, 0);
        if (expected == 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(tab_.GetCount(), 0);
            EXPECT_EQ(tab_.LastError, "short.wav : the clip holds no samples");
        } else {
            ASSERT_NE(s, nullptr) << tab_.LastError;
            EXPECT_EQ(s->CurrentWave->PCM16S().GetSize() / 2, static_cast<int64_t>(expected));
            EXPECT_GT(s->Size, 0);
        }
    }
}

TEST_F(EmptyClipTest, ARateThatLeavesNoSamplesIsRefusedAndChangesNothing) {
    for (const TRateCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rate) + " Hz played at " +
                     std::to_string(c.playRate));
        tab_.Clear();
        // Added at the highest play rate, which keeps the most samples.
        const std::string path = Wav("short.wav", c.rate, c.samples);
        TSect* s = tab_.AddSection(stAD5, path, slOTP, 23438, 0);
        if (!s) {
            // A clip that no rate keeps: its refusal at add is the case above.
            ASSERT_EQ(SoxrLength(c.samples, c.rate, 23438), 0u);
            continue;
        }
        const TState before = State(s);
        const size_t expected = SoxrLength(c.samples, c.rate, static_cast<uint32_t>(c.playRate));
        const bool taken = s->SetPlayRate(c.playRate);
        EXPECT_EQ(taken, expected != 0) << s->LastError;
        if (expected == 0) {
            EXPECT_EQ(s->LastError, "the clip holds no samples");
            EXPECT_TRUE(State(s) == before);
        } else {
            EXPECT_EQ(State(s).samples, static_cast<int64_t>(expected));
        }
    }
}

TEST_F(EmptyClipTest, AReplaceByAClipItsRateLeavesWithoutSamplesIsRefusedAndChangesNothing) {
    // 9,800 samples at a rate of the chip: no resampling.
    TSect* s = tab_.AddSection(stAD5, Wav("old.wav", 4688, 9800), slOTP, 0, 0);
    ASSERT_NE(s, nullptr) << tab_.LastError;
    const TState before = State(s);
    ASSERT_GT(before.size, 0);
    // 1 sample at 96 kHz, which its nearest play rate leaves empty.
    ASSERT_EQ(SoxrLength(1, 96000, static_cast<uint32_t>(TSect::NearestPlayRate(96000))), 0u);
    EXPECT_FALSE(tab_.ReplaceFile(s, Wav("short.wav", 96000, 1)));
    EXPECT_EQ(tab_.LastError, "short.wav : the clip holds no samples");
    EXPECT_TRUE(State(s) == before);
}

// The section's own file has moved since it was added, so it could not be
// read again: a refused replace still leaves the section exactly as it was,
// its samples, its resampled work file and its encoding included, whether or
// not it was resampled.
TEST_F(EmptyClipTest, ARefusedReplaceLeavesTheSectionAsItWasWhenItsOwnFileHasMoved) {
    struct Case {
        const char* name;
        uint32_t rate;
        size_t samples;
        bool playable; // the replacement is a readable clip the rate empties; else not a WAV at all
    } cases[] = {
        {"at its own rate, replaced by a clip its rate empties", 4688, 9800, true},
        {"resampled, replaced by a clip its rate empties", 44100, 20000, true},
        {"resampled, replaced by a file that is no WAV", 44100, 20000, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "old" + std::to_string(++number) + ".wav";
        TSect* s = tab_.AddSection(stAD5, Wav(name, c.rate, c.samples), slOTP, 0, 0);
        ASSERT_NE(s, nullptr) << tab_.LastError;
        const TState before = State(s);
        ASSERT_GT(before.size, 0);
        ASSERT_TRUE(s->Encode()) << s->LastError;
        const std::vector<uint8_t> voice = testutil::ReadBytes(s->OutputPath);
        const std::string work = s->ResampledPath;
        const std::vector<uint8_t> workBytes = work.empty() ? std::vector<uint8_t>() : testutil::ReadBytes(work);
        fs::rename(src_.path() / name, src_.path() / ("moved-" + name));

        std::string replacement;
        if (c.playable) {
            replacement = Wav("short.wav", 96000, 1);
        } else {
            replacement = (src_.path() / "notes.wav").string();
            testutil::WriteText(replacement, "not a wave file at all");
        }
        EXPECT_FALSE(tab_.ReplaceFile(s, replacement));
        if (c.playable) {
            EXPECT_EQ(tab_.LastError, "short.wav : the clip holds no samples");
        }
        EXPECT_TRUE(State(s) == before) << s->SourcePath << " at " << s->PlayRate << ", size " << s->Size;
        EXPECT_EQ(s->ResampledPath, work);
        if (!work.empty()) {
            EXPECT_EQ(testutil::ReadBytes(work), workBytes) << "the work file of the section's clip";
        }
        // What the build takes of a resampled clip (its work file; a clip at
        // its own rate is read from where it lies): the same voice as before.
        if (!work.empty()) {
            ASSERT_TRUE(s->Encode()) << s->LastError;
            EXPECT_EQ(testutil::ReadBytes(s->OutputPath), voice);
        }
        tab_.Clear();
    }
}

// The encoder reads the resampled work file; should that file come out
// empty all the same, the error names the user's clip, never our copy.
TEST_F(EmptyClipTest, AnEncodingErrorNamesTheClipNotItsResampledWorkFile) {
    TSect* s = tab_.AddSection(stAD5, Wav("intro.wav", 44100, 2000), slOTP, 4688, 0);
    ASSERT_NE(s, nullptr) << tab_.LastError;
    ASSERT_NE(s->ResampledPath, s->SourcePath);
    ASSERT_EQ(fs::path(s->ResampledPath).parent_path(), app_.path() / "TEMP");
    // Another hand empties the work file on disk.
    testutil::WriteBytes(s->ResampledPath, testutil::MonoWav(4688, {}));
    EXPECT_FALSE(s->Encode());
    EXPECT_EQ(s->LastError, "empty wave file : intro.wav");
}
