#include "writer/progresslogic.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>
#include <system_error>
#include <thread>

#include "base/appnames.h"
#include "base/regsettings.h"
#include "platform/process.h"
#include "project/awproject.h"
#include "writer/writerlock.h"

namespace {

const char* const kSection = "ferrow";

// Unique to one download: this process, a counter and random bits, so
// neither another copy of the program nor an earlier run of this one
// hands out the same.
UnicodeString NewRunToken() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%u-%08x%08x", static_cast<long>(::getpid()), counter++, random(), random());
    return text;
}

} // namespace

int TRegistryMailbox::ReadInt(const UnicodeString& name, int def) { return RegReadMakerInt(kSection, name, def); }
UnicodeString TRegistryMailbox::ReadString(const UnicodeString& name, const UnicodeString& def) {
    return RegReadMakerString(kSection, name, def);
}
void TRegistryMailbox::WriteInt(const UnicodeString& name, int value) { RegWriteMakerInt(kSection, name, value); }
void TRegistryMailbox::WriteString(const UnicodeString& name, const UnicodeString& value) {
    RegWriteMakerString(kSection, name, value);
}
void TRegistryMailbox::DeleteValue(const UnicodeString& name) { RegDeleteMakerValue(kSection, name); }

TProcessLauncher::~TProcessLauncher() { LetGo(); }

bool TProcessLauncher::ProgramEnded() {
    if (pid_ <= 0) return true;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the ended program unreaped, which keeps its number
        // (and so its process group's) from going to another process.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid_;
        if (errno == EINTR) continue;
        // Not our child any more: nothing of it to wait for, nor to signal.
        pid_ = -1;
        return true;
    }
}

bool TProcessLauncher::PipeEnded() {
    if (alive_ < 0) return true;
    pollfd p{alive_, POLLIN, 0};
    // Nobody writes into the pipe: it only ever wakes when the last writing
    // end has gone.
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN | POLLERR))) {
        ::close(alive_);
        alive_ = -1;
        return true;
    }
    return false;
}

void TProcessLauncher::LetGo() {
    if (pid_ > 0) {
        if (ProgramEnded()) {
            if (pid_ > 0) platform::WaitProcess(pid_); // reaps the ended program at once
        } else {
            platform::DetachProcess(pid_);
        }
    }
    pid_ = -1;
    if (alive_ >= 0) ::close(alive_);
    alive_ = -1;
}

ILauncher::TTake TProcessLauncher::TakeLock(UnicodeString* error) {
    lock_ = std::make_unique<TWriterLockFile>();
    if (lock_->TryAcquire()) return TTake::Taken;
    const bool held = lock_->LastError().empty();
    if (!held && error) *error = lock_->LastError();
    lock_.reset();
    return held ? TTake::Held : TTake::Failed;
}

void TProcessLauncher::ReleaseLock() { lock_.reset(); }

bool TProcessLauncher::Start(const UnicodeString& program, const std::vector<std::string>& args, const UnicodeString& token,
                             UnicodeString* error) {
    LetGo();
    if (!lock_ || lock_->Fd() < 0) {
        if (error) *error = "the writer lock is not held";
        return false;
    }
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        if (error) *error = std::error_code(errno, std::generic_category()).message();
        ReleaseLock();
        return false;
    }
    platform::TStartExtras extras;
    extras.environment = {"KL63_FERROW_TOKEN=" + token, "KL63_FERROW_LOCK_FD=3"};
    extras.descriptors = {lock_->Fd(), pipe[1]};
    std::string reason;
    const pid_t pid = platform::StartProcess(program, args, extras, &reason);
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        ReleaseLock();
        if (error) *error = reason;
        return false;
    }
    pid_ = pid;
    alive_ = pipe[0];
    // The program holds the lock now, for as long as it (or what it forked) lives.
    lock_->HandOver();
    lock_.reset();
    return true;
}

bool TProcessLauncher::Running() {
    const bool programEnded = ProgramEnded();
    const bool pipeEnded = PipeEnded();
    return !programEnded || !pipeEnded;
}

bool TProcessLauncher::LockHeld() { return WriterAtWork(); }

