#pragma once
// What the benchmarks of large projects share: WAV clips written from their
// samples, and a program folder of their own in a private temporary folder
// with a message map that leaves the texts plain.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/global.h"

namespace benchfixture {

// Appends v as little-endian in that many bytes.
inline void Put(std::string& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A canonical 16-bit mono WAV of the samples.
inline std::string MonoWav(int rate, const std::vector<int16_t>& samples)
{
    const auto dataSize = static_cast<uint32_t>(2 * samples.size());
    std::string b = "RIFF";
    Put(b, 36 + dataSize, 4);
    b += "WAVEfmt ";
    Put(b, 16, 4);
    Put(b, 1, 2);
    Put(b, 1, 2);
    Put(b, static_cast<uint32_t>(rate), 4);
    Put(b, static_cast<uint32_t>(rate) * 2, 4);
    Put(b, 2, 2);
    Put(b, 16, 2);
    b += "data";
    Put(b, dataSize, 4);
    for (const int16_t s : samples)
        Put(b, static_cast<uint16_t>(s), 2);
    return b;
}

// A quarter second of a saw-like sound at the rate; the seed varies it.
inline std::string QuarterSecondWav(int rate, int seed)
{
    std::vector<int16_t> samples(static_cast<size_t>(rate / 4));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(((static_cast<int>(i) * (seed % 17 + 3)) % 200 - 100) * 150);
    return MonoWav(rate, samples);
}

// Makes a private temporary folder (its path in folder, for the caller to
// remove) with "app/SYS" holding a message map of our own, and starts the
// program from "app". False when either fails.
inline bool StartInPrivateFolder(std::string& folder)
{
    char tmpl[] = "/tmp/kl63bench.XXXXXX";
    if (!::mkdtemp(tmpl))
        return false;
    folder = tmpl;
    std::filesystem::create_directories(folder + "/app/SYS");
    // A key block of zeros leaves the text plain.
    std::string map(99, '\0');
    map += "id,ostrelinc,corvex\r\ncompany,bench,bench\r\nprj.root,Bench,Bench\r\n"
           "codec.ad5,AD5,AD5\r\ncodec.mute,Mute,Mute\r\n";
    WriteFile(folder + "/app/SYS/MsgMap.bin", map);
    return StartApplication(folder + "/app/kL63WCompiler");
}

} // namespace benchfixture
