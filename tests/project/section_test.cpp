// Sections: names, sizes, checksum, nearest play rate, resampling through the
// resampler program and its mailbox, unpacking its output, and encoding.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <soxr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/encoder.h"
#include "base/appnames.h"
#include "base/largefile.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "common/testutil.h"
#include "project/awproject.h"
#include "project/section.h"

namespace fs = std::filesystem;
using testutil::Hex;

namespace {

using testutil::MonoWav;
using testutil::PutLe;

std::vector<int16_t> Sine(double freq, uint32_t rate, size_t count, double amplitude) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
    return s;
}

std::vector<int16_t> Samples(TWaveFileFormat& wave) {
    TLargeFile& pcm = wave.PCM16S();
    std::vector<int16_t> out(static_cast<size_t>(pcm.GetSize() / 2));
    pcm.Seek64(0, soBeginning);
    if (!out.empty()) pcm.Read(out.data(), static_cast<int32_t>(out.size() * 2));
    return out;
}

double Rms(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

int ZeroCrossings(const std::vector<int16_t>& s) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
    return n;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Processes this one started that have not been reaped, running or not.
int ChildrenLeft() {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (!fs::exists(e.path() / "stat", ec)) continue;
        std::string stat;
        try {
            stat = testutil::ReadText(e.path() / "stat");
        } catch (const std::exception&) {
            continue; // ended meanwhile
        }
        const size_t close = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == ::getpid())
            ++count;
    }
    return count;
}

} // namespace

class SectTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedTmp_ = TmpFolder;
        TmpFolder = (app_.path() / "SYS" / "TMP.unit").string() + "/";
        AppDir = app_.str() + "/";
        fs::create_directories(app_.path() / "VIQA");
        MsgMap.Texts["n.mute"] = "Silence";
        const char* codecs[][2] = {{"codec.ad4", "AD4"},     {"codec.ad5", "AD5"},     {"codec.ad6", "AD6"},
                                   {"codec.ad8", "AD8"},     {"codec.pcm8", "PCM8"},   {"codec.pcm10", "PCM10"},
                                   {"codec.pcm12", "PCM12"}, {"codec.wave", "WAVE"},   {"codec.mute", "Mute"}};
        for (auto& c : codecs) MsgMap.Texts[c[0]] = c[1];
        InitCodecNames();
        Project.MemorySize = 0x10000;
        EncoderGain = 1.0f;
    }
    void TearDown() override {
        TmpFolder = savedTmp_;
        AppDir.clear();
        EncoderGain = 1.2f;
        ForceResample = false;
    }

    fs::path Temp() const { return app_.path() / "TEMP"; }

    void UseRealResampler() {
        fs::create_symlink(testutil::AppDir() / "VIQA" / "vresm", app_.path() / "VIQA" / "vresm");
    }
    // A stand-in resampler: a shell script with the settings tool at hand.
    // Every run appends a line to "runs" in the program folder.
    void UseFakeResampler(const std::string& body) {
        const fs::path script = app_.path() / "VIQA" / "vresm";
        testutil::WriteText(script, "#!/bin/sh\nREG='" + (testutil::AppDir() / "kl63reg").string() +
                                        "'\nKEY='Software\\Corvex\\SRC'\necho run >> '" +
                                        (app_.path() / "runs").string() + "'\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
    }
    int Runs() const {
        std::error_code ec;
        if (!fs::exists(app_.path() / "runs", ec)) return 0;
        std::string t = testutil::ReadText(app_.path() / "runs");
        return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
    }

    std::string Wav(const std::string& name, uint32_t rate, const std::vector<int16_t>& s) {
        const auto p = (src_.path() / name).string();
        testutil::WriteBytes(p, MonoWav(rate, s));
        return p;
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir app_;
    testutil::TempDir src_;
    AnsiString savedTmp_;
};

// ---- tables and names ---------------------------------------------------------

TEST(SectRates, NearestPlayRate) {
    struct Case { int rate, nearest; } cases[] = {
        {8000, 7813},   {11025, 11719}, {16000, 15625}, {22050, 23438}, {44100, 23438},
        {48000, 23438}, {8594, 7813},   {10547, 9375},  {6000, 5859},   {0, 4688},
        {-5, 4688},     {2344, 4688},   {2345, 4688},   {4688, 4688},   {23438, 23438},
        {INT32_MIN, 4688}, {INT32_MAX, 23438},
    };
    for (const auto& c : cases) EXPECT_EQ(TSect::NearestPlayRate(c.rate), c.nearest) << c.rate;
    EXPECT_EQ(std::vector<int>(PlayRateTable, PlayRateTable + 9),
              (std::vector<int>{4688, 5859, 6696, 7813, 9375, 11719, 15625, 23438, -1}));
}

TEST_F(SectTest, CodecAndLocationNames) {
    EXPECT_EQ(GetCodecName(stAD5), "AD5");
    EXPECT_EQ(GetCodecName(stNone), "Mute");
    EXPECT_EQ(GetCodecName(42), "Mute");
    struct Case { const char* name; TSectType codec; } codecs[] = {
        {"AD4", stAD4}, {" pcm10 ", stPCM10}, {"wave", stWave}, {"Mute", stMute}, {"ad7", stMute}, {"", stMute},
    };
    for (const auto& c : codecs) EXPECT_EQ(GetCodecIndex(c.name), c.codec) << c.name;

    struct Loc { const char* name; TSectLocation loc; } locs[] = {
        {"flash", slFlash}, {" FLASH ", slFlash}, {"OTP", slOTP}, {"ROM", slOTP}, {"", slOTP},
    };
    for (const auto& c : locs) EXPECT_EQ(GetLocationIndex(c.name), c.loc) << c.name;
    EXPECT_EQ(GetLocationName(slFlash), "Flash");
    EXPECT_EQ(GetLocationName(7), "OTP");
}

TEST_F(SectTest, CodecNamesLeftEmptyByTheMessageMapMatchNothing) {
    MsgMap.Texts["codec.ad4"] = "";
    InitCodecNames();
    EXPECT_EQ(GetCodecIndex(""), stMute);
    EXPECT_EQ(GetCodecName(stAD4), "Mute");
}

TEST_F(SectTest, MuteNamesAndTexts) {
    struct Case { int ms; const char* name; } cases[] = {
        {0, "Silence : 0 ms"}, {999, "Silence : 999 ms"}, {1000, "Silence : 1.000 sec"},
        {1500, "Silence : 1.500 sec"}, {12345, "Silence : 12.345 sec"},
    };
    for (const auto& c : cases) {
        TSect s;
        s.SetCodec(stMute);
        s.MuteMs = c.ms;
        EXPECT_EQ(s.GetName(), c.name);
        EXPECT_EQ(s.Size, 0);
        EXPECT_EQ(s.GetChecksum(), 0);
        EXPECT_EQ(s.GetPercentText(), "0");
    }
}

TEST_F(SectTest, PercentText) {
    TSect s;
    s.SetCodec(stAD5);
    struct Case { int memory, size; const char* text; } cases[] = {
        {0x10000, 6554, "10.0 %"}, {0x10000, 5, " 0.0 %"}, {1000, 1000, "100.0 %"},
        {0, 100, "? %"},           {-1, 100, "? %"},
    };
    for (const auto& c : cases) {
        Project.MemorySize = c.memory;
        s.Size = c.size;
        EXPECT_EQ(s.GetPercentText(), c.text) << c.memory << " " << c.size;
    }
}

// ---- sizes and checksum -------------------------------------------------------

TEST_F(SectTest, SizeOfEveryCodec) {
    const int counts[] = {0, 1, 3, 8, 9, 252, 253};
    struct Row { TSectType codec; int size[7]; } rows[] = {
        {stAD4, {0, 1, 2, 4, 5, 126, 127}},
        {stAD5, {0, 5, 5, 5, 10, 160, 160}},
        {stAD6, {0, 3, 3, 6, 9, 189, 192}},
        {stAD8, {0, 1, 3, 8, 9, 252, 253}},
        {stPCM8, {0, 1, 3, 8, 9, 252, 253}},
        {stPCM10, {0, 5, 5, 10, 15, 316, 321}},
        {stPCM12, {0, 3, 6, 12, 15, 378, 381}},
        {stNone, {0, 0, 0, 0, 0, 0, 0}},
        {stWave, {44, 46, 50, 60, 62, 548, 550}},
    };
    UseFakeResampler("exit 0");
    for (int k = 0; k < 7; ++k) {
        TSect s;
        if (counts[k] == 0) {
            // A clip without samples never becomes a section.
            EXPECT_FALSE(s.LoadFile(Wav("n.wav", 7813, {})));
            EXPECT_EQ(s.LastError, "the clip holds no samples");
            continue;
        }
        ASSERT_TRUE(s.LoadFile(Wav("n.wav", 7813, std::vector<int16_t>(counts[k], 100)))) << s.LastError;
        ASSERT_TRUE(s.SetPlayRate(7813));
        for (const auto& r : rows) {
            s.SetCodec(r.codec);
            EXPECT_EQ(s.Size, r.size[k]) << "codec " << r.codec << " n " << counts[k];
        }
    }
    EXPECT_EQ(Runs(), 0);
}

TEST_F(SectTest, SizeIsZeroWhenTheSourceFileIsGone) {
    TSect s;
    const auto wav = Wav("gone.wav", 7813, {1, 2, 3});
    ASSERT_TRUE(s.LoadFile(wav));
    ASSERT_TRUE(s.SetPlayRate(7813));
    s.SetCodec(stAD8);
    EXPECT_EQ(s.Size, 3);
    fs::remove(wav);
    s.UpdateSize();
    EXPECT_EQ(s.Size, 0);
}

TEST_F(SectTest, ChecksumSumsTheSourceSampleBytes) {
    struct Case { std::vector<int16_t> samples; uint16_t sum; } cases[] = {
        {{}, 0},
        // bytes 02 01 FF FF 00 7F
        {{0x0102, -1, 0x7F00}, 2 + 1 + 255 + 255 + 0 + 127},
        // 6000 bytes of FF, more than one 4096-byte block: 1530000 mod 65536
        {std::vector<int16_t>(3000, -1), 22672},
    };
    for (const auto& c : cases) {
        TSect s;
        s.SetCodec(stAD5);
        if (c.samples.empty()) {
            EXPECT_FALSE(s.LoadFile(Wav("c.wav", 7813, c.samples))) << "a clip without samples is refused";
            EXPECT_EQ(s.GetChecksum(), c.sum);
            continue;
        }
        ASSERT_TRUE(s.LoadFile(Wav("c.wav", 7813, c.samples))) << s.LastError;
        EXPECT_EQ(s.GetChecksum(), c.sum) << c.samples.size();
    }
}

// ---- loading ------------------------------------------------------------------

TEST_F(SectTest, LoadFileRefusesMissingAndInvalidFilesAndKeepsTheOldOne) {
    TSect s;
    s.SetCodec(stAD5);
    const auto good = Wav("good.wav", 7813, {5, 6});
    ASSERT_TRUE(s.LoadFile(good));
    EXPECT_EQ(s.PlayRate, 7813);

    const auto noData = (src_.path() / "nodata.wav").string();
    testutil::WriteBytes(noData, Hex("52494646 1C000000 57415645 666D7420 10000000 0100 0100 401F0000 803E0000 0200 1000"));
    const auto text = (src_.path() / "text.wav").string();
    testutil::WriteText(text, "not a wave at all");
    const auto quoted = Wav("say \"hi\".wav", 7813, {1});
    // A pipe named like a clip: never opened, so nothing waits on it.
    const auto pipe = (src_.path() / "pipe.wav").string();
    testutil::FifoWatchdog watchdog(pipe);
    ASSERT_TRUE(watchdog.Made());

    struct Case { std::string path; std::string error; } cases[] = {
        {(src_.path() / "missing.wav").string(), "file not found : " + (src_.path() / "missing.wav").string()},
        {noData, ""},
        {text, ""},
        // There, but no clip: what it is, not "not found".
        {src_.str(), "cannot read the file \"" + src_.str() + "\" : it is a folder, not a regular file"},
        {quoted, ""},
        {pipe, "cannot read the file \"" + pipe + "\" : it is a pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        s.LastError = "stale";
        EXPECT_FALSE(s.LoadFile(c.path)) << c.path;
        EXPECT_NE(s.LastError, "stale") << c.path;
        EXPECT_FALSE(s.LastError.empty()) << c.path;
        if (!c.error.empty()) {
            EXPECT_EQ(s.LastError, c.error);
        }
        EXPECT_EQ(s.SourcePath, good);
        EXPECT_EQ(s.GetChecksum(), 11);
    }
    EXPECT_FALSE(watchdog.Rescued()) << "the pipe was waited on";
}

// ---- resampling ---------------------------------------------------------------

TEST_F(SectTest, WavAtThePlayRateNeedsNoResampling) {
    UseFakeResampler("exit 0");
    TSect s;
    s.SetCodec(stAD5);
    ASSERT_TRUE(s.LoadFile(Wav("x.wav", 15625, {1, 2, 3})));
    ASSERT_TRUE(s.SetPlayRate(15625));
    EXPECT_EQ(s.CurrentWave, &s.SourceWave);
    EXPECT_EQ(s.Size, 5);
    EXPECT_EQ(Runs(), 0);
    EXPECT_TRUE(FilesIn(Temp()).empty());
}

TEST_F(SectTest, RealResamplerConvertsToThePlayRate) {
    UseRealResampler();
    const auto source = Sine(1000, 44100, 22050, 10000);
    const auto wav = Wav("tone.wav", 44100, source);
    TSect s;
    s.SetCodec(stAD8);
    ASSERT_TRUE(s.LoadFile(wav));
    const uint16_t sourceSum = s.GetChecksum();
    ASSERT_TRUE(s.SetPlayRate(23438)) << s.LastError;

    EXPECT_EQ(s.CurrentWave, &s.ResampledWave);
    EXPECT_EQ(s.ResampledPath, (Temp() / "tone@23438.wav").string());
    EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{"tone@23438.wav"});
    EXPECT_EQ(s.ResampledWave.GetSampleRate(), 23438u);

    const auto out = Samples(s.ResampledWave);
    // 22050 * 23438 / 44100 = 11719
    EXPECT_NEAR(static_cast<double>(out.size()), 11719, 2);
    EXPECT_EQ(s.Size, static_cast<int>(out.size()));
    EXPECT_NEAR(Rms(out), Rms(source), Rms(source) * 0.05);
    // 500 periods of the tone: 1000 sign changes, give or take the ends.
    EXPECT_NEAR(ZeroCrossings(out), 1000, 4);
    EXPECT_EQ(s.GetChecksum(), sourceSum);

    EXPECT_EQ(RegReadMakerString("SRC", "sSrcPath", ""), (Temp() / "tone.tmp.wav").string());
    EXPECT_EQ(RegReadMakerString("SRC", "sDstPath", ""), (Temp() / "W" ).string() + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%08X.bin", s.Serial());
        return std::string(b);
    }());
    EXPECT_EQ(RegReadMakerInt("SRC", "SampleRate", 0), 23438);
    EXPECT_EQ(RegReadMakerInt("SRC", "ErrCnt", -1), 0);

    // Going back to the source rate drops the work file on the next resampling.
    ASSERT_TRUE(s.SetPlayRate(44100));
    EXPECT_EQ(s.CurrentWave, &s.SourceWave);
    ASSERT_TRUE(s.SetPlayRate(7813)) << s.LastError;
    EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{"tone@7813.wav"});
}

