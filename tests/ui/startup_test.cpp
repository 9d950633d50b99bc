// The built program, started under both names in a private program folder:
// it shows its window, closes it the normal way and leaves cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/cfgprofile.h"
#include "common/testutil.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs the program to its end; -1 when it had to be killed after the limit.
int RunToEnd(const fs::path& program)
{
    pid_t pid = -1;
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -2;
    for (int waited = 0; waited < 120000; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Starts the program without waiting for it; -1 when it could not start.
pid_t StartProgram(const fs::path& program)
{
    pid_t pid = -1;
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// True once a running copy holds the folder as it does while it runs (no
// exclusive lock is to be had, a shared one is): a copy that starts holds
// it exclusively first, while it empties the folder of an earlier run, and
// what is put there before it lets go of that would go too. Waits up to a
// minute.
bool HeldByARunningCopy(const fs::path& folder)
{
    for (int waited = 0; waited < 60000; waited += 20) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            // A copy only ever goes from its exclusive hold to a shared one:
            // once a shared lock is to be had, its emptying is over.
            const bool shared = held && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            ::close(fd);
            if (shared)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A program folder of its own, the program in it under `name` (a hard link
// where the file system allows, else a copy: a real file either way).
void LayOut(const fs::path& app, const std::string& name)
{
    fs::create_directories(app / "SYS");
    std::error_code exists;
    fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", app / "SYS" / "MsgMap.bin", exists);
    // The writer's library, without which the start shows its error box.
    fs::create_directory_symlink(testutil::AppDir() / "Writer", app / "Writer", exists);
    std::error_code ec;
    fs::create_hard_link(testutil::AppDir() / "kL63WCompiler", app / name, ec);
    if (ec)
        fs::copy_file(testutil::AppDir() / "kL63WCompiler", app / name);
}

TEST(Startup, BothNamesStartShowTheWindowAndCloseCleanly)
{
    struct Case {
        const char* name;
        const char* profile;
    };
    for (const Case& c : {Case{"kL63WCompiler", "kL63Cfg.pro"}, Case{"Q7_Brisk", "Q7_Brisk.pro"}}) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        testutil::PrivateRegistry registry;
        const fs::path app = dir / "app";
        LayOut(app, c.name);
        // Work of an earlier run that the program must not leave behind.
        fs::create_directories(app / "TEMP" / "sub");
        testutil::WriteText(app / "TEMP" / "sub" / "old.wav", "x");
        const fs::path tmp = app / "SYS" / (std::string("TMP.") + c.name);
        fs::create_directories(tmp);
        testutil::WriteText(tmp / "LF_1.tmp", "x");

        testutil::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        testutil::ScopedEnv autoclose("KL63_AUTOCLOSE", "1");
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.str().c_str());
        testutil::ScopedEnv lsan("LSAN_OPTIONS", ("suppressions=" + std::string(KL63_TEST_SOURCE_DIR) +
                                                  "/tests/ui/lsan.supp").c_str());
        EXPECT_EQ(RunToEnd(app / c.name), 0);

        TCfgProfile profile;
        ASSERT_TRUE(profile.Load((app / c.profile).string())) << "the profile was not written";
        EXPECT_GT(profile.GetInt("window.width", 0), 0);
        EXPECT_GT(profile.GetInt("window.height", 0), 0);
        EXPECT_FALSE(fs::exists(app / "TEMP"));
        EXPECT_FALSE(fs::exists(tmp));
        EXPECT_TRUE(fs::exists(app / "SYS" / "MsgMap.bin"));
    }
}

TEST(Startup, ACopyThatEndsLeavesTheWorkFoldersOfACopyStillRunning)
{
    struct Case {
        const char* running;
        const char* ending;
    };
    for (const Case& c : {Case{"kL63WCompiler", "kL63WCompiler"}, Case{"kL63WCompiler", "Q7_Brisk"}}) {
        SCOPED_TRACE(std::string(c.running) + " then " + c.ending);
        testutil::TempDir dir;
        testutil::PrivateRegistry registry;
        const fs::path app = dir / "app";
        LayOut(app, c.running);
        if (std::string(c.ending) != c.running)
            LayOut(app, c.ending);
        testutil::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.str().c_str());
        testutil::ScopedEnv lsan("LSAN_OPTIONS", ("suppressions=" + std::string(KL63_TEST_SOURCE_DIR) +
                                                  "/tests/ui/lsan.supp").c_str());
        pid_t running = -1;
        {
            testutil::ScopedEnv stays("KL63_AUTOCLOSE", "");
            running = StartProgram(app / c.running);
        }
        ASSERT_GT(running, 0);
        const bool held = HeldByARunningCopy(app / "TEMP");
        // The running copy's work: a resampled voice and a private copy.
        const fs::path tmp = app / "SYS" / (std::string("TMP.") + c.running);
        if (held) {
            testutil::WriteText(app / "TEMP" / "W00000001.wav", "x");
            fs::create_directories(tmp);
            testutil::WriteText(tmp / "LF_1.tmp", "x");
            testutil::ScopedEnv autoclose("KL63_AUTOCLOSE", "1");
            EXPECT_EQ(RunToEnd(app / c.ending), 0);
            EXPECT_TRUE(fs::exists(app / "TEMP" / "W00000001.wav")) << "the running copy's work file went";
            EXPECT_TRUE(fs::exists(tmp / "LF_1.tmp")) << "the running copy's private copy went";
        }
        kill(running, SIGKILL);
        waitpid(running, nullptr, 0);
        ASSERT_TRUE(held) << "the first copy never held its work folder";
    }
}

} // namespace
