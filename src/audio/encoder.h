#pragma once
// The voice encoder framework: one WAV clip in, one encoded voice file out.
// Every voice file starts with the same 10-byte header (kind byte, sample
// count, half the sample rate, first sample in offset binary); the body
// belongs to the format. The ADPCM scheme shared by the four ADPCM formats
// lives here too, so that each format only brings its tables and packing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "audio/wavefileformat.h"
#include "base/ansistr.h"

class TLargeFile;
class TFileSave;

// The encoder gain that EncodeFile hands to the peak filter. It belongs to
// the project options, which sit above audio; they set it here (1.2).
extern float EncoderGain;

// The folder encoded voice files are written to. Empty: beside the WAV.
// The project layer points it at its work folder, so that encoding a source
// WAV never overwrites (and the flash image step then deletes) a file of
// the same name in the user's own folder.
extern UnicodeString VoiceFileFolder;

// One segment of a PCM10 body.
struct TFrameRange {
    int32_t start;  // first sample among the encoded samples (0 = the clip's second sample)
    int32_t length; // samples in the segment
    int32_t flag;   // 0xFF for silence; the length for data
};

class TCorvexEncoder {
public:
    virtual ~TCorvexEncoder();
    TCorvexEncoder(const TCorvexEncoder&) = delete;
    TCorvexEncoder& operator=(const TCorvexEncoder&) = delete;

    // Reads the WAV at path as 16-bit mono, applies the gain filter, encodes
    // and writes the voice file. False (with LastError) for an empty or
    // unreadable clip, or when encoding or writing fails.
    bool EncodeFile(const UnicodeString& path);

    // Encode then Save; the ADPCM formats write the voice file piece by
    // piece as they encode and keep no codes (VoiceImage still gives the
    // whole file).
    virtual bool EncodeAndSave();
    virtual bool Encode() = 0; // PcmStream -> Codes; sets OutputPath
    virtual bool Decode() = 0; // Codes -> DecodedStream
    virtual bool Load() = 0;   // voice file at OutputPath -> Codes -> DecodedStream
    virtual bool Save() = 0;   // Codes -> voice file at OutputPath

    // The size of the voice file EncodeFile would write of the WAV at path,
    // found by the very same encoding with its bytes counted instead of
    // written: no file is made. False (with LastError) where EncodeFile
    // would fail.
    bool MeasureFile(const UnicodeString& path, uint64_t& size);

    // Puts samples straight into the PCM stream, as EncodeFile does after
    // the filter: for callers that already hold the samples in memory.
    void SetSamples(const int16_t* samples, size_t count, uint32_t sampleRate);

    // The whole voice file (header and body) of the last encode or load,
    // whatever the format: packed from the codes when they are held, read
    // back from OutputPath when the body went straight to the file. This is
    // the one way to the voice's bytes; Codes alone may be empty after a
    // streamed encode. Raises Exception before any encode or load, or when
    // the written file cannot be read back whole.
    std::vector<uint8_t> VoiceImage();

    UnicodeString InputPath;
    AnsiString FormatName;  // "ad4" ... "pcm12"
    AnsiString LastError;
    UnicodeString OutputPath;
    TWaveFileFormat Wave;
    uint32_t SampleRate = 0;  // rate of the clip, for the header
    uint32_t SampleCount = 0; // samples in the clip, first included
    std::vector<int16_t> DecodedStream;
    std::vector<int16_t> PcmStream;
    int32_t Predictor = 0;
    int32_t StepIndex = 0;
    int16_t FirstSample = 0;
    std::vector<int32_t> Codes;
    std::vector<TFrameRange> FrameRanges;

    const AnsiString& Extension() const { return Extension_; }
    uint8_t KindByte() const { return KindByte_; }

    // Voice files are read back only in checks; anything above this many
    // samples is refused before memory is taken for it.
    static constexpr uint32_t MaxLoadSamples = 1u << 24;

protected:
    TCorvexEncoder(const char* formatName, const char* extension, uint8_t kindByte);

    // The formats that stream (StreamsSamples) take the samples from the
    // reader's output a piece at a time, scale, encode and write each, and
    // keep neither the PCM stream nor the codes of the whole clip: EncodeFile
    // then calls this instead of filling PcmStream and calling EncodeAndSave.
    // gain 1.0: no filter.
    bool EncodeAndSaveFrom(TLargeFile& pcm, float gain);
    // The voice file of SampleCount samples that next hands out in order, a
    // given count at a time (the first sample alone first).
    bool SavePieces(const std::function<const int16_t*(size_t count)>& next);
    virtual bool StreamsSamples() const;
    // The codes of the next count samples into Codes, for the formats that
    // stream; BeginPieces comes first, once FirstSample is set. A format
    // whose body depends on samples still to come may hold codes back and
    // give them with a later piece, and the rest in EndPieces, after the
    // last piece. Each piece's Codes (and FrameRanges) are packed and
    // dropped before the next.
    virtual void BeginPieces();
    virtual void EncodePiece(const int16_t* samples, size_t count);
    virtual void EndPieces();

    // The body after the header, from Codes (and FrameRanges).
    virtual void PackBody(std::vector<uint8_t>& out) = 0;

