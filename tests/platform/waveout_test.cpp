#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/testutil.h"
#include "platform/waveout.h"
#include "platform/waveout_alsa.h"
#include "platform/waveout_test.h"

namespace {

struct Report {
    TWaveOutEvent event;
    int buffer;
    bool operator==(const Report&) const = default;
};

// ALSA's "file" PCM over its "null" PCM: accepts any rate without a sound
// card and records exactly the bytes it was given.
std::string RecordingPcm(const std::string& file) { return "file:FILE=" + file + ",FORMAT=raw"; }

std::vector<uint8_t> Pattern(int buffer, size_t bytes)
{
    std::vector<uint8_t> b(bytes);
    for (size_t i = 0; i < bytes; ++i)
        b[i] = uint8_t(buffer * 31 + i * 7);
    return b;
}

class AlsaWaveOutTest : public ::testing::Test {
protected:
    IWaveOutDevice::Callback Recorder()
    {
        return [this](TWaveOutEvent e, int b) { reports.push_back({e, b}); };
    }
    // Runs UI reports until `count` have arrived (or a generous timeout).
    void WaitForReports(size_t count)
    {
        while (reports.size() < count && ui.WaitAndRunNext(30000)) {
        }
        ASSERT_EQ(reports.size(), count);
    }

    testutil::TempDir dir;
    TTestUiQueue ui;
    std::vector<Report> reports;
};

TEST_F(AlsaWaveOutTest, PlaysEveryQueuedBufferInOrderAndReportsEachStep)
{
    const std::string raw = (dir / "out.raw").string();
    TWaveOutAlsa dev(RecordingPcm(raw));
    ASSERT_TRUE(dev.Open(11719, Recorder()));   // an odd rate, as sections use

    std::vector<uint8_t> expected;
    std::vector<Report> want{{TWaveOutEvent::Open, 0}};
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> b = Pattern(i, 2048);
        ASSERT_TRUE(dev.Write(i % 2, b.data(), b.size()));
        expected.insert(expected.end(), b.begin(), b.end());
        want.push_back({TWaveOutEvent::Done, i % 2});
    }
    WaitForReports(want.size());
    ASSERT_TRUE(dev.Close());
    EXPECT_FALSE(dev.Write(0, expected.data(), 2));   // closed: refused
    want.push_back({TWaveOutEvent::Close, 0});
    WaitForReports(want.size());
    EXPECT_EQ(reports, want);
    EXPECT_EQ(testutil::ReadBytes(raw), expected);
}

TEST_F(AlsaWaveOutTest, ResetGivesEveryQueuedBufferBackExactlyOnce)
{
    TWaveOutAlsa dev("null");
    ASSERT_TRUE(dev.Open(8000, Recorder()));
    const std::vector<uint8_t> b = Pattern(0, 4096);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(dev.Write(i, b.data(), b.size()));
    dev.Reset();
    ASSERT_TRUE(dev.Close());   // nothing is queued after a reset
    WaitForReports(1 + 6 + 1);
    // However far the device got, each buffer comes back once, in order.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(reports[size_t(1 + i)], (Report{TWaveOutEvent::Done, i}));
    EXPECT_EQ(reports.back(), (Report{TWaveOutEvent::Close, 0}));
    EXPECT_FALSE(ui.WaitAndRunNext(200));
}

TEST_F(AlsaWaveOutTest, RefusesWhatCannotWork)
{
    {
        TWaveOutAlsa dev("kl63_no_such_pcm");
        EXPECT_FALSE(dev.Open(8000, Recorder()));
    }
    {
        TWaveOutAlsa dev("null");
        EXPECT_FALSE(dev.Close());   // never opened
        const uint8_t b[2] = {};
        EXPECT_FALSE(dev.Write(0, b, 2));
        EXPECT_FALSE(dev.Open(0, Recorder()));
    }
    {
        // Destroyed while playing: stops without reporting anything more.
        TWaveOutAlsa dev("null");
        ASSERT_TRUE(dev.Open(8000, Recorder()));
        const std::vector<uint8_t> b = Pattern(1, 2048);
        dev.Write(0, b.data(), b.size());
    }
    EXPECT_EQ(reports.size(), 0u);
    ui.RunAll();
    ASSERT_GE(reports.size(), 1u);
    EXPECT_EQ(reports[0], (Report{TWaveOutEvent::Open, 0}));
}

TEST(WaveOutTest, OpenFailsWithoutADispatcherToReportThrough)
{
    SetUiDispatcher(nullptr);
    EXPECT_FALSE(PostToUi([] {}));
    TWaveOutAlsa dev("null");
    EXPECT_FALSE(dev.Open(8000, [](TWaveOutEvent, int) {}));
}

TEST(WaveOutTest, TheDeviceNameComesFromTheEnvironment)
{
    {
        testutil::ScopedEnv env("KL63_WAVEOUT_DEVICE", nullptr);
        EXPECT_EQ(TWaveOutAlsa().PcmName(), "default");
    }
    testutil::ScopedEnv env("KL63_WAVEOUT_DEVICE", "null");
    EXPECT_EQ(TWaveOutAlsa().PcmName(), "null");
}

TEST(WaveOutTest, DevicesComeFromTheInstalledBackend)
{
    {
        TWaveOutTestBackend backend;
        auto dev = CreateWaveOutDevice();
        EXPECT_EQ(dynamic_cast<TWaveOutAlsa*>(dev.get()), nullptr);
        EXPECT_EQ(backend.DevicesAlive(), 1);
    }
    auto dev = CreateWaveOutDevice();
    EXPECT_NE(dynamic_cast<TWaveOutAlsa*>(dev.get()), nullptr);
}

TEST(WaveOutTest, TheBeepIsTheTerminalBellUnlessReplaced)
{
    int count = 0;
    SetBeepHandler([&count] { ++count; });
    PlatformBeep();
    EXPECT_EQ(count, 1);
    SetBeepHandler(nullptr);

    testutil::TempDir dir;
    const std::string path = (dir / "stderr").string();
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    PlatformBeep();
    dup2(saved, STDERR_FILENO);
    close(fd);
    close(saved);
    EXPECT_EQ(testutil::ReadBytes(path), std::vector<uint8_t>{'\a'});
}

} // namespace
