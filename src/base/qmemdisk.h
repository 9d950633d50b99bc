#pragma once
// A virtual disk: one container file holding named files whose contents are
// stored scrambled, or, in folder mode, an ordinary folder.
//
// Container layout (32-bit little-endian integers):
//   0     32 bytes  "FDV5 " and a NUL, then zeros
//   32    4096      key block (1024 key words)
//   4128  4         reserved, 0
//   4132  4         key index (0..1023) of the word that masks the next three
//   4136  4         format number, 6
//   4140  4         file count       XOR key word
//   4144  4         directory offset XOR key word
//   4148  4         file-list offset XOR key word
//   4152  ...       entries: a 524-byte record, then the scrambled content
// A record: mask word; position, size and the 512-byte NUL-terminated name,
// each word XOR the mask word. The directory is the plain records of all
// files, scrambled as one block; the file list is an ordinary entry whose
// content is the files' paths, one per line (CR LF), with "\" between folders.
// In memory paths use "/".
//
// Every offset, size and count read from a container is checked against the
// file before it is used: a damaged container fails to open.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ansistr.h"
#include "base/qmemfile.h"

// "?" matches one character, "*" any run; ASCII letter case is ignored. At the
// end of the name only a "*" that ends the pattern still matches ("a**" does
// not match "a").
bool MatchWildcard(const AnsiString& pattern, const AnsiString& name);

class TQMemDisk {
public:
    static constexpr int HeaderSize = 4152;
    static constexpr int KeyBlockSize = 4096;
    static constexpr int FormatNumber = 6;
    // The attribute that makes GetFileList list folders.
    static constexpr int FolderAttribute = 16;

    explicit TQMemDisk(const UnicodeString& name = "", bool folderMode = false);
    // Releases the container without saving (Close saves).
    ~TQMemDisk();
    TQMemDisk(const TQMemDisk&) = delete;
    TQMemDisk& operator=(const TQMemDisk&) = delete;

    // Mode text: "r" read, "w" write, "c" create (any letter case, any
    // combination). An existing container is loaded; a missing one is started
    // empty when create is set; a file that is no container is started empty
    // (and replaced when saved) when write or create is set. False with
    // LastError otherwise.
    bool Open(const UnicodeString& path, const UnicodeString& mode);
    // Saves (when opened for writing, not in folder mode), closes the
    // container and drops all files. False only when that save failed.
    bool Close();
    // Folder mode: writes every file below the folder path (the disk's folder
    // when empty). Otherwise, only when opened for writing: the empty path or
    // the open container's own name saves in place, another path writes a
    // new container there. False with LastError when anything fails.
    bool SaveToFile(const UnicodeString& path);

    int GetFileCount() const { return static_cast<int>(files_.size()); }
    // Null outside 0..count - 1.
    TQMemFile* GetFile(int index) const;
    // Clears list. attribute 16: the folders directly under the prefix
    // pattern, each up to and including its "/", once each; otherwise the
    // paths matching the wildcard pattern. Folder mode lists the real folder.
    // Returns the list's count.
    int GetFileList(const AnsiString& pattern, std::vector<UnicodeString>& list, int attribute);

    // Loads the content when needed and makes it plain.
    bool PrepareRead(TQMemFile* file);
    // Loads the content when needed and scrambles it.
    bool PrepareWrite(TQMemFile* file);

    // Adds an empty file at the end (path with "/" between folders; its record
    // name is the path). Null with LastError for an empty path, a path with a
    // line break or NUL, one already present, or one longer than a record name.
    TQMemFile* AddFile(const AnsiString& path);

    const UnicodeString& GetName() const { return name_; }
    bool IsOpened() const { return opened_; }
    bool IsFolderMode() const { return folderMode_; }
    const std::vector<uint8_t>& GetKeyBlock() const { return keyBlock_; }

    UnicodeString LastError;

private:
    bool LoadFromFile();
    bool ReadRecord(uint64_t position, TQMemFile& file);
    bool ReadAt(uint64_t position, void* buffer, size_t size);
    bool LoadContent(TQMemFile* file);
    bool WriteTail(int fd, uint64_t start, bool inPlace, std::vector<uint32_t>& positions,
                   std::vector<uint32_t>& masks, uint64_t& end);
    void Adopt(const std::vector<uint32_t>& positions, const std::vector<uint32_t>& masks);
    bool WriteNew(const UnicodeString& path);
    bool WriteInPlace();
    bool WriteFolder(const UnicodeString& folder);
    bool Fail(const UnicodeString& text);
    void CloseContainer();
    uint32_t NewMask();

    std::vector<std::unique_ptr<TQMemFile>> files_;
    std::vector<uint8_t> keyBlock_;
    std::vector<uint8_t> header_;
    UnicodeString name_;
    int fd_ = -1;
    uint64_t containerSize_ = 0;
    // End of the area that the current header still refers to: appending
    // starts there, so a save cut short leaves the old container readable.
    uint64_t usedEnd_ = HeaderSize;
    bool validContainer_ = false; // fd_ holds a container that was loaded
    bool read_ = false, write_ = false, create_ = false;
    bool opened_ = false;
    bool folderMode_ = false;
};
