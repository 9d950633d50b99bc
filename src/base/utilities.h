#pragma once
// Free helpers of the base library: number parsing and formatting, project
// paths, and listing, copying and deleting files.
//
// Paths in memory are native ("/"). The stored forms that project files hold
// ("..\c\x.wav") keep the "\" of files written on the other system; the two
// relative-path functions are the boundary that converts between them.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ansistr.h"
#include "base/fileversion.h"
#include "base/wow64.h"

// ---- numbers and texts --------------------------------------------------

bool IsDecimalText(const UnicodeString& text);
bool IsFloatText(const UnicodeString& text);
bool IsHexText(const UnicodeString& text);
// -1 for the empty text or any non-hex character; a leading "0x" is skipped;
// longer texts keep the low 32 bits (so "ffffffff" is -1 as well).
int HexToInt(const UnicodeString& text);
// "0x1F", "1Fh" and their upper-case forms; -1 for anything else.
int HexAffixToInt(const UnicodeString& text);
// The one number parser: decimal digits, else bare hex digits, else a 0x / h
// affix. -1 for every invalid text, including a decimal text beyond 32 bits.
int StrToIntAuto(const UnicodeString& text);
// "1,234,567"; "-1,234".
UnicodeString FormatThousands(int value);
// "#RRGGBB" (first character not examined) -> 0x00BBGGRR; 0xFFFFFF otherwise.
uint32_t ParseHtmlColor(const AnsiString& text);
// Removes one pair of surrounding double quotes in place; returns a copy.
UnicodeString StripQuotes(UnicodeString& text);
void SwapBytes16(uint16_t& value);
// Copies the text and a terminating NUL into a buffer of bufferSize bytes,
// cutting the text when it does not fit. False when it was cut.
bool AnsiStringToBuffer(char* buffer, size_t bufferSize, const AnsiString& text);
// Appends every line of source to dest; returns the source's line count.
int CopyStrings(std::vector<UnicodeString>& dest, const std::vector<UnicodeString>& source);

// ---- paths and files ----------------------------------------------------

// The absolute native path of a stored path relative to the folder of the
// base file. The stored path may use "\" or "/"; a path that begins with "/",
// "\" or a drive letter is absolute and comes back unchanged (separators
// made native for the first two).
UnicodeString ExpandRelativePath(const UnicodeString& baseFile, const UnicodeString& stored);
// The stored form of target relative to the base's folder (".\s\x.wav",
// "..\c\x.wav", with "\"), or the target unchanged when nothing is shared.
// Names are compared as the file system does: case-sensitively.
UnicodeString MakeRelativePath(const UnicodeString& base, const UnicodeString& target);

// Low 32 bits of the file's size; -1 when it cannot be queried.
int GetFileSizeByName(const UnicodeString& path);
// False when source does not exist; otherwise copies it over dest.
bool CopyFileIfExists(const UnicodeString& source, const UnicodeString& dest);

// Attribute bits of a directory entry as the listing functions see them.
// Every entry that is not a directory counts as a file with the archive bit;
// a symbolic link is such a file (it is never followed).
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 511;

// True when name matches mask: "*" and "?" wildcards, letter case ignored,
// "*.*" matching every name (with or without a dot).
bool MatchFileMask(const UnicodeString& name, const UnicodeString& mask);

// pattern = folder + "/" + mask. Clears list, adds folder + "/" + name of every
// matching entry whose attributes share a bit with attrMask; returns the count.
int FindFiles(const UnicodeString& pattern, std::vector<UnicodeString>& list, int attrMask);
// Clears list, adds the matching files of the pattern's folder, then those of
// every subfolder (recursively, same mask); full paths; returns the count.
int FindFilesRecursive(const UnicodeString& pattern, std::vector<UnicodeString>& list);
// Empties a temporary, work or build folder (its path must contain "/TMP",
// "/TEMP" or "/BUILD" in any case); the folder itself stays. Symbolic links
// are removed, never followed: a folder that is itself a link is left alone.
void DeleteFolderTree(const UnicodeString& folder);
// Empties the folder behind an open descriptor the same way (no guard: the
// caller opened that folder for the purpose).
void EmptyOpenFolder(int folderFd);
// Makes sure folder is a real folder of this user, creating it (mode 0700,
// with missing parents) when missing. A symbolic link at its name is
// removed, never followed, and a new folder made. False with a readable
// reason when something else is there or the folder belongs to another user.
bool EnsurePrivateFolder(const UnicodeString& folder, UnicodeString& error);

// ---- reading files of our own folders ------------------------------------
// The program folder and the settings store are shared with other programs
// and other users: what lies there is read like any outside input.

