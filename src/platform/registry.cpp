#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {

// The folder of this user below /tmp for a store without any home folder.
std::string UserFallbackFolder() { return "/tmp/kL63-" + std::to_string(::geteuid()); }

// /tmp is shared: the fallback folder is used only when it is a real folder
// of this user that nobody else may enter; with create it is made so when
// missing. Any other store root is the user's own business.
bool FallbackFolderIsSafe(const std::string& root, bool create) {
    const std::string base = UserFallbackFolder();
    if (root.compare(0, base.size() + 1, base + "/") != 0) return true;
    if (create && ::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// A value file larger than this is not one of ours.
constexpr size_t kMaxValueFile = 1 << 20;
// Longest escaped name we put into one file name.
constexpr size_t kMaxEscapedName = 240;

const char kTextTag[] = "sz";
const char kIntTag[] = "dword";

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Lower-cases ASCII letters and escapes every byte that is not a plain
// letter, digit, blank, "-" or "_" as %XX, so any name is a safe file name
// and two spellings of one name meet in one file.
bool EscapeName(const std::string& name, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    out.clear();
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out.size() <= kMaxEscapedName;
}

bool HasControlChar(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The folder of a key, or false when a name cannot be stored.
bool KeyFolder(const std::vector<std::string>& parts, fs::path& folder, std::string* error) {
    folder = RegistryRootFolder();
    std::string esc;
    for (const auto& p : parts) {
        if (HasControlChar(p) || !EscapeName(p, esc)) {
            if (error) *error = "Invalid key name '" + p + "'";
            return false;
        }
        folder /= "k." + esc;
    }
    return true;
}

bool ValueFile(const fs::path& folder, const std::string& name, fs::path& file, std::string* error) {
    std::string esc;
    if (HasControlChar(name) || !EscapeName(name, esc)) {
        if (error) *error = "Invalid value name '" + name + "'";
        return false;
    }
    file = folder / ("v." + esc);
    return true;
}

std::string TempName() {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return "t." + std::to_string(getpid()) + "." + std::to_string(counter++) + "." + std::to_string(rng() & 0xFFFFFFFF);
}

bool WriteWhole(int fd, const std::string& data) {
    const char* p = data.data();
    size_t n = data.size();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes data to a fresh temporary file in folder and renames it to target.
// Returns 0 or the errno of the failure.
int ReplaceFile(const fs::path& folder, const fs::path& target, const std::string& data) {
    fs::path tmp = folder / TempName();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int err = 0;
    if (!WriteWhole(fd, data)) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(tmp.c_str());
    return err;
}

// Creates the folders of a key path; a folder created here records the
// spelling of its name. Returns 0 or an errno.
int EnsureKey(const std::vector<std::string>& parts, const fs::path& folder) {
    fs::path dir = RegistryRootFolder();
    if (!FallbackFolderIsSafe(dir.string(), true)) return EACCES;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return ec.value();
    std::string esc;
    for (const auto& p : parts) {
        EscapeName(p, esc);
        dir /= "k." + esc;
        if (::mkdir(dir.c_str(), 0700) == 0) {
            ReplaceFile(dir, dir / "name", p); // only informative: a failure is harmless
        } else if (errno != EEXIST) {
            return errno;
        } else if (!fs::is_directory(dir, ec)) {
            return ENOTDIR;
        }
    }
    return dir == folder ? 0 : EINVAL;
}

std::string JoinKey(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += (s.empty() ? "" : "\\") + p;
    return s;
}

// Reads a whole value file. Returns 0, or an errno (EFBIG when it is too
// large, EINVAL when it is not a regular file).
int ReadValueFile(const fs::path& file, std::string& content) {
    content.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno;
    int err = 0;
    struct stat st {};
    if (fstat(fd, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    char buf[4096];
    while (err == 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        content.append(buf, static_cast<size_t>(n));
        if (content.size() > kMaxValueFile) err = EFBIG;
    }
    ::close(fd);
    return err;
}

bool ParseInt32(const std::string& s, int32_t& v) {
    const char* b = s.data();
    const char* e = b + s.size();
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

// A write or key deletion killed half-way leaves its "t.<pid>.*" behind.
// The first write into a folder by this process removes those whose process
// has ended (a live one may still rename its file).
void RemoveStaleTemps(const fs::path& folder) {
    static std::mutex lock;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!swept.insert(folder.string()).second) return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, 2, "t.") != 0) continue;
        const size_t dot = name.find('.', 2);
        if (dot == std::string::npos || dot == 2) continue;
        int32_t pid = 0;
        if (!ParseInt32(name.substr(2, dot - 2), pid) || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        stale.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : stale) {
        std::error_code ec;
        fs::remove_all(folder / name, ec); // a link is removed, never followed
    }
}

bool WriteValue(const std::string& key, const std::string& name, const char* tag, const std::string& data,
                std::string* error) {
    auto parts = SplitKeyPath(key);
    fs::path folder, file;
    if (!KeyFolder(parts, folder, error) || !ValueFile(folder, name, file, error)) return false;
    if (data.size() > kMaxValueFile - 1024) {
        if (error) *error = "Failed to set data for '" + name + "': the value is too long";
        return false;
    }
    // A value keeps the spelling of its name from its first write.
    std::string spelling = name, old;
    if (ReadValueFile(file, old) == 0) {
        size_t nl1 = old.find('\n');
        size_t nl2 = nl1 == std::string::npos ? nl1 : old.find('\n', nl1 + 1);
        std::string a, b;
        if (nl2 != std::string::npos && EscapeName(old.substr(nl1 + 1, nl2 - nl1 - 1), a) && EscapeName(name, b) &&
            a == b)
            spelling = old.substr(nl1 + 1, nl2 - nl1 - 1);
    }
    std::string content = std::string(tag) + "\n" + spelling + "\n" + data;
    // A key deleted by another process between the two steps is created again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int err = EnsureKey(parts, folder);
        if (err != 0) {
            if (error) *error = "Failed to create key " + JoinKey(parts) + ": " + ErrnoText(err);
            return false;
        }
        err = ReplaceFile(folder, file, content);
        if (err == 0) {
            RemoveStaleTemps(folder);
            return true;
        }
        if (err != ENOENT || attempt == 2) {
            if (error) *error = "Failed to set data for '" + name + "': " + ErrnoText(err);
            return false;
        }
    }
    return false;
}

} // namespace

std::string RegistryRootFolder() {
    if (const char* r = std::getenv("KL63_REGISTRY_ROOT"); r && *r) return r;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/kL63/registry";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) home = h;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
    if (!home.empty()) return home + "/.config/kL63/registry";
    // No home at all: a folder of this user alone, never one all users share.
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') return std::string(rt) + "/kL63/registry";
    return UserFallbackFolder() + "/registry";
}

bool RegStoreMakeRoot() {
    const std::string root = RegistryRootFolder();
    if (!FallbackFolderIsSafe(root, true)) return false;
    std::error_code ec;
    fs::create_directories(root, ec);
    return !ec;
}

std::vector<std::string> SplitKeyPath(const std::string& key) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= key.size()) {
        size_t j = key.find('\\', i);
        if (j == std::string::npos) j = key.size();
        if (j > i) parts.push_back(key.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

TRegValue RegStoreRead(const std::string& key, const std::string& name, std::string* error) {
    TRegValue v;
    if (!FallbackFolderIsSafe(RegistryRootFolder(), false)) return v;
    fs::path folder, file;
    std::string ignored;
    if (!KeyFolder(SplitKeyPath(key), folder, &ignored) || !ValueFile(folder, name, file, &ignored)) return v;
    std::string content;
    int err = ReadValueFile(file, content);
    if (err == ENOENT || err == ENOTDIR) return v;
    bool ok = err == 0;
    size_t nl1 = content.find('\n');
    size_t nl2 = nl1 == std::string::npos ? nl1 : content.find('\n', nl1 + 1);
    if (ok && nl2 != std::string::npos) {
        std::string tag = content.substr(0, nl1);
        std::string data = content.substr(nl2 + 1);
        if (tag == kTextTag) {
            v.Type = TRegValueType::Text;
            v.Text = data;
            return v;
        }
        if (tag == kIntTag && ParseInt32(data, v.Int)) {
            v.Type = TRegValueType::Int;
            return v;
        }
    }
    v = TRegValue{};
    if (error) *error = file.string() + ": " + (ok ? std::string("not a valid value file") : ErrnoText(err));
    return v;
}

bool RegStoreWriteText(const std::string& key, const std::string& name, const std::string& text,
                       std::string* error) {
    return WriteValue(key, name, kTextTag, text, error);
}

bool RegStoreWriteInt(const std::string& key, const std::string& name, int32_t value, std::string* error) {
    if (RegStoreRead(key, name).Type == TRegValueType::Text)
        return WriteValue(key, name, kTextTag, std::to_string(value), error);
    return WriteValue(key, name, kIntTag, std::to_string(value), error);
}

std::vector<std::string> RegStoreValueNames(const std::string& key, size_t limit) {
    std::vector<std::string> names;
    fs::path folder;
    if (!FallbackFolderIsSafe(RegistryRootFolder(), false) || !KeyFolder(SplitKeyPath(key), folder, nullptr))
        return names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (names.size() >= limit) break;
        if (std::strncmp(e->d_name, "v.", 2) != 0) continue;
        // The name as written is the file's second line; a file that is not
        // a value of ours names nothing.
        std::string content;
        if (ReadValueFile(folder / e->d_name, content) != 0) continue;
        const size_t nl1 = content.find('\n');
        const size_t nl2 = nl1 == std::string::npos ? nl1 : content.find('\n', nl1 + 1);
        if (nl2 != std::string::npos) names.push_back(content.substr(nl1 + 1, nl2 - nl1 - 1));
    }
    ::closedir(dir);
    return names;
}

bool RegStoreDeleteValue(const std::string& key, const std::string& name) {
    fs::path folder, file;
    if (!KeyFolder(SplitKeyPath(key), folder, nullptr) || !ValueFile(folder, name, file, nullptr)) return false;
    return ::unlink(file.c_str()) == 0;
}

bool RegStoreDeleteKey(const std::string& key) {
    auto parts = SplitKeyPath(key);
    fs::path folder;
    if (parts.empty() || !KeyFolder(parts, folder, nullptr)) return false;
    // Moving the folder aside first makes the key vanish at once for readers
    // and writers of other processes; the contents go afterwards.
    fs::path aside = folder.parent_path() / TempName();
    if (::rename(folder.c_str(), aside.c_str()) != 0) return false;
    std::error_code ec;
    fs::remove_all(aside, ec);
    return true;
}

} // namespace platform
