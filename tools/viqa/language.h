#pragma once
// The words of the chip program language that VIQA accepts, in one place:
// section markers and their order, part numbers, option keys with the form
// of their values, codec words, input-map and output-state names, and the
// built-in statements. The checker (checker.cpp) holds only the structure of
// the language; anything the generator starts to write that is a new word
// rather than a new construct is added here.
#include <cstdint>
#include <string>
#include <vector>

namespace viqa {

// The bytes counted for the program code when the voices are fitted into the
// chip's memory: the workbench counts the same figure in its usage display,
// so both sides agree on what fits.
constexpr uint32_t CodeSizeEstimate = 8000;

// ---- sections ---------------------------------------------------------------

enum class TSection { Body, Option, File, Input, Output, Macro, Path, Count };

struct TSectionInfo {
    TSection id;
    const char* marker; // as the generator spells it
    bool required;
};

// In the order the sections must appear.
const std::vector<TSectionInfo>& Sections();
// The section of a marker line (trimmed, letter case ignored); false for an
// unknown marker.
bool FindSection(const std::string& marker, TSection& id);
const char* SectionMarker(TSection id);

// ---- body -------------------------------------------------------------------

// The memory size in bytes of a part number; 0 for an unknown part.
uint32_t PartMemorySize(const std::string& part);
std::string KnownParts(); // "Q7TR41K, Q7TR42K, Q7TR4HK"

// ---- options ----------------------------------------------------------------

// Checks the value of an option key (letter case of the key ignored). False
// for an unknown key (known = false) or a bad value, with the reason in why.
bool CheckOptionValue(const std::string& key, const std::string& value, bool& known, std::string& why);
// The pins a ForcedPin or SpiFlash value may name: p00 .. p07.
bool IsPinName(const std::string& text);

// ---- voices -----------------------------------------------------------------

// The codec index of the project (the section codec numbering) of a codec
// word of the voice list, letter case ignored; -1 for an unknown word.
int CodecOfWord(const std::string& word);
// True for a rate of the play-rate table.
bool IsPlayRate(long long rate);
std::string PlayRateList(); // "4688, 5859, ..."

// ---- inputs and outputs -----------------------------------------------------

// "EnTG", "disTG", "HR<n>", "HI<n>" (letter case ignored).
bool IsInputMapName(const std::string& name);
// "HR<n>" or "HI<n>": the input maps a statement must find a line for.
bool IsHoldInputMapName(const std::string& name);
// The entry that disables an input in an input line.
bool IsDisabledEntry(const std::string& entry);
// "OS_" and hexadecimal digits.
bool IsOutputStateName(const std::string& name);
bool IsDefaultOutputName(const std::string& name); // "DOV"
bool IsDefaultOutputToken(const std::string& token); // "0", "1"
bool IsOutputStateToken(const std::string& token);   // 0 1 Hz HzX2 Dyna STH STL

// ---- statements ---------------------------------------------------------------

struct TBuiltinCall {
    const char* name;
    int minArgs;
    int maxArgs;
    bool voice;     // first argument is a voice label, second a play rate
    bool flash;     // plays a voice of the external flash
};
// Built-ins called with an argument list: PlayW(V1,9375), Delay(100) ...
const TBuiltinCall* FindBuiltinCall(const std::string& name);
// Built-ins written as a bare word statement: Stop ; waitv ; EnTG ; ...
bool IsBuiltinWord(const std::string& name);
// Words that may stand before "++" or "--" without being declared: Vol.
bool IsBuiltinCounter(const std::string& name);
// Reserved words of the language (letter case ignored).
bool IsKeyword(const std::string& name);
// The time suffixes a number may carry: delay(4ms).
bool IsNumberSuffix(const std::string& suffix);

// The prefixes by which macros reach the program's symbols.
constexpr const char* LabelRefPrefix = "QX_FG_";
constexpr const char* ConstRefPrefix = "_CONST_";

// Entry points the runtime calls.
const std::vector<std::string>& RequiredProcedures();
// The entry point of host programs (those with a Protocol option).
constexpr const char* HostEntryProcedure = "ProtocolHandler";

// ASCII lower case: the language ignores letter case in names.
std::string Lower(const std::string& s);

} // namespace viqa
