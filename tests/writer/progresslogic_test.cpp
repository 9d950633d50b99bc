// The download dialog's logic over a fake mailbox, launcher and window: the
// tick, the command line, the abort handshake and the closing.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/regsettings.h"
#include "project/awproject.h"
#include "writer/progresslogic.h"

namespace {

// Values as the writer program would leave them; a missing name reads as the default.
class FakeMailbox : public IMailbox {
public:
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
    std::vector<std::string> writes; // "name=value" in order
    std::function<void(FakeMailbox&)> onCancelRead;
    int cancelReads = 0;

    int ReadInt(const UnicodeString& name, int def) override {
        if (name == "Cancel") {
            ++cancelReads;
            if (onCancelRead) onCancelRead(*this);
        }
        auto it = ints.find(name);
        return it == ints.end() ? def : it->second;
    }
    UnicodeString ReadString(const UnicodeString& name, const UnicodeString& def) override {
        auto it = texts.find(name);
        return it == texts.end() ? def : it->second;
    }
    void WriteInt(const UnicodeString& name, int value) override {
        ints[name] = value;
        writes.push_back(name + "=" + std::to_string(value));
    }
    void WriteString(const UnicodeString& name, const UnicodeString& value) override {
        texts[name] = value;
        writes.push_back(name + "=\"" + value + "\"");
    }
    void DeleteValue(const UnicodeString& name) override {
        ints.erase(name);
        texts.erase(name);
        writes.push_back("delete " + name);
    }
    std::vector<std::string> ValueNames() override {
        std::vector<std::string> names;
        for (const auto& [name, value] : ints) names.push_back(name);
        for (const auto& [name, value] : texts) names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A writer program that runs from its start until it ends itself
// (running = false) or is stopped. The writer lock is held by the dialog
// from its take to its release, by the writer program while it runs, or by
// someone else (held). Workers are the marks of processes that run.
class FakeLauncher : public ILauncher {
public:
    bool ok = true;
    bool running = false;
    bool held = false;       // by another download, or a writer program still at work
    bool lockFails = false;  // the lock file cannot be used
    bool locked = false;     // taken by the dialog and not let go
    int stops = 0;
    std::set<std::string> workers;      // marks of running workers
    std::set<std::string> unstoppable;  // workers that ending does not end
    std::vector<std::string>* log = nullptr; // "end worker <mark> <ms>", beside the mailbox's writes
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    std::vector<std::string> tokens;
    TTake TakeLock(UnicodeString* error) override {
        if (lockFails) {
            if (error) *error = "cannot make the lock file /store/ferrow.lock : Permission denied";
            return TTake::Failed;
        }
        if (running || held || locked) return TTake::Held;
        locked = true;
        return TTake::Taken;
    }
    void ReleaseLock() override { locked = false; }
    bool Start(const UnicodeString& program, const std::vector<std::string>& args, const UnicodeString& token,
               UnicodeString* error) override {
        started.push_back({program, args});
        tokens.push_back(token);
        if (!ok && error) *error = "No such file or directory";
        running = ok;
        return ok;
    }
    int looksUntilEnd = -1; // it ends at that look; -1: not by itself
    bool Running() override {
        if (looksUntilEnd > 0 && --looksUntilEnd == 0) running = false;
        return running;
    }
    bool WorkerRuns(const UnicodeString& mark) override { return workers.count(mark) > 0; }
    void Stop() override {
        ++stops;
        running = false;
    }
    bool EndWorker(const UnicodeString& mark, uint32_t waitMs) override {
        if (log) log->push_back("end worker " + mark + " " + std::to_string(waitMs));
        if (!unstoppable.count(mark)) workers.erase(mark);
        return !workers.count(mark);
    }
};

class FakeView : public IProgressView {
public:
    std::string caption = "Processing";
    int position = 0;
    bool abortEnabled = false, timer = false, closed = false;
    int closeResult = -1, toFront = 0;
    std::string note;
    std::function<void()> onProcessEvents;

    void ViewSetCaption(const UnicodeString& c) override { caption = c; }
    void ViewSetPosition(int p) override { position = p; }
    int ViewPosition() const override { return position; }
    void ViewSetAbortEnabled(bool e) override { abortEnabled = e; }
    void ViewSetTimerEnabled(bool e) override { timer = e; }
    void ViewBringToFront() override { ++toFront; }
    void ViewClose(int r) override {
        closed = true;
        closeResult = r;
    }
    void ViewProcessEvents() override {
        if (onProcessEvents) onProcessEvents();
    }
    void ViewSetNote(const UnicodeString& n) override { note = n; }
};

class ProgressLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        logic.UseMailbox(&mailbox);
        logic.UseLauncher(&launcher);
        logic.UseView(&view);
        logic.UseClock([this] { return now; });
        logic.RomFile = "/p/a.rom";
        launcher.log = &mailbox.writes;
        AppDir = "/app/";
    }
    void TearDown() override { AppDir.clear(); }
    void Show() {
        launcher.running = false; // the writer program of an earlier show has ended
        launcher.held = launcher.locked = false;
        logic.FormShow();
        mailbox.writes.clear();
    }
    // The download's token as the dialog handed it to the writer.
    std::string Token() { return launcher.tokens.empty() ? std::string() : launcher.tokens.back(); }
    // The writer's outcome under the token it was handed.
    void Outcome(const std::string& value) { mailbox.texts["Outcome." + Token()] = value; }
    void Pass(int ms) { now += std::chrono::milliseconds(ms); }

