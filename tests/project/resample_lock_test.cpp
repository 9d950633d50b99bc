// Copies of the program that resample at once take turns whenever they share
// the settings store's "SRC" mailbox or the program folder's work files,
// however each names the store or the folder and whatever its environment;
// and no folder that another user made first stops a resampling.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "common/testutil.h"
#include "platform/process.h"
#include "project/awproject.h"
#include "project/section.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHangMs = 60000; // only against a hang
constexpr uid_t kOtherUid = 65534;

std::vector<int16_t> Tone(size_t count) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<int16_t>(std::lround(8000 * std::sin(0.3 * i)));
    return s;
}

// What SetPlayRate of a fresh section of the clip gives in this process:
// "ok", or the error text.
std::string ResampleOnce(const std::string& wav) {
    const char* codecs[][2] = {{"codec.ad4", "AD4"},     {"codec.ad5", "AD5"},   {"codec.ad6", "AD6"},
                               {"codec.ad8", "AD8"},     {"codec.pcm8", "PCM8"}, {"codec.pcm10", "PCM10"},
                               {"codec.pcm12", "PCM12"}, {"codec.wave", "WAVE"}, {"codec.mute", "Mute"}};
    for (auto& c : codecs) MsgMap.Texts[c[0]] = c[1];
    InitCodecNames();
    Project.MemorySize = 0x10000;
    TSect s;
    s.SetCodec(stAD5);
    if (!s.LoadFile(wav)) return "load: " + s.LastError;
    return s.SetPlayRate(7813) ? "ok" : s.LastError;
}

// A line from a pipe, waited for at most kHangMs.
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

// One copy's surroundings: how it names its program folder and its store,
// and its environment.
struct TCopy {
    std::string program;
    std::string store;
    const char* runtime; // XDG_RUNTIME_DIR, or none
    std::string tmp;     // TMPDIR
};

class ResampleLockTest : public ::testing::Test {
protected:
    testutil::TempDir root;
    fs::path started = root / "started";
    fs::path go = root / "go";
    fs::path hold = root / "hold";
    int startedFd = -1;
    int goFd = -1;

    void SetUp() override {
        // Both ends of each pipe stay open here, so the resampler never
        // waits to open one, and a byte written stays until it is read.
        ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
        startedFd = ::open(started.c_str(), O_RDWR | O_CLOEXEC);
        goFd = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(startedFd, 0);
        ASSERT_GE(goFd, 0);
        for (const char* name : {"run-a", "run-b", "tmp-a", "tmp-b"}) {
            fs::create_directory(root / name);
            ::chmod((root / name).c_str(), 0700);
        }
    }
    void TearDown() override {
        ::close(startedFd);
        ::close(goFd);
    }

    // A program folder whose resampler notes each run and, while "hold"
    // exists, says it started and waits for a byte on "go" before it does
    // the real work.
    fs::path ProgramFolder(const std::string& name) {
        const fs::path folder = root / name;
        fs::create_directories(folder / "VIQA");
        const fs::path script = folder / "VIQA" / "vresm";
        testutil::WriteText(script, "#!/bin/sh\necho $$ >> '" + (root / "runs").string() + "'\nif [ -e '" +
                                        hold.string() + "' ]; then\n  echo started > '" + started.string() +
                                        "'\n  head -c 1 '" + go.string() + "' > /dev/null\nfi\nexec '" +
                                        (testutil::AppDir() / "VIQA" / "vresm").string() + "'\n");
        ::chmod(script.c_str(), 0755);
        return folder;
    }

    int Runs() {
        std::error_code ec;
        if (!fs::exists(root / "runs", ec)) return 0;
        const std::string t = testutil::ReadText(root / "runs");
        return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
    }

    // Starts this test program as another copy that resamples the clip once,
    // waiting at most boundMs for its turn and for the resampler.
    pid_t StartCopy(const TCopy& copy, const std::string& wav, int boundMs, const fs::path& result) {
        testutil::ScopedEnv program("KL63_COPY_PROGRAM", copy.program.c_str());
        testutil::ScopedEnv store("KL63_REGISTRY_ROOT", copy.store.c_str());
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", copy.runtime);
        testutil::ScopedEnv tmp("TMPDIR", copy.tmp.c_str());
        testutil::ScopedEnv clip("KL63_COPY_WAV", wav.c_str());
        const std::string bound = std::to_string(boundMs);
        testutil::ScopedEnv wait("KL63_COPY_BOUND_MS", bound.c_str());
        testutil::ScopedEnv out("KL63_COPY_RESULT", result.c_str());
        std::string error;
        const pid_t pid = platform::StartProcess(
            "/proc/self/exe",
            {"--gtest_filter=ResampleLockCopy.DISABLED_ResamplesOnce", "--gtest_also_run_disabled_tests"}, &error);
        EXPECT_GT(pid, 0) << error;
        return pid;
    }

    std::string EndOf(pid_t pid, const fs::path& result) {
        int code = -1;
        if (pid <= 0 || !platform::WaitProcessFor(pid, kHangMs, code)) return "<the copy did not end>";
        std::error_code ec;
        return fs::exists(result, ec) ? testutil::ReadText(result) : "<no result, exit code " + std::to_string(code) + ">";
    }
};

} // namespace

