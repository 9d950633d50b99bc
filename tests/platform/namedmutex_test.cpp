#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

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

    // Another process: it exits 1 when it gets the mutex while we hold it.
    ASSERT_TRUE(first.Acquire());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto begin = std::chrono::steady_clock::now();
        TNamedMutex other("writer-search");
        bool ok = other.Acquire();
        _exit(!ok ? 2 : std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(150) ? 1 : 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
