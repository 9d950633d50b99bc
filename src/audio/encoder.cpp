#include "audio/encoder.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/filter_loudnessnormalization.h"
#include "base/exception.h"
#include "base/largefile.h"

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
    if (folder.empty()) return inputPath.substr(0, stemEnd) + extension;
    UnicodeString out = folder;
    if (out.back() != '/') out += '/';
    return out + inputPath.substr(nameStart, stemEnd - nameStart) + extension;
}

bool TCorvexEncoder::EncodeFile(const UnicodeString& path) {
    InputPath = path;
    LastError.clear();
    Wave.Demand |= WaveDemandBit(WaveKind::PCM16S);
    // A file that cannot be read leaves the output empty and is refused
    // below as an empty clip.
    Wave.LoadFromFile(path);
    TLargeFile& pcm = Wave.PCM16S();
    pcm.EnsureStream();

    float gain = EncoderGain;
    if (gain < 0.5f) gain = 1.0f;
    if (gain != 1.0f) {
        NormalizeLoudnessFilter.targetPeak = gain;
        NormalizeLoudnessFilter.Process(pcm);
    }

    static_assert(std::endian::native == std::endian::little, "samples are read in place");
    const int64_t bytes = pcm.GetSize();
    PcmStream.resize(static_cast<size_t>(bytes / 2));
    pcm.SetPosition(0);
    if (!PcmStream.empty()) pcm.Read(PcmStream.data(), static_cast<int32_t>(PcmStream.size() * 2));
    pcm.SetPosition(0);
    SampleCount = static_cast<uint32_t>(PcmStream.size());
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
    if (!Encode()) return false;
    return Save();
}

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
    SampleCount = static_cast<uint32_t>(PcmStream.size());
    if (PcmStream.empty()) {
        LastError = "empty wave file : " + FileNameOf(InputPath);
        return false;
    }
    FirstSample = PcmStream[0];
    return true;
}

std::vector<uint8_t> TCorvexEncoder::BuildImage() {
    std::vector<uint8_t> image;
    image.reserve(16 + Codes.size() * 2);
    image.push_back(0x00);
    image.push_back(KindByte_);
    PutU16(image, SampleCount & 0xFFFF);
    PutU16(image, SampleCount >> 16);
    PutU16(image, SampleRate >> 1);
    PutU16(image, static_cast<uint16_t>(FirstSample) ^ 0x8000u);
    PackBody(image);
    return image;
}

bool TCorvexEncoder::SaveImage(const std::vector<uint8_t>& image) {
    std::FILE* f = std::fopen(OutputPath.c_str(), "wb");
    if (!f) throw Exception("Cannot create file \"" + OutputPath + "\". " + std::strerror(errno));
    const size_t written = image.empty() ? 0 : std::fwrite(image.data(), 1, image.size(), f);
    const int writeErr = errno;
    const bool closed = std::fclose(f) == 0;
    if (written != image.size() || !closed)
        throw Exception("Stream write error : \"" + OutputPath + "\". " +
                        std::strerror(written != image.size() ? writeErr : errno));
    return true;
}

bool TCorvexEncoder::LoadImage(std::vector<uint8_t>& body) {
    std::FILE* f = std::fopen(OutputPath.c_str(), "rb");
    if (!f) throw Exception("Cannot open file \"" + OutputPath + "\". " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    // A voice file of the longest clip we accept stays far below this.
    const size_t limit = size_t(MaxLoadSamples) * 4 + 16;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() > limit) break;
    }
    const bool readErr = std::ferror(f) != 0;
    std::fclose(f);
    if (readErr) throw Exception("Stream read error : \"" + OutputPath + "\"");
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

bool TAdpcmEncoder::Encode() {
    if (!BeginEncode()) return false;
    StepIndex = 0;
    Predictor = FirstSample;
    TAdpcmState st{Scheme_, Predictor, StepIndex};
    const size_t n = PcmStream.size();
    Codes.resize(n - 1);
    const int16_t* in = PcmStream.data();
    int32_t* out = Codes.data();
    for (size_t i = 1; i < n; ++i) out[i - 1] = st.EncodeStep(in[i]);
    Predictor = st.predictor;
    StepIndex = st.index;
    return true;
}

bool TAdpcmEncoder::Decode() {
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
