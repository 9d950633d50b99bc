#pragma once
// A mutex shared by all processes of the user that open the same name: an
// exclusive flock on a lock file in $XDG_RUNTIME_DIR (or /tmp) named after
// the mutex. The lock goes with the process, so a crashed holder never
// leaves it taken.
#include <string>

namespace platform {

class TNamedMutex {
public:
    // Creates the lock file when missing; the mutex is not yet owned.
    explicit TNamedMutex(const std::string& name);
    ~TNamedMutex(); // releases and closes
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // Waits without a time limit until this object owns the mutex. False,
    // with the reason in LastError(), when the lock file cannot be used.
    bool Acquire();
    // Takes the mutex only when it is free now; never waits. False when it
    // is held elsewhere (LastError() stays empty) or the lock file cannot
    // be used (the reason in LastError()).
    bool TryAcquire();
    void Release();
    bool Owned() const { return owned_; }

    const std::string& LockPath() const { return path_; }
    const std::string& LastError() const { return error_; }

private:
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool owned_ = false;
};

} // namespace platform
