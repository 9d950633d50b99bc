#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/testutil.h"
#include "platform/namedmutex.h"

using namespace platform;
namespace fs = std::filesystem;

TEST(NamedMutex, LockFileLiesInTheRuntimeFolderNamedAfterTheMutex) {
    testutil::TempDir dir;
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", dir.str().c_str());
    TNamedMutex m("kwcgqdkbbdk");
    EXPECT_EQ(m.LockPath(), (dir / "kl63-mutex-kwcgqdkbbdk.lock").string());
    EXPECT_TRUE(fs::exists(m.LockPath()));
    // Characters that do not belong in a file name cannot leave the folder.
    TNamedMutex odd("Global\\../x");
    EXPECT_EQ(fs::path(odd.LockPath()).parent_path(), dir.path());
}

TEST(NamedMutex, AnUnusableLockFileIsReported) {
    testutil::TempDir dir;
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", (dir / "missing").string().c_str());
    TNamedMutex m("m");
    EXPECT_FALSE(m.Acquire());
    EXPECT_FALSE(m.Owned());
    EXPECT_NE(m.LastError().find(m.LockPath()), std::string::npos);
}

// A second holder waits until the first releases, in this process and in another.
TEST(NamedMutex, HoldersOfOneNameExcludeEachOther) {
    testutil::TempDir dir;
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", dir.str().c_str());
    TNamedMutex first("writer-search");
    ASSERT_TRUE(first.Acquire());

    std::atomic<bool> got{false};
    std::thread t([&] {
        TNamedMutex second("writer-search");
        got = second.Acquire();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(got);
    first.Release();
    t.join();
    EXPECT_TRUE(got);

    // Another process: it exits 1 when it gets the mutex while we hold it,
    // that is before we marked the release (however late it started).
    const fs::path released = dir / "released";
    ASSERT_TRUE(first.Acquire());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TNamedMutex other("writer-search");
        bool ok = other.Acquire();
        _exit(!ok ? 2 : !fs::exists(released) ? 1 : 0);
    }
    // Time for the other process to try while we hold the mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testutil::WriteText(released, "");
    first.Release();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Another name is independent.
    ASSERT_TRUE(first.Acquire());
    TNamedMutex unrelated("another");
    EXPECT_TRUE(unrelated.Acquire());
}

// The non-waiting form: refused while another holder has it, taken once free.
TEST(NamedMutex, TryAcquireNeverWaits) {
    testutil::TempDir dir;
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", dir.str().c_str());
    TNamedMutex first("writer-search"), second("writer-search");
    EXPECT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire()); // already owned
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_FALSE(second.Owned());
    EXPECT_TRUE(second.LastError().empty());
    first.Release();
    EXPECT_TRUE(second.TryAcquire());

    testutil::ScopedEnv missing("XDG_RUNTIME_DIR", (dir / "missing").string().c_str());
    TNamedMutex unusable("m");
    EXPECT_FALSE(unusable.TryAcquire());
    EXPECT_FALSE(unusable.LastError().empty());
}

namespace {

constexpr uid_t kOtherUid = 65534; // nobody

// Runs fn in a child process as another user; its exit code, or -1.
int AsOtherUser(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(90);
        ::_exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct TAttempt {
    bool finished = false; // false: still waiting after the bound, and ended
    bool got = false;
    std::string error;
    long ms = 0;
};

// One Acquire of the mutex in a child process, so that a wait without end
// shows as a wait that had to be ended.
// The child may wait far longer than the bound, so a refusal that came only
// after a wait shows as a wait that had to be ended.
TAttempt AttemptInChild(const std::string& name, int boundMs = 60000) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        TNamedMutex m(name);
        const bool got = m.Acquire(10 * 60 * 1000);
        const std::string out = std::string(got ? "1" : "0") + m.LastError();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    TAttempt a;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(boundMs)) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ::close(fds[0]);
            return a;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    a.ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    a.finished = !out.empty();
    a.got = a.finished && out[0] == '1';
    a.error = a.finished ? out.substr(1) : std::string();
    return a;
}

} // namespace

// A lock folder that another user could use is refused at once: neither a
// lock held there by someone else nor a planted file may stop or steer us.
TEST(NamedMutex, ALockFolderThatIsNotPrivateToTheUserIsRefused) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsOtherUser;
        std::function<void(const fs::path& folder)> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"open to everyone", false,
         [](const fs::path& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0777);
         },
         "is open to other users (mode 0777, it must be 0700)"},
        // Anyone of the user's group could hold our locks or plant files
        // there: one folder the group may write, one it may only enter.
        {"open to the user's group", false,
         [](const fs::path& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0770);
         },
         "is open to other users (mode 0770, it must be 0700)"},
        {"entered by the user's group", false,
         [](const fs::path& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0750);
         },
         "is open to other users (mode 0750, it must be 0700)"},
        {"a link to a folder of the user's own", false,
         [](const fs::path& f) {
             fs::create_directory(f.string() + ".real");
             ::chmod((f.string() + ".real").c_str(), 0700);
             fs::create_directory_symlink(f.string() + ".real", f);
         },
         "is a link, not a folder of this user's own"},
        {"another user's", true,
         [](const fs::path& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0700);
             (void)!::chown(f.c_str(), kOtherUid, kOtherUid);
         },
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && !root) {
            std::printf("skipped without a second user: %s\n", c.what);
            continue;
        }
        testutil::TempDir dir;
        const fs::path folder = dir / "run";
        c.make(folder);
        testutil::ScopedEnv env("XDG_RUNTIME_DIR", folder.c_str());
        const TAttempt a = AttemptInChild("kwcgqdkbbdk");
        ASSERT_TRUE(a.finished) << "not refused at once: the attempt waited";
        EXPECT_FALSE(a.got);
        EXPECT_NE(a.error.find(folder.string()), std::string::npos) << a.error;
        EXPECT_NE(a.error.find(c.says), std::string::npos) << a.error;
        EXPECT_FALSE(fs::exists(folder / "kl63-mutex-kwcgqdkbbdk.lock"));
    }
}

