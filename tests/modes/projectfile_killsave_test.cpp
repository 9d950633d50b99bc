// A project save killed at any moment must leave the previous project file
// or the new one, which opens; and the next save must clear whatever the
// killed one left in the project's folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/appnames.h"
#include "base/treestream.h"
#include "common/testutil.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/global.h"
#include "project/group.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace fs = std::filesystem;

namespace {

// The generator's coders sit above this layer; the project file only needs
// their option blocks.
struct TStandInCoder : TCoder {};
TStandInCoder StandInCoders[2][8];

class ProjectKillSave : public ::testing::Test {
protected:
    testutil::TempDir app;
    testutil::TempDir work;

    void SetUp() override {
        fs::create_directories(app / "SYS");
        fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", app / "SYS" / "MsgMap.bin");
        StartupErrorHandler = [](const UnicodeString& text, const UnicodeString&) { FAIL() << text; };
        ASSERT_TRUE(StartApplication((app / "kL63WCompiler").string()));
        LoadIoOptionTexts();
        for (int row = 0; row < 2; ++row)
            for (int mode = 0; mode < 8; ++mode) SetModeCoder(row == 0 ? 4 : 8, mode, &StandInCoders[row][mode]);
    }

    void TearDown() override {
        SectTab.Clear();
        TriggerTab.Clear();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        StartupErrorHandler = nullptr;
        ResetAppNames();
    }

    // A host-mode project with its hundreds of command groups, every group
    // playing steps from a long section list.
    static void BuildLargeProject() {
        Project.ResetDefaults();
        Project.SetPartNo("Q7TR42K");
        Project.SetBody("kL63M1 - 16 Pin");
        PlayMode = pmH1W;
        CurrentModeSrc = GetModeSrc(pmH1W);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(pmH1W);
        ASSERT_NE(CurrentCoder, nullptr);
        TriggerTab.SetMode(pmH1W);
        TriggerTab.InitGroups(pmH1W);
        for (int i = 0; i < 300; ++i)
            ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 10 + i), nullptr) << SectTab.LastError;
        int n = 0;
        for (int t = 0; t < TriggerTab.GetCount(); ++t) {
            TTrigger* trigger = TriggerTab.GetTrigger(t);
            if (trigger->GetGroupCount() == 0) trigger->AddGroup()->SwIdx = 1;
            for (int g = 0; g < trigger->GetGroupCount(); ++g) {
                TGroupQ7* group = trigger->GetGroup(g);
                group->ClearSteps();
                for (int s = 0; s < 4; ++s) {
                    TStep* step = group->AddStep();
                    step->Section = SectTab.GetSection(n++ % SectTab.GetCount());
                    step->OE = 0xFFFF ^ (1 << (n % 16));
                }
            }
        }
    }

    // The two versions the saving child alternates between differ in one
    // option.
    static void SetVersion(int version) { CurrentCoder->Options.DebounceTime = version == 1 ? 16 : 48; }

    // Opens as the window does.
    static bool Open(const fs::path& path) {
        SectTab.Clear();
        TriggerTab.Clear();
        ProjectFile.Loading = true;
        const bool ok = ProjectFile.Load(path.string());
        ProjectFile.Loading = false;
        return ok;
    }

    static std::string FileText(const fs::path& p) {
        const auto bytes = testutil::ReadBytes(p);
        return std::string(bytes.begin(), bytes.end());
    }

    static std::vector<std::string> FolderNames(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
};

int gateFd = -1;

// Tells the parent that the save's temporary file is written ('W') and
// holds the save there until the parent kills it.
void HoldInsideTheWrite() {
    const char mark = 'W';
    if (write(gateFd, &mark, 1) != 1) _exit(4);
    for (;;) pause();
}

// Saves the two versions in turn until killed, telling the parent through
// the pipe when each save begins; never returns. A gated child holds its
// first save once the file is written.
[[noreturn]] void SaveForever(const std::string& path, int signalFd, bool gated) {
    if (gated) {
        gateFd = signalFd;
        TTreeStream::SaveWrittenHook = HoldInsideTheWrite;
    }
    for (int version = 1;; version = 3 - version) {
        CurrentCoder->Options.DebounceTime = version == 1 ? 16 : 48;
        const char mark = 'S';
        if (write(signalFd, &mark, 1) != 1) _exit(4);
        if (!ProjectFile.Save(path)) _exit(3);
    }
}

// Waits for the next save to begin.
std::chrono::steady_clock::time_point NextSave(int fd) {
    char mark = 0;
    EXPECT_EQ(read(fd, &mark, 1), 1) << "the saving child stopped";
    return std::chrono::steady_clock::now();
}

} // namespace

TEST_F(ProjectKillSave, AKilledSaveLeavesTheOldOrTheNewProjectAndTheNextSaveCleansUp) {
    BuildLargeProject();
    if (HasFatalFailure()) return;
    const fs::path folder = work / "proj";
    fs::create_directories(folder);
    const fs::path file = folder / "big.kl63";

    // The two versions' files, from saves that nothing interrupted.
    std::string image[3];
    for (int v : {2, 1}) {
        SetVersion(v);
        ASSERT_TRUE(ProjectFile.Save(file.string())) << ProjectFile.LastError;
        image[v] = FileText(file);
    }
    ASSERT_NE(image[1], image[2]);
    ASSERT_GT(image[1].size(), 100000u) << "not a large project";

    // Most of a save builds the tree in memory; the file is written in its
    // last part. The child's first save is timed, and each kill falls at a
    // random moment from the middle of its second save to just after it, so
    // that kills find a save at any step. Every third child is held where its
    // file is written, so kills fall there however busy the machine is.
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> phase(0.5, 1.1);

    int killsInsideAWrite = 0;
    const int kKills = 50;
    int k = 0;
    for (; k < kKills; ++k) {
        const bool gated = k % 3 == 2;
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            SaveForever(file.string(), pipeFds[1], gated);
        }
        close(pipeFds[1]);
        if (gated) {
            char mark = 0;
            do {
                ASSERT_EQ(read(pipeFds[0], &mark, 1), 1) << "the saving child stopped";
            } while (mark != 'W');
        } else {
            const auto first = NextSave(pipeFds[0]);
            const auto second = NextSave(pipeFds[0]);
            std::this_thread::sleep_for((second - first) * phase(rng));
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own, status " << status;

        ASSERT_TRUE(fs::exists(file)) << "kill " << k << " lost the project file";
        const std::string now = FileText(file);
        ASSERT_TRUE(now == image[1] || now == image[2])
            << "kill " << k << " left a file of " << now.size() << " bytes that is neither version";
        ASSERT_TRUE(Open(file)) << "kill " << k << ": " << ProjectFile.LastError;
        EXPECT_EQ(CurrentCoder->Options.DebounceTime, now == image[1] ? 16 : 48);
        if (FolderNames(folder).size() > 1) ++killsInsideAWrite;
        else EXPECT_FALSE(gated) << "kill " << k << " held inside the write left no temporary file";

        const int next = 1 + k % 2;
        SetVersion(next);
        ASSERT_TRUE(ProjectFile.Save(file.string())) << ProjectFile.LastError;
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"big.kl63"}) << "after kill " << k;
        EXPECT_TRUE(FileText(file) == image[next]) << "the opened project saved differently after kill " << k;
    }
    EXPECT_GT(killsInsideAWrite, 0) << "no kill fell while a file was written, which proves little";
    std::printf("%d of %d kills fell while the file was written\n", killsInsideAWrite, k);
}
