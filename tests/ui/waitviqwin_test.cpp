// The compile wait dialog's state machine, driven tick by tick with a fake
// mailbox, clock, pause and random source: the handshake, the bar that never
// moves back, the ends of a run and the time-outs; that the user cannot close
// it; and its size from the message map.
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <map>

#include "base/exception.h"
#include "base/msgmap.h"
#include "controls/slprogressbar.h"
#include "ui/waitviqwin.h"
#include "uitestkit.h"

namespace {

// The mailbox and the clock as the dialog sees them, with a log of what it
// did in order.
struct FakeWorld {
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
    std::vector<std::string> log;
    std::vector<std::string> reads;
    int64_t now = 1000000;
    std::vector<int> randoms{4, 1, 3, 2};
    size_t nextRandom = 0;
    bool failWrites = false;

    void Install()
    {
        TWaitViqSeams& s = WaitViqSeams();
        s.ReadInt = [this](const char* name) {
            reads.push_back(name);
            return ints[name];
        };
        s.WriteInt = [this](const char* name, int value) {
            if (failWrites)
                throw Exception("mailbox not writable");
            log.push_back(std::string("write ") + name + "=" + std::to_string(value));
            ints[name] = value;
        };
        // As the store reads it, an integer value reads as its decimal text.
        s.ReadText = [this](const char* name) {
            reads.push_back(name);
            const auto text = texts.find(name);
            if (text != texts.end() && !text->second.empty())
                return text->second;
            const auto number = ints.find(name);
            return number == ints.end() ? std::string() : std::to_string(number->second);
        };
        s.WriteText = [this](const char* name, const std::string& value) { texts[name] = value; };
        s.NowMs = [this] { return now; };
        s.Sleep = [this](int ms) {
            log.push_back("sleep " + std::to_string(ms));
            now += ms;
        };
        s.Random = [this](int lo, int hi) {
            EXPECT_EQ(lo, 1);
            EXPECT_EQ(hi, 4);
            return randoms[nextRandom++ % randoms.size()];
        };
    }
};

class WaitViqTest : public ::testing::Test {
protected:
    FakeWorld world;
    std::unique_ptr<TWaitViqForm> form;

    void SetUp() override
    {
        uitest::App();
        world.Install();
        form = std::make_unique<TWaitViqForm>();
        // Shown without its own loop: the test runs the ticks. The real
        // timer never fires because no events are processed meanwhile.
        form->show();
        world.log.clear();
        world.reads.clear();
    }
    void TearDown() override
    {
        form.reset();
        WaitViqSeams().Reset();
    }

    // One 50 ms tick.
    void Tick()
    {
        world.now += 50;
        form->Tick();
    }
    void AnswerReady()
    {
        world.ints["Ready"] = 1;
        Tick();
        ASSERT_EQ(form->Handler(), TWaitViqForm::THandler::FollowProgress);
        world.log.clear();
        world.reads.clear();
    }
    int Bar() const { return form->ProgressBar->Position(); }
    bool ReadAny(const char* name) const
    {
        return std::find(world.reads.begin(), world.reads.end(), name) != world.reads.end();
    }
};

TEST_F(WaitViqTest, ShowingStartsTheTimerWithTheFirstHandlerAndAnEmptyBar)
{
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_EQ(form->Timer->interval(), 50);
    EXPECT_EQ(form->Handler(), TWaitViqForm::THandler::WaitViqTimer);
    EXPECT_EQ(Bar(), 0);
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::None);
}

TEST_F(WaitViqTest, ReadyStayingZeroDoesNothingUntilTheTimeOutAndThenReadsNoResult)
{
    WaitViqSeams().ReadyTimeoutMs = 30000;
    // 29.95 s of ticks: nothing happens.
    for (int i = 0; i < 599; ++i)
        Tick();
    EXPECT_TRUE(world.log.empty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Handler(), TWaitViqForm::THandler::WaitViqTimer);
    Tick(); // 30.00 s: still within the bound
    EXPECT_TRUE(form->isVisible());
    Tick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::ReadyTimeout);
    EXPECT_NE(form->FailureText().find("30 s"), std::string::npos) << form->FailureText();
    // An earlier run's values must not be taken for this one's.
    EXPECT_FALSE(ReadAny("Error"));
    EXPECT_FALSE(ReadAny("ErrorCnt"));
    EXPECT_FALSE(ReadAny("Message"));
    EXPECT_TRUE(world.log.empty());
}

