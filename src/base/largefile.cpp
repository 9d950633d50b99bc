#include "base/largefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/exception.h"
#include "base/trace.h"
#include "base/utilities.h"

namespace fs = std::filesystem;

AnsiString TmpFolder;

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string OpenErrorText(const AnsiString& name, const std::string& reason) {
    return "Cannot open file \"" + name + "\". " + reason;
}

// Reads the whole regular file behind fd (at most limit bytes) into out.
// Returns an empty text on success, else the reason.
std::string ReadAllFd(int fd, int64_t limit, std::vector<uint8_t>& out) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return ErrnoText(errno);
    if (!S_ISREG(st.st_mode)) return "It is not a regular file.";
    if (st.st_size > limit) return "The file is too large.";
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoText(errno);
        }
        if (n == 0) break;
        if (static_cast<int64_t>(out.size()) + n > limit) return "The file is too large.";
        out.insert(out.end(), buf, buf + n);
    }
    return {};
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

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
    if (Count <= 0 || FPosition < 0) return 0;
    int64_t size = GetSize();
    if (FPosition >= size) return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, size - FPosition));
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
    if (Count <= 0 || FPosition < 0) return 0;
    if (FPosition > MaxSize - Count)
        throw Exception("invalid stream size : " + std::to_string(FPosition) + " + " + std::to_string(Count));
    int64_t end = FPosition + Count;
    if (end > GetSize()) SetSize64(end);
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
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

void TMemoryStream::Assign(std::vector<uint8_t>&& bytes) {
    if (static_cast<int64_t>(bytes.size()) > MaxSize)
        throw Exception("invalid stream size : " + std::to_string(bytes.size()));
    FData = std::move(bytes);
    FPosition = 0;
}

void TMemoryStream::SetSize64(int64_t NewSize) {
    if (NewSize < 0 || NewSize > MaxSize)
        throw Exception("invalid stream size : " + std::to_string(NewSize));
    FData.resize(static_cast<size_t>(NewSize), 0);
    if (FPosition > NewSize) FPosition = NewSize;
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
    // bytes of an earlier file.
    auto fail = [&](const std::string& reason) -> bool {
        LastError = reason;
        DeleteTmpCopy();
        EnsureStream();
        throw Exception(OpenErrorText(FileName, reason));
    };

    if (TmpFolder.empty()) TmpFolder = ComputeTmpFolder();
    if (TmpFolder.empty()) return fail("The temporary folder cannot be found.");

    // Every copy gets a fresh, exclusively created name, so a file left
    // behind by an earlier run or another instance is never taken for it.
    // Another instance of the program that ends removes the shared folder:
    // then it is made again.
    int out = -1;
    for (int attempt = 0; attempt < 3 && out < 0; ++attempt) {
        // Our own real folder only: copies must never land where a link
        // planted at its name points.
        UnicodeString why;
        if (!EnsurePrivateFolder(TmpFolder, why))
            return fail("The temporary folder \"" + TmpFolder + "\" cannot be created. " + why);
        std::string tmpl = TmpFolder + "LF_XXXXXX.tmp";
        out = mkostemps(tmpl.data(), 4, O_CLOEXEC);
        if (out >= 0) FTmpPath = tmpl;
        else if (errno != ENOENT && !(attempt == 0 && errno == ENOTDIR)) break;
    }
    if (out < 0) return fail(ErrnoText(errno));

    int in = OpenForReading(FileName);
    if (in < 0) {
        int err = errno;
        ::close(out);
        return fail(ErrnoText(err));
    }
    std::vector<uint8_t> bytes;
    std::string err = ReadAllFd(in, TMemoryStream::MaxSize, bytes);
    ::close(in);
    if (err.empty() && !WriteAllFd(out, bytes.data(), bytes.size())) err = ErrnoText(errno);
    ::close(out);
    if (!err.empty()) return fail(err);

    // The store holds the very bytes written to the copy, read once: nothing
    // that happens to the folder meanwhile can swap them, and the file is
    // never held twice in memory.
    auto* data = new TMemoryStream;
    data->Assign(std::move(bytes));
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
