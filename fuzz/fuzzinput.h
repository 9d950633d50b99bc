#pragma once
// Most readers take a path, not a buffer: each input is written to a file in
// a private folder that lives as long as the process. The folder is created
// once and removed at exit, so a fuzzing run leaves nothing behind.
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
        std::filesystem::path root = base && *base ? base : "/tmp";
        path_ = root / ("kl63fuzz." + std::to_string(::getpid()));
        std::error_code ec;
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
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

} // namespace fuzzinput