TEST_F(WaitViqTest, ReadyAnsweredAfterThePauseAndTheHandlerSwitched)
{
    world.ints["Ready"] = 1;
    Tick();
    EXPECT_EQ(world.log, (std::vector<std::string>{"sleep 300", "write Ready=2"}));
    EXPECT_EQ(form->Handler(), TWaitViqForm::THandler::FollowProgress);
    EXPECT_TRUE(form->isVisible());
    // The answer is given once: the next tick follows the progress.
    world.log.clear();
    Tick();
    EXPECT_TRUE(world.log.empty());
    EXPECT_TRUE(ReadAny("Percent"));
}

TEST_F(WaitViqTest, TheBarStaysOneToFourBehindAndNeverMovesBack)
{
    AnswerReady();
    world.ints["Percent"] = 50;
    std::vector<int> shown;
    for (int i = 0; i < 40; ++i) {
        Tick();
        shown.push_back(Bar());
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_GE(shown[i], 46);
        EXPECT_LE(shown[i], 49);
        if (i > 0) {
            EXPECT_GE(shown[i], shown[i - 1]) << "moved back at tick " << i;
        }
    }
    // A lower value later does not pull it back either.
    world.ints["Percent"] = 20;
    Tick();
    EXPECT_EQ(Bar(), shown.back());
    EXPECT_TRUE(form->isVisible());
}

// Any number may stand in the mailbox: the bar takes none outside 0 to 100
// and no arithmetic runs over.
TEST_F(WaitViqTest, NumbersOutsideTheRangeNeitherBreakNorMoveTheBarOutside)
{
    struct Case {
        int percent;
        int bar;
    } cases[] = {{INT_MIN, 0}, {INT_MIN + 3, 0}, {-1, 0}, {INT_MAX, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        TearDown();
        SetUp();
        AnswerReady();
        world.ints["Percent"] = c.percent;
        Tick();
        EXPECT_EQ(Bar(), c.bar);
    }
}

TEST_F(WaitViqTest, HundredShowsAndClosesOnTheNextTickAfterThePause)
{
    // Anything at or above 100 ends the run; the bar shows 100.
    for (int percent : {100, 130}) {
        SCOPED_TRACE(percent);
        TearDown();
        SetUp();
        AnswerReady();
        world.ints["Percent"] = percent;
        Tick();
        EXPECT_EQ(Bar(), 100);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(world.log.empty());
        Tick();
        EXPECT_EQ(world.log, std::vector<std::string>{"sleep 300"});
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->Timer->isActive());
        EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::Finished);
        EXPECT_EQ(form->result(), QDialog::Accepted);
    }
}

TEST_F(WaitViqTest, AnErrorClosesAtOnce)
{
    AnswerReady();
    world.ints["Percent"] = 40;
    Tick();
    world.ints["Error"] = 3;
    Tick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(world.log.empty()) << "no pause after an error";
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::Failed);
    EXPECT_FALSE(form->Timer->isActive());
}

TEST_F(WaitViqTest, AnErrorBeforeReadyIsNotSeenUntilTheToolchainRuns)
{
    // A stale "Error" of an earlier run while the toolchain has not
    // announced itself yet: the first handler does not look at it.
    world.ints["Error"] = 1;
    Tick();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(ReadAny("Error"));
}

TEST_F(WaitViqTest, PercentStandingStillEndsTheWaitButSlowProgressDoesNot)
{
    WaitViqSeams().ProgressTimeoutMs = 60000;
    AnswerReady();
    // Moving once every 50 s: no time-out over 250 s.
    for (int step = 1; step <= 5; ++step) {
        world.ints["Percent"] = step * 10;
        for (int i = 0; i < 1000; ++i)
            Tick();
        ASSERT_TRUE(form->isVisible()) << "step " << step;
    }
    // Standing still past 60 s.
    for (int i = 0; i < 300 && form->isVisible(); ++i)
        Tick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::ProgressTimeout);
    EXPECT_FALSE(form->FailureText().empty());
}

// Progress is a new highest "Percent": one that goes back and forth (40,
// 41, 40, ...) moves nothing forward, and the wait ends 60 s after the
// highest value was first reached.
TEST_F(WaitViqTest, APercentThatGoesBackAndForthEndsTheWait)
{
    WaitViqSeams().ProgressTimeoutMs = 60000;
    AnswerReady();
    world.ints["Percent"] = 40;
    Tick();
    world.ints["Percent"] = 41;
    Tick();
    const int64_t highestAt = world.now;
    for (int i = 0; i < 2000 && form->isVisible(); ++i) {
        world.ints["Percent"] = i % 2 == 0 ? 40 : 41;
        Tick();
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::ProgressTimeout);
    EXPECT_GT(world.now - highestAt, 60000);
    EXPECT_LE(world.now - highestAt, 60050);
}

