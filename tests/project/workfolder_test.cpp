// Copies of the program running at once on one program folder share its
// work folder TEMP: a copy that starts empties what an earlier run left
// there only when no other copy runs, and at exit only the last copy to end
// takes TEMP and the private copies' folder away. Each copy here is a real
// process: this test program run again, starting on a program folder made
// by the test and ending the way the program does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "project/global.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHangMs = 60000; // only against a hang
constexpr const char* kFolderVar = "KL63_WORKFOLDER_TEST_COPY_DIR";
constexpr const char* kNameVar = "KL63_WORKFOLDER_TEST_COPY_NAME";
constexpr int kOrdersFd = 3;  // the copy reads "end" here
constexpr int kAnswersFd = 4; // and answers here
constexpr const char* kExeName = "kL63WCompiler";

// The private copies' folder the program takes away with TEMP at exit.
fs::path CopiesFolder(const fs::path& appDir) { return appDir / "SYS" / (std::string("TMP.") + kExeName); }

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

void WriteLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
}

// The copy's side, run when this program is started as a copy: it starts
// on the folder, puts a work file of its own into TEMP and a private copy
// into the copies' folder, says so, and at the order ends as the program
// does, saying whether it took the folders away.
[[noreturn]] void RunAsCopy(const fs::path& appDir, const std::string& name) {
    if (!StartApplication((appDir / kExeName).string())) {
        WriteLine(kAnswersFd, "start failed");
        ::_exit(2);
    }
    std::error_code ec;
    fs::create_directories(CopiesFolder(appDir), ec);
    testutil::WriteText(appDir / "TEMP" / (name + ".wav"), name);
    testutil::WriteText(CopiesFolder(appDir) / (name + ".copy"), name);
    WriteLine(kAnswersFd, "started");
    if (ReadLine(kOrdersFd) != "end") ::_exit(3);
    const bool removed = Global.RemoveWorkFolders(CopiesFolder(appDir).string() + "/");
    WriteLine(kAnswersFd, removed ? "removed" : "kept");
    // The lock goes with the process, as at the program's end.
    ::_exit(0);
}

// Started as a copy, this program does the copy's part before any test.
class CopyEntry : public ::testing::Environment {
public:
    void SetUp() override {
        const char* dir = std::getenv(kFolderVar);
        const char* name = std::getenv(kNameVar);
        if (dir && name) RunAsCopy(dir, name);
    }
};

[[maybe_unused]] ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new CopyEntry);

// One running copy, seen from the test.
class TCopy {
public:
    TCopy(const fs::path& appDir, const std::string& name) : name_(name) {
        int orders[2], answers[2];
        if (::pipe2(orders, O_CLOEXEC) != 0) return;
        if (::pipe2(answers, O_CLOEXEC) != 0) {
            ::close(orders[0]);
            ::close(orders[1]);
            return;
        }
        // Everything the child needs is made before the fork.
        const std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> env = {std::string(kFolderVar) + "=" + appDir.string(),
                                        std::string(kNameVar) + "=" + name};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "KL63_WORKFOLDER_TEST_", 21) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Environments run only when a test is to run; the copy's part ends
        // the process before it.
        const std::string filter = "--gtest_filter=WorkFolderTest.*";
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