    std::chrono::steady_clock::time_point now{};
    FakeMailbox mailbox;
    FakeLauncher launcher;
    FakeView view;
    TProgressLogic logic;
};

} // namespace

TEST(ProgressLogicCommand, ArgumentTextAndTheArgumentsItSplitsInto) {
    EXPECT_EQ(TProgressLogic::ArgumentText("Q7TR41K", "C:\\p\\a.rom"),
              "/auto /mode:advanced /target:Q7TR41K /rom:\"C:\\p\\a.rom\" /freqtest:2.0~-2.0");
    EXPECT_EQ(SplitArgumentText(TProgressLogic::ArgumentText("Q7TR42K", "/home/u/my roms/a.rom")),
              (std::vector<std::string>{"/auto", "/mode:advanced", "/target:Q7TR42K", "/rom:/home/u/my roms/a.rom",
                                        "/freqtest:2.0~-2.0"}));
}

TEST_F(ProgressLogicTest, ShowResetsTheMailboxAndStartsTheWriterProgram) {
    mailbox.texts["Result"] = "stale result of an aborted writer";
    Project.PartNo = "Q7TR4HK";
    logic.Success = false;
    logic.FormShow();
    Project.PartNo = "Q7TR41K";
    ASSERT_FALSE(Token().empty());
    // Whose the values are, before they are reset; the token itself goes
    // with the start, never through the shared values.
    EXPECT_EQ(mailbox.writes, (std::vector<std::string>{"LockToken=\"" + Token() + "\"", "ErrorCount=0", "sErrMsg=\"\"",
                                                        "Ready=0", "Cancel=0", "Result=\"\""}));
    EXPECT_TRUE(logic.Success);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].first, "/app/Writer/Ferrow");
    EXPECT_EQ(launcher.started[0].second,
              (std::vector<std::string>{"/auto", "/mode:advanced", "/target:Q7TR4HK", "/rom:/p/a.rom", "/freqtest:2.0~-2.0"}));
    EXPECT_TRUE(view.timer);
    EXPECT_TRUE(view.abortEnabled);
    EXPECT_EQ(view.position, 0);
    // The stale result does not end the new download.
    logic.TimerTimer();
    mailbox.ints["Ready"] = 1;
    logic.TimerTimer();
    EXPECT_FALSE(view.closed);
}

