#include "base/largefile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "base/exception.h"
#include "base/trace.h"
#include "base/utilities.h"

namespace fs = std::filesystem;

AnsiString TmpFolder;

void AdviseLargePages(const void* Data, size_t Bytes) {
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(Data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string OpenErrorText(const AnsiString& name, const std::string& reason) {
    return "Cannot open file \"" + name + "\". " + reason;
}

// The failure of the private copy, not of the file it copies: the user must
// learn which folder is full or refuses writing.
std::string CopyErrorText(const AnsiString& copy, const std::string& reason) {
    return copy.empty() ? reason : "Cannot write file \"" + copy + "\". " + reason;
}

// A private copy that could not be made: a folder that cannot be made names
// itself; else the folder the copy could not be made in is named.
std::string CreateErrorText(const AnsiString& name, const std::string& reason) {
    if (reason.rfind("The temporary folder", 0) == 0 || TmpFolder.empty()) return OpenErrorText(name, reason);
    return "Cannot create a file in \"" + TmpFolder + "\". " + reason;
}

// Failures that only the writing side of a copy gives.
bool IsWriteError(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS; }

// Reads the whole regular file behind fd (at most limit bytes) into out.
// Returns an empty text on success, else the reason. The room is taken once
// from the file's size, and every byte is placed there once: a small
// buffer that stays in the cache takes each read first, so the large one
// is never filled with zeros only to be overwritten.
std::string ReadAllFd(int fd, int64_t limit, std::vector<uint8_t>& out) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return ErrnoText(errno);
    if (!S_ISREG(st.st_mode)) return "It is not a regular file.";
    if (st.st_size > limit) return "The file is too large.";
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    AdviseLargePages(out.data(), out.capacity());
    constexpr size_t kPiece = size_t(1) << 18;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kPiece]);
    for (;;) {
        ssize_t n = ::read(fd, buf.get(), kPiece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoText(errno);
        }
        if (n == 0) break;
        if (static_cast<int64_t>(out.size()) + n > limit) return "The file is too large.";
        out.insert(out.end(), buf.get(), buf.get() + n);
    }
    return {};
}

// Copies the rest of in to out inside the system. False with an empty
// reason when the system cannot copy between these two files and nothing
// was copied (the caller then copies itself); false with the reason on a
// failure.
bool CopyByTheSystem(int in, int out, int64_t limit, std::string& why, int& err) {
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (total == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                               errno == EBADF || errno == EPERM))
                return false;
            err = errno;
            why = ErrnoText(err);
            return false;
        }
        if (n == 0) return true;
        total += n;
        if (total > limit) {
            why = "The file is too large.";
            return false;
        }
    }
}

bool WriteAllFd(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Opens a file for reading without blocking on special files (a FIFO would
// otherwise wait for a writer forever).
int OpenForReading(const AnsiString& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

AnsiString ComputeTmpFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return (exe.parent_path() / "SYS" / ("TMP." + exe.stem().string())).string() + "/";
}

} // namespace

// ---- TMemoryStream ----

TMemoryStream::~TMemoryStream() { Unmap(); }

void TMemoryStream::Unmap() {
    if (FMapBase) ::munmap(FMapBase, FMapLength);
    FMapBase = nullptr;
    FMapLength = 0;
    FMapped = nullptr;
    FMappedSize = 0;
}

void TMemoryStream::Own() {
    if (!FMapBase) return;
    std::vector<uint8_t> bytes(FMapped, FMapped + FMappedSize);
    Unmap();
    FData = std::move(bytes);
    FStart = 0;
}

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
    if (Count <= 0 || FPosition < 0) return 0;
    int64_t size = GetSize();
    if (FPosition >= size) return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, size - FPosition));
    std::memcpy(Buffer, View() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
    if (Count <= 0 || FPosition < 0) return 0;
    if (FPosition > MaxSize - Count)
        throw Exception("invalid stream size : " + std::to_string(FPosition) + " + " + std::to_string(Count));
    Own();
    if (FPosition > GetSize()) SetSize64(FPosition);
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const int64_t inside = std::min<int64_t>(Count, GetSize() - FPosition);
    if (inside > 0) std::memcpy(FData.data() + FStart + FPosition, p, static_cast<size_t>(inside));
    // What lies beyond the end is appended: placed once, not first
    // filled with zeros.
    if (inside < Count) FData.insert(FData.end(), p + inside, p + Count);
    FPosition += Count;
    return Count;
}

