#include "writer/writerlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/registry.h"

namespace {

struct flock WholeFile(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    return fl;
}

} // namespace

std::string WriterLockPath() { return platform::RegistryRootFolder() + "/ferrow.lock"; }

TWriterLock TakeWriterLock(int* fd, std::string* error) {
    *fd = -1;
    const std::string path = WriterLockPath();
    const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0) {
        if (error) *error = path + " : " + std::error_code(errno, std::generic_category()).message();
        return TWriterLock::Failed;
    }
    struct flock fl = WholeFile(F_WRLCK);
    for (;;) {
        if (::fcntl(f, F_OFD_SETLK, &fl) == 0) {
            *fd = f;
            return TWriterLock::Taken;
        }
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(f);
        if (err == EAGAIN || err == EACCES) return TWriterLock::Held;
        if (error) *error = path + " : " + std::error_code(err, std::generic_category()).message();
        return TWriterLock::Failed;
    }
}

bool WriterAtWork() {
    // Without the file no writer has ever been at work on this store.
    const int f = ::open(WriterLockPath().c_str(), O_RDWR | O_CLOEXEC);
    if (f < 0) return false;
    struct flock fl = WholeFile(F_WRLCK);
    const bool held = ::fcntl(f, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(f);
    return held;
}
