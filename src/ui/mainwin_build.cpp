// Build command and compile wait: the project and its generated source are
// saved, the toolchain runs on the source as a process of its own under the
// modal wait dialog, and its results are collected beside the project (ROM
// image and checksum, error list, flash image, confirmation report).
#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <memory>
#include <optional>
#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "base/treestream.h"
#include "base/utilities.h"
#include "codegen/confirm.h"
#include "codegen/confirm_brisk.h"
#include "modes/projectfile.h"
#include "platform/folderlock.h"
#include "platform/process.h"
#include "platform/processmark.h"
#include "platform/registry.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/triggertab.h"
#include "ui/mainwin.h"
#include "ui/reopenman.h"
#include "ui/waitviqwin.h"

namespace {

namespace fs = std::filesystem;

bool FileExists(const UnicodeString& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// "Cannot copy file "<from>" to "<to>". <Reason>" for a failed
// CopyFileAtomically.
UnicodeString CopyFailureText(const UnicodeString& from, const UnicodeString& to, int err, UnicodeString why)
{
    if (why.empty())
        why = std::strerror(err);
    if (why[0] >= 'a' && why[0] <= 'z')
        why[0] = static_cast<char>(why[0] - 'a' + 'A');
    return "Cannot copy file \"" + from + "\" to \"" + to + "\". " + why;
}

// Whether anything (a link included) stands at the name.
bool EntryExists(const UnicodeString& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Removes a file or a link; a folder at the name stays.
void RemoveFile(const UnicodeString& path)
{
    std::error_code ec;
    if (!path.empty() && !fs::is_directory(fs::symlink_status(path, ec)))
        fs::remove(path, ec);
}

// The whole content of the project file (through a link at its name, as
// the user keeps it); nothing when it is no regular file of a project's
// size or cannot be read.
std::optional<std::string> ReadWholeFile(const UnicodeString& path)
{
    std::string bytes;
    if (ReadSmallFile(path, bytes, static_cast<size_t>(TTreeStream::MaxFileSize), TLinks::Follow) != 0)
        return std::nullopt;
    return bytes;
}

// The path with its file name's extension replaced (or the extension added
// when the name has none).
UnicodeString ChangeFileExt(const UnicodeString& path, const UnicodeString& ext)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

// The folder of a path, with a trailing "/".
UnicodeString FolderOf(const UnicodeString& path)
{
    const auto slash = path.find_last_of('/');
    return slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash + 1);
}

UnicodeString ChecksumText(int checksum)
{
    char text[32];
    std::snprintf(text, sizeof text, "ChkSum : %04X", static_cast<unsigned>(checksum) & 0xFFFF);
    return text;
}

UnicodeString ErrorCountText(int count)
{
    if (count == 1)
        return "total : 1 error !";
    char text[64];
    std::snprintf(text, sizeof text, "total : %d errors !", count);
    return text;
}

// A process mark is one short line.
constexpr size_t kMaxPidFileBytes = 4096;

// A fresh token for each run of the toolchain: 16 hex digits.
std::string NewRunToken()
{
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return text;
}

// True once no process holds the writing end of the pipe any more (nobody
// writes into it: it only tells that its holders have ended).
bool PipeEnded(int fd)
{
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
}

// Ends what is left of a toolchain run: the process the build started and
// the processes it started that kept the pipe's writing end. They have
// graceMs to end by themselves; then the process group is ended (the
// toolchain, not yet reaped, still holds its number), also when the pipe
// says all have ended: a process that closed what it inherited (as daemons
// do) is told only by its group. False when something still holds the pipe
// after that: a process that left the group.
bool EndToolchain(pid_t pid, int alive, int graceMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while ((platform::ProcessRuns(pid) || !PipeEnded(alive)) && std::chrono::steady_clock::now() < until) {
        pollfd p{alive, POLLIN, 0};
        ::poll(&p, alive >= 0 ? 1 : 0, 20);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    platform::WaitProcess(pid);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!PipeEnded(alive) && std::chrono::steady_clock::now() < end) {
        pollfd p{alive, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    return PipeEnded(alive);
}

// Where a build notes the toolchain process it started (its id and start
// time), so that a later build can end one that a killed copy of the
// program left running.
UnicodeString ToolchainPidPath(const UnicodeString& folder) { return folder + "/QxCode.pid"; }

// Why the note at ToolchainPidPath cannot be read as the note it must be, as
// EndStaleToolchain reads it, told without opening it; empty when it can
// (or when there is none).
UnicodeString PidNoteRefusal(const UnicodeString& folder)
{
    const UnicodeString pidPath = ToolchainPidPath(folder);
    if (const UnicodeString why = NotRegularFileReason(pidPath, TLinks::Refuse); !why.empty())
        return ReadFailureText(pidPath, why);
    struct stat st {};
    if (::lstat(pidPath.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxPidFileBytes)
        return ReadFailureText(pidPath, "it is larger than " + std::to_string(kMaxPidFileBytes) + " bytes");
    return UnicodeString();
}

// Ends the toolchain a killed build left running in this program folder:
// its results would land in the next build. Only the process noted is
// ended, and only while it is still the one this folder started; a process
// that has its number now, or another user's run of the same program, is
// left alone, and so is anything the noted process started.
// The note is only ever a small file of ours: anything else at its name (a
// pipe, a link, a folder) stops the build with a text naming it, since
// whether a stray toolchain runs cannot be told then. False, with that
// text in why.
bool EndStaleToolchain(const UnicodeString& folder, const UnicodeString& program, std::string& why)
{
    const UnicodeString pidPath = ToolchainPidPath(folder);
    std::string mark;
    UnicodeString reason;
    const int err = ReadSmallFile(pidPath, mark, kMaxPidFileBytes, TLinks::Refuse, &reason);
    if (err == ENOENT)
        return true;
    if (err != 0) {
        why = ReadFailureText(pidPath, reason);
        return false;
    }
    RemoveFile(pidPath);
    if (!mark.empty())
        platform::EndMarkedProcess(mark, program, 2000);
    return true;
}

// The results of a build beside the project (the project path with these
// extensions; the flash image is named after the ROM image, which comes to
// the same).
const char* const kResultExts[] = {".rom", ".flash", ".htm", ".err"};

// A toolchain ROM image of a run, left behind by a run whose build ended
// before it: "QxCode.<token>.rom".
bool IsRunRomName(const std::string& name)
{
    return name.size() > 11 && name.compare(0, 7, "QxCode.") == 0 && name.compare(name.size() - 4, 4, ".rom") == 0;
}

void RemoveRunRoms(const UnicodeString& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (IsRunRomName(it->path().filename().string()))
            RemoveFile(it->path().string());
}

// Lets a test stop a copy of the program at a step of its build.
void BuildStep(const char* step)
{
    if (WaitViqSeams().BuildStep)
        WaitViqSeams().BuildStep(step);
}

} // namespace

// The two locks of a build: the program folder's (its toolchain folder and
// work files) and the settings store's (the toolchain's mailbox). Each lies
// in the folder it guards, so copies of the program that share either build
// one at a time, however they name the folder and whatever their
// environment.
struct TBuildLock {
    platform::TFolderLock Folder;
    platform::TFolderLock Store;
    TBuildLock()
        : Folder(AppDir + (!AppDir.empty() && AppDir.back() != '/' ? "/" : "") + ToolchainDir, "build"),
          Store(platform::SettingsStoreFolder(), "VIQ")
    {
    }
};

bool TMainForm::AcquireBuildLock(bool saveOnly)
{
    if (BuildLock)
        return true;
    auto lock = std::make_shared<TBuildLock>();
    for (platform::TFolderLock* m : {&lock->Folder, &lock->Store}) {
        if (m->TryAcquire())
            continue;
        ShowError(m->LastError().empty()
                      ? "another build is running with this program folder or these settings; the project is not saved, " +
                            UnicodeString(saveOnly ? "save" : "build") + " again when that build has ended"
                      : UnicodeString(m->LastError()));
        return false;
    }
    BuildLock = std::move(lock);
    return true;
}

void TMainForm::InitBuildPart()
{
    connect(act_Copmpile, &QAction::triggered, this, &TMainForm::act_CopmpileExecute);
}

UnicodeString TMainForm::AskProjectSavePath(const UnicodeString& proposed)
{
    TFileDialogSpec spec = SaveDlg;
    if (!proposed.empty()) {
        spec.InitialDir = FolderOf(proposed);
        spec.FileName = proposed;
    } else if (!FileExists(Project.FilePath)) {
        spec.InitialDir = RegReadAppString(AppTitle, "PrjPath", UnicodeString());
        if (spec.InitialDir.empty())
            spec.InitialDir = AppDir;
    } else {
        spec.InitialDir = FolderOf(Project.FilePath);
        spec.FileName = Project.FilePath;
    }
    const UnicodeString path = UiSeams().Files->SaveFile(this, spec);
    if (path.empty())
        return UnicodeString();
    RegWriteAppString(AppTitle, "PrjPath", FolderOf(path));
    return path;
}

std::vector<UnicodeString> TMainForm::ResultFilesOf(const UnicodeString& chosenPath, const UnicodeString& projectPath)
{
    std::vector<UnicodeString> stems{chosenPath};
    // A save through a link writes the file it points to: the results beside
    // that file would otherwise sit beside the new project.
    const UnicodeString target = SaveTargetOf(projectPath);
    if (target != projectPath)
        stems.push_back(target);
    std::vector<UnicodeString> files;
    for (const UnicodeString& stem : stems) {
        std::vector<UnicodeString> names(std::begin(kResultExts), std::end(kResultExts));
        if (IsBriskBuild)
            names.push_back(".qs");
        for (const UnicodeString& ext : names) {
            const UnicodeString file = ChangeFileExt(stem, ext);
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(file);
        }
    }
    return files;
}

void TMainForm::ShowRomRemoved()
{
    Project.RomChecksum = 0xFFFF;
    edChkSum->setText("ChkSum : ");
    SetStatusText(0, "ChkSum : ");
    edRomPathChange();
}

namespace {

// Why a save of the project at projectPath cannot write one of the files it
// writes: what stands there (a folder, a pipe, a device) is not a file the
// save may replace or remove, and is left for the user. Empty when every
// name takes its file.
UnicodeString UnwritableName(const UnicodeString& projectPath, const std::vector<UnicodeString>& results,
                             const UnicodeString& source)
{
    // The project file goes where a link at its name leads.
    if (const UnicodeString why = SaveRefusal(projectPath, TLinkAtName::WriteTarget); !why.empty())
        return "\"" + projectPath + "\" : " + why;
    // A link at a result's name goes with the results; anything else but a
    // file stays.
    std::vector<UnicodeString> names = results;
    names.push_back(source);
    for (const UnicodeString& name : names)
        if (const UnicodeString why = NotRegularFileReason(name, TLinks::Follow); !why.empty()) {
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                continue;
            return "\"" + name + "\" : " + why;
        }
    return UnicodeString();
}

} // namespace

bool TMainForm::SaveProjectAndSource(UnicodeString& chosenPath, bool saveCommand)
{
    ClearNotice();
    // Every question that guards the file at the chosen path answers "no"
    // by returning false: the dialog then comes back with that name, as
    // desktop save dialogs do, so a "no" never ends the command unseen. Only
    // the dialog's own Cancel ends it, and says so.
    std::vector<UnicodeString> results;
    bool own = false;
    UnicodeString proposed;
    const UnicodeString again = saveCommand ? "save" : "build";
    const UnicodeString toolchainSource = AppDir + ToolchainDir + "/QxCode.qs";
    for (;;) {
        chosenPath = AskProjectSavePath(proposed);
        if (chosenPath.empty()) {
            ShowNotice(saveCommand ? "nothing saved : the save dialog was cancelled"
                                   : "nothing built or saved : the save dialog was cancelled");
            return false;
        }
        const UnicodeString chosenProject = ChangeFileExt(chosenPath, ProjectExt);
        // What stands at a name the save writes and is no file (a folder, a
        // pipe) would stop it half way: it is named before anything changes.
        if (const UnicodeString blocked =
                UnwritableName(chosenProject, ResultFilesOf(chosenPath, chosenProject), toolchainSource);
            !blocked.empty()) {
            ShowError("cannot write " + blocked + "; the project is not saved, move it away and " + again + " again");
            return false;
        }
        // A build that could not tell whether a stray toolchain still runs
        // stops: it says so before anything changes, not after the save.
        if (!saveCommand) {
            if (const UnicodeString why = PidNoteRefusal(AppDir + ToolchainDir); !why.empty()) {
                ShowError(why);
                return false;
            }
        }
        if (MayWriteProjectFile(chosenPath, chosenProject, results, own))
            break;
        proposed = chosenPath;
    }
    const UnicodeString projectPath = ChangeFileExt(chosenPath, ProjectExt);
    CollectProjectOptions();

    // The project file and the toolchain folder are ours until the command
    // ends: no other build may replace the file under us or leave its
    // results beside it.
    if (!AcquireBuildLock(saveCommand))
        return false;
    // What was built from the open project still belongs to it when the
    // save writes the very bytes the file holds, and its results are files
    // the save may write again.
    bool keep = false;
    if (saveCommand && own) {
        std::string bytes;
        keep = ProjectFile.Render(bytes) && ReadWholeFile(projectPath) == std::optional<std::string>(bytes);
        for (const UnicodeString& file : results) {
            std::error_code ec;
            if (EntryExists(file) && !fs::is_regular_file(fs::symlink_status(file, ec)))
                keep = false;
        }
    }
    // Every clip is brought to its play rate before anything on disk
    // changes: a resampling refused for a reason outside the project (a
    // lock another program holds) leaves the project and its results as
    // they were.
    bool refreshed;
    {
        TResampleAction resampling(this);
        refreshed = SectTab.RefreshForFolder(projectPath);
    }
    if (!refreshed) {
        ShowError(SectTab.LastError + "\nthe project is not saved; " + again + " again");
        return false;
    }
    // Results of the file's previous build do not belong to the project that
    // takes its place: they go before it lands, so that no kill, refusal or
    // failure from here on leaves a project beside another one's results.
    if (!keep) {
        for (const UnicodeString& file : results)
            RemoveFile(file);
        ShowRomRemoved();
    } else {
        ShowRomChecksum();
    }
    BuildStep("results removed");

    ProjectFilePath = projectPath;
    // Nothing may follow a project file that was not written: the user
    // would believe it saved, and the build would run on what is not there.
    if (!ProjectFile.Save(ProjectFilePath)) {
        ShowError(ProjectFile.LastError.empty() ? "Cannot save file \"" + ProjectFilePath + "\"."
                                                : ProjectFile.LastError);
        return false;
    }
    OpenProjectPath = ProjectFilePath;
    NoteOwnFiles(chosenPath, ProjectFilePath, "saved");
    BuildStep("project saved");
    setWindowTitle(QString::fromStdString(ToolName + (IsBriskBuild ? " :: " : " >> ") + chosenPath));
    if (!CurrentCoder) {
        ShowError("no coder for the play mode " + ModeToStr(PlayMode));
        return false;
    }
    CurrentCoder->PrepareForQxCode();

    ToolchainFolder = AppDir + ToolchainDir;
    QxCodePath = ToolchainFolder + "/QxCode.qs";
    ToolchainRomPath = ChangeFileExt(QxCodePath, ".rom");
    ProjectRomPath = ChangeFileExt(chosenPath, ".rom");
    if (!keep)
        RemoveFile(ProjectRomPath);
    RemoveFile(ToolchainRomPath);
    RemoveRunRoms(ToolchainFolder);
    RemoveFile(QxCodePath);
    BuildStep("sections ready");

    // Written by the one writer of our files: whatever was put at either
    // name meanwhile (a link, a pipe) is named, never written through.
    try {
        CurrentCoder->GenerateQxCode(QxCodePath);
        if (IsBriskBuild)
            CurrentCoder->GenerateQxCode(ChangeFileExt(chosenPath, ".qs"));
    } catch (const std::exception& e) {
        NoteOwnResults(chosenPath, ProjectFilePath);
        ShowError(UnicodeString(e.what()) + "\nthe source is not written; " + again + " again");
        return false;
    }
    NoteOwnResults(chosenPath, ProjectFilePath);
    if (ReopenMan)
        ReopenMan->Add(chosenPath);
    BuildStep("source written");
    return true;
}

UnicodeString TMainForm::CheckFreeSpace()
{
    if (RomUsagePercent > 100.0f)
        return "[E2080] free space not enougth !";
    if (TriggerTab.GetTotalStepCount() == 0)
        return MsgMap.Texts["msg.2087"];
    return UnicodeString();
}

UnicodeString TMainForm::CheckFlashSpace()
{
    if (Project.FlashSize == 0)
        return UnicodeString();
    // The flash image as it will be written, to the byte: its header with
    // one offset per flash section, and for each a marker and its voice
    // file as the encoder makes it (estimates from the section sizes are
    // far off for voices whose size depends on their samples). A section
    // that cannot be measured is left to the flash image's own check.
    int64_t need = 0;
    if (!SectTab.FlashImageSize(need))
        return UnicodeString();
    const int64_t limit = static_cast<int64_t>(Project.FlashSize) * 1024 * 1024 / 8;
    if (need <= limit)
        return UnicodeString();
    return "flash space not enough : the sections placed in flash need " + std::to_string(need) +
           " bytes, the flash holds " + std::to_string(limit);
}

int TMainForm::RomFileChecksum(const UnicodeString& path, UnicodeString* why)
{
    if (why)
        why->clear();
    // Whatever stands at the name is looked at: a pipe or a folder there is
    // named as the reason, not taken for no ROM.
    if (!EntryExists(path))
        return 0xFFFF;
    // The ROM beside the project is the program's file: only a regular file
    // of at most a ROM's size is read, never through a link, never waiting.
    std::string bytes;
    UnicodeString reason;
    if (ReadSmallFile(path, bytes, static_cast<size_t>(kRomChecksumLimit), TLinks::Refuse, &reason) != 0) {
        if (why)
            *why = ReadFailureText(path, reason);
        return 0xFFFF;
    }
    uint16_t sum = 0;
    for (const char c : bytes)
        sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c));
    return sum;
}

void TMainForm::ShowRomChecksum()
{
    const UnicodeString rom = ChangeFileExt(Project.FilePath, ".rom");
    UnicodeString why;
    const UnicodeString text = FileExists(Project.FilePath) && EntryExists(rom) ? ChecksumText(RomFileChecksum(rom, &why))
                                                                                : UnicodeString("ChkSum : ");
    edChkSum->setText(QString::fromStdString(text));
    // What the sum could not be read of is said where it shows.
    edChkSum->setToolTip(QString::fromStdString(why));
    SetStatusText(0, why.empty() ? text : text + " (" + why + ")");
}

void TMainForm::act_CopmpileExecute()
{
    // The lock the save took is let go however the command ends.
    struct TRelease {
        TMainForm* form;
        ~TRelease() { form->BuildLock.reset(); }
    } release{this};
    // More in flash than the flash holds would be found only while the
    // flash image is written, after the toolchain ran and the ROM landed:
    // refused before anything is saved, removed or built.
    if (const UnicodeString flash = CheckFlashSpace(); !flash.empty()) {
        BuildErrorText = flash;
        ShowError(flash);
        return;
    }
    UnicodeString path;
    if (!SaveProjectAndSource(path))
        return;
    // Whatever the build writes from here on is this window's own: noted as
    // such however the command ends.
    struct TNoteOwn {
        TMainForm* form;
        UnicodeString chosen;
        ~TNoteOwn() { form->NoteOwnResults(chosen, form->ProjectFilePath); }
    } noteOwn{this, path};
    BuildErrorText = CheckFreeSpace();
    // A project file may place in flash what the window refuses there; the
    // flash image could not be written after the toolchain's run.
    if (BuildErrorText.empty() && !SectTab.CheckFlashCodecs())
        BuildErrorText = SectTab.LastError;
    if (!BuildErrorText.empty()) {
        ShowError(BuildErrorText);
        return;
    }

    const UnicodeString viqFolder = ToolchainFolder + "/";
    const UnicodeString viqErr = viqFolder + "VIQA.err";
    const UnicodeString projectErr = ChangeFileExt(ProjectFilePath, ".err");
    RemoveFile(viqErr);
    RemoveFile(projectErr);
    // An earlier run's dump would otherwise end up in this run's report.
    RemoveFile(viqFolder + "error.dmp");

    // An earlier run's result must not read as this run's: the toolchain
    // rewrites them, but only once it runs. Our toolchain's results count
    // only when they carry this run's token, which it gets in its
    // environment; the source holds exactly the generated lines.
    const std::string token = NewRunToken();
    const UnicodeString program = AppDir + platform::MapProgramName(ToolchainDir + "\\" + ToolchainExe + ".exe");
    std::string staleError;
    const bool mayStart = EndStaleToolchain(ToolchainFolder, program, staleError);

    TWaitViqSeams& mailbox = WaitViqSeams();
    mailbox.WriteText("Run", std::string());
    mailbox.WriteText("Result", std::string());
    mailbox.WriteInt("Error", 0);
    mailbox.WriteInt("ErrorCnt", 0);
    mailbox.WriteText("Message", std::string());
    mailbox.WriteInt("Percent", 0);
    mailbox.WriteInt("Ready", 0);

    // The toolchain's results are read only after a run that reached its
    // end; a run that never started or stalled leaves them unread.
    bool ran = false;
    TViqResult state;
    std::string startError;
    // Whoever keeps this pipe's writing end (the toolchain, and what it
    // forked without closing its descriptors) is the toolchain at work.
    int alive[2] = {-1, -1};
    if (mayStart && ::pipe2(alive, O_CLOEXEC) != 0) {
        startError = std::strerror(errno);
        alive[0] = alive[1] = -1;
    }
    struct TCloseAlive {
        int fd;
        ~TCloseAlive()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closeAlive{alive[0]};
    pid_t pid = -1;
    if (mayStart && alive[1] >= 0) {
        platform::TStartExtras extras;
        extras.environment = {"KL63_VIQA_TOKEN=" + token};
        extras.descriptors = {alive[1]};
        pid = platform::StartProcess(program, {QxCodePath}, extras, &startError);
        ::close(alive[1]);
    }
    if (!mayStart) {
        BuildErrorText = staleError;
    } else if (pid < 0) {
        BuildErrorText = "the toolchain cannot be started : " + startError;
    } else {
        // The child is not reaped before the wait below: its entry is there.
        WriteFileAtomically(ToolchainPidPath(ToolchainFolder), platform::ProcessMark(pid));
        BuildStep("toolchain started");
        std::unique_ptr<TWaitViqForm> own;
        TWaitViqForm* wait = WaitViqForm;
        if (!wait) {
            own = std::make_unique<TWaitViqForm>(this);
            wait = own.get();
        }
        wait->ExpectedRun = token;
        const int aliveFd = alive[0];
        wait->ToolchainRuns = [pid, aliveFd] { return platform::ProcessRuns(pid) || !PipeEnded(aliveFd); };
        wait->exec();
        wait->ExpectedRun.clear();
        wait->ToolchainRuns = nullptr;
        const auto outcome = wait->Outcome();
        const bool tokened = wait->Shape() == TWaitViqForm::TShape::Tokened;
        ran = outcome == TWaitViqForm::TOutcome::Finished || outcome == TWaitViqForm::TOutcome::Failed;
        // The toolchain ends right after its last word; one that runs on
        // after the wait (or after a failed one), or left a process of its
        // own at work, is ended, so it never writes into a later build.
        const bool allEnded = EndToolchain(pid, aliveFd, ran ? mailbox.EndGraceMs : 0);
        RemoveFile(ToolchainPidPath(ToolchainFolder));
        // Our toolchain's ROM image carries the token in its name; one that
        // knows no token writes the name the toolchain folder gives.
        ToolchainRomPath = tokened ? ToolchainFolder + "/QxCode." + token + ".rom" : ChangeFileExt(QxCodePath, ".rom");
        // The final state is read once: in one value that carries the token,
        // or, from a toolchain that knows none, in the plain values, which
        // count only while nothing of another run stands in the mailbox.
        std::string unreadable;
        if (ran && tokened) {
            state = ParseViqResult(mailbox.ReadText("Result"));
        } else if (ran) {
            const std::string run = mailbox.ReadText("Run"), other = mailbox.ReadText("Result");
            state = run.empty() && other.empty() ? ReadPlainViqResult(&unreadable) : TViqResult{};
            if (state.Valid || !unreadable.empty())
                state.Token = token;
        }
        if (ran && !allEnded) {
            ran = false;
            BuildErrorText = "the toolchain left a process at work that could not be ended; its results are not used, "
                             "build again when it has ended";
        } else if (ran && state.Token == token && !state.Valid) {
            ran = false;
            BuildErrorText = "the toolchain gave a result that cannot be read" + (unreadable.empty() ? "" : " : " + unreadable);
        } else if (ran && (!state.Valid || state.Token != token)) {
            ran = false;
            BuildErrorText = "the toolchain's results belong to another build; build again";
        } else if (!ran) {
            BuildErrorText = wait->FailureText().empty() ? UnicodeString("the toolchain did not finish")
                                                         : wait->FailureText();
        }
    }

    int result = 0;
    int checksum = 0xFFFF;
    if (ran) {
        BuildStep("toolchain ended");
        BuildErrorText.clear();
        if (state.Error != 0) {
            BuildErrorText = state.Message;
            if (BuildErrorText.empty())
                BuildErrorText = ErrorCountText(1);
            result = state.Error;
        } else {
            const int count = state.ErrorCount;
            if (count != 0)
                BuildErrorText = ErrorCountText(count);
            if (count > 0 && EntryExists(viqErr)) {
                // The count alone does not tell what to mend: say where the list is.
                UnicodeString why;
                if (const int err = CopyFileAtomically(viqErr, projectErr, &why))
                    BuildErrorText += "\n" + CopyFailureText(viqErr, projectErr, err, why);
                else
                    BuildErrorText += "\nthe errors are listed in " + projectErr;
            }
            result = count;
        }
    }

    // The report speaks of the ROM image beside it: a run without errors
    // whose image did not arrive whole gets none. A run with errors reports
    // them.
    bool report = ran && result != 0;
    bool success = false;
    UnicodeString flashError;
    const UnicodeString flashPath = ChangeFileExt(ProjectRomPath, ".flash");
    if (ran && result == 0) {
        // Copied whole or not at all: a cut image must never be offered as
        // this build's ROM. The toolchain writes it as a file: a link in its
        // place (to another project's image, a device) is refused.
        int copyError = 0;
        UnicodeString copyWhy;
        const bool romThere = EntryExists(ToolchainRomPath);
        const bool copied = romThere && (ToolchainRomPath == ProjectRomPath ||
                                         (copyError = CopyFileAtomically(ToolchainRomPath, ProjectRomPath, &copyWhy)) == 0);
        if (copied) {
            BuildStep("ROM saved");
            checksum = RomFileChecksum(ProjectRomPath);
            report = true;
        }
        if (!copied) {
            // A run without errors that left no image is no success; an old
            // flash image beside the project would not match either.
            RemoveFile(flashPath);
            checksum = 0xFFFF;
            BuildErrorText = romThere ? CopyFailureText(ToolchainRomPath, ProjectRomPath, copyError, copyWhy)
                                      : UnicodeString("ROM image not produced");
        } else if (!SectTab.WriteFlashImage(flashPath)) {
            // A flash body's ROM image and flash image go to the chip
            // together: a ROM without its flash image is no build, and no
            // report speaks of it.
            flashError = SectTab.LastError;
            RemoveFile(ProjectRomPath);
            RemoveFile(flashPath);
            checksum = 0xFFFF;
            report = false;
        } else {
            BuildStep("flash image saved");
            success = true;
        }
    }

    Project.RomChecksum = checksum;
    if (ToolchainRomPath != ProjectRomPath)
        RemoveFile(ToolchainRomPath);
    // Either shape of the run may have left its image.
    RemoveRunRoms(ToolchainFolder);
    if (ChangeFileExt(QxCodePath, ".rom") != ProjectRomPath)
        RemoveFile(ChangeFileExt(QxCodePath, ".rom"));
    RemoveFile(QxCodePath);
    const UnicodeString text = ChecksumText(checksum);
    edChkSum->setText(QString::fromStdString(text));
    SetStatusText(0, text);
    edRomPathChange();

    // The report is on disk before the outcome is shown: a copy ended while
    // the box is up leaves this build's report beside this build's ROM.
    UnicodeString reportError;
    if (report) {
        // The report shows the window's tool texts, which its layer cannot see.
        ConfirmEnv.ToolName = ToolName;
        ConfirmEnv.ToolVersion = ToolVersion;
        const UnicodeString reportPath = ChangeFileExt(path, ".htm");
        // A report that cannot be written (something put at its name) is
        // said with the outcome, which stands.
        try {
            if (IsBriskBuild) {
                ConfirmFileBrisk.ErrorCount = result;
                ConfirmFileBrisk.Save(reportPath);
            } else {
                ConfirmFile.ErrorCount = result;
                ConfirmFile.Save(reportPath);
            }
            BuildStep("report saved");
        } catch (const std::exception& e) {
            reportError = e.what();
        }
    }
    const UnicodeString outcome = success ? ProjectRomPath + " has been saved !"
                                          : (flashError.empty() ? BuildErrorText : flashError);
    if (success && reportError.empty())
        ShowInfo(outcome);
    else
        ShowError(reportError.empty() ? outcome : outcome + "\n" + reportError);
}