TEST_F(SectTest, ResamplerFailuresKeepTheSource) {
    const std::string dst = "\"$(\"$REG\" get \"$KEY\" sDstPath)\"";
    struct Case { const char* what; std::string script; const char* error; } cases[] = {
        {"no ErrCnt", "exit 0", "vresm failure(2)"},
        {"ErrCnt 1", "\"$REG\" setint \"$KEY\" ErrCnt 1", "vresm failure(2)"},
        {"ErrCnt 1 with output", "head -c 5000 /dev/zero > " + dst + "; \"$REG\" setint \"$KEY\" ErrCnt 1",
         "vresm failure(2)"},
        {"no output", "\"$REG\" setint \"$KEY\" ErrCnt 0", "vresm failure(3)"},
        {"short output", "head -c 100 /dev/zero > " + dst + "; \"$REG\" setint \"$KEY\" ErrCnt 0",
         "vresm failure(4)"},
        {"missing program", "", "System Error ! vresm failure(1)"},
    };
    for (const auto& c : cases) {
        fs::remove(app_.path() / "VIQA" / "vresm");
        if (!c.script.empty()) UseFakeResampler(c.script);
        TSect s;
        s.SetCodec(stAD8);
        ASSERT_TRUE(s.LoadFile(Wav("a.b.wav", 8000, std::vector<int16_t>(100, 7))));
        ASSERT_TRUE(s.SetPlayRate(8000));
        EXPECT_EQ(s.Size, 100);

        EXPECT_FALSE(s.SetPlayRate(7813)) << c.what;
        EXPECT_EQ(s.LastError, c.error) << c.what;
        EXPECT_EQ(s.PlayRate, 7813) << c.what;
        EXPECT_EQ(s.CurrentWave, &s.SourceWave) << c.what;
        EXPECT_EQ(s.Size, 100) << c.what;
        // Neither the input copy nor the resampler's output stays behind.
        EXPECT_TRUE(FilesIn(Temp()).empty()) << c.what;
    }
}

