// Build step: writes the toolchain's library description file, an FDV5
// container holding one library folder under the library path prefix, with
// our own container writer.
//   viqa_mklib <output file> <library path prefix> <library folder name>
// The prefix is given with "\" between folders, as the container stores it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/qmemdisk.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: viqa_mklib <output> <prefix> <folder>\n");
        return 2;
    }
    const std::string output = argv[1];
    std::string prefix = argv[2];
    for (char& c : prefix)
        if (c == '\\') c = '/';
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    const std::string folder = prefix + "/" + argv[3] + "/";

    std::error_code ec;
    std::filesystem::remove(output, ec);
    std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ec);
    TQMemDisk disk("lib", false);
    if (!disk.Open(output, "wc")) {
        std::fprintf(stderr, "viqa_mklib: %s\n", disk.LastError.c_str());
        return 1;
    }
    const std::string readme = std::string(argv[3]) +
                               "\r\nLibrary folder of the VIQA stand-in toolchain; it holds no chip code.\r\n";
    TQMemFile* file = disk.AddFile(folder + "readme.txt");
    if (!file || !file->SetContent(std::vector<uint8_t>(readme.begin(), readme.end())) || !disk.Close()) {
        std::fprintf(stderr, "viqa_mklib: %s\n", disk.LastError.c_str());
        return 1;
    }
    return 0;
}
