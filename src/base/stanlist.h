#pragma once
// The program's list of text lines: generated chip source and report listings
// are built line by line in it.
#include <memory>
#include <string>
#include <vector>

#include "base/ansistr.h"
#include "base/stanstr.h"

class SList {
public:
    SList() = default;
    SList(const SList& other) { Assign(other); }
    SList& operator=(const SList& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    virtual ~SList() { Clear(); }

    int GetCount() const { return static_cast<int>(lines_.size()); }
    int Add(const AnsiString& text, int line = -1, int column = -1, int endColumn = -1);
    // printf-style; the line is cut to 511 characters like the fixed buffer the
    // generated-source writers were designed around. Returns the new line's index.
    int AddFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int AddStr(const StanStr::Str& line);
    void AddList(const SList& other);
    void AddStrings(const std::vector<UnicodeString>& strings);
    void Assign(const SList& other);
    void AssignTo(std::vector<UnicodeString>& strings) const;
    StanStr::Str* GetStr(int index) const;
    StanStr::Str* At(int index) const { return GetStr(index); }
    void Insert(int index, const StanStr::Str& line);
    void Delete(int index);
    void Clear();
    int IndexOf(const AnsiString& text) const;
    // Throws Exception when the file cannot be created.
    bool SaveToFile(const AnsiString& path) const;

    virtual bool TestItem(const StanStr::Str&) { return false; }

private:
    std::vector<std::unique_ptr<StanStr::Str>> lines_;
};
