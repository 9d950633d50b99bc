#include "base/regsettings.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/utilities.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace {

const char kMakerKey[] = "Corvex";

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\\" + b;
}

std::string AppKey(const UnicodeString& section) { return Join("Software\\" + CompanyKey, section); }
std::string MakerKey(const UnicodeString& section) { return Join(std::string("Software\\") + kMakerKey, section); }

bool ParseDecimal(const std::string& s, int& v) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return b != e && r.ec == std::errc() && r.ptr == e;
}

UnicodeString ReadString(const std::string& key, UnicodeString section, UnicodeString name,
                         const UnicodeString& def) {
    SplitRegistryPath(section, name);
    auto v = platform::RegStoreRead(Join(key, section), name);
    switch (v.Type) {
    case platform::TRegValueType::Text: return v.Text;
    case platform::TRegValueType::Int: return std::to_string(v.Int);
    default: return def;
    }
}

int ReadInt(const std::string& key, UnicodeString section, UnicodeString name, int def) {
    SplitRegistryPath(section, name);
    auto v = platform::RegStoreRead(Join(key, section), name);
    int n = def;
    if (v.Type == platform::TRegValueType::Int) return v.Int;
    if (v.Type == platform::TRegValueType::Text && ParseDecimal(v.Text, n)) return n;
    return def;
}

void WriteString(const std::string& key, UnicodeString section, UnicodeString name, const UnicodeString& value) {
    SplitRegistryPath(section, name);
    std::string error;
    if (!platform::RegStoreWriteText(Join(key, section), name, value, &error)) throw Exception(error);
}

void WriteInt(const std::string& key, UnicodeString section, UnicodeString name, int value) {
    SplitRegistryPath(section, name);
    std::string error;
    if (!platform::RegStoreWriteInt(Join(key, section), name, value, &error)) throw Exception(error);
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The program folder is a native path: a "\\" in it is part of a folder
// name, not a separator of a stored Windows name. Only the part after
// it is mapped.
size_t NativePrefixLength(const std::string& program) {
    const std::string dir = AppDir;
    if (dir.size() > 1 && dir.front() == '/' && program.compare(0, dir.size(), dir) == 0) return dir.size();
    return 0;
}

// The program path of a command line, as the executable to start here.
std::string ProgramFile(const UnicodeString& program) {
    std::string p = program;
    if (!p.empty() && p.front() == '"') {
        if (p.size() < 2 || p.back() != '"')
            throw Exception("the program path has no closing double quote : " + program);
        p = p.substr(1, p.size() - 2);
    }
    if (p.find('"') != std::string::npos || HasLineBreak(p))
        throw Exception("the program path contains a double quote or a line break : " + program);
    return platform::MapProgramName(p, NativePrefixLength(p));
}

std::string OwnExecutable() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// Days since 30 December 1899, local time, with the fraction of the day.
double LocalOleDateNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    // Days from the civil date (proleptic Gregorian calendar).
    auto daysFromCivil = [](int y, unsigned m, unsigned d) {
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<int>(doe) - 719468;
    };
    int days = daysFromCivil(lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1), static_cast<unsigned>(lt.tm_mday)) -
               daysFromCivil(1899, 12, 30);
    double secs = lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec + ts.tv_nsec / 1e9;
    return days + secs / 86400.0;
}

} // namespace

void SplitRegistryPath(UnicodeString& Section, UnicodeString& Name) {
    size_t pos = Name.rfind('\\');
    if (pos == std::string::npos || pos == 0) return;
    Section = Section + "\\" + Name.substr(0, pos);
    Name = Name.substr(pos + 1);
}

UnicodeString RegReadAppString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Default) {
    return ReadString(AppKey(""), Section, Name, Default);
}

void RegWriteAppString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Value) {
    WriteString(AppKey(""), Section, Name, Value);
}

int RegReadAppInt(const UnicodeString& Section, const UnicodeString& Name, int Default) {
    return ReadInt(AppKey(""), Section, Name, Default);
}

void RegWriteAppInt(const UnicodeString& Section, const UnicodeString& Name, int Value) {
    WriteInt(AppKey(""), Section, Name, Value);
}

void RegEraseAppSection(const UnicodeString& Section, const UnicodeString& Name) {
    UnicodeString section = Section, name = Name;
    SplitRegistryPath(section, name);
    std::string sub = Join(section, name);
    // Without a subkey the whole company key would go: never do that.
    if (platform::SplitKeyPath(sub).empty()) return;
    platform::RegStoreDeleteKey(AppKey(sub));
}

