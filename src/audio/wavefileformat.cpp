#include "audio/wavefileformat.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/exception.h"
#include "base/largefile.h"
#include "base/utilities.h"

namespace {

// Containers nested deeper than this are not WAV files but crafted ones; the
// limit keeps the walk's recursion bounded.
constexpr int kMaxNesting = 8;
// Bytes read per conversion step.
constexpr unsigned kBlockBytes = 40960;

// Offsets in the format block.
constexpr int kOfsTag = 0;
constexpr int kOfsChannels = 2;
constexpr int kOfsRate = 4;
constexpr int kOfsAvgBytes = 8;
constexpr int kOfsBlockAlign = 12;
constexpr int kOfsValidBits = 18;
constexpr int kOfsSubFormat = 24;

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }

// The two most significant bytes of a 3- or 4-byte sample.
int Top16(const uint8_t* sample, unsigned bytes) { return S16(sample + bytes - 2); }

float F32(const uint8_t* p)
{
    uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
double F64(const uint8_t* p)
{
    uint64_t u = static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// trunc toward zero; values beyond full scale saturate and NaN gives silence,
// so a hot or damaged float file never turns into wrapped-around noise.
template <typename F>
int16_t TruncSaturated(F v)
{
    if (!(v == v))
        return 0;
    if (v >= F(32767))
        return 32767;
    if (v <= F(-32767))
        return -32767;
    return static_cast<int16_t>(v);
}

// One frame of integer input, as the signed 16-bit sample.
int16_t IntFrameTo16(const uint8_t* f, unsigned sampleBytes, unsigned channels)
{
    if (channels == 1) {
        switch (sampleBytes) {
        case 1: return static_cast<int16_t>((f[0] - 128) * 256);
        case 2: return S16(f);
        default: return static_cast<int16_t>(Top16(f, sampleBytes));
        }
    }
    switch (sampleBytes) {
    case 1: return static_cast<int16_t>((f[0] + f[1] - 256) * 128);
    case 2: return static_cast<int16_t>((S16(f) + S16(f + 2)) >> 1);
    default: return static_cast<int16_t>((Top16(f, sampleBytes) + Top16(f + sampleBytes, sampleBytes)) >> 1);
    }
}

// One frame of integer input, as the unsigned 8-bit sample.
uint8_t IntFrameTo8U(const uint8_t* f, unsigned sampleBytes, unsigned channels)
{
    if (channels == 1) {
        switch (sampleBytes) {
        case 1: return f[0];
        case 2: return static_cast<uint8_t>((S16(f) + 32768) >> 8);
        default: return static_cast<uint8_t>((Top16(f, sampleBytes) + 32768) >> 8);
        }
    }
    switch (sampleBytes) {
    case 1: return static_cast<uint8_t>((f[0] + f[1]) >> 1);
    case 2: return static_cast<uint8_t>((S16(f) + S16(f + 2) + 65536) >> 9);
    default:
        return static_cast<uint8_t>((Top16(f, sampleBytes) + Top16(f + sampleBytes, sampleBytes) + 65536) >> 9);
    }
}

// One frame of float input, as the signed 16-bit sample. The single-precision
// path rounds every step to single precision, as the values were always made.
int16_t FloatFrameTo16(const uint8_t* f, unsigned sampleBytes, unsigned channels)
{
    if (sampleBytes == 4) {
        if (channels == 1) {
            const float p = 32767.0f * F32(f);
            return TruncSaturated(p);
        }
        const float sum = F32(f) + F32(f + 4);
        const float half = 0.5f * sum;
        const float p = 32767.0f * half;
        return TruncSaturated(p);
    }
    if (channels == 1)
        return TruncSaturated(32767.0 * F64(f));
    return TruncSaturated(32767.0 * (0.5 * (F64(f) + F64(f + 8))));
}

constexpr int kHeaderBytes = 44;

} // namespace

void CanonicalWaveHeader(uint8_t* h, uint32_t rate, uint32_t n)
{
    std::memcpy(h + 0, "RIFF", 4);
    PutU32(h + 4, 36 + n);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);
    PutU16(h + 22, 1);
    PutU32(h + 24, rate);
    PutU32(h + 28, rate * 2u);
    PutU16(h + 32, 2);
    PutU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, n);
}

