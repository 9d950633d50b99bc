// Two downloads at once, each with the real download logic and a real
// Writer/Ferrow on one simulated writer (one flash file), the order of their
// steps forced by the gates of the stand-in writer: a download says
// "completed" only when the flash holds its own ROM, and a download whose
// ROM was written is never reported as failed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/appnames.h"
#include "base/regsettings.h"
#include "common/testutil.h"
#include "platform/registry.h"
#include "project/awproject.h"
#include "writer/progresslogic.h"
#include "writer/writerlock.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kBusy = "another download is in progress; download again when it has ended";
const std::string kNoResult = "the writer program ended without a result";

// Waits for a condition that a process brings about; the bound only ends a
// real hang.
void WaitFor(const std::function<bool()>& done, const char* what) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        ASSERT_LT(Clock::now(), end) << "waited a minute for " << what << "; Ready " << RegReadMakerInt("ferrow", "Ready", -1)
                                     << ", LockToken " << RegReadMakerString("ferrow", "LockToken", "-")
                                     << ", writer at work " << WriterAtWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// One window's download: the logic with a view that notes the close, on a
// clock the test may move forward.
struct Download : IProgressView {
    TProgressLogic logic;
    std::vector<uint8_t> rom;
    std::string name;
    bool closed = false;
    // Whether the simulated writer's flash held this download's ROM when
    // the download was reported completed.
    bool flashHeldItsRom = false;
    std::function<std::vector<uint8_t>()> flash;
    // The flash as the writer was about to report, where a row lets another
    // download write before this window reads the outcome.
    std::vector<uint8_t> flashAtOutcome;
    std::chrono::milliseconds ahead{0};

    Download() {
        logic.UseView(this);
        logic.UseClock([this] { return Clock::now() + ahead; });
        logic.AbortPollMs = 1;
        // Long enough for any machine: a row's order comes from its gates.
        logic.WriterExitGraceMs = 60000;
    }
    // The writer program may start at the show or at a later tick, when
    // the lock comes free: it gets this download's knobs either way.
    std::string knobs;
    void Show(const std::string& theKnobs) {
        knobs = theKnobs;
        flashAtOutcome.clear();
        testutil::ScopedEnv env("KL63_FERROW_TEST", knobs.c_str());
        closed = false;
        logic.FormShow();
    }
    void Tick() {
        if (closed) return;
        testutil::ScopedEnv env("KL63_FERROW_TEST", knobs.c_str());
        logic.TimerTimer();
    }
    bool Completed() const { return closed && logic.Success && logic.ModalResult != TProgressLogic::kResultAbort; }

    void ViewSetCaption(const UnicodeString&) override {}
    void ViewSetPosition(int) override {}
    int ViewPosition() const override { return 0; }
    void ViewSetAbortEnabled(bool) override {}
    void ViewSetTimerEnabled(bool) override {}
    void ViewBringToFront() override {}
    void ViewClose(int) override {
        closed = true;
        if (logic.Success && logic.ModalResult != TProgressLogic::kResultAbort)
            flashHeldItsRom = (flashAtOutcome.empty() ? flash() : flashAtOutcome) == rom;
    }
    void ViewProcessEvents() override {}
};

