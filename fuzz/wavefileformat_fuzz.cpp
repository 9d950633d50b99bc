// The WAV reader with every output demanded: any file loads or is refused
// with a reason. A file that loads is written back as mono 16-bit and that
// copy must load again with the same samples, since sections hand such
// copies to the resampler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/wavefileformat.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "fuzzinput.h"

static std::vector<uint8_t> AllBytes(TLargeFile& f) {
    std::vector<uint8_t> bytes(static_cast<size_t>(f.GetSize()));
    f.SetPosition(0);
    if (!bytes.empty()) f.ReadFill(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzinput::WriteInput("clip.wav", data, size);
    TWaveFileFormat wave;
    wave.Demand = WaveDemandBit(WaveKind::PCM8S) | WaveDemandBit(WaveKind::PCM8U) |
                  WaveDemandBit(WaveKind::PCM16S) | WaveDemandBit(WaveKind::PCM16U);
    bool loaded = false;
    try {
        loaded = wave.LoadFromFile(path);
    } catch (const Exception&) {
        return 0;
    }
    if (!loaded || !(wave.Ready() & WaveDemandBit(WaveKind::PCM16S))) return 0;
    wave.GetFormatName();
    const std::string copy = (fuzzinput::Folder() / "copy.wav").string();
    try {
        if (!wave.SaveToFile(copy)) return 0;
    } catch (const Exception&) {
        return 0;
    }
    TWaveFileFormat back;
    bool again = false;
    try {
        again = back.LoadAs(copy, WaveKind::PCM16S);
    } catch (const Exception& e) {
        std::fprintf(stderr, "a written WAV does not load: %s\n", e.what());
        std::abort();
    }
    if (!again || AllBytes(back.PCM16S()) != AllBytes(wave.PCM16S())) {
        std::fprintf(stderr, "a written WAV does not load to the same samples: %s\n", back.LastError.c_str());
        std::abort();
    }
    return 0;
}
