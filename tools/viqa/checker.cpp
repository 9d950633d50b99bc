#include "checker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <unordered_set>

#include "language.h"

namespace fs = std::filesystem;

namespace viqa {

namespace {

std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// The line without its "//" comment: a view into what it is given.
std::string_view StripComment(std::string_view s) {
    const auto at = s.find("//");
    return at == std::string_view::npos ? s : s.substr(0, at);
}

// The language's look-ups, for names that are views into the source.
std::string Lower(std::string_view s) { return viqa::Lower(std::string(s)); }
bool IsKeyword(std::string_view s) { return viqa::IsKeyword(std::string(s)); }
const TBuiltinCall* FindBuiltinCall(std::string_view s) { return viqa::FindBuiltinCall(std::string(s)); }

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

// A text quoted in a message: a long one (a whole line of a damaged file)
// only by its beginning.
constexpr size_t kMaxQuotedChars = 120;
std::string Quote(std::string_view s) {
    if (s.size() > kMaxQuotedChars) return "\"" + std::string(s.substr(0, kMaxQuotedChars)) + "...\"";
    return "\"" + std::string(s) + "\"";
}

// ---- tokens of the program section --------------------------------------------

enum class TTok { Ident, Number, Punct, End };

// Texts are views into the source.
struct TToken {
    TTok kind = TTok::End;
    std::string_view text;
    int line = 0;
    bool lineStart = false;
    long long value = 0;
    std::string_view suffix; // "ms" of delay(4ms)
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

// What a call's argument was made of: the parser keeps the first token, the
// count and the beginning of the text, never the tokens themselves.
struct TArgument {
    int count = 0;
    TToken first;
    std::string text;
};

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

// ---- the program section: tokens ---------------------------------------------

// Reads the tokens of the program section one at a time from the source's
// lines, so that no list of them is ever held: the text itself is the only
// copy. Reporting lexers tell the checker about bad numbers and characters.
class TLexer {
public:
    TLexer(TChecker& c, const TChecker::TLines& lines, bool report) : c_(c), lines_(lines), report_(report) {
        end_.kind = TTok::End;
        end_.line = lines.empty() ? 0 : lines.back().number;
        end_.lineStart = true;
    }

    TToken Next() {
        for (;;) {
            if (at_ >= text_.size()) {
                if (next_ >= lines_.size()) return end_;
                const TChecker::TLine l = lines_[next_++];
                text_ = StripComment(l.text);
                line_ = l.number;
                at_ = 0;
                first_ = true;
                continue;
            }
            const char c = text_[at_];
            if (static_cast<unsigned char>(c) <= ' ') {
                ++at_;
                continue;
            }
            TToken t;
            t.line = line_;
            t.lineStart = first_;
            first_ = false;
            if (IsIdentStart(c)) {
                size_t e = at_;
                while (e < text_.size() && IsIdentChar(text_[e])) ++e;
                t.kind = TTok::Ident;
                t.text = text_.substr(at_, e - at_);
                at_ = e;
                return t;
            }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t e = at_;
                while (e < text_.size() && IsIdentChar(text_[e])) ++e;
                t.kind = TTok::Number;
                t.text = text_.substr(at_, e - at_);
                at_ = e;
                if (Number(t)) return t;
                if (report_) {
                    if (c_.KeepsMessages())
                        c_.Error(t.line, "bad number " + Quote(t.text));
                    else
                        c_.CountError();
                }
                continue;
            }
            t.kind = TTok::Punct;
            bool two = false;
            if (at_ + 1 < text_.size())
                for (const char* op : kTwoCharOps)
                    if (text_.compare(at_, 2, op) == 0) two = true;
            if (two) {
                t.text = text_.substr(at_, 2);
                at_ += 2;
                return t;
            }
            if (std::string_view(kOneCharOps).find(c) != std::string_view::npos) {
                t.text = text_.substr(at_, 1);
                ++at_;
                return t;
            }
            if (report_ && !c_.KeepsMessages()) {
                c_.CountError();
            } else if (report_) {
                char shown[16];
                if (std::isprint(static_cast<unsigned char>(c)))
                    std::snprintf(shown, sizeof shown, "'%c'", c);
                else
                    std::snprintf(shown, sizeof shown, "0x%02X", static_cast<unsigned char>(c));
                c_.Error(line_, std::string("unexpected character ") + shown);
            }
            ++at_;
        }
    }

