// The download dialog's logic over a fake mailbox, launcher and window: the
// tick, the command line, the abort handshake and the closing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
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
};

// A writer program that runs from its start until it ends itself
// (running = false) or is stopped.
class FakeLauncher : public ILauncher {
public:
    bool ok = true;
    bool running = false;
    int stops = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    bool Start(const UnicodeString& program, const std::vector<std::string>& args, UnicodeString* error) override {
        started.push_back({program, args});
        if (!ok && error) *error = "No such file or directory";
        running = ok;
        return ok;
    }
    int looksUntilEnd = -1; // it ends at that look; -1: not by itself
    bool Running() override {
        if (looksUntilEnd > 0 && --looksUntilEnd == 0) running = false;
        return running;
    }
    void Stop() override {
        ++stops;
        running = false;
    }
};

class FakeView : public IProgressView {
public:
    std::string caption = "Processing";
    int position = 0;
    bool abortEnabled = false, timer = false, closed = false;
    int closeResult = -1, toFront = 0;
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
};

class ProgressLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        logic.UseMailbox(&mailbox);
        logic.UseLauncher(&launcher);
        logic.UseView(&view);
        logic.RomFile = "/p/a.rom";
        AppDir = "/app/";
    }
    void TearDown() override { AppDir.clear(); }
    void Show() {
        launcher.running = false; // the writer program of an earlier show has ended
        logic.FormShow();
        mailbox.writes.clear();
    }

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
    EXPECT_EQ(mailbox.writes,
              (std::vector<std::string>{"ErrorCount=0", "sErrMsg=\"\"", "Ready=0", "Cancel=0", "Result=\"\""}));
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
            EXPECT_EQ(mailbox.texts["Result"], ""); // emptied at close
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
    logic.btnAbortClick();
    EXPECT_GE(mailbox.cancelReads, TProgressLogic::kAbortReadFloor);
    EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_EQ(mailbox.ints["Cancel"], 1);
}

TEST_F(ProgressLogicTest, AbortIsOverOnlyWhenTheWriterProgramHasEnded) {
    const std::string stopped = "the writer program did not stop when asked and was ended";
    struct Case {
        const char* name;
        int answersAt; // the round of the abort at which the writer clears "Cancel"; 0: never
        int endsAt;    // the round at which it ends; 0: never
        bool success;
        int stops;
        int roundsAtLeast, roundsAtMost;
    } cases[] = {
        {"answers and ends", 3, 3, true, 0, 3, 3},
        {"answers, ends a while later", 2, 60, true, 0, 60, 60},
        {"ends without answering", 0, 10, true, 0, 10, 10},
        {"answers but runs on: ended after the bound", 2, 0, false, 1, 2, 1000000},
        {"neither answers nor ends: ended after the bound", 0, 0, false, 1, TProgressLogic::kAbortReadFloor, 1000000},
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
        int rounds = 0;
        view.onProcessEvents = [&] {
            ++rounds;
            if (rounds == c.answersAt) mailbox.ints["Cancel"] = 0;
            if (rounds == c.endsAt) launcher.running = false;
        };
        logic.btnAbortClick();
        EXPECT_TRUE(view.closed);
        EXPECT_EQ(view.closeResult, TProgressLogic::kResultAbort);
        EXPECT_FALSE(launcher.running);
        EXPECT_EQ(launcher.stops, c.stops);
        EXPECT_EQ(logic.Success, c.success);
        EXPECT_EQ(logic.ErrorText, c.success ? "" : stopped);
        EXPECT_GE(rounds, c.roundsAtLeast);
        EXPECT_LE(rounds, c.roundsAtMost);
        logic.ErrorText.clear();
    }
}

TEST_F(ProgressLogicTest, ANewDownloadDoesNotStartBesideTheLastWriterProgram) {
    struct Case {
        const char* name;
        bool running;
        int looksUntilEnd; // it ends at that look; -1: never
        bool starts;
    } cases[] = {
        {"the last writer has ended", false, -1, true},
        {"it ends within the grace", true, 3, true},
        {"it still runs after the grace", true, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox = FakeMailbox{};
        mailbox.ints["Cancel"] = 1; // the running writer's mailbox, left alone
        view = FakeView{};
        launcher.started.clear();
        launcher.running = c.running;
        launcher.looksUntilEnd = c.looksUntilEnd;
        logic.WriterExitGraceMs = 100;
        logic.FormShow();
        EXPECT_EQ(launcher.started.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(logic.Success, c.starts);
        if (c.starts) {
            EXPECT_EQ(mailbox.ints["Cancel"], 0);
        } else {
            EXPECT_TRUE(mailbox.writes.empty());
            EXPECT_EQ(logic.ErrorText, "the writer program of the previous download is still running");
            EXPECT_FALSE(view.closed);
            logic.TimerTimer();
            EXPECT_TRUE(view.closed);
        }
        launcher.looksUntilEnd = -1;
    }
}

TEST_F(ProgressLogicTest, FailureReportedDuringTheAbortWins) {
    Show();
    mailbox.ints["Ready"] = 2;
    // The timer keeps running while the abort lets pending messages run.
    view.onProcessEvents = [&] {
        if (mailbox.cancelReads == 2) {
            mailbox.texts["sErrMsg"] = "chip not blank";
            mailbox.ints["ErrorCount"] = 1;
        }
        logic.TimerTimer();
        if (mailbox.cancelReads == 4) {
            mailbox.ints["Cancel"] = 0;
            launcher.running = false;
        }
    };
    logic.btnAbortClick();
    EXPECT_FALSE(logic.Success);
    EXPECT_EQ(logic.ErrorText, "chip not blank");
    EXPECT_EQ(logic.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_EQ(view.closeResult, TProgressLogic::kResultAbort);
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
    }
}

TEST_F(ProgressLogicTest, CloseIsIdempotentAndStopsTheTicks) {
    Show();
    mailbox.ints["Ready"] = 2;
    mailbox.texts["Result"] = "ok";
    logic.TimerTimer();
    ASSERT_TRUE(view.closed);
    logic.FormClose();
    EXPECT_EQ(mailbox.texts["Result"], "");
    EXPECT_EQ(logic.ResultText, "ok");
    mailbox.writes.clear();
    mailbox.ints["ErrorCount"] = 5;
    logic.TimerTimer(); // a tick after the close changes nothing
    EXPECT_TRUE(logic.Success);
    EXPECT_TRUE(mailbox.writes.empty());
}