// The resampler's output is read like any input from outside: a FIFO is
// never waited on, a link never followed, a file larger than the longest
// clip never loaded, and the refusal names the output file.
TEST_F(SectTest, TheResamplersOutputIsReadOnlyAsARegularFileOfBoundedSize) {
    const std::string dst = "\"$(\"$REG\" get \"$KEY\" sDstPath)\"";
    const fs::path victim = src_.path() / "victim.bin";
    testutil::WriteBytes(victim, std::vector<uint8_t>(5000, 0x5A));
    const std::string tooLarge = std::to_string(TSect::MaxResamplerOutputSize + 1);
    struct Case {
        const char* what;
        std::string script;
        const char* error; // %s for the output file
    } cases[] = {
        {"a FIFO", "mkfifo " + dst, "vresm failure(3) : the resampler's output \"%s\" is not a regular file"},
        {"a link to a file", "ln -s '" + victim.string() + "' " + dst,
         "vresm failure(3) : the resampler's output \"%s\" is a link, not a file"},
        {"one byte too large", "truncate -s " + tooLarge + " " + dst,
         "vresm failure(4) : the resampler's output \"%s\" is too large (33624065 bytes, at most 33624064)"},
    };
    // 4096 + 2 * 2^24 + 65536, written out: the limit is the key block and
    // the WAV of the longest clip with room for its header.
    ASSERT_EQ(tooLarge, "33624065");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseFakeResampler(c.script + "; \"$REG\" setint \"$KEY\" ErrCnt 0");
        TSect s;
        s.SetCodec(stAD8);
        ASSERT_TRUE(s.LoadFile(Wav("out.wav", 8000, std::vector<int16_t>(100, 7))));
        ASSERT_TRUE(s.SetPlayRate(8000));
        char name[16];
        std::snprintf(name, sizeof name, "W%08X.bin", s.Serial());
        const std::string output = (Temp() / name).string();
        std::string expected = c.error;
        expected.replace(expected.find("%s"), 2, output);

        EXPECT_FALSE(s.SetPlayRate(7813));
        EXPECT_EQ(s.LastError, expected);
        EXPECT_EQ(s.CurrentWave, &s.SourceWave);
        EXPECT_EQ(testutil::ReadBytes(victim), std::vector<uint8_t>(5000, 0x5A));
        EXPECT_TRUE(FilesIn(Temp()).empty());
    }
}

// Work files read back (the voices of the flash image) are read the same
// way: what is not a regular file of at most the limit is refused at once,
// with the file named, and a link is never followed.
TEST_F(SectTest, AWorkFileIsReadBackOnlyAsARegularFileWithinItsLimit) {
    fs::create_directories(Temp());
    const fs::path victim = src_.path() / "victim.bin";
    testutil::WriteBytes(victim, {1, 2, 3});
    const fs::path file = Temp() / "v.ad5";
    struct Case {
        const char* what;
        std::function<void()> make;
        uint64_t limit;
        const char* reason; // after the quoted path; null: read
        uint64_t tooLarge;
    } cases[] = {
        {"a regular file at its limit", [&] { testutil::WriteBytes(file, {7, 8, 9, 10}); }, 4, nullptr, 0},
        {"one byte over the limit", [&] { testutil::WriteBytes(file, {7, 8, 9, 10}); }, 3, ". The file is too large.",
         4},
        {"a link to a file", [&] { fs::create_symlink(victim, file); }, 100, ". It is a link.", 0},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, 100, ". It is not a regular file.", 0},
        {"a folder", [&] { fs::create_directory(file); }, 100, ". It is not a regular file.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        c.make();
        std::string bytes = "old", why;
        uint64_t tooLarge = 99;
        // A watchdog against a reader that waits for a FIFO's writer: it
        // comes as that writer, so the test fails instead of hanging.
        std::mutex m;
        std::condition_variable cv;
        bool done = false, waited = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
            waited = true;
            const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        });
        const bool read = ReadWorkFile(file.string(), c.limit, bytes, why, &tooLarge);
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        EXPECT_FALSE(waited) << "the reader waited for a writer";
        EXPECT_EQ(tooLarge, c.tooLarge);
        if (!c.reason) {
            EXPECT_TRUE(read) << why;
            EXPECT_EQ(bytes, std::string("\x07\x08\x09\x0A"));
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(why, "Cannot open file \"" + file.string() + "\"" + c.reason);
    }
    fs::remove_all(file);
    EXPECT_EQ(testutil::ReadBytes(victim), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SectTest, SameRateAgainDoesNothingUnlessForced) {
    UseFakeResampler("\"$REG\" setint \"$KEY\" ErrCnt 1");
    TSect s;
    s.SetCodec(stAD8);
    ASSERT_TRUE(s.LoadFile(Wav("r.wav", 8000, {1, 2})));
    EXPECT_FALSE(s.SetPlayRate(7813));
    EXPECT_EQ(Runs(), 1);
    EXPECT_TRUE(s.SetPlayRate(7813));
    EXPECT_EQ(Runs(), 1);
    {
        TForceResampleGuard force;
        EXPECT_FALSE(s.SetPlayRate(7813));
    }
    EXPECT_FALSE(ForceResample);
    EXPECT_EQ(Runs(), 2);
}

TEST_F(SectTest, SourcesNamedAlikeGetTheirOwnWorkFiles) {
    UseRealResampler();
    auto a = std::make_unique<TSect>();
    auto b = std::make_unique<TSect>();
    auto c = std::make_unique<TSect>();
    fs::create_directories(src_.path() / "other");
    ASSERT_TRUE(a->LoadFile(Wav("intro.a.wav", 8000, Sine(500, 8000, 800, 8000))));
    ASSERT_TRUE(b->LoadFile(Wav("intro.b.wav", 8000, Sine(700, 8000, 400, 8000))));
    ASSERT_TRUE(c->LoadFile(Wav("other/intro.a.wav", 8000, Sine(900, 8000, 200, 8000))));
    for (auto* s : {a.get(), b.get(), c.get()}) {
        s->SetCodec(stAD8);
        ASSERT_TRUE(s->SetPlayRate(7813)) << s->LastError;
    }
    EXPECT_NE(a->ResampledPath, b->ResampledPath);
    EXPECT_NE(a->ResampledPath, c->ResampledPath);
    EXPECT_NE(b->ResampledPath, c->ResampledPath);
    EXPECT_EQ(FilesIn(Temp()).size(), 3u);
    const int lenA = a->Size, lenB = b->Size, lenC = c->Size;
    EXPECT_NE(lenA, lenB);

    // Each keeps its own audio, and removing one leaves the others' files.
    const std::string pathA = a->ResampledPath;
    b.reset();
    EXPECT_TRUE(fs::exists(pathA));
    EXPECT_EQ(FilesIn(Temp()).size(), 2u);
    TWaveFileFormat check;
    ASSERT_TRUE(check.LoadAs(pathA, WaveKind::PCM16S));
    EXPECT_EQ(static_cast<int>(check.PCM16S().GetSize() / 2), lenA);
    EXPECT_EQ(c->Size, lenC);
    a.reset();
    c.reset();
    EXPECT_TRUE(FilesIn(Temp()).empty());
}

