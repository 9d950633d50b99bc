#include "base/treestream.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "base/exception.h"
#include "base/textutil.h"
#include "base/utilities.h"

namespace {

const char kSignature[] = "TPF0";
const char kClassName[] = "TTreeStream";
const char kItemsName[] = "Items.Strings";
const char kBlockName[] = "Items.ByteBlock";

enum : uint8_t {
    kTailer = 0x00,
    kListBegin = 0x01,
    kListEnd = 0x02,
    kInt = 0x04,
    kShortText = 0x06,
    kBlock = 0x07,
    kLongText = 0x0C,
    kItemsLead = 0x0D, // length byte of "Items.Strings"
    kBlockBegin = 0x11,
    kBlockEnd = 0x12,
};

const char kTooLarge[] = "TTreeStream : the file is larger than 64 MiB !";

// Below this many children a plain scan is as fast as the index.
constexpr size_t kIndexFrom = 16;

[[noreturn]] void Fail(const char* text) { throw Exception(text); }

} // namespace

// ---- reading --------------------------------------------------------------

// Reads the rest of the stream into memory once (it is at most
// MaxFileSize) and parses from there, so that no length taken from the file
// can make it allocate past the file's end.
class TreeReader {
public:
    explicit TreeReader(std::istream& s) : s_(s) {
        start_ = s_.tellg();
        if (start_ == std::streampos(-1)) Fail("TTreeStream : the stream cannot be read !");
        s_.seekg(0, std::ios::end);
        std::streampos end = s_.tellg();
        s_.seekg(start_);
        const uint64_t size = end > start_ ? static_cast<uint64_t>(end - start_) : 0;
        if (size > TTreeStream::MaxFileSize) Fail(kTooLarge);
        buf_.resize(static_cast<size_t>(size));
        if (size > 0) {
            s_.read(buf_.data(), static_cast<std::streamsize>(size));
            // A stream that ends early leaves only what it gave.
            remaining_ = static_cast<uint64_t>(std::max<std::streamsize>(s_.gcount(), 0));
        }
    }

    // Leaves the stream just after the tree, where reading it byte by byte
    // would have left it.
    ~TreeReader() {
        try {
            s_.clear();
            s_.seekg(start_ + static_cast<std::streamoff>(pos_));
        } catch (...) {
            // A stream that raises on a seek keeps its position at the end.
        }
    }

    void ReadRoot(TTreeStream* node) {
        node->Clear();
        char sig[4] = {};
        size_t got = remaining_ < 4 ? remaining_ : 4;
        ReadBytes(sig, got);
        if (got != 4 || std::memcmp(sig, kSignature, 4) != 0)
            Fail("TTreeStream::ReadHeader() invalid format(1) !");
        if (ReadShortText() != kClassName) Fail("TTreeStream::ReadHeader() invalid format(2) !");
        node->name_ = ReadShortText();
        ReadRecord(node, 0);
        if (ReadByte() != kTailer) Fail("TTreeStream::ReadTailer() : invalid format !");
    }

private:
    [[noreturn]] static void Truncated() { Fail("TTreeStream : unexpected end of file !"); }

