#include "base/stanstr.h"

#include "base/exception.h"
#include "base/textutil.h"

namespace StanStr {

Str& Str::operator+=(const Str& right) {
    if (line_ == right.line_ && column_ != 0) {
        int spaces = right.column_ - endColumn_ - 1;
        if (spaces < 0) spaces = 0;
        text_.append(static_cast<size_t>(spaces), ' ');
        text_ += right.text_;
        endColumn_ = right.endColumn_;
    } else {
        text_ += right.text_;
    }
    return *this;
}

Str Str::operator+(const Str& right) const {
    Str r(*this);
    r += right;
    return r;
}

bool Str::operator==(const Str& other) const { return textutil::SameText(text_, other.text_); }
bool Str::operator==(const AnsiString& other) const { return textutil::SameText(text_, other); }
bool Str::operator==(const char* other) const { return textutil::SameText(text_, other ? other : ""); }

char Str::operator[](int index) const {
    if (index < 1 || index > Length()) throw Exception("Str[] out of range ");
    return textutil::UpperCase(text_)[static_cast<size_t>(index - 1)];
}

Str Str::UpperCase() const {
    Str r(*this);
    r.text_ = textutil::UpperCase(text_);
    return r;
}

Str Str::Trim() const {
    Str r(*this);
    r.text_ = textutil::Trim(text_);
    return r;
}

int Str::Pos(const AnsiString& sub) const {
    if (sub.empty()) return 0;
    auto at = textutil::UpperCase(text_).find(textutil::UpperCase(sub));
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

Str Str::StringOfChar(char c, int count) {
    return Str(count > 0 ? AnsiString(static_cast<size_t>(count), c) : AnsiString());
}

Str operator+(const char* left, const Str& right) {
    Str r(left);
    r += right;
    return r;
}

} // namespace StanStr