TWaveFileFormat::TWaveFileFormat()
{
    source_ = std::make_unique<TLargeFile>();
    for (auto& out : outputs_)
        out = std::make_unique<TLargeFile>();
}

TWaveFileFormat::~TWaveFileFormat() = default;

void TWaveFileFormat::Swap(TWaveFileFormat& other) noexcept
{
    using std::swap;
    swap(Demand, other.Demand);
    swap(LastError, other.LastError);
    swap(path_, other.path_);
    swap(source_, other.source_);
    swap(position_, other.position_);
    swap(warning_, other.warning_);
    swap(dataSize_, other.dataSize_);
    swap(dataSeen_, other.dataSeen_);
    swap(format_, other.format_);
    for (int i = 0; i < 4; ++i)
        swap(outputs_[i], other.outputs_[i]);
    swap(ready_, other.ready_);
    swap(marks_, other.marks_);
    swap(take_, other.take_);
    swap(imageBytes_, other.imageBytes_);
    swap(sink_, other.sink_);
    swap(sunk_, other.sunk_);
    swap(markIndex_, other.markIndex_);
}

uint16_t TWaveFileFormat::FormatTag() const { return U16(format_ + kOfsTag); }
uint16_t TWaveFileFormat::Channels() const { return U16(format_ + kOfsChannels); }
uint16_t TWaveFileFormat::BlockAlign() const { return U16(format_ + kOfsBlockAlign); }
uint16_t TWaveFileFormat::ValidBits() const { return U16(format_ + kOfsValidBits); }

bool TWaveFileFormat::IsFloat() const
{
    const uint16_t tag = FormatTag();
    // An extensible file names its real coding in the first two bytes of the
    // sub-format identifier; common tools write float files that way.
    return tag == kTagFloat || (tag == kTagExtensible && U16(format_ + kOfsSubFormat) == kTagFloat);
}

uint32_t TWaveFileFormat::GetSampleRate() const { return U32(format_ + kOfsRate); }

uint32_t TWaveFileFormat::GetBitsPerSample() const
{
    const uint64_t perSecond = static_cast<uint64_t>(Channels()) * GetSampleRate();
    if (perSecond == 0)
        return 0;
    const uint64_t bits = 8ull * U32(format_ + kOfsAvgBytes) / perSecond;
    return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits);
}

bool TWaveFileFormat::IsMono() const { return Channels() == 1; }

UnicodeString TWaveFileFormat::GetFormatName() const
{
    const uint16_t tag = FormatTag();
    switch (tag) {
    case 1: return "PCM";
    case 3: return "IEEE floating";
    case 6: return "8-bit ITU-T G.711 A-law";
    case 7: return "8-bit ITU-T G.711 u-law";
    case 257: return "u-Law";
    case 258: return "a-Law";
    case 259: return "ADPCM";
    default: return Format("0x%04X", tag);
    }
}

bool TWaveFileFormat::LoadAs(const UnicodeString& path, int index)
{
    Demand = (index >= 0 && index <= 3) ? WaveDemandBit(index) : 0;
    return LoadFromFile(path);
}

void TWaveFileFormat::Reset()
{
    static const int order[4][2] = {{kOut8U, WaveKind::PCM8U},
                                    {kOut16U, WaveKind::PCM16U},
                                    {kOut8S, WaveKind::PCM8S},
                                    {kOut16S, WaveKind::PCM16S}};
    for (const auto& o : order) {
        if (Demand & WaveDemandBit(o[1])) {
            outputs_[o[0]]->EnsureStream();
            outputs_[o[0]]->SetLength(0);
        }
    }
    dataSize_ = 0;
    dataSeen_ = false;
    ready_ = 0;
    std::memset(format_, 0, sizeof format_);
    PutU16(format_ + kOfsBlockAlign, 1);
    marks_.clear();
    markIndex_.clear();
    warning_.clear();
}

