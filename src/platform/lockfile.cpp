#include "platform/lockfile.h"

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace platform {

TLockFile::~TLockFile() { CloseFile(); }

void TLockFile::CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TLockFile::HoldsName() const {
    struct stat held {}, named {};
    return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::string TLockFile::ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string TLockFile::OpenFailureText(int err) const {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return "cannot make the lock file " + path_ + " : " + ErrnoText(err);
    std::string owner;
    struct passwd entry {}, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(st.st_uid, &entry, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        owner = found->pw_name;
    else
        owner = "user " + std::to_string(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "cannot open the lock file " + path_ + " : " + ErrnoText(err) + " (it belongs to " + owner + ", mode " + mode +
           ")";
}

TLockFile::TTake TLockFile::TakeOnce() {
    // A lock taken on a file that no longer has the name (a holder removed
    // it as it let go, or it went by hand) excludes nobody: the name is
    // opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!Open()) return TTake::Failed;
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) {
                // Held, but perhaps on a file that has since lost the name
                // to a fresh one, which is looked at at once.
                if (HoldsName()) return TTake::Busy;
                CloseFile();
                continue;
            }
            error_ = "cannot lock " + path_ + " : " + ErrnoText(errno);
            return TTake::Failed;
        }
        if (HoldsName()) return TTake::Taken;
        CloseFile();
    }
    return TTake::Busy;
}

bool TLockFile::Acquire(int waitMs) {
    timedOut_ = false;
    if (owned_) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        switch (TakeOnce()) {
        case TTake::Taken:
            error_.clear();
            owned_ = true;
            return true;
        case TTake::Failed: return false;
        case TTake::Busy: break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(50)) pause *= 2;
    }
    timedOut_ = true;
    char waited[32];
    std::snprintf(waited, sizeof waited, "%.1f", waitMs / 1000.0);
    error_ = "gave up waiting for the lock \"" + name_ + "\" after " + waited + " s : another program holds it (" +
             path_ + ")";
    return false;
}

bool TLockFile::TryAcquire() {
    timedOut_ = false;
    if (owned_) return true;
    switch (TakeOnce()) {
    case TTake::Taken:
        error_.clear();
        owned_ = true;
        return true;
    case TTake::Busy: error_.clear(); return false;
    case TTake::Failed: return false;
    }
    return false;
}

} // namespace platform
