// vresm: resamples one WAV file to the play rate a section asks for.
//
// It takes no arguments; its whole conversation is the "SRC" mailbox under
// the maker's key:
//   read:    "sSrcPath" (the WAV), "sDstPath" (the output file), "SampleRate"
//   written: "ErrCnt" 0 and "Result" "OK" once the output file is complete;
//            "ErrCnt" 1 and the reason in "Result" on any failure, with no
//            output file left behind.
// The output file is a 4096-byte key block, whose first byte (read unsigned)
// is the offset of a 1024-byte key inside the block, followed by the
// resampled mono 16-bit WAV file with byte i XORed with key[i % 1024]. It is
// written under a temporary name in the same folder and renamed when
// complete, so the caller never finds half a file.
#include <soxr.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/wavefileformat.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "base/regsettings.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKeyBlockSize = 4096;
constexpr int kKeySize = 1024;
// Rates above this are no play rate of any chip; refusing them also bounds
// the output buffer.
constexpr int kMaxRate = 192000;
// The longest clip written: 2^27 samples (256 MiB of WAV data).
constexpr uint64_t kMaxOutputSamples = uint64_t(1) << 27;

struct Failure {
    std::string reason;
};

void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PutU16(b, at, static_cast<uint16_t>(v));
    PutU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

std::vector<int16_t> ReadSamples(const std::string& src, uint32_t& rate) {
    TWaveFileFormat wave;
    bool ok = false;
    try {
        ok = wave.LoadAs(src, WaveKind::PCM16S);
    } catch (const std::exception& e) {
        throw Failure{std::string("cannot read ") + src + " : " + e.what()};
    }
    if (!ok)
        throw Failure{"cannot read " + src + " : " +
                      (wave.LastError.empty() ? std::string("not a valid wave file") : wave.LastError)};
    rate = wave.GetSampleRate();
    if (rate == 0) throw Failure{"the input wave has no sample rate"};

    TLargeFile& pcm = wave.PCM16S();
    const int64_t bytes = pcm.IsOpen() ? pcm.GetSize() : 0;
    std::vector<int16_t> samples(static_cast<size_t>(bytes / 2));
    pcm.Seek64(0, soBeginning);
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (bytes > 0 && pcm.Read(raw.data(), static_cast<int32_t>(bytes)) != bytes)
        throw Failure{"cannot read the samples of " + src};
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return samples;
}

std::vector<int16_t> Resample(const std::vector<int16_t>& in, uint32_t inRate, uint32_t outRate) {
    if (inRate == outRate) return in;
    const double expected = std::round(static_cast<double>(in.size()) * outRate / inRate);
    if (expected > static_cast<double>(kMaxOutputSamples)) throw Failure{"the resampled clip would be too long"};
    std::vector<int16_t> out(static_cast<size_t>(expected));
    if (in.empty() || out.empty()) return {};

    // No dither: the same input always gives the same output.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    soxr_error_t error = soxr_oneshot(inRate, outRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                      &done, &io, &quality, nullptr);
    if (error) throw Failure{std::string("resampling failed : ") + error};
    out.resize(done);
    return out;
}

// The canonical 44-byte header of a mono 16-bit PCM WAV, then the samples.
std::vector<uint8_t> WaveImage(const std::vector<int16_t>& samples, uint32_t rate) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> b(44 + static_cast<size_t>(dataBytes));
    std::memcpy(&b[0], "RIFF", 4);
    PutU32(b, 4, 36 + dataBytes);
    std::memcpy(&b[8], "WAVE", 4);
    std::memcpy(&b[12], "fmt ", 4);
    PutU32(b, 16, 16);
    PutU16(b, 20, 1);
    PutU16(b, 22, 1);
    PutU32(b, 24, rate);
    PutU32(b, 28, rate * 2);
    PutU16(b, 32, 2);
    PutU16(b, 34, 16);
    std::memcpy(&b[36], "data", 4);
    PutU32(b, 40, dataBytes);
    for (size_t i = 0; i < samples.size(); ++i) PutU16(b, 44 + 2 * i, static_cast<uint16_t>(samples[i]));
    return b;
}

// Key block plus the XORed image.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& image) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::vector<uint8_t> out(kKeyBlockSize + image.size());
    for (int i = 0; i < kKeyBlockSize; ++i) out[i] = static_cast<uint8_t>(random());
    const unsigned offset = out[0];
    uint8_t* key = out.data() + offset;
    // A key of zeros would leave the data in the clear.
    bool allZero = true;
    for (int i = 0; i < kKeySize && allZero; ++i) allZero = key[i] == 0;
    if (allZero) key[1] = 0x5A;
    for (size_t i = 0; i < image.size(); ++i) out[kKeyBlockSize + i] = image[i] ^ key[i % kKeySize];
    return out;
}

void WriteAtomically(const std::string& dst, const std::vector<uint8_t>& bytes) {
    const std::string tmp = dst + ".vresm." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw Failure{"cannot create " + tmp + " : " + std::strerror(errno)};
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw Failure{"cannot write " + tmp};
        }
    }
    std::error_code ec;
    fs::rename(tmp, dst, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw Failure{"cannot rename the output to " + dst};
    }
}

void Run() {
    const std::string src = RegReadMakerString("SRC", "sSrcPath", "");
    const std::string dst = RegReadMakerString("SRC", "sDstPath", "");
    const int rate = RegReadMakerInt("SRC", "SampleRate", 0);
    if (dst.empty()) throw Failure{"no output path (sDstPath)"};
    if (src.empty()) throw Failure{"no input path (sSrcPath)"};
    if (rate <= 0 || rate > kMaxRate) throw Failure{"invalid SampleRate " + std::to_string(rate)};

    uint32_t inRate = 0;
    const std::vector<int16_t> in = ReadSamples(src, inRate);
    const std::vector<int16_t> out = Resample(in, inRate, static_cast<uint32_t>(rate));
    WriteAtomically(dst, Pack(WaveImage(out, static_cast<uint32_t>(rate))));
}

} // namespace

int main() {
    // A private temporary folder: several of us may run at once, and each
    // removes its own folder at exit.
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    TmpFolder = (tmp / ("TMP.vresm." + std::to_string(::getpid()))).string() + "/";

    std::string reason;
    try {
        Run();
        RegWriteMakerString("SRC", "Result", "OK");
        RegWriteMakerInt("SRC", "ErrCnt", 0);
        return 0;
    } catch (const Failure& f) {
        reason = f.reason;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    try {
        const std::string dst = RegReadMakerString("SRC", "sDstPath", "");
        if (!dst.empty()) fs::remove(dst, ec);
        RegWriteMakerString("SRC", "Result", reason);
        RegWriteMakerInt("SRC", "ErrCnt", 1);
    } catch (const std::exception&) {
    }
    return 1;
}