TEST_F(ProgressLogicTest, TickFollowsTheMailbox) {
    struct Case {
        const char* name;
        std::map<std::string, int> ints;
        std::map<std::string, std::string> texts;
        int startPosition;
        bool closed;
        bool success;
        int position;
        std::string caption;
        std::string error;
        int readyAfter;
    } cases[] = {
        {"ready handshake and progress in one tick", {{"Ready", 1}, {"Max", 200}, {"Progress", 50}}, {}, 0, false, true, 250, "Processing", "", 2},
        {"result ends with a full bar", {{"Ready", 2}}, {{"Result", "done"}}, 300, true, true, 1000, "Processing", "", 2},
        {"errors before the writer is ready", {{"Ready", 0}, {"ErrorCount", 3}}, {{"sErrMsg", "no chip"}}, 0, true, false, 0, "Processing", "no chip", 0},
        {"not ready: progress is not looked at", {{"Ready", 0}, {"Max", 10}, {"Progress", 10}}, {{"Caption", "X"}}, 0, false, true, 0, "Processing", "", 0},
        {"missing Max and Progress keep the bar", {{"Ready", 2}}, {}, 420, false, true, 420, "Processing", "", 2},
        {"an empty caption keeps the old one", {{"Ready", 2}}, {{"Caption", ""}}, 0, false, true, 0, "Processing", "", 2},
        {"the writer's caption", {{"Ready", 2}}, {{"Caption", "Writing a.rom"}}, 0, false, true, 0, "Writing a.rom", "", 2},
        {"Max of 0 keeps the bar", {{"Ready", 2}, {"Max", 0}, {"Progress", 5}}, {}, 77, false, true, 77, "Processing", "", 2},
        {"negative Max keeps the bar", {{"Ready", 2}, {"Max", -4}, {"Progress", 5}}, {}, 77, false, true, 77, "Processing", "", 2},
        {"progress beyond Max is clamped", {{"Ready", 2}, {"Max", 100}, {"Progress", 250}}, {}, 0, false, true, 1000, "Processing", "", 2},
        {"huge progress is clamped", {{"Ready", 2}, {"Max", 1}, {"Progress", 2147483647}}, {}, 0, false, true, 1000, "Processing", "", 2},
        {"negative progress is clamped", {{"Ready", 2}, {"Max", 100}, {"Progress", -5}}, {}, 500, false, true, 0, "Processing", "", 2},
        {"truncated toward zero", {{"Ready", 2}, {"Max", 3}, {"Progress", 2}}, {}, 0, false, true, 666, "Processing", "", 2},
        {"result and error count: a failure", {{"Ready", 2}, {"ErrorCount", 1}}, {{"Result", "done"}, {"sErrMsg", "verify failed"}}, 0, true, false, 0, "Processing", "verify failed", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox = FakeMailbox{};
        view = FakeView{};
        logic.ErrorText.clear();
        Show();
        view.position = c.startPosition;
        for (const auto& [k, v] : c.ints) mailbox.ints[k] = v;
        for (const auto& [k, v] : c.texts) mailbox.texts[k] = v;
        logic.TimerTimer();
        EXPECT_EQ(view.closed, c.closed);
        if (c.closed) {
            EXPECT_EQ(view.closeResult, TProgressLogic::kResultCancel);
            EXPECT_FALSE(view.timer);
        }
        EXPECT_EQ(logic.Success, c.success);
        EXPECT_EQ(logic.ErrorText, c.error);
        EXPECT_EQ(view.position, c.position);
        EXPECT_EQ(view.caption, c.caption);
        EXPECT_EQ(mailbox.ints["Ready"], c.readyAfter);
    }
}

TEST_F(ProgressLogicTest, AbortWaitsForTheWriterToClearCancel) {
    Show();
    mailbox.onCancelRead = [this](FakeMailbox& m) {
        if (m.cancelReads == 3) {
            m.ints["Cancel"] = 0; // the writer's acknowledgement
            launcher.running = false;
        }
    };
    logic.btnAbortClick();
    EXPECT_EQ(mailbox.writes.front(), "Cancel=1");
    EXPECT_EQ(mailbox.cancelReads, 3);
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(view.closeResult, TProgressLogic::kResultAbort);
    EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_EQ(view.caption, "Aborting ... ");
    EXPECT_FALSE(view.abortEnabled);
    EXPECT_TRUE(logic.Success);
}

TEST_F(ProgressLogicTest, AbortIgnoredEndsAfterTheCountAndTheTimeBound) {
    Show();
    logic.AbortPollMs = 0;
    logic.AbortWaitMs = 30;
    logic.WriterStopWaitMs = 30;
    logic.AbortGiveUpMs = 60;
    view.onProcessEvents = [this] { Pass(1); }; // a millisecond a round
    logic.btnAbortClick();
    // Both bounds: the time had passed long before the count of reads was
    // reached; the read after the ending finds the writer gone.
    EXPECT_EQ(mailbox.cancelReads, TProgressLogic::kAbortReadFloor + 1);
    EXPECT_EQ(launcher.stops, 1);
    EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_EQ(mailbox.ints["Cancel"], 1);
}

TEST_F(ProgressLogicTest, AbortIsOverOnlyWhenTheWriterProgramHasEnded) {
    const std::string stopped = "the writer program did not stop when asked and was ended";
    const std::string unstoppable = "the writer program did not stop when asked and could not be ended";
    // Every round of the abort lets a millisecond pass; the bounds are
    // 20 ms for the handshake and 60 ms for the writer to end.
    struct Case {
        const char* name;
        int answersAt; // the round of the abort at which the writer clears "Cancel"; 0: never
        int endsAt;    // the round at which its work ends; 0: never
        bool endsWhenStopped;
        std::string error;
        int stops;
        int rounds;
    } cases[] = {
        {"answers and ends", 3, 3, true, "", 0, 3},
        {"answers, ends a while later", 2, 60, true, "", 0, 60},
        {"ends without answering", 0, 10, true, "", 0, 10},
        // Acknowledged: the user's cancel, however long the writer takes to end.
        {"answers but runs on: ended after the bound", 2, 0, true, "", 1, 61},
        {"neither answers nor ends: ended after the count of reads", 0, 0, true, stopped, 1, TProgressLogic::kAbortReadFloor + 1},
        // A child that left the program's process group holds on.
        {"not even ending it ends its work", 2, 0, false, unstoppable, 1, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox = FakeMailbox{};
        view = FakeView{};
        Show();
        ASSERT_TRUE(launcher.running);
        launcher.stops = 0;
        logic.AbortPollMs = 0;
        logic.AbortWaitMs = 20;
        logic.WriterStopWaitMs = 60;
        logic.AbortGiveUpMs = 120;
        int rounds = 0;
        bool stopHeld = false;
        view.onProcessEvents = [&] {
            ++rounds;
            if (launcher.stops > 0 && !c.endsWhenStopped) stopHeld = launcher.running = true;
            Pass(1);
            if (rounds == c.answersAt) mailbox.ints["Cancel"] = 0;
            if (rounds == c.endsAt) launcher.running = false;
        };
        logic.btnAbortClick();
        EXPECT_TRUE(view.closed);
        EXPECT_EQ(view.closeResult, TProgressLogic::kResultAbort);
        EXPECT_EQ(launcher.running, stopHeld);
        EXPECT_EQ(launcher.stops, c.stops);
        EXPECT_EQ(logic.Success, c.error.empty());
        EXPECT_EQ(logic.ErrorText, c.error);
        EXPECT_EQ(rounds, c.rounds);
        logic.ErrorText.clear();
        launcher.running = false;
    }
}

// Another download (an earlier one's writer program, a child it handed its
// work to, or another copy's) holds the writer lock: the new download
// writes nothing, waits tick by tick, never inside the show, and starts
// once the lock is free; after the bound it says another download is in
// progress and leaves that download's values alone.
TEST_F(ProgressLogicTest, ANewDownloadWaitsForTheLastWriterWithoutBlocking) {
    struct Case {
        const char* name;
        bool running;
        int endsAtTick; // 0: never
        bool starts;
    } cases[] = {
        {"the last writer has ended", false, 0, true},
        {"it ends on the third tick", true, 3, true},
        {"it ends on the last tick of the grace", true, 300, true},
        {"it still runs after the grace", true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox = FakeMailbox{};
        mailbox.ints["Cancel"] = 1; // the running writer's mailbox, left alone
        mailbox.texts["Result"] = "its result";
        view = FakeView{};
        // The caption the last download's writer left.
        view.caption = "Writing other.rom";
        launcher.started.clear();
        launcher.locked = false; // the last case's dialog has closed
        launcher.running = c.running;
        logic.WriterExitGraceMs = 15000;
        logic.FormShow(); // the fake clock does not move: a wait here would never end
        EXPECT_TRUE(logic.Success);
        EXPECT_EQ(launcher.started.size(), c.running ? 0u : 1u);
        if (c.running) {
            EXPECT_TRUE(mailbox.writes.empty());
            // Its own caption while it waits, and what it waits for.
            EXPECT_EQ(view.caption, "Processing");
            EXPECT_EQ(view.note, "another download is in progress; this one starts when it has ended (waiting up to 15 s)");
        }
        for (int tick = 1; tick <= 400 && !view.closed && launcher.started.empty(); ++tick) {
            if (tick == c.endsAtTick) launcher.running = false;
            logic.TimerTimer();
            Pass(50);
            if (launcher.started.empty()) {
                EXPECT_TRUE(mailbox.writes.empty()) << "tick " << tick;
            }
        }
        EXPECT_EQ(launcher.started.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(logic.Success, c.starts);
        if (c.starts) {
            EXPECT_FALSE(view.closed);
            EXPECT_EQ(view.note, "");
            EXPECT_EQ(mailbox.ints["Cancel"], 0);
            EXPECT_EQ(mailbox.texts["Result"], "");
        } else {
            EXPECT_TRUE(view.closed);
            EXPECT_EQ(logic.ErrorText, "another download is in progress; download again when it has ended");
            // Closing leaves the other writer's mailbox as it was.
            EXPECT_EQ(mailbox.ints["Cancel"], 1);
            EXPECT_EQ(mailbox.texts["Result"], "its result");
        }
    }
}

// Abort while the last writer is still at work: nothing of this download
// was started, and the other writer is not asked to stop.
TEST_F(ProgressLogicTest, AbortWhileWaitingForTheLastWriterLeavesItAlone) {
    launcher.running = true;
    mailbox.texts["Result"] = "its result";
    logic.FormShow();
    logic.TimerTimer();
    logic.btnAbortClick();
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_TRUE(logic.Success);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_TRUE(mailbox.writes.empty());
    EXPECT_EQ(launcher.stops, 0);
}

// The writer reports under the token it was started with; the plain mailbox's own
// outcome values count only while the writer lock is held under this
// download's token (a writer program that knows only the plain mailbox values).
TEST_F(ProgressLogicTest, OnlyThisDownloadsOutcomeCounts) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> texts; // "Outcome." alone stands for this download's value
        int errorCount;
        bool othersHoldTheValues; // another download took the lock since
        bool ends;
        std::string error;
        std::string result;
    } cases[] = {
        {"this download's result", {{"Outcome.", "0;download completed"}}, 0, false, true, "", "download completed"},
        {"this download's failure", {{"Outcome.", "1;verify failed"}}, 0, false, true, "verify failed", ""},
        {"its result while another download holds the values", {{"Outcome.", "0;download completed"}}, 0, true, true, "", "download completed"},
        {"another download's result", {{"Outcome.other-1", "0;download completed"}}, 0, false, false, "", ""},
        {"another download's failure", {{"Outcome.other-1", "1;verify failed"}}, 0, false, false, "", ""},
        {"the plain mailbox's result while the values are this download's", {{"Result", "download completed"}}, 0, false, true, "", "download completed"},
        {"the plain mailbox's failure while the values are this download's", {{"sErrMsg", "no chip"}}, 2, false, true, "no chip", ""},
        {"the plain mailbox's result of another download", {{"Result", "download completed"}}, 0, true, false, "", ""},
        {"the plain mailbox's failure of another download", {{"sErrMsg", "no chip"}}, 1, true, false, "", ""},
        {"an outcome value that is no count", {{"Outcome.", "garbage"}}, 0, false, true, "garbage", ""},
    };
    for (int ready : {0, 1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", Ready " + std::to_string(ready));
            mailbox = FakeMailbox{};
            view = FakeView{};
            logic.ErrorText.clear();
            logic.ResultText.clear();
            Show();
            mailbox.ints["Ready"] = ready;
            mailbox.ints["ErrorCount"] = c.errorCount;
            if (c.othersHoldTheValues) mailbox.texts["LockToken"] = "other-1";
            for (const auto& [k, v] : c.texts) mailbox.texts[k == "Outcome." ? k + Token() : k] = v;
            logic.TimerTimer();
            logic.TimerTimer();
            // As the plain mailbox is read, a result counts once the writer was ready.
            const bool plainResult = c.texts.count("Result") && c.errorCount == 0;
            const bool ends = c.ends && !(plainResult && ready == 0);
            EXPECT_EQ(view.closed, ends);
            EXPECT_EQ(logic.Success, !(ends && !c.error.empty()));
            EXPECT_EQ(logic.ErrorText, ends ? c.error : "");
            EXPECT_EQ(logic.ResultText, ends ? c.result : "");
            if (c.othersHoldTheValues) {
                // Their handshake is not answered from here.
                EXPECT_EQ(mailbox.ints["Ready"], ready);
            }
        }
    }
    // Every download has a token of its own.
    Show();
    const std::string first = Token();
    Show();
    EXPECT_NE(Token(), first);
}

// Work that ends (killed, or its child was) without an outcome of this
// download leaves the dialog open, as a writer that never reports does: a
// worker it handed its work to may still report. Once nothing of the work
// has shown for the worker's grace, the dialog says what it waits for. An
// outcome written before the end counts at once, and a worker that names
// its process under this download's token is followed.
TEST_F(ProgressLogicTest, WorkThatEndsWithoutAResultKeepsTheDialogOpenAndSaysWhatItWaitsFor) {
    const std::string noResult = "the writer program has ended without a result; Abort stops waiting";
    struct Case {
        const char* name;
        int ready;
        std::map<std::string, std::string> texts;
        bool closesAtOnce;
        bool success;
        std::string error;
    } cases[] = {
        {"ended before it was ready", 0, {}, false, true, ""},
        {"ended while writing", 2, {}, false, true, ""},
        {"ended after the handshake", 1, {}, false, true, ""},
        {"ended with another download's result", 2, {{"Outcome.other-1", "0;download completed"}}, false, true, ""},
        {"ended after its result", 2, {{"Outcome.", "0;download completed"}}, true, true, ""},
        {"ended after its failure", 2, {{"Outcome.", "1;no chip"}}, true, false, "no chip"},
        {"ended after its failure before ready", 0, {{"Outcome.", "1;no chip"}}, true, false, "no chip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox = FakeMailbox{};
        view = FakeView{};
        logic.ErrorText.clear();
        logic.WorkerStartGraceMs = 5000;
        Show();
        mailbox.ints["Ready"] = c.ready;
        mailbox.ints["Max"] = 100;
        mailbox.ints["Progress"] = 40;
        for (const auto& [k, v] : c.texts) mailbox.texts[k == "Outcome." ? k + Token() : k] = v;
        launcher.running = false;
        logic.TimerTimer();
        EXPECT_EQ(view.closed, c.closesAtOnce);
        if (c.closesAtOnce) {
            EXPECT_EQ(view.closeResult, TProgressLogic::kResultCancel);
            EXPECT_EQ(logic.Success, c.success);
            EXPECT_EQ(logic.ErrorText, c.error);
            continue;
        }
        Pass(4950);
        logic.TimerTimer();
        EXPECT_EQ(view.note, "") << "before the grace";
        Pass(50);
        logic.TimerTimer();
        EXPECT_EQ(view.note, noResult);
        // It waits on, as long as the user lets it.
        for (int tick = 0; tick < 1200; ++tick) {
            Pass(50);
            logic.TimerTimer();
        }
        EXPECT_FALSE(view.closed);
        EXPECT_TRUE(logic.Success);
        EXPECT_EQ(logic.ErrorText, "");
    }

    // A writer program that knows only the plain values and handed its work
    // to a process that says nothing of itself: its worker reports late,
    // through the plain values, which are this download's all along.
    mailbox = FakeMailbox{};
    view = FakeView{};
    Show();
    launcher.running = false;
    Pass(6000);
    logic.TimerTimer();
    ASSERT_EQ(view.note, noResult);
    mailbox.ints["Ready"] = 1;
    logic.TimerTimer();
    EXPECT_EQ(mailbox.ints["Ready"], 2) << "its handshake is answered";
    EXPECT_EQ(view.note, "") << "it shows itself at work";
    mailbox.texts["Result"] = "download completed";
    logic.TimerTimer();
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(logic.Success) << logic.ErrorText;
    EXPECT_EQ(logic.ResultText, "download completed");

    // A launcher whose worker names its process under this download's token
    // within the grace: the worker is followed past the grace, to its outcome.
    mailbox = FakeMailbox{};
    view = FakeView{};
    logic.ErrorText.clear();
    Show();
    launcher.running = false;
    logic.TimerTimer();
    Pass(4000);
    mailbox.texts["Worker." + Token()] = "4242 777";
    launcher.workers = {"4242 777"};
    for (int tick = 0; tick < 400; ++tick) {
        logic.TimerTimer();
        Pass(50);
    }
    EXPECT_FALSE(view.closed);
    EXPECT_EQ(view.note, "");
    Outcome("0;download completed");
    logic.TimerTimer();
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(logic.Success) << logic.ErrorText;
    launcher.workers.clear();

    // A worker of another download, a mark under this token that names no
    // running process, or nothing at all is not this download's work.
    for (const auto& [value, mark] : std::vector<std::pair<std::string, std::string>>{
             {"Worker.other-1", "4242 777"}, {"Worker.", "4243 1"}, {"", ""}}) {
        SCOPED_TRACE(value);
        mailbox = FakeMailbox{};
        view = FakeView{};
        Show();
        launcher.running = false;
        if (!value.empty()) mailbox.texts[value == "Worker." ? value + Token() : value] = mark;
        launcher.workers = {"4242 777"};
        logic.TimerTimer();
        Pass(5000);
        logic.TimerTimer();
        EXPECT_FALSE(view.closed);
        EXPECT_EQ(view.note, noResult);
        launcher.workers.clear();
    }

    // The end of a writer that answered the abort is the abort's: it is a
    // cancel, not a missing result.
    mailbox = FakeMailbox{};
    view = FakeView{};
    logic.ErrorText.clear();
    Show();
    mailbox.ints["Ready"] = 2;
    view.onProcessEvents = [this] {
        logic.TimerTimer(); // the timer runs on during the abort
        if (mailbox.cancelReads == 2) {
            mailbox.ints["Cancel"] = 0;
            launcher.running = false;
        }
    };
    logic.btnAbortClick();
    EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_TRUE(logic.Success) << logic.ErrorText;
}

// Abort when nothing of the writer's work can be seen (its program ended
// without a result; a worker of its own may still be somewhere): "Cancel"
// = 1 is asked as the handshake goes, and the abort is over when it is
// answered or after its bound, without ending anything.
TEST_F(ProgressLogicTest, AbortWhenNoWorkCanBeSeenWaitsForTheHandshakeOnly) {
    for (int answersAt : {3, 0}) {
        SCOPED_TRACE(answersAt ? "answered" : "never answered");
        mailbox = FakeMailbox{};
        view = FakeView{};
        Show();
        launcher.running = false;
        logic.AbortPollMs = 0;
        logic.AbortWaitMs = 20;
        int rounds = 0;
        view.onProcessEvents = [&] {
            ++rounds;
            Pass(1);
            if (rounds == answersAt) mailbox.ints["Cancel"] = 0;
        };
        logic.btnAbortClick();
        EXPECT_TRUE(view.closed);
        EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
        EXPECT_TRUE(logic.Success) << logic.ErrorText;
        EXPECT_EQ(launcher.stops, 0);
        // The answer is read in the round after it came.
        EXPECT_EQ(rounds, answersAt ? answersAt + 1 : TProgressLogic::kAbortReadFloor);
        logic.AbortWaitMs = 3000;
    }
}

// A failure the writer reports while the abort runs is the outcome: seen by
// a tick during the abort, or only after it, when the work ended first.
TEST_F(ProgressLogicTest, FailureReportedDuringTheAbortWins) {
    for (bool tickSeesIt : {true, false}) {
        SCOPED_TRACE(tickSeesIt ? "a tick sees it" : "the work ends before a tick");
        mailbox = FakeMailbox{};
        view = FakeView{};
        logic.ErrorText.clear();
        Show();
        mailbox.ints["Ready"] = 2;
        view.onProcessEvents = [&] {
            if (mailbox.cancelReads == 2) Outcome("1;chip not blank");
            if (tickSeesIt) logic.TimerTimer();
            if (mailbox.cancelReads == (tickSeesIt ? 4 : 2)) launcher.running = false;
        };
        logic.btnAbortClick();
        EXPECT_FALSE(logic.Success);
        EXPECT_EQ(logic.ErrorText, "chip not blank");
        EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
        EXPECT_EQ(view.closeResult, TProgressLogic::kResultAbort);
    }
}

// Abort asks for the cancel only while this download holds the values: a
// worker of it that lost the lock to another download must not cancel that one.
TEST_F(ProgressLogicTest, AbortLeavesAnotherDownloadsCancelAlone) {
    Show();
    mailbox.texts["LockToken"] = "other-1";
    view.onProcessEvents = [this] { launcher.running = false; };
    logic.btnAbortClick();
    EXPECT_EQ(std::count(mailbox.writes.begin(), mailbox.writes.end(), "Cancel=1"), 0);
    EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
}

// A lock file that cannot be used is a failure with its reason, never "no
// writer at work": nothing is written and nothing started.
TEST_F(ProgressLogicTest, AWriterLockThatCannotBeUsedEndsTheDownload) {
    launcher.lockFails = true;
    logic.FormShow();
    EXPECT_TRUE(mailbox.writes.empty());
    EXPECT_TRUE(launcher.started.empty());
    logic.TimerTimer();
    EXPECT_TRUE(view.closed);
    EXPECT_FALSE(logic.Success);
    EXPECT_EQ(logic.ErrorText, "cannot make the lock file /store/ferrow.lock : Permission denied");
    EXPECT_TRUE(mailbox.writes.empty());
}

TEST_F(ProgressLogicTest, UnsafeRomPathsAndUnstartableWritersEndWithAFailure) {
    struct Case {
        const char* rom;
        const char* part;
        bool launches;
        const char* errorStart;
    } cases[] = {
        {"/p/a\" /mode:otp \".rom", "Q7TR41K", false, "the ROM file path contains a double quote or a line break : "},
        {"/p/a\n.rom", "Q7TR41K", false, "the ROM file path contains a double quote or a line break : "},
        {"/p/a.rom", "Q7TR41K", true, "cannot start the writer program /app/Writer/Ferrow : No such file or directory"},
        // Only a chip's part number goes on the command line, never options.
        {"/p/a.rom", "Q7TR42K /rom:/etc/hostname", false, "the part number is not one of the chip bodies : "},
        {"/p/a.rom", "Q7TR42K\"", false, "the part number is not one of the chip bodies : "},
        {"/p/a.rom", "", false, "the part number is not one of the chip bodies : "},
        {"/p/a.rom", "Q7TR4", false, "the part number is not one of the chip bodies : "},
    };
    launcher.ok = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rom) + " " + c.part);
        view = FakeView{};
        launcher.started.clear();
        logic.RomFile = c.rom;
        Project.PartNo = c.part;
        logic.FormShow();
        Project.PartNo = "Q7TR41K";
        EXPECT_EQ(launcher.started.size(), c.launches ? 1u : 0u);
        EXPECT_FALSE(logic.Success);
        EXPECT_EQ(logic.ErrorText.rfind(c.errorStart, 0), 0u) << logic.ErrorText;
        EXPECT_FALSE(view.closed); // closed at the first tick, not inside the show
        logic.TimerTimer();
        EXPECT_TRUE(view.closed);
        EXPECT_EQ(view.closeResult, TProgressLogic::kResultCancel);
        EXPECT_FALSE(launcher.locked); // let go when nothing started
    }
}