class DownloadRaceTest : public ::testing::Test {
public: // the rows of a table reach in
    void SetUp() override {
        fs::create_directories(app.path() / "Writer");
        for (const char* file : {"Ferrow", "SiUSBXp_v3500.so", "SiUSBXp_v31200_x86.so"})
            fs::copy_file(testutil::AppDir() / "Writer" / file, app.path() / "Writer" / file);
        AppDir = app.str() + "/";
        Project.PartNo = "Q7TR41K";
        testutil::WriteText(app.path() / "devices.txt",
                            "corvex_v2_0001 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13 | " + Flash().string() + "\n");
        int n = 0;
        for (Download* d : {&a, &b}) {
            d->name = n == 0 ? "a" : "b";
            d->rom.resize(0x8000);
            for (size_t i = 0; i < d->rom.size(); ++i) d->rom[i] = static_cast<uint8_t>(i * (n == 0 ? 13 : 7) + n + (i >> 9));
            testutil::WriteBytes(app.path() / (d->name + ".rom"), d->rom);
            d->logic.RomFile = (app.path() / (d->name + ".rom")).string();
            d->flash = [this] {
                std::error_code ec;
                return fs::exists(Flash(), ec) ? testutil::ReadBytes(Flash()) : std::vector<uint8_t>{};
            };
            ++n;
        }
    }
    void TearDown() override {
        // Every gate opens, so no writer is left waiting.
        for (const auto& entry : fs::directory_iterator(app.path()))
            if (entry.path().extension() == ".reached") testutil::WriteText(fs::path(entry.path()).replace_extension(""), "");
        WaitFor([] { return !WriterAtWork(); }, "the writers to end");
        AppDir.clear();
    }
    fs::path Flash() const { return app.path() / "flash.bin"; }
    std::string Gate(const std::string& name) const { return (app.path() / name).string(); }
    bool Reached(const std::string& name) const { return fs::exists(app.path() / (name + ".reached")); }
    void Open(const std::string& name) const { testutil::WriteText(app.path() / name, ""); }
    void TickBothUntilClosed() {
        WaitFor(
            [this] {
                a.Tick();
                b.Tick();
                return a.closed && b.closed;
            },
            "both downloads to end");
    }
    // What may come of a download: completed with its own ROM in the flash,
    // or told that another download is in progress; nothing else.
    void ExpectSound(const Download& d, bool mustComplete) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(d.closed);
        if (d.Completed()) {
            EXPECT_TRUE(d.flashHeldItsRom) << "completed with another ROM in the flash";
        } else {
            EXPECT_FALSE(mustComplete) << d.logic.ErrorText;
            EXPECT_EQ(d.logic.ErrorText, kBusy);
        }
    }

    testutil::TempDir app;
    testutil::PrivateRegistry registry;
    testutil::ScopedEnv devices{"KL63_SIUSB_DEVICES", (app.path() / "devices.txt").c_str()};
    testutil::ScopedEnv token{"KL63_FERROW_TOKEN", nullptr};
    Download a, b;
};

} // namespace

// Each row forces one interleaving of two downloads pressed together.
TEST_F(DownloadRaceTest, TwoDownloadsPressedTogether) {
    struct Case {
        const char* name;
        std::function<void(DownloadRaceTest&)> run;
    } cases[] = {
        {"the first writer is held between its start and its lock while the second is pressed",
         [](DownloadRaceTest& t) {
             t.a.Show("gate-start=" + t.Gate("a-start"));
             WaitFor([&] { return t.Reached("a-start"); }, "the first writer at its start");
             t.b.Show("gate-start=" + t.Gate("b-start"));
             for (int i = 0; i < 20; ++i) t.b.Tick();
             t.Open("a-start");
             t.Open("b-start");
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, false);
         }},
        {"the first writer is held between its lock and its first write while the second is pressed",
         [](DownloadRaceTest& t) {
             t.a.Show("gate-locked=" + t.Gate("a-locked"));
             WaitFor([&] { return t.Reached("a-locked"); }, "the first writer to hold the lock");
             t.b.Show("");
             for (int i = 0; i < 20; ++i) t.b.Tick();
             EXPECT_FALSE(t.b.closed);
             t.Open("a-locked");
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, false);
         }},
        {"the second download starts after the first writer has ended and before its window read the outcome",
         [](DownloadRaceTest& t) {
             t.a.Show("gate-outcome=" + t.Gate("a-outcome"));
             t.b.Show("gate-locked=" + t.Gate("b-locked"));
             WaitFor(
                 [&] {
                     t.a.Tick();
                     return t.Reached("a-outcome");
                 },
                 "the first writer before its outcome");
             t.a.flashAtOutcome = t.a.flash();
             t.Open("a-outcome");
             // The first window does not look while its writer reports and
             // ends and the second download starts and takes the values.
             WaitFor(
                 [&] {
                     t.b.Tick();
                     return t.Reached("b-locked");
                 },
                 "the second writer to hold the lock");
             t.Open("b-locked");
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, true);
         }},
        {"the first window closes while the second download's writer, which knows only the plain mailbox values, reports",
         [](DownloadRaceTest& t) {
             t.a.Show("gate-outcome=" + t.Gate("a-outcome"));
             WaitFor(
                 [&] {
                     t.a.Tick();
                     return t.Reached("a-outcome");
                 },
                 "the first writer before its outcome");
             t.a.flashAtOutcome = t.a.flash();
             t.b.Show("untokened,gate-outcome=" + t.Gate("b-outcome"));
             t.Open("a-outcome");
             WaitFor(
                 [&] {
                     t.b.Tick();
                     return t.Reached("b-outcome");
                 },
                 "the second writer before its outcome");
             t.Open("b-outcome");
             WaitFor([] { return !WriterAtWork(); }, "the second writer to end");
             // The first window reads its outcome and closes only now.
             WaitFor(
                 [&] {
                     t.a.Tick();
                     return t.a.closed;
                 },
                 "the first download to end");
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Flash());
        for (const auto& entry : fs::directory_iterator(app.path()))
            if (entry.path().extension() == ".reached") fs::remove(entry.path());
        for (const char* gate : {"a-start", "b-start", "a-locked", "b-locked", "a-outcome", "b-outcome"})
            fs::remove(app.path() / gate);
        c.run(*this);
        WaitFor([] { return !WriterAtWork(); }, "the writers to end");
    }
}

