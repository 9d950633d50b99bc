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

private:
    // What the last save wrote, and the file it left: a save that would
    // write the same bytes to that same, untouched file is skipped (the
    // window saves after every column resize, most of them changing nothing).
    struct TFileStamp {
        unsigned long long dev = 0, ino = 0;
        long long size = -1, mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    struct TWritten {
        UnicodeString path;
        std::string bytes;
        TFileStamp stamp;
    };
    static bool StampOf(const UnicodeString& path, TFileStamp& stamp);
    TWritten written_;
    bool StillWritten(const std::string& bytes) const;
    void RememberWritten(std::string bytes);
};

extern TCfgProfile CfgProfile;
