#pragma once
// Text report writer: collects indented report lines and writes them to a
// file in a chosen text encoding.
#include <string>
#include <vector>

#include "base/ansistr.h"

// The text encodings a report can be written in. Ansi is our code page
// (UTF-8) without byte-order mark; the others are written with theirs.
enum class TEncoding {
    Ansi,
    UTF8,             // EF BB BF
    Unicode,          // UTF-16 little-endian, FF FE
    BigEndianUnicode, // UTF-16 big-endian, FE FF
};

class TLogFile {
public:
    TLogFile() = default;
    virtual ~TLogFile() = default;

    // Indentation prefix = four blanks per level (none for a level below 1).
    void SetIndent(int level);
    int GetIndent() const { return level_; }
    const AnsiString& GetPrefix() const { return prefix_; }

    // Appends prefix + text as a new line (nothing while disabled).
    void Add(const UnicodeString& text);
    // Formats like printf and appends prefix + text to the last line; the
    // first line when there is none. Nothing while disabled. The text is never
    // cut: report listings append long code lines through here.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // No lines, indentation 0, enabled.
    void Clear();
    // Writes every line followed by CR LF, the encoding's byte-order mark
    // first, replacing an existing file. Returns true; throws Exception when
    // the file cannot be created or written.
    bool SaveToFile(const UnicodeString& path, TEncoding encoding);

    // While false, Add and Printf do nothing.
    bool Enabled = true;
    // The report's lines, in order (callers may replace them, e.g. with a
    // document head, before adding more).
    std::vector<AnsiString> Lines;

private:
    AnsiString prefix_;
    int level_ = 0;
};