// A process that is no download's writer holds the lock: the download says
// so within its bound and starts no writer; Abort meanwhile ends at once.
TEST_F(DownloadRaceTest, AnOutsiderHoldingTheWriterLock) {
    int lock = -1;
    std::string error;
    ASSERT_EQ(TakeWriterLock(&lock, &error), TWriterLock::Taken) << error;
    testutil::ScopedEnv record("KL63_FERROW_ARGS_FILE", (app.path() / "args.txt").c_str());
    a.logic.WriterExitGraceMs = 15000;
    a.Show("");
    for (int i = 0; i < 5; ++i) a.Tick();
    EXPECT_FALSE(a.closed);
    a.ahead = std::chrono::milliseconds(15000);
    a.Tick();
    ASSERT_TRUE(a.closed);
    EXPECT_FALSE(a.logic.Success);
    EXPECT_EQ(a.logic.ErrorText, kBusy);
    EXPECT_FALSE(fs::exists(app.path() / "args.txt")) << "a writer was started";

    b.Show("");
    b.logic.btnAbortClick();
    EXPECT_TRUE(b.closed);
    EXPECT_EQ(b.logic.ModalResult, TProgressLogic::kResultAbort);
    ::close(lock);
}

// A writer program that hands its work to a new process (which inherits
// nothing but the environment) and ends: the worker is followed to its
// outcome, whether it starts late or at once.
TEST_F(DownloadRaceTest, AWriterThatHandsItsWorkToANewProcess) {
    a.logic.WorkerStartGraceMs = 5000;
    // Late: the launcher has ended (its lock is let go) before the worker
    // takes the lock; the download waits within the grace.
    a.Show("launch,gate-start=" + Gate("worker-start"));
    WaitFor(
        [&] {
            a.Tick();
            return Reached("worker-start") && !WriterAtWork();
        },
        "the launcher to end before its worker starts");
    for (int i = 0; i < 5; ++i) a.Tick();
    EXPECT_FALSE(a.closed) << a.logic.ErrorText;
    Open("worker-start");
    WaitFor(
        [&] {
            a.Tick();
            return a.closed;
        },
        "the late worker's download to end");
    EXPECT_TRUE(a.Completed()) << a.logic.ErrorText;
    EXPECT_TRUE(a.flashHeldItsRom);

    // At once: the worker holds the lock under this download's token, and is
    // followed past the grace for as long as it works.
    fs::remove(Flash());
    b.Show("launch,gate-locked=" + Gate("worker-locked"));
    WaitFor(
        [&] {
            b.Tick();
            return Reached("worker-locked");
        },
        "the worker to hold the lock");
    b.ahead = std::chrono::milliseconds(60000);
    for (int i = 0; i < 5; ++i) b.Tick();
    EXPECT_FALSE(b.closed) << b.logic.ErrorText;
    Open("worker-locked");
    WaitFor(
        [&] {
            b.Tick();
            return b.closed;
        },
        "the worker's download to end");
    EXPECT_TRUE(b.Completed()) << b.logic.ErrorText;
    EXPECT_TRUE(b.flashHeldItsRom);
}