bool TWaveFileFormat::LoadSamples(const UnicodeString& path, std::vector<int16_t>& samples)
{
    static_assert(std::endian::native == std::endian::little, "samples are converted in place");
    samples.clear();
    Demand |= WaveDemandBit(WaveKind::PCM16S);
    sink_ = &samples;
    sunk_ = false;
    struct TSinkScope {
        std::vector<int16_t>*& sink;
        ~TSinkScope() { sink = nullptr; }
    } scope{sink_};
    const bool ok = LoadFromFile(path);
    sink_ = nullptr;
    if (!sunk_) {
        // A clip too long for the memory stream went the usual way (and
        // raised there); a file without a usable data chunk gives none.
        samples.clear();
        TLargeFile& pcm = *outputs_[kOut16S];
        if (pcm.IsOpen() && pcm.GetSize() >= 2) {
            samples.resize(static_cast<size_t>(pcm.GetSize() / 2));
            pcm.SetPosition(0);
            pcm.Read(samples.data(), static_cast<int32_t>(samples.size() * 2));
        }
    }
    return ok;
}

bool TWaveFileFormat::LoadFromFile(const UnicodeString& path) { return Load(path, nullptr); }

bool TWaveFileFormat::LoadWorkFile(const UnicodeString& path, int index, std::vector<uint8_t>&& bytes)
{
    Demand = (index >= 0 && index <= 3) ? WaveDemandBit(index) : 0;
    return Load(path, &bytes);
}

bool TWaveFileFormat::Load(const UnicodeString& path, std::vector<uint8_t>* workBytes)
{
    Reset();
    if (Demand == 0)
        throw Exception("TWaveFileFormat no demand !");
    path_ = path;
    LastError.clear();
    take_ = {};
    imageBytes_ = -1;

    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    try {
        if (workBytes)
            source_->OpenWorkFile(path, std::move(*workBytes));
        else
            source_->Open(path);
    } catch (const std::exception& e) {
        LastError = e.what();
        return false;
    }

    Reset();
    position_ = 0;
    {
        // Also when a conversion raises: the output keeps what was made.
        struct TFinish {
            TWaveFileFormat& wave;
            ~TFinish() { wave.FinishTake(); }
        } finish{*this};
        ParseFile();
    }
    // The outputs hold all that is kept of the file: its bytes are freed
    // here, while the private copy on disk stays until the next load.
    source_->FreeStream();
    if (!dataSeen_ && LastError.empty())
        LastError = "no data chunk found !";
    return ready_ != 0;
}

void TWaveFileFormat::FinishTake()
{
    if (!take_.pending)
        return;
    take_.pending = false;
    TLargeFile& out = *outputs_[kOut16S];
    try {
        // Whether the file is its own canonical image, looked at while its
        // bytes are still there: then the file itself can stand for it.
        const int64_t fileSize = source_->GetSize();
        if (take_.start == kHeaderBytes && static_cast<uint64_t>(fileSize) == kHeaderBytes + take_.bytes &&
            take_.bytes <= UINT32_MAX - 36) {
            uint8_t file[kHeaderBytes];
            uint8_t image[kHeaderBytes];
            ReadAt(0, fileSize, file, sizeof file);
            CanonicalWaveHeader(image, GetSampleRate(), static_cast<uint32_t>(take_.bytes));
            if (std::memcmp(file, image, sizeof file) == 0)
                imageBytes_ = static_cast<int64_t>(take_.bytes);
        }
        out.TakeRange(*source_, take_.start, static_cast<int64_t>(take_.bytes));
        // Where a conversion leaves its output.
        out.Seek64(0, soEnd);
    } catch (const std::exception& e) {
        // Only memory can run out here; the load then has no samples.
        out.EnsureStream();
        out.SetLength(0);
        ready_ &= static_cast<uint8_t>(~WaveDemandBit(WaveKind::PCM16S));
        imageBytes_ = -1;
        LastError = e.what();
    }
}

