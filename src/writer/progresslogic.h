#pragma once
// What the writer-program download dialog does, without the dialog: starts
// the writer program and follows it through its registry mailbox
// (HKEY_CURRENT_USER\Software\Corvex\ferrow) on every tick, and runs the
// cancel handshake. The window, the mailbox and the process start come in
// through small interfaces, so the logic runs under tests with fakes.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/ansistr.h"

// The values of the mailbox the dialog shares with the writer program.
class IMailbox {
public:
    virtual ~IMailbox() = default;
    virtual int ReadInt(const UnicodeString& name, int def) = 0;
    virtual UnicodeString ReadString(const UnicodeString& name, const UnicodeString& def) = 0;
    virtual void WriteInt(const UnicodeString& name, int value) = 0;
    virtual void WriteString(const UnicodeString& name, const UnicodeString& value) = 0;
};

// The mailbox in the settings store, under the maker's key, section "ferrow".
class TRegistryMailbox : public IMailbox {
public:
    int ReadInt(const UnicodeString& name, int def) override;
    UnicodeString ReadString(const UnicodeString& name, const UnicodeString& def) override;
    void WriteInt(const UnicodeString& name, int value) override;
    void WriteString(const UnicodeString& name, const UnicodeString& value) override;
};

// Starts a writer program with arguments, not waiting for it, and keeps
// track of the one it started last.
class ILauncher {
public:
    virtual ~ILauncher() = default;
    // False with the reason in *error when the program does not start.
    virtual bool Start(const UnicodeString& program, const std::vector<std::string>& args, UnicodeString* error) = 0;
    // True while a writer program is at work: the one started last, a child
    // it handed its work to, or any other writer on the same mailbox.
    virtual bool Running() = 0;
    // Ends the program started last, with everything it started.
    virtual void Stop() = 0;
};

// A new process group, hidden. A writer program's work is over when the
// program has ended and no writer holds the writer lock (a child the
// program handed its work to holds it on). The program is reaped only when
// the next one starts, the launcher goes, or Stop ends it: until then its
// process group's number cannot go to another process, so Stop signals
// only what the program started. One still running when the launcher goes
// is reaped when it ends.
class TProcessLauncher : public ILauncher {
public:
    TProcessLauncher() = default;
    ~TProcessLauncher() override;
    TProcessLauncher(const TProcessLauncher&) = delete;
    TProcessLauncher& operator=(const TProcessLauncher&) = delete;

    bool Start(const UnicodeString& program, const std::vector<std::string>& args, UnicodeString* error) override;
    bool Running() override;
    void Stop() override;

private:
    // Looks without reaping: true once the program started last has ended.
    bool ProgramEnded();
    void LetGo();
    pid_t pid_ = -1;
};

// The dialog's window as the logic drives it.
class IProgressView {
public:
    virtual ~IProgressView() = default;
    virtual void ViewSetCaption(const UnicodeString& caption) = 0;
    virtual void ViewSetPosition(int position) = 0; // 0 to 1000
    virtual int ViewPosition() const = 0;
    virtual void ViewSetAbortEnabled(bool enabled) = 0;
    virtual void ViewSetTimerEnabled(bool enabled) = 0;
    virtual void ViewBringToFront() = 0;
    virtual void ViewClose(int modalResult) = 0; // hides the window; FormClose follows
    virtual void ViewProcessEvents() = 0;        // lets pending window messages run
};

class TProgressLogic {
public:
    static constexpr int kBarMax = 1000;
    static constexpr int kResultCancel = 2;
    static constexpr int kResultAbort = 3;
    static constexpr int kAbortReadFloor = 4097;

    TProgressLogic() = default;
    virtual ~TProgressLogic() = default;
    TProgressLogic(const TProgressLogic&) = delete;
    TProgressLogic& operator=(const TProgressLogic&) = delete;

    UnicodeString RomFile;    // set by the caller before showing
    UnicodeString ResultText; // the last "Result" read
    bool Success = true;
    UnicodeString ErrorText;
    int ModalResult = 0;
    // The abort waits at least this long, and at least kAbortReadFloor reads,
    // for the writer to clear "Cancel"; AbortPollMs between reads.
    uint32_t AbortWaitMs = 3000;
    uint32_t AbortPollMs = 1;
    // After Abort the writer program has this long to end; then the dialog
    // ends it and says so, and gives the ending as long again to reach every
    // process of the writer.
    uint32_t WriterStopWaitMs = 15000;
    // A writer program of an earlier download (or of another copy of the
    // program) still at work has this long to end before the next download
    // gives up; the dialog waits for it tick by tick, drawing as it goes.
    uint32_t WriterExitGraceMs = 15000;

    void FormShow();
    void TimerTimer();
    void btnAbortClick();
    void FormClose();
    // Ends the download with a failure text (also for errors of the window itself).
    void FailWith(const UnicodeString& text);

    // The writer program's argument text for a part and a ROM file.
    static UnicodeString ArgumentText(const AnsiString& partNo, const UnicodeString& romFile);
    // The writer program in the program folder.
    static UnicodeString ProgramPath();

    // Seams; by default the settings store, real processes and no window.
    void UseMailbox(IMailbox* mailbox) { mailbox_ = mailbox ? mailbox : &registry_; }
    void UseLauncher(ILauncher* launcher) { launcher_ = launcher ? launcher : &processes_; }
    void UseView(IProgressView* view) { view_ = view; }
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    void UseClock(TClock clock) { clock_ = clock ? std::move(clock) : TClock(&std::chrono::steady_clock::now); }

private:
    enum class TPhase { Idle, WaitingForLastWriter, Running };

    void CloseDialog(int result);
    // Resets the mailbox, hands the writer program this run's token and starts it.
    void StartWriter();
    // True when the writer reported a failure of this run; the dialog is closed then.
    bool TookOwnFailure();
    // The outcome the writer left in the mailbox is this run's.
    bool OwnOutcome();
    bool Waited(std::chrono::steady_clock::time_point since, uint32_t ms);

    TRegistryMailbox registry_;
    TProcessLauncher processes_;
    IMailbox* mailbox_ = &registry_;
    ILauncher* launcher_ = &processes_;
    IProgressView* view_ = nullptr;
    TClock clock_ = &std::chrono::steady_clock::now;
    bool closed_ = true;
    bool closePending_ = false; // a failure at show closes at the first tick
    bool aborting_ = false;
    TPhase phase_ = TPhase::Idle;
    std::chrono::steady_clock::time_point waitingSince_{};
    UnicodeString token_; // this run's, handed to the writer in "Token"
};
