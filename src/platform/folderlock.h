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

#include "platform/lockfile.h"

namespace platform {

class TFolderLock : public TLockFile {
public:
    // The lock file is "<name>.lock" in folder; nothing is opened yet.
    TFolderLock(const std::string& folder, const std::string& name);
    ~TFolderLock() override; // lets go and closes
    void Release();

private:
    bool Open() override;
};

// The settings store's root folder, made when missing as the store's first
// write would make it: the locks of the store's mailboxes live there.
std::string SettingsStoreFolder();

} // namespace platform
