#include "platform/namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Where the lock folder is, whether or not it can be used.
std::string LockFolderPath(bool& runtimeDir) {
    runtimeDir = false;
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') {
        runtimeDir = true;
        return rt;
    }
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') base = tmp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/kl63-" + std::to_string(::geteuid());
}

// Empty when the folder is a real folder of the user's own that nobody else
// may enter; otherwise why it is not.
std::string PrivateFolderProblem(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return "the lock folder " + folder + " cannot be used : " + ErrnoText(errno);
    if (S_ISLNK(st.st_mode)) return "the lock folder " + folder + " is a link, not a folder of this user's own";
    if (!S_ISDIR(st.st_mode)) return "the lock folder " + folder + " is not a folder";
    if (st.st_uid != ::geteuid()) return "the lock folder " + folder + " belongs to another user";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "the lock folder " + folder + " is open to other users (mode " + mode + ", it must be 0700)";
    }
    return std::string();
}

std::string LockFilePath(const std::string& name) {
    std::string safe;
    for (unsigned char c : name)
        safe += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_';
    bool runtimeDir = false;
    return LockFolderPath(runtimeDir) + "/kl63-mutex-" + safe + ".lock";
}

} // namespace

std::string TNamedMutex::LockFolder(std::string* error) {
    bool runtimeDir = false;
    const std::string folder = LockFolderPath(runtimeDir);
    // The runtime folder is the session's to make; ours below $TMPDIR is
    // made here, private from the start.
    if (!runtimeDir && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "the lock folder " + folder + " cannot be made : " + ErrnoText(errno);
        return std::string();
    }
    std::string problem = PrivateFolderProblem(folder);
    if (!problem.empty()) {
        if (error) *error = problem;
        return std::string();
    }
    return folder;
}

TNamedMutex::TNamedMutex(const std::string& name) : TLockFile(name, LockFilePath(name)) { Open(); }

TNamedMutex::~TNamedMutex() {
    if (owned_) {
        Release();
        return;
    }
    if (fd_ < 0) return;
    // A file nobody holds goes with the last object that opened it; one that
    // another holder has locked stays, and that holder removes it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        if (HoldsName()) ::unlink(path_.c_str());
        ::flock(fd_, LOCK_UN);
    }
    CloseFile();
}

bool TNamedMutex::Open() {
    if (fd_ >= 0) return true;
    std::string problem;
    if (LockFolder(&problem).empty()) {
        error_ = "cannot open the lock file " + path_ + " : " + problem;
        return false;
    }
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        error_ = OpenFailureText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        CloseFile();
        error_ = "cannot open the lock file " + path_ + " : it is not a file of this user's own";
        return false;
    }
    return true;
}

void TNamedMutex::Release() {
    if (!owned_) return;
    // Removed while still held, so nobody can take a lock on it that would
    // not exclude the next holder of the name.
    if (HoldsName()) ::unlink(path_.c_str());
    ::flock(fd_, LOCK_UN);
    CloseFile();
    owned_ = false;
}

} // namespace platform
