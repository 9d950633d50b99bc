#include "writer/progresslogic.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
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
#include "platform/processmark.h"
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

// Value names are case-insensitive.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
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
std::vector<std::string> TRegistryMailbox::ValueNames() { return RegMakerValueNames(kSection); }

TProcessLauncher::~TProcessLauncher() {
    ReleaseLock();
    LetGo();
}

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
    // Held here already: nobody else can have it, this download included.
    if (lock_) return TTake::Held;
    auto lock = std::make_unique<TWriterLockFile>();
    if (lock->TryAcquire()) {
        lock_ = std::move(lock);
        return TTake::Taken;
    }
    if (lock->LastError().empty()) return TTake::Held;
    if (error) *error = lock->LastError();
    return TTake::Failed;
}

void TProcessLauncher::ReleaseLock() {
    if (!lock_) return;
    // Closed, not unlocked: the writer program started shares this very
    // lock and keeps holding it for as long as it (or what it forked) lives.
    lock_->HandOver();
    lock_.reset();
}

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
        return false;
    }
    platform::TStartExtras extras;
    extras.environment = {"KL63_FERROW_TOKEN=" + token, "KL63_FERROW_LOCK_FD=3"};
    // The program's descriptor 3 and ours are one open lock: it stays held
    // while either the dialog or the program (with what it forked) lives.
    extras.descriptors = {lock_->Fd(), pipe[1]};
    std::string reason;
    const pid_t pid = platform::StartProcess(program, args, extras, &reason);
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        if (error) *error = reason;
        return false;
    }
    pid_ = pid;
    alive_ = pipe[0];
    program_ = program;
    return true;
}

bool TProcessLauncher::Running() {
    const bool programEnded = ProgramEnded();
    const bool pipeEnded = PipeEnded();
    return !programEnded || !pipeEnded;
}

bool TProcessLauncher::WorkerRuns(const UnicodeString& mark) { return platform::MarkedProcessRuns(mark); }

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

