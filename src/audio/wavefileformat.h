#pragma once
// One WAV file, read through a private in-memory copy, checked and converted
// to mono samples in the demanded output kinds; the signed 16-bit output can
// be written back as a canonical mono 16-bit WAV file.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ansistr.h"

class TLargeFile;
class TStream;

// Output kinds: the index LoadAs takes, and the demand bit (1 << index).
namespace WaveKind {
enum : int { PCM8S = 0, PCM8U = 1, PCM16S = 2, PCM16U = 3 };
}
constexpr uint8_t WaveDemandBit(int kind) { return static_cast<uint8_t>(1u << kind); }

// One cue point or label found in the file.
struct TUserMarkPoint {
    uint32_t id = 0;
    uint32_t chunkWord = 0;     // the cue point's chunk identifier as a number; 0 for a label-only mark
    UnicodeString label;
    uint32_t sampleOffset = 0;  // 0 for a label-only mark
};

// The canonical 44-byte header of a mono 16-bit PCM WAV file of n data
// bytes at the rate, as our writers and the resampler make it.
void CanonicalWaveHeader(uint8_t* h, uint32_t rate, uint32_t n);

class TWaveFileFormat {
public:
    TWaveFileFormat();
    ~TWaveFileFormat();
    TWaveFileFormat(const TWaveFileFormat&) = delete;
    TWaveFileFormat& operator=(const TWaveFileFormat&) = delete;

    // Exchanges everything the two hold: loaded files, outputs, demand and
    // texts.
    void Swap(TWaveFileFormat& other) noexcept;

    // Demands exactly the output kind of the index (0..3; any other index
    // demands nothing) and loads the file.
    bool LoadAs(const UnicodeString& path, int index);
    // Loads with the current demand set; true when a demanded output was
    // produced. Throws Exception("TWaveFileFormat no demand !") when nothing is
    // demanded, and the conversions' "not ready" exceptions.
    bool LoadFromFile(const UnicodeString& path);
    // Loads with PCM16S added to the demand, but converts the signed 16-bit
    // samples straight into samples instead of the PCM16S output, which
    // stays empty: for a caller that wants them in memory anyway. The
    // result, errors and exceptions are those of LoadFromFile.
    bool LoadSamples(const UnicodeString& path, std::vector<int16_t>& samples);
    // LoadAs for a work file of the program's own that is replaced or
    // deleted whole, never changed in place, and whose bytes the caller has
    // just written: the reader takes those bytes instead of reading the file
    // again, and its private copy is a second name of the file (see
    // TLargeFile::OpenWorkFile). Same results and errors as LoadAs.
    bool LoadWorkFile(const UnicodeString& path, int index, std::vector<uint8_t>&& bytes);

    uint32_t GetSampleRate() const;
    // 8 x average bytes per second / (channels x rate): the width the
    // conversions use (0 when the format block cannot give one).
    uint32_t GetBitsPerSample() const;
    bool IsMono() const;
    UnicodeString GetFormatName() const;

    // The PCM16S output as a mono 16-bit PCM WAV image.
    bool SaveToFile(const UnicodeString& path);
    // The stream is emptied first; always true (stream errors raise).
    bool SaveToStream(TStream* stream);
    // When the private copy of the file last loaded already is, byte for
    // byte, the image SaveToFile would write (a canonical mono 16-bit PCM
    // file), gives it a second name at path, where nothing may be, and
    // answers true; false, with nothing made, otherwise.
    bool LinkImage(const UnicodeString& path);

    void AddMarkPoint(uint32_t id, uint32_t chunkWord, uint32_t sampleOffset);
    void SetMarkLabel(uint32_t id, const UnicodeString& label);

    // The converted outputs; the PCM16S one holds 2 bytes per sample.
    TLargeFile& PCM16S() { return *outputs_[kOut16S]; }
    TLargeFile& PCM8U() { return *outputs_[kOut8U]; }

    // The store of the private copy of the file last loaded: after a load it
    // no longer holds the file's bytes, only the copy's name.
    const TLargeFile& Source() const { return *source_; }

    const std::vector<TUserMarkPoint>& Marks() const { return marks_; }
    const UnicodeString& Path() const { return path_; }
    const UnicodeString& Warning() const { return warning_; }
    uint32_t DataSize() const { return dataSize_; }
    uint8_t Ready() const { return ready_; }

    uint8_t Demand = 0;         // demand bits of the outputs a load produces
    UnicodeString LastError;    // readable text of the last failure; empty after a clean load

private:
    // Output streams, in the order of their fields.
    enum { kOut8U = 0, kOut16U = 1, kOut8S = 2, kOut16S = 3 };

    void Reset();
    bool Load(const UnicodeString& path, std::vector<uint8_t>* workBytes);
    // Hands the source bytes that a conversion left for the PCM16S output
    // over to it, once the walk no longer reads them.
    void FinishTake();
    void ParseFile();
    void ReadChunk(int64_t end, int depth);
    void ReadWaveChunks(int64_t end);
    void ReadDataChunk(int64_t contentStart, uint32_t size);
    // Reads a chunk header at the position (bytes at or past `end` read as 0)
    // and advances the position by 8.
    std::string ReadHeader(int64_t end, uint32_t& size);
    // Reads count bytes at pos; those at or past `limit` (or the source's
    // end) come back as 0.
    void ReadAt(int64_t pos, int64_t limit, void* buf, size_t count);
    uint32_t ReadU32At(int64_t pos, int64_t limit);

    // The data chunk's whole frames that the source really holds, in bytes.
    uint64_t DataBytesToConvert(int64_t contentStart, unsigned frameBytes);
    bool ConvertToPCM16S(int64_t contentStart);
    bool ConvertToPCM8U(int64_t contentStart);

    uint16_t FormatTag() const;
    uint16_t Channels() const;
    uint16_t BlockAlign() const;
    uint16_t ValidBits() const;
    bool IsFloat() const;

    UnicodeString path_;
    std::unique_ptr<TLargeFile> source_;
    int64_t position_ = 0;
    UnicodeString warning_;
    uint32_t dataSize_ = 0;
    bool dataSeen_ = false;
    uint8_t format_[40] = {};
    std::unique_ptr<TLargeFile> outputs_[4];
    uint8_t ready_ = 0;
    std::vector<TUserMarkPoint> marks_;
    // Mono 16-bit input is already the PCM16S output: its range of the
    // source goes over to the output whole after the walk.
    struct TTake {
        bool pending = false;
        int64_t start = 0;
        uint64_t bytes = 0;
    } take_;
    // The private copy is the image SaveToStream writes, of this many
    // PCM16S bytes (-1: it is not).
    int64_t imageBytes_ = -1;
    std::vector<int16_t>* sink_ = nullptr; // where LoadSamples wants the samples
    bool sunk_ = false;                    // the last conversion went there
    std::unordered_map<uint32_t, size_t> markIndex_;  // id -> first mark with it
};
