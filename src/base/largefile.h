#pragma once
// A random-access byte store with a stream interface. Opened on a file it
// works on a private copy (the source is never locked or changed); created
// empty it is a growable memory buffer. Used by the WAV reader for its source
// and its converted outputs.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/ansistr.h"

// Where a seek counts from.
enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The little stream interface the stores copy from and save into.
class TStream {
public:
    virtual ~TStream() = default;
    // Up to count bytes from the position on; fewer at the end of the data.
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    // Writes count bytes at the position, growing the data; returns the count written.
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int64_t Seek64(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t GetSize() = 0;
    virtual void SetSize64(int64_t NewSize) = 0;

    int64_t GetPosition() { return Seek64(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek64(Pos, soBeginning); }
};

// A stream over a growable block of memory. The position may lie beyond the
// end (reads there give nothing, a write fills the gap with zeros) or before
// the start (reads and writes there do nothing). Sizes are limited to what a
// 32-bit count can address; larger ones raise an Exception.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek64(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FMapBase ? FMappedSize : FData.size() - FStart); }
    void SetSize64(int64_t NewSize) override;

    const std::vector<uint8_t>& Bytes();
    // Takes the bytes as the whole data, position 0.
    void Assign(std::vector<uint8_t>&& bytes);
    // Takes the first Size bytes of the file behind Fd as the whole data,
    // position 0, by mapping its pages read-only: nothing is copied until
    // the data is first changed. The file must then never shrink. False,
    // with nothing changed, when it cannot be mapped.
    bool MapFile(int Fd, int64_t Size);
    // Room for that many bytes in all, so that writing up to there never
    // moves the data again.
    void Reserve(int64_t Size);
    // Takes the bytes [Offset, Offset + Count) of another stream as the
    // whole data, position 0, without copying them; the other stream is
    // left empty. The range is cut to what the other stream holds.
    void TakeRange(TMemoryStream& From, int64_t Offset, int64_t Count);

    static constexpr int64_t MaxSize = 0x7FFFFFFF;

private:
    const uint8_t* View() const { return FMapBase ? FMapped : FData.data() + FStart; }
    // Makes mapped data the stream's own bytes before it is changed.
    void Own();
    void Unmap();

    // The data is FData from FStart on (a range taken from another stream
    // keeps the bytes where they were read), or, while FMapBase is set, the
    // FMappedSize bytes at FMapped inside a read-only mapping of a file.
    std::vector<uint8_t> FData;
    size_t FStart = 0;
    void* FMapBase = nullptr;
    size_t FMapLength = 0;
    const uint8_t* FMapped = nullptr;
    size_t FMappedSize = 0;
    int64_t FPosition = 0;
};

// A hint that a large block about to be filled is better held in large
// pages: far fewer faults when it is first written. Nothing depends on it.
void AdviseLargePages(const void* Data, size_t Bytes);

// The program's temporary folder: the program folder, "SYS/TMP.", the
// executable's name without extension, and "/". Empty until the first
// TLargeFile is constructed.
extern AnsiString TmpFolder;

class TLargeFile {
public:
    TLargeFile();
    virtual ~TLargeFile();
    TLargeFile(const TLargeFile&) = delete;
    TLargeFile& operator=(const TLargeFile&) = delete;

    // Every guarded operation on a store that is not open raises an
    // Exception "[Ennnn] file off : " followed by the file name.
    virtual int64_t GetSize();
    virtual void SetSize(int32_t NewSize);
    virtual void SetSize64(int64_t NewSize);
    virtual int32_t Read(void* Buffer, int32_t Count);
    // Always count bytes: those beyond the end of the data are zeros.
    virtual int32_t ReadFill(void* Buffer, int32_t Count);
    virtual int32_t Write(const void* Buffer, int32_t Count);
    // Copies the whole source (from its start, in 4096-byte pieces) to the
    // position; the source's position is restored. Returns the source's size.
    virtual int64_t CopyFrom(TStream* Source);
    virtual int32_t Seek(int32_t Offset, uint16_t Origin);
    virtual int64_t Seek64(int64_t Offset, TSeekOrigin Origin);