bool TWaveFileFormat::LinkImage(const UnicodeString& path)
{
    TLargeFile& pcm = *outputs_[kOut16S];
    if (imageBytes_ < 0 || !pcm.IsOpen() || pcm.GetSize() != imageBytes_ || !(ready_ & WaveDemandBit(WaveKind::PCM16S)))
        return false;
    return source_->LinkTmpCopy(path);
}

void TWaveFileFormat::ParseFile() { ReadChunk(source_->GetSize(), 0); }

void TWaveFileFormat::ReadAt(int64_t pos, int64_t limit, void* buf, size_t count)
{
    std::memset(buf, 0, count);
    limit = std::min<int64_t>(limit, source_->GetSize());
    if (pos < 0 || pos >= limit)
        return;
    const int64_t avail = std::min<int64_t>(static_cast<int64_t>(count), limit - pos);
    source_->Seek64(pos, soBeginning);
    source_->Read(buf, static_cast<int32_t>(avail));
}

uint32_t TWaveFileFormat::ReadU32At(int64_t pos, int64_t limit)
{
    uint8_t b[4];
    ReadAt(pos, limit, b, sizeof b);
    return U32(b);
}

std::string TWaveFileFormat::ReadHeader(int64_t end, uint32_t& size)
{
    uint8_t h[8];
    ReadAt(position_, end, h, sizeof h);
    position_ += 8;
    size = U32(h + 4);
    return std::string(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 4));
}

void TWaveFileFormat::ReadChunk(int64_t end, int depth)
{
    const int64_t sourceSize = source_->GetSize();
    while (position_ < end) {
        uint32_t size = 0;
        const std::string id = ReadHeader(end, size);
        if (id == "RIFF" || id == "LIST") {
            if (depth >= kMaxNesting) {
                LastError = "Unknown file format !";
                position_ = sourceSize;
                return;
            }
            const int64_t contentEnd = std::min<int64_t>(position_ + size, end);
            ReadChunk(contentEnd, depth + 1);
        } else if (id == "WAVE") {
            position_ -= 4;
            ReadWaveChunks(end);
        } else {
            LastError = "Unknown file format !";
            position_ = sourceSize;
        }
    }
}

void TWaveFileFormat::ReadWaveChunks(int64_t end)
{
    while (position_ < end) {
        const int64_t header = position_;
        uint32_t size = 0;
        const std::string id = ReadHeader(end, size);
        const int64_t content = position_;
        const int64_t chunkEnd = std::min<int64_t>(content + size, end);
        const int64_t next = content + size + (size & 1);

        if (id == "fmt ") {
            // Only the chunk's own bytes: a short chunk leaves the later
            // fields 0 instead of taking them from the next chunk.
            ReadAt(content, chunkEnd, format_, sizeof format_);
            position_ = next;
        } else if (id == "data") {
            ReadDataChunk(content, size);
            position_ = next;
        } else if (id == "cue ") {
            const uint32_t count = ReadU32At(content, chunkEnd);
            const int64_t room = chunkEnd - content - 4;
            const uint64_t fits = room > 0 ? static_cast<uint64_t>(room) / 24 : 0;
            const uint64_t n = std::min<uint64_t>(count, fits);
            for (uint64_t i = 0; i < n; ++i) {
                uint8_t cue[24];
                ReadAt(content + 4 + static_cast<int64_t>(i) * 24, chunkEnd, cue, sizeof cue);
                AddMarkPoint(U32(cue), U32(cue + 8), U32(cue + 20));
            }
            position_ = content + size;
        } else if (id == "fact") {
            position_ = next;
        } else if (id == "LIST") {
            const uint32_t typeWord = ReadU32At(content, chunkEnd);
            const std::string type(reinterpret_cast<const char*>(&typeWord),
                                   strnlen(reinterpret_cast<const char*>(&typeWord), 4));
            position_ = content + 4;
            if (type == "adtl") {
                while (position_ < chunkEnd) {
                    uint32_t subSize = 0;
                    const std::string sub = ReadHeader(chunkEnd, subSize);
                    const int64_t subContent = position_;
                    if (sub == "labl") {
                        const int64_t subEnd = std::min<int64_t>(subContent + subSize, chunkEnd);
                        const uint32_t cueId = ReadU32At(subContent, subEnd);
                        char text[129];
                        ReadAt(subContent + 4, subEnd, text, 128);
                        text[128] = 0;
                        SetMarkLabel(cueId, text);
                    }
                    position_ = subContent + subSize + (subSize & 1);
                }
            } else if (type == "INFO") {
                while (position_ < chunkEnd) {
                    uint32_t subSize = 0;
                    ReadHeader(chunkEnd, subSize);
                    position_ += subSize + (subSize & 1);
                }
            }
            // Any other list type: its content is walked as wave chunks.
        } else if (id.find("id3") != std::string::npos) {
            // A tag some editors append; its own size says where it ends.
            position_ = next;
        } else {
            warning_ = Format("[E537]  Ofs=0x%08X not supported chunk type : %s",
                              static_cast<unsigned>(header), id.c_str());
            if (!dataSeen_)
                LastError = warning_;
            position_ = std::max(end, position_);
        }
    }
}

