#include "language.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>

#include "project/section.h"

namespace viqa {

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(Trim(s.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

bool IsDigits(const std::string& s, size_t from = 0) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

bool IsHex(const std::string& s) {
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    for (size_t i = 2; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return s.size() <= 10;
}

bool IsInteger(const std::string& s) {
    if (IsHex(s)) return true;
    const size_t from = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return IsDigits(s, from) && s.size() - from <= 9;
}

bool IsFloat(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isdigit(static_cast<unsigned char>(s.back()));
}

bool IsName(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// "<number> <unit>", the unit compared without regard to case.
bool IsNumberWithUnit(const std::string& s, const char* unit) {
    const auto blank = s.find(' ');
    if (blank == std::string::npos) return false;
    return IsInteger(s.substr(0, blank)) && Lower(Trim(s.substr(blank))) == Lower(unit);
}

using TCheck = std::function<bool(const std::string&, std::string&)>;

TCheck Integer() {
    return [](const std::string& v, std::string& why) {
        why = "a number is expected";
        return IsInteger(v);
    };
}

TCheck Flag() {
    return [](const std::string& v, std::string& why) {
        why = "0 or 1 is expected";
        return v == "0" || v == "1";
    };
}

TCheck WithUnit(const char* unit) {
    return [unit](const std::string& v, std::string& why) {
        why = std::string("a number followed by \"") + unit + "\" is expected";
        return IsNumberWithUnit(v, unit);
    };
}

bool CheckCodecList(const std::string& v, bool allowVolCtrl, std::string& why) {
    for (const std::string& item : Split(v, ',')) {
        if (CodecOfWord(item) >= 0) continue;
        if (allowVolCtrl && Lower(item) == "volctrl") continue;
        why = "unknown codec name \"" + item + "\"";
        return false;
    }
    return true;
}

// name:pin entries; within one line a pin takes one role and a role one pin.
bool CheckForcedPins(const std::string& v, std::string& why) {
    if (v.empty()) return true;
    std::map<std::string, std::string> roleOfPin, pinOfRole;
    for (const std::string& entry : Split(v, ',')) {
        const auto colon = entry.find(':');
        if (colon == std::string::npos) {
            why = "entry \"" + entry + "\" is not of the form name:pin";
            return false;
        }
        const std::string role = Lower(Trim(entry.substr(0, colon)));
        const std::string pin = Lower(Trim(entry.substr(colon + 1)));
        bool roleOk = !role.empty();
        for (char c : role)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) roleOk = false;
        if (!roleOk) {
            why = "bad pin role \"" + entry.substr(0, colon) + "\"";
            return false;
        }
        if (!IsPinName(pin)) {
            why = "pin \"" + entry.substr(colon + 1) + "\" does not exist on the body (P00 to P07)";
            return false;
        }
        if (roleOfPin.count(pin) && roleOfPin[pin] != role) {
            why = "pin " + pin + " carries two roles (" + roleOfPin[pin] + " and " + role + ")";
            return false;
        }
        if (pinOfRole.count(role) && pinOfRole[role] != pin) {
            why = "role " + role + " is given to two pins (" + pinOfRole[role] + " and " + pin + ")";
            return false;
        }
        roleOfPin[pin] = role;
        pinOfRole[role] = pin;
    }
    return true;
}

const std::map<std::string, TCheck>& OptionChecks() {
    static const std::map<std::string, TCheck> checks = {
        {"protocol",
         [](const std::string& v, std::string& why) {
             const auto items = Split(v, ',');
             static const char* const kinds[] = {"h1w", "h2w", "h3w", "hpc"};
             for (const char* k : kinds)
                 if (Lower(items[0]) == k) {
                     for (size_t i = 1; i < items.size(); ++i)
                         if (!IsName(items[i])) {
                             why = "bad protocol setting \"" + items[i] + "\"";
                             return false;
                         }
                     return true;
                 }
             why = "unknown protocol \"" + items[0] + "\"";
             return false;
         }},
        {"forcedpin", CheckForcedPins},
        {"audioch", Integer()},
        {"resetpin", Flag()},
        {"hzfreq", WithUnit("Hz")},
        {"dynalevel", Integer()},
        {"hzstart", Integer()},
        {"nodebounce", Integer()},
        {"performanceguard", Integer()},
        {"sink", Integer()},
        {"pullhigh", Integer()},
        {"chipoption",
         [](const std::string& v, std::string& why) {
             why = "a value is expected";
             return !v.empty();
         }},
        {"spiflash",
         [](const std::string& v, std::string& why) {
             for (const std::string& item : Split(v, ','))
                 if (item.find(':') == std::string::npos || item.front() == ':' || item.back() == ':') {
                     why = "entry \"" + item + "\" is not of the form key:value";
                     return false;
                 }
             return true;
         }},
        {"turbo", Flag()},
        {"hwacc", [](const std::string& v, std::string& why) { return CheckCodecList(v, true, why); }},
        {"forcedlink", [](const std::string& v, std::string& why) { return CheckCodecList(v, false, why); }},
        {"extamp",
         [](const std::string& v, std::string& why) {
             why = "\"on\" or \"off\" is expected";
             return Lower(v) == "on" || Lower(v) == "off";
         }},
        {"loudness",
         [](const std::string& v, std::string& why) {
             why = "a decimal number is expected";
             return IsFloat(v);
         }},
        {"sleeponpause", Flag()},
        {"outputpin",
         [](const std::string& v, std::string& why) {
             why = "a pin count from 0 to 8 is expected";
             return IsDigits(v) && v.size() <= 2 && std::atoi(v.c_str()) <= 8;
         }},
        {"directtg",
         [](const std::string& v, std::string& why) {
             why = "a count is expected";
             return IsDigits(v) && v.size() <= 3;
         }},
        {"debounce", WithUnit("ms")},
        {"matrixtg",
         [](const std::string& v, std::string& why) {
             // "2i x 2o, Vss"
             why = "a matrix such as \"2i x 2o, Vss\" is expected";
             const auto parts = Split(v, ',');
             if (parts.size() != 2 || parts[1].empty() || !IsName(parts[1])) return false;
             const auto x = Lower(parts[0]).find(" x ");
             if (x == std::string::npos) return false;
             const std::string in = Lower(Trim(parts[0].substr(0, x)));
             const std::string out = Lower(Trim(parts[0].substr(x + 3)));
             return in.size() >= 2 && in.back() == 'i' && IsDigits(in.substr(0, in.size() - 1)) && out.size() >= 2 &&
                    out.back() == 'o' && IsDigits(out.substr(0, out.size() - 1));
         }},
    };
    return checks;
}

} // namespace

const std::vector<TSectionInfo>& Sections() {
    static const std::vector<TSectionInfo> sections = {
        {TSection::Body, "$Body", true},     {TSection::Option, "$option", true},
        {TSection::File, "$File", true},     {TSection::Input, "$input", false},
        {TSection::Output, "$output", false}, {TSection::Macro, "$macro", false},
        {TSection::Path, "$path", true},
    };
    return sections;
}

bool FindSection(const std::string& marker, TSection& id) {
    for (const TSectionInfo& s : Sections())
        if (Lower(marker) == Lower(s.marker)) {
            id = s.id;
            return true;
        }
    return false;
}

const char* SectionMarker(TSection id) {
    for (const TSectionInfo& s : Sections())
        if (s.id == id) return s.marker;
    return "";
}

uint32_t PartMemorySize(const std::string& part) {
    if (part == "Q7TR41K") return 0x20000;
    if (part == "Q7TR42K") return 0x40000;
    if (part == "Q7TR4HK") return 0x10000;
    return 0;
}

std::string KnownParts() { return "Q7TR41K, Q7TR42K, Q7TR4HK"; }

bool CheckOptionValue(const std::string& key, const std::string& value, bool& known, std::string& why) {
    const auto& checks = OptionChecks();
    const auto it = checks.find(Lower(key));
    known = it != checks.end();
    if (!known) {
        why = "unknown option \"" + key + "\"";
        return false;
    }
    return it->second(value, why);
}

bool IsPinName(const std::string& text) {
    const std::string p = Lower(text);
    return p.size() == 3 && p[0] == 'p' && p[1] == '0' && p[2] >= '0' && p[2] <= '7';
}

int CodecOfWord(const std::string& word) {
    static const std::map<std::string, int> codecs = {
        {"ad4", stAD4},     {"ad5", stAD5},     {"ad6", stAD6},     {"ad8", stAD8},
        {"pcm8", stPCM8},   {"pcm10", stPCM10}, {"pcm12", stPCM12}, {"wave", stWave},
    };
    const auto it = codecs.find(Lower(Trim(word)));
    return it == codecs.end() ? -1 : it->second;
}

bool IsPlayRate(long long rate) {
    for (const int* p = PlayRates; *p > 0; ++p)
        if (*p == rate) return true;
    return false;
}

std::string PlayRateList() {
    std::string out;
    for (const int* p = PlayRates; *p > 0; ++p) out += (out.empty() ? "" : ", ") + std::to_string(*p);
    return out;
}

bool IsInputMapName(const std::string& name) {
    const std::string n = Lower(name);
    return n == "entg" || n == "distg" || IsHoldInputMapName(name);
}

bool IsHoldInputMapName(const std::string& name) {
    const std::string n = Lower(name);
    return n.size() > 2 && (n.compare(0, 2, "hr") == 0 || n.compare(0, 2, "hi") == 0) && IsDigits(n, 2);
}

bool IsDisabledEntry(const std::string& entry) { return entry == "X" || entry == "x"; }

bool IsOutputStateName(const std::string& name) {
    const std::string n = Lower(name);
    if (n.size() < 4 || n.size() > 11 || n.compare(0, 3, "os_") != 0) return false;
    for (size_t i = 3; i < n.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
    return true;
}

bool IsDefaultOutputName(const std::string& name) { return Lower(name) == "dov"; }

bool IsDefaultOutputToken(const std::string& token) { return token == "0" || token == "1"; }

bool IsOutputStateToken(const std::string& token) {
    static const char* const tokens[] = {"0", "1", "hz", "hzx2", "dyna", "sth", "stl"};
    for (const char* t : tokens)
        if (Lower(token) == t) return true;
    return false;
}

const TBuiltinCall* FindBuiltinCall(const std::string& name) {
    static const TBuiltinCall calls[] = {
        {"playw", 2, 2, true, false}, {"spiplayw", 2, 2, true, true}, {"delay", 1, 1, false, false},
        {"vol", 1, 1, false, false},  {"setampdrive", 1, 1, false, false}, {"lvr", 1, 1, false, false},
    };
    for (const TBuiltinCall& c : calls)
        if (Lower(name) == c.name) return &c;
    return nullptr;
}

bool IsBuiltinWord(const std::string& name) {
    static const char* const words[] = {"stop", "waitv", "pausev", "resumev", "entg", "distg"};
    for (const char* w : words)
        if (Lower(name) == w) return true;
    return false;
}

bool IsBuiltinCounter(const std::string& name) { return Lower(name) == "vol"; }

bool IsKeyword(const std::string& name) {
    static const char* const words[] = {"if", "else", "switch", "case", "default", "break", "goto", "int", "const"};
    for (const char* w : words)
        if (Lower(name) == w) return true;
    return false;
}

bool IsNumberSuffix(const std::string& suffix) { return Lower(suffix) == "ms"; }

const std::vector<std::string>& RequiredProcedures() {
    static const std::vector<std::string> names = {"PowerOn", "Sleep"};
    return names;
}

} // namespace viqa
