#include "base/fileversion.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kl63_version.h"

namespace {

constexpr uint32_t kNoteType = 1;
constexpr char kNoteName[] = "kL63";

struct VersionNote {
    uint32_t namesz;
    uint32_t descsz;
    uint32_t type;
    char name[8];
    uint32_t desc[4];
};

// Every executable that links this unit carries its version in this note.
[[gnu::used, gnu::section(".note.kl63.version"), gnu::aligned(4)]] const VersionNote kVersionNote = {
    sizeof(kNoteName), 16, kNoteType, "kL63", {KL63_VERSION_MAJOR, KL63_VERSION_MINOR, KL63_VERSION_PATCH, KL63_VERSION_TWEAK}};

// Section contents larger than this are not version notes; refusing them keeps
// a hostile file from making us allocate much.
constexpr uint64_t kMaxNoteSection = 1u << 20;

class ElfFile {
public:
    explicit ElfFile(const std::string& path) : in_(path, std::ios::binary) {
        struct stat st {};
        if (in_ && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    }

    bool Read(uint64_t offset, void* dest, uint64_t n) {
        if (offset > size_ || n > size_ - offset) return false;
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(dest), static_cast<std::streamsize>(n));
        return static_cast<uint64_t>(in_.gcount()) == n;
    }

    // The four version numbers of our note, when the file is an ELF file that has one.
    bool FindVersion(uint32_t version[4]) {
        unsigned char ident[EI_NIDENT];
        if (!Read(0, ident, EI_NIDENT) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
        if (ident[EI_DATA] != ELFDATA2LSB) return false;
        if (ident[EI_CLASS] == ELFCLASS64) return Scan<Elf64_Ehdr, Elf64_Shdr>(version);
        if (ident[EI_CLASS] == ELFCLASS32) return Scan<Elf32_Ehdr, Elf32_Shdr>(version);
        return false;
    }

private:
    template <class Ehdr, class Shdr>
    bool Scan(uint32_t version[4]) {
        Ehdr eh;
        if (!Read(0, &eh, sizeof eh) || eh.e_shentsize < sizeof(Shdr)) return false;
        for (uint32_t i = 0; i < eh.e_shnum; ++i) {
            Shdr sh;
            if (!Read(eh.e_shoff + uint64_t(i) * eh.e_shentsize, &sh, sizeof sh)) return false;
            if (sh.sh_type != SHT_NOTE || sh.sh_size > kMaxNoteSection) continue;
            std::vector<unsigned char> data(static_cast<size_t>(sh.sh_size));
            if (!Read(sh.sh_offset, data.data(), data.size())) continue;
            if (ScanNotes(data, version)) return true;
        }
        return false;
    }

    static bool ScanNotes(const std::vector<unsigned char>& data, uint32_t version[4]) {
        size_t pos = 0;
        auto pad = [](uint64_t n) { return (n + 3) & ~uint64_t(3); };
        while (data.size() - pos >= 12) {
            uint32_t hdr[3];
            std::memcpy(hdr, data.data() + pos, 12);
            pos += 12;
            uint64_t nameLen = pad(hdr[0]), descLen = pad(hdr[1]);
            if (nameLen > data.size() - pos || descLen > data.size() - pos - nameLen) return false;
            const unsigned char* name = data.data() + pos;
            const unsigned char* desc = name + nameLen;
            if (hdr[2] == kNoteType && hdr[0] == sizeof(kNoteName) && hdr[1] == 16 &&
                std::memcmp(name, kNoteName, sizeof(kNoteName)) == 0) {
                std::memcpy(version, desc, 16);
                return true;
            }
            pos += nameLen + descLen;
        }
        return false;
    }

    std::ifstream in_;
    uint64_t size_ = 0;
};

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

} // namespace

bool GetFixedFileInfo(const UnicodeString& path, TFixedFileInfo& info) {
    if (path.empty()) return false;
    uint32_t v[4] = {};
    bool found = ElfFile(path).FindVersion(v);
    if (!found && SameFile(path, "/proc/self/exe")) {
        // Our own file always has a version, even if a tool stripped the note.
        const uint32_t own[4] = {KL63_VERSION_MAJOR, KL63_VERSION_MINOR, KL63_VERSION_PATCH, KL63_VERSION_TWEAK};
        std::memcpy(v, own, sizeof v);
        found = true;
    }
    if (!found) return false;
    info = TFixedFileInfo{};
    info.dwSignature = 0xFEEF04BD;
    info.dwStrucVersion = 0x00010000;
    info.dwFileVersionMS = (v[0] & 0xFFFF) << 16 | (v[1] & 0xFFFF);
    info.dwFileVersionLS = (v[2] & 0xFFFF) << 16 | (v[3] & 0xFFFF);
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwProductVersionLS = info.dwFileVersionLS;
    return true;
}

UnicodeString GetFileVersionString(const UnicodeString& path) {
    TFixedFileInfo info;
    if (!GetFixedFileInfo(path, info)) return "0.0.0.0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", int(info.dwFileVersionMS >> 16), int(info.dwFileVersionMS & 0xFFFF),
                  int(info.dwFileVersionLS >> 16), int(info.dwFileVersionLS & 0xFFFF));
    return buf;
}
