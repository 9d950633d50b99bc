// The lock on a shared folder: one lock for every name of the folder and
// every process, a lock file that stays and is never followed through a
// link, no lock kept by child processes, and a clear error where the folder
// cannot hold the lock file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "platform/folderlock.h"

using platform::TFolderLock;
namespace fs = std::filesystem;

namespace {

constexpr int kHangMs = 30000; // only against a hang
constexpr uid_t kOtherUid = 65534;  // nobody
constexpr uid_t kThirdUid = 65533;

// "held", "busy" or "error:<text>" for one TryAcquire.
std::string Outcome(TFolderLock& lock) {
    if (lock.TryAcquire()) return "held";
    return lock.LastError().empty() ? "busy" : "error:" + lock.LastError();
}

// Reads one line from fd, waiting at most kHangMs.
std::string ReadLine(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kHangMs) != 1) return line + "<no answer>";
        char c;
        if (::read(fd, &c, 1) != 1) return line + "<ended>";
        if (c == '\n') return line;
        line += c;
    }
}

// Another process: runs take, which may take locks, answers with its text,
// and keeps what it holds until told to end.
class THolder {
public:
    explicit THolder(const std::function<std::string()>& take) {
        int answer[2], end[2];
        if (::pipe(answer) != 0 || ::pipe(end) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(answer[0]);
            ::close(end[1]);
            const std::string text = take() + "\n";
            (void)!::write(answer[1], text.data(), text.size());
            char c;
            (void)!::read(end[0], &c, 1);
            ::_exit(0);
        }
        ::close(answer[1]);
        ::close(end[0]);
        answer_ = answer[0];
        end_ = end[1];
    }
    ~THolder() {
        End();
        if (answer_ >= 0) ::close(answer_);
    }
    std::string Answer() { return pid_ > 0 ? ReadLine(answer_) : "<not started>"; }
    // Told to end, and reaped.
    void End() {
        if (pid_ <= 0) return;
        (void)!::write(end_, "x", 1);
        Reap();
    }
    void Kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        Reap();
    }

private:
    void Reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::close(end_);
        end_ = -1;
    }
    pid_t pid_ = -1;
    int answer_ = -1;
    int end_ = -1;
};

// Runs in a child process as the given user and umask.
std::function<std::string()> AsUser(uid_t uid, mode_t mask, std::function<std::string()> fn) {
    return [=] {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) return std::string("<no second user>");
        ::umask(mask);
        return fn();
    };
}

} // namespace

// Every name of the folder, in processes whose environments differ, leads
// to one lock: the later one is refused until the first lets go.
TEST(FolderLock, EveryNameOfTheFolderLeadsToOneLock) {
    testutil::TempDir dir;
    const fs::path shared = dir / "shared";
    fs::create_directories(shared / "sub");
    fs::create_directory_symlink(shared, dir / "link");
    struct Case {
        const char* what;
        std::string spelling;
        const char* cwd; // the contender's working folder, for a relative name
    };
    const std::vector<Case> cases = {
        {"the same name", shared.string(), nullptr},
        {"a trailing slash", shared.string() + "/", nullptr},
        {"two slashes and a dot", dir.str() + "//shared/./", nullptr},
        {"a way through a sub-folder and back", (shared / "sub" / "..").string(), nullptr},
        {"a link to the folder", (dir / "link").string(), nullptr},
        {"a relative name", "link/", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The holder has a runtime folder of its own; the contender none and
        // another temporary folder.
        THolder holder([&] {
            ::setenv("XDG_RUNTIME_DIR", (dir / "run-a").c_str(), 1);
            static TFolderLock lock(shared.string(), "build");
            return Outcome(lock);
        });
        ASSERT_EQ(holder.Answer(), "held");
        const auto contend = [&] {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("TMPDIR", (dir / "sub-b").c_str(), 1);
            if (c.cwd && ::chdir(dir.path().c_str()) != 0) return std::string("<no chdir>");
            TFolderLock lock(c.spelling, "build");
            return Outcome(lock);
        };
        THolder refused(contend);
        EXPECT_EQ(refused.Answer(), "busy");
        holder.End();
        THolder taken(contend);
        EXPECT_EQ(taken.Answer(), "held");
    }
}

// The file stays when the lock is let go (removing it would let one holder
// lock the old file and the next a new one), and holders that come and go in
// several processes still exclude each other.
TEST(FolderLock, TheLockFileStaysAndHoldersStillExcludeEachOther) {
    testutil::TempDir dir;
    {
        TFolderLock lock(dir.str(), "SRC");
        EXPECT_EQ(lock.LockPath(), (dir / "SRC.lock").string());
        ASSERT_TRUE(lock.Acquire()) << lock.LastError();
        lock.Release();
        TFolderLock again(dir.str() + "/", "SRC");
        EXPECT_EQ(Outcome(again), "held");
        EXPECT_EQ(Outcome(lock), "busy") << "one process, two holders: still excluded";
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "SRC.lock"));

    // Four processes add to one counter under the lock, each read and write
    // apart, so that any overlap loses counts.
    const fs::path counter = dir / "counter";
    testutil::WriteText(counter, "0");
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int k = 0; k < 50; ++k) {
                TFolderLock lock(p % 2 ? dir.str() : dir.str() + "/", "count");
                if (!lock.Acquire()) ::_exit(1);
                const int n = std::stoi(testutil::ReadText(counter));
                ::usleep(200);
                testutil::WriteText(counter, std::to_string(n + 1));
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(testutil::ReadText(counter), "200");
    EXPECT_TRUE(fs::is_regular_file(dir / "count.lock"));
}

