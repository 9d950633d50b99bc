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
// The download it works for is named by the token in KL63_FERROW_TOKEN,
// given with its start (never read from the shared mailbox). Its final
// outcome goes first into the value "Outcome.<token>" ("<error count>;<text>",
// the text being the result or the error message), which no other download
// ever writes or clears, and then into the plain mailbox values.
//
// The plain mailbox values are shared by every download on the store; only
// the download that holds the writer lock (see writer/writerlock.h) owns
// them. The dialog holds that lock from before it starts this program until
// it has closed, and shares it as descriptor 3 (KL63_FERROW_LOCK_FD); a child
// this program forks inherits it. A process started afresh (to which this
// program handed its work) cannot take that lock: it proves itself by the
// token instead. It names its process in "Worker.<token>" ("<pid> <start
// time>"), and only then looks whether "LockToken" is still its download's:
// the dialog, closing, first empties "LockToken" and then looks for that
// mark, so either the worker finds its download over and stops, or the
// dialog finds the worker and waits for it (or ends it) before it lets go of
// the lock. It writes the plain values only once it has seen its download
// open. Started by hand (no token, no lock handed over), it takes the lock
// itself, waiting a short while; when another download holds it, it reports
// "another download is in progress".
//
// Test knobs in KL63_FERROW_TEST (comma-separated): fail-before-ready,
// fail-after-ready, hang (never ready), ignore-cancel, fail-on-cancel
// (answers "Cancel" with a failure), step-delay=MS, fork (hands its work to a
// forked child and ends at once), launch (hands its work to a new process
// that inherits nothing but the environment, and ends at once), untokened
// (a writer program that knows only the command line and the plain mailbox
// values: no token, no lock, no mark; with launch, a plain launcher whose
// worker is just as plain), die-after=N (killed after writing N blocks),
// fail-write-at=N (the writer refuses block N, counted from 1), and
// the gates gate-start=PATH (before the lock; in a launcher's worker, before
// anything), gate-claim=PATH (a worker, between its mark and its look at
// "LockToken"), gate-locked=PATH (after the lock, before the first write),
// gate-outcome=PATH (before the final outcome), gate-plain=PATH (between
// the outcome under the token and the plain values) and gate-cancelled=PATH
// (after it has answered "Cancel", before it ends): at a gate it makes
// PATH.reached and waits until PATH is there.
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
#include "platform/process.h"
#include "platform/processmark.h"
#include "writer/writerlock.h"

