#include "checker.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "language.h"

namespace fs = std::filesystem;

namespace viqa {

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// The line without its "//" comment.
std::string StripComment(const std::string& s) {
    const auto at = s.find("//");
    return at == std::string::npos ? s : s.substr(0, at);
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool IsIdentifier(const std::string& s) {
    if (s.empty() || !IsIdentStart(s[0])) return false;
    return std::all_of(s.begin(), s.end(), IsIdentChar);
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
        const size_t b = i;
        while (i < s.size() && static_cast<unsigned char>(s[i]) > ' ') ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// ---- tokens of the program section --------------------------------------------

enum class TTok { Ident, Number, Punct, End };

struct TToken {
    TTok kind = TTok::End;
    std::string text;
    int line = 0;
    bool lineStart = false;
    long long value = 0;
    std::string suffix; // "ms" of delay(4ms)
};

bool Is(const TToken& t, const char* punct) { return t.kind == TTok::Punct && t.text == punct; }
bool IsWord(const TToken& t, const char* word) { return t.kind == TTok::Ident && Lower(t.text) == word; }

const char* const kTwoCharOps[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=",
                                   "&=", "|=", "^=", "<<", ">>", "*=", "/="};
const char kOneCharOps[] = "(){};:,=+-*/&|^~!<>%";

bool IsAssignOp(const TToken& t) {
    static const char* const ops[] = {"=", "+=", "-=", "&=", "|=", "^=", "*=", "/="};
    for (const char* op : ops)
        if (Is(t, op)) return true;
    return false;
}

int Precedence(const TToken& t) {
    if (t.kind != TTok::Punct) return -1;
    static const std::pair<const char*, int> ops[] = {
        {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
        {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
    };
    for (const auto& [op, p] : ops)
        if (t.text == op) return p;
    return -1;
}

} // namespace

// ---- the program section: declarations and procedures -------------------------

class TPathParser {
public:
    TPathParser(TChecker& c, std::vector<TToken> tokens) : c_(c), t_(std::move(tokens)) {}

    void Run() {
        bool seenProcedure = false;
        while (Peek().kind != TTok::End) {
            const TToken& t = Peek();
            if (IsWord(t, "int") || IsWord(t, "const")) {
                if (seenProcedure) Err(t.line, "declaration after the first procedure");
                Declaration();
            } else if (t.kind == TTok::Ident && !IsKeyword(t.text) && Is(Peek(1), "(")) {
                seenProcedure = true;
                Procedure();
            } else if (Is(t, "}")) {
                Err(t.line, "\"}\" without an opening \"{\"");
                Next();
            } else {
                Err(t.line, "statement outside a procedure: " + Quote(t.text));
                SkipLine();
            }
        }
    }

private:
    // After a too deep nesting the rest is skipped without more errors.
    void Err(int line, const std::string& text) {
        if (!tooDeep_) c_.Error(line, text);
    }

    const TToken& Peek(size_t ahead = 0) const {
        const size_t at = std::min(pos_ + ahead, t_.size() - 1);
        return t_[at];
    }
    const TToken& Next() {
        const TToken& t = Peek();
        if (pos_ < t_.size() - 1) ++pos_;
        return t;
    }
    // Skips the rest of the current line, but never a brace, so the block
    // structure survives an error.
    void SkipLine() {
        const int line = Peek().line;
        Next();
        while (Peek().kind != TTok::End && Peek().line == line && !Is(Peek(), "{") && !Is(Peek(), "}")) Next();
    }
    bool Expect(const char* punct, const char* what) {
        if (Is(Peek(), punct)) {
            Next();
            return true;
        }
        // Reported on the line of what it should follow: that is where it is missing.
        Err(pos_ > 0 ? t_[pos_ - 1].line : Peek().line,
                 std::string("\"") + punct + "\" expected " + what +
                     (Peek().kind == TTok::End ? std::string(" at the end of the program")
                                               : ", found " + Quote(Peek().text)));
        return false;
    }
    int lastLine() const { return t_.size() > 1 ? t_[t_.size() - 2].line : 0; }

    void Declaration() {
        const bool isConst = IsWord(Next(), "const");
        for (;;) {
            const TToken& name = Peek();
            if (name.kind != TTok::Ident || IsKeyword(name.text)) {
                Err(name.line, "a name is expected in the declaration");
                SkipLine();
                return;
            }
            Next();
            const std::string key = Lower(name.text);
            if (c_.variables_.count(key) || c_.constants_.count(key))
                Err(name.line, Quote(name.text) + " is declared twice");
            else
                (isConst ? c_.constants_ : c_.variables_)[key] = name.line;
            if (Is(Peek(), "=")) {
                Next();
                if (!Expression()) {
                    SkipLine();
                    return;
                }
            } else if (isConst) {
                Err(name.line, "constant " + Quote(name.text) + " has no value");
            }
            if (!isConst && Is(Peek(), ",")) {
                Next();
                continue;
            }
            break;
        }
        if (!Expect(";", "after the declaration")) SkipLine();
    }

    void Procedure() {
        const TToken& name = Next();
        Next(); // (
        if (!Is(Peek(), ")")) {
            Err(name.line, "procedure " + Quote(name.text) + " takes no parameters");
            while (Peek().kind != TTok::End && !Is(Peek(), ")") && !Is(Peek(), "{")) Next();
        }
        if (Is(Peek(), ")")) Next();
        const std::string key = Lower(name.text);
        if (c_.procedures_.count(key))
            Err(name.line, "procedure " + Quote(name.text) + " is defined twice (first at line " +
                                    std::to_string(c_.procedures_[key].line) + ")");
        TChecker::TProcedure proc;
        proc.name = name.text;
        proc.line = name.line;
        current_ = &proc;
        if (!Is(Peek(), "{")) {
            Err(name.line, "procedure header " + Quote(name.text + "()") + " is not followed by \"{\"");
        } else {
            Next();
            Statements(name.text, name.line, 0);
        }
        for (const auto& [line, target] : proc.gotos)
            if (!proc.labels.count(Lower(target)))
                Err(line, "goto " + target + ": no label " + Quote(target) + " in procedure " +
                                   Quote(proc.name));
        if (!c_.procedures_.count(key)) c_.procedures_[key] = std::move(proc);
        current_ = nullptr;
    }

    // Statements up to the closing brace of a block.
    void Statements(const std::string& owner, int openLine, int switchDepth) {
        for (;;) {
            const TToken& t = Peek();
            if (t.kind == TTok::End) {
                Err(lastLine(), "missing \"}\" of " + owner + " (opened at line " + std::to_string(openLine) + ")");
                return;
            }
            if (Is(t, "}")) {
                Next();
                return;
            }
            if (switchDepth > 0 && (IsWord(t, "case") || IsWord(t, "default"))) {
                CaseLabel();
                continue;
            }
            Statement(switchDepth);
        }
    }

    void CaseLabel() {
        const TToken& word = Next();
        if (IsWord(word, "case") && !Expression()) {
            SkipLine();
            return;
        }
        if (!Expect(":", "after the case label")) SkipLine();
    }

    // Nesting deeper than this is no generated program; refusing it keeps a
    // damaged file from exhausting the stack.
    static constexpr int kMaxDepth = 256;
    struct TDepth {
        explicit TDepth(int& d) : d_(d) { ++d_; }
        ~TDepth() { --d_; }
        int& d_;
    };
    // True (after one error) when the nesting is too deep; the rest of the
    // program is then skipped.
    bool TooDeep() {
        if (depth_ <= kMaxDepth) return false;
        if (!tooDeep_) c_.Error(Peek().line, "statements or expressions nested too deeply");
        tooDeep_ = true;
        pos_ = t_.size() - 1;
        return true;
    }

    void Statement(int switchDepth) {
        TDepth depth(depth_);
        if (TooDeep()) return;
        const TToken& t = Peek();
        if (Is(t, ";")) {
            Next();
            return;
        }
        if (Is(t, "{")) {
            Next();
            Statements("the block", t.line, switchDepth);
            return;
        }
        if (t.kind != TTok::Ident) {
            Err(t.line, "unexpected " + Quote(t.text));
            SkipLine();
            return;
        }
        const std::string word = Lower(t.text);
        if (word == "if") {
            Next();
            if (!Expect("(", "after if") || !Expression() || !Expect(")", "after the condition")) {
                SkipLine();
                return;
            }
            Body(switchDepth);
            if (IsWord(Peek(), "else")) {
                Next();
                Body(switchDepth);
            }
            return;
        }
        if (word == "switch") {
            Next();
            if (!Expect("(", "after switch") || !Expression() || !Expect(")", "after the switch value")) {
                SkipLine();
                return;
            }
            const int line = Peek().line;
            if (!Expect("{", "after switch(...)")) return;
            Statements("the switch", line, switchDepth + 1);
            return;
        }
        if (word == "break") {
            Next();
            if (switchDepth == 0) Err(t.line, "break outside a switch");
            if (!Expect(";", "after break")) SkipLine();
            return;
        }
        if (word == "goto") {
            Next();
            const TToken& target = Peek();
            if (target.kind != TTok::Ident || IsKeyword(target.text)) {
                Err(t.line, "goto needs a label");
                SkipLine();
                return;
            }
            Next();
            current_->gotos.emplace_back(target.line, target.text);
            // The generator ends a power-on loop with a goto and no ";": a
            // line end or the procedure's brace ends it as well.
            if (Is(Peek(), ";"))
                Next();
            else if (!(Peek().lineStart || Is(Peek(), "}") || Peek().kind == TTok::End))
                Expect(";", "after the goto");
            return;
        }
        if (word == "else") {
            Err(t.line, "else without if");
            Next();
            return;
        }
        if (word == "case" || word == "default") {
            Err(t.line, word + " outside a switch");
            SkipLine();
            return;
        }
        if (word == "int" || word == "const") {
            Err(t.line, "declaration inside a procedure");
            SkipLine();
            return;
        }
        const TToken& after = Peek(1);
        if (Is(after, ":")) {
            Next();
            Next();
            const std::string key = Lower(t.text);
            if (current_->labels.count(key))
                Err(t.line, "label " + Quote(t.text) + " is defined twice in procedure " + Quote(current_->name));
            else
                current_->labels[key] = t.line;
            return;
        }
        if (Is(after, "(")) {
            Call();
            return;
        }
        if (IsAssignOp(after)) {
            Next();
            Next();
            if (!Expression() || !Expect(";", "after the assignment")) SkipLine();
            return;
        }
        if (Is(after, "++") || Is(after, "--")) {
            Next();
            Next();
            if (!Expect(";", "after the counter")) SkipLine();
            return;
        }
        if (Is(after, ";")) {
            Next();
            Next();
            c_.calls_.push_back({t.line, t.text, false, 0});
            return;
        }
        Err(t.line, "unexpected " + Quote(after.kind == TTok::End ? std::string("end") : after.text) + " after " +
                             Quote(t.text));
        SkipLine();
    }

    // The statement of an if or else branch.
    void Body(int switchDepth) {
        if (Peek().kind == TTok::End || Is(Peek(), "}")) {
            Err(Peek().kind == TTok::End ? lastLine() : Peek().line, "a statement is expected");
            return;
        }
        Statement(switchDepth);
    }

    void Call() {
        const TToken& name = Next();
        Next(); // (
        std::vector<std::vector<TToken>> args;
        if (!Is(Peek(), ")")) {
            for (;;) {
                const size_t from = pos_;
                if (!Expression()) {
                    SkipLine();
                    return;
                }
                args.emplace_back(t_.begin() + static_cast<long>(from), t_.begin() + static_cast<long>(pos_));
                if (Is(Peek(), ",")) {
                    Next();
                    continue;
                }
                break;
            }
        }
        if (!Expect(")", "after the arguments") || !Expect(";", "after the call")) {
            SkipLine();
            return;
        }
        const TBuiltinCall* builtin = FindBuiltinCall(name.text);
        if (builtin && builtin->voice && args.size() == 2) VoiceCall(name, *builtin, args);
        c_.calls_.push_back({name.line, name.text, true, static_cast<int>(args.size())});
    }

    void VoiceCall(const TToken& name, const TBuiltinCall& builtin, const std::vector<std::vector<TToken>>& args) {
        const std::vector<TToken>& voice = args[0];
        int index = -1;
        if (voice.size() == 1 && voice[0].kind == TTok::Ident && (voice[0].text[0] == 'V' || voice[0].text[0] == 'v')) {
            const std::string digits = voice[0].text.substr(1);
            if (!digits.empty() && digits.size() <= 6 && std::all_of(digits.begin(), digits.end(), ::isdigit))
                index = std::stoi(digits);
        }
        if (index < 0) {
            Err(name.line, name.text + " needs a voice label such as V1 as its first argument");
        } else if (index == 0) {
            Err(name.line, name.text + " of voice V0: voices are numbered from V1");
        } else if (!builtin.flash && index > static_cast<int>(c_.Voices.size())) {
            Err(name.line, name.text + " of voice V" + std::to_string(index) + ": the voice list has " +
                                    std::to_string(c_.Voices.size()) + " voice" + (c_.Voices.size() == 1 ? "" : "s"));
        }
        const std::vector<TToken>& rate = args[1];
        long long value = -1;
        if (rate.size() == 1 && rate[0].kind == TTok::Number && rate[0].suffix.empty()) value = rate[0].value;
        if (!IsPlayRate(value)) {
            std::string text;
            for (const TToken& t : rate) text += t.text;
            Err(name.line, "play rate " + text + " of " + name.text + " is not one of the play rates (" +
                                    PlayRateList() + ")");
        }
        if (builtin.flash)
            c_.flashPlays_.push_back(name.line);
        else if (index >= 1 && index <= static_cast<int>(c_.Voices.size()) && IsPlayRate(value))
            c_.PlayUses.push_back({name.line, index, value});
    }

    // Parses an expression; false (with an error) when it is none.
    bool Expression(int minPrec = 1) {
        if (!Operand()) return false;
        for (;;) {
            const int p = Precedence(Peek());
            if (p < minPrec) return true;
            Next();
            if (!Expression(p + 1)) return false;
        }
    }

    bool Operand() {
        TDepth depth(depth_);
        if (TooDeep()) return false;
        const TToken& t = Peek();
        if (Is(t, "-") || Is(t, "!") || Is(t, "~") || Is(t, "+")) {
            Next();
            return Operand();
        }
        if (Is(t, "(")) {
            Next();
            return Expression() && Expect(")", "in the expression");
        }
        if (t.kind == TTok::Number || (t.kind == TTok::Ident && !IsKeyword(t.text))) {
            Next();
            return true;
        }
        Err(t.kind == TTok::End ? lastLine() : t.line,
                 "a value is expected, found " + Quote(t.kind == TTok::End ? std::string("the end") : t.text));
        return false;
    }

    TChecker& c_;
    std::vector<TToken> t_;
    size_t pos_ = 0;
    TChecker::TProcedure* current_ = nullptr;
    int depth_ = 0;
    bool tooDeep_ = false;
};

// ---- the checker --------------------------------------------------------------

std::vector<std::string> SplitLines(std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

TChecker::TChecker(std::string sourceFolder) : sourceFolder_(std::move(sourceFolder)) {}

// A damaged file can hold millions of errors: all are counted, the first
// kMaxStoredMessages kept.
void TChecker::Error(int line, const std::string& text) {
    ++errorCount_;
    if (Messages.size() < kMaxStoredMessages) Messages.push_back({line, true, text});
}
void TChecker::Warning(int line, const std::string& text) {
    if (Messages.size() < kMaxStoredMessages) Messages.push_back({line, false, text});
}

int TChecker::ErrorCount() const { return errorCount_; }

void TChecker::Check(const std::vector<std::string>& lines) {
    SplitSections(lines);
    auto lines_of = [this](TSection s) -> const std::vector<TLine>& {
        static const std::vector<TLine> none;
        const auto it = sections_.find(static_cast<int>(s));
        return it == sections_.end() ? none : it->second;
    };
    CheckBody(lines_of(TSection::Body));
    CheckOptions(lines_of(TSection::Option));
    CheckFiles(lines_of(TSection::File));
    CheckInputs(lines_of(TSection::Input));
    CheckOutputs(lines_of(TSection::Output));
    CheckMacros(lines_of(TSection::Macro));
    CheckPath(lines_of(TSection::Path));
    CrossCheck();
    std::stable_sort(Messages.begin(), Messages.end(),
                     [](const TMessage& a, const TMessage& b) { return a.line < b.line; });
}

void TChecker::SplitSections(const std::vector<std::string>& lines) {
    int current = -1;     // section of the lines that follow; -1 none, -2 an unknown one
    int lastOrder = -1;   // order of the last known section opened
    const auto& known = Sections();
    for (size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const std::string& text = lines[i];
        if (text.find('\0') != std::string::npos) {
            Error(number, "the line holds a NUL character");
            continue;
        }
        if (!text.empty() && text[0] == '$') {
            const std::string marker = Trim(StripComment(text));
            TSection id;
            if (!FindSection(marker, id)) {
                Error(number, "unknown section marker " + Quote(marker));
                current = -2;
                continue;
            }
            const int order = static_cast<int>(std::find_if(known.begin(), known.end(),
                                                            [id](const TSectionInfo& s) { return s.id == id; }) -
                                               known.begin());
            if (seenSection_[order]) {
                Error(number, "section " + std::string(known[order].marker) + " appears twice");
            } else {
                if (order < lastOrder) {
                    std::string expected;
                    for (const auto& s : known) expected += (expected.empty() ? "" : ", ") + std::string(s.marker);
                    Error(number, "section " + std::string(known[order].marker) + " is out of order (the order is " +
                                      expected + ")");
                }
                seenSection_[order] = true;
                sectionLine_[static_cast<int>(id)] = number;
            }
            lastOrder = std::max(lastOrder, order);
            current = static_cast<int>(id);
            continue;
        }
        if (current == -2) continue;
        if (current == -1) {
            if (!Trim(StripComment(text)).empty()) Error(number, "text before the first section marker");
            continue;
        }
        sections_[current].push_back({number, text});
    }
    for (size_t order = 0; order < known.size(); ++order)
        if (known[order].required && !seenSection_[order])
            Error(static_cast<int>(lines.size()), "section " + std::string(known[order].marker) + " is missing");
}

void TChecker::CheckBody(const std::vector<TLine>& lines) {
    for (const TLine& l : lines) {
        const std::string text = Trim(StripComment(l.text));
        if (text.empty()) continue;
        if (!PartNo.empty() || PartLine != 0) {
            Error(l.number, "the body section holds one part number only");
            continue;
        }
        PartLine = l.number;
        PartNo = text;
        MemorySize = PartMemorySize(text);
        if (MemorySize == 0) Error(l.number, "unknown part number " + Quote(text) + " (known: " + KnownParts() + ")");
    }
    if (PartLine == 0 && sectionLine_.count(static_cast<int>(TSection::Body)))
        Error(sectionLine_[static_cast<int>(TSection::Body)], "the body section names no part number");
}

void TChecker::CheckOptions(const std::vector<TLine>& lines) {
    for (const TLine& l : lines) {
        const std::string text = Trim(StripComment(l.text));
        if (text.empty()) continue;
        const auto eq = text.find('=');
        const std::string key = eq == std::string::npos ? text : Trim(text.substr(0, eq));
        if (eq == std::string::npos || !IsIdentifier(key)) {
            Error(l.number, "option line " + Quote(text) + " is not of the form Key = value");
            continue;
        }
        const std::string value = Trim(text.substr(eq + 1));
        bool known = false;
        std::string why;
        if (!CheckOptionValue(key, value, known, why)) {
            Error(l.number, known ? "option " + key + " = " + Quote(value) + ": " + why : why);
            if (!known) continue;
        }
        options_[Lower(key)] = {l.number, value};
    }
}

void TChecker::CheckFiles(const std::vector<TLine>& lines) {
    for (const TLine& l : lines) {
        const std::string text = Trim(l.text);
        if (text.empty() || text.compare(0, 2, "//") == 0) continue;
        TVoiceEntry voice;
        voice.line = l.number;
        const auto close = text.size() > 1 && text[0] == '"' ? text.find('"', 1) : std::string::npos;
        if (close == std::string::npos) {
            Error(l.number, "voice line " + Quote(text) + " is not of the form \"path\",CODEC");
            voice.path.clear();
        } else {
            voice.path = text.substr(1, close - 1);
            const std::string rest = Trim(StripComment(text.substr(close + 1)));
            if (rest.empty() || rest[0] != ',') {
                Error(l.number, "voice line " + Quote(text) + " is not of the form \"path\",CODEC");
            } else {
                const std::string word = Trim(rest.substr(1));
                voice.codec = CodecOfWord(word);
                if (voice.codec < 0)
                    Error(l.number, "unknown codec word " + Quote(word) +
                                        " (known: AD4, AD5, AD6, AD8, PCM8, PCM10, PCM12, WAVE)");
            }
            if (voice.path.empty()) Error(l.number, "the voice line names no file");
        }
        if (!voice.path.empty()) {
            const fs::path p(voice.path);
            voice.resolved = p.is_absolute() || sourceFolder_.empty() ? p.string() : (fs::path(sourceFolder_) / p).string();
        }
        // A bad line still takes its place, so later voice numbers stay right.
        Voices.push_back(voice);
    }
    // The image counts its voices in 16 bits.
    if (Voices.size() > 0xFFFF) Error(Voices[0xFFFF].line, "more than 65535 voices");
}

void TChecker::CheckInputs(const std::vector<TLine>& lines) {
    for (const TLine& l : lines) {
        const std::string text = Trim(StripComment(l.text));
        if (text.empty()) continue;
        const auto colon = text.find(':');
        const std::string name = colon == std::string::npos ? text : Trim(text.substr(0, colon));
        if (colon == std::string::npos || !IsIdentifier(name)) {
            Error(l.number, "input line " + Quote(text) + " is not of the form Name: entries");
            continue;
        }
        if (!IsInputMapName(name)) {
            Error(l.number, "unknown input map " + Quote(name) + " (known: EnTG, disTG, HR<n>, HI<n>)");
            continue;
        }
        TInputLine input{l.number, name, Words(text.substr(colon + 1))};
        for (const std::string& e : input.entries) {
            if (IsDisabledEntry(e)) continue;
            const auto slash = e.find('/');
            const std::string press = slash == std::string::npos ? e : e.substr(0, slash);
            const std::string release = slash == std::string::npos ? std::string() : e.substr(slash + 1);
            const bool ok = (press.empty() || IsIdentifier(press)) && (slash == std::string::npos || IsIdentifier(release)) &&
                            !(press.empty() && release.empty());
            if (!ok) Error(l.number, "bad input entry " + Quote(e) + " (a handler, X, /Handler or Handler/Handler)");
        }
        inputMaps_.emplace(Lower(name), l.number);
        inputs_.push_back(std::move(input));
    }
}

void TChecker::CheckOutputs(const std::vector<TLine>& lines) {
    for (const TLine& l : lines) {
        const std::string text = Trim(StripComment(l.text));
        if (text.empty()) continue;
        const auto colon = text.find(':');
        const std::string name = colon == std::string::npos ? text : Trim(text.substr(0, colon));
        const bool dov = IsDefaultOutputName(name);
        if (colon == std::string::npos || (!dov && !IsOutputStateName(name))) {
            Error(l.number, "output line " + Quote(text) + " is neither a DOV: nor an OS_XXXX: line");
            continue;
        }
        const auto tokens = Words(text.substr(colon + 1));
        for (const std::string& t : tokens)
            if (dov ? !IsDefaultOutputToken(t) : !IsOutputStateToken(t))
                Error(l.number, "bad output token " + Quote(t) + " in " + name +
                                    (dov ? " (0 or 1)" : " (0, 1, Hz, HzX2, Dyna, STH or STL)"));
        if (dov) {
            if (dovCount_ >= 0) Error(l.number, "a second DOV line");
            dovCount_ = static_cast<int>(tokens.size());
            dovLine_ = l.number;
        } else if (!outputStates_.emplace(Lower(name), std::make_pair(l.number, static_cast<int>(tokens.size()))).second) {
            Error(l.number, "output state " + name + " is defined twice");
        }
    }
    if (sectionLine_.count(static_cast<int>(TSection::Output)) && dovCount_ < 0)
        Error(sectionLine_[static_cast<int>(TSection::Output)], "the output section has no DOV line");
}

void TChecker::CheckMacros(const std::vector<TLine>& lines) {
    size_t i = 0;
    while (i < lines.size()) {
        const TLine& head = lines[i];
        const std::string text = Trim(StripComment(head.text));
        ++i;
        if (text.empty() || text[0] == ';') continue;
        const auto words = Words(text);
        if (words.size() < 2 || Lower(words[1]) != "macro" || !IsIdentifier(words[0])) {
            Error(head.number, "text outside a macro: " + Quote(text));
            continue;
        }
        TMacro macro{words[0], head.number, 0};
        for (size_t w = 2; w < words.size(); ++w) {
            std::string params = words[w];
            std::replace(params.begin(), params.end(), ',', ' ');
            macro.params += static_cast<int>(Words(params).size());
        }
        // The opening brace on the next line that is not empty.
        while (i < lines.size() && Trim(lines[i].text).empty()) ++i;
        if (i >= lines.size() || Trim(StripComment(lines[i].text)).compare(0, 1, "{") != 0) {
            Error(head.number, "macro header " + Quote(text) + " is not followed by \"{\"");
            continue;
        }
        ++i;
        std::map<std::string, int> localLabels;
        std::vector<std::pair<int, std::string>> localRefs;
        bool closed = false;
        for (; i < lines.size(); ++i) {
            std::string body = lines[i].text;
            // Assembler comments start with ";".
            const auto semi = body.find(';');
            if (semi != std::string::npos) body = body.substr(0, semi);
            body = Trim(StripComment(body));
            if (!body.empty() && body[0] == '}') {
                closed = true;
                ++i;
                break;
            }
            for (size_t at = 0; at < body.size();) {
                if (body[at] == '@') {
                    size_t e = at + 1;
                    while (e < body.size() && IsIdentChar(body[e])) ++e;
                    const std::string label = Lower(body.substr(at, e - at));
                    if (e < body.size() && body[e] == ':') {
                        if (!localLabels.emplace(label, lines[i].number).second)
                            Error(lines[i].number, "label " + label + " is defined twice in macro " + macro.name);
                    } else {
                        localRefs.emplace_back(lines[i].number, label);
                    }
                    at = e;
                    continue;
                }
                if (IsIdentStart(body[at]) && (at == 0 || !IsIdentChar(body[at - 1]))) {
                    size_t e = at;
                    while (e < body.size() && IsIdentChar(body[e])) ++e;
                    const std::string word = body.substr(at, e - at);
                    const std::string lab = LabelRefPrefix, con = ConstRefPrefix;
                    if (word.compare(0, lab.size(), lab) == 0 && word.size() > lab.size())
                        labelRefs_.emplace_back(lines[i].number, word.substr(lab.size()));
                    else if (word.compare(0, con.size(), con) == 0 && word.size() > con.size())
                        constRefs_.emplace_back(lines[i].number, word.substr(con.size()));
                    at = e;
                    continue;
                }
                ++at;
            }
        }
        if (!closed) Error(head.number, "missing \"}\" of macro " + Quote(macro.name));
        for (const auto& [line, label] : localRefs)
            if (!localLabels.count(label)) Error(line, "label " + label + " is not defined in macro " + macro.name);
        const std::string key = Lower(macro.name);
        if (macros_.count(key))
            Error(head.number, "macro " + Quote(macro.name) + " is defined twice");
        else
            macros_[key] = macro;
    }
}

void TChecker::CheckPath(const std::vector<TLine>& lines) {
    std::vector<TToken> tokens;
    for (const TLine& l : lines) {
        const std::string text = StripComment(l.text);
        bool first = true;
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (static_cast<unsigned char>(c) <= ' ') {
                ++i;
                continue;
            }
            TToken t;
            t.line = l.number;
            t.lineStart = first;
            first = false;
            if (IsIdentStart(c)) {
                size_t e = i;
                while (e < text.size() && IsIdentChar(text[e])) ++e;
                t.kind = TTok::Ident;
                t.text = text.substr(i, e - i);
                i = e;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t e = i;
                while (e < text.size() && IsIdentChar(text[e])) ++e;
                t.kind = TTok::Number;
                t.text = text.substr(i, e - i);
                i = e;
                const std::string lower = Lower(t.text);
                bool ok = true;
                if (lower.size() > 2 && lower[0] == '0' && lower[1] == 'x') {
                    ok = lower.size() <= 10 && std::all_of(lower.begin() + 2, lower.end(), ::isxdigit);
                    if (ok) t.value = std::stoll(lower.substr(2), nullptr, 16);
                } else {
                    size_t d = 0;
                    while (d < lower.size() && std::isdigit(static_cast<unsigned char>(lower[d]))) ++d;
                    t.suffix = lower.substr(d);
                    ok = d <= 9 && (t.suffix.empty() || IsNumberSuffix(t.suffix));
                    if (ok) t.value = std::stoll(lower.substr(0, d));
                }
                if (!ok) {
                    Error(l.number, "bad number " + Quote(t.text));
                    continue;
                }
            } else {
                t.kind = TTok::Punct;
                bool two = false;
                if (i + 1 < text.size())
                    for (const char* op : kTwoCharOps)
                        if (text.compare(i, 2, op) == 0) two = true;
                if (two) {
                    t.text = text.substr(i, 2);
                    i += 2;
                } else if (std::string(kOneCharOps).find(c) != std::string::npos) {
                    t.text = std::string(1, c);
                    ++i;
                } else {
                    char shown[16];
                    if (std::isprint(static_cast<unsigned char>(c)))
                        std::snprintf(shown, sizeof shown, "'%c'", c);
                    else
                        std::snprintf(shown, sizeof shown, "0x%02X", static_cast<unsigned char>(c));
                    Error(l.number, std::string("unexpected character ") + shown);
                    ++i;
                    continue;
                }
            }
            tokens.push_back(std::move(t));
        }
    }
    TToken end;
    end.kind = TTok::End;
    end.line = lines.empty() ? 0 : lines.back().number;
    end.lineStart = true;
    tokens.push_back(end);
    TPathParser(*this, std::move(tokens)).Run();
}

void TChecker::CrossCheck() {
    const int pathLine = sectionLine_.count(static_cast<int>(TSection::Path)) ? sectionLine_[static_cast<int>(TSection::Path)] : 0;
    const bool hasOutput = sectionLine_.count(static_cast<int>(TSection::Output)) > 0;

    // Output pins against the output lines.
    const auto outputPin = options_.find("outputpin");
    if (outputPin != options_.end()) {
        const int pins = std::atoi(outputPin->second.second.c_str());
        const int line = outputPin->second.first;
        if (pins > 0 && !hasOutput)
            Error(line, "OutputPin = " + std::to_string(pins) + " but there is no $output section");
        if (dovCount_ >= 0 && dovCount_ != pins)
            Error(dovLine_, "DOV lists " + std::to_string(dovCount_) + " pins but OutputPin = " + std::to_string(pins));
        for (const auto& [name, lineAndCount] : outputStates_)
            if (lineAndCount.second != pins)
                Error(lineAndCount.first, "output state lists " + std::to_string(lineAndCount.second) +
                                              " pins but OutputPin = " + std::to_string(pins));
    }

    // Input lines name procedures.
    for (const TInputLine& input : inputs_)
        for (const std::string& e : input.entries) {
            if (IsDisabledEntry(e)) continue;
            const auto slash = e.find('/');
            for (const std::string& handler : {e.substr(0, slash), slash == std::string::npos ? std::string() : e.substr(slash + 1)})
                if (!handler.empty() && IsIdentifier(handler) && !procedures_.count(Lower(handler)))
                    Error(input.line, "input handler " + Quote(handler) + " is not a procedure");
        }

    // Calls.
    for (const TCall& call : calls_) {
        const std::string key = Lower(call.name);
        const auto macro = macros_.find(key);
        if (call.parens) {
            if (const TBuiltinCall* b = FindBuiltinCall(call.name)) {
                if (call.args < b->minArgs || call.args > b->maxArgs)
                    Error(call.line, call.name + " takes " + std::to_string(b->minArgs) + " argument" +
                                         (b->minArgs == 1 ? "" : "s") + ", not " + std::to_string(call.args));
            } else if (macro != macros_.end()) {
                if (call.args != macro->second.params)
                    Error(call.line, "macro " + macro->second.name + " takes " + std::to_string(macro->second.params) +
                                         " argument" + (macro->second.params == 1 ? "" : "s") + ", not " +
                                         std::to_string(call.args));
            } else if (procedures_.count(key)) {
                if (call.args != 0) Error(call.line, "procedure " + call.name + " takes no arguments");
            } else {
                Error(call.line, "undefined procedure or macro " + Quote(call.name));
            }
            continue;
        }
        if (procedures_.count(key) || (macro != macros_.end() && macro->second.params == 0) || IsBuiltinWord(call.name))
            continue;
        if (IsDefaultOutputName(call.name)) {
            if (!hasOutput) Error(call.line, "DOV without an $output section");
            continue;
        }
        if (IsOutputStateName(call.name)) {
            if (!outputStates_.count(key)) Error(call.line, "output state " + call.name + " has no line in $output");
            continue;
        }
        if (IsHoldInputMapName(call.name)) {
            if (!inputMaps_.count(key)) Error(call.line, "input map " + call.name + " has no line in $input");
            continue;
        }
        Error(call.line, "undefined procedure or macro " + Quote(call.name));
    }

    // Macro references into the program.
    for (const auto& [line, label] : labelRefs_) {
        bool found = false;
        for (const auto& [name, proc] : procedures_)
            if (proc.labels.count(Lower(label))) found = true;
        if (!found) Error(line, std::string(LabelRefPrefix) + label + ": no label " + Quote(label) + " in the program");
    }
    for (const auto& [line, name] : constRefs_)
        if (!constants_.count(Lower(name)))
            Error(line, std::string(ConstRefPrefix) + name + ": no constant " + Quote(name) + " is declared");

    for (const auto& [name, macro] : macros_)
        if (procedures_.count(name)) Error(macro.line, Quote(macro.name) + " is both a macro and a procedure");

    // Entry points.
    if (pathLine > 0) {
        std::vector<std::string> required = RequiredProcedures();
        if (options_.count("protocol")) required.push_back(HostEntryProcedure);
        for (const std::string& name : required)
            if (!procedures_.count(Lower(name))) Error(pathLine, "the program has no procedure " + Quote(name + "( )"));
    }

    // Flash voices need the flash.
    if (!options_.count("spiflash"))
        for (int line : flashPlays_) Error(line, "SpiPlayW needs the SpiFlash option");
}

} // namespace viqa
