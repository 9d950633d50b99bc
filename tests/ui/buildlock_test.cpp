// The build's lock: copies of the program that share the program folder or
// the settings store build one at a time, however each names the folder or
// the store and whatever its environment; a folder that another user made
// first never stops a build; a folder that cannot hold the lock says so.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "uitestkit.h"

namespace fs = std::filesystem;
using uitest::kCustomer;

namespace {

constexpr int kHangMs = 60000; // only against a hang
constexpr uid_t kOtherUid = 65534;

const std::string kBusy = "another build is running with this program folder or these settings; the project is not saved, "
                          "build again when that build has ended";

// One copy's surroundings: how it names its program folder and its store,
// and its environment.
struct TCopy {
    std::string program;
    std::string store;
    const char* runtime; // XDG_RUNTIME_DIR, or none
    std::string tmp;     // TMPDIR
};

class BuildLockTest : public uitest::WindowTest {
protected:
    testutil::TempDir root;

    TMainForm* OpenIn(const std::string& folder)
    {
        programFolder = folder;
        fs::create_directories(programFolder / "VIQA");
        return OpenShown(kCustomer);
    }

    // What the window's build lock gives: "held", or the texts of the boxes.
    std::string TakeBuildLock(TMainForm* f)
    {
        sink->boxes.clear();
        if (f->AcquireBuildLock())
            return "held";
        std::string texts;
        for (const auto& b : sink->boxes)
            texts += b.text;
        return texts;
    }
};

// A line from a pipe, waited for at most kHangMs.
std::string ReadLine(int fd)
{
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kHangMs) != 1)
            return line + "<no answer>";
        char c;
        if (::read(fd, &c, 1) != 1)
            return line + "<ended>";
        if (c == '\n')
            return line;
        line += c;
    }
}

// A pipe in the file system that this process keeps open at both ends, so
// that the other copy never waits to open it and a byte stays until read.
class TFifo {
public:
    explicit TFifo(const fs::path& path) : path_(path)
    {
        if (::mkfifo(path.c_str(), 0600) == 0)
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~TFifo()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    int fd_ = -1;
};

} // namespace