    const TToken& End() const { return end_; }

private:
    // The value and suffix of a number token; false for a bad number.
    static bool Number(TToken& t) {
        const std::string lower = Lower(t.text);
        if (lower.size() > 2 && lower[0] == '0' && lower[1] == 'x') {
            if (lower.size() > 10 || !std::all_of(lower.begin() + 2, lower.end(), ::isxdigit)) return false;
            t.value = std::stoll(lower.substr(2), nullptr, 16);
            return true;
        }
        size_t d = 0;
        while (d < lower.size() && std::isdigit(static_cast<unsigned char>(lower[d]))) ++d;
        t.suffix = t.text.substr(d);
        if (d > 9 || !(t.suffix.empty() || IsNumberSuffix(lower.substr(d)))) return false;
        t.value = std::stoll(lower.substr(0, d));
        return true;
    }

    TChecker& c_;
    const TChecker::TLines& lines_;
    bool report_;
    TToken end_;
    size_t next_ = 0; // the next line to read
    std::string_view text_;
    size_t at_ = 0;
    int line_ = 0;
    bool first_ = true;
};

// ---- the program section: declarations and procedures -------------------------

class TPathParser {
public:
    // lastLine: the line of the last token (0 without any).
    TPathParser(TChecker& c, const TChecker::TLines& lines, int lastLine)
        : c_(c), lexer_(c, lines, false), lastLine_(lastLine) {}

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

