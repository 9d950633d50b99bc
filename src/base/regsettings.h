#pragma once
// The program's settings in the per-user registry store, and the starting of
// external programs.
//
// Every value is addressed by a section (a "\"-separated key path) and a
// value path; subkeys in the value path move into the section (see
// SplitRegistryPath). The application's own settings live below
// HKEY_CURRENT_USER\Software\<CompanyKey>, the mailboxes shared with the
// maker's programs below HKEY_CURRENT_USER\Software\Corvex. A missing key or
// value reads as the default; a write that fails raises an Exception.
#include <string>
#include <vector>

#include "base/ansistr.h"

// When Name holds a "\" after its first character, the text before its last
// "\" is appended to Section (with a "\" in between) and Name keeps the rest.
void SplitRegistryPath(UnicodeString& Section, UnicodeString& Name);

UnicodeString RegReadAppString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Default);
void RegWriteAppString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Value);
// A value stored as text is read as a decimal number (the default when it is none).
int RegReadAppInt(const UnicodeString& Section, const UnicodeString& Name, int Default);
// A value that exists as text stays text and gets the decimal text.
void RegWriteAppInt(const UnicodeString& Section, const UnicodeString& Name, int Value);
// Deletes the subkey Section\Name with everything below it.
void RegEraseAppSection(const UnicodeString& Section, const UnicodeString& Name);

UnicodeString RegReadMakerString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Default);
void RegWriteMakerString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Value);
int RegReadMakerInt(const UnicodeString& Section, const UnicodeString& Name, int Default);
void RegWriteMakerInt(const UnicodeString& Section, const UnicodeString& Name, int Value);
void RegDeleteMakerValue(const UnicodeString& Section, const UnicodeString& Name);
// The names of the values in a section under the maker's key.
std::vector<std::string> RegMakerValueNames(const UnicodeString& Section);

// As RegReadAppInt below HKEY_CURRENT_USER\Software\<RootKey>.
int RegReadInt(const UnicodeString& RootKey, const UnicodeString& Section, const UnicodeString& Name, int Default);

// The exit code reported for a program that was not waited for.
constexpr int STILL_ACTIVE_EXIT_CODE = 259;

// Starts a program. Program may be given in double quotes and in its
// stored Windows form ("VIQA\vresm.exe"); it is mapped to the executable here.
// Args is split into arguments at blanks outside double quotes, the quotes
// being removed; no shell is involved. With Wait the call returns when the
// program has ended, without a time limit. Hidden has no meaning here.
// False when the program cannot be started. A program path with a double
// quote inside, or a line break in either text, raises an Exception.
bool RunProgram(const UnicodeString& Program, const UnicodeString& Args, bool Wait, bool Hidden);
// As RunProgram; ExitCode gets the program's exit code (-1 when it has
// none), or STILL_ACTIVE_EXIT_CODE when not waiting.
bool RunProgramEx(const UnicodeString& Program, const UnicodeString& Args, int& ExitCode, bool Hidden, bool Wait);

// As RunProgramEx with Wait, but waiting at most TimeoutMs milliseconds: a
// program still running then is ended together with everything it started,
// and TimedOut is set (ExitCode -1).
bool RunProgramFor(const UnicodeString& Program, const UnicodeString& Args, int TimeoutMs, int& ExitCode,
                   bool& TimedOut);

// Hands a text to another of the maker's programs: false when the program
// file does not exist. Otherwise writes "Caller", "Caller-Open" and
// "Call-Time" in the application section named after the program's file
// name up to its first "." and starts the program with the text as its
// arguments, not waiting. There are no windows to look up here, so the
// program is always started and "Call-Time" is left empty. False when the
// program cannot be started.
bool CallSiblingProgram(const UnicodeString& Program, const UnicodeString& Text);

// A path in double quotes, for building an argument text. A path that holds
// a double quote or a line break raises an Exception instead of turning
// into extra arguments.
UnicodeString QuotePath(const UnicodeString& Path);

// The arguments of an argument text, as RunProgram splits them.
std::vector<std::string> SplitArgumentText(const UnicodeString& Args);