// A program the holder starts (the toolchain, the resampler) does not keep
// the lock: when the holder dies, the lock is free while that program runs on.
TEST(FolderLock, AProgramTheHolderStartsDoesNotKeepTheLock) {
    testutil::TempDir dir;
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    THolder holder([&] {
        static TFolderLock lock(dir.str(), "build");
        const std::string taken = Outcome(lock);
        // Closed in the program by its exec: the end of this pipe says that
        // the program runs.
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0) return std::string("<no pipe>");
        const pid_t program = ::fork();
        if (program == 0) {
            // Runs until the test closes its input.
            ::dup2(input[0], 0);
            ::close(input[1]);
            ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(started[1]);
        char c;
        while (::read(started[0], &c, 1) > 0) {
        }
        return taken + " " + std::to_string(program);
    });
    ::close(input[0]);
    const std::string answer = holder.Answer();
    ASSERT_EQ(answer.rfind("held ", 0), 0u) << answer;
    const pid_t program = std::stoi(answer.substr(5));
    holder.Kill();
    ASSERT_EQ(::kill(program, 0), 0) << "the started program runs on";
    TFolderLock lock(dir.str(), "build");
    EXPECT_EQ(Outcome(lock), "held");
    ::close(input[1]);
}

// A folder that cannot hold the lock file, or a name that leads elsewhere,
// is an error at once: never a lock that excludes nobody, never a wait,
// never a file made through a link.
TEST(FolderLock, AFolderThatCannotHoldTheLockFileIsAnError) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool asOtherUser;
        std::function<void(const fs::path& folder)> make;
        const char* start; // before the lock file's path
        const char* says;  // after it
    };
    const std::vector<Case> cases = {
        {"a folder that is missing", false, [](const fs::path&) {}, "cannot make the lock file ",
         " : No such file or directory"},
        {"a link planted at the lock file's name", false,
         [](const fs::path& f) {
             fs::create_directory(f);
             fs::create_symlink(f / "elsewhere", f / "build.lock");
         },
         "cannot use the lock file ", " : it is a link, not a file"},
        {"a pipe at the lock file's name", false,
         [](const fs::path& f) {
             fs::create_directory(f);
             ::mkfifo((f / "build.lock").c_str(), 0600);
         },
         "cannot use the lock file ", " : it is not a file"},
        {"a folder at the lock file's name", false,
         [](const fs::path& f) { fs::create_directories(f / "build.lock"); }, "cannot use the lock file ",
         " : it is not a file"},
        {"a folder the user may not write (an installed program folder)", true,
         [](const fs::path& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0755);
         },
         "cannot make the lock file ", " : Permission denied"},
        // In a program folder that two users share: the file is there, the
        // user may not open it, and is told whose it is.
        {"another user's lock file of mode 0600", true,
         [](const fs::path& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 01777);
             const int fd = ::open((f / "build.lock").c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600);
             if (fd >= 0) ::close(fd);
             ::chmod((f / "build.lock").c_str(), 0600);
         },
         "cannot open the lock file ", " : Permission denied (it belongs to root, mode 0600)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asOtherUser && !root) {
            std::printf("skipped without a second user: %s\n", c.what);
            continue;
        }
        testutil::TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path folder = dir / "VIQA";
        c.make(folder);
        const std::string path = (folder / "build.lock").string();
        const bool link = fs::is_symlink(path);
        const auto attempt = [&] {
            TFolderLock lock(folder.string(), "build");
            const std::string tried = Outcome(lock);
            const bool waited = lock.Acquire(kHangMs);
            return tried + (waited || lock.TimedOut() ? " and then waited" : "");
        };
        THolder other(c.asOtherUser ? AsUser(kOtherUid, 022, attempt) : attempt);
        EXPECT_EQ(other.Answer(), "error:" + std::string(c.start) + path + c.says);
        if (link) {
            EXPECT_FALSE(fs::exists(folder / "elsewhere")) << "made through the link";
        }
    }
}