    void ReadBytes(void* dest, uint64_t n) {
        if (n > remaining_) Truncated();
        if (n == 0) return;
        std::memcpy(dest, buf_.data() + pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        remaining_ -= n;
    }
    uint8_t ReadByte() {
        uint8_t b;
        ReadBytes(&b, 1);
        return b;
    }
    int PeekByte() {
        if (remaining_ == 0) return -1;
        return static_cast<uint8_t>(buf_[pos_]);
    }
    uint32_t ReadU32() {
        uint8_t b[4];
        ReadBytes(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    AnsiString ReadChars(uint64_t n) {
        if (n > TTreeStream::MaxTextLength) Fail("TTreeStream : text longer than 1023 bytes !");
        if (n > remaining_) Truncated();
        AnsiString text(static_cast<size_t>(n), '\0');
        ReadBytes(text.data(), n);
        return text;
    }
    AnsiString ReadShortText() { return ReadChars(ReadByte()); }
    // After its type byte.
    AnsiString ReadTypedText(uint8_t type) {
        return type == kShortText ? ReadChars(ReadByte()) : ReadChars(ReadU32());
    }

    void ReadValue(TTreeStream* node) {
        uint8_t type = ReadByte();
        if (type == kInt)
            node->value_ = static_cast<int32_t>(ReadU32());
        else if (type == kShortText || type == kLongText)
            node->value_ = ReadTypedText(type);
        else
            Fail("TTreeStream::ReadValue() : invalid format !");
    }

    void ReadRecord(TTreeStream* node, int depth) {
        ReadValue(node);
        if (PeekByte() == kBlock) {
            ReadByte();
            if (ReadShortText() != kBlockName) Fail("TTreeStream::ReadProperty_Items() : invalid format(11) !");
            if (ReadByte() != kBlockBegin) Fail("TTreeStream::ReadProperty_Items() : invalid format(12) !");
            int32_t size = static_cast<int32_t>(ReadU32());
            if (size < 0) Fail("TTreeStream : invalid byte block size !");
            if (static_cast<uint64_t>(size) > remaining_) Truncated();
            std::vector<uint8_t> block(static_cast<size_t>(size));
            ReadBytes(block.data(), block.size());
            if (ReadByte() != kBlockEnd) Fail("TTreeStream::ReadProperty_Items() : invalid format(13) !");
            node->byteBlock_ = std::move(block);
        }
        if (PeekByte() == kItemsLead) {
            if (ReadShortText() != kItemsName) Fail("TTreeStream::ReadProperty_Items() : invalid format(1) !");
            if (ReadByte() != kListBegin) Fail("TTreeStream::ReadProperty_Items() : invalid format(2) !");
            if (depth >= TTreeStream::MaxDepth) Fail("TTreeStream : nodes nested too deep !");
            for (;;) {
                uint8_t entry = ReadByte();
                if (entry == kListEnd) break;
                if (entry != kShortText && entry != kLongText)
                    Fail("TTreeStream::ReadProperty_Items() : invalid format(3) !");
                TTreeStream* child = node->AddChild(ReadTypedText(entry));
                ReadRecord(child, depth + 1);
            }
        }
    }

    std::istream& s_;
    std::streampos start_;
    std::string buf_;
    size_t pos_ = 0;
    uint64_t remaining_ = 0;
};

// ---- writing --------------------------------------------------------------

class TreeWriter {
public:
    // The reason the reader would refuse the tree, or "" when it would not.
    static AnsiString Check(const TTreeStream* root) {
        if (root->name_.size() > TTreeStream::MaxRootNameLength)
            return "the root name is longer than 255 bytes : " + root->name_.substr(0, 64) + "...";
        return CheckNode(root, 0);
    }

    static void Write(const TTreeStream* root, std::string& out) {
        out.append(kSignature, 4);
        ShortText(out, kClassName);
        ShortText(out, root->name_);
        Record(out, root);
        out.push_back(static_cast<char>(kTailer));
    }

private:
    static AnsiString CheckNode(const TTreeStream* node, int depth) {
        if (const AnsiString* text = std::get_if<AnsiString>(&node->value_))
            if (text->size() > TTreeStream::MaxTextLength)
                return "a text is longer than 1023 bytes : " + node->GetPath();
        if (node->children_.empty()) return "";
        if (depth >= TTreeStream::MaxDepth) return "the tree is nested too deep : " + node->GetPath();
        for (const auto& child : node->children_) {
            if (child->name_.size() > TTreeStream::MaxTextLength)
                return "a name is longer than 1023 bytes : " + node->GetPath();
            AnsiString why = CheckNode(child.get(), depth + 1);
            if (!why.empty()) return why;
        }
        return "";
    }

    static void U32(std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    static void ShortText(std::string& out, const AnsiString& text) {
        out.push_back(static_cast<char>(text.size() & 0xFF));
        out += text;
    }
    static void TypedText(std::string& out, const AnsiString& text) {
        if (text.size() <= 255) {
            out.push_back(static_cast<char>(kShortText));
            out.push_back(static_cast<char>(text.size()));
        } else {
            out.push_back(static_cast<char>(kLongText));
            U32(out, static_cast<uint32_t>(text.size()));
        }
        out += text;
    }
    static void Record(std::string& out, const TTreeStream* node) {
        if (const int32_t* i = std::get_if<int32_t>(&node->value_)) {
            out.push_back(static_cast<char>(kInt));
            U32(out, static_cast<uint32_t>(*i));
        } else {
            TypedText(out, std::get<AnsiString>(node->value_));
        }
        if (!node->byteBlock_.empty()) {
            out.push_back(static_cast<char>(kBlock));
            ShortText(out, kBlockName);
            out.push_back(static_cast<char>(kBlockBegin));
            U32(out, static_cast<uint32_t>(node->byteBlock_.size()));
            out.append(reinterpret_cast<const char*>(node->byteBlock_.data()), node->byteBlock_.size());
            out.push_back(static_cast<char>(kBlockEnd));
        }
        if (!node->children_.empty()) {
            ShortText(out, kItemsName);
            out.push_back(static_cast<char>(kListBegin));
            for (const auto& child : node->children_) {
                TypedText(out, child->name_);
                Record(out, child.get());
            }
            out.push_back(static_cast<char>(kListEnd));
        }
    }
};

// ---- the tree -------------------------------------------------------------

TTreeStream::TTreeStream() : name_("/"), value_(AnsiString("v 1.2")) {}

TTreeStream::~TTreeStream() { Clear(); }

void TTreeStream::Clear() {
    index_.reset();
    byteBlock_.clear();
    for (auto& child : children_) child.reset();
    children_.clear();
}

TTreeStream* TTreeStream::GetChild(int index) const {
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

TTreeStream* TTreeStream::AddChild(const AnsiString& name) {
    auto child = std::make_unique<TTreeStream>();
    child->name_ = name;
    child->value_ = UnsetValue;
    child->parent_ = this;
    children_.push_back(std::move(child));
    // An earlier child of the same name stays the one found.
    if (index_) index_->emplace(textutil::LowerCase(name), children_.back().get());
    return children_.back().get();
}

void TTreeStream::SetName(const AnsiString& name) {
    name_ = name;
    if (parent_) parent_->index_.reset();
}

TTreeStream* TTreeStream::FindChild(const AnsiString& name) const {
    if (children_.size() < kIndexFrom) {
        for (const auto& child : children_)
            if (textutil::SameText(child->name_, name)) return child.get();
        return nullptr;
    }
    if (!index_) {
        index_ = std::make_unique<std::unordered_map<std::string, TTreeStream*>>();
        index_->reserve(children_.size());
        for (const auto& child : children_) index_->emplace(textutil::LowerCase(child->name_), child.get());
    }
    const auto it = index_->find(textutil::LowerCase(name));
    return it == index_->end() ? nullptr : it->second;
}

TTreeStream* TTreeStream::Find(const AnsiString& path) {
    std::string_view rest(path);
    if (rest.size() > 1 && rest.front() == '/') rest.remove_prefix(1);
    TTreeStream* node = this;
    for (;;) {
        size_t slash = rest.find('/');
        std::string_view first = rest.substr(0, slash);
        node = node->FindChild(AnsiString(first));
        if (!node || slash == std::string_view::npos) return node;
        rest.remove_prefix(slash + 1);
        if (rest.empty()) return node;
    }
}

TTreeStream* TTreeStream::FindOrCreate(const AnsiString& path) {
    std::string_view rest(path);
    TTreeStream* node = this;
    for (;;) {
        size_t slash = rest.find('/');
        AnsiString first(rest.substr(0, slash));
        TTreeStream* child = node->FindChild(first);
        node = child ? child : node->AddChild(first);
        if (slash == std::string_view::npos) return node;
        rest.remove_prefix(slash + 1);
        if (rest.empty()) return node;
    }
}

AnsiString TTreeStream::GetPath() const {
    if (!parent_) return name_ == "/" ? AnsiString() : name_;
    return parent_->GetPath() + "/" + name_;
}

void TTreeStream::SetString(const AnsiString& path, const AnsiString& text) { FindOrCreate(path)->value_ = text; }

void TTreeStream::SetInt(const AnsiString& path, int value) { FindOrCreate(path)->value_ = static_cast<int32_t>(value); }

AnsiString TTreeStream::GetString(const AnsiString& path) {
    TTreeStream* node = Find(path);
    if (!node) return AnsiString();
    if (const AnsiString* text = std::get_if<AnsiString>(&node->value_)) return *text;
    return AnsiString();
}

int TTreeStream::GetInt(const AnsiString& path, int defaultValue) {
    TTreeStream* node = Find(path);
    if (!node) return defaultValue;
    if (const int32_t* i = std::get_if<int32_t>(&node->value_)) return *i == UnsetValue ? defaultValue : *i;
    // A text value must be a whole decimal number within 32 bits.
    const AnsiString& text = std::get<AnsiString>(node->value_);
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    if (pos == text.size()) throw Exception("Could not convert variant of type (String) into type (Integer)");
    int64_t v = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9') throw Exception("Could not convert variant of type (String) into type (Integer)");
        v = v * 10 + (c - '0');
        if (v > int64_t(INT32_MAX) + 1) throw Exception("Could not convert variant of type (String) into type (Integer)");
    }
    if (negative) v = -v;
    if (v > INT32_MAX) throw Exception("Could not convert variant of type (String) into type (Integer)");
    return static_cast<int>(v);
}

bool TTreeStream::WriteNode(TTreeStream* node, std::ostream& stream) {
    AnsiString why = TreeWriter::Check(node);
    if (!why.empty()) {
        node->LastError = "cannot save the tree : " + why;
        return false;
    }
    std::string bytes;
    TreeWriter::Write(node, bytes);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        node->LastError = "cannot save the tree : write error";
        return false;
    }
    return true;
}

bool TTreeStream::LoadFromStream(TTreeStream* node, std::istream& stream) {
    try {
        TreeReader reader(stream);
        reader.ReadRoot(node);
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(e.what());
    }
    return true;
}

// A save killed between creating its temporary file and renaming it leaves
// that file behind. Each later save removes the ones whose writer is gone
// ("<name>.~<pid>.<n>" beside the target), so they cannot pile up.
static void RemoveStaleTemps(const AnsiString& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string targetName = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = SaveTempOwner(entry->d_name, targetName, false);
        if (pid <= 0 || pid == ::getpid()) continue;
        // A live writer (or one we may not signal) may still rename its file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void (*TTreeStream::SaveWrittenHook)() = nullptr;

bool TTreeStream::SaveToFile(const AnsiString& path) {
    LastError.clear();
    AnsiString why = TreeWriter::Check(this);
    if (!why.empty()) {
        LastError = "cannot save " + path + " : " + why;
        return false;
    }
    std::string bytes;
    TreeWriter::Write(this, bytes);

    // Write beside the target and rename over it, so that a failed save never
    // costs the previous file. A link at path is the file the user chose to
    // save into (the window asks before it saves through one): it stays,
    // and the file it points to is replaced.
    TFileSave save;
    UnicodeString reason;
    if (const int err = save.Begin(path, TLinkAtName::WriteTarget, &reason)) {
        LastError = (err == EINVAL ? "cannot save " : "cannot create ") + path + " : " + reason;
        return false;
    }
    const AnsiString target = save.Target();
    int err = save.Write(bytes.data(), bytes.size());
    if (err != 0) reason = std::strerror(err);
    if (err == 0 && SaveWrittenHook) SaveWrittenHook();
    if (err == 0) err = save.Commit(&reason);
    if (err != 0) {
        LastError = "cannot write " + path + " : " + reason;
        return false;
    }
    RemoveStaleTemps(target);
    return true;
}

bool TTreeStream::LoadFromFile(const AnsiString& path) {
    // Looked at through the descriptor it is read from, opened without
    // waiting: what stands at the name cannot turn into a pipe between the
    // look and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return false;
        throw Exception("Cannot open file \"" + path + "\". " + std::strerror(err));
    }
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Exception("Cannot open file \"" + path + "\". " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw Exception("Cannot open file \"" + path + "\". Not a regular file");
    if (static_cast<uint64_t>(st.st_size) > MaxFileSize) throw Exception(kTooLarge);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Exception("Cannot read file \"" + path + "\". " + std::strerror(errno));
        }
        if (n == 0) break;
        // A file that grew past the bound since the look is refused as one
        // that was that large from the start.
        if (bytes.size() + static_cast<size_t>(n) > MaxFileSize) throw Exception(kTooLarge);
        bytes.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream in(std::move(bytes));
    return LoadFromStream(this, in);
}