// ---- what an add hands over and makes -----------------------------------------

namespace {

// A clip with some of everything: two tones, a glide and a little noise.
std::vector<int16_t> Clip(uint32_t rate, size_t count, uint32_t seed) {
    std::vector<int16_t> s(count);
    uint32_t noise = seed;
    for (size_t i = 0; i < count; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = static_cast<double>(i) / rate;
        const double v = 9000 * std::sin(2 * M_PI * 440 * t) + 5000 * std::sin(2 * M_PI * (300 + 900 * t) * t) +
                         static_cast<double>((noise >> 16) % 1201) - 600;
        s[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    return s;
}

// A WAV of the layout given by hand: RIFF, format, optional extra chunk
// before the data, data of interleaved 16-bit samples.
std::vector<uint8_t> Wav16(uint32_t rate, uint16_t channels, const std::vector<int16_t>& interleaved,
                           const std::vector<uint8_t>& extraChunk = {}) {
    std::vector<uint8_t> data;
    for (int16_t v : interleaved) PutLe(data, static_cast<uint16_t>(v), 2);
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    PutLe(b, static_cast<uint32_t>(4 + 24 + extraChunk.size() + 8 + data.size()), 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    PutLe(b, 16, 4);
    PutLe(b, 1, 2);
    PutLe(b, channels, 2);
    PutLe(b, rate, 4);
    PutLe(b, rate * 2 * channels, 4);
    PutLe(b, 2u * channels, 2);
    PutLe(b, 16, 2);
    b.insert(b.end(), extraChunk.begin(), extraChunk.end());
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    PutLe(b, static_cast<uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<uint8_t> InfoList() {
    std::vector<uint8_t> b = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 4, 0, 0, 0,
                              't', 'o', 'o', 'l'};
    return b;
}

struct TAddCase {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<int16_t> mono;  // what the clip is as mono samples
    uint32_t rate;
    bool ownImage;              // the file is the canonical image of those samples
};

std::vector<TAddCase> AddCases() {
    const auto mono16 = Clip(16000, 40000, 7);
    const auto mono44 = Clip(44100, 90001, 11);
    const auto left = Clip(44100, 30000, 3);
    const auto right = Clip(44100, 30000, 5);
    std::vector<int16_t> interleaved, mixed;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
        mixed.push_back(static_cast<int16_t>((left[i] + right[i]) >> 1));
    }
    return {
        {"16 kHz mono", MonoWav(16000, mono16), mono16, 16000, true},
        {"44.1 kHz mono", MonoWav(44100, mono44), mono44, 44100, true},
        {"44.1 kHz mono with a list chunk", Wav16(44100, 1, mono44, InfoList()), mono44, 44100, false},
        {"44.1 kHz stereo", Wav16(44100, 2, interleaved), mixed, 44100, false},
    };
}

// libsoxr's conversion of the whole clip at once, as the resampler is set up.
std::vector<int16_t> Soxr(const std::vector<int16_t>& in, uint32_t from, uint32_t to) {
    std::vector<int16_t> out(static_cast<size_t>(std::llround(double(in.size()) * to / from)));
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    EXPECT_EQ(soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &quality,
                           nullptr),
              nullptr);
    out.resize(done);
    return out;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
}

} // namespace

// The resampler is handed the clip as a canonical mono 16-bit file. When the
// source already is that file, the input is the source's private copy under
// a second name, not another copy of its bytes.
TEST_F(SectTest, TheResamplersInputIsTheCanonicalImageSharedWithThePrivateCopyWhenItCanBe) {
    const std::string seen = (app_.path() / "seen.wav").string();
    const std::string seenInode = (app_.path() / "seen.inode").string();
    UseFakeResampler("src=\"$(\"$REG\" get \"$KEY\" sSrcPath)\"; stat -c %i \"$src\" > '" + seenInode +
                     "'; cp \"$src\" '" + seen + "'; \"$REG\" setint \"$KEY\" ErrCnt 1");
    for (const TAddCase& c : AddCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = (src_.path() / "clip.wav").string();
        testutil::WriteBytes(path, c.file);
        TSect s;
        s.SetCodec(stAD4);
        ASSERT_TRUE(s.LoadFile(path)) << s.LastError;
        EXPECT_FALSE(s.SetPlayRate(15625));
        EXPECT_EQ(s.LastError, "vresm failure(2)");
        EXPECT_EQ(RegReadMakerString("SRC", "sSrcPath", ""), (Temp() / "clip.tmp.wav").string());
        EXPECT_EQ(testutil::ReadBytes(seen), MonoWav(c.rate, c.mono));
        const std::string copy = s.SourceWave.Source().GetTmpPath();
        EXPECT_EQ(InodeOf(copy) == static_cast<ino_t>(std::stoull(testutil::ReadText(seenInode))), c.ownImage);
        // The input goes after the run; the private copy stays the store's.
        EXPECT_TRUE(FilesIn(Temp()).empty());
        EXPECT_EQ(testutil::ReadBytes(copy), c.file);
    }
}

// What an add makes is libsoxr's conversion of the clip, sample for sample,
// in the section and in its resampled work file; the resampled wave's
// private copy is that work file under a second name.
TEST_F(SectTest, AnAddedClipIsLibsoxrsConversionSampleForSample) {
    UseRealResampler();
    for (const TAddCase& c : AddCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = (src_.path() / "clip.wav").string();
        testutil::WriteBytes(path, c.file);
        TSect s;
        s.SetCodec(stAD4);
        ASSERT_TRUE(s.LoadFile(path)) << s.LastError;
        ASSERT_TRUE(s.SetPlayRate(15625)) << s.LastError;
        const std::vector<int16_t> expected = Soxr(c.mono, c.rate, 15625);
        EXPECT_EQ(Samples(s.ResampledWave), expected);
        EXPECT_EQ(s.ResampledPath, (Temp() / "clip@15625.wav").string());
        EXPECT_EQ(testutil::ReadBytes(s.ResampledPath), MonoWav(15625, expected));
        EXPECT_EQ(s.Size, static_cast<int>((expected.size() + 1) / 2));
        EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{"clip@15625.wav"});
        EXPECT_EQ(Samples(s.SourceWave), c.mono);
        const std::string copy = s.ResampledWave.Source().GetTmpPath();
        ASSERT_TRUE(fs::exists(copy));
        EXPECT_TRUE(fs::equivalent(copy, s.ResampledPath));
    }
}

// ---- the resampler's output file ---------------------------------------------

namespace {

// Packs a WAV image as the resampler does: the key starts at offset within
// the 4096-byte block, and data byte i is XORed with key[i % 1024].
std::vector<uint8_t> Pack(const std::vector<uint8_t>& wav, uint8_t offset) {
    std::vector<uint8_t> block(4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>((i * 37 + 11) ^ (i >> 8));
    block[0] = offset;
    std::vector<uint8_t> out = block;
    for (size_t i = 0; i < wav.size(); ++i) out.push_back(wav[i] ^ block[offset + (i % 1024)]);
    return out;
}

} // namespace

TEST_F(SectTest, LoadResampledUnpacksAcrossBlocks) {
    TSect s;
    ASSERT_TRUE(s.LoadFile(Wav("song.x.wav", 8000, {1})));
    s.PlayRate = 5859;
    std::vector<int16_t> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 97 - 20000);
    const auto wav = MonoWav(5859, samples); // 6044 bytes: crosses a block boundary
    fs::create_directories(Temp());
    for (uint8_t offset : {uint8_t(0), uint8_t(200), uint8_t(255)}) {
        const auto packed = Temp() / "W.bin";
        testutil::WriteBytes(packed, Pack(wav, offset));
        ASSERT_TRUE(s.LoadResampled(packed.string())) << s.LastError;
        EXPECT_FALSE(fs::exists(packed));
        EXPECT_EQ(s.ResampledPath, (Temp() / "song.x@5859.wav").string());
        EXPECT_EQ(testutil::ReadBytes(s.ResampledPath), wav) << int(offset);
        EXPECT_EQ(Samples(s.ResampledWave), samples);
        EXPECT_EQ(s.CurrentWave, &s.ResampledWave);
    }
}

TEST_F(SectTest, LoadResampledRefusesShortAndEmptyOutputs) {
    fs::create_directories(Temp());
    struct Case { size_t bytes; const char* error; } cases[] = {
        {0, "vresm failure(4)"}, {1, "vresm failure(4)"}, {4095, "vresm failure(4)"}, {4096, nullptr},
    };
    for (const auto& c : cases) {
        TSect s;
        ASSERT_TRUE(s.LoadFile(Wav("e.wav", 8000, {1})));
        const auto packed = Temp() / "W.bin";
        testutil::WriteBytes(packed, std::vector<uint8_t>(c.bytes, 0));
        EXPECT_FALSE(s.LoadResampled(packed.string())) << c.bytes;
        if (c.error) {
            EXPECT_EQ(s.LastError, c.error);
        }
        EXPECT_FALSE(s.LastError.empty());
        EXPECT_FALSE(fs::exists(packed));
        EXPECT_EQ(s.CurrentWave, nullptr);
    }
}

// ---- encoding -----------------------------------------------------------------

TEST_F(SectTest, EncodeWritesIntoTheWorkFolder) {
    TSect s;
    s.SetCodec(stPCM8);
    const auto wav = Wav("intro.wav", 7813, {256, -256, 0, 0x1234});
    // A file of the user's that an encoding beside the WAV would overwrite.
    testutil::WriteBytes(src_.path() / "intro.pcm8", Hex("AA BB"));
    ASSERT_TRUE(s.LoadFile(wav));
    ASSERT_TRUE(s.SetPlayRate(7813));
    ASSERT_TRUE(s.Encode()) << s.LastError;
    EXPECT_EQ(s.OutputPath, (Temp() / "intro.pcm8").string());
    // kind 08, 4 samples, 7813 >> 1 = 0x0F42, first 256 ^ 0x8000; then 7F 80 92
    EXPECT_EQ(testutil::ReadBytes(s.OutputPath), Hex("00 08 04000000 420F 0081 7F 80 92"));
    EXPECT_EQ(testutil::ReadBytes(src_.path() / "intro.pcm8"), Hex("AA BB"));
    EXPECT_TRUE(VoiceFileFolder.empty());
}

TEST_F(SectTest, EncodeFailures) {
    TSect none;
    none.SetCodec(stAD5);
    EXPECT_FALSE(none.Encode());
    EXPECT_EQ(none.LastError, "no wave obj !");

    for (TSectType codec : {stNone, stWave, stMute}) {
        TSect s;
        ASSERT_TRUE(s.LoadFile(Wav("w.wav", 7813, {1, 2})));
        ASSERT_TRUE(s.SetPlayRate(7813));
        s.Codec = codec;
        s.OutputPath = "old";
        EXPECT_FALSE(s.Encode());
        EXPECT_EQ(s.LastError, "system error : encoder not ready !") << codec;
    }

    // A clip whose file went away fails with the encoder's text.
    TSect gone;
    gone.SetCodec(stAD4);
    const auto wav = Wav("g.wav", 7813, {1, 2});
    ASSERT_TRUE(gone.LoadFile(wav));
    ASSERT_TRUE(gone.SetPlayRate(7813));
    fs::remove(wav);
    gone.OutputPath = "old";
    EXPECT_FALSE(gone.Encode());
    EXPECT_FALSE(gone.LastError.empty());
    EXPECT_TRUE(gone.OutputPath.empty());
}

// ---- outside interference -------------------------------------------------------

TEST_F(SectTest, LinksAndFifosAtTheWorkFileNamesAreNeverFollowedOrWaitedFor) {
    UseRealResampler();
    const auto source = Sine(1000, 44100, 4410, 10000);
    const auto wav = Wav("tone.wav", 44100, source);
    testutil::WriteText(src_.path() / "victim.txt", "a file of the user");
    // The predictable names of one resampling: the input copy, the unpacked
    // file while it is written, and the unpacked file.
    for (const char* name : {"tone.tmp.wav", "tone@23438.wav.part", "tone@23438.wav"}) {
        for (const bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(name) + (fifo ? " as a FIFO" : " as a link"));
            fs::remove_all(Temp());
            fs::create_directories(Temp());
            if (fifo)
                ASSERT_EQ(::mkfifo((Temp() / name).c_str(), 0600), 0);
            else
                fs::create_symlink(src_.path() / "victim.txt", Temp() / name);
            TSect s;
            s.SetCodec(stAD8);
            ASSERT_TRUE(s.LoadFile(wav));
            ASSERT_TRUE(s.SetPlayRate(23438)) << s.LastError;
            EXPECT_NEAR(static_cast<double>(Samples(s.ResampledWave).size()), 2344, 2);
            EXPECT_EQ(testutil::ReadText(src_.path() / "victim.txt"), "a file of the user");
            EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{"tone@23438.wav"});
        }
    }
}

