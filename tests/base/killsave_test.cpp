// A save killed at any moment must leave the previous file or the new one,
// never a torn or missing file, and the next successful save must clear
// whatever the killed one left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/treestream.h"
#include "base/utilities.h"
#include "common/testutil.h"

namespace fs = std::filesystem;

namespace {

// A tree the size of a big project: many sections, triggers and groups, with
// the long texts that make the file take a while to write.
void FillProject(TTreeStream& root, int version) {
    root.SetName("ostrelinc Project File");
    TTreeStream* project = root.AddChild("kL63.V1");
    project->SetString("Tools/Version", "1.1.0." + std::to_string(version));
    project->SetString("Body", "kL63M2");
    TTreeStream* sects = project->AddChild("SectTab");
    for (int i = 1; i <= 800; ++i) {
        TTreeStream* item = sects->AddChild("Item" + std::to_string(i));
        item->SetString("Path", "voices/" + std::string(120, char('a' + version % 26)) + std::to_string(i) + ".wav");
        item->SetInt("Codec", (i + version) % 7);
        item->SetInt("Rate", 8000 + version);
    }
    TTreeStream* triggers = project->AddChild("TgTab");
    for (int t = 1; t <= 40; ++t) {
        TTreeStream* trigger = triggers->AddChild("TG" + std::to_string(t));
        for (int g = 1; g <= 10; ++g) {
            TTreeStream* group = trigger->AddChild("Group" + std::to_string(g));
            group->SetInt("Number", g);
            group->SetString("Step1/Sect", "V" + std::to_string(t * g + version));
        }
    }
}

std::string Image(int version) {
    TTreeStream root;
    FillProject(root, version);
    std::ostringstream out;
    EXPECT_TRUE(TTreeStream::WriteNode(&root, out)) << root.LastError;
    return out.str();
}

std::string FileText(const fs::path& p) {
    auto bytes = testutil::ReadBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> FolderNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

int gateFd = -1;

// Tells the parent that the save's temporary file is written ('W') and
// holds the save there until the parent kills it.
void HoldInsideTheWrite() {
    const char mark = 'W';
    if (write(gateFd, &mark, 1) != 1) _exit(4);
    for (;;) pause();
}

// Saves the two versions in turn until killed; never returns. The trees are
// built before the fork, so the child does nothing but save; it tells the
// parent through the pipe when it begins. A gated child holds its first save
// once the file is written.
[[noreturn]] void SaveForever(TTreeStream& a, TTreeStream& b, const std::string& path, int started, bool gated) {
    if (gated) {
        gateFd = started;
        TTreeStream::SaveWrittenHook = HoldInsideTheWrite;
    }
    const char mark = 'S';
    if (write(started, &mark, 1) != 1) _exit(4);
    for (;;) {
        if (!a.SaveToFile(path) || !b.SaveToFile(path)) _exit(3);
    }
}

} // namespace

TEST(KillSave, AKilledSaveLeavesTheOldOrTheNewFileAndTheNextSaveCleansUp) {
    testutil::TempDir dir;
    const fs::path file = dir / "big.kl63";
    const std::string v1 = Image(1), v2 = Image(2);
    ASSERT_NE(v1, v2);

    TTreeStream one, two;
    FillProject(one, 1);
    FillProject(two, 2);
    TTreeStream* versions[2] = {&one, &two};
    ASSERT_TRUE(one.SaveToFile(file.string())) << one.LastError;

    // One save's duration sets the range of kill moments, so kills fall
    // before, inside and between saves.
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(one.SaveToFile(file.string()));
    const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    const long range = std::max<long>(2000, 3 * oneSave.count());

    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> delay(0, range);
    int killsLeavingDebris = 0;
    // 60 kills at random moments, every third child held where its file is
    // written, so kills fall inside a save however busy the machine is.
    const int kKills = 60;
    int k = 0;
    for (; k < kKills; ++k) {
        const bool gated = k % 3 == 2;
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(started[0]);
            SaveForever(one, two, file.string(), started[1], gated);
        }
        close(started[1]);
        char mark = 0;
        EXPECT_EQ(read(started[0], &mark, 1), 1) << "the saving child did not start";
        if (gated) {
            ASSERT_EQ(read(started[0], &mark, 1), 1) << "the saving child stopped";
            ASSERT_EQ(mark, 'W');
        }
        close(started[0]);
        if (!gated)
            std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own, status " << status;

        ASSERT_TRUE(fs::exists(file)) << "kill " << k << " lost the file";
        const std::string now = FileText(file);
        ASSERT_TRUE(now == v1 || now == v2) << "kill " << k << " left a file of " << now.size() << " bytes that is neither version";
        TTreeStream loaded;
        try {
            ASSERT_TRUE(loaded.LoadFromFile(file.string()));
        } catch (const Exception& e) {
            FAIL() << "kill " << k << ": " << e.what();
        }
        if (FolderNames(dir.path()).size() > 1) ++killsLeavingDebris;
        else EXPECT_FALSE(gated) << "kill " << k << " held inside the write left no temporary file";

        TTreeStream& next = *versions[k % 2];
        ASSERT_TRUE(next.SaveToFile(file.string())) << next.LastError;
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"big.kl63"}) << "after kill " << k;
        EXPECT_EQ(FileText(file), k % 2 ? v2 : v1);
    }
    // Otherwise the kills all fell between saves and proved nothing.
    EXPECT_GT(killsLeavingDebris, 0);
    std::printf("%d of %d kills fell inside a save\n", killsLeavingDebris, k);
}

