#pragma once
// A mutex shared by all processes of the user that open the same name: an
// exclusive flock on a lock file named after the mutex, in a folder private
// to the user. The lock goes with the process, so a crashed holder never
// leaves it taken.
//
// The folder is $XDG_RUNTIME_DIR, or else "kl63-<uid>" in $TMPDIR (/tmp when
// unset), made on first use. It must be a real folder (no link) that belongs
// to the user and that nobody else may enter: any other folder is refused,
// so another user can neither hold our locks nor plant files for us. A lock
// file is removed by whoever holds the lock when it lets go, so none stay
// behind; a holder checks after locking that the name still leads to the
// file it locked.
//
// Which folder that is depends on the environment, and another user may
// have made it first: a lock that copies of the program must share, or
// that decides whether a user may work, belongs in the shared folder itself
// (TFolderLock). This one only orders what may as well go on without it.
#include <string>

#include "platform/lockfile.h"

namespace platform {

class TNamedMutex : public TLockFile {
public:
    // Creates the lock file when missing; the mutex is not yet owned.
    explicit TNamedMutex(const std::string& name);
    ~TNamedMutex() override; // releases and closes
    void Release();

    // The user's private folder of lock files, made when missing; empty,
    // with the reason in *error, when it is missing, not private or not the
    // user's own.
    static std::string LockFolder(std::string* error = nullptr);

private:
    bool Open() override;
};

} // namespace platform
