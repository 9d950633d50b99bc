#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/testutil.h"
#include "platform/process.h"
#include "platform/processmark.h"

using namespace platform;

namespace {

// Children of this process that have ended but were not reaped.
int ZombieChildren() {
    int count = 0;
    DIR* d = opendir("/proc");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        size_t p = line.rfind(')');
        if (p == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(line.c_str() + p + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z') ++count;
    }
    closedir(d);
    return count;
}

} // namespace

TEST(ProgramNames, WindowsNamesMapToTheFilesHere) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"VIQA\\vresm.exe", "VIQA/vresm"},
        {"/opt/app/Writer\\Ferrow.EXE", "/opt/app/Writer/Ferrow"},
        {"Writer\\SiUSBXp_64.dll", "Writer/SiUSBXp_64.so"},
        {"Writer/SiUSBXp.DLL", "Writer/SiUSBXp.so"},
        {"/usr/bin/true", "/usr/bin/true"},
        {"a.exe.bak", "a.exe.bak"},
        {"dir\\.exe", "dir/.exe"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MapProgramName(c.in), c.out) << c.in;
}

TEST(Processes, ExitCodesAndFailedStarts) {
    struct Case { std::vector<std::string> args; int code; } cases[] = {
        {{"-c", "exit 3"}, 3},
        {{"-c", "exit 0"}, 0},
        {{"-c", "kill -9 $$"}, -1},
    };
    for (const auto& c : cases) {
        pid_t pid = StartProcess("/bin/sh", c.args);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitProcess(pid), c.code) << c.args[1];
    }
    std::string error;
    testutil::TempDir dir;
    testutil::WriteText(dir / "notexec", "#!/bin/sh\n");
    for (std::string missing : {std::string("/nonexistent/prog"), (dir / "notexec").string(), dir.str(),
                                std::string("no-such-program-on-path-kl63")}) {
        error.clear();
        EXPECT_EQ(StartProcess(missing, {}, &error), -1) << missing;
        EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;
    }
}

TEST(Processes, ChildGetsItsOwnGroupNoDescriptorsAndNullStreams) {
    // A descriptor this process leaves open for children (no close-on-exec).
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    pid_t pid = StartProcess("/bin/sleep", {"30"});
    close(leaked);
    ASSERT_GT(pid, 0);
    std::string proc = "/proc/" + std::to_string(pid);

    // The child's own start-up (the loader, locale files) opens descriptors for a
    // moment; an inherited one would stay, so wait until the list settles.
    std::vector<int> fds;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        fds.clear();
        for (const auto& e : std::filesystem::directory_iterator(proc + "/fd")) fds.push_back(std::stoi(e.path().filename()));
        std::sort(fds.begin(), fds.end());
        if (fds == std::vector<int>{0, 1, 2} || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fds, (std::vector<int>{0, 1, 2}));
    for (int fd : {0, 1, 2})
        EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd)), "/dev/null") << fd;
    EXPECT_EQ(getpgid(pid), pid);

    kill(pid, SIGKILL);
    EXPECT_EQ(WaitProcess(pid), -1);
}

// Descriptors handed on land at 3, 4, ... whatever their numbers here (also
// when one of them already is 3 or 4), nothing else is inherited, and the
// environment entries given replace inherited ones of the same name.
TEST(Processes, HandedDescriptorsAndEnvironment) {
    testutil::TempDir dir;
    testutil::WriteText(dir / "first", "");
    testutil::WriteText(dir / "second", "");
    testutil::ScopedEnv inherited("KL63_HANDED", "inherited");
    testutil::ScopedEnv kept("KL63_KEPT", "kept");
    const int first = open((dir / "first").c_str(), O_RDONLY | O_CLOEXEC);
    const int second = open((dir / "second").c_str(), O_RDONLY | O_CLOEXEC);
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(first, 3);
    // Handed in the reverse order: the second goes to 3, the first to 4.
    TStartExtras extras;
    extras.environment = {"KL63_HANDED=given"};
    extras.descriptors = {second, first};
    const std::string out = (dir / "out").string();
    const pid_t pid = StartProcess("/bin/sh",
                                   {"-c",
                                    "{ readlink /proc/$$/fd/3; readlink /proc/$$/fd/4; "
                                    "[ -e /proc/$$/fd/5 ] && echo more; echo \"$KL63_HANDED $KL63_KEPT\"; } > \"$0\"",
                                    out},
                                   extras);
    close(first);
    close(second);
    close(leaked);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitProcess(pid), 0);
    EXPECT_EQ(testutil::ReadText(out), (dir / "second").string() + "\n" + (dir / "first").string() + "\ngiven kept\n");
}

