// The audio path inside the program, on one long clip: adding it as a
// section at 15625 Hz (reading the WAV into its private copy, resampling
// with VIQA/vresm run as a process the way a section runs it, sizing) and
// encoding that section in AD4 as a build does. Beside them, the work that
// no file handling can avoid, all in memory on samples read beforehand:
// the clip resampled to 15625 Hz as vresm resamples it, the resampled
// section encoded in AD4, and the clip encoded in each format, each encode
// with the gain filter and its voice file written into a folder in memory.
// The clip is
// the WAV named by KL63_BENCH_WAV (bench/side_by_side.sh hands it the file
// its whole-process rows use); without it, 11.5 minutes of a speech-like
// buzz at 16 kHz are made. The program folder and the settings store are
// private temporary folders; vresm comes from the build's program folder.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchfixture.h"

#include "audio/encoder.h"
#include "audio/filter_loudnessnormalization.h"
#include "base/largefile.h"
#include "project/global.h"
#include "project/section.h"
#include "project/secttab.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlayRate = 15625;

std::string Folder;
std::string Clip;
// Where the in-memory encodes write their voice files: a folder in memory
// where the system has one, else one in the private folder.
std::string MemoryFolder;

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
    char memory[] = "/dev/shm/kl63bench.XXXXXX";
    if (::mkdtemp(memory)) {
        MemoryFolder = memory;
    } else {
        MemoryFolder = Folder + "/memory";
        fs::create_directories(MemoryFolder, ec);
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

TSect* AddClip(benchmark::State& state, bool timed = false)
{
    // Removing the previous run's section is no part of adding this one.
    if (timed)
        state.PauseTiming();
    SectTab.Clear();
    if (timed)
        state.ResumeTiming();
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
        if (!AddClip(state, true))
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

// The samples of a wave as a section or an encoder holds them.
std::vector<int16_t> SamplesOf(TWaveFileFormat& wave)
{
    TLargeFile& pcm = wave.PCM16S();
    std::vector<int16_t> samples(pcm.IsOpen() ? static_cast<size_t>(pcm.GetSize() / 2) : 0);
    pcm.SetPosition(0);
    if (!samples.empty())
        pcm.Read(samples.data(), static_cast<int32_t>(samples.size() * 2));
    return samples;
}

// The clip's samples and rate, read once.
const std::vector<int16_t>& ClipSamples(uint32_t& rate)
{
    static uint32_t clipRate = 0;
    static const std::vector<int16_t> samples = [] {
        TWaveFileFormat wave;
        std::vector<int16_t> s;
        wave.LoadSamples(Clip, s);
        clipRate = wave.GetSampleRate();
        return s;
    }();
    rate = clipRate;
    return samples;
}

// What vresm does to the samples, without its files: the same libsoxr
// settings, fed in the same pieces.
void BM_ResampleInMemory(benchmark::State& state)
{
    uint32_t rate = 0;
    const std::vector<int16_t>& in = ClipSamples(rate);
    if (in.empty() || rate == 0)
        return state.SkipWithError("the clip has no samples");
    constexpr size_t kPiece = 1 << 16;
    for (auto _ : state) {
        // Fresh room each time, as a run of its own would have.
        std::vector<int16_t> out(static_cast<size_t>(std::ceil(double(in.size()) * kPlayRate / rate)) + kPiece);
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        soxr_t resampler = soxr_create(rate, kPlayRate, 1, &error, &io, &quality, nullptr);
        if (error)
            return state.SkipWithError(error);
        size_t made = 0;
        for (size_t at = 0; at < in.size();) {
            const size_t n = std::min(kPiece, in.size() - at);
            size_t used = 0, produced = 0;
            soxr_process(resampler, in.data() + at, n, &used, out.data() + made, out.size() - made, &produced);
            at += used;
            made += produced;
        }
        for (size_t produced = 1; produced > 0;) {
            produced = 0;
            soxr_process(resampler, nullptr, 0, nullptr, out.data() + made, out.size() - made, &produced);
            made += produced;
        }
        soxr_delete(resampler);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ResampleInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The gain filter and the encode with its voice file, as a file's encode
// makes them (the ADPCM formats write as they encode), from samples in
// memory and into a folder in memory; a fresh encoder each time, as a run of
// its own would have.
void EncodeInMemory(benchmark::State& state, TSectType codec, const std::vector<int16_t>& samples, uint32_t rate)
{
    const UnicodeString saved = VoiceFileFolder;
    VoiceFileFolder = MemoryFolder;
    for (auto _ : state) {
        std::unique_ptr<TCorvexEncoder> encoder = MakeSectionEncoder(codec);
        encoder->InputPath = "clip.wav";
        encoder->SetSamples(samples.data(), samples.size(), rate);
        NormalizeLoudnessFilter.targetPeak = EncoderGain;
        NormalizeLoudnessFilter.Process(encoder->PcmStream.data(), encoder->PcmStream.size());
        if (!encoder->EncodeAndSave()) {
            state.SkipWithError(encoder->LastError.c_str());
            break;
        }
    }
    VoiceFileFolder = saved;
}

void BM_EncodeSectionInMemory(benchmark::State& state)
{
    TSect* sect = AddClip(state);
    if (!sect)
        return;
    EncodeInMemory(state, stAD4, SamplesOf(sect->ResampledWave), kPlayRate);
}
BENCHMARK(BM_EncodeSectionInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clip itself in each format (the codec index, 0 = AD4 ... 6 = PCM12).
void BM_EncodeClipInMemory(benchmark::State& state)
{
    uint32_t rate = 0;
    const std::vector<int16_t>& samples = ClipSamples(rate);
    if (samples.empty())
        return state.SkipWithError("the clip has no samples");
    EncodeInMemory(state, static_cast<TSectType>(state.range(0)), samples, rate);
}
BENCHMARK(BM_EncodeClipInMemory)->DenseRange(stAD4, stPCM12)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    if (!MemoryFolder.empty())
        fs::remove_all(MemoryFolder, ec);
    if (const char* reg = std::getenv("KL63_REGISTRY_ROOT"))
        fs::remove_all(reg, ec);
    return ready ? 0 : 1;
}
