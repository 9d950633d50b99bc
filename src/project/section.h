#pragma once
// One section of the project: a WAV clip or a silence, with the voice format
// it is stored in, the rate the chip plays it at and the memory it lives in.
// A clip whose sample rate differs from its play rate is resampled by the
// external resampler (VIQA/vresm) into a work file in TEMP beside the
// program; the flash image step encodes it with the voice encoders.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/wavefileformat.h"
#include "base/ansistr.h"

class TCorvexEncoder;

// Codec index of a section.
using TSectType = int32_t;
constexpr TSectType stAD4 = 0;
constexpr TSectType stAD5 = 1;
constexpr TSectType stAD6 = 2;
constexpr TSectType stAD8 = 3;
constexpr TSectType stPCM8 = 4;
constexpr TSectType stPCM10 = 5;
constexpr TSectType stPCM12 = 6;
constexpr TSectType stNone = 7; // no codec
constexpr TSectType stWave = 8; // the WAV data itself
constexpr TSectType stMute = 9; // silence

// Memory a section lives in.
using TSectLocation = int32_t;
constexpr TSectLocation slOTP = 0;
constexpr TSectLocation slFlash = 1;

// Display names of the codecs (message texts of the "codec." keys; no entry
// for 7) and of the locations ("OTP", "Flash"). Filled by InitCodecNames.
extern std::map<TSectType, AnsiString> CodecNames;
extern std::map<TSectLocation, AnsiString> LocationNames;

// The eight play rates in Hz, then the end marker -1.
extern const int PlayRateTable[9];
// The same table under the name the window and the coders use.
extern const int (&PlayRates)[9];

// The longest clip a section takes, in samples at its play rate, the same
// limit the resampler keeps: twice what the largest memory of any chip body
// (32 Mbit of flash) holds at the smallest voice format (4 bits a sample).
// A longer clip could never be built into a chip.
constexpr int64_t MaxClipSamples = int64_t(1) << 24;

// How long a resampling may take before the resampler is ended and the
// section fails (milliseconds).
extern int ResamplerTimeoutMs;

// The most one user action (opening a project, adding clips, changing a
// section, a build) waits in all for the resampling locks while another
// program holds them (milliseconds). A resampling outside such an action
// has this bound alone.
extern int ResampleLockWaitMs;

// Told on the resampling's own thread just before it waits for a lock that
// another program holds (the lock file's path and the most it will wait, in
// milliseconds), and again once that wait is over (waitMs -1): the window
// says meanwhile what it waits for. Nobody is told while it is empty.
extern std::function<void(const std::string& lockPath, int waitMs)> ResampleLockWaitNotice;

// How a wait for a resampling lock ended.
enum class TLockWaitEnd { Taken, TimedOut, Cancelled, Failed };
// What one try at the lock gave: 1 taken, 0 still held elsewhere, -1 the
// lock file cannot be used.
using TLockTry = std::function<int()>;
// Waits for a resampling lock another program holds: tries `take` until it
// gives 1 or -1, waitMs have passed, or the user cancels. Empty: the wait
// blocks this thread for up to waitMs. The window puts its own here, which
// keeps the window alive and offers Cancel meanwhile.
extern std::function<TLockWaitEnd(const std::string& lockPath, int waitMs, const TLockTry& take)> ResampleLockWaiter;

// One user action's resamplings: their waits for the resampling locks share
// one ResampleLockWaitMs, so a holder that never lets go costs the action
// that bound once, not once per section. With the bound spent, a resampling
// that finds a lock held is refused at once. A scope opened inside another
// joins the outer one.
class TResampleWaitBudget {
public:
    TResampleWaitBudget();
    ~TResampleWaitBudget();
    TResampleWaitBudget(const TResampleWaitBudget&) = delete;
    TResampleWaitBudget& operator=(const TResampleWaitBudget&) = delete;

    // The open action's scope (the outermost), or null.
    static TResampleWaitBudget* Current();

