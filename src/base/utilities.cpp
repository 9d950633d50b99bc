#include "base/utilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/textutil.h"

// ---- numbers and texts ------------------------------------------------------

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDecimalText(const UnicodeString& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsFloatText(const UnicodeString& text) {
    if (text.empty()) return false;
    int points = 0;
    for (char c : text) {
        if (c == '.') {
            if (++points > 1) return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool IsHexText(const UnicodeString& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (HexDigit(c) < 0) return false;
    return true;
}

int HexToInt(const UnicodeString& text) {
    if (text.empty()) return -1;
    std::string s = textutil::LowerCase(text);
    if (s.compare(0, 2, "0x") == 0) s.erase(0, 2);
    uint32_t v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return -1;
        v = v * 16u + static_cast<uint32_t>(d);
    }
    return static_cast<int>(v);
}

int HexAffixToInt(const UnicodeString& text) {
    std::string s = textutil::LowerCase(text);
    if (s.empty()) return -1;
    if (s.compare(0, 2, "0x") == 0)
        s.erase(0, 2);
    else if (s.back() == 'h')
        s.pop_back();
    else
        return -1;
    if (!IsHexText(s)) return -1;
    return HexToInt(s);
}

int StrToIntAuto(const UnicodeString& text) {
    if (IsDecimalText(text)) {
        int64_t v = 0;
        for (char c : text) {
            v = v * 10 + (c - '0');
            if (v > INT32_MAX) return -1; // too large for 32 bits: invalid like any other text
        }
        return static_cast<int>(v);
    }
    if (IsHexText(text)) return HexToInt(text);
    return HexAffixToInt(text);
}

UnicodeString FormatThousands(int value) {
    std::string digits = std::to_string(value);
    std::string sign;
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    std::string out;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return sign + out;
}

uint32_t ParseHtmlColor(const AnsiString& text) {
    if (text.size() != 7) return 0xFFFFFF;
    uint32_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        int hi = HexDigit(text[1 + 2 * i]), lo = HexDigit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return 0xFFFFFF;
        rgb[i] = static_cast<uint32_t>(hi * 16 + lo);
    }
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16;
}

UnicodeString StripQuotes(UnicodeString& text) {
    if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

void SwapBytes16(uint16_t& value) { value = static_cast<uint16_t>((value >> 8) | (value << 8)); }

bool AnsiStringToBuffer(char* buffer, size_t bufferSize, const AnsiString& text) {
    if (!buffer || bufferSize == 0) return false;
    size_t n = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n == text.size();
}

int CopyStrings(std::vector<UnicodeString>& dest, const std::vector<UnicodeString>& source) {
    // Index loop over the count taken before appending: dest and source may be one list.
    size_t count = source.size();
    dest.reserve(dest.size() + count);
    for (size_t i = 0; i < count; ++i) dest.push_back(source[i]);
    return static_cast<int>(count);
}

// ---- paths ----------------------------------------------------------------

static bool HasDrive(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

static bool IsAbsoluteStored(const std::string& p) {
    return HasDrive(p) || (!p.empty() && (p[0] == '/' || p[0] == '\\'));
}

static std::string Native(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

UnicodeString ExpandRelativePath(const UnicodeString& baseFile, const UnicodeString& stored) {
    if (HasDrive(stored)) return stored; // written on another system; nothing to resolve here
    std::string p = Native(stored);
    if (IsAbsoluteStored(p)) return p;
    // The leading "../" climb out of the base's folder, each one folder more;
    // a ".." further on cancels the folder before it ("voices/../x.wav" is
    // "x.wav"), and "." parts name the folder they are in.
    std::vector<std::string> parts;
    int n = 0;
    size_t start = 0;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        if (slash == std::string::npos) slash = p.size();
        const std::string part = p.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) ++n;
            else parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string r;
    for (const auto& part : parts) r += (r.empty() ? "" : "/") + part;
    if (n > 0) {
        std::string base = baseFile;
        for (int i = 0; i < n + 1; ++i) {
            size_t slash = base.find_last_of('/');
            if (slash == std::string::npos) {
                base.clear();
                break;
            }
            base.erase(slash);
        }
        return base + "/" + r;
    }
    size_t slash = baseFile.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : baseFile.substr(0, slash + 1);
    return folder + r;
}

UnicodeString MakeRelativePath(const UnicodeString& base, const UnicodeString& target) {
    if (target.empty()) return UnicodeString();
    std::string folder = base;
    struct stat st {};
    if (::stat(base.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        size_t slash = base.find_last_of('/');
        folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    }
    // S: one past the last "/" of the part both paths share (0 when none).
    size_t s = 0;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (i >= target.size() || folder[i] != target[i]) break;
        if (folder[i] == '/') s = i + 1;
    }
    if (s == 0) return target;
    size_t up = static_cast<size_t>(std::count(folder.begin() + static_cast<std::ptrdiff_t>(s), folder.end(), '/'));
    std::string out;
    if (up == 0) out = ".\\";
    for (size_t i = 0; i < up; ++i) out += "..\\";
    std::string rest = target.substr(s);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return out + rest;
}

// ---- files ----------------------------------------------------------------

int GetFileSizeByName(const UnicodeString& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu));
}

bool CopyFileIfExists(const UnicodeString& source, const UnicodeString& dest) {
    return !source.empty() && !dest.empty() && CopyFileAtomically(source, dest) == 0;
}

static bool MatchFrom(const char* n, const char* m) {
    // Iterative "*" matching with one backtrack point: linear in practice and
    // never recursive, whatever the mask.
    const char* starM = nullptr;
    const char* starN = nullptr;
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    while (*n) {
        if (*m == '*') {
            starM = m++;
            starN = n;
        } else if (*m == '?' || (*m && fold(*m) == fold(*n))) {
            ++m;
            ++n;
        } else if (starM) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*m == '*') ++m;
    return *m == '\0';
}

bool MatchFileMask(const UnicodeString& name, const UnicodeString& mask) {
    if (mask == "*.*" || mask == "*") return true;
    return MatchFrom(name.c_str(), mask.c_str());
}

namespace {

struct Entry {
    std::string name;
    int attr;
};

void SplitPattern(const std::string& pattern, std::string& folder, std::string& mask) {
    size_t slash = pattern.find_last_of('/');
    if (slash == std::string::npos) {
        folder.clear();
        mask = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        mask = pattern.substr(slash + 1);
    }
}

// The folder's entries except "." and "..", sorted by name without regard to
// case (a stable order on every file system), with attributes
// taken from the entry itself, never from what a link points to.
std::vector<Entry> ListFolder(const std::string& folder) {
    std::vector<Entry> out;
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::lstat((folder + name).c_str(), &st) != 0) continue;
        int attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
        if (::access((folder + name).c_str(), W_OK) != 0 && !S_ISLNK(st.st_mode)) attr |= faReadOnly;
        if (name[0] == '.') attr |= faHidden;
        out.push_back({name, attr});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        int c = textutil::CompareText(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

void CollectRecursive(const std::string& folder, const std::string& mask, std::vector<UnicodeString>& list) {
    std::vector<Entry> entries = ListFolder(folder);
    for (const Entry& e : entries)
        if ((e.attr & faArchive) && MatchFileMask(e.name, mask)) list.push_back(folder + e.name);
    for (const Entry& e : entries)
        if (e.attr & faDirectory) CollectRecursive(folder + e.name + "/", mask, list);
}

} // namespace

int FindFiles(const UnicodeString& pattern, std::vector<UnicodeString>& list, int attrMask) {
    list.clear();
    std::string folder, mask;
    SplitPattern(pattern, folder, mask);
    for (const Entry& e : ListFolder(folder))
        if ((e.attr & attrMask) != 0 && MatchFileMask(e.name, mask)) list.push_back(folder + e.name);
    return static_cast<int>(list.size());
}

int FindFilesRecursive(const UnicodeString& pattern, std::vector<UnicodeString>& list) {
    list.clear();
    std::string folder, mask;
    SplitPattern(pattern, folder, mask);
    CollectRecursive(folder, mask, list);
    return static_cast<int>(list.size());
}

namespace {

// Deepest folder level the clean-up descends to: a deeper tree is left as it
// is rather than exhausting descriptors or the stack.
constexpr int kMaxFolderDepth = 200;

// Deletes everything inside the open folder dirFd. Every step goes through
// the descriptor of the folder being emptied and opens subfolders with
// O_NOFOLLOW, so swapping a subfolder for a link while this runs can never
// lead the walk outside the tree it started in.
void EmptyFolderAt(int dirFd, int depth) {
    int listFd = ::dup(dirFd);
    if (listFd < 0) return;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    for (const auto& name : names) {
        // A folder is tried as a folder; anything else (a link included) is
        // removed as a name.
        if (::unlinkat(dirFd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
        if (depth >= kMaxFolderDepth) continue;
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        EmptyFolderAt(sub, depth + 1);
        ::close(sub);
        ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

void EmptyOpenFolder(int folderFd) {
    if (folderFd >= 0) EmptyFolderAt(folderFd, 0);
}

void DeleteFolderTree(const UnicodeString& folder) {
    if (folder.size() <= 3) return;
    std::string up = textutil::UpperCase(folder);
    if (up.find("/TMP") == std::string::npos && up.find("/TEMP") == std::string::npos &&
        up.find("/BUILD") == std::string::npos)
        return;
    // The folder itself must be a real folder: a link at its name is never
    // followed, so a planted link cannot turn the clean-up on its target.
    const int fd = ::open(WithoutTrailingSlashes(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    EmptyFolderAt(fd, 0);
    ::close(fd);
}

bool EnsurePrivateFolder(const UnicodeString& folder, UnicodeString& error) {
    const std::string path = WithoutTrailingSlashes(folder);
    error.clear();
    for (int attempt = 0; attempt < 5; ++attempt) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) break;
            const size_t slash = path.find_last_of('/');
            if (slash != std::string::npos && slash > 0) {
                std::error_code ec;
                std::filesystem::create_directories(path.substr(0, slash), ec);
            }
            if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) continue;
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            // Only the link goes, never what it points to.
            if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            error = "\"" + path + "\" is not a folder.";
            return false;
        }
        if (st.st_uid != ::geteuid()) {
            error = "The folder \"" + path + "\" belongs to another user.";
            return false;
        }
        return true;
    }
    if (error.empty()) error = "The folder \"" + path + "\" cannot be created. " + std::strerror(errno);
    return false;
}

// ---- saves ----------------------------------------------------------------

UnicodeString SaveTargetOf(const UnicodeString& path) {
    std::string p = path;
    // As many links as the system itself would follow.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return p;
        std::string link(buf.data(), static_cast<size_t>(n));
        if (link[0] != '/') {
            const size_t slash = p.find_last_of('/');
            link = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + link;
        }
        p = link;
    }
    return p;
}

namespace {

// What a file-system entry is, for messages ("a pipe").
const char* EntryKind(mode_t mode) {
    return S_ISFIFO(mode)                      ? "a pipe"
           : S_ISCHR(mode) || S_ISBLK(mode)    ? "a device"
           : S_ISDIR(mode)                     ? "a folder"
           : S_ISSOCK(mode)                    ? "a socket"
           : S_ISLNK(mode)                     ? "a link"
                                               : "no regular file";
}

} // namespace

namespace {

// The one reader behind ReadSmallFile and ReadFileHead: with head set, a
// regular file larger than maxBytes gives its first maxBytes.
int ReadFileBounded(const UnicodeString& path, std::string& bytes, size_t maxBytes, TLinks links, bool head,
                    uint64_t* fullSize, UnicodeString* why) {
    bytes.clear();
    if (fullSize) *fullSize = 0;
    const auto fail = [why](int err, const UnicodeString& reason) {
        if (why) *why = reason;
        return err;
    };
    // Without blocking: a FIFO opens at once, and is refused below.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == TLinks::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ELOOP && links == TLinks::Refuse && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return fail(ELOOP, "it is a link, not a file");
        return fail(err, std::strerror(err));
    }
    struct stat st {};
    int err = 0;
    UnicodeString reason;
    const UnicodeString tooLarge = "it is larger than " + std::to_string(maxBytes) + " bytes";
    if (::fstat(fd, &st) != 0) {
        err = errno;
        reason = std::strerror(err);
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        reason = std::string("it is ") + EntryKind(st.st_mode) + ", not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > maxBytes && !head) {
        err = EFBIG;
        reason = tooLarge;
    }
    if (err == 0 && fullSize) *fullSize = static_cast<uint64_t>(st.st_size);
    // Regular files never block; the flag would only make a read of a file
    // on a slow mount give up early.
    if (err == 0) (void)::fcntl(fd, F_SETFL, O_RDONLY);
    if (err == 0) bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes)));
    char buf[65536];
    while (err == 0) {
        const size_t room = head ? std::min(sizeof buf, maxBytes - bytes.size()) : sizeof buf;
        if (room == 0) break;
        const ssize_t n = ::read(fd, buf, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            reason = std::strerror(err);
        }
        if (n <= 0) break;
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            err = EFBIG;
            reason = tooLarge;
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (err != 0) {
        bytes.clear();
        return fail(err, reason);
    }
    if (fullSize && *fullSize < bytes.size()) *fullSize = bytes.size();
    return 0;
}

} // namespace

int ReadSmallFile(const UnicodeString& path, std::string& bytes, size_t maxBytes, TLinks links, UnicodeString* why) {
    return ReadFileBounded(path, bytes, maxBytes, links, false, nullptr, why);
}

int ReadFileHead(const UnicodeString& path, std::string& bytes, size_t maxBytes, TLinks links, uint64_t* fullSize,
                 UnicodeString* why) {
    return ReadFileBounded(path, bytes, maxBytes, links, true, fullSize, why);
}

UnicodeString NotRegularFileReason(const UnicodeString& path, TLinks links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return UnicodeString();
    if (S_ISLNK(st.st_mode)) {
        if (links == TLinks::Refuse) return "it is a link, not a file";
        if (::stat(path.c_str(), &st) != 0) return UnicodeString();
    }
    if (S_ISREG(st.st_mode)) return UnicodeString();
    return std::string("it is ") + EntryKind(st.st_mode) + ", not a regular file";
}

UnicodeString ReadFailureText(const UnicodeString& path, const UnicodeString& why) {
    return "cannot read the file \"" + path + "\" : " + why;
}

TFileFingerprint FingerprintOf(const UnicodeString& path, TLinks links) {
    TFileFingerprint print;
    struct stat st {};
    if ((links == TLinks::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return print;
    print.size = static_cast<uint64_t>(st.st_size);
    print.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
        print.kind = TFileFingerprint::TKind::Link;
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n > 0) print.linkText.assign(buf.data(), static_cast<size_t>(n));
        return print;
    }
    if (!S_ISREG(st.st_mode)) {
        print.kind = TFileFingerprint::TKind::Other;
        return print;
    }
    print.kind = TFileFingerprint::TKind::File;
    std::string bytes;
    if (ReadSmallFile(path, bytes, MaxCopiedFileBytes, links) == 0) {
        // FNV-1a: enough to tell another writer's bytes from ours.
        uint64_t h = 14695981039346656037ull;
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
        print.digested = true;
        print.digest = h;
    }
    return print;
}

UnicodeString SaveTargetRefusal(const UnicodeString& path, const UnicodeString& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return UnicodeString();
    const char* kind = EntryKind(st.st_mode);
    if (target == path) return "\"" + path + "\" is " + kind + ", not a regular file";
    return "the link \"" + path + "\" leads to \"" + target + "\", which is " + kind + ", not a regular file";
}

int CreateSaveTempFile(const UnicodeString& tempPath, const UnicodeString& target) {
    struct stat st {};
    const bool hadOld = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // Never more open than the file it replaces, not even for a moment.
    const mode_t mode = hadOld ? (st.st_mode & 07777) : 0666;
    const int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0) return -1;
    if (hadOld) (void)::fchmod(fd, mode);
    return fd;
}

int CommitSaveTempFile(const UnicodeString& tempPath, const UnicodeString& target) {
    if (::rename(tempPath.c_str(), target.c_str()) != 0) return errno;
    // The new name is only durable once the folder itself is written.
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

namespace {

constexpr size_t kMaxFileName = MaxFileNameBytes;

} // namespace

std::string CutFileName(const std::string& name, size_t max) {
    if (name.size() <= max) return name;
    size_t keep = max;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep);
}

UnicodeString SaveTempName(const UnicodeString& target, int attempt) {
    const std::string suffix = ".~" + std::to_string(::getpid()) + "." + std::to_string(attempt);
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, nameStart) + CutFileName(target.substr(nameStart), kMaxFileName - suffix.size()) + suffix;
}

