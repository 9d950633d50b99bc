#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/lib_playwave16.h"
#include "common/testutil.h"
#include "platform/waveout_test.h"

namespace {

using Log = std::vector<std::string>;

// A clip as the main window plays it: whole buffers, silence after the end,
// and the stop flag raised on every call once nothing is left.
struct Clip {
    std::vector<int16_t> samples;
    size_t pos = 0;
    int calls = 0;

    explicit Clip(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            samples.push_back(int16_t(i * 7 - 3000));
    }
    TPlayWave16Fill Fill(size_t bufferBytes)
    {
        return [this, bufferBytes](uint8_t* buf, bool& stop) {
            ++calls;
            for (size_t i = 0; i < bufferBytes / 2; ++i) {
                const int16_t v = pos < samples.size() ? samples[pos++] : 0;
                buf[2 * i] = uint8_t(v);
                buf[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
            }
            if (pos >= samples.size())
                stop = true;
        };
    }
    // What the device should have played: the clip, then zeros up to `bytes`.
    std::vector<uint8_t> PlayedAs(size_t bytes) const
    {
        std::vector<uint8_t> out(bytes, 0);
        for (size_t i = 0; i < samples.size(); ++i) {
            out[2 * i] = uint8_t(samples[i]);
            out[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
        }
        return out;
    }
};

// The window: hands every report to the player and keeps its answers.
struct Window {
    std::vector<bool> answers;
    TPlayWave16Window Proc()
    {
        return [this](TWaveMessage& m) {
            answers.push_back(PlayWave16OnWaveMessage(m));
            EXPECT_EQ(m.Result, 1);
        };
    }
};

class PlayerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Leave the one player idle for the next test.
        PlayWave16Stop();
        ui.RunAll();
        EXPECT_FALSE(PlayWave16IsPlaying());
    }
    // The device finishes one buffer, then the UI handles what was posted.
    void FinishAndDeliver()
    {
        ASSERT_TRUE(device.FinishBuffer());
        ui.RunAll();
    }

