#pragma once
// The compile wait dialog of a build: shown modally while the toolchain
// runs, it answers the toolchain's "Ready" handshake in the mailbox and then
// follows its "Percent" until the run ends ("Percent" 100 or "Error" set).
//
// The user cannot close it (no close button; Esc, Alt-F4 and the window
// manager are refused), so it ends the wait by itself when the toolchain
// never announces itself or stops making progress. The mailbox, the clock,
// the pauses and the random numbers reach it through WaitViqSeams(), so tests
// drive its ticks without waiting.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QCloseEvent;
class QLabel;
class QShowEvent;
class QTimer;
class TSlProgressBar;

struct TWaitViqSeams {
    // The integer values of the toolchain's mailbox (a missing value is 0).
    std::function<int(const char* name)> ReadInt;
    std::function<void(const char* name, int value)> WriteInt;
    // Its text values (a missing value is empty).
    std::function<std::string(const char* name)> ReadText;
    std::function<void(const char* name, const std::string& value)> WriteText;
    // Milliseconds of a monotonic clock, and a pause of the UI thread.
    std::function<int64_t()> NowMs;
    std::function<void(int ms)> Sleep;
    // A number from lo to hi, both included.
    std::function<int(int lo, int hi)> Random;
    // How long "Ready" may stay 0 after the dialog shows, and how long
    // "Percent" may go without passing its highest value once the toolchain
    // runs.
    int ReadyTimeoutMs = 30000;
    int ProgressTimeoutMs = 60000;
    // How long the toolchain (and what it started) may go on after its last
    // word before the build ends it.
    int EndGraceMs = 5000;
    // Told the name of each step of a build as it completes (tests stop a
    // copy of the program there); empty: nobody listens.
    std::function<void(const char* step)> BuildStep;
    // The registry mailbox, the steady clock, a real sleep, a real random
    // source and the default bounds.
    void Reset();
};

TWaitViqSeams& WaitViqSeams();

// The toolchain's final state, the mailbox's "Result":
// "<token>;<Error>;<ErrorCnt>;<Message>", in one value so that it carries
// the run's token with it. The first three ";" part the fields: the message
// may hold ";" of its own (a quoted source line). Token is what stands
// before the first ";" (empty without one); Valid only when the value has
// that form with two decimal numbers of 0 or more.
struct TViqResult {
    bool Valid = false;
    std::string Token;
    int Error = 0;
    int ErrorCount = 0;
    std::string Message;
};
TViqResult ParseViqResult(const std::string& value);

// The final state of a toolchain that knows only the plain values: "Error",
// "ErrorCnt" and "Message" as they stand in the mailbox (a missing count is
// 0). Not Valid when a count is not a decimal number of 0 or more; *what
// then names the value.
TViqResult ReadPlainViqResult(std::string* what = nullptr);

class TWaitViqForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitViqForm(QWidget* parent = nullptr);

    // How the last wait ended.
    enum class TOutcome {
        None,            // still waiting (or never shown)
        Finished,        // "Percent" reached 100
        Failed,          // "Error" was set
        ReadyTimeout,    // the toolchain never set "Ready"
        ProgressTimeout, // "Percent" stood still too long
        MailboxError,    // the mailbox could not be written
        ForeignRun,      // the mailbox's "Run" became another build's token
        Ended,           // the toolchain process ended without this run's "Result"
        BadResult,       // this run's "Result" cannot be read
    };
    // The handler the 50 ms timer runs now.
    enum class THandler { Idle, WaitViqTimer, FollowProgress };
    // What the run showed of itself: its token (our toolchain), or only the
    // plain values (a toolchain that knows no token), or nothing yet.
    enum class TShape { Unknown, Tokened, Plain };

    QLabel* txMsg = nullptr;
    TSlProgressBar* ProgressBar = nullptr;
    QTimer* Timer = nullptr;

    void FormCreate();
    void FormShow();
    void FormClose();
    // The two timer handlers; Tick runs the current one.
    void WaitViqTimer();
    void FollowProgress();
    void Tick();

    THandler Handler() const { return handler_; }
    TOutcome Outcome() const { return outcome_; }
    TShape Shape() const { return shape_; }
    // The reason of the last wait's failure when it ended by itself (time-out
    // or mailbox); empty otherwise.
    const std::string& FailureText() const { return failureText_; }

    // The design size, kept unless the message map gives a positive size.
    static constexpr int DesignWidth = 420;
    static constexpr int DesignHeight = 130;

    // Only the dialog itself ends the wait.
    void reject() override;

    // The build's run token, which our toolchain puts in the mailbox's "Run"
    // and "Result": a run that carries it ends only on its "Result". A run
    // that shows no token is followed by its plain values ("Percent" 100 or
    // "Error"), as long as nothing of another run's shows in the mailbox.
    // Empty: any run, ended by "Percent" 100 or "Error".
    std::string ExpectedRun;
    // Whether the toolchain process of this wait still runs; empty: not
    // followed. Once it has ended, a wait for a final state it never wrote
    // is over.
    std::function<bool()> ToolchainRuns;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Finish(TOutcome outcome, const std::string& text = std::string());
    // Another run's token stands in the mailbox: in "Run", or in a "Result"
    // (which the build empties before the start).
    bool ForeignRun() const;
    bool ForeignResult() const;
    bool ToolchainEnded() const;
    void BringToFront();

    THandler handler_ = THandler::Idle;
    TOutcome outcome_ = TOutcome::None;
    std::string failureText_;
    bool closing_ = false;
    int64_t shownAt_ = 0;
    int highestPercent_ = 0;
    int64_t highestPercentAt_ = 0;
    TShape shape_ = TShape::Unknown;
};

extern TWaitViqForm* WaitViqForm;
