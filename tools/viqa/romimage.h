#pragma once
// The ROM image VIQA writes, a format of ours (all numbers little-endian):
//
//   0x00  4      magic "QXRM"
//   0x04  2      format version, 1
//   0x06  2      voice count N
//   0x08  8      part number, ASCII, padded with NUL
//   0x10  8      program digest (ProgramDigest)
//   0x18  4      image size: the memory size of the part
//   0x1C  4      end of the used area: the first byte after the last voice
//   0x20  16*N   voice directory, one entry per voice Vk in order:
//                offset u32, size u32, sample rate u32, codec u8, 3 zero bytes
//   then the voices back to back, each the encoder's whole voice file image
//   (a WAVE voice: its canonical mono 16-bit WAV image); the rest of the
//   image is 0xFF.
//
// Nothing in it depends on time, paths or the run, so the same project gives
// the same image and the same checksum.
#include <cstdint>
#include <string>
#include <vector>

#include "checker.h"

namespace viqa {

constexpr uint32_t RomHeaderSize = 0x20;
constexpr uint32_t RomDirectoryEntrySize = 16;

struct TRomVoice {
    int codec = 0;           // section codec index
    uint32_t sampleRate = 0; // of the voice's WAV, which is at its play rate
    std::vector<uint8_t> bytes;
};

// The bytes the header, directory and voices take.
uint64_t RomUsedSize(const std::vector<TRomVoice>& voices);

// The whole image of memorySize bytes; the caller has checked that the used
// size fits.
std::vector<uint8_t> PackRom(const std::string& partNo, uint32_t memorySize, uint64_t digest,
                             const std::vector<TRomVoice>& voices);

// 64-bit FNV-1a over the program's lines, each followed by one LF, with the
// lines of the voice list taken as empty: the voice paths name work files,
// whose names may differ from one session to the next for the same project.
uint64_t ProgramDigest(const TSource& source, const std::vector<int>& voiceLines);

} // namespace viqa