// A toolchain that writes no token of its own (only the plain values) is
// answered and followed by them, with the build's token given, as long as
// nothing of another run stands in the mailbox: "Percent" 100 or "Error"
// ends its wait.
TEST_F(WaitViqTest, AToolchainThatShowsNoTokenIsFollowedByThePlainValues)
{
    struct Case {
        const char* name;
        int percent, error;
        TWaitViqForm::TOutcome outcome;
    };
    using O = TWaitViqForm::TOutcome;
    const Case cases[] = {{"finished", 100, 0, O::Finished}, {"failed", 60, 3, O::Failed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->hide();
        form->show();
        form->ExpectedRun = "00ff";
        world.texts["Run"] = "";
        world.texts["Result"] = "";
        world.ints["Error"] = 0;
        world.ints["Percent"] = 0;
        AnswerReady();
        EXPECT_EQ(form->Shape(), TWaitViqForm::TShape::Unknown);
        world.ints["Percent"] = 30;
        Tick();
        EXPECT_EQ(form->Shape(), TWaitViqForm::TShape::Plain);
        EXPECT_GE(Bar(), 26);
        world.ints["Percent"] = c.percent;
        world.ints["Error"] = c.error;
        for (int i = 0; i < 3 && form->isVisible(); ++i)
            Tick();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->Outcome(), c.outcome);
    }
}

// While another run's token stands in the mailbox ("Run", or a final state
// of its own), the plain values may be that run's: a toolchain that shows
// no token is not answered, and one followed so far ends the wait with a
// reason as soon as another run shows.
TEST_F(WaitViqTest, AnotherRunsTokenIsNoPlainRunOfThisBuild)
{
    struct Case {
        const char* name;
        const char* run;
        const char* result;
    } cases[] = {{"another run's token", "1234", ""}, {"another run's final state", "", "1234;0;2;"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->hide();
        form->show();
        world.log.clear();
        form->ExpectedRun = "00ff";
        world.texts["Run"] = c.run;
        world.texts["Result"] = c.result;
        world.ints["Ready"] = 1;
        world.ints["Percent"] = 100;
        for (int i = 0; i < 10; ++i)
            Tick();
        EXPECT_TRUE(world.log.empty()) << "answered";
        EXPECT_TRUE(form->isVisible());

        world.texts["Run"] = "";
        world.texts["Result"] = "";
        world.ints["Percent"] = 20;
        Tick();
        ASSERT_EQ(form->Handler(), TWaitViqForm::THandler::FollowProgress);
        Tick();
        world.texts["Run"] = c.run;
        world.texts["Result"] = c.result;
        world.ints["Percent"] = 100;
        Tick();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::ForeignRun);
        EXPECT_EQ(form->FailureText(), "another toolchain run took over the mailbox");
    }
}

// With the build's run token given, only a toolchain that carries it in
// "Run" is answered and followed: another run's "Ready", "Percent" 100 or
// "Error" is no end of this build's wait, and a run that takes over the
// mailbox ends it with a reason.
TEST_F(WaitViqTest, OnlyTheRunWithTheBuildsTokenIsAnsweredAndFollowed)
{
    form->ExpectedRun = "00ff";
    world.texts["Run"] = "1234";
    world.ints["Ready"] = 1;
    world.ints["Percent"] = 100;
    world.ints["Error"] = 1;
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_TRUE(world.log.empty()) << "another run's Ready is not answered";
    EXPECT_EQ(form->Handler(), TWaitViqForm::THandler::WaitViqTimer);
    EXPECT_TRUE(form->isVisible());

    world.texts["Run"] = "00ff";
    world.ints["Percent"] = 10;
    world.ints["Error"] = 0;
    Tick();
    EXPECT_EQ(world.log, (std::vector<std::string>{"sleep 300", "write Ready=2"}));
    Tick();
    EXPECT_TRUE(form->isVisible());
    world.texts["Run"] = "1234";
    world.ints["Percent"] = 100;
    Tick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::ForeignRun);
    EXPECT_EQ(form->FailureText(), "another toolchain run took over the mailbox");
}

