// Writer/Ferrow: our stand-in for the maker's writer program. It downloads a
// ROM file into the first writer the transport finds (in this build the
// simulated bridge library), reads it back and compares, and reports
// through the "ferrow" mailbox in the order the download dialog follows:
// Caption, Max, Progress 0, then Ready = 1; after the dialog's Ready = 2 the
// progress per block, checking "Cancel" at every block; at the end
// Progress = Max and, as the very last write, "Result". A failure writes
// "sErrMsg" and then "ErrorCount", never "Result".
//
// Before it writes, it asks the writer for the size of its flash (as far as
// the writer's firmware tells it) and refuses a ROM that does not fit.
//
// Before anything else it takes the writer lock (see writer/writerlock.h) and
// keeps it until it ends, and it reads the run's "Token" that the dialog
// wrote before the start. Its final report carries that token: "ResultToken"
// is written just before "Result", and just before "sErrMsg"/"ErrorCount",
// so the dialog takes only its own run's outcome. With the lock held by
// another writer it ends at once and writes nothing: the mailbox is that
// writer's.
//
// Test knobs in KL63_FERROW_TEST (comma-separated): fail-before-ready,
// fail-after-ready, hang (never ready), ignore-cancel, step-delay=MS,
// fork (hands its work to a child and ends at once), die-after=N (killed
// after writing N blocks).
// KL63_FERROW_ARGS_FILE names a file that receives the arguments, one a line.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/appnames.h"
#include "base/fileversion.h"
#include "base/regsettings.h"
#include "writer/ferrow.h"
#include "writer/interface_base.h"
#include "writer/writerlock.h"

namespace {

const char* const kSection = "ferrow";
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kMaxRom = 0x1000000;        // the writer's 24-bit address space
constexpr int kReadyWaitMs = 10000;            // for the dialog's answer to Ready = 1
constexpr int kHangLimitMs = 60000;            // the "hang" knob gives up after this

struct Knobs {
    bool failBeforeReady = false, failAfterReady = false, hang = false, ignoreCancel = false, fork = false;
    int stepDelayMs = 0;
    int dieAfterBlocks = 0;
};

Knobs ReadKnobs() {
    Knobs k;
    const char* env = std::getenv("KL63_FERROW_TEST");
    std::string text = env ? env : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == "fail-before-ready") k.failBeforeReady = true;
        else if (item == "fail-after-ready") k.failAfterReady = true;
        else if (item == "hang") k.hang = true;
        else if (item == "ignore-cancel") k.ignoreCancel = true;
        else if (item == "fork") k.fork = true;
        else if (item.rfind("step-delay=", 0) == 0) k.stepDelayMs = std::atoi(item.c_str() + 11);
        else if (item.rfind("die-after=", 0) == 0) k.dieAfterBlocks = std::atoi(item.c_str() + 10);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return k;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The token of the run this program works for, as the dialog wrote it.
std::string RunToken;

// Reports a failure the way the dialog reads it, and ends the program.
[[noreturn]] void Fail(const std::string& text) {
    try {
        RegWriteMakerString(kSection, "ResultToken", RunToken);
        RegWriteMakerString(kSection, "sErrMsg", text);
        RegWriteMakerInt(kSection, "ErrorCount", 1);
    } catch (const std::exception&) {
    }
    std::fprintf(stderr, "Ferrow: %s\n", text.c_str());
    UsbX.Close();
    std::exit(1);
}

// The dialog asked to stop: acknowledge at once and end without a result.
[[noreturn]] void Cancelled() {
    RegWriteMakerInt(kSection, "Cancel", 0);
    UsbX.Close();
    std::exit(3);
}

bool CancelRequested(const Knobs& k) { return !k.ignoreCancel && RegReadMakerInt(kSection, "Cancel", 0) == 1; }

struct Args {
    std::string target, rom;
};

Args ParseArgs(int argc, char** argv) {
    Args a;
    bool haveAuto = false;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        auto value = [&](const char* key) -> const char* {
            size_t n = std::strlen(key);
            return s.compare(0, n, key) == 0 ? s.c_str() + n : nullptr;
        };
        if (s == "/auto") haveAuto = true;
        else if (const char* v = value("/mode:")) {
            if (std::string(v) != "advanced") Fail("unknown mode : " + std::string(v));
        } else if (const char* v = value("/target:")) a.target = v;
        else if (const char* v = value("/rom:")) {
            a.rom = v;
            // Given through a shell the quotes may still be there.
            if (a.rom.size() >= 2 && a.rom.front() == '"' && a.rom.back() == '"') a.rom = a.rom.substr(1, a.rom.size() - 2);
        } else if (value("/freqtest:")) {
        } else Fail("unknown switch : " + s);
    }
    if (!haveAuto) Fail("only the automatic mode (/auto) is supported");
    if (a.target.empty()) Fail("no target part (/target:)");
    if (a.rom.empty()) Fail("no ROM file (/rom:)");
    return a;
}

std::vector<uint8_t> ReadRom(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) Fail("ROM file not found : " + path);
    if (size == 0 || size > kMaxRom) Fail("ROM file size out of range : " + path);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> rom(size);
    if (!in.read(reinterpret_cast<char*>(rom.data()), static_cast<std::streamsize>(size))) Fail("cannot read the ROM file : " + path);
    return rom;
}

void RecordArgs(int argc, char** argv) {
    const char* file = std::getenv("KL63_FERROW_ARGS_FILE");
    if (!file || !*file) return;
    std::ofstream out(file, std::ios::trunc);
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
}

