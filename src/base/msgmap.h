#pragma once
// The message map: the edition's display texts and settings by key, read at
// start from a scrambled CSV file beside the program.
#include <map>
#include <string>

#include "base/ansistr.h"
#include "base/csvprofile.h"

class TMsgMap : public TCsvTable {
public:
    // The running edition's texts. Reading a key that is not here with
    // operator[] adds it with an empty text; callers rely on that (a missing
    // key is never an error).
    std::map<AnsiString, AnsiString> Texts;

    // Loads the file: a name ending in ".bin" is unscrambled first, any other
    // file is read as plain CSV text. The key column is "id", the text column
    // "corvex" in the Brisk edition and "ostrelinc" otherwise. On failure the
    // map is left as it was and LastError says why.
    bool Load(const UnicodeString& path);

    // The key of the first entry (in key order) whose text is exactly `text`;
    // throws Exception when none has it.
    AnsiString GetID(const AnsiString& text) const;

    // Size of the scrambling key block at the head of a ".bin" file.
    static constexpr size_t KeyBlockSize = 99;
    // Turns the bytes of a ".bin" file into the CSV text; false when the file
    // is too short to hold the key block.
    static bool Unscramble(const std::string& fileBytes, std::string& text);
};

// The one message map of the program.
extern TMsgMap MsgMap;