    // Copies the file into a private temporary file and loads that copy;
    // position 0. When the file cannot be copied the failure text is kept in
    // LastError, the store is left open and empty, and an Exception is raised.
    bool Open(const AnsiString& FileName);
    // Opens the store on a work file of the program's own that is replaced
    // or deleted whole, never changed in place, and whose bytes the caller
    // already holds: the store takes those bytes, and the private copy is
    // a second name of the file rather than a second copy of its bytes
    // (a real copy where the two folders cannot share a file). Failures as
    // in Open.
    bool OpenWorkFile(const AnsiString& FileName, std::vector<uint8_t>&& Bytes);
    // Makes the store open (an empty buffer) when it is not.
    void EnsureStream();
    void FreeStream();
    bool IsOpen() const { return FData != nullptr; }
    void SetLength(int64_t NewSize);
    void SetPosition(int64_t Pos);
    // Room for that many bytes of data in all: writing up to there never
    // moves the data again. Raises the SetLength error when not open.
    void Reserve(int64_t Size);
    // Takes the bytes [Offset, Offset + Count) of another open store as the
    // whole data (position 0) without copying them; the other store is
    // left open and empty. Raises the Read error when the other store is not
    // open.
    void TakeRange(TLargeFile& From, int64_t Offset, int64_t Count);
    // Copies the whole data into the destination in 65536-byte pieces and
    // leaves the position at the end. Returns true.
    bool SaveToStream(TStream* Dest);
    // Frees the data and deletes the temporary copy.
    void Close();

    const AnsiString& GetFileName() const { return FFileName; }
    // The private copy of the file last opened; empty when there is none.
    const AnsiString& GetTmpPath() const { return FTmpPath; }
    // Gives the private copy a second name at Path, where nothing may be.
    // False, with nothing made, when there is no copy or the file under its
    // name is no longer the one this store made.
    bool LinkTmpCopy(const AnsiString& Path) const;

    AnsiString LastError;

private:
    void CheckOpen(const char* code) const;
    void DeleteTmpCopy();

    // Makes a fresh private copy name and opens it for writing; -1 with the
    // reason in why when it cannot be made.
    int CreateTmpCopy(std::string& why);
    void RememberTmpCopy(int fd);
    // A private copy written from the bytes; false with the reason in why.
    bool WriteTmpCopy(const uint8_t* Data, size_t Size, std::string& why);
    // The private copy as a second name of the file, when the file is a
    // regular one of that size; false, with no copy made, otherwise.
    bool LinkTmpCopyTo(const AnsiString& FileName, uint64_t Size);

    TMemoryStream* FData = nullptr;
    AnsiString FTmpPath;
    AnsiString FFileName;
    // The private copy's identity, so that a file put in its place is never
    // taken for it.
    uint64_t FTmpDevice = 0;
    uint64_t FTmpInode = 0;
    int64_t FTmpSize = -1;
    int64_t FTmpModified = 0; // nanoseconds
    void RememberTmpCopy(const struct stat& st);
    bool IsTmpCopy(const struct stat& st) const;
};

// Removes the temporary folder with its contents when destroyed; one static
// instance does so at program exit. It refuses a folder whose path does not
// contain "/TMP", so that it can never empty an unrelated folder.
// Leaves the folder in place at exit: another running copy of the program
// still uses it.
void KeepTmpFolderAtExit();

class TAutoTmpFolderCleaner {
public:
    TAutoTmpFolderCleaner() = default;
    ~TAutoTmpFolderCleaner();
    TAutoTmpFolderCleaner(const TAutoTmpFolderCleaner&) = delete;
    TAutoTmpFolderCleaner& operator=(const TAutoTmpFolderCleaner&) = delete;
};