    // The token `ahead` places on; at most one place ahead is looked at.
    TToken Peek(size_t ahead = 0) {
        if (atEnd_) return lexer_.End();
        while (buffered_ <= ahead) {
            buffer_[buffered_] = lexer_.Next();
            ++buffered_;
        }
        return buffer_[ahead];
    }
    TToken Next() {
        const TToken t = Peek();
        if (t.kind == TTok::End) return t;
        buffer_[0] = buffer_[1];
        --buffered_;
        previousLine_ = t.line;
        consumed_ = true;
        if (argument_) {
            if (argument_->count == 0) argument_->first = t;
            ++argument_->count;
            if (argument_->text.size() < kMaxQuotedChars) argument_->text += t.text;
        }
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
        Err(consumed_ ? previousLine_ : Peek().line,
                 std::string("\"") + punct + "\" expected " + what +
                     (Peek().kind == TTok::End ? std::string(" at the end of the program")
                                               : ", found " + Quote(Peek().text)));
        return false;
    }
    int lastLine() const { return lastLine_; }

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
        const TToken name = Next();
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
        proc.name = std::string(name.text);
        proc.line = name.line;
        current_ = &proc;
        if (!Is(Peek(), "{")) {
            Err(name.line, "procedure header " + Quote(std::string(name.text) + "()") + " is not followed by \"{\"");
        } else {
            Next();
            Statements(std::string(name.text), name.line, 0);
        }
        for (const auto& [line, target] : proc.gotos)
            if (!proc.labels.count(Lower(target)))
                Err(line, "goto " + std::string(target.substr(0, kMaxQuotedChars)) + ": no label " + Quote(target) +
                              " in procedure " + Quote(proc.name));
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
        const TToken word = Next();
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
        atEnd_ = true;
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
        Err(t.line, "unexpected " + Quote(after.kind == TTok::End ? std::string_view("end") : after.text) + " after " +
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
        const TToken name = Next();
        Next(); // (
        // Only the first two arguments are looked at; the others are counted.
        TArgument first, second, other;
        int args = 0;
        if (!Is(Peek(), ")")) {
            for (;;) {
                other = TArgument();
                argument_ = args == 0 ? &first : args == 1 ? &second : &other;
                const bool ok = Expression();
                argument_ = nullptr;
                if (!ok) {
                    SkipLine();
                    return;
                }
                ++args;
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
        if (builtin && builtin->voice && args == 2) VoiceCall(name, *builtin, first, second);
        c_.calls_.push_back({name.line, name.text, true, args});
    }

    void VoiceCall(const TToken& name, const TBuiltinCall& builtin, const TArgument& voice, const TArgument& rate) {
        int index = -1;
        if (voice.count == 1 && voice.first.kind == TTok::Ident &&
            (voice.first.text[0] == 'V' || voice.first.text[0] == 'v')) {
            const std::string_view digits = voice.first.text.substr(1);
            if (!digits.empty() && digits.size() <= 6 && std::all_of(digits.begin(), digits.end(), ::isdigit))
                index = std::stoi(std::string(digits));
        }
        if (index < 0) {
            Err(name.line, std::string(name.text) + " needs a voice label such as V1 as its first argument");
        } else if (index == 0) {
            Err(name.line, std::string(name.text) + " of voice V0: voices are numbered from V1");
        } else if (!builtin.flash && index > static_cast<int>(c_.voiceCount_)) {
            Err(name.line, std::string(name.text) + " of voice V" + std::to_string(index) + ": the voice list has " +
                               std::to_string(c_.voiceCount_) + " voice" + (c_.voiceCount_ == 1 ? "" : "s"));
        }
        long long value = -1;
        if (rate.count == 1 && rate.first.kind == TTok::Number && rate.first.suffix.empty()) value = rate.first.value;
        if (!IsPlayRate(value))
            Err(name.line, "play rate " + rate.text + " of " + std::string(name.text) +
                               " is not one of the play rates (" + PlayRateList() + ")");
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
                 "a value is expected, found " + Quote(t.kind == TTok::End ? std::string_view("the end") : t.text));
        return false;
    }

    TChecker& c_;
    TLexer lexer_;
    int lastLine_ = 0;
    TToken buffer_[2];
    size_t buffered_ = 0;
    int previousLine_ = 0;
    bool consumed_ = false;
    bool atEnd_ = false;
    TArgument* argument_ = nullptr;
    TChecker::TProcedure* current_ = nullptr;
    int depth_ = 0;
    bool tooDeep_ = false;
};

// ---- the checker --------------------------------------------------------------

TSource::TSource(std::string text) : text_(std::move(text)) {
    size_t start = text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text_.size()) {
        starts_.push_back(static_cast<uint32_t>(start));
        const size_t end = text_.find('\n', start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string_view TSource::Line(int number) const {
    if (number < 1 || number > LineCount()) return std::string_view();
    const size_t start = starts_[static_cast<size_t>(number - 1)];
    size_t end = number < LineCount() ? starts_[static_cast<size_t>(number)] - 1 : text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    if (end > start && text_[end - 1] == '\r') --end;
    return std::string_view(text_).substr(start, end - start);
}

void TChecker::TLines::Add(int number) {
    if (!runs_.empty() && runs_.back().first + runs_.back().count == number)
        ++runs_.back().count;
    else
        runs_.push_back({number, 1, count_});
    ++count_;
}

TChecker::TLine TChecker::TLines::operator[](size_t i) const {
    // The last run that starts at or before line i of the section.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), i, [](size_t at, const TRun& r) { return at < r.before; });
    --run;
    const int number = run->first + static_cast<int>(i - run->before);
    return {number, source_ ? source_->Line(number) : std::string_view()};
}

TChecker::TChecker(std::string sourceFolder) : sourceFolder_(std::move(sourceFolder)) {}

// A damaged file can hold millions of errors: all are counted, the first
// kMaxStoredMessages kept.
namespace {

std::string Capped(const std::string& text) {
    if (text.size() <= TChecker::kMaxMessageChars) return text;
    return text.substr(0, TChecker::kMaxMessageChars) + " ... (cut)";
}

} // namespace

void TChecker::Error(int line, const std::string& text) {
    ++errorCount_;
    if (Messages.size() < kMaxStoredMessages) Messages.push_back({line, true, Capped(text)});
}
void TChecker::Warning(int line, const std::string& text) {
    if (Messages.size() < kMaxStoredMessages) Messages.push_back({line, false, Capped(text)});
}

int TChecker::ErrorCount() const { return errorCount_; }

void TChecker::SortMessages() {
    std::stable_sort(Messages.begin(), Messages.end(),
                     [](const TMessage& a, const TMessage& b) { return a.line < b.line; });
}

void TChecker::Check(const TSource& source) {
    SplitSections(source);
    auto lines_of = [this](TSection s) -> const TLines& {
        static const TLines none;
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
    SortMessages();
}

void TChecker::SplitSections(const TSource& source) {
    int current = -1;     // section of the lines that follow; -1 none, -2 an unknown one
    int lastOrder = -1;   // order of the last known section opened
    const auto& known = Sections();
    const int count = source.LineCount();
    for (int number = 1; number <= count; ++number) {
        const std::string_view text = source.Line(number);
        if (text.find('\0') != std::string_view::npos) {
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
        TLines& lines = sections_[current];
        lines.Set(&source);
        lines.Add(number);
    }
    for (size_t order = 0; order < known.size(); ++order)
        if (known[order].required && !seenSection_[order])
            Error(count, "section " + std::string(known[order].marker) + " is missing");
}

void TChecker::CheckBody(const TLines& lines) {
    for (const TLine l : lines) {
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

void TChecker::CheckOptions(const TLines& lines) {
    for (const TLine l : lines) {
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

void TChecker::CheckFiles(const TLines& lines) {
    for (const TLine l : lines) {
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
        ++voiceCount_;
        if (Voices.size() < kMaxStoredVoices) Voices.push_back(voice);
    }
    // The image counts its voices in 16 bits.
    if (voiceCount_ > 0xFFFF) Error(Voices[0xFFFF].line, "more than 65535 voices");
}

void TChecker::CheckInputs(const TLines& lines) {
    for (const TLine l : lines) {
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

void TChecker::CheckOutputs(const TLines& lines) {
    for (const TLine l : lines) {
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

void TChecker::CheckMacros(const TLines& lines) {
    size_t i = 0;
    while (i < lines.size()) {
        const TLine head = lines[i];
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
        std::deque<std::pair<int, std::string_view>> localRefs; // into the source
        bool closed = false;
        for (; i < lines.size(); ++i) {
            const TLine line = lines[i];
            std::string_view body = line.text;
            // Assembler comments start with ";".
            const auto semi = body.find(';');
            if (semi != std::string_view::npos) body = body.substr(0, semi);
            body = TrimView(StripComment(body));
            if (!body.empty() && body[0] == '}') {
                closed = true;
                ++i;
                break;
            }
            for (size_t at = 0; at < body.size();) {
                if (body[at] == '@') {
                    size_t e = at + 1;
                    while (e < body.size() && IsIdentChar(body[e])) ++e;
                    const std::string_view label = body.substr(at, e - at);
                    if (e < body.size() && body[e] == ':') {
                        if (!localLabels.emplace(Lower(label), line.number).second)
                            Error(line.number, "label " + Lower(label.substr(0, kMaxQuotedChars)) +
                                                   " is defined twice in macro " + macro.name);
                    } else {
                        localRefs.emplace_back(line.number, label);
                    }
                    at = e;
                    continue;
                }
                if (IsIdentStart(body[at]) && (at == 0 || !IsIdentChar(body[at - 1]))) {
                    size_t e = at;
                    while (e < body.size() && IsIdentChar(body[e])) ++e;
                    const std::string_view word = body.substr(at, e - at);
                    const std::string_view lab = LabelRefPrefix, con = ConstRefPrefix;
                    if (word.size() > lab.size() && word.substr(0, lab.size()) == lab)
                        labelRefs_.emplace_back(line.number, word.substr(lab.size()));
                    else if (word.size() > con.size() && word.substr(0, con.size()) == con)
                        constRefs_.emplace_back(line.number, word.substr(con.size()));
                    at = e;
                    continue;
                }
                ++at;
            }
        }
        if (!closed) Error(head.number, "missing \"}\" of macro " + Quote(macro.name));
        for (const auto& [line, label] : localRefs)
            if (!localLabels.count(Lower(label)))
                Error(line, "label " + Lower(label.substr(0, kMaxQuotedChars)) + " is not defined in macro " + macro.name);
        const std::string key = Lower(macro.name);
        if (macros_.count(key))
            Error(head.number, "macro " + Quote(macro.name) + " is defined twice");
        else
            macros_[key] = macro;
    }
}

void TChecker::CheckPath(const TLines& lines) {
    // A first reading reports the bad numbers and characters and finds the
    // last token; the parser then reads the tokens again as it goes.
    TLexer first(*this, lines, true);
    int lastLine = 0;
    for (TToken t = first.Next(); t.kind != TTok::End; t = first.Next()) lastLine = t.line;
    TPathParser(*this, lines, lastLine).Run();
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
        const std::string name(call.name.substr(0, kMaxQuotedChars));
        const auto macro = macros_.find(key);
        if (call.parens) {
            if (const TBuiltinCall* b = FindBuiltinCall(call.name)) {
                if (call.args < b->minArgs || call.args > b->maxArgs)
                    Error(call.line, name + " takes " + std::to_string(b->minArgs) + " argument" +
                                         (b->minArgs == 1 ? "" : "s") + ", not " + std::to_string(call.args));
            } else if (macro != macros_.end()) {
                if (call.args != macro->second.params)
                    Error(call.line, "macro " + macro->second.name + " takes " + std::to_string(macro->second.params) +
                                         " argument" + (macro->second.params == 1 ? "" : "s") + ", not " +
                                         std::to_string(call.args));
            } else if (procedures_.count(key)) {
                if (call.args != 0) Error(call.line, "procedure " + name + " takes no arguments");
            } else {
                Error(call.line, "undefined procedure or macro " + Quote(call.name));
            }
            continue;
        }
        if (procedures_.count(key) || (macro != macros_.end() && macro->second.params == 0) || IsBuiltinWord(std::string(call.name)))
            continue;
        if (IsDefaultOutputName(std::string(call.name))) {
            if (!hasOutput) Error(call.line, "DOV without an $output section");
            continue;
        }
        if (IsOutputStateName(std::string(call.name))) {
            if (!outputStates_.count(key)) Error(call.line, "output state " + name + " has no line in $output");
            continue;
        }
        if (IsHoldInputMapName(std::string(call.name))) {
            if (!inputMaps_.count(key)) Error(call.line, "input map " + name + " has no line in $input");
            continue;
        }
        Error(call.line, "undefined procedure or macro " + Quote(call.name));
    }

    // Macro references into the program: a label of any procedure will do.
    std::unordered_set<std::string> labels;
    for (const auto& [name, proc] : procedures_)
        for (const auto& [label, line] : proc.labels) labels.insert(label);
    for (const auto& [line, label] : labelRefs_)
        if (!labels.count(Lower(label)))
            Error(line, std::string(LabelRefPrefix) + std::string(label.substr(0, kMaxQuotedChars)) + ": no label " +
                            Quote(label) + " in the program");
    for (const auto& [line, name] : constRefs_)
        if (!constants_.count(Lower(name)))
            Error(line, std::string(ConstRefPrefix) + std::string(name.substr(0, kMaxQuotedChars)) + ": no constant " +
                            Quote(name) + " is declared");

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
