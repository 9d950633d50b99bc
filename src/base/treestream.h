#pragma once
// A tree of named nodes addressed by "/"-separated paths (names compared
// without regard to case), each holding a 32-bit integer or an 8-bit text, an
// optional byte block and ordered children. Projects are saved as such trees
// in the tree file format ("TPF0", class name "TTreeStream").
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/ansistr.h"

class TTreeStream {
public:
    static constexpr int32_t UnsetValue = INT32_MIN;
    // The longest text or child name the reader accepts; the root's name is
    // stored with a one-byte length.
    static constexpr size_t MaxTextLength = 1023;
    static constexpr size_t MaxRootNameLength = 255;
    // Item lists nested deeper than this are refused by reader and writer.
    static constexpr int MaxDepth = 256;
    // The largest tree file the reader takes. A node costs the reader far
    // more memory than its few bytes in the file; no project comes near this.
    static constexpr uint64_t MaxFileSize = uint64_t(64) << 20;

    using Value = std::variant<int32_t, AnsiString>;

    // A new root: name "/", text "v 1.2", no children.
    TTreeStream();
    ~TTreeStream();
    TTreeStream(const TTreeStream&) = delete;
    TTreeStream& operator=(const TTreeStream&) = delete;

    void SetName(const AnsiString& name);
    const AnsiString& GetName() const { return name_; }
    TTreeStream* GetParent() const { return parent_; }
    const Value& GetValue() const { return value_; }
    const std::vector<uint8_t>& GetByteBlock() const { return byteBlock_; }

    int GetChildCount() const { return static_cast<int>(children_.size()); }
    // nullptr for an index out of range.
    TTreeStream* GetChild(int index) const;
    TTreeStream* AddChild(const AnsiString& name);
    // The first child of that name. A node with many children answers
    // through an index built on first use, so that reading every child of a
    // large list by name stays linear in its size.
    TTreeStream* FindChild(const AnsiString& name) const;
    // Drops one leading "/" (when the path is longer than that); null when a
    // node is missing. FindOrCreate keeps the leading "/" as a level with an
    // empty name: stored files rely on this difference.
    TTreeStream* Find(const AnsiString& path);
    TTreeStream* FindOrCreate(const AnsiString& path);
    AnsiString GetPath() const;

    void SetString(const AnsiString& path, const AnsiString& text);
    void SetInt(const AnsiString& path, int value);
    // Empty unless the node exists and holds a text.
    AnsiString GetString(const AnsiString& path);
    // The default for a missing node or the unset value; a text value must be
    // a decimal number, otherwise Exception is thrown.
    int GetInt(const AnsiString& path, int defaultValue);

    // Writes this node as the root of a tree file. The previous file is
    // replaced only once the new one is complete. False (reason in LastError)
    // when the file cannot be written or the tree holds a name or text the
    // reader would refuse.
    bool SaveToFile(const AnsiString& path);
    // A seam for tests that kill a save: when set, called once a save has
    // written its temporary file and before that file takes the target's
    // place, so a kill can be made to fall inside the write.
    static void (*SaveWrittenHook)();
    // False when the file does not exist; Exception on a format error and
    // on a file larger than MaxFileSize.
    bool LoadFromFile(const AnsiString& path);

    // The same on an open stream: header, node as root record, tailer.
    // WriteNode answers false (reason in node->LastError) for a tree the
    // reader would refuse, and writes nothing then.
    static bool WriteNode(TTreeStream* node, std::ostream& stream);
    // Reads from the stream's position to its end; Exception on a format
    // error and when more than MaxFileSize bytes remain.
    static bool LoadFromStream(TTreeStream* node, std::istream& stream);

    AnsiString LastError;

private:
    void Clear();

    AnsiString name_;
    TTreeStream* parent_ = nullptr;
    Value value_;
    std::vector<uint8_t> byteBlock_;
    std::vector<std::unique_ptr<TTreeStream>> children_;
    // Case-folded name -> first child of that name; null until a lookup on
    // a node with many children needs it.
    mutable std::unique_ptr<std::unordered_map<std::string, TTreeStream*>> index_;

    friend class TreeReader;
    friend class TreeWriter;
};