namespace {

const char* const kSection = "ferrow";
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kMaxRom = 0x1000000;        // the writer's 24-bit address space
constexpr int kReadyWaitMs = 10000;            // for the dialog's answer to Ready = 1
constexpr int kHangLimitMs = 60000;            // the "hang" knob gives up after this

constexpr int kLockWaitMs = 2000;              // for a lock another holder is letting go
constexpr int kGateLimitMs = 60000;            // a test gate that never opens

struct Knobs {
    bool failBeforeReady = false, failAfterReady = false, hang = false, ignoreCancel = false, fork = false;
    bool failOnCancel = false, launch = false, untokened = false;
    int stepDelayMs = 0;
    int dieAfterBlocks = 0;
    int failWriteBlock = 0;
    std::string gateStart, gateClaim, gateLocked, gateOutcome, gatePlain, gateCancelled;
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
        else if (item == "fail-on-cancel") k.failOnCancel = true;
        else if (item == "launch") k.launch = true;
        else if (item == "untokened") k.untokened = true;
        else if (item.rfind("gate-start=", 0) == 0) k.gateStart = item.substr(11);
        else if (item.rfind("gate-locked=", 0) == 0) k.gateLocked = item.substr(12);
        else if (item.rfind("gate-claim=", 0) == 0) k.gateClaim = item.substr(11);
        else if (item.rfind("gate-plain=", 0) == 0) k.gatePlain = item.substr(11);
        else if (item.rfind("gate-cancelled=", 0) == 0) k.gateCancelled = item.substr(15);
        else if (item.rfind("gate-outcome=", 0) == 0) k.gateOutcome = item.substr(13);
        else if (item.rfind("step-delay=", 0) == 0) k.stepDelayMs = std::atoi(item.c_str() + 11);
        else if (item.rfind("die-after=", 0) == 0) k.dieAfterBlocks = std::atoi(item.c_str() + 10);
        else if (item.rfind("fail-write-at=", 0) == 0) k.failWriteBlock = std::atoi(item.c_str() + 14);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return k;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The token of the download this program works for, as it was started.
std::string RunToken;
Knobs TheKnobs;
// Whether this process holds the writer lock, and with it the plain mailbox values.
bool Holding = false;

// A test gate: says it has been reached, then waits until it is opened.
void Gate(const std::string& path) {
    if (path.empty()) return;
    std::ofstream(path + ".reached").close();
    std::error_code ec;
    for (int waited = 0; !std::filesystem::exists(path, ec); waited += 2) {
        if (waited >= kGateLimitMs) break;
        Sleep(2);
    }
}

// The final outcome: under the token first, then in the plain mailbox values.
void Report(int errorCount, const std::string& text) {
    Gate(TheKnobs.gateOutcome);
    if (!RunToken.empty() && !TheKnobs.untokened) {
        RegWriteMakerString(kSection, "Outcome." + RunToken, std::to_string(errorCount) + ";" + text);
        Gate(TheKnobs.gatePlain);
    }
    if (!Holding) return;
    if (errorCount != 0) {
        RegWriteMakerString(kSection, "sErrMsg", text);
        RegWriteMakerInt(kSection, "ErrorCount", errorCount);
    } else {
        RegWriteMakerString(kSection, "Result", text);
    }
}

// Reports a failure the way the dialog reads it, and ends the program.
[[noreturn]] void Fail(const std::string& text) {
    try {
        Report(1, text);
    } catch (const std::exception&) {
    }
    std::fprintf(stderr, "Ferrow: %s\n", text.c_str());
    UsbX.Close();
    std::exit(1);
}

// The dialog asked to stop: acknowledge at once and end without a result.
[[noreturn]] void Cancelled() {
    RegWriteMakerInt(kSection, "Cancel", 0);
    Gate(TheKnobs.gateCancelled);
    UsbX.Close();
    std::exit(3);
}

bool CancelRequested(const Knobs& k) {
    if (k.ignoreCancel || RegReadMakerInt(kSection, "Cancel", 0) != 1) return false;
    if (k.failOnCancel) Fail("simulated failure while cancelling");
    return true;
}

// Makes this process the holder of the plain mailbox values: through the
// lock handed over by the starter, as the worker of a download still open,
// or by taking the lock here.
void TakeLock() {
    if (TheKnobs.untokened) {
        // A plain writer program knows nothing of locks: it writes the
        // values as it goes.
        Holding = true;
        return;
    }
    const char* handed = std::getenv("KL63_FERROW_LOCK_FD");
    if (handed && *handed && AdoptWriterLock(std::atoi(handed))) {
        Holding = true;
        return;
    }
    if (!RunToken.empty()) {
        // Started afresh for a download: the mark comes first, then the look
        // at the download; the dialog does the two the other way round.
        RegWriteMakerString(kSection, "Worker." + RunToken, platform::ProcessMark(::getpid()));
        Gate(TheKnobs.gateClaim);
        if (RegReadMakerString(kSection, "LockToken", "") != RunToken) Fail("the download has ended before its writer started");
        // The dialog emptied the values when it started the download and
        // has held them since: they are this worker's to write now.
        Holding = true;
        return;
    }
    // Kept open until the program ends: the lock goes with the last process.
    static TWriterLockFile lock;
    if (!lock.Acquire(kLockWaitMs)) {
        if (lock.TimedOut()) Fail("another download is in progress");
        Fail("cannot take the writer lock : " + lock.LastError());
    }
    Holding = true;
    RegWriteMakerInt(kSection, "ErrorCount", 0);
    RegWriteMakerString(kSection, "sErrMsg", "");
    RegWriteMakerString(kSection, "Result", "");
    RegWriteMakerInt(kSection, "Ready", 0);
}

// "0x" and the address in hexadecimal.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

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
    TheKnobs = ReadKnobs();
    const Knobs& knobs = TheKnobs;
    if (const char* token = std::getenv("KL63_FERROW_TOKEN")) RunToken = token;
    // The token names a mailbox value: anything but a short word of letters,
    // digits and dashes is no token of a download.
    if (RunToken.size() > 64 || RunToken.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos) {
        std::fprintf(stderr, "Ferrow: the download token is not valid and is left out\n");
        RunToken.clear();
    }
    if (knobs.launch && !std::getenv("KL63_FERROW_WORKER")) {
        // The worker gets the environment (the token with it), nothing else.
        ::setenv("KL63_FERROW_WORKER", "1", 1);
        std::string reason;
        std::vector<std::string> rest(argv + 1, argv + argc);
        if (platform::StartProcess(std::filesystem::read_symlink("/proc/self/exe").string(), rest, &reason) < 0) Fail("cannot start the worker : " + reason);
        return 0;
    }
    Gate(knobs.gateStart);
    TakeLock();
    Gate(knobs.gateLocked);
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
        const bool refused = knobs.failWriteBlock > 0 && at / kBlock + 1 == static_cast<uint32_t>(knobs.failWriteBlock);
        if (refused || !writer.StartWrite(at, n, rom.data() + at))
            Fail("write failed at " + Hex(at) + " : " + (refused ? std::string("simulated write failure") : UsbX.LastError));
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
    Report(0, "download completed");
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
