#pragma once
// Small helpers every test may use: a private temporary folder, a scoped
// environment variable, and whole-file byte access for fixtures.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

// A fresh folder below the system temp folder, removed with everything in it
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with value == nullptr) an environment variable for the
// lifetime of the object and restores the old value afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// A private registry root for the lifetime of the object.
class PrivateRegistry {
public:
    PrivateRegistry();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv env_;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p);
void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
void WriteText(const std::filesystem::path& p, const std::string& text);
std::string ReadText(const std::filesystem::path& p);
// "61 0D 0A" -> {0x61, 0x0D, 0x0A}; blanks and line breaks are ignored.
std::vector<uint8_t> Hex(const std::string& hex);

// Appends v as `bytes` little-endian bytes.
void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes);
// A canonical 44-byte-header mono 16-bit PCM WAV file of the samples.
std::vector<uint8_t> MonoWav(uint32_t rate, const std::vector<int16_t>& samples);

// The program folder of the build under test (tools and data files live there).
std::filesystem::path AppDir();

// The golden voice files of one short fixed clip (tests/audio/golden), made
// by a reference of the voice formats that shares no code with the program.
// GoldenClip is the clip's WAV (22 samples at 4688 Hz); GoldenVoice the
// voice file our encoders must make of it at the gain 1.2, by extension
// ("ad4" ... "pcm12").
std::filesystem::path GoldenClip();
std::vector<uint8_t> GoldenVoice(const std::string& extension);

// A FIFO made at path for a test that expects the code under test never to
// wait on it, to read or to write. Against a hang only: should the code
// still wait when the bound (tens of seconds) has passed, the watchdog
// holds the FIFO's reading end open and drains it, so a waiting writer gets
// through, and opens and closes its writing end again and again until the
// test stops watching, so each waiting reader sees its end: the test fails
// rather than hangs. Rescued() tells whether anyone was let through.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const std::filesystem::path& path, int boundMs = 30000);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;
    bool Made() const { return made_; }
    // Stops watching; true when the watchdog had to free a reader.
    bool Rescued();

private:
    std::filesystem::path path_;
    bool made_ = false;
    bool done_ = false;
    bool rescued_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace testutil
