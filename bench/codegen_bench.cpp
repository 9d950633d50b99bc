// Speed of writing the chip program source of a large project: 500 sections
// (small WAV clips at a table rate, so no resampling runs) and, on a 16-pin
// body, SBT mode with every trigger holding 32 groups of 8 steps, or H1W
// mode with all 223 command groups holding 8 steps. One run is the build's
// preparation of the coder and the generation of "QxCode.qs", written to
// disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "benchfixture.h"

#include "codegen/coder.h"
#include "modes/modesource.h"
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
constexpr int kSbtGroups = 32;
constexpr int kSteps = 8;
constexpr int kRate = 9375;

// Stands in for the SBT coder while a build has none: the shared parts of
// the file and every trigger's group code, which is the bulk of an SBT file.
struct TGroupCodeCoder : TCoder {
    TGroupCodeCoder() { TemplateName = "group code only"; }
    bool WritePath() override
    {
        for (int t = 1; t < TriggerTab.GetCount(); ++t) {
            TTrigger* trigger = TriggerTab.GetTrigger(t);
            trigger->Label = "TG" + std::to_string(t);
            trigger->ExportCode(Lines);
        }
        return true;
    }
};
TGroupCodeCoder StandIn;

std::string Folder;

bool Start()
{
    if (!benchfixture::StartInPrivateFolder(Folder))
        return false;
    fs::create_directories(Folder + "/app/VIQA");
    fs::create_directories(Folder + "/proj/wav");
    InitModeCoders();
    for (int i = 0; i < kSections; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/proj/wav/clip%03d.wav", i);
        benchfixture::WriteFile(Folder + name, benchfixture::QuarterSecondWav(kRate, i));
        if (!SectTab.AddSection(stAD5, Folder + name, slOTP, kRate, 0)) {
            std::fprintf(stderr, "%s\n", SectTab.LastError.c_str());
            return false;
        }
    }
    return true;
}

// The window's mode change on a 16-pin body, then the steps.
void SelectMode(TPlayMode mode, int groupsPerTrigger)
{
    Project.SetPartNo("Q7TR42K");
    Project.SetBody("kL63M2 - 16 Pin");
    PlayMode = mode;
    CurrentModeSrc = GetModeSrc(mode);
    CurrentModeSrc->BuildIoCfgGrid();
    CurrentCoder = GetModeCoder(mode);
    if (!CurrentCoder)
        CurrentCoder = &StandIn;
    TriggerTab.Clear();
    TriggerTab.SetMode(mode);
    TriggerTab.InitGroups(mode);
    // SBT: every trigger, the power-on trigger too, gets its 32 groups; the
    // host modes keep their fixed command groups.
    for (int t = mode == pmSBT ? 0 : 1; t < TriggerTab.GetCount(); ++t) {
        TTrigger* trigger = TriggerTab.GetTrigger(t);
        if (mode == pmSBT) {
            trigger->ClearGroups();
            for (int g = 0; g < groupsPerTrigger; ++g)
                trigger->AddGroup()->SwIdx = g + 1;
        }
        for (int g = 0; g < trigger->GetGroupCount(); ++g) {
            TGroupQ7* group = trigger->GetGroup(g);
            for (int s = 0; s < kSteps; ++s) {
                TStep* step = group->AddStep();
                step->Section = SectTab.GetSection((g * kSteps + s) % kSections);
                step->OE = 0xFF00 | s;
            }
        }
    }
    CurrentCoder->Options.Pop = 1;
}

void Generate(benchmark::State& state, TPlayMode mode, int groups)
{
    SelectMode(mode, groups);
    const std::string file = Folder + "/app/VIQA/QxCode.qs";
    for (auto _ : state) {
        CurrentCoder->PrepareForQxCode();
        CurrentCoder->GenerateQxCode(file);
    }
    state.SetLabel(CurrentCoder->TemplateName + ", " + std::to_string(TriggerTab.GetTotalStepCount()) + " steps, " +
                   std::to_string(CurrentCoder->Lines.GetCount()) + " lines, " +
                   std::to_string(fs::file_size(file) / 1024) + " KB");
}

void BM_GenerateSbt(benchmark::State& state) { Generate(state, pmSBT, kSbtGroups); }
BENCHMARK(BM_GenerateSbt)->Unit(benchmark::kMillisecond);

void BM_GenerateH1W(benchmark::State& state) { Generate(state, pmH1W, 0); }
BENCHMARK(BM_GenerateH1W)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool ready = Start();
    if (ready)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SectTab.Clear();
    TriggerTab.Clear();
    CurrentCoder = nullptr;
    if (!Folder.empty()) {
        std::error_code ec;
        fs::remove_all(Folder, ec);
    }
    return ready ? 0 : 1;
}
