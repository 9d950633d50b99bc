#pragma once
// The process-wide names of the application and its edition. They live in the
// base library because the message map (text column) and the registry
// functions (company key) read them; the start-up sets them once.
#include <string>

#include "base/ansistr.h"

enum class TEdition { Normal = 0, Brisk = 1 };

extern UnicodeString AppTitle;   // message-box caption and registry section of the app's settings
extern UnicodeString CompanyKey; // key below HKEY_CURRENT_USER\Software for the app's settings
extern UnicodeString ProjectExt; // extension forced on project files
extern UnicodeString AppDir;     // program folder with a trailing "/"
extern UnicodeString WriterName;
extern AnsiString ToolchainDir;
extern AnsiString ToolchainExe;
extern AnsiString ToolchainCExe;
extern AnsiString RightsNotice;
extern bool IsBriskBuild;

// The program folder as one name, whatever path (a link, "..") it was
// reached by: the locks that copies started from one folder share are
// named after it.
std::string AppDirKey();

// True when the executable's file name (without folder) names the Brisk
// edition: "Q7_BRISK.EXE", or "Q7_BRISK" since executables here carry no
// extension, in any letter case.
bool IsBriskExecutableName(const std::string& fileName);

// Applies the edition rule once: sets IsBriskBuild, AppTitle and CompanyKey.
void ApplyEditionRule(const std::string& exePath);

// Restores every name to its initial value (start-up and tests).
void ResetAppNames();
