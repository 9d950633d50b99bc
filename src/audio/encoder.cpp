#include "audio/encoder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "audio/filter_loudnessnormalization.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "base/utilities.h"

float EncoderGain = 1.2f;
UnicodeString VoiceFileFolder;

namespace {

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Codes per piece of a file encoded on the fly: a multiple of every
// format's packing group, so that only the last piece is ever padded.
constexpr size_t kPieceCodes = size_t(1) << 16;

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

UnicodeString VoiceFileName(const UnicodeString& inputPath, const AnsiString& extension,
                            const UnicodeString& folder) {
    const size_t slash = inputPath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = inputPath.find_last_of('.');
    const size_t stemEnd = (dot == std::string::npos || dot < nameStart) ? inputPath.size() : dot;
    // A name of the longest legal length would not take the extension.
    const std::string stem = CutFileName(inputPath.substr(nameStart, stemEnd - nameStart), MaxFileNameBytes - extension.size());
    if (folder.empty()) return inputPath.substr(0, nameStart) + stem + extension;
    UnicodeString out = folder;
    if (out.back() != '/') out += '/';
    return out + stem + extension;
}

bool TCorvexEncoder::EncodeFile(const UnicodeString& path) {
    InputPath = path;
    LastError.clear();
    float gain = EncoderGain;
    if (gain < 0.5f) gain = 1.0f;
    PcmStream.clear();
    // A file that cannot be read leaves no samples and is refused below as
    // an empty clip.
    TLargeFile* pcm = nullptr;
    if (StreamsSamples()) {
        // The reader's output already holds the samples: a copy of the
        // whole clip would only cost fresh memory.
        Wave.LoadAs(path, WaveKind::PCM16S);
        pcm = &Wave.PCM16S();
        SampleCount = pcm->IsOpen() ? static_cast<uint32_t>(pcm->GetSize() / 2) : 0;
    } else {
        // The samples are converted straight into PcmStream.
        Wave.LoadSamples(path, PcmStream);
        SampleCount = static_cast<uint32_t>(PcmStream.size());
        if (gain != 1.0f) {
            NormalizeLoudnessFilter.targetPeak = gain;
            NormalizeLoudnessFilter.Process(PcmStream.data(), PcmStream.size());
        }
    }
    SampleRate = Wave.GetSampleRate();

    if (SampleCount == 0) {
        LastError = "empty wave file : " + FileNameOf(path);
        return false;
    }
    // The header keeps half the rate in 16 bits.
    if ((SampleRate >> 1) > 0xFFFF) {
        LastError = "sample rate too high : " + std::to_string(SampleRate) + " Hz in " + FileNameOf(path);
        return false;
    }
    return pcm ? EncodeAndSaveFrom(*pcm, gain) : EncodeAndSave();
}

bool TCorvexEncoder::EncodeAndSave() { return Encode() && Save(); }

bool TCorvexEncoder::StreamsSamples() const { return false; }

void TCorvexEncoder::EncodePiece(const int16_t*, size_t) {
    throw Exception(" TCorvexEncoder::EncodePiece() not ready !");
}

bool TCorvexEncoder::EncodeAndSaveFrom(TLargeFile& pcm, float gain) {
    OutputPath = VoiceFileName(InputPath, Extension_, VoiceFileFolder);
    Codes.clear();
    FrameRanges.clear();
    Body_ = TBody::None;
    const size_t n = SampleCount;
    // Reads the next count samples; a stream that gives fewer is damaged.
    std::vector<int16_t> piece(kPieceCodes);
    auto read = [&](size_t count) {
        const int32_t bytes = static_cast<int32_t>(count * 2);
        if (pcm.Read(piece.data(), bytes) != bytes) throw Exception("Stream read error : \"" + InputPath + "\"");
    };

    // The filter's two passes: the peak of the whole clip, then each piece
    // scaled as the filter scales it.
    std::vector<int16_t> table;
    const int16_t* scale = nullptr;
    if (gain != 1.0f) {
        int most = 0;
        pcm.SetPosition(0);
        for (size_t at = 0; at < n; at += kPieceCodes) {
            const size_t count = std::min(kPieceCodes, n - at);
            read(count);
            for (size_t i = 0; i < count; ++i) most = std::max(most, std::abs(static_cast<int>(piece[i])));
        }
        NormalizeLoudnessFilter.targetPeak = gain;
        table = TFilter_NormalizeLoudness::ScaleTable(NormalizeLoudnessFilter.GainFor(most));
        scale = table.data() + 32768;
    }
    auto next = [&](size_t count) {
        read(count);
        if (scale)
            for (size_t i = 0; i < count; ++i) piece[i] = scale[piece[i]];
    };

    pcm.SetPosition(0);
    return SavePieces([&](size_t count) -> const int16_t* {
        next(count);
        return piece.data();
    });
}

bool TCorvexEncoder::SavePieces(const std::function<const int16_t*(size_t)>& next) {
    const size_t n = SampleCount;
    // The header carries the first sample; the codes begin with the second.
    FirstSample = *next(1);
    BeginPieces();
    CreateOutput();
    std::vector<uint8_t> bytes;
    bytes.reserve(16 + 3 * kPieceCodes);
    PutHeader(bytes);
    // Each piece's body goes to the file at once. Pieces are a multiple of
    // every format's packing group, so only the last one is ever padded.
    auto write = [&] {
        PackBody(bytes);
        WriteOutput(bytes);
        bytes.clear();
        Codes.clear();
        FrameRanges.clear();
    };
    for (size_t at = 1; at < n;) {
        const size_t count = std::min(kPieceCodes, n - at);
        EncodePiece(next(count), count);
        write();
        at += count;
    }
    // What a format holds back until the clip ends (and the header of a
    // one-sample clip).
    EndPieces();
    write();
    Codes.shrink_to_fit();
    const bool closed = CloseOutput();
    Body_ = TBody::InFile;
    return closed;
}

void TCorvexEncoder::BeginPieces() {}

void TCorvexEncoder::EndPieces() {}

TCorvexEncoder::TCorvexEncoder(const char* formatName, const char* extension, uint8_t kindByte)
    : FormatName(formatName), Extension_(extension), KindByte_(kindByte) {}

TCorvexEncoder::~TCorvexEncoder() = default;

void TCorvexEncoder::SetSamples(const int16_t* samples, size_t count, uint32_t sampleRate) {
    PcmStream.assign(samples, samples + count);
    SampleCount = static_cast<uint32_t>(count);
    SampleRate = sampleRate;
}

bool TCorvexEncoder::BeginEncode() {
    OutputPath = VoiceFileName(InputPath, Extension_, VoiceFileFolder);
    Codes.clear();
    FrameRanges.clear();
    // Encode fills the codes right after this; a streamed encode says
    // otherwise once its file is whole.
    Body_ = TBody::InCodes;
    SampleCount = static_cast<uint32_t>(PcmStream.size());
    if (PcmStream.empty()) {
        LastError = "empty wave file : " + FileNameOf(InputPath);
        return false;
    }
    FirstSample = PcmStream[0];
    return true;
}

void TCorvexEncoder::PutHeader(std::vector<uint8_t>& out) const {
    out.push_back(0x00);
    out.push_back(KindByte_);
    PutU16(out, SampleCount & 0xFFFF);
    PutU16(out, SampleCount >> 16);
    PutU16(out, SampleRate >> 1);
    PutU16(out, static_cast<uint16_t>(FirstSample) ^ 0x8000u);
}

std::vector<uint8_t> TCorvexEncoder::PackImage() {
    if (Body_ != TBody::InCodes) throw Exception(" TCorvexEncoder::PackImage() not ready !");
    std::vector<uint8_t> image;
    image.reserve(16 + Codes.size() * 2);
    PutHeader(image);
    PackBody(image);
    return image;
}

bool TCorvexEncoder::SaveBody() {
    // Packing empty codes here would overwrite a streamed file with its
    // header alone.
    if (Body_ == TBody::InFile) return true;
    return SaveImage(PackImage());
}

std::vector<uint8_t> TCorvexEncoder::VoiceImage() {
    if (Body_ == TBody::InCodes) return PackImage();
    if (Body_ != TBody::InFile) throw Exception(" TCorvexEncoder::VoiceImage() not ready !");
    std::vector<uint8_t> bytes = ReadOutput();
    // The file must still be the one this encoder wrote or read.
    if (bytes.size() < 10 || bytes[1] != KindByte_ || GetU32(&bytes[2]) != SampleCount)
        throw Exception("damaged voice file : " + FileNameOf(OutputPath));
    return bytes;
}

std::vector<uint8_t> TCorvexEncoder::ReadOutput() {
    // A voice file of the longest clip we accept stays far below this; one
    // beyond it is read only that far (LoadImage then refuses it). The file
    // is ours: a link, pipe or folder at its name is refused, not read.
    const size_t limit = size_t(MaxLoadSamples) * 4 + 16;
    std::string bytes;
    UnicodeString why;
    if (ReadFileHead(OutputPath, bytes, limit + 1, TLinks::Refuse, nullptr, &why) != 0)
        throw Exception("Cannot open file \"" + OutputPath + "\". " + why);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool TCorvexEncoder::SaveImage(const std::vector<uint8_t>& image) {
    CreateOutput();
    WriteOutput(image);
    return CloseOutput();
}

void TCorvexEncoder::CreateOutput() {
    Measured_ = 0;
    Output_.reset();
    if (Measuring_) return;
    // The voice file goes in place whole through the one writer of our
    // files: whatever link stood at its name is replaced, never written
    // through, and a pipe or folder there is named.
    auto output = std::make_unique<TFileSave>();
    UnicodeString why;
    if (const int err = output->Begin(OutputPath, TLinkAtName::Replace, &why))
        throw Exception(WriteFailureText(OutputPath, err, why));
    Output_ = std::move(output);
}

void TCorvexEncoder::WriteOutput(const std::vector<uint8_t>& bytes) {
    if (Measuring_) {
        Measured_ += bytes.size();
        return;
    }
    if (bytes.empty()) return;
    if (!Output_) throw Exception("Stream write error : \"" + OutputPath + "\"");
    if (const int err = Output_->Write(bytes.data(), bytes.size())) {
        Output_.reset();
        throw Exception("Stream write error : \"" + OutputPath + "\". " + std::strerror(err));
    }
}

bool TCorvexEncoder::CloseOutput() {
    if (Measuring_) return true;
    std::unique_ptr<TFileSave> output = std::move(Output_);
    UnicodeString why;
    if (!output || output->Commit(&why) != 0)
        throw Exception("Stream write error : \"" + OutputPath + "\". " + why);
    return true;
}

bool TCorvexEncoder::MeasureFile(const UnicodeString& path, uint64_t& size) {
    struct TMeasuring {
        bool& flag;
        explicit TMeasuring(bool& f) : flag(f) { flag = true; }
        ~TMeasuring() { flag = false; }
    } measuring(Measuring_);
    size = 0;
    bool ok = false;
    try {
        ok = EncodeFile(path);
    } catch (const std::exception& e) {
        LastError = e.what();
    }
    // Nothing was written: there is no file to read back.
    if (Body_ == TBody::InFile) Body_ = TBody::None;
    if (ok) size = Measured_;
    return ok;
}

bool TCorvexEncoder::LoadImage(std::vector<uint8_t>& body) {
    Body_ = TBody::None;
    const std::vector<uint8_t> bytes = ReadOutput();
    const size_t limit = size_t(MaxLoadSamples) * 4 + 16;
    const std::string name = FileNameOf(OutputPath);
    if (bytes.size() < 10) {
        LastError = "voice file too short : " + name;
        return false;
    }
    if (bytes[1] != KindByte_) {
        LastError = "not a " + FormatName + " voice file : " + name;
        return false;
    }
    const uint32_t count = GetU32(&bytes[2]);
    if (count == 0 || count > MaxLoadSamples || bytes.size() > limit) {
        LastError = "bad sample count in voice file : " + name;
        return false;
    }
    SampleCount = count;
    FirstSample = static_cast<int16_t>((uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8) ^ 0x8000u);
    body.assign(bytes.begin() + 10, bytes.end());
    // The file read is the voice's image, whatever the unpacking makes of it.
    Body_ = TBody::InFile;
    return true;
}

bool TCorvexEncoder::BadBody() {
    LastError = "damaged voice file : " + FileNameOf(OutputPath);
    return false;
}

// ---------------------------------------------------------------------------

std::vector<int32_t> GenerateStepTable(int s0, int shift) {
    // Repeated multiplication in double precision lands on the same integers
    // as exact rational powers for these three tables: every product stays
    // well away from an integer.
    const double r = 1.0 + double(s0) / double(1 << shift);
    std::vector<int32_t> table;
    double v = s0;
    for (;;) {
        v *= r;
        const double f = std::floor(v);
        if (f >= 32768.0) break;
        table.push_back(static_cast<int32_t>(f));
    }
    return table;
}

std::vector<int32_t> GenerateIndexTable(int32_t signBit) {
    std::vector<int32_t> t(static_cast<size_t>(signBit));
    const int32_t half = signBit / 2;
    for (int32_t m = 0; m < signBit; ++m) t[m] = m < half ? -1 : 2 * (m - half + 1);
    return t;
}

TAdpcmEncoder::TAdpcmEncoder(const char* formatName, const char* extension, uint8_t kindByte,
                             const TAdpcmScheme& scheme)
    : TCorvexEncoder(formatName, extension, kindByte), Scheme_(&scheme) {}

namespace {

// TAdpcmState::EncodeStep with the magnitude bits fixed at compile time: the
// same arithmetic, so the same codes, without the loops and indirections.
template <int M>
void EncodeRun(const TAdpcmScheme& s, int32_t& predictor, int32_t& index, const int16_t* in, size_t n,
               int32_t* out) {
    constexpr int32_t S = 1 << M;
    const int32_t* steps = s.StepTable.data();
    const int32_t* moves = s.IndexTable.data();
    const int32_t last = static_cast<int32_t>(s.StepTable.size()) - 1;
    int32_t p = predictor, k = index;
    // Without branches: the comparisons of speech are a coin toss for the
    // processor's guesses, and each miss costs more than the masks do.
    for (size_t i = 0; i < n; ++i) {
        const int32_t step = steps[k];
        int32_t d = in[i] - p;
        const int32_t negative = -static_cast<int32_t>(d < 0); // all ones when below
        d = (d ^ negative) - negative;
        int32_t c = S & negative;
        int32_t diff = step >> M;
        for (int j = 0; j < M; ++j) {
            const int32_t part = step >> j;
            const int32_t take = -static_cast<int32_t>(d >= part);
            c |= (1 << (M - 1 - j)) & take;
            d -= part & take;
            diff += part & take;
        }
        diff = (diff ^ negative) - negative;
        p = std::clamp(p + diff, int32_t(-32768), int32_t(32767));
        k = std::clamp(k + moves[c & (S - 1)], int32_t(0), last);
        out[i] = c;
    }
    predictor = p;
    index = k;
}

void EncodeSamples(const TAdpcmScheme& s, int32_t& predictor, int32_t& index, const int16_t* in, size_t n,
                   int32_t* out) {
    switch (s.M) {
    case 3: return EncodeRun<3>(s, predictor, index, in, n, out);
    case 4: return EncodeRun<4>(s, predictor, index, in, n, out);
    case 5: return EncodeRun<5>(s, predictor, index, in, n, out);
    case 7: return EncodeRun<7>(s, predictor, index, in, n, out);
    default: break;
    }
    TAdpcmState st{&s, predictor, index};
    for (size_t i = 0; i < n; ++i) out[i] = st.EncodeStep(in[i]);
    predictor = st.predictor;
    index = st.index;
}

} // namespace

bool TAdpcmEncoder::Encode() {
    if (!BeginEncode()) return false;
    StepIndex = 0;
    Predictor = FirstSample;
    const size_t n = PcmStream.size();
    Codes.resize(n - 1);
    EncodeSamples(*Scheme_, Predictor, StepIndex, PcmStream.data() + 1, n - 1, Codes.data());
    return true;
}

bool TAdpcmEncoder::EncodeAndSave() {
    if (!BeginEncode()) return false;
    // The codes go to the file piece by piece; Encode gives them all.
    Body_ = TBody::None;
    size_t at = 0;
    return SavePieces([&](size_t count) {
        const int16_t* samples = PcmStream.data() + at;
        at += count;
        return samples;
    });
}

bool TAdpcmEncoder::StreamsSamples() const { return true; }

void TAdpcmEncoder::BeginPieces() {
    StepIndex = 0;
    Predictor = FirstSample;
}

void TAdpcmEncoder::EncodePiece(const int16_t* samples, size_t count) {
    Codes.resize(count);
    EncodeSamples(*Scheme_, Predictor, StepIndex, samples, count, Codes.data());
}

bool TAdpcmEncoder::Decode() {
    if (Codes.empty() && SampleCount > 1 && BodyInFile()) {
        LastError = "the codes of " + FileNameOf(OutputPath) + " went to the file while encoding; load it to decode";
        return false;
    }
    // Only the codes the header's count needs are used; padding stays unread.
    if (SampleCount == 0 || Codes.size() < SampleCount - 1) return BadBody();
    DecodedStream.resize(SampleCount);
    Predictor = FirstSample;
    StepIndex = 0;
    TAdpcmState st{Scheme_, Predictor, StepIndex};
    DecodedStream[0] = FirstSample;
    for (uint32_t i = 1; i < SampleCount; ++i) {
        st.DecodeStep(Codes[i - 1]);
        DecodedStream[i] = static_cast<int16_t>(st.predictor);
    }
    Predictor = st.predictor;
    StepIndex = st.index;
    return true;
}