void TProcessLauncher::Stop() {
    if (pid_ <= 0) return;
    // Running or ended but unreaped, the program still holds its number:
    // the group is the one it was started in, with what it handed work to.
    if (ProgramEnded() && pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    platform::WaitProcess(pid_);
    pid_ = -1;
}

UnicodeString TProgressLogic::ArgumentText(const AnsiString& partNo, const UnicodeString& romFile) {
    return "/auto /mode:advanced /target:" + partNo + " /rom:\"" + romFile + "\" /freqtest:2.0~-2.0";
}

UnicodeString TProgressLogic::ProgramPath() { return AppDir + "Writer/Ferrow"; }

void TProgressLogic::CloseDialog(int result) {
    ModalResult = result;
    try {
        FormClose();
    } catch (const std::exception&) {
        // The mailbox cannot be written; the window closes all the same.
    }
    if (view_) view_->ViewClose(result);
}

void TProgressLogic::FailWith(const UnicodeString& text) {
    Success = false;
    ErrorText = text;
    CloseDialog(kResultCancel);
}

bool TProgressLogic::Waited(std::chrono::steady_clock::time_point since, uint32_t ms) {
    return clock_() - since >= std::chrono::milliseconds(ms);
}

void TProgressLogic::FormShow() {
    closed_ = false;
    closePending_ = false;
    aborting_ = false;
    workEnded_ = false;
    phase_ = TPhase::Idle;
    // Every download has a token of its own, also one that never starts.
    token_ = NewRunToken();
    ModalResult = 0;
    if (view_) view_->ViewSetTimerEnabled(true);
    Success = true;
    // The mailbox's shared values belong to whoever holds the writer lock.
    // Another download holding it is waited for tick by tick, so the window
    // goes on drawing meanwhile; a failure here ends the download at the
    // first tick, not from inside the window's own showing.
    UnicodeString reason;
    switch (launcher_->TakeLock(&reason)) {
    case ILauncher::TTake::Taken: StartWriter(); break;
    case ILauncher::TTake::Held:
        phase_ = TPhase::WaitingForLock;
        waitingSince_ = clock_();
        break;
    case ILauncher::TTake::Failed:
        Success = false;
        ErrorText = reason;
        closePending_ = true;
        break;
    }
    if (view_) {
        view_->ViewSetPosition(0);
        view_->ViewSetAbortEnabled(true);
        view_->ViewBringToFront();
    }
}

void TProgressLogic::StartWriter() {
    try {
        // Whose the values are comes first: an outcome value read later is
        // this download's only while this token stays there.
        mailbox_->WriteString("LockToken", token_);
        mailbox_->WriteString("Worker", "");
        mailbox_->WriteInt("ErrorCount", 0);
        mailbox_->WriteString("sErrMsg", "");
        mailbox_->WriteInt("Ready", 0);
        mailbox_->WriteInt("Cancel", 0);
        // An earlier download's outcome must not complete this one.
        mailbox_->WriteString("Result", "");
        phase_ = TPhase::Running;

        // The quotes around the path are the only thing that keeps it one
        // argument: a path that could break out of them is not started.
        if (RomFile.find_first_of("\"\r\n") != UnicodeString::npos) {
            Success = false;
            ErrorText = "the ROM file path contains a double quote or a line break : " + RomFile;
            closePending_ = true;
        } else if (!IsChipPartNo(Project.PartNo)) {
            // Only a part of the edition's bodies: any other text could
            // carry options of its own onto the command line.
            Success = false;
            ErrorText = "the part number is not one of the chip bodies : " + Project.PartNo;
            closePending_ = true;
        } else {
            UnicodeString program = ProgramPath();
            std::vector<std::string> args = SplitArgumentText(ArgumentText(Project.PartNo, RomFile));
            UnicodeString reason;
            if (!launcher_->Start(program, args, token_, &reason)) {
                Success = false;
                ErrorText = "cannot start the writer program " + program + (reason.empty() ? "" : " : " + reason);
                closePending_ = true;
            }
        }
    } catch (const std::exception& e) {
        Success = false;
        ErrorText = e.what();
        closePending_ = true;
    }
    if (closePending_) launcher_->ReleaseLock();
}

bool TProgressLogic::MailboxOurs() { return mailbox_->ReadString("LockToken", "") == token_; }

bool TProgressLogic::WorkAtWork() {
    if (launcher_->Running()) return true;
    // A worker the program handed its work to, outside its process tree,
    // takes the lock itself and says under whose token.
    return mailbox_->ReadString("Worker", "") == token_ && launcher_->LockHeld() && MailboxOurs();
}

bool TProgressLogic::ReadOutcome(int* errorCount, UnicodeString* text) {
    const UnicodeString own = mailbox_->ReadString("Outcome." + token_, "");
    if (!own.empty()) {
        // "<error count>;<text>"; anything else is a failure with that text.
        const size_t semi = own.find(';');
        const UnicodeString count = semi == UnicodeString::npos ? UnicodeString() : own.substr(0, semi);
        const bool number = !count.empty() && count.size() <= 9 &&
                            count.find_first_not_of("0123456789") == UnicodeString::npos;
        *errorCount = number ? std::stoi(count) : 1;
        *text = number ? own.substr(semi + 1) : own;
        if (*errorCount == 0 && text->empty()) *text = "download completed";
        return true;
    }
    // A writer program that knows only the plain mailbox values: its outcome
    // counts while the values can only be this download's, that is when the
    // token that holds them is still this download's after the reads (any
    // other download says so before it resets them).
    if (!MailboxOurs()) return false;
    const int count = mailbox_->ReadInt("ErrorCount", 0);
    const UnicodeString message = count != 0 ? mailbox_->ReadString("sErrMsg", "") : UnicodeString();
    const UnicodeString result = count == 0 ? mailbox_->ReadString("Result", "") : UnicodeString();
    if (count == 0 && result.empty()) return false;
    // As the plain mailbox is read: a result counts once the writer has been ready.
    if (count == 0 && mailbox_->ReadInt("Ready", 0) == 0) return false;
    if (!MailboxOurs()) return false;
    *errorCount = count;
    *text = count != 0 ? message : result;
    return true;
}

bool TProgressLogic::TookOutcome() {
    int count = 0;
    UnicodeString text;
    if (!ReadOutcome(&count, &text)) return false;
    if (count != 0) {
        FailWith(text);
    } else {
        ResultText = text;
        if (view_) view_->ViewSetPosition(kBarMax);
        CloseDialog(kResultCancel);
    }
    return true;
}

void TProgressLogic::TimerTimer() {
    if (closed_) return;
    if (closePending_) {
        closePending_ = false;
        CloseDialog(kResultCancel);
        return;
    }
    if (phase_ == TPhase::WaitingForLock) {
        UnicodeString reason;
        switch (launcher_->TakeLock(&reason)) {
        case ILauncher::TTake::Taken:
            StartWriter();
            break;
        case ILauncher::TTake::Held:
            if (Waited(waitingSince_, WriterExitGraceMs))
                FailWith("another download is in progress; download again when it has ended");
            break;
        case ILauncher::TTake::Failed: FailWith(reason); break;
        }
        return;
    }
    if (aborting_) {
        // During the abort only a failure counts; the abort judges the end.
        int count = 0;
        UnicodeString text;
        if (ReadOutcome(&count, &text) && count != 0) FailWith(text);
        return;
    }
    // Looked at before the mailbox: work that had ended by now wrote all it
    // ever will before the reads below.
    const bool atWork = WorkAtWork();
    if (TookOutcome()) return;
    if (!atWork) {
        // A program that handed its work on and ended leaves its worker a
        // while to start; one that never shows is reported then.
        if (!workEnded_) {
            workEnded_ = true;
            endedSince_ = clock_();
        }
        if (Waited(endedSince_, WorkerStartGraceMs)) {
            FailWith("the writer program ended without a result");
            return;
        }
    } else {
        workEnded_ = false;
    }
    // The handshake and the progress are this download's only while it
    // holds the values.
    if (!MailboxOurs()) return;
    int ready = mailbox_->ReadInt("Ready", 0);
    if (ready == 0) return;
    if (ready == 1) {
        if (view_) view_->ViewBringToFront();
        mailbox_->WriteInt("Ready", 2);
    }
    UnicodeString caption = mailbox_->ReadString("Caption", "");
    if (!caption.empty() && view_) view_->ViewSetCaption(caption);
    int current = view_ ? view_->ViewPosition() : 0;
    int max = mailbox_->ReadInt("Max", kBarMax);
    int progress = mailbox_->ReadInt("Progress", current);
    if (max <= 0) return; // no scale: the bar stays where it is
    float position = static_cast<float>(progress) * 1000 / static_cast<float>(max);
    // Clamped before the conversion: the bar takes no value outside its range,
    // and a float beyond int has no int value.
    if (position < 0) position = 0;
    if (position > kBarMax) position = kBarMax;
    if (view_) view_->ViewSetPosition(static_cast<int>(position));
}

void TProgressLogic::btnAbortClick() {
    if (view_) {
        view_->ViewSetAbortEnabled(false);
        view_->ViewSetCaption("Aborting ... ");
    }
    if (phase_ != TPhase::Running) {
        // Nothing of this download was started: the mailbox belongs to the
        // download still at work, whose cancel is not ours to ask.
        CloseDialog(kResultAbort);
        return;
    }
    aborting_ = true;
    // "Cancel" is the holder's: a worker of this download that lost the lock
    // to another download must not cancel that one.
    const bool asked = MailboxOurs();
    if (asked) mailbox_->WriteInt("Cancel", 1);
    // The abort is over when the writer's work has ended, not when it has
    // answered: one that runs on, or a child it handed its work to, would
    // finish into the next download. A writer that neither answers within
    // the handshake's bound (a count and a time) nor ends within
    // WriterStopWaitMs is ended here; after AbortGiveUpMs the abort is over
    // whatever holds on.
    const auto start = clock_();
    bool answered = !asked, ended = false;
    for (int reads = 1;; ++reads) {
        if (!answered) answered = mailbox_->ReadInt("Cancel", 1) == 0;
        if (view_) view_->ViewProcessEvents();
        if (!WorkAtWork()) break;
        if (ended) {
            // Ending reached the program's process group; anything holding
            // on beyond it was not started in that group.
            if (Waited(start, AbortGiveUpMs)) {
                Success = false;
                ErrorText = "the writer program did not stop when asked and could not be ended";
                break;
            }
        } else {
            bool handshakeOver = answered || (reads >= kAbortReadFloor && Waited(start, AbortWaitMs));
            if (handshakeOver && Waited(start, WriterStopWaitMs)) {
                launcher_->Stop();
                ended = true;
                // A failure the writer reported meanwhile is the better reason.
                if (Success) {
                    Success = false;
                    ErrorText = "the writer program did not stop when asked and was ended";
                }
            }
        }
        if (AbortPollMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(AbortPollMs));
    }
    aborting_ = false;
    // A failure the writer reported while the abort ran is the outcome,
    // also when its work ended before a tick could see it.
    int count = 0;
    UnicodeString text;
    if (ReadOutcome(&count, &text) && count != 0) {
        Success = false;
        ErrorText = text;
    }
    CloseDialog(kResultAbort);
}

void TProgressLogic::FormClose() {
    if (view_) view_->ViewSetTimerEnabled(false);
    const bool wasClosed = closed_;
    closed_ = true;
    if (phase_ != TPhase::Running || wasClosed) return;
    // This download's own outcome is nobody else's to read. The plain mailbox's
    // "Result" is emptied only while no download holds the values: another
    // one's is not this window's to clear.
    mailbox_->DeleteValue("Outcome." + token_);
    WhileValuesOurs([this] { mailbox_->WriteString("Result", ""); });
}

void TProgressLogic::ResetCancel() {
    WhileValuesOurs([this] { mailbox_->WriteInt("Cancel", 0); });
}

template <typename F>
void TProgressLogic::WhileValuesOurs(F what) {
    if (token_.empty() || launcher_->TakeLock(nullptr) != ILauncher::TTake::Taken) return;
    // Held here, the lock keeps anyone else from making the values theirs
    // meanwhile; a download that made them its own since is still open.
    try {
        if (MailboxOurs()) what();
    } catch (...) {
        launcher_->ReleaseLock();
        throw;
    }
    launcher_->ReleaseLock();
}
