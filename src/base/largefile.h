#pragma once
// A random-access byte store with a stream interface. Opened on a file it
// works on a private copy (the source is never locked or changed); created
// empty it is a growable memory buffer. Used by the WAV reader for its source
// and its converted outputs.
#include <cstdint>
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
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek64(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize64(int64_t NewSize) override;

    const std::vector<uint8_t>& Bytes() const { return FData; }
    // Takes the bytes as the whole data, position 0.
    void Assign(std::vector<uint8_t>&& bytes);

    static constexpr int64_t MaxSize = 0x7FFFFFFF;

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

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
    // Makes the store open (an empty buffer) when it is not.
    void EnsureStream();
    void FreeStream();
    bool IsOpen() const { return FData != nullptr; }
    void SetLength(int64_t NewSize);
    void SetPosition(int64_t Pos);
    // Copies the whole data into the destination in 65536-byte pieces and
    // leaves the position at the end. Returns true.
    bool SaveToStream(TStream* Dest);
    // Frees the data and deletes the temporary copy.
    void Close();

    const AnsiString& GetFileName() const { return FFileName; }
    // The private copy of the file last opened; empty when there is none.
    const AnsiString& GetTmpPath() const { return FTmpPath; }

    AnsiString LastError;

private:
    void CheckOpen(const char* code) const;
    void DeleteTmpCopy();

    TMemoryStream* FData = nullptr;
    AnsiString FTmpPath;
    AnsiString FFileName;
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