// A worker that starts after its download has given up on it never answers
// a later download.
TEST_F(DownloadRaceTest, AWorkerStartingAfterItsDownloadEndedNeverAnswersALaterOne) {
    a.Show("launch,gate-start=" + Gate("worker-start"));
    WaitFor(
        [&] {
            a.Tick();
            return Reached("worker-start") && !WriterAtWork();
        },
        "the launcher to end before its worker starts");
    a.Tick();
    a.ahead = std::chrono::milliseconds(a.logic.WorkerStartGraceMs);
    a.Tick();
    ASSERT_TRUE(a.closed);
    EXPECT_EQ(a.logic.ErrorText, kNoResult);

    b.Show("gate-locked=" + Gate("b-locked"));
    WaitFor(
        [&] {
            b.Tick();
            return Reached("b-locked");
        },
        "the later writer to hold the lock");
    Open("worker-start"); // the late worker finds the later download at work
    Open("b-locked");
    WaitFor(
        [&] {
            b.Tick();
            return b.closed;
        },
        "the later download to end");
    EXPECT_TRUE(b.Completed()) << b.logic.ErrorText;
    EXPECT_TRUE(b.flashHeldItsRom);
}

// A failure the writer reports while the abort runs is the download's
// outcome, also when its work ends before a tick could see it.
TEST_F(DownloadRaceTest, AFailureDuringTheAbortIsReported) {
    a.Show("fail-on-cancel,gate-locked=" + Gate("a-locked"));
    WaitFor(
        [&] {
            a.Tick();
            return Reached("a-locked");
        },
        "the writer to hold the lock");
    Open("a-locked");
    WaitFor(
        [&] {
            a.Tick();
            return RegReadMakerInt("ferrow", "Ready", 0) == 2;
        },
        "the handshake");
    a.logic.btnAbortClick();
    ASSERT_TRUE(a.closed);
    EXPECT_EQ(a.logic.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_FALSE(a.logic.Success);
    EXPECT_EQ(a.logic.ErrorText, "simulated failure while cancelling");
}

// The lock file is never followed through a link, and one that cannot be
// opened is an error with its path, never "no writer at work".
TEST_F(DownloadRaceTest, ALockFileThatCannotBeUsed) {
    const fs::path lockFile = fs::path(platform::RegistryRootFolder()) / "ferrow.lock";
    const fs::path target = app.path() / "elsewhere";
    fs::create_directories(lockFile.parent_path());
    fs::create_symlink(target, lockFile);
    testutil::ScopedEnv record("KL63_FERROW_ARGS_FILE", (app.path() / "args.txt").c_str());
    a.Show("");
    a.Tick();
    ASSERT_TRUE(a.closed);
    EXPECT_FALSE(a.logic.Success);
    EXPECT_NE(a.logic.ErrorText.find(lockFile.string()), std::string::npos) << a.logic.ErrorText;
    EXPECT_FALSE(fs::exists(target)) << "the link was followed";
    EXPECT_FALSE(fs::exists(app.path() / "args.txt")) << "a writer was started";
    EXPECT_TRUE(WriterAtWork()) << "a lock file that cannot be used reads as free";
    fs::remove(lockFile);

    if (::geteuid() != 0) {
        testutil::WriteText(lockFile, "");
        fs::permissions(lockFile, fs::perms::none);
        b.Show("");
        b.Tick();
        ASSERT_TRUE(b.closed);
        EXPECT_FALSE(b.logic.Success);
        EXPECT_NE(b.logic.ErrorText.find(lockFile.string()), std::string::npos) << b.logic.ErrorText;
        EXPECT_FALSE(fs::exists(app.path() / "args.txt")) << "a writer was started";
        fs::permissions(lockFile, fs::perms::owner_read | fs::perms::owner_write);
    }
}
