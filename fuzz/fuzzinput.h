#pragma once
// Most readers take a path, not a buffer: each input is written to a file in
// a private folder that lives as long as the process. The folder is created
// once and removed at exit, so a fuzzing run leaves nothing behind. It lies
// in memory (/dev/shm) when it can: rewriting a disk file thousands of times a
// second makes the file system, not the reader, the bottleneck.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzinput {

class TInputFolder {
public:
    TInputFolder() {
        const char* base = std::getenv("TMPDIR");
        std::error_code ec;
        std::filesystem::path root = base && *base ? base
                                     : std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                         ? "/dev/shm"
                                         : "/tmp";
        path_ = root / ("kl63fuzz." + std::to_string(::getpid()));
        std::filesystem::create_directories(path_, ec);
        if (ec) {
            std::fprintf(stderr, "cannot create %s\n", path_.c_str());
            std::abort();
        }
    }
    ~TInputFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& Folder() {
    static TInputFolder folder;
    return folder.path();
}

// Writes the input to the named file in the private folder and returns its
// path; a failed write aborts, since every later finding would be noise.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    std::string path = (Folder() / name).string();
    // A fresh file each time: a file truncated and rewritten in place may be
    // flushed to disk on close.
    std::remove(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

} // namespace fuzzinput
