// The voice-file loaders of all seven formats over one file: each refuses a
// file that is not its own or does not match its header, and decodes the rest
// without reading past the codes it has.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"
#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"
#include "base/exception.h"
#include "fuzzinput.h"

template <class E>
static void LoadWith(const std::string& path) {
    E encoder;
    encoder.OutputPath = path;
    try {
        encoder.Load();
    } catch (const Exception&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzinput::WriteInput("clip.voice", data, size);
    LoadWith<TEncoder_AD4>(path);
    LoadWith<TEncoder_AD5>(path);
    LoadWith<TEncoder_AD6>(path);
    LoadWith<TEncoder_AD8>(path);
    LoadWith<TEncoder_PCM8>(path);
    LoadWith<TEncoder_PCM10>(path);
    LoadWith<TEncoder_PCM12>(path);
    return 0;
}
