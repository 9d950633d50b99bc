#include "common/testutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testutil {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kl63test.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        hadOld_ = true;
        old_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

PrivateRegistry::PrivateRegistry() : env_("KL63_REGISTRY_ROOT", dir_.str().c_str()) {}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + p.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot create " + p.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::filesystem::path& p, const std::string& text) {
    WriteBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadText(const std::filesystem::path& p) {
    auto b = ReadBytes(p);
    return std::string(b.begin(), b.end());
}

std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (hi < 0) hi = v;
        else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    if (hi >= 0) throw std::runtime_error("odd number of hex digits");
    return out;
}

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> MonoWav(uint32_t rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> w;
    const uint32_t n = static_cast<uint32_t>(samples.size() * 2);
    for (char c : std::string("RIFF")) w.push_back(static_cast<uint8_t>(c));
    PutLe(w, 36 + n, 4);
    for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
    PutLe(w, 16, 4);
    PutLe(w, 1, 2); // PCM
    PutLe(w, 1, 2); // mono
    PutLe(w, rate, 4);
    PutLe(w, rate * 2, 4);
    PutLe(w, 2, 2);
    PutLe(w, 16, 2);
    for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
    PutLe(w, n, 4);
    for (int16_t s : samples) PutLe(w, static_cast<uint16_t>(s), 2);
    return w;
}

namespace {

std::filesystem::path GoldenFolder() {
#ifdef KL63_TEST_SOURCE_DIR
    return std::filesystem::path(KL63_TEST_SOURCE_DIR) / "tests" / "audio" / "golden";
#else
    return {};
#endif
}

} // namespace

std::filesystem::path GoldenClip() { return GoldenFolder() / "clip.wav"; }

std::vector<uint8_t> GoldenVoice(const std::string& extension) {
    return ReadBytes(GoldenFolder() / ("clip." + extension));
}

std::filesystem::path AppDir() {
#ifdef KL63_TEST_APP_DIR
    return KL63_TEST_APP_DIR;
#else
    return {};
#endif
}

namespace {

// Whether any process (this one included) has the pipe at path open, other
// than through the descriptor `ours`: a writer or reader it let through.
bool HeldByOthers(const std::filesystem::path& path, int ours) {
    struct stat pipe {};
    if (::stat(path.c_str(), &pipe) != 0) return false;
    std::error_code ec;
    const std::string self = std::to_string(::getpid());
    for (std::filesystem::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        for (std::filesystem::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            struct stat st {};
            if (::stat(fd->path().c_str(), &st) != 0 || st.st_dev != pipe.st_dev || st.st_ino != pipe.st_ino) continue;
            if (pid == self && fd->path().filename().string() == std::to_string(ours)) continue;
            return true;
        }
    }
    return false;
}

// Whether a thread of this process waits in a pipe's open for its other
// end: a reader whose open blocked is let through by the writer's open and
// may close the pipe before HeldByOthers looks, so it is seen here first.
bool ThreadWaitsAtAPipesOpen() {
    std::error_code ec;
    for (std::filesystem::directory_iterator task("/proc/self/task", ec), end; !ec && task != end; task.increment(ec)) {
        std::ifstream wchan(task->path() / "wchan");
        std::string where;
        if (std::getline(wchan, where) && where == "wait_for_partner") return true;
    }
    return false;
}

} // namespace

FifoWatchdog::FifoWatchdog(const std::filesystem::path& path, int boundMs) : path_(path) {
    made_ = ::mkfifo(path.c_str(), 0600) == 0;
    if (!made_) return;
    // A writer let through writes into a pipe whose reader may be gone by
    // then: that must fail its write, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, boundMs] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return done_; })) return;
        // Past the bound everything that waits at the pipe is let through,
        // until the test stops watching. A writer blocked in open() is let
        // through by a reader's open, and what it writes is read (and
        // counts as a rescue); a reader blocked in open() is let through by
        // a writer's open. One that opened without blocking is not waiting.
        const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        do {
            if (ThreadWaitsAtAPipesOpen()) rescued_ = true;
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            char buf[4096];
            while (reader >= 0) {
                const ssize_t n = ::read(reader, buf, sizeof buf);
                if (n <= 0) break;
                rescued_ = true;
            }
            if (HeldByOthers(path_, reader)) rescued_ = true;
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
        if (reader >= 0) ::close(reader);
    });
}

bool FifoWatchdog::Rescued() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return rescued_;
}

FifoWatchdog::~FifoWatchdog() { Rescued(); }

} // namespace testutil
