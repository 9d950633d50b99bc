// Encodes one WAV file to AD4 as the program does (read, gain filter,
// encode, write), for timing the whole process against other encoders.
// Usage: ad4enc [-g gain] [-d decoded.raw] input.wav output-folder
// -d also writes the decoded samples (signed 16-bit little-endian, mono).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/encoder.h"
#include "audio/encoder_ad4.h"
#include "base/exception.h"

int main(int argc, char** argv) {
    std::string decodedPath;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "-g") == 0) {
            EncoderGain = std::strtof(argv[i + 1], nullptr);
        } else if (std::strcmp(argv[i], "-d") == 0) {
            decodedPath = argv[i + 1];
        } else {
            break;
        }
    }
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: ad4enc [-g gain] [-d decoded.raw] input.wav output-folder\n");
        return 2;
    }
    VoiceFileFolder = argv[i + 1];
    try {
        TEncoder_AD4 enc;
        if (!enc.EncodeFile(argv[i])) {
            std::fprintf(stderr, "ad4enc: %s\n", enc.LastError.c_str());
            return 1;
        }
        if (!decodedPath.empty()) {
            enc.Decode();
            std::FILE* f = std::fopen(decodedPath.c_str(), "wb");
            if (!f || std::fwrite(enc.DecodedStream.data(), 2, enc.DecodedStream.size(), f) != enc.DecodedStream.size() ||
                std::fclose(f) != 0) {
                std::fprintf(stderr, "ad4enc: cannot write %s\n", decodedPath.c_str());
                return 1;
            }
        }
        std::printf("%s\n", enc.OutputPath.c_str());
    } catch (const Exception& e) {
        std::fprintf(stderr, "ad4enc: %s\n", e.what());
        return 1;
    }
    return 0;
}
