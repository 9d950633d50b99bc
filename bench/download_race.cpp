// Two copies press Download on one simulated writer, the second 0 to 20 ms
// after the first, round after round; a figure for the hand-off between
// downloads, not a test. Each copy is a process of its own running the
// download logic as the dialog does (a tick every 50 ms) with the real
// Writer/Ferrow of the build's program folder; each has a ROM of its own.
//
//   download_race [ROUNDS=100] [HOGS=0] [KNOBS0=- [KNOBS1=-]]
//
// HOGS busy processes run meanwhile. KNOBS0 and KNOBS1 are the writer
// program's test knobs (KL63_FERROW_TEST) of the two copies, "-" for none:
// "untokened" makes a copy's writer one that knows only the plain mailbox
// values, "launch" one that hands its work to a new process. Per round and copy it notes the outcome:
//   completed    "download completed" with the flash holding its ROM, or
//                being overwritten block by block by the other copy's
//                download that started after it (the writer verified it)
//   busy         told that another download is in progress
//   WRONG ROM    "download completed" while the flash holds another image
//   FAILED       any other failure (with its text)
// and at the end the counts. It exits non-zero when any round was WRONG ROM
// or FAILED.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/appnames.h"
#include "project/awproject.h"
#include "writer/progresslogic.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Closer : IProgressView {
    bool closed = false;
    void ViewSetCaption(const UnicodeString&) override {}
    void ViewSetPosition(int) override {}
    int ViewPosition() const override { return 0; }
    void ViewSetAbortEnabled(bool) override {}
    void ViewSetTimerEnabled(bool) override {}
    void ViewBringToFront() override {}
    void ViewClose(int) override { closed = true; }
    void ViewProcessEvents() override {}
};

// Whether the flash is own, or own being overwritten from its start by other.
bool OwnOrOverwritten(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& own,
                      const std::vector<uint8_t>& other) {
    if (flash == own) return true;
    if (flash.size() != own.size()) return false;
    size_t k = 0;
    while (k < flash.size() && flash[k] == other[k]) ++k;
    for (size_t i = k; i < flash.size(); ++i)
        if (flash[i] != own[i]) return false;
    return k < flash.size(); // the whole of other: this copy cannot tell
}

// One copy's download; the verdict goes to the file named out.
int Copy(const fs::path& work, int self, int delayMs, const std::string& knobs, const fs::path& out) {
    if (knobs != "-") ::setenv("KL63_FERROW_TEST", knobs.c_str(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const std::vector<uint8_t> own = Read(work / (std::to_string(self) + ".rom"));
    const std::vector<uint8_t> other = Read(work / (std::to_string(1 - self) + ".rom"));
    Closer view;
    TProgressLogic logic;
    logic.UseView(&view);
    logic.RomFile = (work / (std::to_string(self) + ".rom")).string();
    logic.FormShow();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string verdict;
    while (!view.closed) {
        if (std::chrono::steady_clock::now() > end) {
            verdict = "FAILED no end within two minutes";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logic.TimerTimer();
    }
    if (verdict.empty()) {
        if (logic.Success) {
            verdict = OwnOrOverwritten(Read(work / "flash.bin"), own, other) ? "completed" : "WRONG ROM";
        } else if (logic.ErrorText.rfind("another download is in progress", 0) == 0) {
            verdict = "busy";
        } else {
            verdict = "FAILED " + logic.ErrorText;
        }
    }
    std::ofstream(out) << verdict;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    const int hogs = argc > 2 ? std::atoi(argv[2]) : 0;
    const std::string knobs[2] = {argc > 3 ? argv[3] : "-", argc > 4 ? argv[4] : "-"};
    char pattern[] = "/tmp/kl63race.XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    const fs::path work = pattern;
    AppDir = KL63_BENCH_APP_DIR "/";
    Project.PartNo = "Q7TR41K";
    ::setenv("KL63_REGISTRY_ROOT", (work / "registry").c_str(), 1);
    std::ofstream(work / "devices.txt") << "corvex_v2_0001 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13 | "
                                        << (work / "flash.bin").string() << "\n";
    ::setenv("KL63_SIUSB_DEVICES", (work / "devices.txt").c_str(), 1);
    for (int n = 0; n < 2; ++n) {
        std::vector<uint8_t> rom(0x10000);
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * (n ? 7 : 13) + n + (i >> 9));
        std::ofstream(work / (std::to_string(n) + ".rom"), std::ios::binary)
            .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    }
    std::vector<pid_t> busy;
    for (int i = 0; i < hogs; ++i) {
        const pid_t p = ::fork();
        if (p == 0) {
            ::setpgid(0, 0);
            volatile unsigned long x = 0;
            for (;;) x = x + 1;
        }
        busy.push_back(p);
    }
    std::mt19937 random(std::random_device{}());
    int completed = 0, refused = 0, wrong = 0, failed = 0;
    for (int round = 1; round <= rounds; ++round) {
        const int second = static_cast<int>(random() % 21);
        pid_t pids[2];
        for (int c = 0; c < 2; ++c) {
            pids[c] = ::fork();
            if (pids[c] == 0) ::_exit(Copy(work, c, c == 0 ? 0 : second, knobs[c], work / ("out" + std::to_string(c))));
        }
        for (pid_t p : pids) ::waitpid(p, nullptr, 0);
        std::printf("round %3d, second press after %2d ms:", round, second);
        for (int c = 0; c < 2; ++c) {
            std::ifstream in(work / ("out" + std::to_string(c)));
            std::string verdict((std::istreambuf_iterator<char>(in)), {});
            std::printf("  %s", verdict.c_str());
            if (verdict == "completed") ++completed;
            else if (verdict == "busy") ++refused;
            else if (verdict == "WRONG ROM") ++wrong;
            else ++failed;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (pid_t p : busy) ::kill(p, SIGKILL);
    for (pid_t p : busy) ::waitpid(p, nullptr, 0);
    std::printf("%d rounds, %d busy processes, writers %s and %s: %d completed, %d told another download is in progress, "
                "%d WRONG ROM, %d FAILED\n",
                rounds, hogs, knobs[0] == "-" ? "tokened" : knobs[0].c_str(), knobs[1] == "-" ? "tokened" : knobs[1].c_str(),
                completed, refused, wrong, failed);
    fs::remove_all(work);
    return wrong + failed == 0 ? 0 : 1;
}