    // Where the body of the last encode or load lives.
    enum class TBody { None, InCodes, InFile };

    // What every format's Save does: writes the header and the packed codes
    // to OutputPath; a body that already went to the file stays as it is.
    bool SaveBody();
    // Header and packed codes; raises Exception unless the codes hold the
    // body.
    std::vector<uint8_t> PackImage();
    bool BodyInFile() const { return Body_ == TBody::InFile; }

    // Encode's common start: output path, first sample, empty codes.
    // False (with LastError) when the PCM stream is empty.
    bool BeginEncode();

    // Writes the image to OutputPath; raises Exception when the file
    // cannot be created or written.
    bool SaveImage(const std::vector<uint8_t>& image);
    // The three steps of SaveImage, for a file written piece by piece; each
    // raises SaveImage's exceptions. The file is put in place whole when it
    // is closed (a failed or abandoned one leaves what was there); while
    // measuring, the bytes are only counted.
    void CreateOutput();
    void WriteOutput(const std::vector<uint8_t>& bytes);
    bool CloseOutput();
    // The 10-byte header of the voice file.
    void PutHeader(std::vector<uint8_t>& out) const;

    // Reads the file at OutputPath and checks its header: kind byte, a sane
    // sample count. Sets SampleCount and FirstSample and leaves the body
    // in body. False with LastError for a file that is not one of ours;
    // raises Exception when the file cannot be read.
    bool LoadImage(std::vector<uint8_t>& body);

    // LastError for a body that does not match the header.
    bool BadBody();

    TBody Body_ = TBody::None;

private:
    // Reads the whole file at OutputPath, at most a voice file's largest
    // size; raises Exception when it cannot be read.
    std::vector<uint8_t> ReadOutput();

    AnsiString Extension_;
    uint8_t KindByte_;
    // The voice file being written, between CreateOutput and CloseOutput.
    std::unique_ptr<TFileSave> Output_;
    bool Measuring_ = false;
    uint64_t Measured_ = 0;
};

// The input path with its extension (after the last dot of the file name)
// replaced by the format's extension; a name without one gets it appended.
// With a folder given, the file name goes into that folder instead.
UnicodeString VoiceFileName(const UnicodeString& inputPath, const AnsiString& extension,
                            const UnicodeString& folder = UnicodeString());

// One of the IMA-style ADPCM variants: N-bit codes with a sign bit S and
// M = N - 1 magnitude bits, a step table and an index table.
struct TAdpcmScheme {
    int M;                    // magnitude bits
    int32_t S;                // sign bit value
    std::vector<int32_t> StepTable;
    std::vector<int32_t> IndexTable; // indexed by the magnitude
};

// Step table entries floor(s0 * r^(k+1)) below 32768, r = 1 + s0 / 2^shift.
std::vector<int32_t> GenerateStepTable(int s0, int shift);
// -1 for the lower half of the magnitudes, 2, 4, ... for the upper half.
std::vector<int32_t> GenerateIndexTable(int32_t signBit);

// The ADPCM state machine. The encoder runs the decode step on its own
// code so that it tracks exactly what the decoder will reconstruct.
struct TAdpcmState {
    const TAdpcmScheme* scheme;
    int32_t predictor;
    int32_t index;

    inline void DecodeStep(int32_t c) {
        const TAdpcmScheme& s = *scheme;
        const int32_t step = s.StepTable[index];
        int32_t diff = step >> s.M;
        for (int j = 0; j < s.M; ++j)
            if (c & (1 << (s.M - 1 - j))) diff += step >> j;
        if (c & s.S) diff = -diff;
        predictor += diff;
        if (predictor > 32767) predictor = 32767;
        if (predictor < -32768) predictor = -32768;
        index += s.IndexTable[c & (s.S - 1)];
        const int32_t last = static_cast<int32_t>(s.StepTable.size()) - 1;
        if (index < 0) index = 0;
        if (index > last) index = last;
    }

    inline int32_t EncodeStep(int32_t x) {
        const TAdpcmScheme& s = *scheme;
        const int32_t step = s.StepTable[index];
        int32_t d = x - predictor;
        int32_t c = 0;
        if (d < 0) {
            c = s.S;
            d = -d;
        }
        for (int j = 0; j < s.M - 1; ++j) {
            if (d >= (step >> j)) {
                c |= 1 << (s.M - 1 - j);
                d -= step >> j;
            }
        }
        if (d >= (step >> (s.M - 1))) c |= 1;
        DecodeStep(c);
        return c;
    }
};

// The ADPCM encoders share encode, decode and the bounded body reading;
// each brings its scheme, its packing and its unpacking.
class TAdpcmEncoder : public TCorvexEncoder {
public:
    bool EncodeAndSave() override;
    bool StreamsSamples() const override;
    void BeginPieces() override;
    void EncodePiece(const int16_t* samples, size_t count) override;
    bool Encode() override;
    bool Decode() override;

    const TAdpcmScheme& Scheme() const { return *Scheme_; }

protected:
    TAdpcmEncoder(const char* formatName, const char* extension, uint8_t kindByte,
                  const TAdpcmScheme& scheme);

private:
    const TAdpcmScheme* Scheme_;
};