long SaveTempOwner(const std::string& entry, const std::string& targetName, bool bareAllowed) {
    const size_t mark = entry.rfind(".~");
    if (mark == std::string::npos) return -1;
    const std::string base = entry.substr(0, mark);
    // The whole name, or the start of a name that had to be cut to fit.
    const bool ours = base == targetName ||
                      (!base.empty() && base.size() < targetName.size() && targetName.compare(0, base.size(), base) == 0 &&
                       entry.size() + 3 >= kMaxFileName);
    if (!ours) return -1;
    // "<pid>" or "<pid>.<n>", digits only.
    const std::string rest = entry.substr(mark + 2);
    const size_t dot = rest.find('.');
    if (dot == std::string::npos && !bareAllowed) return -1;
    const std::string pidText = rest.substr(0, dot);
    if (pidText.empty() || pidText.size() > 9 || !IsDecimalText(pidText)) return -1;
    if (dot != std::string::npos && (dot + 1 == rest.size() || !IsDecimalText(rest.substr(dot + 1)))) return -1;
    const long pid = std::strtol(pidText.c_str(), nullptr, 10);
    return pid > 0 ? pid : -1;
}

void RemoveStaleSaveTemps(const UnicodeString& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string targetName = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = SaveTempOwner(entry->d_name, targetName, true);
        if (pid <= 0 || pid == ::getpid()) continue;
        // A live writer (or one we may not signal) may still rename its file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

UnicodeString SaveRefusal(const UnicodeString& path, TLinkAtName links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return UnicodeString();
    if (S_ISLNK(st.st_mode)) {
        if (links == TLinkAtName::Refuse) return "it is a link, not a file";
        if (links == TLinkAtName::Replace) return UnicodeString();
        return SaveTargetRefusal(path, SaveTargetOf(path));
    }
    if (S_ISREG(st.st_mode)) return UnicodeString();
    return std::string("it is ") + EntryKind(st.st_mode) + ", not a regular file";
}

TFileSave::~TFileSave() { Abandon(); }

void TFileSave::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

int TFileSave::Begin(const UnicodeString& path, TLinkAtName links, UnicodeString* why) {
    Abandon();
    path_ = path;
    links_ = links;
    const UnicodeString refusal = SaveRefusal(path, links);
    if (!refusal.empty()) {
        if (why) *why = refusal;
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && links == TLinkAtName::Refuse ? ELOOP : EINVAL;
    }
    target_ = links == TLinkAtName::WriteTarget ? SaveTargetOf(path) : path;
    // A link replaced is no file of ours to take the mode of.
    struct stat st {};
    const bool link = ::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = SaveTempName(target_, attempt);
        fd_ = CreateSaveTempFile(temp_, link ? temp_ : target_);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        if (why) *why = std::strerror(err);
        return err;
    }
    return 0;
}