    TTestUiQueue ui;
    TWaveOutTestBackend device;
    Window window;
};

// The end comes one or two buffers after the fill routine reports it, since
// closing is refused while the other buffer is still queued.
TEST_F(PlayerTest, PlaysAClipAndClosesAfterTheQueuedBuffersPlayed)
{
    for (size_t n : {1500u, 500u, 1024u}) {
        SCOPED_TRACE(n);
        device.ClearLog();
        const size_t before = device.Played().size();
        Clip clip(n);
        EXPECT_FALSE(PlayWave16IsPlaying());
        ASSERT_TRUE(PlayWave16Open(window.Proc(), 8000, 2048, clip.Fill(2048)));
        EXPECT_TRUE(PlayWave16IsPlaying());
        EXPECT_EQ(clip.calls, 0);   // nothing is filled before the device reports open

        ui.RunAll();   // Open: both buffers filled and queued
        FinishAndDeliver();   // first buffer done: stop flag set, close refused
        EXPECT_TRUE(PlayWave16IsPlaying());
        FinishAndDeliver();   // second done: flag was cleared, so one more buffer
        FinishAndDeliver();   // that one done: the flag is set again and nothing is queued
        EXPECT_FALSE(PlayWave16IsPlaying());

        EXPECT_EQ(device.Log(), (Log{"open 8000", "write 0 2048", "write 1 2048", "done 0", "close refused",
                                     "done 1", "write 1 2048", "done 1", "close"}));
        EXPECT_EQ(window.answers.back(), true);
        EXPECT_EQ(clip.calls, 3);
        const std::vector<uint8_t> all = device.Played();
        EXPECT_EQ(std::vector<uint8_t>(all.begin() + long(before), all.end()), clip.PlayedAs(3 * 2048));
        EXPECT_EQ(device.DevicesAlive(), 0);
    }
}

TEST_F(PlayerTest, TheAnswerTurnsTrueOnlyWithTheCloseReport)
{
    Clip clip(1500);
    ASSERT_TRUE(PlayWave16Open(window.Proc(), 22050, 2048, clip.Fill(2048)));
    ui.RunAll();
    // Both buffers finish before the UI runs: the close at the first Done
    // meets no queued buffer and succeeds; the second Done still calls the
    // fill routine, whose buffer the closed device refuses.
    ASSERT_TRUE(device.FinishBuffer());
    ASSERT_TRUE(device.FinishBuffer());
    ui.RunAll();
    EXPECT_EQ(device.Log(), (Log{"open 22050", "write 0 2048", "write 1 2048", "done 0", "done 1", "close",
                                 "write 1 refused"}));
    EXPECT_EQ(window.answers, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(device.Played(), clip.PlayedAs(2 * 2048));
    EXPECT_FALSE(PlayWave16IsPlaying());
}

TEST_F(PlayerTest, StopGivesTheBuffersBackAndCloses)
{
    Clip clip(100000);
    ASSERT_TRUE(PlayWave16Open(window.Proc(), 44100, 4096, clip.Fill(4096)));
    ui.RunAll();
    FinishAndDeliver();
    device.ClearLog();

    PlayWave16Stop();
    EXPECT_TRUE(PlayWave16IsPlaying());   // idle only once the Close report is handled
    EXPECT_EQ(device.Log(), (Log{"reset", "close"}));
    ui.RunAll();
    EXPECT_FALSE(PlayWave16IsPlaying());
    EXPECT_EQ(window.answers.back(), true);
    // The returned buffers still reach the fill routine; nothing more plays.
    EXPECT_EQ(device.Log(), (Log{"reset", "close", "write 1 refused", "write 0 refused"}));
    EXPECT_EQ(device.Played().size(), 4096u);
}

TEST_F(PlayerTest, AFailedOpenBeepsAndKeepsNothing)
{
    struct Case {
        const char* name;
        bool failOpen;
        uint32_t rate;
        size_t bytes;
    };
    for (const Case& c : {Case{"device refuses", true, 8000, 2048}, Case{"empty buffers", false, 8000, 0}}) {
        SCOPED_TRACE(c.name);
        device.SetFailOpen(c.failOpen);
        const int beeps = device.Beeps();
        Clip clip(10);
        EXPECT_FALSE(PlayWave16Open(window.Proc(), c.rate, c.bytes, clip.Fill(c.bytes)));
        EXPECT_EQ(device.Beeps(), beeps + 1);
        EXPECT_FALSE(PlayWave16IsPlaying());
        EXPECT_EQ(device.DevicesAlive(), 0);
        EXPECT_EQ(ui.RunAll(), 0u);
        EXPECT_EQ(clip.calls, 0);
    }
    device.SetFailOpen(false);
}

// A new play while the last one is still closing: the old device is closed
// at once and its late reports touch nothing of the new one.
TEST_F(PlayerTest, LateReportsOfAnEarlierDeviceAreIgnored)
{
    Clip first(100000);
    ASSERT_TRUE(PlayWave16Open(window.Proc(), 8000, 2048, first.Fill(2048)));
    ui.RunAll();
    PlayWave16Stop();   // Done, Done and Close now wait in the UI queue

    Clip second(1500);
    Window secondWindow;
    ASSERT_TRUE(PlayWave16Open(secondWindow.Proc(), 16000, 2048, second.Fill(2048)));
    EXPECT_EQ(device.DevicesAlive(), 1);
    const int firstCalls = first.calls;
    ui.RunAll();
    EXPECT_EQ(first.calls, firstCalls);
    EXPECT_EQ(window.answers, (std::vector<bool>{false, false, false, false}));   // Open, then three stale reports
    EXPECT_TRUE(PlayWave16IsPlaying());
    EXPECT_EQ(device.Queued(), 2u);

    FinishAndDeliver();
    FinishAndDeliver();
    FinishAndDeliver();
    EXPECT_FALSE(PlayWave16IsPlaying());
    EXPECT_EQ(secondWindow.answers.back(), true);
    const std::vector<uint8_t> played = device.Played();
    ASSERT_GE(played.size(), 3u * 2048);
    EXPECT_EQ(std::vector<uint8_t>(played.end() - 3 * 2048, played.end()), second.PlayedAs(3 * 2048));
}

TEST_F(PlayerTest, ReportsWithoutADeviceAnswerIdle)
{
    TWaveMessage m;
    m.Msg = TWaveOutEvent::Done;
    EXPECT_TRUE(PlayWave16OnWaveMessage(m));
    EXPECT_EQ(m.Result, 1);
}

// The whole way through ALSA, into a file: the clip and its zero tail come
// out as the player handed them over.
TEST(PlayerAlsaTest, ThePreviewStreamReachesTheDevice)
{
    testutil::TempDir dir;
    const std::string raw = (dir / "out.raw").string();
    testutil::ScopedEnv pcm("KL63_WAVEOUT_DEVICE", ("file:FILE=" + raw + ",FORMAT=raw").c_str());
    TTestUiQueue ui;
    Window window;
    Clip clip(1500);
    ASSERT_TRUE(PlayWave16Open(window.Proc(), 15625, 2048, clip.Fill(2048)));
    while (PlayWave16IsPlaying() && ui.WaitAndRunNext(5000)) {
    }
    ASSERT_FALSE(PlayWave16IsPlaying());
    EXPECT_EQ(window.answers.back(), true);
    // Depending on when the device finished the second buffer, the close
    // comes one or two buffers after the end.
    const std::vector<uint8_t> played = testutil::ReadBytes(raw);
    ASSERT_TRUE(played.size() == 2 * 2048 || played.size() == 3 * 2048) << played.size();
    EXPECT_EQ(played, clip.PlayedAs(played.size()));
}

} // namespace
