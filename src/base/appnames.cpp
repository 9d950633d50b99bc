#include "base/appnames.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include "base/textutil.h"

UnicodeString AppTitle = "kL63WCompiler";
UnicodeString CompanyKey = "ostrelinc";
UnicodeString ProjectExt;
UnicodeString AppDir;
UnicodeString WriterName = "Ferrow";
AnsiString ToolchainDir = "VIQA";
AnsiString ToolchainExe = "VIQA";
AnsiString ToolchainCExe = "VIQAC";
AnsiString RightsNotice;
bool IsBriskBuild = false;

bool IsBriskExecutableName(const std::string& fileName) {
    std::string up = textutil::UpperCase(fileName);
    return up == "Q7_BRISK.EXE" || up == "Q7_BRISK";
}

void ApplyEditionRule(const std::string& exePath) {
    auto slash = exePath.find_last_of('/');
    std::string name = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
    IsBriskBuild = IsBriskExecutableName(name);
    AppTitle = IsBriskBuild ? "Q7Brisk" : "kL63WCompiler";
    CompanyKey = IsBriskBuild ? "Corvex" : "ostrelinc";
}

void ResetAppNames() {
    AppTitle = "kL63WCompiler";
    CompanyKey = "ostrelinc";
    ProjectExt.clear();
    AppDir.clear();
    WriterName = "Ferrow";
    ToolchainDir = "VIQA";
    ToolchainExe = "VIQA";
    ToolchainCExe = "VIQAC";
    RightsNotice.clear();
    IsBriskBuild = false;
}

std::string AppDirKey()
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::path(AppDir), ec);
    if (ec)
        folder = AppDir;
    return std::to_string(std::hash<std::string>{}(folder.lexically_normal().string()));
}