TEST_F(SectTest, AResamplerThatNeverAnswersIsEndedAndTheSectionFails) {
    const std::string pidFile = (app_.path() / "pid").string();
    UseFakeResampler("echo $$ > '" + pidFile + "'; exec sleep 300");
    const int saved = ResamplerTimeoutMs;
    ResamplerTimeoutMs = 300;
    TSect s;
    s.SetCodec(stAD5);
    ASSERT_TRUE(s.LoadFile(Wav("slow.wav", 8000, std::vector<int16_t>(800, 3))));
    const bool ok = s.SetPlayRate(7813);
    ResamplerTimeoutMs = saved;
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.LastError, "vresm failure : no result after 0 s, the resampler was ended");
    EXPECT_EQ(s.CurrentWave, &s.SourceWave);
    // A busy machine may not have let the resampler reach its first line
    // before the bound: either way nothing of it may be left running.
    if (fs::exists(pidFile)) {
        const pid_t pid = std::stoi(testutil::ReadText(pidFile));
        EXPECT_EQ(::kill(pid, 0), -1);
    }
    EXPECT_EQ(ChildrenLeft(), 0) << "the resampler still runs";
}

// The resamplings of one user action share one bound, also from a scope
// opened inside it, and the refusal names each refused clip once per reason,
// however alike the names.
TEST(ResampleWaitBudget, AnActionsScopesShareOneBoundAndNameEachRefusedClipOnce) {
    const int saved = ResampleLockWaitMs;
    ResampleLockWaitMs = 1000;
    {
        TResampleWaitBudget action;
        EXPECT_EQ(TResampleWaitBudget::Current(), &action);
        {
            TResampleWaitBudget inner;
            EXPECT_EQ(TResampleWaitBudget::Current(), &action);
            inner.Spend(600);
            inner.NoteRefusal("aa.wav", "busy");
        }
        EXPECT_EQ(action.RemainingMs(), 400);
        action.Spend(500);
        EXPECT_EQ(action.RemainingMs(), 0);
        action.NoteRefusal("a.wav", "busy");
        action.NoteRefusal("b.wav", "cannot make the lock file");
        action.NoteRefusal("a.wav", "busy");
        EXPECT_EQ(action.Refusal(), "aa.wav, a.wav : busy\nb.wav : cannot make the lock file");
    }
    EXPECT_EQ(TResampleWaitBudget::Current(), nullptr);
    TResampleWaitBudget next;
    EXPECT_EQ(next.RemainingMs(), 1000);
    EXPECT_EQ(next.Refusal(), "");
    ResampleLockWaitMs = saved;
}

