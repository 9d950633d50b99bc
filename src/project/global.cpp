#include "project/global.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/appnames.h"
#include "base/cfgprofile.h"
#include "base/msgmap.h"
#include "base/textutil.h"
#include "base/utilities.h"
#include "kl63_version.h"
#include "project/awproject.h"
#include "project/projectfile.h"
#include "project/section.h"

TGlobal Global;

TStartupErrorHandler StartupErrorHandler;

namespace {

AnsiString MapText(const char* key)
{
    // find(): a missing key gives the empty text without entering the map.
    const auto it = MsgMap.Texts.find(key);
    return it != MsgMap.Texts.end() ? it->second : AnsiString();
}

UnicodeString OwnExecutablePath()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? UnicodeString() : exe.string();
}

void ShowStartupError(const UnicodeString& text)
{
    if (StartupErrorHandler)
        StartupErrorHandler(text, AppTitle);
    else
        std::cerr << AppTitle << ": " << text << '\n';
}

} // namespace

TGlobal::TGlobal() = default;

bool TGlobal::Start(const UnicodeString& exePath)
{
    // A second start (tests) begins from the names a fresh process has.
    ResetAppNames();
    TerminateRequested = false;

    const UnicodeString exe = exePath.empty() ? OwnExecutablePath() : exePath;
    Version = KL63_VERSION_STRING;
    const auto slash = exe.find_last_of('/');
    AppDir = slash == UnicodeString::npos ? UnicodeString("./") : exe.substr(0, slash + 1);
    ::AppDir = AppDir;

    ApplyEditionRule(exe);

    if (!MsgMap.Load(AppDir + "SYS/MsgMap.bin")) {
        TerminateRequested = true;
        ShowStartupError(kMsgMapMissingText);
        return false;
    }

    AppTitle = MapText("apname");
    CompanyKey = MapText("company");
    ProjectExt = MapText("project.ext");

    InitCodecNames();
    ProjectFile.LoadRootName();
    Project.ResetDefaults();

    PrepareWorkFolder();
    return true;
}

void TGlobal::PrepareWorkFolder()
{
    // A second start (tests) lets go of the folder of the first.
    if (WorkFolderLock_ >= 0)
        ::close(WorkFolderLock_);
    WorkFolderLock_ = -1;

    // TEMP must be our own real folder: a link planted at its name is
    // removed, never followed, so emptying it can only touch our own files.
    const UnicodeString temp = AppDir + "TEMP";
    UnicodeString error;
    if (!EnsurePrivateFolder(temp, error)) {
        ShowStartupError(error);
        return;
    }
    const int fd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // Every running copy holds a shared lock on the folder while it runs.
    // Work files of an earlier run are deleted only when no other copy
    // holds one: another copy's sections still use theirs.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        EmptyOpenFolder(fd);
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return;
    }
    WorkFolderLock_ = fd;
}

bool TGlobal::RemoveWorkFolders(const UnicodeString& tmpFolder)
{
    int fd = WorkFolderLock_;
    WorkFolderLock_ = -1;
    if (fd < 0 && !AppDir.empty())
        fd = ::open((AppDir + "TEMP").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Every running copy holds a shared lock on TEMP: only the last one to
    // end gets it to itself, and only it may take the folders away. (A copy
    // that fails here has lost its own hold; it is ending anyway.)
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    std::error_code ec;
    for (UnicodeString folder : {tmpFolder, AppDir.empty() ? UnicodeString() : UnicodeString(AppDir + "TEMP/")}) {
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (folder.empty())
            continue;
        DeleteFolderTree(folder);
        std::filesystem::remove(folder, ec);
    }
    if (fd >= 0)
        ::close(fd);
    return true;
}

void TGlobal::LoadCfgProfile()
{
    CfgProfile.Load(AppDir + (IsBriskBuild ? "Q7_Brisk.pro" : "kL63Cfg.pro"));
}

UnicodeString TGlobal::LanguageIdOfLocale(const UnicodeString& locale)
{
    // "ll_TT.codeset@modifier": only language and territory count.
    const UnicodeString name = locale.substr(0, locale.find_first_of(".@"));
    const auto bar = name.find('_');
    const UnicodeString language = textutil::LowerCase(name.substr(0, bar));
    const UnicodeString territory = bar == UnicodeString::npos ? UnicodeString() : textutil::UpperCase(name.substr(bar + 1));
    if (language == "zh") {
        if (territory == "TW") return "0404";
        if (territory == "HK") return "0C04";
        if (territory == "MO") return "1404";
        if (territory == "SG") return "1004";
        return "0804";
    }
    if (language == "en") {
        if (territory == "GB") return "0809";
        if (territory == "AU") return "0C09";
        if (territory == "CA") return "1009";
        return "0409";
    }
    return UnicodeString();
}

UnicodeString TGlobal::GetInstallLanguage() const
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return LanguageIdOfLocale(value);
    }
    return UnicodeString();
}

bool StartApplication(const UnicodeString& exePath) { return Global.Start(exePath); }