    int RemainingMs() const { return Root().remainingMs_; }
    void Spend(int ms);
    // The user gave up waiting: the action's other resamplings that find a
    // lock held are refused at once, as cancelled.
    void Cancel();
    bool Cancelled() const { return Root().cancelled_; }
    // Notes a clip whose resampling a lock refused, with the reason.
    void NoteRefusal(const std::string& clip, const std::string& why);
    // "<clip>, <clip> : <reason>", a line per reason, for every clip a lock
    // refused during the action; empty when none was.
    std::string Refusal() const;

private:
    const TResampleWaitBudget& Root() const { return outer_ ? *outer_ : *this; }
    TResampleWaitBudget& Root() { return outer_ ? *outer_ : *this; }

    TResampleWaitBudget* outer_ = nullptr;
    int remainingMs_;
    bool cancelled_ = false;
    std::vector<std::pair<std::string, std::string>> refused_; // clip, reason
};

// Makes TSect::SetPlayRate resample even when nothing changed. Set only
// around one call; see TForceResampleGuard.
extern bool ForceResample;

// Sets ForceResample for its lifetime, so an exception on the way cannot
// leave it set.
class TForceResampleGuard {
public:
    TForceResampleGuard() { ForceResample = true; }
    ~TForceResampleGuard() { ForceResample = false; }
    TForceResampleGuard(const TForceResampleGuard&) = delete;
    TForceResampleGuard& operator=(const TForceResampleGuard&) = delete;
};

// Refills both name tables from the message map.
void InitCodecNames();
// The codec's display name; the mute name for an index without one.
AnsiString GetCodecName(TSectType index);
// The smallest codec whose name equals the trimmed text (letter case
// ignored); 9 (mute) when none does.
TSectType GetCodecIndex(const AnsiString& name);
// "OTP" for an index without a name.
AnsiString GetLocationName(TSectLocation index);
// 1 for "Flash" (letter case ignored, blanks trimmed), 0 for anything else.
TSectLocation GetLocationIndex(const AnsiString& name);

class TSect;

// Flash sections reach the flash image as voice files, which only the
// encoders make: no WAVE (or other codec without an encoder) in flash.
bool CodecFitsFlash(TSectType codec);
// "<section> : <codec> cannot be placed in flash; choose another codec or OTP"
AnsiString FlashCodecRefusal(TSect& sect, TSectType codec);

// What LoadFile says of a WAV without samples.
inline constexpr const char* EmptyClipText = "the clip holds no samples";

// The voice encoder of a codec; null for the wave, mute and no-codec kinds.
// The toolchain encodes with the same ones, so both sides make the same bytes.
std::unique_ptr<TCorvexEncoder> MakeSectionEncoder(TSectType codec);
// The encoded size a section of that many samples takes, without the voice
// file header; for stWave the size of its WAV image, given by the caller;
// 0 for the other kinds. The toolchain counts with it too, so that both
// sides agree on what fits.
int64_t EncodedSectionSize(TSectType codec, int64_t samples, int64_t waveImageSize);

// The folder of the resampling and encoding work files: AppDir + "TEMP/".
UnicodeString SectWorkFolder();

// Reads a work file back as outside input: never through a link at its
// name, never waiting on a FIFO, only a regular file of at most limit bytes.
// False with the reason, which names the file, in why; *tooLarge, when
// given, then holds the size of a file refused for its size, else 0.
bool ReadWorkFile(const std::string& path, uint64_t limit, std::string& bytes, std::string& why,
                  uint64_t* tooLarge = nullptr);

class TSect {
public:
    TSect();
    // Deletes this section's resampled work file.
    ~TSect();
    TSect(const TSect&) = delete;
    TSect& operator=(const TSect&) = delete;

