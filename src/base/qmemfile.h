#pragma once
// One file of a packed container (TQMemDisk), held in memory.
//
// A container stores every file's content scrambled with its key block; a
// file read from a container starts without content, which TQMemDisk loads on
// first use. The content is either plain or scrambled, never stored plain.
#include <cstdint>
#include <vector>

#include "base/ansistr.h"

class TQMemDisk;

class TQMemFile {
public:
    // The size of an entry record in a container.
    static constexpr int RecordSize = 524;
    // Longest record name (the record holds it NUL-terminated in 512 bytes).
    static constexpr int MaxRecordName = 511;

    TQMemFile() = default;
    TQMemFile(const TQMemFile&) = delete;
    TQMemFile& operator=(const TQMemFile&) = delete;

    // The path inside the container, with "/" between folders.
    const AnsiString& GetPath() const { return path_; }
    // The path's last component.
    const AnsiString& GetShortName() const { return shortName_; }
    const AnsiString& GetRecordName() const { return recordName_; }
    // Record position in the container and content size in bytes.
    uint32_t GetPosition() const { return position_; }
    uint32_t GetSize() const { return size_; }
    bool IsLoaded() const { return loaded_; }
    bool IsModified() const { return modified_; }
    bool IsScrambled() const { return scrambled_; }
    bool HasContent() const { return inMemory_; }

    // The bytes as they are in memory: plain after TQMemDisk::PrepareRead.
    const std::vector<uint8_t>& GetContent() const { return content_; }
    // Replaces the content with plain bytes and marks the file modified.
    // False (with LastError) for a content of 4 GiB or more.
    bool SetContent(const std::vector<uint8_t>& bytes);

    UnicodeString LastError;

    // XOR of every whole 32-bit word i with key word i mod 1024 (the key block
    // being 4096 bytes); the last one to three bytes stay as they are. Its own
    // inverse.
    static void ScrambleBlock(uint8_t* data, size_t size, const uint8_t* keyBlock);

private:
    friend class TQMemDisk;

    void SetPath(const AnsiString& path);

    std::vector<uint8_t> content_;
    bool inMemory_ = false;
    bool scrambled_ = false;
    bool modified_ = false;
    bool loaded_ = false;
    AnsiString path_;
    AnsiString shortName_;
    AnsiString recordName_;
    uint32_t position_ = 0;
    uint32_t size_ = 0;
    uint32_t mask_ = 0;
};
