#pragma once
// A program folder for the targets that need the started application (the
// project file, the sections): the message map scrambled into SYS/MsgMap.bin
// from the source table, the start-up run on it, and stand-in coders, since
// the generator sits above the project file and only their option blocks
// are read here.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/msgmap.h"
#include "project/coder.h"
#include "project/global.h"
#include "project/header.h"

namespace fuzzapp {

struct TStandInCoder : TCoder {};

// Scrambles a CSV table the way the message map file is stored.
inline std::string ScrambleMsgMap(const std::string& csv) {
    std::string key;
    for (size_t i = 0; i < TMsgMap::KeyBlockSize; ++i) key.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    std::string body;
    TMsgMap::Unscramble(key + csv, body); // the scrambling is its own inverse
    return key + body;
}

// Starts the application in folder (created); aborts when that fails, since
// every later finding would be noise.
inline void Start(const std::filesystem::path& folder) {
    static TStandInCoder coders[2][8];
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder / "SYS", ec);
    std::ifstream in(fs::path(KL63_SOURCE_DIR) / "data" / "msgmap.csv", std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(folder / "SYS" / "MsgMap.bin", std::ios::binary | std::ios::trunc);
    const std::string bin = ScrambleMsgMap(csv);
    out.write(bin.data(), static_cast<std::streamsize>(bin.size()));
    out.close();
    if (csv.empty() || !out) {
        std::fprintf(stderr, "cannot lay out the program folder %s\n", folder.c_str());
        std::abort();
    }
    StartupErrorHandler = [](const UnicodeString& text, const UnicodeString&) {
        std::fprintf(stderr, "start-up failed: %s\n", text.c_str());
        std::abort();
    };
    if (!StartApplication((folder / "kL63WCompiler").string())) std::abort();
    LoadIoOptionTexts();
    for (int row = 0; row < 2; ++row)
        for (int mode = 0; mode < 8; ++mode) SetModeCoder(row == 0 ? 4 : 8, mode, &coders[row][mode]);
}

} // namespace fuzzapp
