#include "base/qmemdisk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/textutil.h"
#include "base/utilities.h"

namespace fs = std::filesystem;

namespace {

// The key word the writer masks the header fields with.
constexpr uint32_t kWriterKeyIndex = 0x135;
constexpr uint32_t kKeyWords = 1024;
constexpr size_t kNameBytes = 512;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;
const char kSignature[] = "FDV5 ";
const char kFileListRecordName[] = "FileList";

std::mt19937_64& Random() {
    static std::mt19937_64 engine{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
    return engine;
}

uint32_t GetLE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutLE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

std::string SysError() { return std::strerror(errno); }

// Paths are stored with "\" between folders and held with "/".
AnsiString ToStored(AnsiString path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
AnsiString FromStored(AnsiString path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A record with its fields masked (masked) or plain, as the directory holds it.
void EncodeRecord(uint8_t* out, uint32_t mask, uint32_t position, uint32_t size, const AnsiString& name,
                  bool masked) {
    std::memset(out, 0, TQMemFile::RecordSize);
    const uint32_t m = masked ? mask : 0;
    PutLE(out, mask);
    PutLE(out + 4, position ^ m);
    PutLE(out + 8, size ^ m);
    std::memcpy(out + 12, name.data(), std::min(name.size(), kNameBytes - 1));
    for (size_t w = 0; w < kNameBytes / 4; ++w) PutLE(out + 12 + 4 * w, GetLE(out + 12 + 4 * w) ^ m);
}

bool WriteAll(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

bool MatchWildcard(const AnsiString& pattern, const AnsiString& name) {
    // Bottom-up over (pattern position i, name position j), so no pattern can
    // make the match take exponential time. next holds row i + 1.
    const size_t m = pattern.size(), n = name.size();
    const auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    std::vector<char> next(n + 1), cur(n + 1);
    for (size_t i = m + 1; i-- > 0;) {
        for (size_t j = n + 1; j-- > 0;) {
            bool r;
            if (j == n)
                r = (i == m) || (pattern[i] == '*' && i + 1 == m);
            else if (i == m)
                r = false;
            else if (pattern[i] == '*')
                r = next[j] || cur[j + 1];
            else if (pattern[i] == '?' || fold(pattern[i]) == fold(name[j]))
                r = next[j + 1];
            else
                r = false;
            cur[j] = r;
        }
        std::swap(cur, next);
    }
    return next[0];
}

TQMemDisk::TQMemDisk(const UnicodeString& name, bool folderMode)
    : keyBlock_(KeyBlockSize), header_(HeaderSize), name_(name), folderMode_(folderMode) {
    for (auto& b : keyBlock_) b = static_cast<uint8_t>(Random()());
}

TQMemDisk::~TQMemDisk() { CloseContainer(); }

bool TQMemDisk::Fail(const UnicodeString& text) {
    LastError = text;
    return false;
}

void TQMemDisk::CloseContainer() {
    if (fd_ >= 0) ::close(fd_); // releases the lock as well
    fd_ = -1;
    containerSize_ = 0;
    validContainer_ = false;
    usedEnd_ = HeaderSize;
}

uint32_t TQMemDisk::NewMask() {
    return static_cast<uint32_t>(Random()() % 0x7FFFFFFFull) + 1;
}

TQMemFile* TQMemDisk::GetFile(int index) const {
    if (index < 0 || index >= GetFileCount()) return nullptr;
    return files_[static_cast<size_t>(index)].get();
}

TQMemFile* TQMemDisk::AddFile(const AnsiString& path) {
    if (path.empty()) return Fail("Empty file name !"), nullptr;
    if (path.find_first_of(AnsiString("\r\n\0", 3)) != AnsiString::npos)
        return Fail("Invalid file name : " + path), nullptr;
    const AnsiString stored = ToStored(path);
    if (stored.size() > static_cast<size_t>(TQMemFile::MaxRecordName))
        return Fail("File name too long : " + path), nullptr;
    for (const auto& f : files_)
        if (f->path_ == FromStored(stored)) return Fail("File already exists : " + path), nullptr;
    auto file = std::make_unique<TQMemFile>();
    file->SetPath(FromStored(stored));
    file->recordName_ = stored;
    file->inMemory_ = true;
    file->modified_ = true;
    files_.push_back(std::move(file));
    return files_.back().get();
}

bool TQMemDisk::Open(const UnicodeString& path, const UnicodeString& mode) {
    if (opened_) Close();
    files_.clear();
    CloseContainer();
    LastError.clear();
    const std::string m = textutil::LowerCase(mode);
    read_ = m.find('r') != std::string::npos;
    write_ = m.find('w') != std::string::npos;
    create_ = m.find('c') != std::string::npos;
    name_ = path;

    std::error_code ec;
    if (folderMode_) {
        if (fs::is_directory(path, ec) || (create_ && fs::create_directories(path, ec))) {
            opened_ = true;
            return true;
        }
        name_.clear();
        return Fail("Folder not found : " + path);
    }
    const fs::file_status st = fs::status(path, ec);
    if (fs::exists(st)) {
        if (!fs::is_regular_file(st)) {
            name_.clear();
            return Fail("Not a container file : " + path);
        }
        if (LoadFromFile()) return true;
        files_.clear();
        CloseContainer();
        name_.clear();
        return false;
    }
    if (create_) {
        opened_ = true;
        return true;
    }
    name_.clear();
    return Fail("File not found : " + path);
}

bool TQMemDisk::ReadAt(uint64_t position, void* buffer, size_t size) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        position += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads and unmasks the record at position; its content must lie inside the
// container.
bool TQMemDisk::ReadRecord(uint64_t position, TQMemFile& file) {
    if (position < static_cast<uint64_t>(HeaderSize) || position + TQMemFile::RecordSize > containerSize_)
        return Fail("Damaged container : entry offset out of range !");
    uint8_t rec[TQMemFile::RecordSize];
    if (!ReadAt(position, rec, sizeof rec)) return Fail("Cannot read container : " + name_);
    const uint32_t mask = GetLE(rec);
    const uint32_t storedPosition = GetLE(rec + 4) ^ mask;
    const uint32_t size = GetLE(rec + 8) ^ mask;
    if (storedPosition != position) return Fail("Damaged container : entry record does not match its place !");
    if (size > containerSize_ - position - TQMemFile::RecordSize)
        return Fail("Damaged container : entry size out of range !");
    for (size_t w = 0; w < kNameBytes / 4; ++w) PutLE(rec + 12 + 4 * w, GetLE(rec + 12 + 4 * w) ^ mask);
    const char* name = reinterpret_cast<const char*>(rec + 12);
    file.recordName_.assign(name, strnlen(name, kNameBytes));
    file.mask_ = mask;
    file.position_ = storedPosition;
    file.size_ = size;
    file.loaded_ = true;
    file.inMemory_ = false;
    file.content_.clear();
    file.scrambled_ = false;
    file.modified_ = false;
    return true;
}

bool TQMemDisk::LoadFromFile() {
    const bool readWrite = write_ || create_;
    // Non-blocking so that a special file put in its place cannot hang the open.
    fd_ = ::open(name_.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return Fail("Cannot open file : " + name_ + " (" + SysError() + ")");
    // Others may read while we hold the file, but not write to it.
    if (::flock(fd_, (readWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return Fail("File is in use : " + name_);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Fail("Cannot read container : " + name_);
    containerSize_ = static_cast<uint64_t>(st.st_size);

    std::fill(header_.begin(), header_.end(), 0);
    const size_t headerBytes = static_cast<size_t>(std::min<uint64_t>(containerSize_, HeaderSize));
    if (!ReadAt(0, header_.data(), headerBytes)) return Fail("Cannot read container : " + name_);
    const char* sig = reinterpret_cast<const char*>(header_.data());
    if (std::string(sig, strnlen(sig, 32)) != kSignature) {
        if (readWrite) { // a new container replaces this file when saved
            opened_ = true;
            return true;
        }
        return Fail("Unknown File Format !");
    }
    if (containerSize_ < static_cast<uint64_t>(HeaderSize)) return Fail("Damaged container : header is truncated !");

    const uint32_t keyIndex = GetLE(&header_[4132]);
    if (keyIndex >= kKeyWords) return Fail("Damaged container : key index out of range !");
    std::copy(header_.begin() + 32, header_.begin() + 32 + KeyBlockSize, keyBlock_.begin());
    const uint32_t key = GetLE(&keyBlock_[4 * keyIndex]);
    const uint64_t count = GetLE(&header_[4140]) ^ key;
    const uint64_t dirOffset = GetLE(&header_[4144]) ^ key;
    const uint64_t listOffset = GetLE(&header_[4148]) ^ key;
    const uint64_t dirSize = count * TQMemFile::RecordSize;
    if (dirOffset < static_cast<uint64_t>(HeaderSize) || dirOffset > containerSize_ ||
        dirSize > containerSize_ - dirOffset)
        return Fail("Damaged container : directory out of range !");

    TQMemFile list;
    if (!ReadRecord(listOffset, list)) return false;
    if (!LoadContent(&list)) return Fail(list.LastError);
    TQMemFile::ScrambleBlock(list.content_.data(), list.content_.size(), keyBlock_.data());
    const std::vector<std::string> paths =
        textutil::SplitTextLines(std::string_view(reinterpret_cast<const char*>(list.content_.data()), list.content_.size()));
    if (paths.size() < count) return Fail("Damaged container : file list is shorter than the directory !");

    std::vector<uint8_t> dir(static_cast<size_t>(dirSize));
    if (!ReadAt(dirOffset, dir.data(), dir.size())) return Fail("Cannot read container : " + name_);
    TQMemFile::ScrambleBlock(dir.data(), dir.size(), keyBlock_.data());

    usedEnd_ = std::max<uint64_t>({static_cast<uint64_t>(HeaderSize), dirOffset + dirSize,
                                   listOffset + TQMemFile::RecordSize + list.size_});
    for (size_t i = 0; i < count; ++i) {
        auto file = std::make_unique<TQMemFile>();
        if (!ReadRecord(GetLE(&dir[i * TQMemFile::RecordSize + 4]), *file)) return false;
        file->SetPath(FromStored(paths[i]));
        usedEnd_ = std::max<uint64_t>(usedEnd_, uint64_t{file->position_} + TQMemFile::RecordSize + file->size_);
        files_.push_back(std::move(file));
    }
    // Entries may not share bytes: otherwise a small file listing one large
    // entry many times would make reading its files take many times its size.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(files_.size());
    for (const auto& f : files_)
        spans.emplace_back(f->position_, uint64_t{f->position_} + TQMemFile::RecordSize + f->size_);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return Fail("Damaged container : entries overlap !");
    validContainer_ = true;
    opened_ = true;
    return true;
}

bool TQMemDisk::LoadContent(TQMemFile* file) {
    if (file->inMemory_) return true;
    if (!file->loaded_ || fd_ < 0 || uint64_t{file->position_} + TQMemFile::RecordSize + file->size_ > containerSize_) {
        file->LastError = "No content for : " + file->path_;
        return Fail(file->LastError);
    }
    std::vector<uint8_t> bytes(file->size_);
    if (!ReadAt(uint64_t{file->position_} + TQMemFile::RecordSize, bytes.data(), bytes.size())) {
        file->LastError = "Cannot read container : " + name_;
        return Fail(file->LastError);
    }
    file->content_ = std::move(bytes);
    file->inMemory_ = true;
    file->scrambled_ = true;
    return true;
}

bool TQMemDisk::PrepareRead(TQMemFile* file) {
    if (!file || !LoadContent(file)) return false;
    if (file->scrambled_) {
        TQMemFile::ScrambleBlock(file->content_.data(), file->content_.size(), keyBlock_.data());
        file->scrambled_ = false;
    }
    return true;
}

bool TQMemDisk::PrepareWrite(TQMemFile* file) {
    if (!file || !LoadContent(file)) return false;
    if (!file->scrambled_) {
        TQMemFile::ScrambleBlock(file->content_.data(), file->content_.size(), keyBlock_.data());
        file->scrambled_ = true;
    }
    return true;
}

// Writes the files (all of them, or in place only the new and modified ones)
// from start on, then the directory, the file list and last the header.
bool TQMemDisk::WriteTail(int fd, uint64_t start, bool inPlace, std::vector<uint32_t>& positions,
                          std::vector<uint32_t>& masks, uint64_t& end) {
    const size_t count = files_.size();
    positions.assign(count, 0);
    masks.assign(count, 0);
    uint64_t offset = start;
    uint8_t rec[TQMemFile::RecordSize];
    const auto tooLarge = [&] { return Fail("Container too large : " + name_); };
    const auto writeError = [&] { return Fail("Cannot write container : " + name_ + " (" + SysError() + ")"); };

    for (size_t i = 0; i < count; ++i) {
        TQMemFile& f = *files_[i];
        if (inPlace && f.loaded_ && !f.modified_) {
            positions[i] = f.position_;
            masks[i] = f.mask_;
            continue;
        }
        if (!f.scrambled_) return Fail("Cannot save a plain file : " + f.path_); // never stored plain
        if (offset + TQMemFile::RecordSize + f.content_.size() > kMaxOffset) return tooLarge();
        masks[i] = NewMask();
        positions[i] = static_cast<uint32_t>(offset);
        EncodeRecord(rec, masks[i], positions[i], static_cast<uint32_t>(f.content_.size()), f.recordName_, true);
        if (!WriteAll(fd, rec, sizeof rec, offset) ||
            !WriteAll(fd, f.content_.data(), f.content_.size(), offset + TQMemFile::RecordSize))
            return writeError();
        offset += TQMemFile::RecordSize + f.content_.size();
    }

    std::vector<uint8_t> dir(count * TQMemFile::RecordSize);
    for (size_t i = 0; i < count; ++i)
        EncodeRecord(&dir[i * TQMemFile::RecordSize], masks[i], positions[i], files_[i]->size_, files_[i]->recordName_,
                     false);
    TQMemFile::ScrambleBlock(dir.data(), dir.size(), keyBlock_.data());
    const uint64_t dirOffset = offset;
    if (dirOffset + dir.size() > kMaxOffset) return tooLarge();
    if (!WriteAll(fd, dir.data(), dir.size(), dirOffset)) return writeError();
    offset += dir.size();

    std::string text;
    for (const auto& f : files_) text += ToStored(f->path_) + "\r\n";
    std::vector<uint8_t> list(text.begin(), text.end());
    TQMemFile::ScrambleBlock(list.data(), list.size(), keyBlock_.data());
    const uint64_t listOffset = offset;
    if (listOffset + TQMemFile::RecordSize + list.size() > kMaxOffset) return tooLarge();
    EncodeRecord(rec, NewMask(), static_cast<uint32_t>(listOffset), static_cast<uint32_t>(list.size()),
                 kFileListRecordName, true);
    if (!WriteAll(fd, rec, sizeof rec, listOffset) ||
        !WriteAll(fd, list.data(), list.size(), listOffset + TQMemFile::RecordSize))
        return writeError();
    offset += TQMemFile::RecordSize + list.size();

    std::vector<uint8_t> header(HeaderSize, 0);
    std::memcpy(header.data(), kSignature, sizeof kSignature); // with its NUL
    std::copy(keyBlock_.begin(), keyBlock_.end(), header.begin() + 32);
    const uint32_t key = GetLE(&keyBlock_[4 * kWriterKeyIndex]);
    PutLE(&header[4132], kWriterKeyIndex);
    PutLE(&header[4136], FormatNumber);
    PutLE(&header[4140], static_cast<uint32_t>(count) ^ key);
    PutLE(&header[4144], static_cast<uint32_t>(dirOffset) ^ key);
    PutLE(&header[4148], static_cast<uint32_t>(listOffset) ^ key);
    if (::fsync(fd) != 0 || !WriteAll(fd, header.data(), header.size(), 0) || ::fsync(fd) != 0) return writeError();
    header_ = std::move(header);
    end = offset;
    return true;
}

void TQMemDisk::Adopt(const std::vector<uint32_t>& positions, const std::vector<uint32_t>& masks) {
    for (size_t i = 0; i < files_.size(); ++i) {
        TQMemFile& f = *files_[i];
        f.position_ = positions[i];
        f.mask_ = masks[i];
        f.loaded_ = true;
        f.modified_ = false;
    }
}

bool TQMemDisk::WriteNew(const UnicodeString& path) {
    for (const auto& f : files_)
        if (!PrepareWrite(f.get())) return false;
    // Written beside the target and renamed over it, so a failed save never
    // leaves a half-written container in its place. A link at path stays a
    // link: the file it points to is replaced, keeping its mode.
    const std::string target = SaveTargetOf(path);
    const std::string refusal = SaveTargetRefusal(path, target);
    if (!refusal.empty()) return Fail("Cannot create file : " + path + " (" + refusal + ")");
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = SaveTempName(target, attempt);
        fd = CreateSaveTempFile(temp, target);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Fail("Cannot create file : " + path + " (" + SysError() + ")");
    const bool becomesOurs = path == name_;
    // The new container is ours from before it takes the name, so nobody
    // can open it for writing in between.
    if (becomesOurs) (void)::flock(fd, LOCK_EX | LOCK_NB);
    std::vector<uint32_t> positions, masks;
    uint64_t end = 0;
    const UnicodeString name = name_;
    name_ = path; // for the error texts
    bool ok = WriteTail(fd, HeaderSize, false, positions, masks, end);
    name_ = name;
    int err = 0;
    if (ok && (err = CommitSaveTempFile(temp, target)) != 0) {
        errno = err;
        ok = Fail("Cannot create file : " + path + " (" + SysError() + ")");
    }
    if (ok) RemoveStaleSaveTemps(target); // those of saves that were killed
    if (!ok || !becomesOurs) {
        if (::close(fd) != 0 && ok) ok = Fail("Cannot write container : " + path + " (" + SysError() + ")");
        if (!ok) ::unlink(temp.c_str());
        return ok;
    }

    // The new file is now this disk's container.
    CloseContainer();
    Adopt(positions, masks);
    fd_ = fd;
    containerSize_ = end;
    usedEnd_ = end;
    validContainer_ = true;
    return true;
}

bool TQMemDisk::WriteInPlace() {
    // Appending leaves the space of replaced contents unused. Once that
    // would make the file more than twice what it holds, a compact file
    // replaces it instead, so saving again and again cannot grow it without
    // bound.
    uint64_t live = HeaderSize, appended = 0;
    for (const auto& f : files_) {
        const uint64_t entry = TQMemFile::RecordSize + (f->inMemory_ ? f->content_.size() : f->size_);
        live += entry + TQMemFile::RecordSize;
        if (f->modified_ || !f->loaded_) appended += entry;
    }
    if (usedEnd_ + appended + (live - HeaderSize) > 2 * live) return WriteNew(name_);
    for (const auto& f : files_)
        if ((f->modified_ || !f->loaded_) && !PrepareWrite(f.get())) return false;
    std::vector<uint32_t> positions, masks;
    uint64_t end = 0;
    if (!WriteTail(fd_, usedEnd_, true, positions, masks, end)) return false;
    Adopt(positions, masks);
    containerSize_ = std::max(containerSize_, end);
    usedEnd_ = end;
    return true;
}

bool TQMemDisk::WriteFolder(const UnicodeString& folder) {
    if (folder.empty()) return Fail("No folder name !");
    for (const auto& f : files_) {
        const fs::path rel(f->path_);
        bool safe = !f->path_.empty() && rel.is_relative();
        for (const auto& part : rel)
            if (part == ".." || part == "." || part.empty()) safe = false;
        if (!safe) return Fail("Invalid file name : " + f->path_);
        if (!PrepareRead(f.get())) return false;
        const fs::path target = fs::path(folder) / rel;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        UnicodeString why;
        const std::string bytes(reinterpret_cast<const char*>(f->content_.data()), f->content_.size());
        if (const int err = WriteFileAtomically(target.string(), bytes, &why); err != 0)
            return Fail(WriteFailureText(target.string(), err, why));
    }
    return true;
}

bool TQMemDisk::SaveToFile(const UnicodeString& path) {
    if (folderMode_) return WriteFolder(path.empty() ? name_ : path);
    if (!write_) return Fail("Not opened for writing : " + name_);
    const UnicodeString target = path.empty() ? name_ : path;
    if (target.empty()) return Fail("No file name !");
    if (target == name_ && fd_ >= 0 && validContainer_) return WriteInPlace();
    return WriteNew(target);
}

bool TQMemDisk::Close() {
    bool ok = true;
    if (opened_ && !folderMode_ && write_) ok = SaveToFile("");
    CloseContainer();
    files_.clear();
    name_.clear();
    opened_ = false;
    read_ = write_ = create_ = false;
    return ok;
}

int TQMemDisk::GetFileList(const AnsiString& pattern, std::vector<UnicodeString>& list, int attribute) {
    list.clear();
    if (folderMode_) return FindFiles(name_ + "/*.*", list, attribute);
    if (attribute != FolderAttribute) {
        for (const auto& f : files_)
            if (MatchWildcard(pattern, f->path_)) list.push_back(f->path_);
        return static_cast<int>(list.size());
    }
    // The folders directly under the prefix; an empty prefix gives the top ones.
    AnsiString prefix = textutil::LowerCase(pattern);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (const auto& f : files_) {
        const AnsiString lower = textutil::LowerCase(f->path_);
        if (lower.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t slash = lower.find('/', prefix.size());
        if (slash == AnsiString::npos) continue;
        const AnsiString folder = f->path_.substr(0, slash + 1);
        if (std::none_of(list.begin(), list.end(), [&](const UnicodeString& s) { return textutil::SameText(s, folder); }))
            list.push_back(folder);
    }
    return static_cast<int>(list.size());
}