// The writer lock is the download's from its start to its close: every
// outcome is read while it holds it, and it lets go only on the close.
TEST_F(ProgressLogicTest, TheDownloadHoldsTheWriterLockUntilItCloses) {
    Show();
    EXPECT_TRUE(launcher.locked);
    launcher.running = false; // its writer program has ended
    logic.TimerTimer();
    EXPECT_TRUE(launcher.locked) << "let go before the dialog read its outcome";
    mailbox.ints["Ready"] = 2;
    mailbox.texts["Result"] = "done";
    logic.TimerTimer();
    ASSERT_TRUE(view.closed);
    EXPECT_FALSE(launcher.locked);
}

// What downloads no dialog follows any more left in the mailbox (their own
// outcomes, their workers' marks) goes when the next download holds the
// values; a worker of such a download that still runs is ended.
TEST_F(ProgressLogicTest, LeftoversOfDownloadsNoDialogFollowsGoWithTheNextDownload) {
    mailbox.texts["Outcome.gone-1"] = "0;download completed";
    mailbox.texts["outcome.gone-2"] = "1;no chip";
    mailbox.texts["Worker.gone-1"] = "4242 777";
    mailbox.texts["Worker.gone-2"] = "4243 1";
    mailbox.texts["Caption"] = "Writing old.rom";
    launcher.workers = {"4242 777"};
    Show();
    EXPECT_EQ(mailbox.texts.count("Outcome.gone-1"), 0u);
    EXPECT_EQ(mailbox.texts.count("outcome.gone-2"), 0u);
    EXPECT_EQ(mailbox.texts.count("Worker.gone-1"), 0u);
    EXPECT_EQ(mailbox.texts.count("Worker.gone-2"), 0u);
    EXPECT_EQ(mailbox.texts["Caption"], "Writing old.rom");
    EXPECT_TRUE(launcher.workers.empty()) << "a stale worker runs on";
    // Waiting for another download, nothing is touched.
    view = FakeView{};
    mailbox.texts["Outcome.gone-3"] = "0;x";
    launcher.locked = false;
    launcher.held = true;
    logic.FormShow();
    EXPECT_EQ(mailbox.texts.count("Outcome.gone-3"), 1u);
    launcher.held = false;
}

