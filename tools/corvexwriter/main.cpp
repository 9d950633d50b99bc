// Writer/CorvexWriterV5: our stand-in for the maker's second writer program,
// to which the Brisk edition hands the ROM image (and the flash image of a
// body with external flash). It checks the switches it is given, records
// its arguments (one a line) in the file named by KL63_CORVEXWRITER_ARGS_FILE
// when that is set, reports its version and ends. It programs nothing.
//
// An empty command line (the project has no ROM yet) is accepted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fileversion.h"

namespace {

int Refuse(const std::string& text) {
    std::fprintf(stderr, "CorvexWriterV5: %s\n", text.c_str());
    return 2;
}

std::string Unquoted(std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* file = std::getenv("KL63_CORVEXWRITER_ARGS_FILE"); file && *file) {
        std::ofstream out(file, std::ios::trunc);
        for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
    }
    std::printf("CorvexWriterV5 (stand-in) %s\n", GetFileVersionString("/proc/self/exe").c_str());

    std::string mode, target, rom, flash;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        auto value = [&](const char* key, std::string& into) {
            size_t n = std::strlen(key);
            if (s.compare(0, n, key) != 0) return false;
            into = Unquoted(s.substr(n));
            return true;
        };
        if (s == "/eraseflash") continue;
        if (value("/mode:", mode) || value("/target:", target) || value("/rom:", rom) || value("/flash:", flash)) continue;
        return Refuse("unknown switch : " + s);
    }
    if (argc == 1) return 0;
    if (mode != "otp" && mode != "advanced") return Refuse("unknown or missing mode : " + mode);
    if (target.empty()) return Refuse("no target part (/target:)");
    if (rom.empty()) return Refuse("no ROM file (/rom:)");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(rom, ec)) return Refuse("ROM file not found : " + rom);
    return 0;
}
