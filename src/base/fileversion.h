#pragma once
// Version numbers of executables. Our programs carry their version in an ELF
// note (name "kL63", type 1, four 32-bit numbers major, minor, patch, tweak);
// a file without that note has no version.
#include <cstdint>

#include "base/ansistr.h"

// The 52-byte fixed version record: only the version words are filled in
// from the note; the signature and structure version mark a valid record.
struct TFixedFileInfo {
    uint32_t dwSignature = 0;
    uint32_t dwStrucVersion = 0;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(TFixedFileInfo) == 52);

// False when the file cannot be read or carries no version note.
bool GetFixedFileInfo(const UnicodeString& path, TFixedFileInfo& info);
// "%d.%d.%d.%d" of the file's version; "0.0.0.0" when it has none.
UnicodeString GetFileVersionString(const UnicodeString& path);