// Users who share a folder share its lock, whoever made the lock file and
// whatever their umask.
TEST(FolderLock, UsersWhoShareTheFolderShareItsLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    testutil::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const auto take = [&] {
        static TFolderLock lock(shared.string(), "TEMP");
        return Outcome(lock);
    };
    THolder first(AsUser(kOtherUid, 077, take));
    ASSERT_EQ(first.Answer(), "held");
    THolder refused(AsUser(kThirdUid, 077, take));
    EXPECT_EQ(refused.Answer(), "busy");
    first.End();
    THolder second(AsUser(kThirdUid, 077, take));
    EXPECT_EQ(second.Answer(), "held");
}

// A wait has a bound, and a wait that ran out says so.
TEST(FolderLock, AWaitEndsAtItsBoundWithAClearText) {
    testutil::TempDir dir;
    TFolderLock holder(dir.str(), "SRC");
    ASSERT_TRUE(holder.Acquire());
    TFolderLock waiter(dir.str(), "SRC");
    EXPECT_FALSE(waiter.Acquire(300));
    EXPECT_TRUE(waiter.TimedOut());
    EXPECT_EQ(waiter.LastError(), "gave up waiting for the lock \"SRC\" after 0.3 s : another program holds it (" +
                                      waiter.LockPath() + ")");
    holder.Release();
    EXPECT_TRUE(waiter.Acquire(300));
    EXPECT_FALSE(waiter.TimedOut());
}

// A waiter that found the lock held looks at the name again on every try: a
// fresh lock file put under the name (the old one went by hand, its holder
// still holding it) is taken at once, not waited for until the bound.
TEST(FolderLock, ALockFileReplacedUnderItsNameIsLookedAtAgain) {
    for (const bool removedFirst : {true, false}) {
        SCOPED_TRACE(removedFirst ? "removed, then made anew by the next taker" : "a new file renamed over it");
        testutil::TempDir dir;
        TFolderLock holder(dir.str(), "TEMP");
        ASSERT_TRUE(holder.Acquire());
        TFolderLock waiter(dir.str(), "TEMP");
        EXPECT_EQ(Outcome(waiter), "busy");
        const fs::path file = dir / "TEMP.lock";
        if (removedFirst) {
            fs::remove(file);
        } else {
            testutil::WriteText(dir / "fresh", "");
            fs::rename(dir / "fresh", file);
        }
        EXPECT_EQ(Outcome(waiter), "held");
        // The old holder no longer excludes anyone at this name, and the
        // new one does.
        TFolderLock third(dir.str(), "TEMP");
        EXPECT_EQ(Outcome(third), "busy");
    }
}