// Another user who made a folder open to all, and holds the lock file in it,
// cannot make us wait: we never use the folder.
TEST(NamedMutex, ALockHeldByAnotherUserInAFolderOfTheirsNeverStopsUs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    testutil::TempDir dir;
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
    ASSERT_EQ(::chown(shared.c_str(), kOtherUid, kOtherUid), 0);
    // The other user's holder: locks the file and waits until told to end.
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(go[1]);
        ::close(ready[0]);
        if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(90);
        const std::string file = (shared / "kl63-mutex-kwcgqdkbbdk.lock").string();
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(91);
        (void)!::write(ready[1], "1", 1);
        char c;
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    testutil::ScopedEnv env("XDG_RUNTIME_DIR", shared.c_str());
    const TAttempt a = AttemptInChild("kwcgqdkbbdk");
    ::close(go[1]);
    int status = 0;
    waitpid(holder, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(a.finished) << "the wait did not end";
    EXPECT_FALSE(a.got);
    EXPECT_NE(a.error.find("belongs to another user"), std::string::npos) << a.error;
}

// Without a runtime folder the locks live in a folder of the user's own
// below $TMPDIR, made private; one that another user made first is refused.
TEST(NamedMutex, WithoutARuntimeFolderTheLocksLiveInAPrivateFolderBelowTmpdir) {
    testutil::TempDir dir;
    ::chmod(dir.path().c_str(), 01777);
    testutil::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    testutil::ScopedEnv tmp("TMPDIR", dir.str().c_str());
    const fs::path folder = dir / ("kl63-" + std::to_string(::geteuid()));
    {
        TNamedMutex m("writer-search");
        EXPECT_EQ(fs::path(m.LockPath()).parent_path(), folder);
        ASSERT_TRUE(m.Acquire()) << m.LastError();
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    fs::remove_all(folder);

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    // The other user makes our folder's name first, open to all.
    ASSERT_EQ(AsOtherUser([&] { return ::mkdir(folder.c_str(), 0777) == 0 && ::chmod(folder.c_str(), 0777) == 0 ? 0 : 1; }),
              0);
    const TAttempt a = AttemptInChild("writer-search");
    ASSERT_TRUE(a.finished) << "not refused at once: the attempt waited";
    EXPECT_FALSE(a.got);
    EXPECT_NE(a.error.find("belongs to another user"), std::string::npos) << a.error;
    EXPECT_TRUE(fs::is_empty(folder));
}

// Lock files go with their last holder: none pile up, also while holders of
// one name come and go in several processes, which still exclude each other.
TEST(NamedMutex, LockFilesDoNotPileUpAndHoldersStillExcludeEachOther) {
    testutil::TempDir dir;
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", dir.str().c_str());
    for (int i = 0; i < 40; ++i) {
        TNamedMutex m("SRC-" + std::to_string(i));
        if (i % 2 == 0) {
            ASSERT_TRUE(m.Acquire()) << m.LastError();
        }
        if (i % 4 == 0) {
            EXPECT_TRUE(fs::exists(m.LockPath())) << "the file stays while it is held";
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Four processes add to one counter under the mutex, each read and write
    // apart, so that any overlap loses counts.
    const fs::path counter = dir / "counter";
    testutil::WriteText(counter, "0");
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int k = 0; k < 50; ++k) {
                TNamedMutex m("count");
                if (!m.Acquire()) ::_exit(1);
                const int n = std::stoi(testutil::ReadText(counter));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                testutil::WriteText(counter, std::to_string(n + 1));
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(testutil::ReadText(counter), "200");
    fs::remove(counter);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A wait has a bound, and a wait that ran out says so.
TEST(NamedMutex, AWaitEndsAtItsBoundWithAClearText) {
    testutil::TempDir dir;
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", dir.str().c_str());
    TNamedMutex holder("SRC-7");
    ASSERT_TRUE(holder.Acquire());
    TNamedMutex waiter("SRC-7");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.Acquire(300));
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
    // The wait's clock counts whole milliseconds, so it may end up to one
    // millisecond before 300 have fully passed.
    EXPECT_GE(us, 299000) << "gave up before its bound";
    EXPECT_LT(us, 60000000) << "the wait ran on past its bound";
    EXPECT_TRUE(waiter.TimedOut());
    EXPECT_EQ(waiter.LastError(), "gave up waiting for the lock \"SRC-7\" after 0.3 s : another program holds it (" +
                                      waiter.LockPath() + ")");
    holder.Release();
    EXPECT_TRUE(waiter.Acquire(300));
    EXPECT_FALSE(waiter.TimedOut());
}
