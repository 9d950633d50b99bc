#include "base/qmemfile.h"

bool TQMemFile::SetContent(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > 0xFFFFFFFFull) {
        LastError = "File too large : " + path_;
        return false;
    }
    content_ = bytes;
    size_ = static_cast<uint32_t>(bytes.size());
    inMemory_ = true;
    scrambled_ = false;
    modified_ = true;
    return true;
}

void TQMemFile::ScrambleBlock(uint8_t* data, size_t size, const uint8_t* keyBlock) {
    const size_t whole = size & ~static_cast<size_t>(3);
    for (size_t i = 0; i < whole; ++i) data[i] ^= keyBlock[i % 4096];
}

void TQMemFile::SetPath(const AnsiString& path) {
    path_ = path;
    const size_t slash = path.find_last_of('/');
    shortName_ = slash == AnsiString::npos ? path : path.substr(slash + 1);
}
