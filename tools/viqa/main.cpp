// VIQA: our toolchain. Takes the generated chip program (one argument, its
// path), checks it, encodes the voices of its voice list with our encoders
// and packs them into the ROM image "QxCode.rom" (or "QxCode.<token>.rom",
// below) beside itself; compile errors go to "VIQA.err" and "error.dmp"
// there instead.
//
// Its conversation with the workbench is the "VIQ" mailbox under the maker's
// key, whose wait dialog polls it and never clears old values. So the order
// of the writes is the contract:
//   1. "Run" (the build's token, or empty), "Error" 0, "ErrorCnt" 0,
//      "Message" "" and "FW": nothing stale may be visible once the dialog
//      sees "Ready";
//   2. "Ready" 1;
//   3. "Percent" rising, below 100;
//   4. the ROM written completely (or the error files and "ErrorCnt"),
//      then "Result", then "Percent" exactly 100, after which nothing is read;
//   or, on a fatal failure, "Message", "Result" and then "Error" 1, which
//   closes the dialog at once.
// The build's run token comes in the environment (KL63_VIQA_TOKEN), never in
// the source, whose lines are exactly the program's. "Result" is the final
// state in one value that carries the token:
// "<token>;<Error>;<ErrorCnt>;<Message>". A toolchain of an earlier build may
// still be running in the same folder and mailbox; a build takes only the
// final state and the ROM of its own run, so a run with a token writes its
// ROM as "QxCode.<token>.rom".
// It does not wait for the dialog's "Ready" 2: nothing it does depends on it.
//
// Test knobs in KL63_VIQA_TEST (comma-separated): delay=MS waits that long
// before the work begins; gate=PATH waits until a line (or the end) can be
// read from the named pipe there; untokened makes it a toolchain that knows
// only the command line, the plain mailbox values ("Ready", "Percent",
// "Error", "ErrorCnt", "Message", "FW") and "QxCode.rom": no "Run", no
// "Result", whatever the environment; fork hands the work to a forked child
// and ends at once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "audio/encoder.h"
#include "audio/wavefileformat.h"
#include "base/fileversion.h"
#include "base/largefile.h"
#include "base/regsettings.h"
#include "checker.h"
#include "language.h"
#include "project/section.h"
#include "romimage.h"

namespace fs = std::filesystem;
using namespace viqa;

// The About window reads our version from the note that the file-version
// unit carries; this reference makes the linker keep that unit.
[[gnu::used]] static bool (*const kKeepVersionNote)(const UnicodeString&, TFixedFileInfo&) = &GetFixedFileInfo;

namespace {

constexpr const char* kMailbox = "VIQ";
// Sources are a few hundred kilobytes at most; this keeps a wrong argument
// (a disk image, a device) from being read into memory.
constexpr uintmax_t kMaxSourceBytes = 64u << 20;
// Beyond this many messages the listing stops; the count stays exact.
constexpr size_t kMaxListedMessages = 1000;
// Of a source line the dump shows at most this much.
constexpr size_t kMaxDumpLineChars = 200;

struct Fatal {
    std::string text;
};

fs::path ToolFolder(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) self = fs::absolute(argv0, ec);
    return self.parent_path();
}

void WriteAtomically(const fs::path& dst, const std::string& bytes) {
    const fs::path tmp = dst.string() + ".viqa." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw Fatal{"cannot create " + tmp.string() + " : " + std::strerror(errno)};
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw Fatal{"cannot write " + tmp.string()};
        }
    }
    std::error_code ec;
    fs::rename(tmp, dst, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw Fatal{"cannot write " + dst.string() + " : " + ec.message()};
    }
}

TSource ReadSource(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw Fatal{"cannot read the source file " + path + " : no such file"};
    if (!fs::is_regular_file(path, ec)) throw Fatal{"cannot read the source file " + path + " : not a regular file"};
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) throw Fatal{"cannot read the source file " + path + " : " + ec.message()};
    if (size > kMaxSourceBytes) throw Fatal{"the source file " + path + " is too large"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fatal{"cannot read the source file " + path + " : " + std::strerror(errno)};
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (static_cast<uintmax_t>(in.gcount()) != size) throw Fatal{"cannot read the source file " + path};
    return TSource(std::move(text));
}

// The ROM image of a run: a run of a build carries the build's token in
// its name, so a build never takes the image of another run for its own.
std::string RomName(const std::string& token) {
    return token.empty() ? std::string("QxCode.rom") : "QxCode." + token + ".rom";
}

