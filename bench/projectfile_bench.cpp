// Save and load speed of a large project: 500 sections (small WAV clips at a
// table rate, so no resampling runs), SBT mode on a 16-pin body with every
// trigger holding 32 groups of 8 steps. The load includes reading every WAV
// again, as opening a project does. The same project with 100 and 2000
// sections shows how the cost grows with the section count. Two more cases
// show what part of it the private copies of the 500 clips take: made and
// removed by the program's own store, and by the bare system calls alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchfixture.h"

#include "base/largefile.h"
#include "base/treestream.h"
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

namespace {

namespace fs = std::filesystem;

constexpr int kSections = 500;
constexpr int kMostSections = 2000;
constexpr int kGroups = 32;
constexpr int kSteps = 8;
constexpr int kRate = 9375;

struct TBenchCoder : TCoder {};
TBenchCoder BenchCoder;

std::string Folder;
std::string ProjectPath;
int Prepared = 0; // sections of the project at ProjectPath

bool Prepare()
{
    if (!benchfixture::StartInPrivateFolder(Folder))
        return false;
    fs::create_directories(Folder + "/proj/wav");

    if (!GetModeCoder(pmSBT)) {
        SetModeCoder(4, pmSBT, &BenchCoder);
        SetModeCoder(8, pmSBT, &BenchCoder);
    }
    for (int i = 0; i < kMostSections; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/proj/wav/clip%04d.wav", i);
        benchfixture::WriteFile(Folder + name, benchfixture::QuarterSecondWav(kRate, i));
    }
    return true;
}

// Builds and saves the project with that many sections, unless it is the
// one prepared last.
bool Build(int sections)
{
    if (Prepared == sections)
        return true;
    Prepared = 0;
    SectTab.Clear();
    TriggerTab.Clear();
    Project.SetPartNo("Q7TR42K");
    Project.SetBody("kL63M2 - 16 Pin");
    PlayMode = pmSBT;
    CurrentModeSrc = GetModeSrc(pmSBT);
    CurrentModeSrc->BuildIoCfgGrid();
    CurrentCoder = GetModeCoder(pmSBT);
    TriggerTab.SetMode(pmSBT);
    TriggerTab.InitGroups(pmSBT);

    for (int i = 0; i < sections; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/proj/wav/clip%04d.wav", i);
        if (!SectTab.AddSection(stAD5, Folder + name, slOTP, kRate, 0)) {
            std::fprintf(stderr, "%s\n", SectTab.LastError.c_str());
            return false;
        }
    }
    for (auto& trigger : TriggerTab.Triggers) {
        trigger->ClearGroups();
        for (int g = 0; g < kGroups; ++g) {
            TGroupQ7* group = trigger->AddGroup();
            group->SwIdx = g + 1;
            for (int s = 0; s < kSteps; ++s) {
                TStep* step = group->AddStep();
                step->Section = SectTab.GetSection((g * kSteps + s) % sections);
                step->OE = 0xFF00 | s;
            }
        }
    }
    ProjectPath = Folder + "/proj/big" + std::to_string(sections) + ".kl63";
    if (!ProjectFile.Save(ProjectPath)) {
        std::fprintf(stderr, "%s\n", ProjectFile.LastError.c_str());
        return false;
    }
    std::printf("project: %d sections, %d triggers, %d steps, file %llu bytes\n", SectTab.GetCount(),
                TriggerTab.GetCount(), TriggerTab.GetTotalStepCount(),
                static_cast<unsigned long long>(fs::file_size(ProjectPath)));
    Prepared = sections;
    return true;
}

void BM_SaveProject(benchmark::State& state)
{
    if (!Build(kSections))
        return state.SkipWithError("cannot build the project");
    for (auto _ : state)
        if (!ProjectFile.Save(ProjectPath))
            state.SkipWithError(ProjectFile.LastError.c_str());
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

// The tree only: building it from the model and writing its bytes.
void BM_WriteTree(benchmark::State& state)
{
    if (!Build(kSections))
        return state.SkipWithError("cannot build the project");
    for (auto _ : state) {
        TTreeStream root;
        ProjectFile.WriteTree(&root);
        benchmark::DoNotOptimize(root.GetChildCount());
    }
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond);

bool Open()
{
    // What the window does before it opens a file.
    SectTab.Clear();
    TriggerTab.Clear();
    return ProjectFile.Load(ProjectPath);
}

// Opening the project with 100, 500 and 2000 sections.
void BM_LoadProject(benchmark::State& state)
{
    if (!Build(static_cast<int>(state.range(0))))
        return state.SkipWithError("cannot build the project");
    for (auto _ : state)
        if (!Open())
            state.SkipWithError(ProjectFile.LastError.c_str());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadProject)->Arg(100)->Arg(kSections)->Arg(kMostSections)->Unit(benchmark::kMillisecond)->Complexity();

// What the user waits for: saving the project and opening it again.
void BM_SaveAndLoadProject(benchmark::State& state)
{
    if (!Build(kSections))
        return state.SkipWithError("cannot build the project");
    for (auto _ : state)
        if (!ProjectFile.Save(ProjectPath) || !Open())
            state.SkipWithError(ProjectFile.LastError.c_str());
}
BENCHMARK(BM_SaveAndLoadProject)->Unit(benchmark::kMillisecond);

std::string ClipPath(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proj/wav/clip%04d.wav", i);
    return Folder + name;
}

// The private copies of the 500 clips as the program makes them when it
// opens the project, and removes them when it clears the section list.
void BM_PrivateCopies(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<TLargeFile>> copies;
        copies.reserve(kSections);
        for (int i = 0; i < kSections; ++i) {
            copies.push_back(std::make_unique<TLargeFile>());
            copies.back()->Open(ClipPath(i));
        }
        copies.clear();
    }
}
BENCHMARK(BM_PrivateCopies)->Unit(benchmark::kMillisecond);

// The least the same copies cost: read each clip, create a new file in the
// temporary folder, write it, close it; then delete them all.
void BM_PrivateCopiesSystemCallsOnly(benchmark::State& state)
{
    const std::string folder = Folder + "/floor";
    std::filesystem::create_directories(folder);
    std::vector<char> buffer(1 << 16);
    std::vector<std::string> names;
    for (auto _ : state) {
        for (int i = 0; i < kSections; ++i) {
            const int in = ::open(ClipPath(i).c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = in < 0 ? -1 : ::read(in, buffer.data(), buffer.size());
            if (in >= 0)
                ::close(in);
            std::string name = folder + "/LF_XXXXXX.tmp";
            const int out = ::mkostemps(name.data(), 4, O_CLOEXEC);
            if (got < 0 || out < 0 || ::write(out, buffer.data(), static_cast<size_t>(got)) != got)
                state.SkipWithError("cannot copy a clip");
            if (out >= 0)
                ::close(out);
            names.push_back(std::move(name));
        }
        for (const std::string& name : names)
            ::unlink(name.c_str());
        names.clear();
    }
}
BENCHMARK(BM_PrivateCopiesSystemCallsOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool ready = Prepare();
    if (ready)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SectTab.Clear();
    TriggerTab.Clear();
    if (!Folder.empty()) {
        std::error_code ec;
        fs::remove_all(Folder, ec);
    }
    return ready ? 0 : 1;
}
