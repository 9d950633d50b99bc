#include "writer/progresslogic.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>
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

void TProcessLauncher::LetGo() {
    if (pid_ > 0) {
        if (ProgramEnded()) {
            if (pid_ > 0) platform::WaitProcess(pid_); // reaps the ended program at once
        } else {
            platform::DetachProcess(pid_);
        }
    }
    pid_ = -1;
}

bool TProcessLauncher::Start(const UnicodeString& program, const std::vector<std::string>& args, UnicodeString* error) {
    LetGo();
    std::string reason;
    pid_t pid = platform::StartProcess(program, args, &reason);
    if (pid < 0) {
        if (error) *error = reason;
        return false;
    }
    pid_ = pid;
    return true;
}

bool TProcessLauncher::Running() { return !ProgramEnded() || WriterAtWork(); }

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
        // The mailbox cannot be written; the window closes all the same, and
        // the next show empties "Result" again.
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
    phase_ = TPhase::Idle;
    token_.clear();
    ModalResult = 0;
    if (view_) view_->ViewSetTimerEnabled(true);
    Success = true;
    // Two writer programs would share one mailbox, and the result of one
    // would end the download of the other: the mailbox is left to the one
    // still at work, and this download starts when it has ended. The ticks
    // wait for that, so the window goes on drawing meanwhile.
    if (launcher_->Running()) {
        phase_ = TPhase::WaitingForLastWriter;
        waitingSince_ = clock_();
    } else {
        StartWriter();
    }
    if (view_) {
        view_->ViewSetPosition(0);
        view_->ViewSetAbortEnabled(true);
        view_->ViewBringToFront();
    }
}

void TProgressLogic::StartWriter() {
    // A failure here ends the download at the next tick: the window is not
    // closed from inside its own showing.
    try {
        mailbox_->WriteInt("ErrorCount", 0);
        mailbox_->WriteString("sErrMsg", "");
        mailbox_->WriteInt("Ready", 0);
        mailbox_->WriteInt("Cancel", 0);
        // A writer aborted earlier may still leave its result behind; it must
        // not complete this download.
        mailbox_->WriteString("Result", "");
        mailbox_->WriteString("ResultToken", "");
        // The writer hands this back with its outcome; an outcome under any
        // other token is not this download's.
        token_ = NewRunToken();
        mailbox_->WriteString("Token", token_);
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
            if (!launcher_->Start(program, args, &reason)) {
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

bool TProgressLogic::OwnOutcome() { return mailbox_->ReadString("ResultToken", "") == token_; }

bool TProgressLogic::TookOwnFailure() {
    if (mailbox_->ReadInt("ErrorCount", 0) == 0 || !OwnOutcome()) return false;
    FailWith(mailbox_->ReadString("sErrMsg", ""));
    return true;
}

void TProgressLogic::TimerTimer() {
    if (closed_) return;
    if (closePending_) {
        closePending_ = false;
        CloseDialog(kResultCancel);
        return;
    }
    if (phase_ == TPhase::WaitingForLastWriter) {
        if (!launcher_->Running()) StartWriter();
        else if (Waited(waitingSince_, WriterExitGraceMs)) FailWith("the writer program of the previous download is still running");
        return;
    }
    // Looked at before the mailbox: a writer whose work had ended by now
    // wrote all it ever will before the reads below. During the abort its
    // end is the abort's to judge.
    const bool ended = !aborting_ && !launcher_->Running();
    int ready = mailbox_->ReadInt("Ready", 0);
    if (ready == 0) {
        if (TookOwnFailure()) return;
        if (ended) FailWith("the writer program ended without a result");
        return;
    }
    if (ready == 1) {
        if (view_) view_->ViewBringToFront();
        mailbox_->WriteInt("Ready", 2);
    }
    // Errors first: a writer that leaves both an error count and a result has failed.
    if (TookOwnFailure()) return;
    UnicodeString result = mailbox_->ReadString("Result", "");
    if (!result.empty() && OwnOutcome()) {
        ResultText = result;
        if (view_) view_->ViewSetPosition(kBarMax);
        CloseDialog(kResultCancel);
        return;
    }
    if (ended) {
        FailWith("the writer program ended without a result");
        return;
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
        // writer still at work, whose cancel is not ours to ask.
        CloseDialog(kResultAbort);
        return;
    }
    aborting_ = true;
    mailbox_->WriteInt("Cancel", 1);
    // The abort is over when the writer's work has ended, not when it has
    // answered: one that runs on, or a child it handed its work to, would
    // finish into the next download. A writer that neither answers within
    // the handshake's bound (a count and a time) nor ends within
    // WriterStopWaitMs is ended here.
    const auto start = clock_();
    std::chrono::steady_clock::time_point stopped{};
    bool answered = false, ended = false;
    for (int reads = 1;; ++reads) {
        if (!answered) answered = mailbox_->ReadInt("Cancel", 1) == 0;
        if (view_) view_->ViewProcessEvents();
        if (!launcher_->Running()) break;
        if (ended) {
            // Ending reached the program's process group; anything holding
            // on beyond it was not started in that group.
            if (Waited(stopped, WriterStopWaitMs)) {
                Success = false;
                ErrorText = "the writer program did not stop when asked and could not be ended";
                break;
            }
        } else {
            bool handshakeOver = answered || (reads >= kAbortReadFloor && Waited(start, AbortWaitMs));
            if (handshakeOver && Waited(start, WriterStopWaitMs)) {
                launcher_->Stop();
                ended = true;
                stopped = clock_();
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
    CloseDialog(kResultAbort);
}

void TProgressLogic::FormClose() {
    if (view_) view_->ViewSetTimerEnabled(false);
    closed_ = true;
    // Only this download's result: while another writer is at work the
    // mailbox is its own.
    if (phase_ == TPhase::Running) mailbox_->WriteString("Result", "");
}
