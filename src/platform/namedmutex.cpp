#include "platform/namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

std::string LockFilePath(const std::string& name) {
    std::string safe;
    for (unsigned char c : name)
        safe += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_';
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/')
        return std::string(rt) + "/kl63-mutex-" + safe + ".lock";
    // /tmp is shared by all users: the user id keeps the names apart.
    return "/tmp/kl63-mutex-" + std::to_string(getuid()) + "-" + safe + ".lock";
}

} // namespace

TNamedMutex::TNamedMutex(const std::string& name) : path_(LockFilePath(name)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) error_ = "cannot open the lock file " + path_ + ": " + std::error_code(errno, std::generic_category()).message();
}

TNamedMutex::~TNamedMutex() {
    Release();
    if (fd_ >= 0) ::close(fd_);
}

bool TNamedMutex::Acquire() {
    if (fd_ < 0) return false;
    if (owned_) return true;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error_ = "cannot lock " + path_ + ": " + std::error_code(errno, std::generic_category()).message();
        return false;
    }
    owned_ = true;
    return true;
}

bool TNamedMutex::TryAcquire() {
    if (fd_ < 0) return false;
    if (owned_) return true;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        error_ = "cannot lock " + path_ + ": " + std::error_code(errno, std::generic_category()).message();
        return false;
    }
    owned_ = true;
    return true;
}

void TNamedMutex::Release() {
    if (!owned_) return;
    ::flock(fd_, LOCK_UN);
    owned_ = false;
}

} // namespace platform