struct TKnobs {
    int delayMs = 0;
    std::string gate;
    bool untokened = false;
    bool fork = false;
};

TKnobs ReadKnobs() {
    TKnobs k;
    const char* env = std::getenv("KL63_VIQA_TEST");
    const std::string text = env ? env : "";
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.rfind("delay=", 0) == 0) k.delayMs = std::clamp(std::atoi(item.c_str() + 6), 0, 60000);
        else if (item.rfind("gate=", 0) == 0) k.gate = item.substr(5);
        else if (item == "untokened") k.untokened = true;
        else if (item == "fork") k.fork = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return k;
}

TKnobs Knobs;

// The final state in one value: written at once, it cannot be mixed with
// the values another run writes at the same time. A toolchain that knows
// only the plain values has none.
void WriteResult(const std::string& token, int error, int errorCount, const std::string& message) {
    if (Knobs.untokened) return;
    RegWriteMakerString(kMailbox, "Result",
                        token + ";" + std::to_string(error) + ";" + std::to_string(errorCount) + ";" + message);
}

// "Percent" only ever rises, and stays below 100 until the results are out.
class TProgress {
public:
    void Set(int percent) {
        percent = std::clamp(percent, 0, 99);
        if (percent <= last_) return;
        RegWriteMakerInt(kMailbox, "Percent", percent);
        last_ = percent;
    }
    void Done() { RegWriteMakerInt(kMailbox, "Percent", 100); }

private:
    int last_ = -1;
};

struct TVoiceWave {
    bool ok = false;
    uint32_t rate = 0;
    int64_t counted = 0;
};

std::vector<uint8_t> WaveImage(TWaveFileFormat& wave) {
    TMemoryStream image;
    wave.SaveToStream(&image);
    return image.Bytes();
}

class TToolchain {
public:
    TToolchain(fs::path toolFolder, std::string sourcePath, std::string token)
        : folder_(std::move(toolFolder)), source_(std::move(sourcePath)), token_(std::move(token)),
          checker_(fs::path(source_).parent_path().string()) {}

    void Run() {
        lines_ = ReadSource(source_);
        progress_.Set(10);
        checker_.Check(lines_);
        progress_.Set(30);

        std::vector<TVoiceWave> waves = ReadVoices();
        CheckFit(waves);
        if (checker_.ErrorCount() == 0) {
            std::vector<TRomVoice> voices = EncodeVoices(waves);
            if (checker_.ErrorCount() == 0) {
                const uint64_t used = RomUsedSize(voices);
                if (used > checker_.MemorySize) {
                    checker_.Error(checker_.PartLine, "the image does not fit the memory of " + checker_.PartNo + ": " +
                                                          std::to_string(used) + " bytes > " +
                                                          std::to_string(checker_.MemorySize) + " bytes");
                } else {
                    // The voice lines name work files, whose names may
                    // differ from session to session: the digest leaves them out.
                    std::vector<int> voiceLines;
                    for (const TVoiceEntry& v : checker_.Voices) voiceLines.push_back(v.line);
                    const auto rom = PackRom(checker_.PartNo, checker_.MemorySize,
                                             ProgramDigest(lines_, voiceLines), voices);
                    progress_.Set(95);
                    WriteAtomically(folder_ / RomName(token_), std::string(rom.begin(), rom.end()));
                }
            }
        }
        if (checker_.ErrorCount() > 0) {
            WriteErrors();
            RegWriteMakerInt(kMailbox, "ErrorCnt", checker_.ErrorCount());
        } else if (HasWarnings()) {
            WriteErrors();
        }
        WriteResult(token_, 0, checker_.ErrorCount(), std::string());
        progress_.Done();
    }

private:
    std::vector<TVoiceWave> ReadVoices() {
        std::vector<TVoiceWave> waves(checker_.Voices.size());
        for (size_t k = 0; k < checker_.Voices.size(); ++k) {
            const TVoiceEntry& v = checker_.Voices[k];
            progress_.Set(30 + static_cast<int>(20 * k / checker_.Voices.size()));
            if (v.resolved.empty() || v.codec < 0) continue;
            const std::string label = "voice file V" + std::to_string(k + 1) + " \"" + v.path + "\"";
            std::error_code ec;
            if (!fs::is_regular_file(v.resolved, ec)) {
                checker_.Error(v.line, label + " does not exist");
                continue;
            }
            TWaveFileFormat wave;
            bool ok = false;
            try {
                ok = wave.LoadAs(v.resolved, WaveKind::PCM16S);
            } catch (const std::exception& e) {
                wave.LastError = e.what();
            }
            if (!ok) {
                checker_.Error(v.line, label + " cannot be read : " +
                                           (wave.LastError.empty() ? std::string("not a valid wave file") : wave.LastError));
                continue;
            }
            TVoiceWave& w = waves[k];
            w.ok = true;
            w.rate = wave.GetSampleRate();
            const int64_t samples = wave.PCM16S().IsOpen() ? wave.PCM16S().GetSize() / 2 : 0;
            if (samples == 0) {
                checker_.Error(v.line, label + " holds no samples");
                w.ok = false;
                continue;
            }
            w.counted = EncodedSectionSize(v.codec, samples, v.codec == stWave ? static_cast<int64_t>(WaveImage(wave).size()) : 0);
        }
        for (const TPlayUse& use : checker_.PlayUses) {
            const TVoiceWave& w = waves[use.voice - 1];
            if (w.ok && w.rate != use.rate)
                checker_.Warning(use.line, "V" + std::to_string(use.voice) + " is played at " + std::to_string(use.rate) +
                                               " Hz but its file has " + std::to_string(w.rate) + " Hz");
        }
        return waves;
    }

