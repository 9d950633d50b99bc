// Encodes one WAV file to AD4 as the program does (read, gain filter,
// encode, write), for timing the whole process against other encoders.
// Usage: ad4enc [-f format] [-g gain] [-d decoded.raw] input.wav output-folder
// -f picks another of the chip's formats (ad5, ad6, ad8, pcm8, pcm10, pcm12);
// -d also writes the decoded samples of the voice file written (signed
// 16-bit little-endian, mono; AD4, AD8 and the PCM formats).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "audio/encoder.h"
#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"
#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"
#include "base/exception.h"

namespace {

std::unique_ptr<TCorvexEncoder> MakeEncoder(const std::string& format) {
    if (format == "ad4") return std::make_unique<TEncoder_AD4>();
    if (format == "ad5") return std::make_unique<TEncoder_AD5>();
    if (format == "ad6") return std::make_unique<TEncoder_AD6>();
    if (format == "ad8") return std::make_unique<TEncoder_AD8>();
    if (format == "pcm8") return std::make_unique<TEncoder_PCM8>();
    if (format == "pcm10") return std::make_unique<TEncoder_PCM10>();
    if (format == "pcm12") return std::make_unique<TEncoder_PCM12>();
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    std::string decodedPath;
    std::string format = "ad4";
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "-g") == 0) {
            EncoderGain = std::strtof(argv[i + 1], nullptr);
        } else if (std::strcmp(argv[i], "-d") == 0) {
            decodedPath = argv[i + 1];
        } else if (std::strcmp(argv[i], "-f") == 0) {
            format = argv[i + 1];
        } else {
            break;
        }
    }
    std::unique_ptr<TCorvexEncoder> enc = MakeEncoder(format);
    if (argc - i != 2 || !enc) {
        std::fprintf(stderr, "usage: ad4enc [-f format] [-g gain] [-d decoded.raw] input.wav output-folder\n");
        return 2;
    }
    VoiceFileFolder = argv[i + 1];
    try {
        if (!enc->EncodeFile(argv[i])) {
            std::fprintf(stderr, "ad4enc: %s\n", enc->LastError.c_str());
            return 1;
        }
        if (!decodedPath.empty()) {
            // What a decoder makes of the file just written.
            if (!enc->Load()) {
                std::fprintf(stderr, "ad4enc: %s\n", enc->LastError.c_str());
                return 1;
            }
            std::FILE* f = std::fopen(decodedPath.c_str(), "wb");
            if (!f || std::fwrite(enc->DecodedStream.data(), 2, enc->DecodedStream.size(), f) != enc->DecodedStream.size() ||
                std::fclose(f) != 0) {
                std::fprintf(stderr, "ad4enc: cannot write %s\n", decodedPath.c_str());
                return 1;
            }
        }
        std::printf("%s\n", enc->OutputPath.c_str());
    } catch (const Exception& e) {
        std::fprintf(stderr, "ad4enc: %s\n", e.what());
        return 1;
    }
    return 0;
}
