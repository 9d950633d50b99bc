#include "base/cfgprofile.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/simplescanner.h"
#include "base/textutil.h"
#include "base/utilities.h"

TCfgProfile CfgProfile;

// A profile holds a few dozen short lines; anything far larger is not one.
static constexpr off_t kMaxProfileSize = 1 << 20;

bool TCfgProfile::Load(const UnicodeString& path) {
    FileName = path;
    Items.clear();
    Loaded = false;
    LastError.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxProfileSize) {
        LastError = "not a profile file : " + path;
        return false;
    }
    std::vector<std::string> lines;
    std::string error;
    if (!textutil::ReadTextFileLines(path, lines, &error)) {
        LastError = error;
        return false;
    }
    std::vector<UnicodeString> tokens;
    for (std::string& line : lines) {
        StripComment(line);
        if (Tokenize(line, tokens, "=", "=") != 3 || tokens[1] != "=") continue;
        UnicodeString key = textutil::LowerCase(textutil::Trim(tokens[0]));
        UnicodeString value = textutil::LowerCase(textutil::Trim(tokens[2]));
        int number = IsDecimalText(value) ? StrToIntAuto(value) : -1;
        // Digits beyond 32 bits stay a text rather than wrap to another number.
        Items[key] = number >= 0 ? TVarItem("", number) : TVarItem(value);
    }
    Loaded = true;
    return true;
}

bool TCfgProfile::Save(const UnicodeString& path) {
    if (!path.empty()) FileName = path;
    std::vector<std::string> lines;
    lines.reserve(Items.size());
    for (const auto& [key, item] : Items) {
        UnicodeString value = item.text;
        if (value.empty() && item.number != 0) value = std::to_string(item.number);
        lines.push_back(key + "=" + value);
    }
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    if (StillWritten(bytes)) return true;
    // Replaced whole, never rewritten in place: a full disk or another copy
    // of the program saving at the same time must not leave a cut profile.
    // The profile is the program's own file beside it: a link at its name
    // (in a folder others share, anyone's) is replaced, never written
    // through, so the file it points to stays as it was.
    UnicodeString why;
    if (const int err = WriteFileAtomically(FileName, bytes, &why, TLinkAtName::Replace)) {
        LastError = WriteFailureText(FileName, err, why);
        written_ = TWritten();
        return false;
    }
    RememberWritten(std::move(bytes));
    return true;
}

bool TCfgProfile::StampOf(const UnicodeString& path, TFileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
             static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
             static_cast<long long>(st.st_mtim.tv_nsec)};
    return true;
}

bool TCfgProfile::StillWritten(const std::string& bytes) const {
    if (written_.stamp.size < 0 || written_.path != FileName || written_.bytes != bytes) return false;
    TFileStamp now;
    return StampOf(FileName, now) && now == written_.stamp;
}

void TCfgProfile::RememberWritten(std::string bytes) {
    written_ = TWritten();
    TFileStamp stamp;
    if (!StampOf(FileName, stamp)) return;
    written_ = {FileName, std::move(bytes), stamp};
}

int TCfgProfile::GetInt(const UnicodeString& key, int defaultValue) {
    const TVarItem& item = Items[textutil::LowerCase(key)];
    return item.number == 0 ? defaultValue : item.number;
}

bool TCfgProfile::GetBool(const UnicodeString& key, bool defaultValue) {
    UnicodeString text = textutil::LowerCase(Items[textutil::LowerCase(key)].text);
    if (text.empty()) return defaultValue;
    return text == "on" || text == "yes" || text == "true" || text == "t";
}
