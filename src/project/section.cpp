#include "project/section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "audio/encoder.h"
#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"
#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"
#include "base/appnames.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "base/textutil.h"
#include "base/utilities.h"
#include "platform/folderlock.h"
#include "platform/registry.h"
#include "project/awproject.h"

namespace fs = std::filesystem;

std::map<TSectType, AnsiString> CodecNames;
std::map<TSectLocation, AnsiString> LocationNames;
const int PlayRateTable[9] = {4688, 5859, 6696, 7813, 9375, 11719, 15625, 23438, -1};
const int (&PlayRates)[9] = PlayRateTable;
bool ForceResample = false;
int ResamplerTimeoutMs = 120000;
int ResampleLockWaitMs = 15000;
std::function<void(const std::string& lockPath, int waitMs)> ResampleLockWaitNotice;
std::function<TLockWaitEnd(const std::string& lockPath, int waitMs, const TLockTry& take)> ResampleLockWaiter;

namespace {
TResampleWaitBudget* OpenBudget = nullptr;
}

TResampleWaitBudget::TResampleWaitBudget() : outer_(OpenBudget), remainingMs_(ResampleLockWaitMs) {
    if (!OpenBudget) OpenBudget = this;
}

TResampleWaitBudget::~TResampleWaitBudget() {
    if (OpenBudget == this) OpenBudget = nullptr;
}

TResampleWaitBudget* TResampleWaitBudget::Current() { return OpenBudget; }

void TResampleWaitBudget::Spend(int ms) {
    int& left = Root().remainingMs_;
    left = ms >= left ? 0 : left - std::max(ms, 0);
}

void TResampleWaitBudget::Cancel() {
    Root().remainingMs_ = 0;
    Root().cancelled_ = true;
}

void TResampleWaitBudget::NoteRefusal(const std::string& clip, const std::string& why) {
    Root().refused_.emplace_back(clip, why);
}

std::string TResampleWaitBudget::Refusal() const {
    const auto& refused = Root().refused_;
    std::string text;
    std::vector<bool> told(refused.size(), false);
    for (size_t i = 0; i < refused.size(); ++i) {
        if (told[i]) continue;
        // A clip refused twice for one reason (a replaced file and the old
        // one brought back) is named once.
        std::vector<std::string> clips;
        for (size_t j = i; j < refused.size(); ++j) {
            if (told[j] || refused[j].second != refused[i].second) continue;
            told[j] = true;
            if (std::find(clips.begin(), clips.end(), refused[j].first) == clips.end())
                clips.push_back(refused[j].first);
        }
        std::string names;
        for (const std::string& clip : clips) names += (names.empty() ? "" : ", ") + clip;
        text += (text.empty() ? "" : "\n") + names + " : " + refused[i].second;
    }
    return text;
}

namespace {

// The sections alive now, so that work-file names stay unique among them.
// Never destroyed: sections of the global table die at exit, possibly after
// any function-local static would have.
std::set<const TSect*>& LiveSections() {
    static auto* live = new std::set<const TSect*>;
    return *live;
}

uint32_t NextSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

std::string FileNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
}

// The work folder, created when missing. Throws with a readable text when
// it cannot be, or when something other than our own folder is in its place.
std::string MakeWorkFolder() {
    std::string dir = SectWorkFolder();
    UnicodeString error;
    if (!EnsurePrivateFolder(dir, error)) throw Exception(error);
    return dir;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// A work file of ours, created new: whatever lies at its name (a file left
// by a killed run, or a link or FIFO someone put there) is removed first
// and never opened, so writing it can neither change another file nor block.
int CreateWorkFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Opens a work file for reading only when it is a regular file: a FIFO at
// its name must not make the program wait for a writer that never comes.
int OpenWorkFileForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace

bool ReadWorkFile(const std::string& path, uint64_t limit, std::string& bytes, std::string& why, uint64_t* tooLarge) {
    if (tooLarge) *tooLarge = 0;
    UnicodeString reason;
    const size_t cap = static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX));
    const int err = ReadSmallFile(path, bytes, cap, TLinks::Refuse, &reason);
    if (err == 0) return true;
    const std::string head = "Cannot open file \"" + path + "\". ";
    if (err == ELOOP && reason.rfind("it is a link", 0) == 0) {
        why = head + "It is a link.";
    } else if (err == EINVAL) {
        why = head + "It is not a regular file.";
    } else if (err == EFBIG) {
        struct stat st {};
        if (tooLarge && ::lstat(path.c_str(), &st) == 0) *tooLarge = static_cast<uint64_t>(st.st_size);
        why = head + "The file is too large.";
    } else {
        why = head + ErrnoText(err);
    }
    return false;
}

