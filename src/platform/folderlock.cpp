#include "platform/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/registry.h"

namespace platform {

namespace {

std::string LockFilePath(const std::string& folder, const std::string& name) {
    std::string base = folder.empty() ? std::string(".") : folder;
    if (base.back() != '/') base += '/';
    return base + name + ".lock";
}

} // namespace

TFolderLock::TFolderLock(const std::string& folder, const std::string& name)
    : TLockFile(name, LockFilePath(folder, name)) {}

TFolderLock::~TFolderLock() { Release(); }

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
            error_ = OpenFailureText(err);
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

void TFolderLock::Release() {
    if (!owned_) return;
    // The file stays: see the header.
    ::flock(fd_, LOCK_UN);
    CloseFile();
    owned_ = false;
}

std::string SettingsStoreFolder() {
    // A root that cannot be made shows as a lock file that cannot be made.
    (void)RegStoreMakeRoot();
    return RegistryRootFolder();
}

} // namespace platform