// The other copy of ResampleLockTest: resamples once as its environment says.
TEST(ResampleLockCopy, DISABLED_ResamplesOnce) {
    const char* program = std::getenv("KL63_COPY_PROGRAM");
    const char* wav = std::getenv("KL63_COPY_WAV");
    const char* bound = std::getenv("KL63_COPY_BOUND_MS");
    const char* result = std::getenv("KL63_COPY_RESULT");
    if (!program || !wav || !bound || !result) GTEST_SKIP() << "run by ResampleLockTest";
    AppDir = program;
    ResamplerTimeoutMs = ResampleLockWaitMs = std::atoi(bound);
    const std::string text = ResampleOnce(wav);
    testutil::WriteText(std::string(result) + ".part", text);
    fs::rename(std::string(result) + ".part", result);
}

// While one copy resamples, another that shares its store or its program
// folder under another name, in another environment, waits for its turn
// (and gives up at its bound with the busy text); once the first is done it
// resamples. The resampler never runs for both at once.
TEST_F(ResampleLockTest, CopiesThatShareTheStoreOrTheFolderUnderOtherNamesTakeTurns) {
    const fs::path a = ProgramFolder("a"), b = ProgramFolder("b");
    const fs::path storeA = root / "store-a", storeB = root / "store-b";
    fs::create_directory(storeA);
    fs::create_directory(storeB);
    fs::create_directory_symlink(storeA, root / "store-link");
    fs::create_directory_symlink(a, root / "a-link");
    const std::string runA = (root / "run-a").string(), runB = (root / "run-b").string();
    const std::string tmpA = (root / "tmp-a").string(), tmpB = (root / "tmp-b").string();
    struct Case {
        const char* what;
        TCopy first, second;
        const char* lock; // the lock the second waits for
    };
    const std::vector<Case> cases = {
        {"one store, once with a trailing slash; runtime folder in one copy only",
         {a.string() + "/", storeA.string(), runA.c_str(), tmpA}, {b.string() + "/", storeA.string() + "/", nullptr, tmpB},
         "SRC"},
        {"one store, once through a link; two runtime folders",
         {a.string() + "/", storeA.string(), runA.c_str(), tmpA},
         {b.string() + "/", (root / "store-link").string(), runB.c_str(), tmpB}, "SRC"},
        {"one program folder, once through a link; two stores",
         {a.string() + "/", storeA.string(), nullptr, tmpA},
         {(root / "a-link").string() + "/", storeB.string(), runB.c_str(), tmpB}, "TEMP"},
        {"one program folder, once with a dot; two stores, no runtime folder",
         {a.string() + "/", storeA.string(), nullptr, tmpA}, {a.string() + "/./", storeB.string(), nullptr, tmpB},
         "TEMP"},
    };
    const std::string wav = (root / "clip.wav").string();
    testutil::WriteBytes(wav, testutil::MonoWav(8000, Tone(800)));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(round++);
        fs::remove(root / "runs");
        testutil::WriteText(hold, "");
        const pid_t first = StartCopy(c.first, wav, kHangMs, root / ("first" + n));
        ASSERT_EQ(ReadLine(startedFd), "started");

        const pid_t waiting = StartCopy(c.second, wav, 1000, root / ("waiting" + n));
        const std::string refused = EndOf(waiting, root / ("waiting" + n));
        EXPECT_EQ(refused.rfind("vresm failure : the resampler is busy in another program, gave up waiting for the "
                                "lock \"" + std::string(c.lock) + "\" after 1.0 s : another program holds it (",
                                0),
                  0u)
            << refused;
        EXPECT_EQ(Runs(), 1) << "the resampler ran for both at once";

        fs::remove(hold);
        ASSERT_EQ(::write(goFd, "g", 1), 1);
        EXPECT_EQ(EndOf(first, root / ("first" + n)), "ok");
        const pid_t later = StartCopy(c.second, wav, kHangMs, root / ("later" + n));
        EXPECT_EQ(EndOf(later, root / ("later" + n)), "ok");
        EXPECT_EQ(Runs(), 2);
    }
}

// A lock folder of the environment that another user made first, or that is
// open to all, never stops a resampling: the locks are not there.
TEST_F(ResampleLockTest, ALockFolderAnotherUserMadeFirstNeverStopsAResampling) {
    const bool asRoot = ::geteuid() == 0;
    const fs::path program = ProgramFolder("p");
    testutil::PrivateRegistry store;
    const std::string wav = (root / "clip.wav").string();
    testutil::WriteBytes(wav, testutil::MonoWav(8000, Tone(800)));
    const fs::path tmp = root / "tmp-a";
    const fs::path ours = tmp / ("kl63-" + std::to_string(::geteuid()));
    const fs::path open = root / "open", theirs = root / "run-b";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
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
    AppDir = program.string() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && !asRoot) {
            std::printf("skipped without a second user: %s\n", c.what);
            continue;
        }
        c.make();
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        testutil::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
        const int before = Runs();
        EXPECT_EQ(ResampleOnce(wav), "ok");
        EXPECT_EQ(Runs(), before + 1);
    }
    AppDir.clear();
}
