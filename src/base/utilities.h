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
// The same reader for a file of which only the beginning matters (another
// program's long listing): a regular file larger than maxBytes is not
// refused, its first maxBytes are read and *fullSize tells its size. What
// is no regular file, or a link with TLinks::Refuse, is refused as above.
int ReadFileHead(const UnicodeString& path, std::string& bytes, size_t maxBytes, TLinks links,
                 uint64_t* fullSize = nullptr, UnicodeString* why = nullptr);
// Why what stands at path is not a regular file to read ("it is a pipe, not
// a regular file", "it is a link, not a file" with TLinks::Refuse); empty
// for a regular file and for nothing at all. Looks without opening it.
UnicodeString NotRegularFileReason(const UnicodeString& path, TLinks links);

// What stands at a name, to tell later whether it still holds the same: its
// kind, size, modification time and a digest of its bytes (of a regular
// file up to MaxCopiedFileBytes; a larger one is told by size and time).
struct TFileFingerprint {
    enum class TKind { None, File, Link, Other };
    TKind kind = TKind::None;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool digested = false;
    uint64_t digest = 0;
    std::string linkText; // what a link says it points to
    bool operator==(const TFileFingerprint&) const = default;
};
// The fingerprint of what stands at path now, read as ReadSmallFile reads
// (never waiting on a pipe): a link at the name is followed with
// TLinks::Follow, else it is taken as the link it is.
TFileFingerprint FingerprintOf(const UnicodeString& path, TLinks links);

// ---- saves ----------------------------------------------------------------
// Every file the program writes (beside the user's project and in its own
// folders) is written by one writer: a temporary file in the same folder,
// put in place whole by a rename, so a failed or killed save never costs
// the previous file and never leaves a cut one. The file at the name is
// never opened: a pipe there cannot hold the writer, a hard link's other
// names keep what they held, and what is not a regular file (a pipe, a
// device, a folder) stays and is an error naming it.

// What a save does with a symbolic link at the name it writes.
enum class TLinkAtName {
    // An error naming it: the program made the file, so a link there was
    // put there by someone else, and neither it nor what it points to is
    // touched.
    Refuse,
    // The saved file takes the link's place; what it pointed to stays as
    // it was.
    Replace,
    // The file the link finally points to is replaced and the link stays:
    // for the project file the user chose, after a question naming it.
    WriteTarget,
};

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

// Why a save to path must not go on, as TFileSave sees it before it writes
// and again before its rename: empty when it may.
UnicodeString SaveRefusal(const UnicodeString& path, TLinkAtName links);

// One save of a whole file, for writers that produce it piece by piece:
// Begin, Write as often as needed, Commit. A save that is not committed
// (an error, an exception on the way) leaves the previous file as it was
// and takes its temporary file with it.
class TFileSave {
public:
    TFileSave() = default;
    ~TFileSave();
    TFileSave(const TFileSave&) = delete;
    TFileSave& operator=(const TFileSave&) = delete;

    // Looks at what stands at path and creates the temporary file. 0, or an
    // errno: ELOOP for a link with TLinkAtName::Refuse, EINVAL for what is
    // no regular file (the reason in *why), else the creation's.
    int Begin(const UnicodeString& path, TLinkAtName links, UnicodeString* why = nullptr);
    // The temporary file, open for reading and writing; -1 before Begin.
    int Fd() const { return fd_; }
    // Appends bytes. 0, or the errno of the write.
    int Write(const void* data, size_t size);
    // Flushes the temporary file, looks at the name once more and renames
    // the file into place (stale temporary files of killed saves are the
    // caller's to remove). 0, or an errno (with the reason in *why when the
    // name no longer takes the file); the previous file is then unchanged.
    int Commit(UnicodeString* why = nullptr);
    // Gives the save up: the temporary file goes.
    void Abandon();
    // The file the save replaces (path, or a link's final target).
    const UnicodeString& Target() const { return target_; }

private:
    UnicodeString path_;
    UnicodeString target_;
    UnicodeString temp_;
    TLinkAtName links_ = TLinkAtName::Refuse;
    int fd_ = -1;
};

// Writes bytes as the whole new content of path with TFileSave, then
// removes stale temporary files. 0, or the errno of the failure (the
// previous file is then unchanged), with the reason in *why when given.
int WriteFileAtomically(const UnicodeString& path, const std::string& bytes, UnicodeString* why = nullptr,
                        TLinkAtName links = TLinkAtName::Refuse);
// "Cannot write file "<path>". <Reason>" for a failed save, the reason
// from errno when the writer gave none.
UnicodeString WriteFailureText(const UnicodeString& path, int err, const UnicodeString& why);
// Copies the file from over to the same way: the copy at to is whole or the
// file there is left as it was, and a link at to is refused. from is read
// as ReadSmallFile reads a file of ours (no link followed, at most
// maxBytes). 0, or the errno of the failure, with its reason in *why when
// given.
int CopyFileAtomically(const UnicodeString& from, const UnicodeString& to, UnicodeString* why = nullptr,
                       size_t maxBytes = MaxCopiedFileBytes);
// The last matching entry (full path) after a case-insensitive sort; "" when none.
UnicodeString GetLastFileInFolder(const UnicodeString& pattern);

// "a.b.c.d" -> 0xaabbccdd (low 8 bits of each part); 0 when not of that form.
uint32_t VersionTextToInt(const UnicodeString& text);
