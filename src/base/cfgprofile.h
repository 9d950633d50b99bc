#pragma once
// The UI profile: "key = value" settings beside the program, holding the main
// window's placement and state and the list column widths.
#include <cstdint>
#include <map>

#include "base/ansistr.h"

// One setting: a text, or (with an empty text) a number.
struct TVarItem {
    TVarItem() = default;
    explicit TVarItem(const UnicodeString& t, int32_t n = 0) : text(t), number(n) {}
    UnicodeString text;
    int32_t number = 0;
};

class TCfgProfile {
public:
    // Replaces every entry by the file's; a missing file leaves the profile
    // empty and not loaded. False when the file is missing or cannot be read.
    bool Load(const UnicodeString& path);
    // Writes every entry as "key=value" in key order; an empty path means the
    // file last loaded or saved. False when the file cannot be written.
    bool Save(const UnicodeString& path);
    // The entry's number, or the default when that is 0 (missing, text, or 0).
    int GetInt(const UnicodeString& key, int defaultValue);
    // The default for an empty text; true for "on", "yes", "true", "t".
    bool GetBool(const UnicodeString& key, bool defaultValue);

    UnicodeString FileName;
    bool Loaded = false;
    UnicodeString LastError;
    // Keys are lower case; a key looked up and missing is added empty.
    std::map<UnicodeString, TVarItem> Items;
};

extern TCfgProfile CfgProfile;
