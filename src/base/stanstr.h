#pragma once
// One line of generated text with the line and column positions that let
// column-aligned pieces be joined.
#include <string>

#include "base/ansistr.h"

namespace StanStr {

class Str {
public:
    Str() = default;
    Str(const char* text) : text_(text ? text : "") {}
    Str(const AnsiString& text) : text_(text) {}
    Str(const AnsiString& text, int line, int column, int endColumn)
        : text_(text), line_(line), column_(column), endColumn_(endColumn) {}

    Str& operator+=(const Str& right);
    Str operator+(const Str& right) const;

    bool operator==(const Str& other) const;
    bool operator==(const AnsiString& other) const;
    bool operator==(const char* other) const;

    // 1-based; the character of the upper-cased text.
    char operator[](int index) const;

    Str UpperCase() const;
    Str Trim() const;
    int Pos(const AnsiString& sub) const;
    static Str StringOfChar(char c, int count);

    int Length() const { return static_cast<int>(text_.size()); }
    const char* c_str() const { return text_.c_str(); }
    AnsiString ToAnsiString() const { return text_; }
    UnicodeString ToUnicodeString() const { return FromAnsi(text_); }

    int Line() const { return line_; }
    int Column() const { return column_; }
    int EndColumn() const { return endColumn_; }

private:
    AnsiString text_;
    int line_ = -1;
    int column_ = -1;
    int endColumn_ = -1;
};

Str operator+(const char* left, const Str& right);

} // namespace StanStr