UnicodeString RegReadMakerString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Default) {
    return ReadString(MakerKey(""), Section, Name, Default);
}

void RegWriteMakerString(const UnicodeString& Section, const UnicodeString& Name, const UnicodeString& Value) {
    WriteString(MakerKey(""), Section, Name, Value);
}

int RegReadMakerInt(const UnicodeString& Section, const UnicodeString& Name, int Default) {
    return ReadInt(MakerKey(""), Section, Name, Default);
}

void RegWriteMakerInt(const UnicodeString& Section, const UnicodeString& Name, int Value) {
    WriteInt(MakerKey(""), Section, Name, Value);
}

void RegDeleteMakerValue(const UnicodeString& Section, const UnicodeString& Name) {
    UnicodeString section = Section, name = Name;
    SplitRegistryPath(section, name);
    platform::RegStoreDeleteValue(MakerKey(section), name);
}

std::vector<std::string> RegMakerValueNames(const UnicodeString& Section) {
    return platform::RegStoreValueNames(MakerKey(Section));
}

int RegReadInt(const UnicodeString& RootKey, const UnicodeString& Section, const UnicodeString& Name, int Default) {
    return ReadInt(Join("Software", RootKey), Section, Name, Default);
}

std::vector<std::string> SplitArgumentText(const UnicodeString& Args) {
    // Blanks and tabs separate arguments outside double quotes; the quotes
    // only group. Backslashes are ordinary characters, as they may be part
    // of a file name here.
    std::vector<std::string> out;
    std::string cur;
    bool inArg = false, quoted = false;
    for (char c : Args) {
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) out.push_back(cur);
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg) out.push_back(cur);
    return out;
}

UnicodeString QuotePath(const UnicodeString& Path) {
    if (Path.find('"') != std::string::npos || HasLineBreak(Path))
        throw Exception("the path contains a double quote or a line break : " + Path);
    return "\"" + Path + "\"";
}

bool RunProgramEx(const UnicodeString& Program, const UnicodeString& Args, int& ExitCode, bool Hidden, bool Wait) {
    (void)Hidden; // there is no window to hide
    std::string file = ProgramFile(Program);
    if (HasLineBreak(Args)) throw Exception("the argument text contains a line break : " + Args);
    pid_t pid = platform::StartProcess(file, SplitArgumentText(Args));
    if (pid < 0) return false;
    if (Wait) {
        ExitCode = platform::WaitProcess(pid);
    } else {
        ExitCode = STILL_ACTIVE_EXIT_CODE;
        platform::DetachProcess(pid);
    }
    return true;
}

bool RunProgramFor(const UnicodeString& Program, const UnicodeString& Args, int TimeoutMs, int& ExitCode,
                   bool& TimedOut) {
    TimedOut = false;
    std::string file = ProgramFile(Program);
    if (HasLineBreak(Args)) throw Exception("the argument text contains a line break : " + Args);
    pid_t pid = platform::StartProcess(file, SplitArgumentText(Args));
    if (pid < 0) return false;
    TimedOut = !platform::WaitProcessFor(pid, TimeoutMs, ExitCode);
    return true;
}

bool RunProgram(const UnicodeString& Program, const UnicodeString& Args, bool Wait, bool Hidden) {
    int code = 0;
    return RunProgramEx(Program, Args, code, Hidden, Wait);
}

bool CallSiblingProgram(const UnicodeString& Program, const UnicodeString& Text) {
    UnicodeString unquoted = Program;
    StripQuotes(unquoted);
    std::string file = platform::MapProgramName(unquoted, NativePrefixLength(unquoted));
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;

    std::string base = std::filesystem::path(file).filename().string();
    std::string section = base.substr(0, base.find('.'));

    RegWriteAppString(section, "Caller", OwnExecutable());
    RegWriteAppString(section, "Caller-Open", Text);
    char when[64];
    std::snprintf(when, sizeof when, "%.15g", LocalOleDateNow());
    RegWriteAppString(section, "Call-Time", when);

    // No running instance can be found and brought forward here, so the
    // program is started fresh, which "Call-Time" left empty tells it.
    RegWriteAppString(section, "Call-Time", "");
    int code = 0;
    return RunProgramEx(Program, Text, code, false, false);
}
