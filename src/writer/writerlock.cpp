#include "writer/writerlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TWriterLockFile::TWriterLockFile() : platform::TFolderLock(platform::SettingsStoreFolder(), "ferrow") {}

void TWriterLockFile::HandOver() {
    CloseFile();
    owned_ = false;
}

std::string WriterLockPath() { return TWriterLockFile().LockPath(); }

TWriterLock TakeWriterLock(int* fd, std::string* error) {
    *fd = -1;
    TWriterLockFile lock;
    if (!lock.TryAcquire()) {
        if (lock.LastError().empty()) return TWriterLock::Held;
        if (error) *error = lock.LastError();
        return TWriterLock::Failed;
    }
    *fd = ::fcntl(lock.Fd(), F_DUPFD_CLOEXEC, 3);
    if (*fd < 0) {
        if (error) *error = "cannot keep the writer lock " + lock.LockPath();
        return TWriterLock::Failed;
    }
    lock.HandOver();
    return TWriterLock::Taken;
}

bool AdoptWriterLock(int fd) {
    if (fd < 0) return false;
    struct stat held {}, named {};
    const std::string path = WriterLockPath();
    // The same file as the name, and the lock on it ours: taking a lock
    // through the descriptor that already holds it succeeds, any other
    // holder refuses.
    const bool ours = ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(held.st_mode) &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
                      ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!ours) {
        ::close(fd);
        return false;
    }
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
}

bool WriterAtWork() {
    TWriterLockFile lock;
    // A lock file that cannot be used is no proof that nobody works: it
    // answers as held, and the caller's bounded wait tells the user.
    return !lock.TryAcquire();
}
