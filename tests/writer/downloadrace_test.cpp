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
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/appnames.h"
#include "base/regsettings.h"
#include "common/testutil.h"
#include "platform/registry.h"
#include "project/awproject.h"
#include "platform/processmark.h"
#include "writer/progresslogic.h"
#include "writer/writerlock.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kBusy = "another download is in progress; download again when it has ended";
const std::string kNoResult = "the writer program has ended without a result; Abort stops waiting";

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

// Whether a writer program this test process started still runs (an ended
// one stays unreaped, a zombie, until its download is over).
bool OwnWriterRuns() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "Ferrow" && state != "Z") return true;
    }
    return false;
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
    void ViewProcessEvents() override {
        if (onProcessEvents) onProcessEvents();
    }
    std::string note;
    void ViewSetNote(const UnicodeString& n) override { note = n; }
    std::function<void()> onProcessEvents;
};

// The registry mailbox, with a hook on the reads of one value.
struct HookedMailbox : TRegistryMailbox {
    std::string name;
    std::function<void()> onRead;
    UnicodeString ReadString(const UnicodeString& value, const UnicodeString& def) override {
        if (onRead && value == name) {
            auto hook = std::move(onRead);
            onRead = nullptr;
            hook();
        }
        return TRegistryMailbox::ReadString(value, def);
    }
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
    // Download a with a launch-knob writer whose worker, started afresh,
    // holds at the lock (gate "a-locked") and later between its outcome
    // under the token and the plain values (gate "a-plain"); the worker's
    // mark, once it has made it.
    std::string ShowHeldLaunchWorker() {
        a.logic.WorkerExitWaitMs = 100;
        a.Show("launch,gate-locked=" + Gate("a-locked") + ",gate-plain=" + Gate("a-plain"));
        WaitFor(
            [&] {
                a.Tick();
                return Reached("a-locked");
            },
            "the worker to hold the values");
        return RegReadMakerString("ferrow", "Worker." + a.logic.RunToken(), "");
    }
    // A download whose writer waits at its gate "<name>-outcome": the flash
    // as it is then (unless the row took it earlier), the gate opened, and
    // the download completed with its own ROM.
    void FinishFromItsOutcome(Download& d) {
        if (d.flashAtOutcome.empty()) d.flashAtOutcome = d.flash();
        Open(d.name + "-outcome");
        WaitFor(
            [&] {
                d.Tick();
                return d.closed;
            },
            "the download to end");
        EXPECT_TRUE(d.Completed()) << d.logic.ErrorText;
        EXPECT_TRUE(d.flashHeldItsRom);
    }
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
        {"the first writer is held at its start (its dialog holds the lock) while the second is pressed",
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
        // The first window has read its writer's outcome and closed while the
        // writer still runs: the writer holds the lock on, and the second
        // download starts only once it has ended.
        {"the first writer runs on after its window closed while the second is pressed",
         [](DownloadRaceTest& t) {
             t.a.Show("gate-plain=" + t.Gate("a-plain"));
             WaitFor(
                 [&] {
                     t.a.Tick();
                     return t.a.closed;
                 },
                 "the first window to read the outcome");
             EXPECT_TRUE(WriterAtWork()) << "the writer still at work let go of the lock";
             t.b.Show("gate-start=" + t.Gate("b-start"));
             for (int i = 0; i < 20; ++i) t.b.Tick();
             EXPECT_FALSE(t.Reached("b-start")) << "the second writer started beside the first";
             t.Open("a-plain");
             t.Open("b-start");
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, true);
         }},
        // A writer program that knows only the plain values has written its
        // ROM and its "Result" and ended: the second download, pressed
        // meanwhile, waits at the lock until the first window has read that
        // outcome and closed, and then writes its own.
        {"a plain writer has ended, the second download is pressed before the first window read the outcome",
         [](DownloadRaceTest& t) {
             t.a.Show("untokened,gate-outcome=" + t.Gate("a-outcome"));
             WaitFor(
                 [&] {
                     t.a.Tick();
                     return t.Reached("a-outcome");
                 },
                 "the first writer before its outcome");
             t.a.flashAtOutcome = t.a.flash();
             t.b.Show("untokened,gate-start=" + t.Gate("b-start"));
             t.Open("a-outcome");
             t.Open("b-start");
             // The first writer reports and ends; the first window does not
             // look meanwhile, and the second one does, again and again.
             WaitFor(
                 [&] {
                     t.b.Tick();
                     return RegReadMakerString("ferrow", "Result", "") == "download completed" && !OwnWriterRuns();
                 },
                 "the first writer to report and end");
             for (int i = 0; i < 20; ++i) t.b.Tick();
             EXPECT_FALSE(t.Reached("b-start")) << "the second writer started before the first window closed";
             EXPECT_FALSE(t.b.closed);
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, true);
         }},
        {"both writers plain, pressed together", [](DownloadRaceTest& t) {
             t.a.Show("untokened");
             t.b.Show("untokened");
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, true);
         }},
        // A writer program that hands its work to a new process, pressed
        // together with one that knows only the plain values, either first.
        {"a launcher's worker and a plain writer, the launcher first", [](DownloadRaceTest& t) {
             t.a.Show("launch,gate-claim=" + t.Gate("a-claim"));
             WaitFor(
                 [&] {
                     t.a.Tick();
                     return t.Reached("a-claim");
                 },
                 "the worker to name itself");
             t.b.Show("untokened");
             for (int i = 0; i < 20; ++i) t.b.Tick();
             t.Open("a-claim");
             t.TickBothUntilClosed();
             t.ExpectSound(t.a, true);
             t.ExpectSound(t.b, true);
         }},
        {"a launcher's worker and a plain writer, the plain writer first", [](DownloadRaceTest& t) {
             t.b.Show("untokened,gate-outcome=" + t.Gate("b-outcome"));
             WaitFor(
                 [&] {
                     t.b.Tick();
                     return t.Reached("b-outcome");
                 },
                 "the plain writer before its outcome");
             t.b.flashAtOutcome = t.b.flash();
             t.a.Show("launch");
             for (int i = 0; i < 20; ++i) t.a.Tick();
             t.Open("b-outcome");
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
        for (const char* gate : {"a-start", "b-start", "a-locked", "b-locked", "a-outcome", "b-outcome", "a-claim", "a-plain"})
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
// outcome, whether it starts late or at once; one that knows only the plain
// values (a plain launcher) is heard through them, however late.
TEST_F(DownloadRaceTest, AWriterThatHandsItsWorkToANewProcess) {
    struct Case {
        const char* name;
        const char* knobs;
    } cases[] = {{"a worker under the download's token", "launch"}, {"a plain launcher's plain worker", "launch,untokened"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Flash());
        fs::remove(app.path() / "worker-start");
        fs::remove(app.path() / "worker-start.reached");
        a.logic.WorkerStartGraceMs = 5000;
        // Late: the launcher has ended, and nothing of the work has shown for
        // the grace; the window says so and waits on.
        a.ahead = std::chrono::milliseconds(0);
        a.Show(std::string(c.knobs) + ",gate-start=" + Gate("worker-start"));
        WaitFor(
            [&] {
                a.Tick();
                return Reached("worker-start") && !OwnWriterRuns();
            },
            "the launcher to end before its worker starts");
        a.ahead = std::chrono::milliseconds(6000);
        for (int i = 0; i < 5; ++i) a.Tick();
        EXPECT_FALSE(a.closed) << a.logic.ErrorText;
        EXPECT_EQ(a.note, kNoResult);
        a.ahead = std::chrono::milliseconds(60000);
        Open("worker-start");
        WaitFor(
            [&] {
                a.Tick();
                return a.closed;
            },
            "the late worker's download to end");
        EXPECT_TRUE(a.Completed()) << a.logic.ErrorText;
        EXPECT_TRUE(a.flashHeldItsRom);
    }

    // At once: the worker names its process under this download's token and
    // is followed past the grace for as long as it works.
    fs::remove(Flash());
    b.Show("launch,gate-locked=" + Gate("worker-locked"));
    WaitFor(
        [&] {
            b.Tick();
            return Reached("worker-locked");
        },
        "the worker to hold the values");
    b.ahead = std::chrono::milliseconds(60000);
    for (int i = 0; i < 5; ++i) b.Tick();
    EXPECT_FALSE(b.closed) << b.logic.ErrorText;
    EXPECT_EQ(b.note, "");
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

// A download the user gave up on (Abort) before the worker of its launcher
// showed itself: the worker, coming late, finds its download over and
// writes nothing of the plain values and nothing into the writer, whichever
// download holds the values by then. Its outcome, which no dialog reads,
// goes with the next download after.
TEST_F(DownloadRaceTest, AWorkerStartingAfterItsDownloadEndedNeverAnswersALaterOne) {
    a.logic.AbortPollMs = 0;
    a.logic.AbortWaitMs = 0;
    a.Show("launch,gate-start=" + Gate("worker-start") + ",gate-locked=" + Gate("worker-locked"));
    WaitFor(
        [&] {
            a.Tick();
            return Reached("worker-start") && !OwnWriterRuns();
        },
        "the launcher to end before its worker starts");
    const std::string token = a.logic.RunToken();
    a.logic.btnAbortClick();
    ASSERT_TRUE(a.closed);
    EXPECT_EQ(a.logic.ModalResult, TProgressLogic::kResultAbort);

    b.Show("untokened,gate-outcome=" + Gate("b-outcome"));
    WaitFor(
        [&] {
            b.Tick();
            return Reached("b-outcome");
        },
        "the later writer before its outcome");
    b.flashAtOutcome = b.flash();
    // The late worker finds the later download holding the values.
    Open("worker-start");
    WaitFor([&] { return !RegReadMakerString("ferrow", "Outcome." + token, "").empty(); }, "the late worker to give up");
    EXPECT_EQ(RegReadMakerString("ferrow", "Outcome." + token, ""), "1;the download has ended before its writer started");
    EXPECT_FALSE(Reached("worker-locked")) << "the late worker went to work";
    Open("b-outcome");
    WaitFor(
        [&] {
            b.Tick();
            return b.closed;
        },
        "the later download to end");
    EXPECT_TRUE(b.Completed()) << b.logic.ErrorText;
    EXPECT_TRUE(b.flashHeldItsRom);

    // The next download puts away what no dialog reads.
    a.Show("");
    WaitFor(
        [&] {
            a.Tick();
            return a.closed;
        },
        "the next download to end");
    EXPECT_TRUE(a.Completed()) << a.logic.ErrorText;
    EXPECT_EQ(RegReadMakerString("ferrow", "Outcome." + token, "none"), "none");
}

// The two orders that keep a worker and the end of its download apart,
// each forced. The worker names its process before it looks whether its
// download is open; the dialog, closing, gives the download up before it
// looks for a worker. So a worker that looks while the dialog closes finds
// the download over, and a worker that named itself before is found and
// ended: none goes to work for a closed download.
TEST_F(DownloadRaceTest, AWorkerAndTheCloseOfItsDownloadNeverMiss) {
    // The dialog's side: the worker is let go between the dialog's look for
    // a worker and the close's end, and looks at "LockToken" then.
    {
        SCOPED_TRACE("the worker looks while the dialog closes");
        HookedMailbox mailbox;
        a.logic.UseMailbox(&mailbox);
        a.logic.AbortPollMs = 0;
        a.logic.AbortWaitMs = 0;
        a.Show("launch,gate-start=" + Gate("late-start") + ",gate-locked=" + Gate("late-locked"));
        WaitFor(
            [&] {
                a.Tick();
                return Reached("late-start") && !OwnWriterRuns();
            },
            "the launcher to end before its worker starts");
        const std::string token = a.logic.RunToken();
        mailbox.name = "Worker." + token;
        // The abort's loop runs: the next look for the worker is the close's.
        a.onProcessEvents = [&] {
            mailbox.onRead = [&] {
                Open("late-start");
                WaitFor(
                    [&] {
                        return Reached("late-locked") || !RegReadMakerString("ferrow", "Outcome." + token, "").empty();
                    },
                    "the worker to look at its download");
            };
            a.onProcessEvents = nullptr;
        };
        a.logic.btnAbortClick();
        ASSERT_TRUE(a.closed);
        EXPECT_FALSE(Reached("late-locked")) << "the worker went to work for a closed download";
        a.logic.UseMailbox(nullptr);
    }
    // The worker's side: it has named itself and waits before its look; the
    // download is aborted then. It is found and ended.
    {
        SCOPED_TRACE("the worker has named itself when the download ends");
        a.logic.WriterStopWaitMs = 0;
        a.Show("launch,gate-claim=" + Gate("claim") + ",gate-locked=" + Gate("claim-locked"));
        WaitFor(
            [&] {
                a.Tick();
                return Reached("claim") && !OwnWriterRuns();
            },
            "the worker to name itself");
        const std::string mark = RegReadMakerString("ferrow", "Worker." + a.logic.RunToken(), "");
        ASSERT_TRUE(platform::MarkedProcessRuns(mark)) << mark;
        a.logic.btnAbortClick();
        ASSERT_TRUE(a.closed);
        Open("claim");
        WaitFor([&] { return !platform::MarkedProcessRuns(mark); }, "the worker to end");
        EXPECT_FALSE(Reached("claim-locked")) << "the worker went to work for a closed download";
        a.logic.WriterStopWaitMs = 10000;
    }
    // A download after them writes its own ROM.
    fs::remove(Flash());
    b.Show("");
    WaitFor(
        [&] {
            b.Tick();
            return b.closed;
        },
        "the next download to end");
    EXPECT_TRUE(b.Completed()) << b.logic.ErrorText;
    EXPECT_TRUE(b.flashHeldItsRom);
}

// A worker that has reported under its token but still runs when its
// dialog closes (here: held between that outcome and the plain values) is
// given its time and then ended: it never writes the plain values into the
// next download, whose writer knows only those.
TEST_F(DownloadRaceTest, AWorkerStillRunningWhenItsDownloadClosesIsEnded) {
    const std::string mark = ShowHeldLaunchWorker();
    ASSERT_TRUE(platform::MarkedProcessRuns(mark)) << mark;
    Open("a-locked");
    WaitFor(
        [&] {
            a.Tick();
            return a.closed;
        },
        "the first download to end");
    EXPECT_TRUE(a.Completed()) << a.logic.ErrorText;
    EXPECT_TRUE(a.flashHeldItsRom);

    // The next writer has been ready and waits before its outcome.
    b.Show("untokened,gate-outcome=" + Gate("b-outcome"));
    WaitFor(
        [&] {
            b.Tick();
            return Reached("b-outcome");
        },
        "the next writer before its outcome");
    b.flashAtOutcome = b.flash();
    // Were the worker still there, it would write "Result" now and end.
    Open("a-plain");
    WaitFor([&] { return !platform::MarkedProcessRuns(mark); }, "the last download's worker to be gone");
    for (int i = 0; i < 20; ++i) b.Tick();
    EXPECT_FALSE(b.closed) << "completed by the last download's worker";
    FinishFromItsOutcome(b);
}

// A worker the dialog cannot end (here: the writer program's file was
// replaced while it ran, so it no longer runs the program the dialog may
// end) keeps its mark when its download closes: the next download waits
// for it, within its bound, and starts once it has ended.
TEST_F(DownloadRaceTest, AWorkerThatCannotBeEndedKeepsTheNextDownloadWaiting) {
    const std::string mark = ShowHeldLaunchWorker();
    ASSERT_TRUE(platform::MarkedProcessRuns(mark)) << mark;
    const std::string markName = "Worker." + a.logic.RunToken();
    const fs::path program = app.path() / "Writer" / "Ferrow";
    fs::copy_file(program, program.string() + ".new");
    fs::rename(program.string() + ".new", program);
    Open("a-locked");
    WaitFor(
        [&] {
            a.Tick();
            return a.closed;
        },
        "the first download to end");
    EXPECT_TRUE(a.Completed()) << a.logic.ErrorText;
    EXPECT_TRUE(platform::MarkedProcessRuns(mark));
    EXPECT_EQ(RegReadMakerString("ferrow", markName, ""), mark);

    // The next download waits while that worker runs, and says so; past its
    // bound it gives up.
    const std::string waiting = "another download is in progress; this one starts when it has ended (waiting up to 60 s)";
    b.Show("untokened,gate-outcome=" + Gate("b-outcome"));
    EXPECT_FALSE(b.closed) << b.logic.ErrorText;
    EXPECT_EQ(b.note, waiting);
    EXPECT_FALSE(OwnWriterRuns());
    b.ahead = std::chrono::milliseconds(60000);
    b.Tick();
    ASSERT_TRUE(b.closed);
    EXPECT_EQ(b.logic.ErrorText, kBusy);
    EXPECT_FALSE(OwnWriterRuns());

    b.Show("untokened,gate-outcome=" + Gate("b-outcome"));
    EXPECT_EQ(b.note, waiting);
    Open("a-plain");
    WaitFor([&] { return !platform::MarkedProcessRuns(mark); }, "the last download's worker to end");
    WaitFor(
        [&] {
            b.Tick();
            return Reached("b-outcome");
        },
        "the next writer before its outcome");
    FinishFromItsOutcome(b);
}

// The Writer page sets "Cancel" back to 0 after its download; while another
// download holds the values (and its user may have pressed Abort), that
// request stands.
TEST_F(DownloadRaceTest, TheCancelResetLeavesAnotherDownloadsAbortStanding) {
    a.Show("");
    WaitFor(
        [&] {
            a.Tick();
            return a.closed;
        },
        "the first download to end");
    ASSERT_TRUE(a.Completed()) << a.logic.ErrorText;
    b.Show("gate-locked=" + Gate("b-locked"));
    WaitFor(
        [&] {
            b.Tick();
            return Reached("b-locked");
        },
        "the second writer to hold the values");
    RegWriteMakerInt("ferrow", "Cancel", 1); // the second window's Abort
    a.logic.ResetCancel();
    EXPECT_EQ(RegReadMakerInt("ferrow", "Cancel", -1), 1);
    RegWriteMakerInt("ferrow", "Cancel", 0);
    Open("b-locked");
    WaitFor(
        [&] {
            b.Tick();
            return b.closed;
        },
        "the second download to end");
    // Once nobody holds the values, the request left standing is reset.
    WaitFor([] { return !WriterAtWork(); }, "the second writer to end");
    RegWriteMakerInt("ferrow", "Cancel", 1);
    a.logic.ResetCancel();
    EXPECT_EQ(RegReadMakerInt("ferrow", "Cancel", -1), 0);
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

// A writer that answered the Abort but takes longer than its bound to end
// is ended, and the download is the user's cancel; one that never answered
// and had to be ended is an error.
TEST_F(DownloadRaceTest, AnAnsweredAbortThatTakesLongIsTheUsersCancel) {
    struct Case {
        const char* name;
        std::string knobs;
        bool success;
    } cases[] = {
        {"it answered and waits before it ends", "gate-cancelled=" + Gate("cancelled"), true},
        {"it never answers", "ignore-cancel,step-delay=60000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.logic.WriterStopWaitMs = 0;
        a.logic.AbortWaitMs = 0;
        a.logic.AbortPollMs = 0;
        a.Show(c.knobs);
        WaitFor(
            [&] {
                a.Tick();
                return RegReadMakerInt("ferrow", "Progress", 0) > 0;
            },
            "the writer to write");
        // The abort's first round waits until the writer has answered.
        if (c.success)
            a.onProcessEvents = [&] {
                a.onProcessEvents = nullptr;
                WaitFor([&] { return Reached("cancelled"); }, "the writer to answer");
            };
        a.logic.btnAbortClick();
        ASSERT_TRUE(a.closed);
        EXPECT_EQ(a.logic.ModalResult, TProgressLogic::kResultAbort);
        EXPECT_EQ(a.logic.Success, c.success) << a.logic.ErrorText;
        EXPECT_EQ(a.logic.ErrorText, c.success ? "" : "the writer program did not stop when asked and was ended");
        EXPECT_FALSE(WriterAtWork()) << "the writer runs on";
        RegWriteMakerInt("ferrow", "Progress", 0);
    }
    a.logic.WriterStopWaitMs = 10000;
    a.logic.AbortWaitMs = 3000;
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