int TFileSave::Write(const void* data, size_t size) {
    if (fd_ < 0) return EBADF;
    const auto* p = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int TFileSave::Commit(UnicodeString* why) {
    if (fd_ < 0) return EBADF;
    int err = ::fsync(fd_) != 0 ? errno : 0;
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    // Something put at the name while the file was written is not run
    // over either.
    UnicodeString reason;
    if (err == 0 && !(reason = SaveRefusal(path_, links_)).empty()) err = EINVAL;
    if (err == 0) err = CommitSaveTempFile(temp_, target_);
    if (err != 0) {
        if (why) *why = reason.empty() ? UnicodeString(std::strerror(err)) : reason;
        Abandon();
        return err;
    }
    temp_.clear();
    return 0;
}

int WriteFileAtomically(const UnicodeString& path, const std::string& bytes, UnicodeString* why, TLinkAtName links) {
    TFileSave save;
    if (const int err = save.Begin(path, links, why)) return err;
    if (const int err = save.Write(bytes.data(), bytes.size())) {
        if (why) *why = std::strerror(err);
        return err;
    }
    if (const int err = save.Commit(why)) return err;
    RemoveStaleSaveTemps(save.Target());
    return 0;
}

UnicodeString WriteFailureText(const UnicodeString& path, int err, const UnicodeString& why) {
    UnicodeString reason = why.empty() ? UnicodeString(std::strerror(err)) : why;
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return "Cannot write file \"" + path + "\". " + reason;
}

int CopyFileAtomically(const UnicodeString& from, const UnicodeString& to, UnicodeString* why, size_t maxBytes) {
    std::string bytes;
    if (const int err = ReadSmallFile(from, bytes, maxBytes, TLinks::Refuse, why)) return err;
    return WriteFileAtomically(to, bytes, why);
}

UnicodeString GetLastFileInFolder(const UnicodeString& pattern) {
    std::vector<UnicodeString> list;
    if (FindFiles(pattern, list, faAnyFile) == 0) return UnicodeString();
    std::sort(list.begin(), list.end(),
              [](const UnicodeString& a, const UnicodeString& b) { return textutil::CompareText(a, b) < 0; });
    return list.back();
}

uint32_t VersionTextToInt(const UnicodeString& text) {
    uint32_t v = 0;
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        size_t dot = text.find('.', start);
        if (part < 3 && dot == std::string::npos) return 0;
        std::string piece = part < 3 ? text.substr(start, dot - start) : text.substr(start);
        int n = StrToIntAuto(piece);
        if (n < 0) return 0;
        v = v << 8 | (static_cast<uint32_t>(n) & 0xFF);
        start = dot + 1;
    }
    return v;
}