// Only temporary files of writers that are gone are removed; names that
// merely look alike, and the files of a live writer, stay.
TEST(KillSave, ASaveRemovesOnlyTheTemporaryFilesOfDeadWriters) {
    testutil::TempDir dir;
    // A child that has ended and been reaped: its pid names a dead writer.
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string deadPid = std::to_string(dead), livePid = std::to_string(getppid());

    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"p.kl63.~" + deadPid + ".0", true},
        {"p.kl63.~" + deadPid + ".17", true},
        {"p.kl63.~" + livePid + ".0", false},   // its writer may still rename it
        {"p.kl63.~" + deadPid, false},          // not a name we make
        {"p.kl63.~" + deadPid + ".x", false},
        {"p.kl63.~" + deadPid + ".1.2", false},
        {"q.kl63.~" + deadPid + ".0", false},   // another file's
        {"p.kl63~" + deadPid + ".0", false},
    };
    for (const auto& c : cases) testutil::WriteText(dir / c.name, "x");

    TTreeStream root;
    ASSERT_TRUE(root.SaveToFile((dir / "p.kl63").string())) << root.LastError;
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(dir / "p.kl63"));
}

// Names up to the longest the file system takes save like any other, in
// every saving writer, and the cut temporary names of dead writers are
// cleaned up beside them.
TEST(KillSave, NamesOfTheLongestLengthsSaveAndTheirTemporaryFilesGo) {
    testutil::TempDir dir;
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    for (size_t length : {200u, 248u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 5, 'n') + ".kl63";
        const fs::path target = dir / name;
        // What a killed save of this name left behind.
        const std::string suffix = ".~" + std::to_string(dead) + ".0";
        const std::string debris = name.substr(0, std::min(name.size(), 255 - suffix.size())) + suffix;
        testutil::WriteText(dir / debris, "x");
        TTreeStream root;
        root.AddChild("a")->SetInt("v", 1);
        ASSERT_TRUE(root.SaveToFile(target.string())) << root.LastError;
        EXPECT_TRUE(fs::exists(target));
        EXPECT_FALSE(fs::exists(dir / debris));
        EXPECT_EQ(WriteFileAtomically((dir / ("w" + name.substr(1))).string(), "text"), 0);
        // Only the saved files are left.
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
    }
}