TEST(Processes, DetachedChildrenAreReaped) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) {
        pid_t pid = StartProcess("/bin/true", {});
        ASSERT_GT(pid, 0);
        DetachProcess(pid);
        pids.push_back(pid);
    }
    // An unreaped child stays in the process table as a zombie for ever.
    auto gone = [&] {
        for (pid_t p : pids)
            if (access(("/proc/" + std::to_string(p)).c_str(), F_OK) == 0) return false;
        return true;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(gone());
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST(ProgramNames, ANativePrefixKeepsItsBackslashes) {
    struct Case { const char* in; size_t prefix; const char* out; } cases[] = {
        {"/home/a\\b/app/VIQA\\vresm.exe", 14, "/home/a\\b/app/VIQA/vresm"},
        {"/home/a\\b/app/VIQA\\vresm.exe", 0, "/home/a/b/app/VIQA/vresm"},
        {"/x\\y/", 99, "/x\\y/"}, // a prefix past the end keeps the whole name
    };
    for (const auto& c : cases) EXPECT_EQ(MapProgramName(c.in, c.prefix), c.out) << c.in;
}

TEST(Processes, AWaitWithATimeLimitEndsAChildThatRunsOn) {
    testutil::TempDir dir;
    const std::string pidFile = (dir / "grandchild").string();
    // The child starts a grandchild of its own and then waits for ever.
    pid_t pid = StartProcess("/bin/sh", {"-c", "sleep 300 & echo $! > '" + pidFile + "'; wait"});
    ASSERT_GT(pid, 0);
    while (!std::filesystem::exists(pidFile) || testutil::ReadText(pidFile).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t grandchild = std::stoi(testutil::ReadText(pidFile));
    int code = 12345;
    EXPECT_FALSE(WaitProcessFor(pid, 100, code));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(::kill(pid, 0), -1); // ended and reaped
    // The grandchild went with the group (what is left of it may wait a
    // moment as a zombie for its new parent).
    const auto running = [](pid_t p) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running(grandchild) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(running(grandchild));

    pid = StartProcess("/bin/sh", {"-c", "exit 7"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitProcessFor(pid, 60000, code));
    EXPECT_EQ(code, 7);
}

TEST(Processes, ALookWithoutWaitingTellsARunningChildFromAnEndedOne) {
    testutil::TempDir dir;
    const std::string go = (dir / "go").string();
    // The child ends with 5 once the file appears.
    pid_t pid = StartProcess("/bin/sh", {"-c", "while [ ! -e '" + go + "' ]; do sleep 0.01; done; exit 5"});
    ASSERT_GT(pid, 0);
    int code = 12345;
    EXPECT_FALSE(ProcessEnded(pid, &code));
    EXPECT_EQ(code, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ProcessEnded(pid)); // still running after a while
    testutil::WriteText(go, "");
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(ended = ProcessEnded(pid, &code)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(::kill(pid, 0), -1); // reaped
    EXPECT_TRUE(ProcessEnded(pid, &code)); // no longer our child
    EXPECT_EQ(code, -1);
}

// A wait with a time limit returns once the child has ended, with its exit
// code, not when the limit runs out. How soon after the end it notices is
// measured by bench/process_bench; here the limit is far beyond any run, so
// only a wait that sleeps towards it is caught.
TEST(Processes, AWaitWithATimeLimitReturnsOnceTheChildEnds) {
    struct Case { const char* script; int code; } cases[] = {
        {"exit 4", 4},
        {"sleep 0.05; exit 6", 6},
    };
    constexpr int kLimitMs = 60000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto begin = std::chrono::steady_clock::now();
        const pid_t pid = StartProcess("/bin/sh", {"-c", c.script});
        ASSERT_GT(pid, 0);
        int code = 12345;
        EXPECT_TRUE(WaitProcessFor(pid, kLimitMs, code));
        EXPECT_EQ(code, c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kLimitMs / 2))
            << "the wait ran on towards its limit after the child had ended";
        EXPECT_EQ(::kill(pid, 0), -1); // reaped
    }
}


// A process named by its mark (id and start time) runs while that very
// process runs: not once it has ended (even before it is reaped), not under
// another start time, and nothing that is no mark names a process.
TEST(ProcessMarks, AMarkNamesItsProcessOnlyWhileItRuns) {
    testutil::TempDir dir;
    const std::string go = (dir / "go").string();
    const pid_t pid = StartProcess("/bin/sh", {"-c", "while [ ! -e '" + go + "' ]; do sleep 0.01; done"});
    ASSERT_GT(pid, 0);
    const std::string mark = ProcessMark(pid);
    ASSERT_FALSE(mark.empty());
    unsigned long long start = 0;
    ASSERT_TRUE(ProcessStartTime(pid, start));
    EXPECT_TRUE(MarkedProcessRuns(mark));
    for (const std::string& other : {std::to_string(pid) + " " + std::to_string(start + 1), std::to_string(pid),
                                     std::string("x y"), std::string(""), std::string("1 0"),
                                     mark + " more"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(MarkedProcessRuns(other));
    }
    testutil::WriteText(go, "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ProcessRuns(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(ProcessRuns(pid));
    EXPECT_FALSE(MarkedProcessRuns(mark)) << "an ended process, not yet reaped";
    WaitProcess(pid);
    EXPECT_FALSE(MarkedProcessRuns(mark));
}
