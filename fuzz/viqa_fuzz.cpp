// The toolchain's reading of a chip program: any text is checked, every
// problem becoming a message with a line inside the text, and a program
// without errors packs into an image of its part's memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "checker.h"
#include "romimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const viqa::TSource lines(std::string(reinterpret_cast<const char*>(data), size));
    // No folder: the voice paths are only resolved, never read, by the checker.
    viqa::TChecker checker("");
    checker.Check(lines);
    for (const viqa::TMessage& m : checker.Messages)
        if (m.line < 0 || m.line > lines.LineCount() || m.text.empty()) {
            std::fprintf(stderr, "message outside the text: %d %s\n", m.line, m.text.c_str());
            std::abort();
        }
    if (checker.ErrorCount() == 0 && checker.MemorySize > 0) {
        const auto rom = viqa::PackRom(checker.PartNo, checker.MemorySize, viqa::ProgramDigest(lines, {}), {});
        if (rom.size() != checker.MemorySize) std::abort();
    }
    return 0;
}
