// The audio path inside the program, on one long clip: adding it as a
// section at 15625 Hz (reading the WAV into its private copy, resampling
// with VIQA/vresm run as a process the way a section runs it, sizing) and
// encoding that section in AD4 as a build does. The clip is the WAV named by
// KL63_BENCH_WAV (bench/side_by_side.sh hands it the file its whole-process
// rows use); without it, 11.5 minutes of a speech-like buzz at 16 kHz are
// made. The program folder and the settings store are private temporary
// folders; vresm comes from the build's program folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchfixture.h"

#include "project/global.h"
#include "project/section.h"
#include "project/secttab.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlayRate = 15625;

std::string Folder;
std::string Clip;

// Voiced "syllables": a buzz whose pitch glides, under a syllable-rate
// envelope, so the encoder meets changing levels as in speech.
std::string SpeechLikeWav(int rate, int seconds)
{
    std::vector<int16_t> samples(static_cast<size_t>(rate) * static_cast<size_t>(seconds));
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += (110.0 + 70.0 * std::sin(0.7 * t)) / rate;
        const double buzz = 2.0 * (phase - std::floor(phase)) - 1.0;
        const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 3.1 * t);
        samples[i] = static_cast<int16_t>(12000.0 * envelope * buzz);
    }
    return benchfixture::MonoWav(rate, samples);
}

bool Prepare(std::string& error)
{
    // The settings store of the resampler's mailbox, before the program starts.
    char tmpl[] = "/tmp/kl63reg.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error = "cannot make a settings folder";
        return false;
    }
    ::setenv("KL63_REGISTRY_ROOT", tmpl, 1);
    if (!benchfixture::StartInPrivateFolder(Folder)) {
        error = "start-up failed";
        return false;
    }
    std::error_code ec;
    fs::create_directories(Folder + "/app/VIQA", ec);
    fs::copy_file(fs::path(KL63_BENCH_APP_DIR) / "VIQA" / "vresm", Folder + "/app/VIQA/vresm", ec);
    if (ec) {
        error = "the program folder " + std::string(KL63_BENCH_APP_DIR) + " lacks VIQA/vresm";
        return false;
    }
    const char* given = std::getenv("KL63_BENCH_WAV");
    if (given && *given) {
        Clip = given;
    } else {
        Clip = Folder + "/clip.wav";
        benchfixture::WriteFile(Clip, SpeechLikeWav(16000, 690));
    }
    return true;
}

TSect* AddClip(benchmark::State& state)
{
    SectTab.Clear();
    TSect* sect = SectTab.AddSection(stAD4, Clip, slOTP, kPlayRate, 0);
    if (!sect)
        state.SkipWithError(SectTab.LastError.c_str());
    else if (sect->CurrentWave != &sect->ResampledWave)
        state.SkipWithError(("not resampled: " + sect->LastError).c_str());
    return sect;
}

void BM_AddSection(benchmark::State& state)
{
    for (auto _ : state)
        if (!AddClip(state))
            return;
}
BENCHMARK(BM_AddSection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeSection(benchmark::State& state)
{
    TSect* sect = AddClip(state);
    if (!sect)
        return;
    for (auto _ : state)
        if (!sect->Encode())
            return state.SkipWithError(sect->LastError.c_str());
}
BENCHMARK(BM_EncodeSection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::string error;
    const bool ready = Prepare(error);
    if (ready)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr, "%s\n", error.c_str());
    benchmark::Shutdown();
    SectTab.Clear();
    std::error_code ec;
    if (!Folder.empty())
        fs::remove_all(Folder, ec);
    if (const char* reg = std::getenv("KL63_REGISTRY_ROOT"))
        fs::remove_all(reg, ec);
    return ready ? 0 : 1;
}