// While another copy of the program resamples, this one waits for its turn
// at most the bound of a wait for the resampling locks, then fails with a
// clear text; the window is never stopped for good.
TEST_F(SectTest, AResamplingOfAnotherCopyIsWaitedForAtMostTheBound) {
    // The other copy's resampler runs until this copy has given up (and a
    // minute at most, against a hang).
    const fs::path started = app_.path() / "started";
    const fs::path go = app_.path() / "go";
    UseFakeResampler("touch '" + started.string() + "'; i=0; while [ ! -e '" + go.string() +
                     "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done");
    const std::string wav = Wav("busy.wav", 8000, std::vector<int16_t>(800, 3));
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ResamplerTimeoutMs = 120000;
        TSect s;
        s.SetCodec(stAD5);
        if (s.LoadFile(wav)) (void)s.SetPlayRate(7813);
        ::_exit(0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(started));

    const int saved = ResampleLockWaitMs;
    ResampleLockWaitMs = 400;
    TSect s;
    s.SetCodec(stAD5);
    ASSERT_TRUE(s.LoadFile(wav));
    const auto begin = std::chrono::steady_clock::now();
    const bool ok = s.SetPlayRate(7813);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    ResampleLockWaitMs = saved;
    testutil::WriteText(go, "");
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_FALSE(ok);
    EXPECT_LT(ms, 30000) << "the wait ran on past its bound";
    EXPECT_EQ(s.LastError.rfind("vresm failure : the resampler is busy in another program, gave up waiting for the lock ",
                                0),
              0u)
        << s.LastError;
    EXPECT_EQ(Runs(), 1) << "only the other copy ran the resampler";
    EXPECT_EQ(s.CurrentWave, &s.SourceWave);
    // Refused for a reason outside the clip: the section keeps its rate.
    EXPECT_TRUE(s.LockRefused());
    EXPECT_EQ(s.PlayRate, 8000);
}