        pid_ = ::fork();
        if (pid_ == 0) {
            // The pipe ends may already sit at the numbers the copy expects
            // (where dup2 would keep close-on-exec) or at each other's: moved
            // out of the way first, they arrive at exec without it. Every
            // other pipe end of the test closes at exec.
            const int o = ::fcntl(orders[0], F_DUPFD_CLOEXEC, 10);
            const int a = ::fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
            if (o < 0 || a < 0 || ::dup2(o, kOrdersFd) < 0 || ::dup2(a, kAnswersFd) < 0) ::_exit(4);
            if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
            ::execve(exe.c_str(), argv, envp.data());
            ::_exit(5);
        }
        if (quiet >= 0) ::close(quiet);
        ::close(orders[0]);
        ::close(answers[1]);
        orders_ = orders[1];
        answers_ = answers[0];
        if (pid_ < 0) return;
        answer_ = ReadLine(answers_);
    }
    ~TCopy() {
        if (orders_ >= 0) ::close(orders_);
        if (answers_ >= 0) ::close(answers_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TCopy(const TCopy&) = delete;
    TCopy& operator=(const TCopy&) = delete;

    // "started", or what went wrong.
    const std::string& Answer() const { return answer_; }
    const std::string& Name() const { return name_; }

    // Ends the copy; "removed" or "kept" as it answered, once it has ended.
    std::string End() {
        WriteLine(orders_, "end");
        const std::string answer = ReadLine(answers_);
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return answer + " <exit " + std::to_string(status) + ">";
        pid_ = -1;
        return answer;
    }

private:
    std::string name_;
    pid_t pid_ = -1;
    int orders_ = -1;
    int answers_ = -1;
    std::string answer_;
};

// A program folder of the test's own: its message map and what an earlier
// run left in TEMP and in the copies' folder.
class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app.path() / "SYS");
        const std::string csv = "id,ostrelinc,corvex\r\napname,Voice Bench,Brisk Bench\r\n";
        std::vector<uint8_t> map(99, 0); // a key block of zeros leaves the text as it is
        map.insert(map.end(), csv.begin(), csv.end());
        testutil::WriteBytes(app / "SYS" / "MsgMap.bin", map);
    }
    void LeaveAnEarlierRun() {
        fs::create_directories(Temp() / "W00000001");
        testutil::WriteText(Temp() / "earlier.wav", "x");
        testutil::WriteText(Temp() / "W00000001" / "part.bin", "y");
    }
    fs::path Temp() const { return app / "TEMP"; }
    fs::path Work(const TCopy& c) const { return Temp() / (c.Name() + ".wav"); }
    fs::path Copy(const TCopy& c) const { return CopiesFolder(app.path()) / (c.Name() + ".copy"); }

    testutil::TempDir app;
};

TEST_F(WorkFolderTest, AStartingCopyEmptiesTheWorkFolderOnlyWhenNoOtherCopyRuns) {
    LeaveAnEarlierRun();

    // Alone, the first copy clears what the earlier run left.
    TCopy first(app.path(), "first");
    ASSERT_EQ(first.Answer(), "started");
    EXPECT_FALSE(fs::exists(Temp() / "earlier.wav"));
    EXPECT_FALSE(fs::exists(Temp() / "W00000001"));
    EXPECT_TRUE(fs::exists(Work(first)));

    // A copy starting beside it leaves its work files alone.
    TCopy second(app.path(), "second");
    ASSERT_EQ(second.Answer(), "started");
    EXPECT_TRUE(fs::exists(Work(first)));
    EXPECT_TRUE(fs::exists(Work(second)));

    // Once the first has ended, the second alone still holds the folder:
    // a third copy starting now leaves the second's work files alone too.
    EXPECT_EQ(first.End(), "kept");
    TCopy third(app.path(), "third");
    ASSERT_EQ(third.Answer(), "started");
    EXPECT_TRUE(fs::exists(Work(second)));
    EXPECT_TRUE(fs::exists(Work(third)));

    // With every copy gone, the next one starts on an empty folder again.
    EXPECT_EQ(second.End(), "kept");
    EXPECT_EQ(third.End(), "removed");
    LeaveAnEarlierRun();
    TCopy last(app.path(), "last");
    ASSERT_EQ(last.Answer(), "started");
    EXPECT_FALSE(fs::exists(Temp() / "earlier.wav"));
    EXPECT_FALSE(fs::exists(Temp() / "W00000001"));
}

TEST_F(WorkFolderTest, OnlyTheLastCopyToEndTakesTheWorkFoldersAway) {
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "the copy started first ends first" : "the copy started last ends first");
        TCopy first(app.path(), "first");
        ASSERT_EQ(first.Answer(), "started");
        TCopy second(app.path(), "second");
        ASSERT_EQ(second.Answer(), "started");
        TCopy& ending = firstEndsFirst ? first : second;
        TCopy& staying = firstEndsFirst ? second : first;

        // The other copy still runs: its work files and private copies stay.
        EXPECT_EQ(ending.End(), "kept");
        EXPECT_TRUE(fs::exists(Work(staying)));
        EXPECT_TRUE(fs::exists(Copy(staying)));

        // The last one takes both folders away.
        EXPECT_EQ(staying.End(), "removed");
        EXPECT_FALSE(fs::exists(Temp()));
        EXPECT_FALSE(fs::exists(CopiesFolder(app.path())));
    }
}

} // namespace
