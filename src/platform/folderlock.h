#pragma once
// A lock on a shared folder: an exclusive flock on a lock file inside the
// folder itself. Every process that reaches the folder shares the lock,
// whatever path it names the folder by (a trailing slash, a link) and
// whatever its environment, because they all lock one file.
//
// The lock file stays when the lock is let go: removing it would let one
// process lock the old file while the next one makes and locks a new file
// at the name. It is opened without following a link at its name, so a
// link planted there is refused rather than followed, and it is not passed
// on to child processes, which would otherwise keep the lock after we let
// go. A folder that cannot hold the lock file (missing, not writable) gives
// an error, never a lock that excludes nobody.
#include <string>

#include "platform/lockwait.h"

namespace platform {

class TFolderLock {
public:
    // How long Acquire waits when it is not told.
    static constexpr int kDefaultWaitMs = 30000;

    // The lock file is "<name>.lock" in folder; nothing is opened yet.
    TFolderLock(const std::string& folder, const std::string& name);
    ~TFolderLock(); // lets go and closes
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // Waits at most waitMs milliseconds until this object holds the lock.
    // False, with the reason in LastError(), when the lock file cannot be
    // used or the wait ran out (then TimedOut() is true).
    bool Acquire(int waitMs = kDefaultWaitMs);
    // Takes the lock only when it is free now; never waits. False when it
    // is held elsewhere (LastError() stays empty) or the lock file cannot
    // be used (the reason in LastError()).
    bool TryAcquire();
    void Release();
    bool Owned() const { return owned_; }
    bool TimedOut() const { return timedOut_; }

    const std::string& Name() const { return name_; }
    const std::string& LockPath() const { return path_; }
    const std::string& LastError() const { return error_; }

private:
    TLockTake TakeOnce();
    bool Open();
    void Close();

    std::string name_;
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool owned_ = false;
    bool timedOut_ = false;
};

// The settings store's root folder, made when missing as the store's first
// write would make it: the locks of the store's mailboxes live there.
std::string SettingsStoreFolder();

} // namespace platform
