#pragma once
// Reads a generated chip program and checks it: its sections, its option
// block, its voice list, its input and output lines, its macros and its
// procedures. Every problem becomes a message with the line it was found on;
// the checker never stops at the first one. The words it accepts are in
// language.h.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace viqa {

// The text of a program file, held once: a UTF-8 byte order mark dropped,
// lines split at LF, a CR before it dropped. Lines are views into the text.
class TSource {
public:
    TSource() = default;
    explicit TSource(std::string text);
    int LineCount() const { return static_cast<int>(starts_.size()); }
    // 1-based; an empty view outside the text.
    std::string_view Line(int number) const;

private:
    std::string text_;
    std::vector<uint32_t> starts_; // offset of each line's first byte
};

struct TMessage {
    int line = 0;      // 1-based source line; 0 when the message belongs to no line
    bool error = true; // false: a warning, which does not count
    std::string text;
};

// One line of the voice list: voice label V<index> in the program.
struct TVoiceEntry {
    int line = 0;
    std::string path;     // as written between the quotes
    std::string resolved; // relative paths are taken from the source's folder
    int codec = -1;       // section codec index (project numbering)
};

// A PlayW of an OTP voice, for the rate warning once the WAV is read.
struct TPlayUse {
    int line = 0;
    int voice = 0; // 1-based
    long long rate = 0;
};

class TChecker {
public:
    // sourceFolder: where relative voice paths are found.
    explicit TChecker(std::string sourceFolder);

    // Checks the program. The source must live as long as the checker.
    void Check(const TSource& source);

    // A text longer than kMaxMessageChars is cut there and says so.
    void Error(int line, const std::string& text);
    void Warning(int line, const std::string& text);
    int ErrorCount() const;
    // False once no more messages are kept: an error is then only counted,
    // and its text need not be made.
    bool KeepsMessages() const { return Messages.size() < kMaxStoredMessages; }
    void CountError() { ++errorCount_; }
    // The messages in line order (those without a line first), each line's
    // in the order they arose.
    void SortMessages();

    static constexpr size_t kMaxStoredMessages = 10000;
    static constexpr size_t kMaxMessageChars = 300;
    // Voices beyond the image's count are counted, not kept.
    static constexpr size_t kMaxStoredVoices = 0x10000;
    std::vector<TMessage> Messages;
    std::string PartNo;
    uint32_t MemorySize = 0; // 0 when the part number is unknown
    int PartLine = 0;
    std::vector<TVoiceEntry> Voices;
    std::vector<TPlayUse> PlayUses;

    // Voice lines in the voice list, also those beyond kMaxStoredVoices.
    size_t VoiceCount() const { return voiceCount_; }

private:
    struct TLine {
        int number;
        std::string_view text; // into the source
    };
    // The lines of one section in order, kept as runs of line numbers.
    class TLines {
    public:
        void Set(const TSource* source) { source_ = source; }
        void Add(int number);
        size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        TLine operator[](size_t i) const;
        TLine back() const { return (*this)[count_ - 1]; }

        class iterator {
        public:
            iterator(const TLines* lines, size_t i) : lines_(lines), i_(i) {}
            TLine operator*() const { return (*lines_)[i_]; }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            bool operator!=(const iterator& o) const { return i_ != o.i_; }

        private:
            const TLines* lines_;
            size_t i_;
        };
        iterator begin() const { return iterator(this, 0); }
        iterator end() const { return iterator(this, count_); }

    private:
        struct TRun {
            int first;
            int count;
            size_t before; // lines in the runs before this one
        };
        const TSource* source_ = nullptr;
        std::vector<TRun> runs_;
        size_t count_ = 0;
    };
    struct TProcedure {
        std::string name;
        int line = 0;
        std::map<std::string, int> labels; // lower-case name -> line
        std::vector<std::pair<int, std::string_view>> gotos;
    };
    struct TMacro {
        std::string name;
        int line = 0;
        int params = 0;
    };
    struct TCall {
        int line;
        std::string_view name; // into the source
        bool parens;           // name(args) rather than a bare name
        int args;
    };
    friend class TPathParser;
    friend class TLexer;

    void SplitSections(const TSource& source);
    void CheckBody(const TLines& lines);
    void CheckOptions(const TLines& lines);
    void CheckFiles(const TLines& lines);
    void CheckInputs(const TLines& lines);
    void CheckOutputs(const TLines& lines);
    void CheckMacros(const TLines& lines);
    void CheckPath(const TLines& lines);
    void CrossCheck();

    int errorCount_ = 0;
    size_t voiceCount_ = 0;
    std::string sourceFolder_;
    std::map<int, TLines> sections_;  // by TSection value
    std::map<int, int> sectionLine_;  // marker line of each section
    bool seenSection_[8] = {};

    std::map<std::string, std::pair<int, std::string>> options_; // lower key -> line, value
    struct TInputLine {
        int line;
        std::string name;
        std::vector<std::string> entries;
    };
    std::vector<TInputLine> inputs_;
    std::map<std::string, int> inputMaps_;   // lower name -> line
    int dovCount_ = -1, dovLine_ = 0;
    std::map<std::string, std::pair<int, int>> outputStates_; // lower name -> line, token count
    std::map<std::string, TMacro> macros_;
    // Into the source; deques, so that growing never holds two copies.
    std::deque<std::pair<int, std::string_view>> labelRefs_, constRefs_;
    std::map<std::string, TProcedure> procedures_;
    std::map<std::string, int> variables_, constants_;
    std::deque<TCall> calls_;
    std::deque<int> flashPlays_;
};

} // namespace viqa