TEST_F(SectTest, ClipsNoChipCouldHoldAreRefusedFromTheHeaderBeforeAnyWork) {
    UseFakeResampler("exit 0");
    // A header that claims 1 GB of 16 kHz samples in a sparse file: its
    // samples are never read.
    const auto huge = (src_.path() / "huge.wav").string();
    {
        std::vector<uint8_t> header = MonoWav(16000, {});
        const uint32_t data = 1u << 30;
        header[4] = 0; // the RIFF size does not matter to the reader
        for (int i = 0; i < 4; ++i) header[40 + i] = static_cast<uint8_t>(data >> (8 * i));
        testutil::WriteBytes(huge, header);
        fs::resize_file(huge, 44 + data);
    }
    struct Case { const char* what; std::string path; const char* error; } cases[] = {
        {"1 Hz", Wav("onehertz.wav", 1, std::vector<int16_t>(30000, 100)),
         "the clip is too long : 140640000 samples at 4688 Hz (at most 16777216)"},
        {"1 GB", huge, "the clip is too long : 157303177 samples at 4688 Hz (at most 16777216)"},
    };
    for (const auto& c : cases) {
        TSect s;
        s.SetCodec(stAD5);
        EXPECT_FALSE(s.LoadFile(c.path)) << c.what;
        EXPECT_EQ(s.LastError, c.error) << c.what;
        EXPECT_FALSE(s.SourceWave.PCM16S().IsOpen()) << c.what;
    }

    // Short enough at the lowest play rate, too long at the highest: refused
    // before the resampler runs.
    TSect s;
    s.SetCodec(stAD5);
    ASSERT_TRUE(s.LoadFile(Wav("low.wav", 100, std::vector<int16_t>(200000, 7)))) << s.LastError;
    EXPECT_FALSE(s.SetPlayRate(23438));
    EXPECT_EQ(s.LastError, "the clip is too long : 46876000 samples at 23438 Hz (at most 16777216)");
    EXPECT_EQ(Runs(), 0);
    EXPECT_TRUE(FilesIn(Temp()).empty());
}

TEST_F(SectTest, ANameWithABackslashIsRefused) {
    const auto wav = Wav("intro\\take 2.wav", 7813, {1, 2});
    TSect s;
    s.SetCodec(stAD5);
    EXPECT_FALSE(s.LoadFile(wav));
    EXPECT_EQ(s.LastError, "the file name holds a backslash (\\) : " + wav);
}

// Two copies of the program resampling at the same time, sharing either the
// settings store (each with its own program folder) or the program folder
// with its TEMP (each with its own settings store): they take turns, and
// each gets its own audio.
TEST_F(SectTest, TwoCopiesResamplingAtOnceEachGetTheirOwnAudio) {
    UseRealResampler();
    constexpr int kRounds = 12;
    // Each copy resamples a tone of its own; the result's zero crossings tell
    // whose audio it got. Returns the number of wrong or failed rounds.
    const auto resampleRounds = [&](double freq) {
        int wrong = 0;
        const auto wav = Wav("tone" + std::to_string(int(freq)) + ".wav", 8000, Sine(freq, 8000, 8000, 9000));
        for (int round = 0; round < kRounds; ++round) {
            TSect s;
            s.SetCodec(stAD5);
            if (!s.LoadFile(wav) || !s.SetPlayRate(round % 2 ? 9375 : 7813)) {
                ++wrong;
                continue;
            }
            if (std::abs(ZeroCrossings(Samples(s.ResampledWave)) - 2 * freq) > 6) ++wrong;
        }
        return wrong;
    };
    for (bool sharedFolder : {false, true}) {
        SCOPED_TRACE(sharedFolder ? "one program folder, two settings stores" : "two program folders, one settings store");
        testutil::TempDir otherApp, otherStore;
        fs::create_directories(otherApp.path() / "VIQA");
        fs::create_symlink(testutil::AppDir() / "VIQA" / "vresm", otherApp.path() / "VIQA" / "vresm");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (sharedFolder) {
                ::setenv("KL63_REGISTRY_ROOT", otherStore.str().c_str(), 1);
                TmpFolder = (app_.path() / "SYS" / "TMP.other").string() + "/";
            } else {
                AppDir = otherApp.str() + "/";
                TmpFolder = (otherApp.path() / "SYS" / "TMP.other").string() + "/";
            }
            ::_exit(std::min(resampleRounds(1500), 100));
        }
        const int mine = resampleRounds(500);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(mine, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Two copies started from the same program folder share TEMP: a clip of the
// same name at the same rate must not replace the other copy's work file.
TEST_F(SectTest, TwoCopiesInOneProgramFolderKeepTheirOwnWorkFiles) {
    UseRealResampler();
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    testutil::TempDir otherSrc;
    const auto Tone = [](const fs::path& folder, double freq) {
        const auto p = (folder / "tone.wav").string();
        testutil::WriteBytes(p, MonoWav(8000, Sine(freq, 8000, 8000, 9000)));
        return p;
    };
    const auto CrossingsOnDisk = [](const std::string& path) {
        TWaveFileFormat w;
        return w.LoadAs(path, WaveKind::PCM16S) ? ZeroCrossings(Samples(w)) : -1;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSect s;
        s.SetCodec(stAD5);
        char go = 0;
        const bool ok = s.LoadFile(Tone(otherSrc.path(), 1500)) && s.SetPlayRate(7813);
        (void)!::write(toParent[1], "r", 1);
        (void)!::read(toChild[0], &go, 1); // the other copy has resampled its clip
        const int crossings = ok ? CrossingsOnDisk(s.ResampledPath) : -1;
        ::_exit(std::abs(crossings - 3000) <= 6 ? 0 : 1);
    }
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    TSect s;
    s.SetCodec(stAD5);
    ASSERT_TRUE(s.LoadFile(Tone(src_.path(), 500)));
    ASSERT_TRUE(s.SetPlayRate(7813)) << s.LastError;
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other copy's work file was replaced";
    EXPECT_NEAR(CrossingsOnDisk(s.ResampledPath), 1000, 6);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST_F(SectTest, AFileRefusedOnlyByTheFullReadStillKeepsTheOldOne) {
    TSect s;
    s.SetCodec(stAD5);
    const auto good = Wav("good.wav", 7813, {5, 6});
    ASSERT_TRUE(s.LoadFile(good));
    // A well-formed header whose format (IMA ADPCM) the reader refuses.
    std::vector<uint8_t> adpcm = MonoWav(7813, {1, 2, 3, 4});
    adpcm[20] = 0x11;
    const auto path = (src_.path() / "adpcm.wav").string();
    testutil::WriteBytes(path, adpcm);
    EXPECT_FALSE(s.LoadFile(path));
    EXPECT_NE(s.LastError.find("not supported wave format"), std::string::npos) << s.LastError;
    EXPECT_EQ(s.SourcePath, good);
    EXPECT_EQ(s.GetChecksum(), 11);
    EXPECT_EQ(s.SourceWave.GetSampleRate(), 7813u);
}