namespace {

bool WriteAllFd(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A stream over an open file, so a WAV image goes straight to its work file.
class TFdStream : public TStream {
public:
    explicit TFdStream(int fd) : fd_(fd) {}
    int32_t Read(void* Buffer, int32_t Count) override {
        if (Count <= 0) return 0;
        const ssize_t n = ::pread(fd_, Buffer, static_cast<size_t>(Count), position_);
        if (n <= 0) return 0;
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void* Buffer, int32_t Count) override {
        const auto* p = static_cast<const char*>(Buffer);
        int32_t done = 0;
        while (done < Count) {
            const ssize_t n = ::pwrite(fd_, p + done, static_cast<size_t>(Count - done), position_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Exception("write error : " + ErrnoText(errno));
            done += static_cast<int32_t>(n);
            position_ += n;
        }
        return done;
    }
    int64_t Seek64(int64_t Offset, TSeekOrigin Origin) override {
        const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? position_ : GetSize();
        position_ = base + Offset;
        return position_;
    }
    int64_t GetSize() override {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    void SetSize64(int64_t NewSize) override {
        if (::ftruncate(fd_, NewSize) != 0) throw Exception("write error : " + ErrnoText(errno));
    }

private:
    int fd_;
    int64_t position_ = 0;
};

uint32_t LE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// What the header of a WAV file says of its length, read without loading the
// file: its sample frames (as far as the file really holds them) and rate.
// False when the header is not one this can read; the full reader then
// decides.
bool ProbeWaveLength(const std::string& path, uint64_t& frames, uint32_t& rate) {
    const int fd = OpenWorkFileForReading(path);
    if (fd < 0) return false;
    struct stat st {};
    bool found = false;
    uint32_t blockAlign = 0;
    rate = 0;
    uint8_t head[12];
    if (::fstat(fd, &st) == 0 && ::pread(fd, head, 12, 0) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        uint64_t at = 12;
        for (int chunk = 0; chunk < 64 && at + 8 <= fileSize; ++chunk) {
            uint8_t h[8];
            if (::pread(fd, h, 8, static_cast<off_t>(at)) != 8) break;
            const uint32_t size = LE32(h + 4);
            if (std::memcmp(h, "fmt ", 4) == 0 && size >= 16) {
                uint8_t f[16];
                if (::pread(fd, f, 16, static_cast<off_t>(at + 8)) != 16) break;
                rate = LE32(f + 4);
                blockAlign = static_cast<uint32_t>(f[12] | f[13] << 8);
            } else if (std::memcmp(h, "data", 4) == 0) {
                if (rate == 0 || blockAlign == 0) break;
                const uint64_t held = std::min<uint64_t>(size, fileSize - (at + 8));
                frames = held / blockAlign;
                found = true;
                break;
            }
            at += 8 + uint64_t{size} + (size & 1);
        }
    }
    ::close(fd);
    return found;
}

// The samples a clip of `frames` at `rate` becomes at the play rate.
uint64_t ResampledLength(uint64_t frames, uint32_t rate, int playRate) {
    if (rate == 0 || playRate <= 0) return frames;
    return static_cast<uint64_t>(std::llround(static_cast<long double>(frames) * playRate / rate));
}

AnsiString TooLongText(uint64_t samples, int playRate) {
    return Fmt("the clip is too long : %llu samples at %d Hz (at most %lld)",
               static_cast<unsigned long long>(samples), playRate, static_cast<long long>(MaxClipSamples));
}

// Points the encoders at another output folder for its lifetime.
class TVoiceFolderGuard {
public:
    explicit TVoiceFolderGuard(const UnicodeString& folder) : saved_(VoiceFileFolder) { VoiceFileFolder = folder; }
    ~TVoiceFolderGuard() { VoiceFileFolder = saved_; }
    TVoiceFolderGuard(const TVoiceFolderGuard&) = delete;
    TVoiceFolderGuard& operator=(const TVoiceFolderGuard&) = delete;

private:
    UnicodeString saved_;
};

// The part of a clip's name that a work file name carries: short enough
// that the longest suffix we add ("-<serial>-<pid>@<rate>.wav.part", a
// codec's extension) keeps the name legal however long the clip's is.
std::string WorkStem(const std::string& stem) { return CutFileName(stem, MaxFileNameBytes - 48); }

int64_t SampleCount(TWaveFileFormat* wave) {
    if (!wave || !wave->PCM16S().IsOpen()) return 0;
    return wave->PCM16S().GetSize() / 2;
}

} // namespace

bool CodecFitsFlash(TSectType codec) { return codec >= stAD4 && codec <= stPCM12; }

AnsiString FlashCodecRefusal(TSect& sect, TSectType codec) {
    return sect.GetName() + " : " + GetCodecName(codec) + " cannot be placed in flash; choose another codec or OTP";
}

std::unique_ptr<TCorvexEncoder> MakeSectionEncoder(TSectType codec) {
    switch (codec) {
    case stAD4: return std::make_unique<TEncoder_AD4>();
    case stAD5: return std::make_unique<TEncoder_AD5>();
    case stAD6: return std::make_unique<TEncoder_AD6>();
    case stAD8: return std::make_unique<TEncoder_AD8>();
    case stPCM8: return std::make_unique<TEncoder_PCM8>();
    case stPCM10: return std::make_unique<TEncoder_PCM10>();
    case stPCM12: return std::make_unique<TEncoder_PCM12>();
    default: return nullptr;
    }
}

int64_t EncodedSectionSize(TSectType codec, int64_t n, int64_t waveImageSize) {
    switch (codec) {
    case stAD4: return (n + 1) / 2;
    case stAD5: return ((n + 7) / 8) * 5;
    case stAD6: return ((n + 3) / 4) * 3;
    case stAD8: return n;
    case stPCM8: return n;
    case stPCM10: return n / 252 + ((n + 3) / 4) * 5;
    case stPCM12: return ((n + 1) / 2) * 3;
    case stWave: return waveImageSize;
    default: return 0;
    }
}

// ---- name tables ------------------------------------------------------------

void InitCodecNames() {
    static const std::pair<TSectType, const char*> keys[] = {
        {stAD4, "codec.ad4"},     {stAD5, "codec.ad5"},     {stAD6, "codec.ad6"},
        {stAD8, "codec.ad8"},     {stPCM8, "codec.pcm8"},   {stPCM10, "codec.pcm10"},
        {stPCM12, "codec.pcm12"}, {stWave, "codec.wave"},   {stMute, "codec.mute"},
    };
    CodecNames.clear();
    for (const auto& [index, key] : keys) CodecNames[index] = MsgMap.Texts[key];
    LocationNames.clear();
    LocationNames[slOTP] = "OTP";
    LocationNames[slFlash] = "Flash";
}

AnsiString GetCodecName(TSectType index) {
    auto it = CodecNames.find(index);
    if (it != CodecNames.end() && !it->second.empty()) return it->second;
    it = CodecNames.find(stMute);
    return it != CodecNames.end() ? it->second : AnsiString();
}

TSectType GetCodecIndex(const AnsiString& name) {
    const std::string trimmed = textutil::Trim(name);
    // A name the message map left empty must not catch every empty text.
    if (trimmed.empty()) return stMute;
    for (const auto& [index, text] : CodecNames)
        if (textutil::SameText(text, trimmed)) return index;
    return stMute;
}

AnsiString GetLocationName(TSectLocation index) {
    auto it = LocationNames.find(index);
    if (it != LocationNames.end() && !it->second.empty()) return it->second;
    it = LocationNames.find(slOTP);
    return it != LocationNames.end() ? it->second : AnsiString();
}

TSectLocation GetLocationIndex(const AnsiString& name) {
    const std::string trimmed = textutil::Trim(name);
    if (textutil::SameText(trimmed, "Flash")) return slFlash;
    return slOTP;
}

UnicodeString SectWorkFolder() {
    std::string dir = AppDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + "TEMP/";
}

// ---- TSect ------------------------------------------------------------------

TSect::TSect() : Serial_(NextSerial()) { LiveSections().insert(this); }

TSect::~TSect() {
    LiveSections().erase(this);
    DeleteResampledFile();
}

void TSect::DeleteResampledFile() {
    // Only a work file of ours carries "@"; never the user's own source.
    if (ResampledPath.find('@') != AnsiString::npos && ResampledPath != SourcePath &&
        !textutil::SameText(ResampledPath, SourcePath))
        RemoveFile(ResampledPath);
}

bool TSect::LoadFile(const UnicodeString& path) {
    // A refused file leaves the section as it was, its size included: the
    // window would under-report what the build still takes.
    if (!FileExists(path)) {
        // A pipe or a folder named like a clip is there, but is no clip.
        const UnicodeString why = NotRegularFileReason(path, TLinks::Follow);
        LastError = why.empty() ? "file not found : " + path : ReadFailureText(path, why);
        return false;
    }
    if (path.find_first_of("\"\r\n") != std::string::npos) {
        // Such a name cannot be quoted in the generated source.
        LastError = "the file name holds a double quote or a line break : " + path;
        return false;
    }
    if (path.find('\\') != std::string::npos) {
        // Project files store paths with "\" between folders: such a name
        // could never be found again.
        LastError = "the file name holds a backslash (\\) : " + path;
        return false;
    }
    // The header tells the length before anything is read: a clip longer
    // than any chip holds even at the lowest play rate is refused at once,
    // however large the file.
    uint64_t frames = 0;
    uint32_t rate = 0;
    const bool probed = ProbeWaveLength(path, frames, rate);
    // A clip without samples would build into nothing but an error in the
    // toolchain's list.
    if (probed && frames == 0) {
        LastError = EmptyClipText;
        return false;
    }
    if (probed && ResampledLength(frames, rate, PlayRateTable[0]) > static_cast<uint64_t>(MaxClipSamples)) {
        LastError = TooLongText(ResampledLength(frames, rate, PlayRateTable[0]), PlayRateTable[0]);
        return false;
    }
    // A file whose header reads well is loaded once, into the section
    // itself; should it still fail, the previous file is loaded again. Any
    // other file is tried on a scratch reader first, so that a bad file
    // leaves the section as it was.
    if (!probed) {
        TWaveFileFormat scratch;
        bool ok = false;
        try {
            ok = scratch.LoadAs(path, WaveKind::PCM16S);
        } catch (const std::exception& e) {
            scratch.LastError = e.what();
        }
        if (!ok) {
            LastError = scratch.LastError.empty() ? AnsiString("not a valid wave file") : scratch.LastError;
            return false;
        }
        if (SampleCount(&scratch) == 0) {
            LastError = EmptyClipText;
            return false;
        }
    }
    bool ok = false;
    try {
        ok = SourceWave.LoadAs(path, WaveKind::PCM16S);
    } catch (const std::exception& e) {
        SourceWave.LastError = e.what();
    }
    if (!ok) {
        LastError = SourceWave.LastError.empty() ? AnsiString("not a valid wave file") : SourceWave.LastError;
        if (!SourcePath.empty()) {
            try {
                SourceWave.LoadAs(SourcePath, WaveKind::PCM16S);
            } catch (const std::exception&) {
            }
        }
        return false;
    }
    SourcePath = path;
    PlayRate = static_cast<int32_t>(SourceWave.GetSampleRate());
    // The old resampled audio belongs to the previous file.
    CurrentWave = nullptr;
    Size = 0;
    LastError.clear();
    return true;
}

void TSect::SetCodec(TSectType codec) {
    Codec = codec;
    if (codec == stMute) PlayRate = 0;
    UpdateSize();
}

void TSect::SetLocation(TSectLocation location) {
    if (Codec == stMute) return;
    Location = location;
    UpdateSize();
}

bool TSect::SetPlayRate(int rate) {
    if (!ForceResample && PlayRate == rate && CurrentWave) return true;
    // A rate the clip cannot take is refused before anything changes: the
    // section keeps its rate, its samples and its size.
    const uint64_t expected = ResampledLength(static_cast<uint64_t>(SampleCount(&SourceWave)),
                                              SourceWave.GetSampleRate(), rate);
    if (SourceWave.PCM16S().IsOpen() && expected == 0) {
        // So short a clip resamples to nothing, which would build into no
        // voice at all.
        LastError = EmptyClipText;
        return false;
    }
    if (expected > static_cast<uint64_t>(MaxClipSamples)) {
        LastError = TooLongText(expected, rate);
        return false;
    }
    const int32_t before = PlayRate;
    PlayRate = rate;
    if (!Resample()) {
        // Refused for a reason outside the project: nothing changed.
        if (LockRefused_) PlayRate = before;
        return false;
    }
    UpdateSize();
    return true;
}

void TSect::SwapClip(TSect& other) noexcept {
    using std::swap;
    // Where each one's current audio is, by kind, before the objects move.
    const auto kind = [](const TSect& s) {
        return s.CurrentWave == &s.SourceWave ? 1 : s.CurrentWave == &s.ResampledWave ? 2 : 0;
    };
    const int mine = kind(*this), theirs = kind(other);
    swap(SourcePath, other.SourcePath);
    swap(Size, other.Size);
    swap(PlayRate, other.PlayRate);
    SourceWave.Swap(other.SourceWave);
    ResampledWave.Swap(other.ResampledWave);
    swap(ResampledPath, other.ResampledPath);
    swap(OutputPath, other.OutputPath);
    const auto point = [](TSect& s, int k) {
        s.CurrentWave = k == 1 ? &s.SourceWave : k == 2 ? &s.ResampledWave : nullptr;
    };
    point(*this, theirs);
    point(other, mine);
}

void TSect::UpdateSize() {
    Size = 0;
    if (!FileExists(SourcePath)) return;
    int64_t waveImageSize = 0;
    if (Codec == stWave && CurrentWave) {
        TMemoryStream image;
        CurrentWave->SaveToStream(&image);
        waveImageSize = image.GetSize();
    }
    Size = static_cast<int32_t>(EncodedSectionSize(Codec, SampleCount(CurrentWave), waveImageSize));
}

AnsiString TSect::GetName() {
    try {
        if (Codec != stMute) return FileNameOf(SourcePath);
        std::string length = MuteMs >= 1000 ? Fmt("%.3f sec", static_cast<double>(MuteMs * 0.001f))
                                            : Fmt("%d ms", MuteMs);
        return MsgMap.Texts["n.mute"] + " : " + length;
    } catch (const std::exception& e) {
        LastError = e.what();
        return AnsiString();
    }
}

UnicodeString TSect::GetPercentText() const {
    if (Codec == stMute) return "0";
    if (Project.MemorySize <= 0) return "? %";
    return Fmt("%4.1f %%", static_cast<double>(Size) * 100.0 / static_cast<double>(Project.MemorySize));
}

uint16_t TSect::GetChecksum() {
    if (Codec == stMute) return 0;
    TLargeFile& pcm = SourceWave.PCM16S();
    if (!pcm.IsOpen()) return 0;
    uint32_t sum = 0;
    pcm.Seek64(0, soBeginning);
    uint8_t buf[4096];
    for (;;) {
        int32_t got = pcm.Read(buf, sizeof buf);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) sum += buf[i];
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

int TSect::NearestPlayRate(int rate) {
    int best = -1;
    // Measured in 64 bits: the distance to a very negative rate does not fit in int.
    int64_t bestDistance = rate;
    for (const int* p = PlayRateTable; *p >= 1; ++p) {
        int64_t d = static_cast<int64_t>(*p) - rate;
        if (d < 0) d = -d;
        if (d < bestDistance) {
            bestDistance = d;
            best = *p;
        }
    }
    return best < 0 ? PlayRateTable[0] : best;
}

AnsiString TSect::ResampledWorkPath() const {
    std::string name = FileNameOf(SourcePath);
    // Up to the last "." so that "intro.a.wav" and "intro.b.wav" differ.
    auto dot = name.find_last_of('.');
    std::string stem = WorkStem(dot == std::string::npos ? name : name.substr(0, dot));
    const auto taken = [this](const std::string& path) {
        if (textutil::SameText(ResampledPath, path)) return false; // our own, replaced
        for (const TSect* other : LiveSections())
            if (other != this && textutil::SameText(other->ResampledPath, path)) return true;
        // A work file that none of our sections made belongs to another
        // running copy of the program that shares this folder.
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    std::string path = SectWorkFolder() + Fmt("%s@%d.wav", stem.c_str(), PlayRate);
    if (!taken(path)) return path;
    path = SectWorkFolder() + Fmt("%s-%X@%d.wav", stem.c_str(), Serial_, PlayRate);
    if (!taken(path)) return path;
    // Serials count from 1 in every copy; the process id tells copies apart.
    return SectWorkFolder() + Fmt("%s-%X-%d@%d.wav", stem.c_str(), Serial_, static_cast<int>(::getpid()), PlayRate);
}

namespace {

// Takes one of the resampling locks for a clip. A lock that another program
// holds is waited for only as long as the user action's bound allows (a
// resampling outside an action has a bound of its own); the window is told
// what it waits for meanwhile. Throws the refusal, naming the lock.
void TakeResampleLock(platform::TFolderLock& lock, const std::string& clip) {
    if (lock.TryAcquire()) return;
    std::unique_ptr<TResampleWaitBudget> own;
    TResampleWaitBudget* budget = TResampleWaitBudget::Current();
    if (!budget) {
        own = std::make_unique<TResampleWaitBudget>();
        budget = own.get();
    }
    const std::string held = "the lock \"" + lock.Name() + "\" (" + lock.LockPath() + ")";
    std::string why = lock.LastError();
    if (why.empty()) {
        const int waitMs = budget->RemainingMs();
        if (budget->Cancelled()) {
            why = "vresm failure : the resampling was cancelled while another program held " + held;
        } else if (waitMs <= 0) {
            why = "vresm failure : the resampler is busy in another program, which still holds " + held + " after " +
                  Fmt("%.1f", ResampleLockWaitMs / 1000.0) + " s of waiting for it";
        } else {
            if (ResampleLockWaitNotice) ResampleLockWaitNotice(lock.LockPath(), waitMs);
            const auto start = std::chrono::steady_clock::now();
            TLockWaitEnd end;
            if (ResampleLockWaiter) {
                end = ResampleLockWaiter(lock.LockPath(), waitMs, [&lock] {
                    if (lock.TryAcquire()) return 1;
                    return lock.LastError().empty() ? 0 : -1;
                });
            } else {
                end = lock.Acquire(waitMs) ? TLockWaitEnd::Taken
                      : lock.TimedOut()    ? TLockWaitEnd::TimedOut
                                           : TLockWaitEnd::Failed;
            }
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (ResampleLockWaitNotice) ResampleLockWaitNotice(lock.LockPath(), -1);
            switch (end) {
            case TLockWaitEnd::Taken: budget->Spend(static_cast<int>(waited.count())); return;
            case TLockWaitEnd::TimedOut:
                // A wait that ran out spends the whole bound, however its
                // last pause fell.
                budget->Spend(waitMs);
                why = "vresm failure : the resampler is busy in another program, gave up waiting for the lock \"" +
                      lock.Name() + "\" after " + Fmt("%.1f", waitMs / 1000.0) + " s : another program holds it (" +
                      lock.LockPath() + ")";
                break;
            case TLockWaitEnd::Cancelled:
                budget->Cancel();
                why = "vresm failure : the resampling was cancelled while another program held " + held;
                break;
            case TLockWaitEnd::Failed: why = lock.LastError(); break;
            }
        }
    }
    budget->NoteRefusal(clip, why);
    throw Exception(why);
}

} // namespace

bool TSect::Resample() {
    LockRefused_ = false;
    TWaveFileFormat* const before = CurrentWave;
    CurrentWave = &SourceWave;
    if (static_cast<int64_t>(SourceWave.GetSampleRate()) == PlayRate) return true;

    // The length is known before any work: a clip that no chip could hold
    // is refused before the resampler makes a huge file of it.
    const uint64_t expected = ResampledLength(static_cast<uint64_t>(SampleCount(&SourceWave)),
                                              SourceWave.GetSampleRate(), PlayRate);
    if (expected > static_cast<uint64_t>(MaxClipSamples)) {
        LastError = TooLongText(expected, PlayRate);
        return false;
    }

    std::string inputCopy;
    std::string outputPath;
    bool ok = false;
    // Until both locks are held, nothing of the section or its work files
    // has been touched.
    bool takingLocks = true;
    try {
        // The "SRC" mailbox is shared by every copy of the program that uses
        // this settings store: one resampling at a time, from writing the
        // input to reading the result. The lock lies in the store itself, so
        // copies that name the store differently, or live in different
        // environments, still take turns.
        platform::TFolderLock mailbox(platform::SettingsStoreFolder(), "SRC");
        // A holder that never lets go (a stopped copy) must not stop this
        // window for long: the wait is bounded per user action.
        TakeResampleLock(mailbox, FileNameOf(SourcePath));
        // TEMP is shared by every copy started from this program folder,
        // whatever settings store each uses: its work files take turns too,
        // under a lock in the folder of the resampler they all run.
        std::string toolchainFolder = AppDir;
        if (!toolchainFolder.empty() && toolchainFolder.back() != '/') toolchainFolder += '/';
        platform::TFolderLock workFiles(toolchainFolder + ToolchainDir, "TEMP");
        TakeResampleLock(workFiles, FileNameOf(SourcePath));
        takingLocks = false;

        const std::string dir = MakeWorkFolder();
        std::string name = FileNameOf(SourcePath);
        auto dot = name.find_last_of('.');
        inputCopy = dir + WorkStem(dot == std::string::npos ? name : name.substr(0, dot)) + ".tmp.wav";
        // A source that is already a canonical mono 16-bit file has the
        // input's very bytes on disk, in its private copy: the input copy is
        // a second name of that file rather than a second copy of them.
        // Whatever lay at the name goes first, and is never followed.
        ::unlink(inputCopy.c_str());
        if (!SourceWave.LinkImage(inputCopy)) {
            const int fd = CreateWorkFile(inputCopy);
            if (fd < 0) {
                LastError = "Cannot create file \"" + inputCopy + "\". " + ErrnoText(errno);
                inputCopy.clear(); // not ours: never removed
                return false;
            }
            bool written = false;
            try {
                TFdStream stream(fd);
                written = SourceWave.SaveToStream(&stream);
            } catch (const std::exception& e) {
                LastError = "Cannot write file \"" + inputCopy + "\". " + e.what();
            }
            if (::close(fd) != 0 && written) {
                LastError = "Cannot write file \"" + inputCopy + "\". " + ErrnoText(errno);
                written = false;
            }
            if (!written) {
                RemoveFile(inputCopy);
                return false;
            }
        }

        outputPath = dir + Fmt("W%08X.bin", Serial_);
        DeleteResampledFile();
        RemoveFile(outputPath);
        ResampledPath = outputPath;

        RegDeleteMakerValue("SRC", "Result");
        RegDeleteMakerValue("SRC", "ErrCnt");
        RegWriteMakerString("SRC", "sSrcPath", inputCopy);
        RegWriteMakerString("SRC", "sDstPath", outputPath);
        RegWriteMakerInt("SRC", "SampleRate", PlayRate);

        std::string appDir = AppDir;
        if (!appDir.empty() && appDir.back() != '/') appDir += '/';
        int exitCode = 0;
        bool timedOut = false;
        if (!RunProgramFor(QuotePath(appDir + "VIQA\\vresm.exe"), "", ResamplerTimeoutMs, exitCode, timedOut)) {
            LastError = "System Error ! vresm failure(1)";
        } else if (timedOut) {
            LastError = Fmt("vresm failure : no result after %d s, the resampler was ended", ResamplerTimeoutMs / 1000);
        } else if (RegReadMakerInt("SRC", "ErrCnt", -1) != 0) {
            (void)RegReadMakerString("SRC", "Result", "");
            LastError = "vresm failure(2)";
        } else if (struct stat st {}; ::lstat(outputPath.c_str(), &st) != 0) {
            LastError = "vresm failure(3)";
        } else {
            // Whatever lies at the name is read only as a regular file.
            ok = LoadResampled(outputPath);
        }
    } catch (const std::exception& e) {
        LastError = e.what();
        ok = false;
        LockRefused_ = takingLocks;
    }
    RemoveFile(inputCopy);
    if (!ok) {
        // A lock refusal leaves the section's audio as it was (a section
        // that had none yet plays its source, as after any failure).
        CurrentWave = LockRefused_ && before ? before : &SourceWave;
        RemoveFile(outputPath);
    }
    return ok;
}

// Reads up to size bytes, fewer only at the end of the file.
static ssize_t ReadFull(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool TSect::LoadResampled(const AnsiString& packedPath) {
    // The output is read like any input from outside: never through a link,
    // never waiting on a FIFO, and never larger than the longest clip.
    const int in = OpenWorkFileForReading(packedPath);
    if (in < 0) {
        const int err = errno;
        struct stat at {};
        const bool there = ::lstat(packedPath.c_str(), &at) == 0;
        if (!there) LastError = "vresm failure(3)";
        else if (S_ISLNK(at.st_mode))
            LastError = "vresm failure(3) : the resampler's output \"" + packedPath + "\" is a link, not a file";
        else if (!S_ISREG(at.st_mode))
            LastError = "vresm failure(3) : the resampler's output \"" + packedPath + "\" is not a regular file";
        else
            LastError = "vresm failure(3) : the resampler's output \"" + packedPath + "\" cannot be read : " +
                        ErrnoText(err);
        RemoveFile(packedPath);
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) == 0 && static_cast<uint64_t>(st.st_size) > MaxResamplerOutputSize) {
        ::close(in);
        RemoveFile(packedPath);
        LastError = "vresm failure(4) : the resampler's output \"" + packedPath + "\" is too large (" +
                    std::to_string(st.st_size) + " bytes, at most " + std::to_string(MaxResamplerOutputSize) + ")";
        return false;
    }
    std::vector<char> block(KeyBlockSize);
    if (ReadFull(in, block.data(), KeyBlockSize) != KeyBlockSize || ::fstat(in, &st) != 0) {
        ::close(in);
        RemoveFile(packedPath);
        LastError = "vresm failure(4)";
        return false;
    }
    const unsigned offset = static_cast<uint8_t>(block[0]);
    const char* key = block.data() + offset;

    const std::string target = ResampledWorkPath();
    const uint64_t expected = static_cast<uint64_t>(st.st_size) - KeyBlockSize;
    if (expected > MaxResamplerOutputSize - KeyBlockSize) {
        // It grew since it was looked at.
        ::close(in);
        RemoveFile(packedPath);
        LastError = "vresm failure(4) : the resampler's output \"" + packedPath + "\" is too large";
        return false;
    }
    // The unpacked file is made once, in memory, at its size from the
    // output's length: it is written to its work file and then taken by the
    // resampled wave as it stands, never read back. The reads go in pieces
    // of many blocks, unpacked block by block in a buffer that stays in the
    // cache.
    std::vector<uint8_t> wav;
    wav.reserve(static_cast<size_t>(expected));
    AdviseLargePages(wav.data(), wav.capacity());
    constexpr size_t kBlocksPerRead = 64;
    std::vector<char> piece(kBlocksPerRead * KeyBlockSize);
    size_t k = 0;
    for (;;) {
        const ssize_t got = ReadFull(in, piece.data(), piece.size());
        if (got < 0 || static_cast<uint64_t>(wav.size()) + static_cast<uint64_t>(std::max<ssize_t>(got, 0)) > expected) {
            const int err = got < 0 ? errno : EFBIG;
            ::close(in);
            RemoveFile(packedPath);
            LastError = "Cannot write file \"" + target + "\". " + ErrnoText(err);
            return false;
        }
        if (got == 0) break;
        // Block by block, each in runs up to the key's end, which the
        // compiler does many bytes at a time.
        for (ssize_t at = 0; at < got; at += KeyBlockSize) {
            const ssize_t end = std::min<ssize_t>(got, at + KeyBlockSize);
            for (ssize_t i = at; i < end;) {
                const ssize_t run = std::min<ssize_t>(end - i, KeySize - static_cast<ssize_t>(k));
                char* b = piece.data() + i;
                const char* with = key + k;
                for (ssize_t j = 0; j < run; ++j) b[j] = static_cast<char>(b[j] ^ with[j]);
                i += run;
                k = (k + static_cast<size_t>(run)) % KeySize;
            }
        }
        wav.insert(wav.end(), reinterpret_cast<const uint8_t*>(piece.data()),
                   reinterpret_cast<const uint8_t*>(piece.data()) + got);
    }
    ::close(in);
    RemoveFile(packedPath);

    const std::string partial = target + ".part";
    {
        const int out = CreateWorkFile(partial);
        if (out < 0) {
            LastError = "Cannot create file \"" + partial + "\". " + ErrnoText(errno);
            return false;
        }
        bool good = WriteAllFd(out, wav.data(), wav.size());
        int err = good ? 0 : errno;
        if (::close(out) != 0 && good) good = false, err = errno;
        if (!good) {
            LastError = "Cannot write file \"" + target + "\". " + ErrnoText(err);
            RemoveFile(partial);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) {
        LastError = "Cannot write file \"" + target + "\". " + ec.message();
        RemoveFile(partial);
        return false;
    }

    bool ok = false;
    try {
        ok = ResampledWave.LoadWorkFile(target, WaveKind::PCM16S, std::move(wav));
    } catch (const std::exception& e) {
        ResampledWave.LastError = e.what();
    }
    ResampledPath = target;
    if (!ok) {
        LastError = ResampledWave.LastError.empty() ? AnsiString("not a valid wave file") : ResampledWave.LastError;
        return false;
    }
    CurrentWave = &ResampledWave;
    return true;
}

std::unique_ptr<TCorvexEncoder> TSect::ReadyEncoder() {
    if (!CurrentWave) {
        LastError = "no wave obj !";
        return nullptr;
    }
    std::unique_ptr<TCorvexEncoder> encoder = MakeSectionEncoder(Codec);
    if (!encoder) LastError = "system error : encoder not ready !";
    return encoder;
}

bool TSect::MeasureEncoded(uint64_t& size) {
    size = 0;
    std::unique_ptr<TCorvexEncoder> encoder = ReadyEncoder();
    if (!encoder) return false;
    if (encoder->MeasureFile(CurrentWave->Path(), size)) return true;
    LastError = encoder->LastError;
    return false;
}

bool TSect::Encode() {
    std::unique_ptr<TCorvexEncoder> encoder = ReadyEncoder();
    if (!encoder) return false;
    try {
        // Voice files go to the work folder, never beside the user's WAV.
        TVoiceFolderGuard folder(MakeWorkFolder());
        if (encoder->EncodeFile(CurrentWave->Path())) {
            OutputPath = encoder->OutputPath;
            return true;
        }
        LastError = encoder->LastError;
    } catch (const std::exception& e) {
        LastError = e.what();
    }
    // The user knows the clip, never our resampled copy of it.
    const std::string work = FileNameOf(CurrentWave->Path());
    if (CurrentWave == &ResampledWave && !work.empty()) {
        const std::string clip = FileNameOf(SourcePath);
        for (size_t at = LastError.find(work); at != std::string::npos; at = LastError.find(work, at + clip.size()))
            LastError.replace(at, work.size(), clip);
    }
    OutputPath.clear();
    return false;
}