int64_t TMemoryStream::Seek64(int64_t Offset, TSeekOrigin Origin) {
    int64_t base;
    switch (Origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = GetSize(); break;
    default: return FPosition;
    }
    int64_t pos;
    if (__builtin_add_overflow(base, Offset, &pos)) pos = Offset < 0 ? INT64_MIN : INT64_MAX;
    FPosition = pos;
    return FPosition;
}

const std::vector<uint8_t>& TMemoryStream::Bytes() {
    Own();
    if (FStart > 0) {
        FData.erase(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(FStart));
        FStart = 0;
    }
    return FData;
}

void TMemoryStream::Assign(std::vector<uint8_t>&& bytes) {
    if (static_cast<int64_t>(bytes.size()) > MaxSize)
        throw Exception("invalid stream size : " + std::to_string(bytes.size()));
    Unmap();
    FData = std::move(bytes);
    FStart = 0;
    FPosition = 0;
}

bool TMemoryStream::MapFile(int Fd, int64_t Size) {
    if (Size < 0 || Size > MaxSize) return false;
    void* base = nullptr;
    if (Size > 0) {
        // Populated at once: one pass over the pages instead of a fault at
        // every first touch.
        base = ::mmap(nullptr, static_cast<size_t>(Size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, Fd, 0);
        if (base == MAP_FAILED) return false;
    }
    Unmap();
    FData = {};
    FStart = 0;
    FMapBase = base;
    FMapLength = static_cast<size_t>(Size);
    FMapped = static_cast<const uint8_t*>(base);
    FMappedSize = static_cast<size_t>(Size);
    FPosition = 0;
    return true;
}

void TMemoryStream::SetSize64(int64_t NewSize) {
    if (NewSize < 0 || NewSize > MaxSize)
        throw Exception("invalid stream size : " + std::to_string(NewSize));
    if (FMapBase && static_cast<size_t>(NewSize) <= FMappedSize) {
        // Shrinking needs no bytes of its own; nothing left needs the file.
        FMappedSize = static_cast<size_t>(NewSize);
        if (NewSize == 0) Unmap();
    } else {
        Own();
        FData.resize(FStart + static_cast<size_t>(NewSize), 0);
    }
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Reserve(int64_t Size) {
    if (Size < 0 || Size > MaxSize) throw Exception("invalid stream size : " + std::to_string(Size));
    Own();
    if (FStart + static_cast<size_t>(Size) <= FData.capacity()) return;
    FData.reserve(FStart + static_cast<size_t>(Size));
    AdviseLargePages(FData.data(), FData.capacity());
}

void TMemoryStream::TakeRange(TMemoryStream& From, int64_t Offset, int64_t Count) {
    const int64_t have = From.GetSize();
    Offset = std::clamp<int64_t>(Offset, 0, have);
    Count = std::clamp<int64_t>(Count, 0, have - Offset);
    // Everything From holds is taken out of it first: it may be this stream.
    std::vector<uint8_t> bytes = std::move(From.FData);
    const size_t start = From.FStart + static_cast<size_t>(Offset);
    void* mapBase = From.FMapBase;
    const size_t mapLength = From.FMapLength;
    const uint8_t* first = mapBase ? From.FMapped + Offset : bytes.data() + start;
    From.FData = {};
    From.FStart = 0;
    From.FPosition = 0;
    From.FMapBase = nullptr;
    From.Unmap();
    Unmap();
    const size_t held = mapBase ? mapLength : bytes.capacity();
    const auto count = static_cast<size_t>(Count);
    // A small part of a large block is copied out, so the rest is freed
    // rather than held for as long as the part lives.
    if (count * 2 < held) {
        FData.assign(first, first + count);
        FStart = 0;
        if (mapBase) ::munmap(mapBase, mapLength);
    } else if (mapBase) {
        FData = {};
        FStart = 0;
        FMapBase = mapBase;
        FMapLength = mapLength;
        FMapped = first;
        FMappedSize = count;
    } else {
        bytes.resize(start + count);
        FData = std::move(bytes);
        FStart = start;
    }
    FPosition = 0;
}

// ---- TLargeFile ----

TLargeFile::TLargeFile() {
    if (TmpFolder.empty()) {
        TmpFolder = ComputeTmpFolder();
        // A store that is only ever filled in memory never needs the folder,
        // so a failure here is reported by Open, not by the constructor.
        UnicodeString ignored;
        if (!TmpFolder.empty()) EnsurePrivateFolder(TmpFolder, ignored);
    }
}

TLargeFile::~TLargeFile() { Close(); }

void TLargeFile::CheckOpen(const char* code) const {
    if (!FData) throw Exception(std::string("[") + code + "] file off : " + FFileName);
}

int64_t TLargeFile::GetSize() {
    CheckOpen("E0145");
    return FData->GetSize();
}

void TLargeFile::SetSize(int32_t NewSize) {
    CheckOpen("E0219");
    FData->SetSize64(NewSize);
}

void TLargeFile::SetSize64(int64_t NewSize) {
    CheckOpen("E0227");
    FData->SetSize64(NewSize);
}

int32_t TLargeFile::Read(void* Buffer, int32_t Count) {
    CheckOpen("E0153");
    return FData->Read(Buffer, Count);
}

int32_t TLargeFile::ReadFill(void* Buffer, int32_t Count) {
    CheckOpen("E0161");
    if (Count <= 0) return 0;
    int32_t n = FData->Read(Buffer, Count);
    std::memset(static_cast<uint8_t*>(Buffer) + n, 0, static_cast<size_t>(Count - n));
    return Count;
}

int32_t TLargeFile::Write(const void* Buffer, int32_t Count) {
    CheckOpen("E0183");
    return FData->Write(Buffer, Count);
}

int64_t TLargeFile::CopyFrom(TStream* Source) {
    // A copy into a closed store is a write into it: same error as Write.
    CheckOpen("E0183");
    if (!Source) return 0;
    int64_t saved = Source->GetPosition();
    int64_t size = Source->GetSize();
    Source->SetPosition(0);
    uint8_t buf[4096];
    for (;;) {
        int32_t n = Source->Read(buf, sizeof buf);
        if (n <= 0) break;
        FData->Write(buf, n);
    }
    Source->SetPosition(saved);
    return size;
}

int32_t TLargeFile::Seek(int32_t Offset, uint16_t Origin) {
    CheckOpen("E0191");
    return static_cast<int32_t>(FData->Seek64(Offset, static_cast<TSeekOrigin>(Origin)));
}

int64_t TLargeFile::Seek64(int64_t Offset, TSeekOrigin Origin) {
    CheckOpen("E0200");
    return FData->Seek64(Offset, Origin);
}

void TLargeFile::SetLength(int64_t NewSize) {
    CheckOpen("E0236");
    FData->SetSize64(NewSize);
}

void TLargeFile::SetPosition(int64_t Pos) {
    CheckOpen("E0252");
    FData->SetPosition(Pos);
}

void TLargeFile::Reserve(int64_t Size) {
    CheckOpen("E0236");
    FData->Reserve(Size);
}

void TLargeFile::TakeRange(TLargeFile& From, int64_t Offset, int64_t Count) {
    From.CheckOpen("E0153");
    EnsureStream();
    FData->TakeRange(*From.FData, Offset, Count);
}

void TLargeFile::EnsureStream() {
    if (!FData) FData = new TMemoryStream;
}

void TLargeFile::FreeStream() {
    delete FData;
    FData = nullptr;
}

void TLargeFile::DeleteTmpCopy() {
    if (FTmpPath.empty()) return;
    ::unlink(FTmpPath.c_str());
    FTmpPath.clear();
    FTmpDevice = FTmpInode = 0;
    FTmpSize = -1;
    FTmpModified = 0;
}

void TLargeFile::RememberTmpCopy(const struct stat& st) {
    FTmpDevice = st.st_dev;
    FTmpInode = st.st_ino;
    FTmpSize = st.st_size;
    FTmpModified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void TLargeFile::RememberTmpCopy(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) RememberTmpCopy(st);
}

bool TLargeFile::IsTmpCopy(const struct stat& st) const {
    return FTmpInode != 0 && S_ISREG(st.st_mode) && st.st_dev == FTmpDevice && st.st_ino == FTmpInode &&
           st.st_size == FTmpSize && int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == FTmpModified;
}

int TLargeFile::CreateTmpCopy(std::string& why) {
    if (TmpFolder.empty()) TmpFolder = ComputeTmpFolder();
    if (TmpFolder.empty()) {
        why = "The temporary folder cannot be found.";
        return -1;
    }
    // Every copy gets a fresh, exclusively created name, so a file left
    // behind by an earlier run or another instance is never taken for it.
    // Another instance of the program that ends removes the shared folder:
    // then it is made again.
    int out = -1;
    for (int attempt = 0; attempt < 3 && out < 0; ++attempt) {
        // Our own real folder only: copies must never land where a link
        // planted at its name points.
        UnicodeString reason;
        if (!EnsurePrivateFolder(TmpFolder, reason)) {
            why = "The temporary folder \"" + TmpFolder + "\" cannot be created. " + reason;
            return -1;
        }
        std::string tmpl = TmpFolder + "LF_XXXXXX.tmp";
        out = mkostemps(tmpl.data(), 4, O_CLOEXEC);
        if (out >= 0) FTmpPath = tmpl;
        else if (errno != ENOENT && !(attempt == 0 && errno == ENOTDIR)) break;
    }
    if (out < 0) why = ErrnoText(errno);
    return out;
}

bool TLargeFile::LinkTmpCopy(const AnsiString& Path) const {
    if (FTmpPath.empty()) return false;
    const auto same = [this](const AnsiString& name) {
        struct stat st {};
        return ::lstat(name.c_str(), &st) == 0 && IsTmpCopy(st);
    };
    if (!same(FTmpPath) || ::link(FTmpPath.c_str(), Path.c_str()) != 0) return false;
    // Whatever came under the copy's name between the look and the link is
    // not ours to hand on.
    if (same(Path)) return true;
    ::unlink(Path.c_str());
    return false;
}

void TLargeFile::Close() {
    FreeStream();
    DeleteTmpCopy();
}

bool TLargeFile::Open(const AnsiString& FileName) {
    FFileName = FileName;
    FreeStream();
    DeleteTmpCopy();
    LastError.clear();

    // Any failure below leaves the store open and empty, never holding the
    // bytes of an earlier file. A failure to write the private copy names
    // the copy: the file itself was read well.
    bool creating = false;
    bool writing = false;
    auto fail = [&](const std::string& reason) -> bool {
        LastError = reason;
        const std::string text = creating  ? CreateErrorText(FileName, reason)
                                 : writing ? CopyErrorText(FTmpPath, reason)
                                           : OpenErrorText(FileName, reason);
        DeleteTmpCopy();
        EnsureStream();
        throw Exception(text);
    };

    std::string why;
    const int out = CreateTmpCopy(why);
    if (out < 0) {
        creating = true;
        return fail(why);
    }

    int in = OpenForReading(FileName);
    if (in < 0) {
        int err = errno;
        ::close(out);
        return fail(ErrnoText(err));
    }
    // The system copies the file into the private copy page by page, and
    // the store maps the copy: the bytes never pass through the program's
    // own memory, and the store holds the very bytes of the copy, so nothing
    // that happens to the source or the folder meanwhile can swap them.
    // Where the system cannot copy between the two files, the file is read
    // and the copy written from what was read.
    auto* data = new TMemoryStream;
    std::string err;
    bool copied = false;
    bool mapped = false;
    struct stat st {};
    if (fstat(in, &st) != 0) err = ErrnoText(errno);
    else if (!S_ISREG(st.st_mode)) err = "It is not a regular file.";
    else if (st.st_size > TMemoryStream::MaxSize) err = "The file is too large.";
    else {
        int copyErr = 0;
        copied = CopyByTheSystem(in, out, TMemoryStream::MaxSize, err, copyErr);
        writing = IsWriteError(copyErr);
    }
    if (copied) {
        struct stat copy {};
        if (fstat(out, &copy) != 0) err = ErrnoText(errno);
        else mapped = data->MapFile(out, copy.st_size);
        if (err.empty() && !mapped) {
            std::vector<uint8_t> bytes;
            if (::lseek(out, 0, SEEK_SET) != 0) err = ErrnoText(errno);
            else err = ReadAllFd(out, TMemoryStream::MaxSize, bytes);
            if (err.empty()) data->Assign(std::move(bytes));
        }
    } else if (err.empty()) {
        std::vector<uint8_t> bytes;
        err = ReadAllFd(in, TMemoryStream::MaxSize, bytes);
        if (err.empty() && !WriteAllFd(out, bytes.data(), bytes.size())) {
            err = ErrnoText(errno);
            writing = true;
        }
        if (err.empty()) data->Assign(std::move(bytes));
    }
    ::close(in);
    if (err.empty()) RememberTmpCopy(out);
    if (::close(out) != 0 && err.empty()) {
        err = ErrnoText(errno);
        writing = true;
    }
    if (!err.empty()) {
        delete data;
        return fail(err);
    }
    FData = data;
    return true;
}

bool TLargeFile::WriteTmpCopy(const uint8_t* Data, size_t Size, std::string& why) {
    const int out = CreateTmpCopy(why);
    if (out < 0) return false;
    if (!WriteAllFd(out, Data, Size)) why = ErrnoText(errno);
    else RememberTmpCopy(out);
    if (::close(out) != 0 && why.empty()) why = ErrnoText(errno);
    return why.empty();
}

bool TLargeFile::LinkTmpCopyTo(const AnsiString& FileName, uint64_t Size) {
    struct stat file {};
    if (::lstat(FileName.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || static_cast<uint64_t>(file.st_size) != Size)
        return false;
    std::string why;
    const int fresh = CreateTmpCopy(why);
    if (fresh < 0) return false;
    // The link takes over the fresh name; should somebody take the name in
    // between, the link fails and nothing of theirs is touched.
    ::close(fresh);
    ::unlink(FTmpPath.c_str());
    struct stat st {};
    if (::link(FileName.c_str(), FTmpPath.c_str()) != 0) {
        FTmpPath.clear();
        return false;
    }
    if (::lstat(FTmpPath.c_str(), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino ||
        st.st_size != file.st_size) {
        DeleteTmpCopy();
        return false;
    }
    RememberTmpCopy(st);
    return true;
}

bool TLargeFile::OpenWorkFile(const AnsiString& FileName, std::vector<uint8_t>&& Bytes) {
    FFileName = FileName;
    FreeStream();
    DeleteTmpCopy();
    LastError.clear();

    std::string why;
    bool writing = false;
    if (static_cast<int64_t>(Bytes.size()) > TMemoryStream::MaxSize) why = "The file is too large.";
    else if (!LinkTmpCopyTo(FileName, Bytes.size()) && !WriteTmpCopy(Bytes.data(), Bytes.size(), why)) {
        if (why.empty()) why = "The private copy cannot be made.";
        // The work file is whole; what failed is its private copy.
        writing = true;
    }
    if (!why.empty()) {
        LastError = why;
        const std::string text = !writing            ? OpenErrorText(FileName, why)
                                 : FTmpPath.empty() ? CreateErrorText(FileName, why)
                                                    : CopyErrorText(FTmpPath, why);
        DeleteTmpCopy();
        EnsureStream();
        throw Exception(text);
    }
    auto* data = new TMemoryStream;
    data->Assign(std::move(Bytes));
    FData = data;
    return true;
}

bool TLargeFile::SaveToStream(TStream* Dest) {
    CheckOpen("E0153");
    FData->SetPosition(0);
    std::vector<uint8_t> buf(65536);
    for (;;) {
        int32_t n = Read(buf.data(), static_cast<int32_t>(buf.size()));
        if (n <= 0) break;
        if (Dest) Dest->Write(buf.data(), n);
    }
    return true;
}

// ---- TAutoTmpFolderCleaner ----

namespace {
bool KeepTmpFolder = false;
}

void KeepTmpFolderAtExit() { KeepTmpFolder = true; }

TAutoTmpFolderCleaner::~TAutoTmpFolderCleaner() {
    TraceLog.Send(2, "AutoTmpFolderCleaner(): " + TmpFolder);
    if (KeepTmpFolder || TmpFolder.empty() || TmpFolder.find("/TMP") == AnsiString::npos) return;
    std::string folder = TmpFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    DeleteFolderTree(folder);
    ::rmdir(folder.c_str());
}

namespace {
TAutoTmpFolderCleaner AutoTmpFolderCleaner;
}
