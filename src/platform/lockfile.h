#pragma once
// What every lock here shares: an exclusive flock on one lock file, taken at
// once or within a bounded wait whose pauses grow to about 50 ms, so a
// holder that never lets go costs the waiter its bound, never more. Where
// the file lies, how it is opened and whether it goes on release belong to
// each kind of lock (TNamedMutex, TFolderLock).
#include <string>

namespace platform {

class TLockFile {
public:
    // How long Acquire waits when it is not told.
    static constexpr int kDefaultWaitMs = 30000;

    TLockFile(const TLockFile&) = delete;
    TLockFile& operator=(const TLockFile&) = delete;

    // Waits at most waitMs milliseconds until this object holds the lock.
    // False, with the reason in LastError(), when the lock file cannot be
    // used or the wait ran out (then TimedOut() is true).
    bool Acquire(int waitMs = kDefaultWaitMs);
    // Takes the lock only when it is free now; never waits. False when it
    // is held elsewhere (LastError() stays empty) or the lock file cannot
    // be used (the reason in LastError()).
    bool TryAcquire();
    bool Owned() const { return owned_; }
    bool TimedOut() const { return timedOut_; }

    const std::string& Name() const { return name_; }
    const std::string& LockPath() const { return path_; }
    const std::string& LastError() const { return error_; }

protected:
    TLockFile(const std::string& name, const std::string& path) : name_(name), path_(path) {}
    virtual ~TLockFile(); // closes the file; letting go is the kind's own

    // Opens fd_ on path_ unless it is open; false with the reason in error_.
    virtual bool Open() = 0;
    void CloseFile();
    // Whether path_ still names the file fd_ has open.
    bool HoldsName() const;
    static std::string ErrnoText(int err);
    // Why the lock file could not be opened or made (err from open): for a
    // file that is there, "cannot open the lock file <path> : <reason>",
    // with its owner and mode, since it is most likely another user's; for
    // one that is not, "cannot make the lock file <path> : <reason>".
    std::string OpenFailureText(int err) const;

    std::string name_;
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool owned_ = false;
    bool timedOut_ = false;

private:
    enum class TTake { Taken, Busy, Failed };
    TTake TakeOnce();
};

} // namespace platform