// With the build's token, the wait ends only on the final state that
// carries it ("Result": token;Error;ErrorCnt;Message): another run's
// "Result", "Percent" 100 and "Error" move the bar at most to 99.
TEST_F(WaitViqTest, OnlyTheResultWithTheBuildsTokenEndsTheWait)
{
    struct Case {
        const char* result;
        TWaitViqForm::TOutcome outcome;
    };
    const Case cases[] = {
        {"00ff;0;0;", TWaitViqForm::TOutcome::Finished},
        {"00ff;0;3;", TWaitViqForm::TOutcome::Finished},
        {"00ff;1;0;no memory", TWaitViqForm::TOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        form->hide();
        form->show();
        form->ExpectedRun = "00ff";
        world.texts["Run"] = "00ff";
        world.texts["Result"] = "";
        world.ints["Percent"] = 0;
        world.ints["Error"] = 0;
        AnswerReady();
        world.texts["Result"] = "1234;0;0;";
        world.ints["Percent"] = 100;
        world.ints["Error"] = 1;
        for (int i = 0; i < 10; ++i)
            Tick();
        EXPECT_TRUE(form->isVisible()) << "another run's final state";
        EXPECT_EQ(Bar(), 98) << "99 less the least random step";
        world.texts["Result"] = c.result;
        Tick();
        Tick();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->Outcome(), c.outcome);
    }
}

// The final state's fields are parted at its first three ";": a message may
// quote a source line with ";" of its own. Counts are decimal numbers of 0
// or more; anything else is no final state, though its token still tells
// whose it was.
TEST(ViqResult, PartedAtTheFirstThreeSemicolonsWithCountsOfZeroOrMore)
{
    struct Case {
        const char* value;
        bool valid;
        const char* token;
        int error, count;
        const char* message;
    };
    const Case cases[] = {
        {"00ff;0;0;", true, "00ff", 0, 0, ""},
        {"00ff;0;12;", true, "00ff", 0, 12, ""},
        {"00ff;1;0;QxCode.qs(3) : a = b;", true, "00ff", 1, 0, "QxCode.qs(3) : a = b;"},
        {"00ff;2;0;x;y;z", true, "00ff", 2, 0, "x;y;z"},
        {"00ff;0;-5;", false, "00ff", 0, 0, ""},
        {"00ff;-1;0;", false, "00ff", 0, 0, ""},
        {"00ff;0;many;", false, "00ff", 0, 0, ""},
        {"00ff;0;1234567890;", false, "00ff", 0, 0, ""},
        {"00ff;0;;", false, "00ff", 0, 0, ""},
        {"00ff;0;3", false, "00ff", 0, 0, ""},
        {"", false, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const TViqResult r = ParseViqResult(c.value);
        EXPECT_EQ(r.Valid, c.valid);
        EXPECT_EQ(r.Token, c.token);
        if (c.valid) {
            EXPECT_EQ(r.Error, c.error);
            EXPECT_EQ(r.ErrorCount, c.count);
            EXPECT_EQ(r.Message, c.message);
        }
    }
}

// The wait follows the toolchain process: once it has ended without a final
// state of this run, or with one that cannot be read, the wait is over at
// the next tick, whether the toolchain had answered or not. A final state
// written just before the end still counts.
TEST_F(WaitViqTest, AToolchainThatEndedWithoutItsResultEndsTheWaitAtOnce)
{
    struct Case {
        const char* what;
        const char* run;       // "Run" in the mailbox
        bool answered;         // the toolchain set "Ready" before it ended
        const char* result;    // "Result" as the toolchain left it
        bool resultAtTheEnd;   // written only as the process ends
        bool ends;             // the process ends (else it runs on)
        TWaitViqForm::TOutcome outcome;
        const char* text;
    };
    using O = TWaitViqForm::TOutcome;
    const Case cases[] = {
        {"crashed after Ready", "00ff", true, "", false, true, O::Ended, "the toolchain ended without a result"},
        {"crashed before Ready", "00ff", false, "", false, true, O::Ended, "the toolchain ended without a result"},
        {"crashed before it wrote the token", "", false, "", false, true, O::Ended,
         "the toolchain ended without a result"},
        {"left another run's result", "00ff", true, "1234;0;0;", false, true, O::Ended,
         "the toolchain ended without a result"},
        {"wrote its result as it ended", "00ff", true, "00ff;0;0;", true, true, O::Finished, ""},
        {"failed and ended before Ready was answered", "00ff", false, "00ff;1;0;no memory", true, true, O::Failed, ""},
        {"a negative count", "00ff", true, "00ff;0;-5;", false, false, O::BadResult,
         "the toolchain gave a result that cannot be read : \"00ff;0;-5;\""},
        {"a count that is no number, then ended", "00ff", true, "00ff;0;x;", false, true, O::BadResult,
         "the toolchain gave a result that cannot be read : \"00ff;0;x;\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->hide();
        form->show();
        form->ExpectedRun = "00ff";
        bool runs = true;
        form->ToolchainRuns = [&] {
            // The result lands between the dialog's looks at the mailbox.
            if (!runs && c.resultAtTheEnd)
                world.texts["Result"] = c.result;
            return runs;
        };
        world.texts["Run"] = c.run;
        world.texts["Result"] = "";
        world.ints["Percent"] = 0;
        world.ints["Ready"] = 0;
        Tick();
        if (c.answered) {
            AnswerReady();
            world.ints["Percent"] = 40;
            Tick();
        }
        ASSERT_TRUE(form->isVisible());
        if (!c.resultAtTheEnd)
            world.texts["Result"] = c.result;
        runs = !c.ends;
        Tick();
        if (c.outcome == O::Finished)
            Tick(); // the full bar shows for one tick
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->Outcome(), c.outcome);
        EXPECT_EQ(form->FailureText(), c.text);
        form->ToolchainRuns = nullptr;
    }
}

// A fast toolchain can say it is ready, leave its result and end before the
// dialog first looks: it is still answered, and its result still counts.
TEST_F(WaitViqTest, AToolchainThatEndedAfterReadyIsAnsweredAndItsResultCounts)
{
    form->ExpectedRun = "00ff";
    form->ToolchainRuns = [] { return false; };
    world.texts["Run"] = "00ff";
    world.texts["Result"] = "00ff;0;0;";
    world.ints["Percent"] = 100;
    world.ints["Ready"] = 1;
    Tick();
    EXPECT_EQ(world.ints["Ready"], 2) << "the toolchain's Ready was not answered";
    for (int i = 0; i < 3 && form->isVisible(); ++i)
        Tick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::Finished);
    form->ToolchainRuns = nullptr;
}