// How links at the file's own name are met: a file the program (or its
// toolchain) made is never a link, so one planted there is refused; a file
// laid out with the program folder may be one.
enum class TLinks { Refuse, Follow };
// The largest file CopyFileAtomically copies unless told otherwise: far
// above any ROM image, error list or report source of ours.
constexpr size_t MaxCopiedFileBytes = size_t(64) << 20;
// Reads the whole file at path when it is a regular file of at most maxBytes.
// A FIFO, device, socket or folder at the name is refused without a wait
// (the name is opened without blocking, and only a regular file is read);
// so is a link there with TLinks::Refuse, and a file larger than maxBytes,
// before anything of it is read. 0, or an errno (ENOENT when nothing is
// there, ELOOP for a link, EINVAL for what is no regular file, EFBIG when
// too large), with the reason in *why ("it is a link, not a file",
// "it is a pipe, not a regular file", ...).
int ReadSmallFile(const UnicodeString& path, std::string& bytes, size_t maxBytes, TLinks links,
                  UnicodeString* why = nullptr);
// "cannot read the file "<path>" : <reason>" for a failed ReadSmallFile.
UnicodeString ReadFailureText(const UnicodeString& path, const UnicodeString& why);

// ---- saves ----------------------------------------------------------------
// A save writes a temporary file beside its target and renames it over the
// target, so a failed save never costs the previous file.

// The file a save to path replaces: path itself, or, when path is a
// symbolic link, the file it finally points to (the link stays a link).
UnicodeString SaveTargetOf(const UnicodeString& path);
// Why a save to path must not replace target (SaveTargetOf(path)): a save
// replaces only a regular file, or makes a new one; a pipe, device or folder
// at the target stays what it is. Empty when the save may go on.
UnicodeString SaveTargetRefusal(const UnicodeString& path, const UnicodeString& target);
// Creates the temporary file tempPath for a save of target: exclusively and
// without following a link at that name, and with the target's mode from the
// start (the mode of a new file when there is no target), open for reading
// and writing. The descriptor, or
// -1 with errno set.
int CreateSaveTempFile(const UnicodeString& tempPath, const UnicodeString& target);
// Renames the temporary file over target and flushes the folder, so that
// the saved file survives a power cut. 0, or the errno of the rename.
int CommitSaveTempFile(const UnicodeString& tempPath, const UnicodeString& target);
// The longest file name (not path) the folders we write into take.
constexpr size_t MaxFileNameBytes = 255;
// The first bytes of a file name, at most max of them, never cutting a
// UTF-8 character: for names we derive from the user's, so that a name of
// the longest legal length still gives legal names.
std::string CutFileName(const std::string& name, size_t max);

// The temporary file of this process's attempt for a save of target, beside
// it: "<target>.~<pid>.<attempt>". A file name of the longest lengths the
// file system allows is cut so that the temporary name stays within that
// length (a name that long can still be saved).
UnicodeString SaveTempName(const UnicodeString& target, int attempt);
// The writer's pid when entry (a file name in target's folder) is one of
// the temporary names above for targetName (a file name); -1 otherwise.
// With bareAllowed "<target>.~<pid>" counts too.
long SaveTempOwner(const std::string& entry, const std::string& targetName, bool bareAllowed);
// Removes the temporary files ("<target>.~<pid>" or "<target>.~<pid>.<n>")
// that saves killed before their rename left beside target; those of a
// process still running stay.
void RemoveStaleSaveTemps(const UnicodeString& target);
// Writes bytes as the whole new content of path through a temporary file
// beside it (see above), then removes stale ones. 0, or the errno of the
// failure (the previous file is then unchanged); a target that is no regular
// file gives EINVAL, with SaveTargetRefusal's text in *why when given.
int WriteFileAtomically(const UnicodeString& path, const std::string& bytes, UnicodeString* why = nullptr);
// Copies the file from over to the same way: the copy at to is whole or the
// file there is left as it was. from is read as ReadSmallFile reads a file
// of ours (no link followed, at most maxBytes). 0, or the errno of the
// failure, with its reason in *why when given.
int CopyFileAtomically(const UnicodeString& from, const UnicodeString& to, UnicodeString* why = nullptr,
                       size_t maxBytes = MaxCopiedFileBytes);
// The last matching entry (full path) after a case-insensitive sort; "" when none.
UnicodeString GetLastFileInFolder(const UnicodeString& pattern);

// "a.b.c.d" -> 0xaabbccdd (low 8 bits of each part); 0 when not of that form.
uint32_t VersionTextToInt(const UnicodeString& text);