    void CheckFit(const std::vector<TVoiceWave>& waves) {
        if (checker_.MemorySize == 0) return;
        int64_t voices = 0;
        for (const TVoiceWave& w : waves) voices += w.counted;
        const int64_t total = voices + CodeSizeEstimate;
        if (total > static_cast<int64_t>(checker_.MemorySize))
            checker_.Error(checker_.PartLine,
                           "the program does not fit the memory of " + checker_.PartNo + ": voices " +
                               std::to_string(voices) + " bytes + code " + std::to_string(CodeSizeEstimate) +
                               " bytes = " + std::to_string(total) + " bytes > " +
                               std::to_string(checker_.MemorySize) + " bytes");
    }

    std::vector<TRomVoice> EncodeVoices(const std::vector<TVoiceWave>& waves) {
        // The encoders write a voice file beside their output path; those go
        // to our private folder and are dropped at exit.
        const std::string voiceFolder = TmpFolder + "voices/";
        std::error_code ec;
        fs::create_directories(voiceFolder, ec);
        VoiceFileFolder = voiceFolder;
        std::vector<TRomVoice> out;
        for (size_t k = 0; k < checker_.Voices.size(); ++k) {
            const TVoiceEntry& v = checker_.Voices[k];
            progress_.Set(50 + static_cast<int>(40 * k / checker_.Voices.size()));
            TRomVoice voice;
            voice.codec = v.codec;
            voice.sampleRate = waves[k].rate;
            if (v.codec == stWave) {
                TWaveFileFormat wave;
                if (wave.LoadAs(v.resolved, WaveKind::PCM16S)) voice.bytes = WaveImage(wave);
                if (voice.bytes.empty()) checker_.Error(v.line, "voice file V" + std::to_string(k + 1) + " cannot be read again");
            } else {
                std::unique_ptr<TCorvexEncoder> encoder = MakeSectionEncoder(v.codec);
                bool ok = false;
                std::string why;
                try {
                    ok = encoder && encoder->EncodeFile(v.resolved);
                    why = encoder ? encoder->LastError : "no encoder";
                    // The whole voice file: the ADPCM formats keep no codes
                    // once their body is written.
                    if (ok) voice.bytes = encoder->VoiceImage();
                } catch (const std::exception& e) {
                    ok = false;
                    why = e.what();
                }
                if (!ok)
                    checker_.Error(v.line, "voice file V" + std::to_string(k + 1) + " cannot be encoded : " + why);
            }
            out.push_back(std::move(voice));
        }
        fs::remove_all(voiceFolder, ec);
        return out;
    }

    bool HasWarnings() const {
        return std::any_of(checker_.Messages.begin(), checker_.Messages.end(), [](const TMessage& m) { return !m.error; });
    }

    std::string Where(const TMessage& m) const {
        const std::string name = fs::path(source_).filename().string();
        return m.line > 0 ? name + "(" + std::to_string(m.line) + ")" : name;
    }

