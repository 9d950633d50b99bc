#include "romimage.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace viqa {

namespace {

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

uint64_t RomUsedSize(const std::vector<TRomVoice>& voices) {
    uint64_t size = RomHeaderSize + uint64_t(RomDirectoryEntrySize) * voices.size();
    for (const TRomVoice& v : voices) size += v.bytes.size();
    return size;
}

std::vector<uint8_t> PackRom(const std::string& partNo, uint32_t memorySize, uint64_t digest,
                             const std::vector<TRomVoice>& voices) {
    std::vector<uint8_t> rom(memorySize, 0xFF);
    const uint64_t used = RomUsedSize(voices);
    if (used > memorySize || voices.size() > 0xFFFF) return {};
    std::memcpy(&rom[0], "QXRM", 4);
    Put(rom, 0x04, 1, 2);
    Put(rom, 0x06, voices.size(), 2);
    for (size_t i = 0; i < 8; ++i) rom[0x08 + i] = i < partNo.size() ? static_cast<uint8_t>(partNo[i]) : 0;
    Put(rom, 0x10, digest, 8);
    Put(rom, 0x18, memorySize, 4);
    Put(rom, 0x1C, used, 4);
    uint64_t offset = RomHeaderSize + uint64_t(RomDirectoryEntrySize) * voices.size();
    for (size_t k = 0; k < voices.size(); ++k) {
        const TRomVoice& v = voices[k];
        const size_t entry = RomHeaderSize + RomDirectoryEntrySize * k;
        Put(rom, entry, offset, 4);
        Put(rom, entry + 4, v.bytes.size(), 4);
        Put(rom, entry + 8, v.sampleRate, 4);
        Put(rom, entry + 12, static_cast<uint8_t>(v.codec), 1);
        Put(rom, entry + 13, 0, 3);
        std::copy(v.bytes.begin(), v.bytes.end(), rom.begin() + static_cast<long>(offset));
        offset += v.bytes.size();
    }
    return rom;
}

uint64_t ProgramDigest(const TSource& source, const std::vector<int>& voiceLines) {
    const std::set<int> skip(voiceLines.begin(), voiceLines.end());
    uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](uint8_t byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    for (int number = 1; number <= source.LineCount(); ++number) {
        if (!skip.count(number))
            for (char c : source.Line(number)) add(static_cast<uint8_t>(c));
        add('\n');
    }
    return h;
}

} // namespace viqa