TEST_F(WaitViqTest, AMailboxThatCannotBeWrittenEndsTheWaitWithItsReason)
{
    world.failWrites = true;
    world.ints["Ready"] = 1;
    Tick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::MailboxError);
    EXPECT_EQ(form->FailureText(), "mailbox not writable");
}

TEST_F(WaitViqTest, NeitherEscNorACloseRequestEndsTheWait)
{
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &esc);
    EXPECT_TRUE(form->isVisible());
    form->reject();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form->Outcome(), TWaitViqForm::TOutcome::None);
}

TEST(WaitViqFormCreate, SizeFromTheMessageMapOnlyWhenItIsAPositiveNumber)
{
    uitest::App();
    struct Case {
        const char* height;
        const char* width;
        int expectHeight;
        int expectWidth;
    };
    const Case cases[] = {
        {"150", "500", 150, 500},
        {"", "", TWaitViqForm::DesignHeight, TWaitViqForm::DesignWidth},
        {"0", "-5", TWaitViqForm::DesignHeight, TWaitViqForm::DesignWidth},
        {"12x", "abc", TWaitViqForm::DesignHeight, TWaitViqForm::DesignWidth},
        {"99999999999", "300", TWaitViqForm::DesignHeight, 300},
    };
    const auto saved = MsgMap.Texts;
    MsgMap.Texts["ui.build.caption"] = "Building";
    MsgMap.Texts["ui.build.msg"] = "Please wait";
    MsgMap.Texts["color.ui.build.progress.begin"] = "#102030";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.height) + " / " + c.width);
        MsgMap.Texts["ui.build.height"] = c.height;
        MsgMap.Texts["ui.build.width"] = c.width;
        TWaitViqForm form;
        EXPECT_EQ(form.height(), c.expectHeight);
        EXPECT_EQ(form.width(), c.expectWidth);
        EXPECT_EQ(form.windowTitle(), "Building");
        EXPECT_EQ(form.txMsg->text(), "Please wait");
        EXPECT_EQ(form.ProgressBar->BeginColor(), 0x302010u);
        EXPECT_EQ(form.ProgressBar->Max(), 100);
        EXPECT_FALSE(form.Timer->isActive());
    }
    MsgMap.Texts = saved;
}

} // namespace