bool TProcessLauncher::EndWorker(const UnicodeString& mark, uint32_t waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (platform::MarkedProcessRuns(mark)) {
        if (std::chrono::steady_clock::now() >= until) {
            // Only a process of ours that runs the writer program: a mark is
            // a value anyone may have written.
            const std::string program = program_.empty() ? TProgressLogic::ProgramPath() : program_;
            return platform::EndMarkedProcess(mark, program, 2000) != platform::TMarkedProcess::Running &&
                   !platform::MarkedProcessRuns(mark);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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

const char* const TProgressLogic::kNoResultNote = "the writer program has ended without a result; Abort stops waiting";
const char* const TProgressLogic::kBusyText = "another download is in progress; download again when it has ended";

void TProgressLogic::FormShow() {
    // A download that was never closed lets go of its hold now.
    if (holding_) {
        holding_ = false;
        launcher_->ReleaseLock();
    }
    closed_ = false;
    closePending_ = false;
    aborting_ = false;
    noted_ = false;
    phase_ = TPhase::Idle;
    // Every download has a token of its own, also one that never starts.
    token_ = NewRunToken();
    ModalResult = 0;
    if (view_) {
        view_->ViewSetTimerEnabled(true);
        view_->ViewSetNote("");
    }
    Success = true;
    // The mailbox's shared values belong to whoever holds the writer lock.
    // Another download holding it is waited for tick by tick, so the window
    // goes on drawing meanwhile; a failure here ends the download at the
    // first tick, not from inside the window's own showing.
    UnicodeString reason;
    switch (launcher_->TakeLock(&reason)) {
    case ILauncher::TTake::Taken: StartWriter(); break;
    case ILauncher::TTake::Held: WaitForLock(); break;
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

void TProgressLogic::WaitForLock() {
    if (phase_ == TPhase::WaitingForLock) {
        if (Waited(waitingSince_, WriterExitGraceMs)) FailWith(kBusyText);
        return;
    }
    phase_ = TPhase::WaitingForLock;
    waitingSince_ = clock_();
    if (view_) {
        // The caption the last download's writer left names another ROM.
        view_->ViewSetCaption("Processing");
        view_->ViewSetNote("another download is in progress; this one starts when it has ended (waiting up to " +
                           std::to_string((WriterExitGraceMs + 999) / 1000) + " s)");
    }
}

void TProgressLogic::StartWriter() {
    holding_ = true;
    activeAt_ = clock_();
    lastProgress_ = -1;
    try {
        // A worker of an earlier download that could not be ended may still
        // write the values: they are not this download's while it runs.
        if (!EndLeftoverWorkers()) {
            holding_ = false;
            launcher_->ReleaseLock();
            WaitForLock();
            return;
        }
        if (view_) view_->ViewSetNote("");
        // Whose the values are comes first: an outcome value read later is
        // this download's only while this token stays there.
        mailbox_->WriteString("LockToken", token_);
        mailbox_->WriteInt("ErrorCount", 0);
        mailbox_->WriteString("sErrMsg", "");
        mailbox_->WriteInt("Ready", 0);
        mailbox_->WriteInt("Cancel", 0);
        // An earlier download's outcome must not complete this one.
        mailbox_->WriteString("Result", "");
        RemoveLeftovers();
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
}

bool TProgressLogic::EndLeftoverWorkers() {
    // Every download holds the lock until its dialog has closed, so no
    // dialog follows these workers now. One that still runs looked before
    // its download had ended: it is ended, or it would write into this one.
    // One that looks after "LockToken" is this download's finds another
    // token and stops by itself.
    for (const std::string& name : mailbox_->ValueNames()) {
        if (name.size() <= 7 || !StartsWithNoCase(name, "Worker.")) continue;
        const UnicodeString mark = mailbox_->ReadString(name, "");
        if (!mark.empty() && launcher_->WorkerRuns(mark) && !launcher_->EndWorker(mark, 0)) return false;
    }
    return true;
}

void TProgressLogic::RemoveLeftovers() {
    // Outcomes of downloads whose dialog went before their writer reported,
    // and the marks of their workers, which have all ended.
    for (const std::string& name : mailbox_->ValueNames()) {
        const bool outcome = name.size() > 8 && StartsWithNoCase(name, "Outcome.");
        const bool worker = name.size() > 7 && StartsWithNoCase(name, "Worker.");
        if (outcome || worker) mailbox_->DeleteValue(name);
    }
}

bool TProgressLogic::MailboxOurs() { return mailbox_->ReadString("LockToken", "") == token_; }

bool TProgressLogic::WorkAtWork() {
    if (launcher_->Running()) return true;
    // A worker the program handed its work to, outside its process tree,
    // names its process under this download's token.
    const UnicodeString mark = mailbox_->ReadString(WorkerValue(), "");
    return !mark.empty() && launcher_->WorkerRuns(mark);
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
    // A writer program that knows only the plain mailbox values: the values
    // are this download's, as it holds the writer lock from its own reset to
    // its close. The token is looked at all the same, before and after the
    // reads: anyone who took the values would say so first.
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

void TProgressLogic::ShowNoResult(bool shown) {
    if (shown == noted_) return;
    noted_ = shown;
    if (view_) view_->ViewSetNote(shown ? kNoResultNote : "");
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
        case ILauncher::TTake::Held: WaitForLock(); break;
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
    bool active = WorkAtWork();
    if (TookOutcome()) return;
    // The handshake and the progress are this download's only while it
    // holds the values. A writer that never reports keeps the dialog open
    // until Abort; once nothing of its work has shown for a while, the
    // dialog says so (a worker it handed its work to may still report).
    if (MailboxOurs()) FollowHandshake(&active);
    if (active) {
        activeAt_ = clock_();
        ShowNoResult(false);
    } else if (Waited(activeAt_, WorkerStartGraceMs)) {
        ShowNoResult(true);
    }
}

void TProgressLogic::FollowHandshake(bool* active) {
    int ready = mailbox_->ReadInt("Ready", 0);
    if (ready == 0) return;
    if (ready == 1) {
        if (view_) view_->ViewBringToFront();
        mailbox_->WriteInt("Ready", 2);
        *active = true;
    }
    UnicodeString caption = mailbox_->ReadString("Caption", "");
    if (!caption.empty() && view_) view_->ViewSetCaption(caption);
    int current = view_ ? view_->ViewPosition() : 0;
    int max = mailbox_->ReadInt("Max", kBarMax);
    int progress = mailbox_->ReadInt("Progress", current);
    if (progress != lastProgress_) {
        if (lastProgress_ >= 0) *active = true;
        lastProgress_ = progress;
    }
    if (max <= 0) return; // no scale: the bar stays where it is
    float position = static_cast<float>(progress) * 1000 / static_cast<float>(max);
    // Clamped before the conversion: the bar takes no value outside its range,
    // and a float beyond int has no int value.
    if (position < 0) position = 0;
    if (position > kBarMax) position = kBarMax;
    if (view_) view_->ViewSetPosition(static_cast<int>(position));
}

void TProgressLogic::StopWork() {
    launcher_->Stop();
    const UnicodeString mark = mailbox_->ReadString(WorkerValue(), "");
    if (!mark.empty()) launcher_->EndWorker(mark, 0);
}

void TProgressLogic::btnAbortClick() {
    if (view_) {
        view_->ViewSetAbortEnabled(false);
        view_->ViewSetCaption("Aborting ... ");
    }
    if (phase_ != TPhase::Running || closePending_) {
        // Nothing of this download was started: the mailbox belongs to the
        // download still at work, whose cancel is not ours to ask (or nobody's).
        CloseDialog(kResultAbort);
        return;
    }
    aborting_ = true;
    // "Cancel" is the holder's: asked only while the values are this download's.
    const bool asked = MailboxOurs();
    if (asked) mailbox_->WriteInt("Cancel", 1);
    // The abort is over when the writer's work has ended, not when it has
    // answered: one that runs on, or a child it handed its work to, would
    // finish into the next download. A writer that does not end within
    // WriterStopWaitMs (and, when it never answered, the handshake's bound:
    // a count and a time) is ended here; after AbortGiveUpMs the abort is
    // over whatever holds on. Work that cannot be seen at all (a program
    // that ended without a result, and handed its work on to a process that
    // says nothing) gets the handshake alone: it answers, or the bound passes.
    const bool workSeen = WorkAtWork();
    const auto start = clock_();
    bool answered = !asked, ended = false;
    for (int reads = 1;; ++reads) {
        if (!answered) answered = mailbox_->ReadInt("Cancel", 1) == 0;
        if (view_) view_->ViewProcessEvents();
        const bool handshakeOver = answered || (reads >= kAbortReadFloor && Waited(start, AbortWaitMs));
        if (!workSeen) {
            if (handshakeOver) break;
        } else if (!WorkAtWork()) {
            break;
        } else if (ended) {
            // Ending reached the program's process group and its worker;
            // anything holding on beyond them was not started there.
            if (Waited(start, AbortGiveUpMs)) {
                Success = false;
                ErrorText = "the writer program did not stop when asked and could not be ended";
                break;
            }
        } else if (handshakeOver && Waited(start, WriterStopWaitMs)) {
            StopWork();
            ended = true;
            // A writer that answered is on its way out at the user's
            // request; one that never did had to be stopped, which is an
            // error. A failure the writer reported meanwhile is the better
            // reason.
            if (Success && !answered) {
                Success = false;
                ErrorText = "the writer program did not stop when asked and was ended";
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
    if (!holding_ || wasClosed) return;
    // Still holding the writer lock: the values are this download's to put
    // away, and nobody else's meanwhile.
    struct TLetGo {
        TProgressLogic* logic;
        ~TLetGo() {
            logic->holding_ = false;
            logic->launcher_->ReleaseLock();
        }
    } letGo{this};
    // First the download gives up the values, then it looks for a worker:
    // one that looks after this finds the download over and stops; one that
    // looked before is seen here, and none outlives the download.
    mailbox_->WriteString("LockToken", "");
    // A worker that could not be ended keeps its mark: the next download
    // finds it at work and waits for it.
    const UnicodeString mark = mailbox_->ReadString(WorkerValue(), "");
    if (!mark.empty() && launcher_->EndWorker(mark, WorkerExitWaitMs)) mailbox_->DeleteValue(WorkerValue());
    // This download's own outcome is nobody else's to read.
    mailbox_->DeleteValue("Outcome." + token_);
    mailbox_->WriteString("Result", "");
}

void TProgressLogic::ResetCancel() {
    // Every download holds the writer lock from its start until its dialog
    // has closed (and a writer program still at work holds it too): while
    // someone holds it, "Cancel" may be another download's Abort.
    if (launcher_->TakeLock(nullptr) != ILauncher::TTake::Taken) return;
    try {
        mailbox_->WriteInt("Cancel", 0);
    } catch (...) {
        launcher_->ReleaseLock();
        throw;
    }
    launcher_->ReleaseLock();
}
