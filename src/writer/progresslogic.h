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
#include <memory>
#include <string>
#include <vector>

#include "base/ansistr.h"
#include "writer/writerlock.h"

// The values of the mailbox the dialog shares with the writer program.
class IMailbox {
public:
    virtual ~IMailbox() = default;
    virtual int ReadInt(const UnicodeString& name, int def) = 0;
    virtual UnicodeString ReadString(const UnicodeString& name, const UnicodeString& def) = 0;
    virtual void WriteInt(const UnicodeString& name, int value) = 0;
    virtual void WriteString(const UnicodeString& name, const UnicodeString& value) = 0;
    virtual void DeleteValue(const UnicodeString& name) = 0;
    // The names of the values there are.
    virtual std::vector<std::string> ValueNames() = 0;
};

// The mailbox in the settings store, under the maker's key, section "ferrow".
class TRegistryMailbox : public IMailbox {
public:
    int ReadInt(const UnicodeString& name, int def) override;
    UnicodeString ReadString(const UnicodeString& name, const UnicodeString& def) override;
    void WriteInt(const UnicodeString& name, int value) override;
    void WriteString(const UnicodeString& name, const UnicodeString& value) override;
    void DeleteValue(const UnicodeString& name) override;
    std::vector<std::string> ValueNames() override;
};

// The writer lock and the writer program of one download. The lock is taken
// before the download touches the mailbox and held until the dialog has
// closed; the program started shares it, so checking that no writer is at
// work and starting one are a single step, and nobody else can start or
// touch the values while the download lives.
class ILauncher {
public:
    enum class TTake { Taken, Held, Failed };
    virtual ~ILauncher() = default;
    // Takes the writer lock at once or not at all, and holds it until
    // ReleaseLock; Failed with the reason in *error when the lock file
    // cannot be used.
    virtual TTake TakeLock(UnicodeString* error) = 0;
    virtual void ReleaseLock() = 0;
    // Starts the writer program with the arguments and the download's token,
    // sharing the lock with it; the lock stays held here as well. False with
    // the reason in *error when it does not start.
    virtual bool Start(const UnicodeString& program, const std::vector<std::string>& args, const UnicodeString& token,
                       UnicodeString* error) = 0;
    // True while the program started last, or a process it forked, is at work.
    virtual bool Running() = 0;
    // True while the process a worker's mark ("<pid> <start time>") names runs.
    virtual bool WorkerRuns(const UnicodeString& mark) = 0;
    // Ends the program started last, with everything it started.
    virtual void Stop() = 0;
    // Gives the marked worker up to waitMs to end by itself, then ends it
    // when it is a process of ours running the writer program. True once it
    // no longer runs.
    virtual bool EndWorker(const UnicodeString& mark, uint32_t waitMs) = 0;
};

// The settings store's writer lock and real processes in a new process
// group, hidden. The program gets the token in KL63_FERROW_TOKEN and the
// lock as descriptor 3 (named in KL63_FERROW_LOCK_FD); descriptor 4 is the
// writing end of a pipe whose end tells that the program and every process
// it forked (that kept its descriptors) have ended. The program is reaped
// only when the next one starts, the launcher goes, or Stop ends it: until
// then its process group's number cannot go to another process, so Stop
// signals only what the program started. One still running when the
// launcher goes is reaped when it ends.
class TProcessLauncher : public ILauncher {
public:
    TProcessLauncher() = default;
    ~TProcessLauncher() override;
    TProcessLauncher(const TProcessLauncher&) = delete;
    TProcessLauncher& operator=(const TProcessLauncher&) = delete;