    void WriteErrors() {
        // The messages of the voices and of the image come after the
        // checker's: the list goes out in line order all the same.
        checker_.SortMessages();
        std::string err, dump;
        size_t listed = 0;
        for (const TMessage& m : checker_.Messages) {
            if (++listed > kMaxListedMessages) {
                err += "too many messages, the listing stops here\r\n";
                dump += "too many messages, the listing stops here\r\n";
                break;
            }
            const std::string text = Where(m) + (m.error ? " : error : " : " : warning : ") + m.text;
            err += text + "\r\n";
            dump += text + "\r\n";
            if (m.line > 0 && m.line <= lines_.LineCount()) {
                char number[16];
                std::snprintf(number, sizeof number, "%6d", m.line);
                const std::string_view line = lines_.Line(m.line);
                // A line of a damaged file may be megabytes long.
                dump += std::string(number) + " | " +
                        (line.size() > kMaxDumpLineChars ? std::string(line.substr(0, kMaxDumpLineChars)) + " ... (cut)"
                                                         : std::string(line)) +
                        "\r\n";
            }
        }
        const int n = checker_.ErrorCount();
        dump += "total : " + std::to_string(n) + (n == 1 ? " error" : " errors") + "\r\n";
        WriteAtomically(folder_ / "VIQA.err", err);
        WriteAtomically(folder_ / "error.dmp", dump);
    }

    fs::path folder_;
    std::string source_;
    std::string token_;
    TSource lines_;
    TChecker checker_;
    TProgress progress_;
};

void WaitAtGate(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
    }
    ::close(fd);
}

// The build's run token, given in the environment with the start.
std::string RunToken() {
    const char* env = std::getenv("KL63_VIQA_TOKEN");
    const std::string token = env ? env : "";
    // Only what a build hands out: a short run of hex digits.
    if (token.empty() || token.size() > 32 || token.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::string();
    return token;
}

void RemoveOutputs(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    for (const std::string& name : {RomName(token), std::string("VIQA.err"), std::string("error.dmp")})
        fs::remove(folder / name, ec);
}

} // namespace

int main(int argc, char** argv) {
    Knobs = ReadKnobs();
    if (Knobs.fork) {
        // The child keeps every descriptor and does the work; the program
        // the build started ends at once.
        const pid_t child = ::fork();
        if (child < 0) return 2;
        if (child > 0) ::_exit(0);
    }
    const fs::path folder = ToolFolder(argv[0]);
    const std::string token = Knobs.untokened ? std::string() : RunToken();
    try {
        RemoveOutputs(folder, token);
        if (!Knobs.untokened) RegWriteMakerString(kMailbox, "Run", token);
        RegWriteMakerInt(kMailbox, "Error", 0);
        RegWriteMakerInt(kMailbox, "ErrorCnt", 0);
        RegWriteMakerString(kMailbox, "Message", "");
        RegWriteMakerString(kMailbox, "FW", KL63_VIQA_FW);
        RegWriteMakerInt(kMailbox, "Ready", 1);
    } catch (const std::exception& e) {
        // Without the mailbox there is nobody to tell.
        std::fprintf(stderr, "VIQA: %s\n", e.what());
        return 2;
    }

    std::string failure;
    try {
        // A private temporary folder of a fresh name that nobody else can
        // have made or enter: the readers copy files there, and it is
        // removed at exit.
        std::error_code ec;
        fs::path tmp = fs::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        std::string work = (tmp / "TMP.VIQA.XXXXXX").string();
        if (!::mkdtemp(work.data()))
            throw Fatal{"cannot make a work folder in " + tmp.string() + " : " + std::strerror(errno)};
        TmpFolder = work + "/";
        if (argc != 2) throw Fatal{"usage : VIQA <source file>"};
        if (Knobs.delayMs > 0) ::usleep(static_cast<useconds_t>(Knobs.delayMs) * 1000);
        if (!Knobs.gate.empty()) WaitAtGate(Knobs.gate.c_str());
        TToolchain(folder, argv[1], token).Run();
        return 0;
    } catch (const Fatal& f) {
        failure = f.text;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    try {
        RemoveOutputs(folder, token);
        if (failure.empty()) failure = "VIQA failed";
        RegWriteMakerString(kMailbox, "Message", failure);
        WriteResult(token, 1, 0, failure);
        RegWriteMakerInt(kMailbox, "Error", 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VIQA: %s (%s)\n", failure.c_str(), e.what());
    }
    return 1;
}