void TWaveFileFormat::ReadDataChunk(int64_t contentStart, uint32_t size)
{
    dataSize_ = size;
    dataSeen_ = true;

    const uint16_t tag = FormatTag();
    if (tag == kTagExtensible) {
        const uint16_t valid = ValidBits();
        if (valid != 8 && valid != 16 && valid != 24 && valid != 32) {
            LastError = Format("not supported wave format ( %s )", GetFormatName().c_str());
            return;
        }
    } else if (tag != kTagPcm && tag != kTagFloat) {
        LastError = Format("not supported wave format ( %s )", GetFormatName().c_str());
        return;
    }
    if (Channels() > 2) {
        LastError = Format("too many channels ( %d )", Channels());
        return;
    }
    // Every size computation divides by these.
    if (Channels() == 0 || GetSampleRate() == 0 || BlockAlign() == 0) {
        LastError = Format("not supported wave format ( channels=%u rate=%u block align=%u )",
                           unsigned(Channels()), unsigned(GetSampleRate()), unsigned(BlockAlign()));
        return;
    }
    const uint32_t bits = GetBitsPerSample();
    if (bits == 0 || bits % 8 != 0 || bits > 64) {
        LastError = Format("not supported bit rate ( %u )", bits);
        return;
    }

    if ((Demand & WaveDemandBit(WaveKind::PCM16S)) && ConvertToPCM16S(contentStart))
        ready_ |= WaveDemandBit(WaveKind::PCM16S);
    if ((Demand & WaveDemandBit(WaveKind::PCM8U)) && ConvertToPCM8U(contentStart))
        ready_ |= WaveDemandBit(WaveKind::PCM8U);
    if (Demand & WaveDemandBit(WaveKind::PCM8S))
        throw Exception("ConvertToPcmS8() not ready ");
    if (Demand & WaveDemandBit(WaveKind::PCM16U))
        throw Exception(IsFloat() ? "Convert_FLOAT_PcmU16() not ready !" : "Convert_PCM_PcmU16() not ready !");
}

uint64_t TWaveFileFormat::DataBytesToConvert(int64_t contentStart, unsigned frameBytes)
{
    const uint64_t frames = dataSize_ / BlockAlign();
    uint64_t bytes = frames * frameBytes;
    // Never beyond the chunk, nor beyond what the file really holds.
    const int64_t inFile = std::max<int64_t>(0, source_->GetSize() - contentStart);
    bytes = std::min<uint64_t>({bytes, dataSize_, static_cast<uint64_t>(inFile)});
    return bytes - bytes % frameBytes;
}

