#include "platform/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/registry.h"

namespace platform {

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

bool SameFile(int fd, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

TFolderLock::TFolderLock(const std::string& folder, const std::string& name) : name_(name) {
    std::string base = folder.empty() ? std::string(".") : folder;
    if (base.back() != '/') base += '/';
    path_ = base + name + ".lock";
}

TFolderLock::~TFolderLock() {
    Release();
    Close();
}

void TFolderLock::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TFolderLock::Open() {
    if (fd_ >= 0) return true;
    // Read access is all a flock needs, so every user who shares the folder
    // can take the lock on a file that another one made.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path_.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        // Made by us: readable by all whatever the umask, for the same reason.
        (void)::fchmod(fd, 0644);
    } else if (errno == EEXIST) {
        fd = ::open(path_.c_str(), kFlags);
    }
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ELOOP && ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            error_ = "cannot use the lock file " + path_ + " : it is a link, not a file";
        else
            error_ = "cannot make the lock file " + path_ + " : " + ErrnoText(err);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error_ = "cannot use the lock file " + path_ + " : it is not a file";
        return false;
    }
    fd_ = fd;
    return true;
}

TLockTake TFolderLock::TakeOnce() {
    // A file that lost its name between the open and the lock (removed by
    // hand, or with the folder) excludes nobody: the name is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!Open()) return TLockTake::Failed;
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return TLockTake::Busy;
            error_ = "cannot lock " + path_ + " : " + ErrnoText(errno);
            return TLockTake::Failed;
        }
        if (SameFile(fd_, path_)) return TLockTake::Taken;
        Close();
    }
    return TLockTake::Busy;
}

bool TFolderLock::Acquire(int waitMs) {
    timedOut_ = false;
    if (owned_) return true;
    switch (TakeWithin(waitMs, [this] { return TakeOnce(); })) {
    case TLockTake::Taken:
        error_.clear();
        owned_ = true;
        return true;
    case TLockTake::Failed: return false;
    case TLockTake::Busy: break;
    }
    timedOut_ = true;
    error_ = GaveUpWaitingText(name_, waitMs, path_);
    return false;
}

bool TFolderLock::TryAcquire() {
    timedOut_ = false;
    if (owned_) return true;
    switch (TakeOnce()) {
    case TLockTake::Taken:
        error_.clear();
        owned_ = true;
        return true;
    case TLockTake::Busy: error_.clear(); return false;
    case TLockTake::Failed: return false;
    }
    return false;
}

void TFolderLock::Release() {
    if (!owned_) return;
    // The file stays: see the header.
    ::flock(fd_, LOCK_UN);
    Close();
    owned_ = false;
}

std::string SettingsStoreFolder() {
    // A root that cannot be made shows as a lock file that cannot be made.
    (void)RegStoreMakeRoot();
    return RegistryRootFolder();
}

} // namespace platform