    TTake TakeLock(UnicodeString* error) override;
    void ReleaseLock() override;
    bool Start(const UnicodeString& program, const std::vector<std::string>& args, const UnicodeString& token,
               UnicodeString* error) override;
    bool Running() override;
    bool WorkerRuns(const UnicodeString& mark) override;
    void Stop() override;
    bool EndWorker(const UnicodeString& mark, uint32_t waitMs) override;

private:
    // Looks without reaping: true once the program started last has ended.
    bool ProgramEnded();
    // True once no process holds the pipe's writing end.
    bool PipeEnded();
    void LetGo();
    pid_t pid_ = -1;
    int alive_ = -1; // the pipe's reading end
    std::string program_;
    std::unique_ptr<TWriterLockFile> lock_;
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
    // A line under the bar that says what the download waits for; empty: none.
    virtual void ViewSetNote(const UnicodeString& note) { (void)note; }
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
    // ends it and says so. The abort is over after AbortGiveUpMs in all,
    // whether or not the ending reached every process of the writer.
    uint32_t WriterStopWaitMs = 10000;
    uint32_t AbortGiveUpMs = 15000;
    // Another download (of this or another copy of the program) holding the
    // writer lock has this long to end before this one gives up; the dialog
    // waits for it tick by tick, drawing as it goes.
    uint32_t WriterExitGraceMs = 15000;
    // A writer program that ends without an outcome may have handed its work
    // to another process: that one has this long to make itself known (its
    // mark under the download's token) or to report, before the dialog says
    // what it waits for. It waits on until an outcome comes or Abort.
    uint32_t WorkerStartGraceMs = 5000;
    // A worker still running when the download closes has this long to end
    // by itself before it is ended: none may outlive its download.
    uint32_t WorkerExitWaitMs = 2000;

    // The texts the dialog shows under its bar.
    static const char* const kNoResultNote;
    static const char* const kBusyText;

    void FormShow();
    void TimerTimer();
    void btnAbortClick();
    void FormClose();
    // The token of the download shown last, handed to its writer program.
    const UnicodeString& RunToken() const { return token_; }
    // Ends the download with a failure text (also for errors of the window itself).
    void FailWith(const UnicodeString& text);

    // The writer program's argument text for a part and a ROM file.
    static UnicodeString ArgumentText(const AnsiString& partNo, const UnicodeString& romFile);
    // The writer program in the program folder.
    static UnicodeString ProgramPath();
    // Sets "Cancel" back to 0 after the download, while no download holds
    // the values: another download's request is not this window's to clear.
    void ResetCancel();

    // Seams; by default the settings store, real processes and no window.
    void UseMailbox(IMailbox* mailbox) { mailbox_ = mailbox ? mailbox : &registry_; }
    void UseLauncher(ILauncher* launcher) { launcher_ = launcher ? launcher : &processes_; }
    void UseView(IProgressView* view) { view_ = view; }
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    void UseClock(TClock clock) { clock_ = clock ? std::move(clock) : TClock(&std::chrono::steady_clock::now); }

private:
    enum class TPhase { Idle, WaitingForLock, Running };

    void CloseDialog(int result);
    // With the writer lock taken: resets the mailbox and starts the writer
    // program with this download's token.
    void StartWriter();
    // With the writer lock taken: a worker of a download no dialog follows
    // any more that still runs is ended; false when one could not be (it
    // may still write the values, so nobody else may have them yet).
    bool EndLeftoverWorkers();
    // With the writer lock taken and no leftover worker at work: what
    // downloads no dialog follows any more left in the mailbox goes.
    void RemoveLeftovers();
    // Another download, or a worker of one, has the writer: this one waits
    // tick by tick (the window goes on drawing) and says so.
    void WaitForLock();
    // Shows or hides the note that the writer ended without a result.
    void ShowNoResult(bool shown);
    // Answers the writer's "Ready" and shows its caption and progress;
    // *active is set when they show it at work.
    void FollowHandshake(bool* active);
    // Ends the writer program with what it started, and its worker.
    void StopWork();
    // The outcome under this download's token, or the plain mailbox's outcome values
    // while they can only be this download's; false when there is none yet.
    bool ReadOutcome(int* errorCount, UnicodeString* text);
    // Ends the download with its outcome when there is one.
    bool TookOutcome();
    // The mailbox's shared values are this download's: the writer lock is
    // held under its token.
    bool MailboxOurs();
    // The value in which a worker of this download names its process.
    UnicodeString WorkerValue() const { return "Worker." + token_; }
    // The writer program, a child of it, or a worker it handed its work to
    // under this download's token is at work.
    bool WorkAtWork();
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
    bool holding_ = false; // the writer lock, from the start of the writer to the close
    // The last sign of the writer's work (a process at work, its handshake,
    // its progress moving), and whether the note of its end is shown.
    std::chrono::steady_clock::time_point activeAt_{};
    int lastProgress_ = -1;
    bool noted_ = false;
    UnicodeString token_; // this download's, handed to the writer with its start
};