bool TWaveFileFormat::ConvertToPCM16S(int64_t contentStart)
{
    TLargeFile& out = *outputs_[kOut16S];
    out.EnsureStream();
    out.SetLength(0);
    // A later data chunk's samples replace an earlier one's.
    take_ = {};
    imageBytes_ = -1;

    const uint32_t bits = GetBitsPerSample();
    const bool isFloat = IsFloat();
    if (isFloat && bits != 32 && bits != 64) {
        LastError = Format("ConvertToPCM16S():: unsupported format : floating %u ! ", bits);
        return false;
    }
    if (!isFloat && bits > 32) {
        LastError = Format("ConvertToPCM16S():: unsupported  wave format ! BitRate=%u", bits);
        return false;
    }
    const unsigned channels = Channels();
    const unsigned sampleBytes = bits / 8;
    const unsigned frameBytes = sampleBytes * channels;
    const uint64_t total = DataBytesToConvert(contentStart, frameBytes);
    const unsigned block = kBlockBytes / frameBytes * frameBytes;
    // Signed 16-bit mono little-endian input is already the output.
    const bool plain = !isFloat && channels == 1 && sampleBytes == 2;

    // The output's room is taken once, from the header, rather than
    // growing block by block (each growth would copy all of it again).
    const uint64_t size = total / frameBytes * 2;
    const bool fits = size <= static_cast<uint64_t>(TMemoryStream::MaxSize);
    if (plain && fits && !sink_) {
        // The samples are the file's own bytes: the output takes them over
        // from the source when the walk is done with it, instead of a copy.
        take_ = TTake{true, contentStart, total};
        return true;
    }
    // Each block is read (and converted) into a small buffer that stays in
    // the cache and then appended: the large output is written once, never
    // filled with zeros first.
    std::vector<uint8_t> in(block);
    std::vector<int16_t> conv(block / frameBytes);
    const auto convert = [&](unsigned frames) -> const int16_t* {
        if (plain)
            return reinterpret_cast<const int16_t*>(in.data());
        for (unsigned i = 0; i < frames; ++i) {
            const uint8_t* f = in.data() + static_cast<size_t>(i) * frameBytes;
            conv[i] = isFloat ? FloatFrameTo16(f, sampleBytes, channels) : IntFrameTo16(f, sampleBytes, channels);
        }
        return conv.data();
    };
    if (sink_ && fits) {
        std::vector<int16_t>& samples = *sink_;
        samples.clear();
        samples.reserve(static_cast<size_t>(size / 2));
        AdviseLargePages(samples.data(), samples.capacity() * 2);
        uint64_t done = 0;
        while (done < total) {
            const unsigned want = static_cast<unsigned>(std::min<uint64_t>(block, total - done));
            source_->Seek64(contentStart + static_cast<int64_t>(done), soBeginning);
            const int32_t got = source_->Read(in.data(), static_cast<int32_t>(want));
            const unsigned frames = got > 0 ? static_cast<unsigned>(got) / frameBytes : 0;
            const int16_t* made = convert(frames);
            samples.insert(samples.end(), made, made + frames);
            if (frames * frameBytes < want)
                break;
            done += want;
        }
        sunk_ = true;
        return true;
    }
    if (fits)
        out.Reserve(static_cast<int64_t>(size));
    out.SetPosition(0);
    uint64_t done = 0;
    while (done < total) {
        const unsigned want = static_cast<unsigned>(std::min<uint64_t>(block, total - done));
        source_->Seek64(contentStart + static_cast<int64_t>(done), soBeginning);
        const int32_t got = source_->Read(in.data(), static_cast<int32_t>(want));
        const unsigned frames = got > 0 ? static_cast<unsigned>(got) / frameBytes : 0;
        if (frames > 0)
            out.Write(convert(frames), static_cast<int32_t>(frames * 2));
        if (frames * frameBytes < want)
            break;
        done += want;
    }
    return true;
}

