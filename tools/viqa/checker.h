#pragma once
// Reads a generated chip program and checks it: its sections, its option
// block, its voice list, its input and output lines, its macros and its
// procedures. Every problem becomes a message with the line it was found on;
// the checker never stops at the first one. The words it accepts are in
// language.h.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace viqa {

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

// The lines of a program file: a UTF-8 byte order mark dropped, lines split
// at LF, a CR before it dropped.
std::vector<std::string> SplitLines(std::string text);

class TChecker {
public:
    // sourceFolder: where relative voice paths are found.
    explicit TChecker(std::string sourceFolder);

    // Checks the lines of the program (line ends already removed).
    void Check(const std::vector<std::string>& lines);

    void Error(int line, const std::string& text);
    void Warning(int line, const std::string& text);
    int ErrorCount() const;

    static constexpr size_t kMaxStoredMessages = 10000;
    std::vector<TMessage> Messages;
    std::string PartNo;
    uint32_t MemorySize = 0; // 0 when the part number is unknown
    int PartLine = 0;
    std::vector<TVoiceEntry> Voices;
    std::vector<TPlayUse> PlayUses;

private:
    struct TLine {
        int number;
        std::string text;
    };
    struct TProcedure {
        std::string name;
        int line = 0;
        std::map<std::string, int> labels; // lower-case name -> line
        std::vector<std::pair<int, std::string>> gotos;
    };
    struct TMacro {
        std::string name;
        int line = 0;
        int params = 0;
    };
    struct TCall {
        int line;
        std::string name;
        bool parens; // name(args) rather than a bare name
        int args;
    };
    friend class TPathParser;

    void SplitSections(const std::vector<std::string>& lines);
    void CheckBody(const std::vector<TLine>& lines);
    void CheckOptions(const std::vector<TLine>& lines);
    void CheckFiles(const std::vector<TLine>& lines);
    void CheckInputs(const std::vector<TLine>& lines);
    void CheckOutputs(const std::vector<TLine>& lines);
    void CheckMacros(const std::vector<TLine>& lines);
    void CheckPath(const std::vector<TLine>& lines);
    void CrossCheck();

    int errorCount_ = 0;
    std::string sourceFolder_;
    std::map<int, std::vector<TLine>> sections_; // by TSection value
    std::map<int, int> sectionLine_;             // marker line of each section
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
    std::vector<std::pair<int, std::string>> labelRefs_, constRefs_;
    std::map<std::string, TProcedure> procedures_;
    std::map<std::string, int> variables_, constants_;
    std::vector<TCall> calls_;
    std::vector<int> flashPlays_;
};

} // namespace viqa
