#pragma once
// The chip body settings of the open project (part number, body text, IO
// count, external flash size, chip memory size, project path) and the load
// and save of the project options, which live in the current coder.
#include <array>
#include <cstdint>
#include <vector>

#include "base/ansistr.h"
#include "project/header.h"

class TTreeStream;

// Display texts the window leaves for the confirmation report before a build:
// 0 body, 1 play mode, 2 key pattern, 3 volume, 4 low-voltage reset, 5 package.
using TCodeInfo = std::array<AnsiString, 6>;

class TProject {
public:
    // Empty texts, the defaults, and the memory size of the default part.
    TProject();

    AnsiString PartNo;           // "Q7TR41K", "Q7TR42K" or "Q7TR4HK"
    AnsiString Body;             // body display text; Brisk edition: the part key
    TIoCount IoCount = 4;        // 4 or 8
    int32_t FlashSize = 0;       // external serial flash in Mbit; 0 = none
    int32_t MemorySize = 0;      // chip memory in bytes
    UnicodeString FilePath;      // full path of the project file
    TCodeInfo CodeInfo;
    int32_t RomChecksum = 0xFFFF; // 16-bit byte sum of the last ROM image; 0xFFFF = none
    UnicodeString LastError;     // text of a failed options load or save
    int32_t FileVersion = 0;     // version of the last loaded project file
    int32_t DebounceMs = 0;      // debounce time in ms, left by the window for a build
    int32_t PwmDac = 0;          // non-zero when the voice output is PWM-DAC

    // Part number, body, IO count and flash size of the default part. The
    // memory size stays as it is.
    void ResetDefaults();
    // Stores the part number and, for a known part, its memory size (exact
    // comparison); an unknown part keeps the previous memory size.
    void SetPartNo(const AnsiString& part);
    // Stores the body text and derives the IO count (and in the Brisk
    // edition the flash size) from it. A text that gives no usable numbers
    // means 4 IO pins and no flash.
    void SetBody(const AnsiString& body);

    // Reads the child "Options" of node into the current coder's options; a
    // missing node or key gives the default. False (reason in LastError) when
    // there is no current coder or a stored number cannot be read; the
    // options are then left unchanged.
    bool LoadOptions(TTreeStream* node);
    // Writes the current coder's options into the child "Options" of node,
    // creating what is missing. False (reason in LastError) without a current
    // coder.
    bool SaveOptions(TTreeStream* node);

    // Memory sizes of the three parts.
    static constexpr int32_t MemorySizeQ7TR4HK = 0x10000;
    static constexpr int32_t MemorySizeQ7TR41K = 0x20000;
    static constexpr int32_t MemorySizeQ7TR42K = 0x40000;
    // The largest flash size taken from a part key: its size in bytes
    // (Mbit * 1024 * 1024 / 8) and the intermediate product stay in 32 bits.
    static constexpr int32_t MaxFlashSize = 2047;
};

// The chip body settings of the open project.
extern TProject Project;

// The chip bodies the running edition offers, in the order of its body list:
// message-map keys "partno.<part>_<n>IO", with "_<m>M" for a body with
// external flash.
const std::vector<AnsiString>& EditionBodyKeys();
// The part number a body key names: the 7 characters after "partno.".
AnsiString PartNoOfBodyKey(const AnsiString& key);
// True when part is the part number of a body of either edition. Only such a
// part number may reach the writer programs' command lines.
bool IsChipPartNo(const AnsiString& part);
// True when a project's part number and body text name one of the edition's
// bodies: the part of one of its keys and, in the Brisk edition, whose body
// text is the key itself, a key of that very part.
bool IsEditionBody(const AnsiString& part, const AnsiString& body);