// The Writer page sets "Cancel" back to 0 after a download only while no
// download holds the writer lock: a request standing then is another
// download's Abort.
TEST_F(ProgressLogicTest, TheCancelResetLeavesAnotherDownloadsAbortStanding) {
    Show();
    launcher.running = false;
    mailbox.ints["Ready"] = 2;
    mailbox.texts["Result"] = "done";
    logic.TimerTimer();
    ASSERT_TRUE(view.closed);
    struct Case {
        const char* name;
        bool held;
        int after;
    } cases[] = {{"another download holds the values", true, 1}, {"nobody holds them", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox.ints["Cancel"] = 1;
        launcher.held = c.held;
        logic.ResetCancel();
        EXPECT_EQ(mailbox.ints["Cancel"], c.after);
        EXPECT_FALSE(launcher.locked);
    }
    launcher.held = false;
}

TEST_F(ProgressLogicTest, CloseIsIdempotentAndStopsTheTicks) {
    Show();
    mailbox.ints["Ready"] = 2;
    Outcome("0;ok");
    mailbox.texts["Result"] = "ok";
    launcher.running = false;
    const std::string own = "Outcome." + Token();
    logic.TimerTimer();
    ASSERT_TRUE(view.closed);
    logic.FormClose();
    // Its own outcome goes, the values are given up and emptied, and then
    // the lock.
    EXPECT_EQ(mailbox.texts.count(own), 0u);
    EXPECT_EQ(mailbox.texts["Result"], "");
    EXPECT_EQ(mailbox.texts["LockToken"], "");
    EXPECT_FALSE(launcher.locked);
    EXPECT_EQ(logic.ResultText, "ok");
    mailbox.writes.clear();
    mailbox.ints["ErrorCount"] = 5;
    logic.TimerTimer(); // a tick after the close changes nothing
    EXPECT_TRUE(logic.Success);
    EXPECT_TRUE(mailbox.writes.empty());

    // The close gives up the values before it looks for a worker of the
    // download, which has its time to end and is ended then: none outlives
    // the download it worked for.
    view = FakeView{};
    Show();
    const std::string worker = "Worker." + Token();
    mailbox.texts[worker] = "4242 777";
    launcher.workers = {"4242 777"};
    Outcome("0;ok");
    launcher.running = false;
    mailbox.writes.clear();
    logic.TimerTimer();
    ASSERT_TRUE(view.closed);
    EXPECT_EQ(mailbox.writes, (std::vector<std::string>{"LockToken=\"\"", "end worker 4242 777 2000", "delete " + worker,
                                                        "delete Outcome." + Token(), "Result=\"\""}));
    EXPECT_TRUE(launcher.workers.empty());
    EXPECT_FALSE(launcher.locked);
}