bool TWaveFileFormat::ConvertToPCM8U(int64_t contentStart)
{
    TLargeFile& out = *outputs_[kOut8U];
    out.EnsureStream();
    out.SetLength(0);

    if (IsFloat())
        throw Exception("Convert_FLOAT_PcmU8() not ready !");
    const uint32_t bits = GetBitsPerSample();
    if (bits > 32) {
        LastError = "ConvertToPCM8U():: format \"" + GetFormatName() + "\" is not ready !";
        return false;
    }
    const unsigned channels = Channels();
    const unsigned sampleBytes = bits / 8;
    const unsigned frameBytes = sampleBytes * channels;
    const uint64_t total = DataBytesToConvert(contentStart, frameBytes);
    const unsigned block = kBlockBytes / frameBytes * frameBytes;
    out.Reserve(static_cast<int64_t>(std::min<uint64_t>(total / frameBytes, TMemoryStream::MaxSize)));

    std::vector<uint8_t> in(block);
    std::vector<uint8_t> conv(block / frameBytes);
    uint64_t done = 0;
    while (done < total) {
        const unsigned want = static_cast<unsigned>(std::min<uint64_t>(block, total - done));
        source_->Seek64(contentStart + static_cast<int64_t>(done), soBeginning);
        const int32_t got = source_->Read(in.data(), static_cast<int32_t>(want));
        const unsigned frames = got > 0 ? static_cast<unsigned>(got) / frameBytes : 0;
        for (unsigned i = 0; i < frames; ++i)
            conv[i] = IntFrameTo8U(in.data() + static_cast<size_t>(i) * frameBytes, sampleBytes, channels);
        if (frames > 0)
            out.Write(conv.data(), static_cast<int32_t>(frames));
        if (frames * frameBytes < want)
            break;
        done += want;
    }
    return true;
}

void TWaveFileFormat::AddMarkPoint(uint32_t id, uint32_t chunkWord, uint32_t sampleOffset)
{
    auto it = markIndex_.find(id);
    if (it != markIndex_.end()) {
        marks_[it->second].chunkWord = chunkWord;
        marks_[it->second].sampleOffset = sampleOffset;
        return;
    }
    markIndex_.emplace(id, marks_.size());
    marks_.push_back(TUserMarkPoint{id, chunkWord, UnicodeString(), sampleOffset});
}

void TWaveFileFormat::SetMarkLabel(uint32_t id, const UnicodeString& label)
{
    auto it = markIndex_.find(id);
    if (it != markIndex_.end()) {
        marks_[it->second].label = label;
        return;
    }
    markIndex_.emplace(id, marks_.size());
    marks_.push_back(TUserMarkPoint{id, 0, label, 0});
}

bool TWaveFileFormat::SaveToStream(TStream* stream)
{
    TLargeFile& pcm = *outputs_[kOut16S];
    stream->SetSize64(0);
    stream->SetPosition(0);

    // The two sizes are filled in once the samples are written.
    uint8_t h[kHeaderBytes];
    CanonicalWaveHeader(h, GetSampleRate(), 0);
    PutU32(h + 4, 0);
    stream->Write(h, sizeof h);

    pcm.SaveToStream(stream);
    const int64_t end = stream->GetPosition();
    const uint32_t n = static_cast<uint32_t>(end - 44);
    uint8_t v[4];
    PutU32(v, 36 + n);
    stream->SetPosition(4);
    stream->Write(v, 4);
    PutU32(v, n);
    stream->SetPosition(40);
    stream->Write(v, 4);
    stream->SetPosition(end);
    return true;
}

bool TWaveFileFormat::SaveToFile(const UnicodeString& path)
{
    TMemoryStream image;
    try {
        SaveToStream(&image);
    } catch (const std::exception& e) {
        LastError = e.what();
        return false;
    }
    // Through the one writer of our files: whole or not at all, never
    // through a link or into a pipe at the name.
    const std::vector<uint8_t>& bytes = image.Bytes();
    UnicodeString why;
    if (const int err = WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()), &why)) {
        LastError = WriteFailureText(path, err, why);
        return false;
    }
    return true;
}