// The writer's flash in bytes as its firmware tells it: firmware above 3.1
// answers the framed flash query, 3.0 and 3.1 the buffer command, older
// firmware nothing (0).
uint32_t WriterFlashBytes(TFerrow& writer) {
    char name[17];
    if (!UsbX.GetDevFwName(name)) Fail("cannot identify the writer : " + UsbX.LastError);
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const size_t v = lower.find(" v");
    const float fw = v == std::string::npos ? 0.0f : std::strtof(name + v + 2, nullptr);
    uint8_t code = 0;
    if (fw > 3.1) {
        try {
            if (writer.GetFlashSize(0xAB) == 0) Fail("cannot read the writer's flash size : " + UsbX.LastError);
        } catch (const std::exception& e) {
            Fail(std::string("cannot read the writer's flash size : ") + e.what());
        }
        code = writer.Reply[2];
    } else if (fw >= 3.0) {
        uint8_t info[2] = {};
        if (!UsbX.GetBufferSize(info)) Fail("cannot read the writer's flash size : " + UsbX.LastError);
        code = info[1];
    } else {
        return 0;
    }
    if (code < 16 || code > 23) Fail("the writer's flash is of no known size");
    return (1u << (code - 16)) * 1024u * 1024u / 8u;
}

int Run(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "/version") {
        std::printf("Ferrow (stand-in) %s\n", GetFileVersionString("/proc/self/exe").c_str());
        return 0;
    }
    RecordArgs(argc, argv);
    Knobs knobs = ReadKnobs();
    int lock = -1;
    std::string lockError;
    switch (TakeWriterLock(&lock, &lockError)) {
    case TWriterLock::Taken:
        break;
    case TWriterLock::Held:
        std::fprintf(stderr, "Ferrow: another writer program is at work\n");
        return 4;
    case TWriterLock::Failed:
        Fail("cannot take the writer lock : " + lockError);
    }
    RunToken = RegReadMakerString(kSection, "Token", "");
    if (knobs.fork) {
        // The child inherits the lock with the open file; the parent ends at once.
        const pid_t child = ::fork();
        if (child < 0) Fail("cannot start the child that does the work");
        if (child > 0) ::_exit(0);
    }
    Args args = ParseArgs(argc, argv);
    std::vector<uint8_t> rom = ReadRom(args.rom);
    const int max = static_cast<int>(rom.size());

    if (knobs.failBeforeReady) Fail("simulated failure before ready");
    RegWriteMakerString(kSection, "Caption", "Writing " + std::filesystem::path(args.rom).filename().string());
    RegWriteMakerInt(kSection, "Max", max);
    RegWriteMakerInt(kSection, "Progress", 0);
    if (knobs.hang) {
        for (int waited = 0; waited < kHangLimitMs; waited += 5) {
            if (CancelRequested(knobs)) Cancelled();
            Sleep(5);
        }
        return 1;
    }
    RegWriteMakerInt(kSection, "Ready", 1);
    for (int waited = 0;; waited += 2) {
        if (RegReadMakerInt(kSection, "Ready", 0) == 2) break;
        if (CancelRequested(knobs)) Cancelled();
        if (waited >= kReadyWaitMs) Fail("the download dialog did not answer");
        Sleep(2);
    }
    if (knobs.failAfterReady) Fail("simulated failure after ready");

    // The program folder is the parent of this program's "Writer" folder.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    AppDir = self.parent_path().parent_path().string() + "/";
    UsbxDllPath = AppDir + "Writer/" + UsbxDllName;
    if (!UsbX.Init()) Fail(UsbX.LastError);
    if (!UsbX.Open()) Fail("no writer found");
    TFerrow writer;
    if (uint32_t flash = WriterFlashBytes(writer); flash > 0 && rom.size() > flash)
        Fail("the ROM file is larger than the writer's flash : " + std::to_string(rom.size()) + " bytes, the flash holds " +
             std::to_string(flash) + " bytes (" + std::to_string(flash / 131072) + "M)");
    for (uint32_t at = 0; at < rom.size(); at += kBlock) {
        uint32_t n = std::min<uint32_t>(kBlock, static_cast<uint32_t>(rom.size()) - at);
        if (!writer.StartWrite(at, n, rom.data() + at)) Fail("write failed at 0x" + std::to_string(at) + " : " + UsbX.LastError);
        RegWriteMakerInt(kSection, "Progress", static_cast<int>(at + n));
        if (knobs.dieAfterBlocks > 0 && (at + n) / kBlock >= static_cast<uint32_t>(knobs.dieAfterBlocks)) ::raise(SIGKILL);
        if (CancelRequested(knobs)) Cancelled();
        if (knobs.stepDelayMs > 0) Sleep(knobs.stepDelayMs);
    }
    std::vector<uint8_t> back(rom.size());
    for (uint32_t at = 0; at < rom.size(); at += kBlock) {
        uint32_t n = std::min<uint32_t>(kBlock, static_cast<uint32_t>(rom.size()) - at);
        if (!writer.ReadFlash(at, n, back.data() + at)) Fail("read-back failed : " + UsbX.LastError);
        if (CancelRequested(knobs)) Cancelled();
    }
    if (back != rom) Fail("verify failed : the writer's flash differs from the ROM file");
    UsbX.Close();
    RegWriteMakerInt(kSection, "Progress", max);
    RegWriteMakerString(kSection, "ResultToken", RunToken);
    RegWriteMakerString(kSection, "Result", "download completed");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        // The mailbox itself failed: nothing more can be reported there.
        std::fprintf(stderr, "Ferrow: %s\n", e.what());
        return 1;
    }
}
