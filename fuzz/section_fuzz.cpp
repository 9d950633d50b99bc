// The resampler's packed output as a section reads it back: a key block,
// then a WAV file XORed with a key from the block. Any file is unpacked and
// loaded or refused with a reason, and the packed file is consumed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/exception.h"
#include "fuzzapp.h"
#include "fuzzinput.h"
#include "project/section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        fuzzapp::Start(fuzzinput::Folder() / "app");
        std::filesystem::create_directories(SectWorkFolder());
        return true;
    }();
    (void)started;
    const std::string path = fuzzinput::WriteInput("W00000001.bin", data, size);
    {
        TSect sect;
        sect.SourcePath = (fuzzinput::Folder() / "clip.wav").string();
        sect.PlayRate = 9375;
        try {
            sect.LoadResampled(path);
        } catch (const Exception&) {
        }
        if (std::filesystem::exists(path)) {
            std::fprintf(stderr, "the packed file was left behind\n");
            std::abort();
        }
    } // the section deletes its work file
    return 0;
}
