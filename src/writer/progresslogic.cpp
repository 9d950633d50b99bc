#include "writer/progresslogic.h"

#include <chrono>
#include <exception>
#include <thread>

#include "base/appnames.h"
#include "base/regsettings.h"
#include "platform/process.h"
#include "project/awproject.h"

namespace {

const char* const kSection = "ferrow";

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

void TProcessLauncher::LetGo() {
    if (pid_ > 0 && !platform::ProcessEnded(pid_)) platform::DetachProcess(pid_);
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

bool TProcessLauncher::Running() {
    if (pid_ <= 0) return false;
    if (!platform::ProcessEnded(pid_)) return true;
    pid_ = -1;
    return false;
}

void TProcessLauncher::Stop() {
    if (pid_ <= 0) return;
    int code = 0;
    platform::WaitProcessFor(pid_, 0, code); // ends the group when it still runs, and reaps it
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

bool TProgressLogic::LastWriterEnded() {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriterExitGraceMs);
    while (launcher_->Running()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TProgressLogic::FormShow() {
    closed_ = false;
    closePending_ = false;
    ModalResult = 0;
    if (view_) view_->ViewSetTimerEnabled(true);
    Success = true;
    // A failure here ends the download at the first tick: the window is not
    // closed from inside its own showing.
    // Two writer programs would share one mailbox, and the result of one
    // would end the download of the other: the mailbox is left to the one
    // still running.
    if (!LastWriterEnded()) {
        Success = false;
        ErrorText = "the writer program of the previous download is still running";
        closePending_ = true;
    } else try {
        mailbox_->WriteInt("ErrorCount", 0);
        mailbox_->WriteString("sErrMsg", "");
        mailbox_->WriteInt("Ready", 0);
        mailbox_->WriteInt("Cancel", 0);
        // A writer aborted earlier may still leave its result behind; it must
        // not complete this download.
        mailbox_->WriteString("Result", "");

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
    if (view_) {
        view_->ViewSetPosition(0);
        view_->ViewSetAbortEnabled(true);
        view_->ViewBringToFront();
    }
}

void TProgressLogic::TimerTimer() {
    if (closed_) return;
    if (closePending_) {
        closePending_ = false;
        CloseDialog(kResultCancel);
        return;
    }
    int ready = mailbox_->ReadInt("Ready", 0);
    if (ready == 0) {
        if (mailbox_->ReadInt("ErrorCount", 0) != 0) FailWith(mailbox_->ReadString("sErrMsg", ""));
        return;
    }
    if (ready == 1) {
        if (view_) view_->ViewBringToFront();
        mailbox_->WriteInt("Ready", 2);
    }
    // Errors first: a writer that leaves both an error count and a result has failed.
    if (mailbox_->ReadInt("ErrorCount", 0) != 0) {
        FailWith(mailbox_->ReadString("sErrMsg", ""));
        return;
    }
    ResultText = mailbox_->ReadString("Result", "");
    if (!ResultText.empty()) {
        if (view_) view_->ViewSetPosition(kBarMax);
        CloseDialog(kResultCancel);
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
    mailbox_->WriteInt("Cancel", 1);
    // The abort is over when the writer program has ended, not when it has
    // answered: one that runs on would finish into the next download. A
    // writer that neither answers within the handshake's bound (a count and
    // a time) nor ends within WriterStopWaitMs is ended here.
    const auto start = std::chrono::steady_clock::now();
    auto waited = [&start](uint32_t ms) {
        return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms);
    };
    bool answered = false;
    for (int reads = 1;; ++reads) {
        if (!answered) answered = mailbox_->ReadInt("Cancel", 1) == 0;
        if (view_) view_->ViewProcessEvents();
        if (!launcher_->Running()) break;
        bool handshakeOver = answered || (reads >= kAbortReadFloor && waited(AbortWaitMs));
        if (handshakeOver && waited(WriterStopWaitMs)) {
            launcher_->Stop();
            // A failure the writer reported meanwhile is the better reason.
            if (Success) {
                Success = false;
                ErrorText = "the writer program did not stop when asked and was ended";
            }
            break;
        }
        if (AbortPollMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(AbortPollMs));
    }
    CloseDialog(kResultAbort);
}

void TProgressLogic::FormClose() {
    if (view_) view_->ViewSetTimerEnabled(false);
    closed_ = true;
    mailbox_->WriteString("Result", "");
}