// The other copy of CopiesThatShareTheFolderOrTheStoreUnderOtherNamesBuildInTurn:
// opens its window as its environment says, takes the build's lock, answers
// with what it got and keeps it until told to end.
TEST_F(BuildLockTest, DISABLED_AnotherCopyHoldsTheBuildLock)
{
    const char* program = std::getenv("KL63_COPY_PROGRAM");
    const char* store = std::getenv("KL63_COPY_STORE");
    const char* answer = std::getenv("KL63_COPY_ANSWER");
    const char* end = std::getenv("KL63_COPY_END");
    if (!program || !store || !answer || !end)
        GTEST_SKIP() << "run by CopiesThatShareTheFolderOrTheStoreUnderOtherNamesBuildInTurn";
    setenv("KL63_REGISTRY_ROOT", store, 1);
    TMainForm* f = OpenIn(program);
    const std::string text = TakeBuildLock(f) + "\n";
    const int out = ::open(answer, O_WRONLY | O_CLOEXEC);
    const int in = ::open(end, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    ASSERT_GE(in, 0);
    ASSERT_EQ(::write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    char c;
    EXPECT_EQ(::read(in, &c, 1), 1);
    ::close(out);
    ::close(in);
}

// While one copy holds the build's lock, another that shares its program
// folder or its settings store under another name, in another environment,
// is told that another build runs; once the first is done, it builds.
TEST_F(BuildLockTest, CopiesThatShareTheFolderOrTheStoreUnderOtherNamesBuildInTurn)
{
    const fs::path a = root / "a", b = root / "b";
    const fs::path storeA = root / "store-a", storeB = root / "store-b";
    for (const fs::path& p : {a, b, storeA, storeB})
        fs::create_directories(p);
    fs::create_directory_symlink(a, root / "a-link");
    fs::create_directory_symlink(storeA, root / "store-link");
    for (const char* name : {"run-a", "run-b", "tmp-a", "tmp-b"}) {
        fs::create_directory(root / name);
        ::chmod((root / name).c_str(), 0700);
    }
    const std::string runA = (root / "run-a").string(), runB = (root / "run-b").string();
    const std::string tmpA = (root / "tmp-a").string(), tmpB = (root / "tmp-b").string();
    struct Case {
        const char* what;
        TCopy other, mine;
    };
    const std::vector<Case> cases = {
        {"one program folder, here through a link; two stores; a runtime folder in the other copy only",
         {a.string(), storeA.string(), runA.c_str(), tmpA}, {(root / "a-link").string(), storeB.string(), nullptr, tmpB}},
        {"one program folder, here with a dot; two stores; two runtime folders",
         {a.string(), storeA.string(), runA.c_str(), tmpA}, {(a / ".").string(), storeB.string(), runB.c_str(), tmpB}},
        {"one store, here with a trailing slash; two program folders; no runtime folder here",
         {a.string(), storeA.string(), runA.c_str(), tmpA}, {b.string(), storeA.string() + "/", nullptr, tmpB}},
        {"one store, here through a link; two program folders; no runtime folder in the other copy",
         {a.string(), storeA.string(), nullptr, tmpA}, {b.string(), (root / "store-link").string(), runB.c_str(), tmpB}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(round++);
        TFifo answer(root / ("answer" + n)), end(root / ("end" + n));
        ASSERT_GE(answer.fd(), 0);
        ASSERT_GE(end.fd(), 0);
        pid_t other = -1;
        {
            testutil::ScopedEnv program("KL63_COPY_PROGRAM", c.other.program.c_str());
            testutil::ScopedEnv store("KL63_COPY_STORE", c.other.store.c_str());
            testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", c.other.runtime);
            testutil::ScopedEnv tmp("TMPDIR", c.other.tmp.c_str());
            testutil::ScopedEnv out("KL63_COPY_ANSWER", answer.path().c_str());
            testutil::ScopedEnv in("KL63_COPY_END", end.path().c_str());
            std::string error;
            other = platform::StartProcess("/proc/self/exe",
                                           {"--gtest_filter=BuildLockTest.DISABLED_AnotherCopyHoldsTheBuildLock",
                                            "--gtest_also_run_disabled_tests"},
                                           &error);
            ASSERT_GT(other, 0) << error;
        }
        EXPECT_EQ(ReadLine(answer.fd()), "held");

        testutil::ScopedEnv store("KL63_REGISTRY_ROOT", c.mine.store.c_str());
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", c.mine.runtime);
        testutil::ScopedEnv tmp("TMPDIR", c.mine.tmp.c_str());
        TMainForm* f = OpenIn(c.mine.program);
        EXPECT_EQ(TakeBuildLock(f), kBusy);

        ASSERT_EQ(::write(end.fd(), "x", 1), 1);
        int code = -1;
        ASSERT_TRUE(platform::WaitProcessFor(other, kHangMs, code)) << "the other copy did not end";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(TakeBuildLock(f), "held");
        f->BuildLock.reset();
        TearDown();
    }
}

// A lock folder of the environment that another user made first, or that is
// open to all, never stops a build: the build's locks are not there.
TEST_F(BuildLockTest, ALockFolderAnotherUserMadeFirstNeverStopsABuild)
{
    const bool asRoot = ::geteuid() == 0;
    const fs::path tmp = root / "tmp";
    const fs::path ours = tmp / ("kl63-" + std::to_string(::geteuid()));
    const fs::path open = root / "open", theirs = root / "theirs";
    for (const fs::path& p : {tmp, open, theirs})
        fs::create_directory(p);
    ::chmod(open.c_str(), 0777);
    ::chmod(theirs.c_str(), 0700);
    struct Case {
        const char* what;
        bool needsOtherUser;
        const char* runtime;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"our folder below TMPDIR, made first by another user", true, nullptr,
         [&] {
             fs::create_directory(ours);
             ::chmod(ours.c_str(), 0700);
             (void)!::chown(ours.c_str(), kOtherUid, kOtherUid);
         }},
        {"a runtime folder open to all", false, open.c_str(), [] {}},
        {"a runtime folder of another user", true, theirs.c_str(),
         [&] { (void)!::chown(theirs.c_str(), kOtherUid, kOtherUid); }},
    };
    TMainForm* f = OpenIn(dir.str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && !asRoot) {
            std::printf("skipped without a second user: %s\n", c.what);
            continue;
        }
        c.make();
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        testutil::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
        EXPECT_EQ(TakeBuildLock(f), "held");
        f->BuildLock.reset();
    }
}

// A program folder or a store that cannot hold the lock file stops the build
// with a clear text: never a build without its lock.
TEST_F(BuildLockTest, AFolderThatCannotHoldTheLockFileStopsTheBuildWithAClearText)
{
    TMainForm* f = OpenIn(dir.str());
    const fs::path folderLock = dir / "VIQA" / "build.lock";
    const fs::path storeLock = registry.path() / "VIQ.lock";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"no toolchain folder", [&] { fs::remove_all(dir / "VIQA"); },
         "cannot make the lock file " + folderLock.string() + " : No such file or directory"},
        {"a link at the program folder's lock file",
         [&] {
             fs::create_directories(dir / "VIQA");
             fs::create_symlink(dir / "elsewhere", folderLock);
         },
         "cannot use the lock file " + folderLock.string() + " : it is a link, not a file"},
        {"a link at the store's lock file",
         [&] {
             fs::remove(folderLock);
             fs::create_symlink(dir / "elsewhere", storeLock);
         },
         "cannot use the lock file " + storeLock.string() + " : it is a link, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(TakeBuildLock(f), c.says);
        EXPECT_FALSE(f->BuildLock);
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    }
    fs::remove(storeLock);
    EXPECT_EQ(TakeBuildLock(f), "held");
}