    TSectType Codec = stMute;   // the section table sets it right after construction
    UnicodeString SourcePath;   // empty for a mute section
    int32_t Size = 0;           // encoded size without the voice file header
    int32_t Number = 0;         // index in the table, renewed on every save
    int32_t PlayRate = 0;       // Hz; 0 for a mute section
    TSectLocation Location = slOTP;
    TWaveFileFormat SourceWave;
    TWaveFileFormat ResampledWave;
    TWaveFileFormat* CurrentWave = nullptr; // SourceWave or ResampledWave; not owning
    AnsiString Label;           // "V%d" in the generated source
    AnsiString ResampledPath;   // the resampled work file
    AnsiString LastError;
    int32_t MuteMs = 0;
    int32_t FlashIndex = -1;    // 1-based among the Flash sections
    AnsiString OutputPath;      // the last encoded voice file
    int32_t OrderMark = -1;     // -1: not marked for reordering

    // Loads the source WAV as signed 16-bit mono and takes its sample rate
    // as play rate. Path and wave change only when the file loads; false
    // with LastError otherwise ("file not found : " and the path, the
    // reader's text, or the refusal of a name with a double quote, a line
    // break or a "\", of a clip without samples, or of a clip longer than
    // MaxClipSamples even at the lowest play rate, which its header tells
    // before it is read).
    bool LoadFile(const UnicodeString& path);
    void SetCodec(TSectType codec);
    // Ignored for a mute section.
    void SetLocation(TSectLocation location);
    // Resamples when the rate changes (or ForceResample is set); false with
    // LastError when resampling fails, keeping the new rate and the old size.
    // A resampling refused by a resampling lock (another program holds it,
    // or its file cannot be used) changes nothing: see LockRefused().
    bool SetPlayRate(int rate);
    // Whether the last resampling was refused by a resampling lock: the
    // section then holds what it held before, its rate included.
    bool LockRefused() const { return LockRefused_; }
    void UpdateSize();
    // Exchanges the clips of two sections: source file and its samples, the
    // play rate, the resampled work file and the size. Codec, location and
    // the section's place in the project stay.
    void SwapClip(TSect& other) noexcept;

    AnsiString GetName();
    UnicodeString GetPercentText() const;
    // 16-bit sum of the bytes of the source's 16-bit samples.
    uint16_t GetChecksum();
    int GetNumber() const { return Number; }
    // The table rate nearest to rate; ties go to the lower rate; 4688 for
    // rates of 2344 and below.
    static int NearestPlayRate(int rate);

    // Makes CurrentWave hold the clip at PlayRate, through the resampler
    // when the rates differ. A clip that would be longer than MaxClipSamples
    // is refused first; a resampler that has not answered after
    // ResamplerTimeoutMs is ended and the section fails.
    bool Resample();
    // Unpacks the resampler's output file into the resampled work file
    // and loads it. The output file is deleted. An output that is not a
    // regular file (a link, a FIFO) or larger than MaxResamplerOutputSize is
    // refused with a text that names it.
    bool LoadResampled(const AnsiString& packedPath);
    // Encodes CurrentWave into a voice file in the work folder; OutputPath
    // names it.
    bool Encode();
    // The size of the voice file Encode would write now, found by the same
    // encoding without writing anything. False with LastError where Encode
    // would fail.
    bool MeasureEncoded(uint64_t& size);

    // Size of the key block that leads the resampler's output, and of the key.
    static constexpr int KeyBlockSize = 4096;
    static constexpr int KeySize = 1024;
    // The largest output of the resampler that is read: the key block and a
    // WAV of the longest clip, with room for its header's chunks.
    static constexpr uint64_t MaxResamplerOutputSize = KeyBlockSize + 2 * uint64_t(MaxClipSamples) + 65536;

    // The serial that names this section's work files ("W%08X.bin").
    uint32_t Serial() const { return Serial_; }

private:
    // TEMP + the name of the resampled work file for PlayRate, unique
    // among the live sections.
    AnsiString ResampledWorkPath() const;
    void DeleteResampledFile();
    // The encoder of the section's codec, ready for CurrentWave; null, with
    // LastError, when there is no wave or no encoder of the codec.
    std::unique_ptr<TCorvexEncoder> ReadyEncoder();

    uint32_t Serial_;
    bool LockRefused_ = false;
};
