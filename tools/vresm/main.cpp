// vresm: resamples one WAV file to the play rate a section asks for.
//
// It takes no arguments; its whole conversation is the "SRC" mailbox under
// the maker's key:
//   read:    "sSrcPath" (the WAV), "sDstPath" (the output file), "SampleRate"
//   written: "ErrCnt" 0 and "Result" "OK" once the output file is complete;
//            "ErrCnt" 1 and the reason in "Result" on any failure, with no
//            output file of ours left behind.
// The output file is a 4096-byte key block, whose first byte (read unsigned)
// is the offset of a 1024-byte key inside the block, followed by the
// resampled mono 16-bit WAV file with byte i XORed with key[i % 1024]. It is
// written under a new temporary name in the same folder and renamed when
// complete, so the caller never finds half a file.
//
// A mono 16-bit PCM input (what the sections hand over) is converted as a
// stream: read, resampled and written piece by piece, so memory stays small
// whatever the clip's length. Any other WAV is read whole through the WAV
// reader first. Either way the length of the result is worked out from the
// header before a sample is read.
#include <fcntl.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio/wavefileformat.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "base/regsettings.h"

namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little, "samples are read and written as they lie in memory");

namespace {

constexpr int kKeyBlockSize = 4096;
constexpr int kKeySize = 1024;
constexpr int kWaveHeaderSize = 44;
// Rates above this are no play rate of any chip; refusing them also bounds
// the output.
constexpr int kMaxRate = 192000;
// The longest clip written: 2^24 samples (32 MiB of WAV data), twice what
// the largest chip memory (32 Mbit) holds at 4 bits a sample. The sections
// keep the same limit.
constexpr uint64_t kMaxOutputSamples = uint64_t(1) << 24;
// The resampler's output buffer holds at most this many samples; more
// output is taken in several calls.
constexpr size_t kMaxResultSamples = size_t(1) << 18;
// Samples read per step of the streamed conversion.
constexpr size_t kChunkSamples = 1 << 16;

struct Failure {
    std::string reason;
};

std::string ErrnoText(int err) { return std::strerror(err); }

uint16_t GetU16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t GetU32(const uint8_t* b) { return GetU16(b) | static_cast<uint32_t>(GetU16(b + 2)) << 16; }

// ---- the input's header ----------------------------------------------------

struct WaveHeader {
    uint32_t rate = 0;
    uint64_t frames = 0;     // whole frames the file really holds
    uint64_t dataOffset = 0; // of the first sample
    // Mono 16-bit PCM with nothing but "fmt " before the samples: the
    // stream can read it directly.
    bool plainMono16 = false;
};

bool ReadAt(int fd, uint64_t at, void* buffer, size_t size) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens the input without blocking on a FIFO or device put at its name.
int OpenInput(const std::string& src) {
    const int fd = ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Failure{"cannot read " + src + " : " + ErrnoText(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Failure{"cannot read " + src + " : not a regular file"};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// False when the file is no WAV this can read from its header alone; the WAV
// reader then gives the reason.
bool ReadHeader(int fd, WaveHeader& h) {
    struct stat st {};
    uint8_t riff[12];
    if (::fstat(fd, &st) != 0 || !ReadAt(fd, 0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    bool onlyFormat = true;
    uint64_t at = 12;
    for (int chunk = 0; chunk < 64 && at + 8 <= size; ++chunk) {
        uint8_t c[8];
        if (!ReadAt(fd, at, c, 8)) return false;
        const uint32_t length = GetU32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            if (length < 16) return false;
            uint8_t f[16];
            if (!ReadAt(fd, at + 8, f, 16)) return false;
            tag = GetU16(f);
            channels = GetU16(f + 2);
            h.rate = GetU32(f + 4);
            blockAlign = GetU16(f + 12);
            bits = GetU16(f + 14);
        } else if (std::memcmp(c, "data", 4) == 0) {
            if (h.rate == 0 || blockAlign == 0) return false;
            h.dataOffset = at + 8;
            h.frames = std::min<uint64_t>(length, size - h.dataOffset) / blockAlign;
            h.plainMono16 = onlyFormat && tag == 1 && channels == 1 && bits == 16 && blockAlign == 2;
            return true;
        } else {
            onlyFormat = false;
        }
        at += 8 + uint64_t{length} + (length & 1);
    }
    return false;
}

uint64_t ExpectedLength(uint64_t frames, uint32_t inRate, uint32_t outRate) {
    if (inRate == outRate) return frames;
    return static_cast<uint64_t>(std::llround(static_cast<long double>(frames) * outRate / inRate));
}

// ---- the output file -------------------------------------------------------

// The packed output, written under a temporary name of its own beside the
// destination. Only that file is ever removed on failure: the destination
// named in the mailbox may be anything.
class PackedOutput {
public:
    explicit PackedOutput(const std::string& dst) : dst_(dst) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            tmp_ = dst + ".vresm." + std::to_string(::getpid()) + (attempt ? "." + std::to_string(attempt) : "") +
                   ".tmp";
            // Never through a link or onto a FIFO planted at the name.
            fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            const int err = errno;
            tmp_.clear();
            throw Failure{"cannot create the output beside " + dst + " : " + ErrnoText(err)};
        }
        std::random_device seed;
        std::mt19937 random(seed());
        uint8_t block[kKeyBlockSize];
        for (auto& b : block) b = static_cast<uint8_t>(random());
        const unsigned offset = block[0];
        // A key of zeros would leave the data in the clear.
        if (std::all_of(block + offset, block + offset + kKeySize, [](uint8_t b) { return b == 0; }))
            block[offset + 1] = 0x5A;
        std::memcpy(key_, block + offset, kKeySize);
        Write(block, kKeyBlockSize);
        // The WAV header comes last, once the length is known.
        uint8_t blank[kWaveHeaderSize] = {};
        Write(blank, kWaveHeaderSize);
    }
    ~PackedOutput() { Abort(); }
    PackedOutput(const PackedOutput&) = delete;
    PackedOutput& operator=(const PackedOutput&) = delete;

    void AddSamples(const int16_t* samples, size_t count) {
        if (count == 0) return;
        // The samples are little-endian already; the key goes over them in
        // runs up to its end, which the compiler does many bytes at a time.
        buffer_.resize(count * 2);
        std::memcpy(buffer_.data(), samples, count * 2);
        for (size_t at = 0; at < buffer_.size();) {
            const size_t run = std::min(buffer_.size() - at, size_t(kKeySize) - k_);
            uint8_t* b = buffer_.data() + at;
            const uint8_t* key = key_ + k_;
            for (size_t i = 0; i < run; ++i) b[i] ^= key[i];
            at += run;
            k_ = (k_ + run) & (kKeySize - 1);
        }
        Write(buffer_.data(), buffer_.size());
        samples_ += count;
    }

    uint64_t Samples() const { return samples_; }

    // The canonical 44-byte header of a mono 16-bit PCM WAV, then the rename.
    void Commit(uint32_t rate) {
        const auto dataBytes = static_cast<uint32_t>(samples_ * 2);
        uint8_t h[kWaveHeaderSize];
        CanonicalWaveHeader(h, rate, dataBytes);
        for (int i = 0; i < kWaveHeaderSize; ++i) h[i] ^= key_[i];
        for (size_t done = 0; done < sizeof h;) {
            const ssize_t n = ::pwrite(fd_, h + done, sizeof h - done, static_cast<off_t>(kKeyBlockSize + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure{"cannot write " + tmp_ + " : " + ErrnoText(errno)};
            done += static_cast<size_t>(n);
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw Failure{"cannot write " + tmp_ + " : " + ErrnoText(errno)};
        if (::rename(tmp_.c_str(), dst_.c_str()) != 0) throw Failure{"cannot rename the output to " + dst_};
        tmp_.clear();
    }

    void Abort() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
        tmp_.clear();
    }

private:
    void Write(const uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw Failure{"cannot write " + tmp_ + " : " + ErrnoText(errno)};
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    std::string dst_;
    std::string tmp_;
    int fd_ = -1;
    uint8_t key_[kKeySize];
    size_t k_ = kWaveHeaderSize; // the samples follow the header in the key's count
    uint64_t samples_ = 0;
    std::vector<uint8_t> buffer_;
};

// ---- the conversion --------------------------------------------------------

// Where the samples come from: straight from the file, or from the samples
// the WAV reader made of it.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Up to max samples; 0 at the end.
    virtual size_t Read(int16_t* out, size_t max) = 0;
};

class FileSamples : public SampleSource {
public:
    FileSamples(int fd, const WaveHeader& h, const std::string& src) : fd_(fd), at_(h.dataOffset), left_(h.frames), src_(src) {}
    size_t Read(int16_t* out, size_t max) override {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(max, left_));
        if (n == 0) return 0;
        // The file's little-endian samples are read straight into place.
        if (!ReadAt(fd_, at_, out, n * 2)) throw Failure{"cannot read the samples of " + src_};
        at_ += n * 2;
        left_ -= n;
        return n;
    }

private:
    int fd_;
    uint64_t at_;
    uint64_t left_;
    std::string src_;
};

class ReaderSamples : public SampleSource {
public:
    explicit ReaderSamples(TLargeFile& pcm) : pcm_(pcm) { pcm_.Seek64(0, soBeginning); }
    size_t Read(int16_t* out, size_t max) override {
        const int32_t got = pcm_.Read(out, static_cast<int32_t>(max * 2));
        return got > 0 ? static_cast<size_t>(got) / 2 : 0;
    }

private:
    TLargeFile& pcm_;
};

// Resamples everything the source gives into the output, at most `limit`
// samples (the length the header promised).
void Convert(SampleSource& source, uint32_t inRate, uint32_t outRate, uint64_t limit, PackedOutput& out) {
    std::vector<int16_t> in(kChunkSamples);
    if (inRate == outRate) {
        while (size_t n = source.Read(in.data(), in.size())) {
            n = static_cast<size_t>(std::min<uint64_t>(n, limit - out.Samples()));
            out.AddSamples(in.data(), n);
        }
        return;
    }
    // No dither: the same input always gives the same output.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(inRate, outRate, 1, &error, &io, &quality, nullptr);
    if (error) throw Failure{std::string("resampling failed : ") + error};
    struct Deleter {
        soxr_t r;
        ~Deleter() { soxr_delete(r); }
    } deleter{resampler};

    // Sized from what this input can give, never from the rates alone: a
    // short clip that claims 1 Hz may still be upsampled to the most the
    // length check allows, piece by piece through a bounded buffer.
    const double ratio = static_cast<double>(outRate) / inRate;
    const double wanted = std::min(static_cast<double>(kChunkSamples) * ratio, static_cast<double>(limit)) + 1024;
    std::vector<int16_t> result(static_cast<size_t>(std::min(wanted, static_cast<double>(kMaxResultSamples))));
    auto emit = [&](size_t produced) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(produced, limit - out.Samples()));
        out.AddSamples(result.data(), n);
    };
    for (;;) {
        const size_t n = source.Read(in.data(), in.size());
        if (n == 0) break;
        size_t offset = 0;
        while (offset < n) {
            size_t used = 0, produced = 0;
            error = soxr_process(resampler, in.data() + offset, n - offset, &used, result.data(), result.size(),
                                 &produced);
            if (error) throw Failure{std::string("resampling failed : ") + error};
            emit(produced);
            offset += used;
            if (used == 0 && produced == 0) break;
        }
    }
    // The tail the filter still holds.
    for (;;) {
        size_t produced = 0;
        error = soxr_process(resampler, nullptr, 0, nullptr, result.data(), result.size(), &produced);
        if (error) throw Failure{std::string("resampling failed : ") + error};
        if (produced == 0) break;
        emit(produced);
    }
}

void Run() {
    const std::string src = RegReadMakerString("SRC", "sSrcPath", "");
    const std::string dst = RegReadMakerString("SRC", "sDstPath", "");
    const int rate = RegReadMakerInt("SRC", "SampleRate", 0);
    if (dst.empty()) throw Failure{"no output path (sDstPath)"};
    if (src.empty()) throw Failure{"no input path (sSrcPath)"};
    if (rate <= 0 || rate > kMaxRate) throw Failure{"invalid SampleRate " + std::to_string(rate)};
    const auto outRate = static_cast<uint32_t>(rate);

    const int fd = OpenInput(src);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    WaveHeader header;
    const bool known = ReadHeader(fd, header);
    // Refused before anything is read: a tiny file that claims a rate of
    // 1 Hz would otherwise become a huge one.
    if (known && ExpectedLength(header.frames, header.rate, outRate) > kMaxOutputSamples)
        throw Failure{"the resampled clip would be too long"};

    if (known && header.plainMono16) {
        PackedOutput out(dst);
        FileSamples samples(fd, header, src);
        Convert(samples, header.rate, outRate, ExpectedLength(header.frames, header.rate, outRate), out);
        out.Commit(outRate);
        return;
    }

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
    const uint32_t inRate = wave.GetSampleRate();
    if (inRate == 0) throw Failure{"the input wave has no sample rate"};
    TLargeFile& pcm = wave.PCM16S();
    const uint64_t frames = pcm.IsOpen() ? static_cast<uint64_t>(pcm.GetSize() / 2) : 0;
    const uint64_t expected = ExpectedLength(frames, inRate, outRate);
    if (expected > kMaxOutputSamples) throw Failure{"the resampled clip would be too long"};
    PackedOutput out(dst);
    if (pcm.IsOpen()) {
        ReaderSamples samples(pcm);
        Convert(samples, inRate, outRate, expected, out);
    }
    out.Commit(outRate);
}

} // namespace

int main() {
    // A private temporary folder of a fresh name that nobody else can have
    // made or enter; it is emptied and removed at exit.
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string folder = (tmp / "TMP.vresm.XXXXXX").string();
    if (::mkdtemp(folder.data())) TmpFolder = folder + "/";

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
        RegWriteMakerString("SRC", "Result", reason);
        RegWriteMakerInt("SRC", "ErrCnt", 1);
    } catch (const std::exception&) {
    }
    return 1;
}
