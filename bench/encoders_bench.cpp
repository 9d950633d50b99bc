// Encode and decode speed of the seven voice formats on one minute of a
// speech-like signal at 16 kHz, in memory (samples per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"
#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"

namespace {

constexpr uint32_t kRate = 16000;

// Voiced syllables with pauses of exact silence, so that PCM10 meets both
// kinds of segment.
const std::vector<int16_t>& OneMinute() {
    static const std::vector<int16_t> clip = [] {
        std::vector<int16_t> s(kRate * 60);
        double phase = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / kRate;
            phase += 2 * M_PI * (130 + 50 * std::sin(2 * M_PI * 0.7 * t)) / kRate;
            const double env = std::sin(2 * M_PI * 2.3 * t);
            double v = 0;
            for (int h = 1; h <= 10; ++h) v += std::sin(h * phase) / h;
            s[i] = env <= 0.1 ? 0 : static_cast<int16_t>(std::clamp(std::lround(12000 * env * v), -32767L, 32767L));
        }
        return s;
    }();
    return clip;
}

std::unique_ptr<TCorvexEncoder> Make(int format) {
    switch (format) {
    case 0: return std::make_unique<TEncoder_AD4>();
    case 1: return std::make_unique<TEncoder_AD5>();
    case 2: return std::make_unique<TEncoder_AD6>();
    case 3: return std::make_unique<TEncoder_AD8>();
    case 4: return std::make_unique<TEncoder_PCM8>();
    case 5: return std::make_unique<TEncoder_PCM10>();
    default: return std::make_unique<TEncoder_PCM12>();
    }
}

// Encode and pack the whole file image, as Save does before writing.
void BM_Encode(benchmark::State& state) {
    const auto& clip = OneMinute();
    auto e = Make(static_cast<int>(state.range(0)));
    state.SetLabel(e->FormatName);
    for (auto _ : state) {
        e->SetSamples(clip.data(), clip.size(), kRate);
        e->Encode();
        auto image = e->VoiceImage();
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip.size()));
}

void BM_Decode(benchmark::State& state) {
    const auto& clip = OneMinute();
    auto e = Make(static_cast<int>(state.range(0)));
    state.SetLabel(e->FormatName);
    e->SetSamples(clip.data(), clip.size(), kRate);
    e->Encode();
    for (auto _ : state) {
        e->Decode();
        benchmark::DoNotOptimize(e->DecodedStream.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip.size()));
}

} // namespace

BENCHMARK(BM_Encode)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
