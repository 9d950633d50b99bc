#include "project/section.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "project/awproject.h"

namespace fs = std::filesystem;

std::map<TSectType, AnsiString> CodecNames;
std::map<TSectLocation, AnsiString> LocationNames;
const int PlayRateTable[9] = {4688, 5859, 6696, 7813, 9375, 11719, 15625, 23438, -1};
const int (&PlayRates)[9] = PlayRateTable;
bool ForceResample = false;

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
// it cannot be.
std::string MakeWorkFolder() {
    std::string dir = SectWorkFolder();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec))
        throw Exception("The folder \"" + dir + "\" cannot be created.");
    return dir;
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

std::unique_ptr<TCorvexEncoder> MakeEncoder(TSectType codec) {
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

int64_t SampleCount(TWaveFileFormat* wave) {
    if (!wave || !wave->PCM16S().IsOpen()) return 0;
    return wave->PCM16S().GetSize() / 2;
}

} // namespace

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
    Size = 0;
    if (!FileExists(path)) {
        LastError = "file not found : " + path;
        return false;
    }
    if (path.find_first_of("\"\r\n") != std::string::npos) {
        // Such a name cannot be quoted in the generated source.
        LastError = "the file name holds a double quote or a line break : " + path;
        return false;
    }
    // Check the file on a scratch reader first, so that a bad file leaves
    // the section as it was.
    {
        TWaveFileFormat probe;
        bool ok = false;
        try {
            ok = probe.LoadAs(path, WaveKind::PCM16S);
        } catch (const std::exception& e) {
            probe.LastError = e.what();
        }
        if (!ok) {
            LastError = probe.LastError.empty() ? AnsiString("not a valid wave file") : probe.LastError;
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
        return false;
    }
    SourcePath = path;
    PlayRate = static_cast<int32_t>(SourceWave.GetSampleRate());
    // The old resampled audio belongs to the previous file.
    CurrentWave = nullptr;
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
    PlayRate = rate;
    if (!Resample()) return false;
    UpdateSize();
    return true;
}

void TSect::UpdateSize() {
    Size = 0;
    if (!FileExists(SourcePath)) return;
    const int64_t n = SampleCount(CurrentWave);
    int64_t size = 0;
    switch (Codec) {
    case stAD4: size = (n + 1) / 2; break;
    case stAD5: size = ((n + 7) / 8) * 5; break;
    case stAD6: size = ((n + 3) / 4) * 3; break;
    case stAD8: size = n; break;
    case stPCM8: size = n; break;
    case stPCM10: size = n / 252 + ((n + 3) / 4) * 5; break;
    case stPCM12: size = ((n + 1) / 2) * 3; break;
    case stWave:
        if (CurrentWave) {
            TMemoryStream image;
            CurrentWave->SaveToStream(&image);
            size = image.GetSize();
        }
        break;
    default: size = 0; break;
    }
    Size = static_cast<int32_t>(size);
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
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string path = SectWorkFolder() + Fmt("%s@%d.wav", stem.c_str(), PlayRate);
    for (const TSect* other : LiveSections()) {
        if (other != this && textutil::SameText(other->ResampledPath, path)) {
            path = SectWorkFolder() + Fmt("%s-%X@%d.wav", stem.c_str(), Serial_, PlayRate);
            break;
        }
    }
    return path;
}

bool TSect::Resample() {
    CurrentWave = &SourceWave;
    if (static_cast<int64_t>(SourceWave.GetSampleRate()) == PlayRate) return true;

    std::string inputCopy;
    std::string outputPath;
    bool ok = false;
    try {
        const std::string dir = MakeWorkFolder();
        std::string name = FileNameOf(SourcePath);
        auto dot = name.find_last_of('.');
        inputCopy = dir + (dot == std::string::npos ? name : name.substr(0, dot)) + ".tmp.wav";
        if (!SourceWave.SaveToFile(inputCopy)) {
            LastError = SourceWave.LastError;
            RemoveFile(inputCopy);
            return false;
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
        if (!RunProgramEx(QuotePath(appDir + "VIQA\\vresm.exe"), "", exitCode, true, true)) {
            LastError = "System Error ! vresm failure(1)";
        } else if (RegReadMakerInt("SRC", "ErrCnt", -1) != 0) {
            (void)RegReadMakerString("SRC", "Result", "");
            LastError = "vresm failure(2)";
        } else if (!FileExists(outputPath)) {
            LastError = "vresm failure(3)";
        } else {
            ok = LoadResampled(outputPath);
        }
    } catch (const std::exception& e) {
        LastError = e.what();
        ok = false;
    }
    RemoveFile(inputCopy);
    if (!ok) {
        CurrentWave = &SourceWave;
        RemoveFile(outputPath);
    }
    return ok;
}

bool TSect::LoadResampled(const AnsiString& packedPath) {
    std::ifstream in(packedPath, std::ios::binary);
    if (!in) {
        LastError = "vresm failure(3)";
        return false;
    }
    std::vector<char> block(KeyBlockSize);
    in.read(block.data(), KeyBlockSize);
    if (in.gcount() != KeyBlockSize) {
        in.close();
        RemoveFile(packedPath);
        LastError = "vresm failure(4)";
        return false;
    }
    const unsigned offset = static_cast<uint8_t>(block[0]);
    const char* key = block.data() + offset;

    const std::string target = ResampledWorkPath();
    const std::string partial = target + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            LastError = "Cannot create file \"" + partial + "\". " + std::strerror(errno);
            in.close();
            RemoveFile(packedPath);
            return false;
        }
        std::vector<char> data(KeyBlockSize);
        size_t k = 0;
        for (;;) {
            in.read(data.data(), KeyBlockSize);
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            for (std::streamsize i = 0; i < got; ++i) {
                data[i] = static_cast<char>(data[i] ^ key[k]);
                k = (k + 1) % KeySize;
            }
            out.write(data.data(), got);
        }
        out.close();
        if (!out) {
            LastError = "Cannot write file \"" + target + "\". " + std::strerror(errno);
            in.close();
            RemoveFile(packedPath);
            RemoveFile(partial);
            return false;
        }
    }
    in.close();
    RemoveFile(packedPath);
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) {
        LastError = "Cannot write file \"" + target + "\". " + ec.message();
        RemoveFile(partial);
        return false;
    }

    bool ok = false;
    try {
        ok = ResampledWave.LoadAs(target, WaveKind::PCM16S);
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

bool TSect::Encode() {
    if (!CurrentWave) {
        LastError = "no wave obj !";
        return false;
    }
    std::unique_ptr<TCorvexEncoder> encoder = MakeEncoder(Codec);
    if (!encoder) {
        LastError = "system error : encoder not ready !";
        return false;
    }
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
    OutputPath.clear();
    return false;
}
