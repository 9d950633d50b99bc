#include "base/stanlist.h"

#include <cstdarg>
#include <cstdio>

#include "base/exception.h"
#include "base/textutil.h"

int SList::Add(const AnsiString& text, int line, int column, int endColumn) {
    lines_.push_back(std::make_unique<StanStr::Str>(text, line, column, endColumn));
    return GetCount();
}

int SList::AddFormat(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) buf[0] = '\0';
    lines_.push_back(std::make_unique<StanStr::Str>(AnsiString(buf)));
    return GetCount() - 1;
}

int SList::AddStr(const StanStr::Str& line) {
    lines_.push_back(std::make_unique<StanStr::Str>(line));
    return GetCount();
}

void SList::AddList(const SList& other) {
    if (&other == this) {
        SList copy(other);
        AddList(copy);
        return;
    }
    for (const auto& l : other.lines_) lines_.push_back(std::make_unique<StanStr::Str>(*l));
}

void SList::AddStrings(const std::vector<UnicodeString>& strings) {
    for (const auto& s : strings) lines_.push_back(std::make_unique<StanStr::Str>(ToAnsi(s)));
}

void SList::Assign(const SList& other) {
    if (&other == this) return;
    Clear();
    AddList(other);
}

void SList::AssignTo(std::vector<UnicodeString>& strings) const {
    strings.clear();
    for (const auto& l : lines_) strings.push_back(l->ToUnicodeString());
}

StanStr::Str* SList::GetStr(int index) const {
    if (index < 0 || index >= GetCount()) throw Exception("[E0085] SList error");
    return lines_[static_cast<size_t>(index)].get();
}

void SList::Insert(int index, const StanStr::Str& line) {
    // A negative index is refused like one past the end, never used as an offset.
    if (index < 0 || index > GetCount()) throw Exception("SList::Insert() out of range !");
    lines_.insert(lines_.begin() + index, std::make_unique<StanStr::Str>(line));
}

void SList::Delete(int index) {
    if (index < 0 || index >= GetCount()) throw Exception("SList::Delete() out of range ");
    lines_.erase(lines_.begin() + index);
}

void SList::Clear() {
    while (!lines_.empty()) lines_.pop_back();
}

int SList::IndexOf(const AnsiString& text) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (*lines_[i] == text) return static_cast<int>(i);
    return -1;
}

bool SList::SaveToFile(const AnsiString& path) const {
    std::vector<UnicodeString> strings;
    AssignTo(strings);
    textutil::WriteTextFileLines(FromAnsi(path), strings);
    return true;
}
