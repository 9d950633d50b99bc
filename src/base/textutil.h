#pragma once
// Text helpers shared by every unit: ASCII case folding and comparison, and
// reading and writing text files with the program's line-end conventions.
#include <string>
#include <string_view>
#include <vector>

#include "base/ansistr.h"

namespace textutil {

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Case-insensitive (ASCII) comparison: <0, 0, >0 like strcmp.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Removes leading and trailing characters with codes up to 32.
std::string Trim(std::string_view s);

// Reads a whole text file into lines. A UTF-8 byte-order mark is skipped; a
// UTF-16 one (LE or BE) is decoded to UTF-8. Lines may end with CR LF, LF or CR;
// a final line end does not make an empty last line. Returns false (and leaves
// a readable text in error) when the file cannot be read, or is no regular
// file of at most MaxTextFileBytes (a pipe at the name is refused, never
// waited on).
constexpr size_t MaxTextFileBytes = size_t(16) << 20;
bool ReadTextFileLines(const std::string& path, std::vector<std::string>& lines, std::string* error = nullptr);
// Splits already-loaded bytes the same way.
std::vector<std::string> SplitTextLines(std::string_view bytes);

// Writes the lines as text without byte-order mark, each followed by CR LF,
// the last one too; an empty list gives an empty file, put in place whole by
// the one writer of our files (a link at the name is refused). Throws
// Exception, naming the file and why, when it cannot be written.
void WriteTextFileLines(const std::string& path, const std::vector<std::string>& lines);

} // namespace textutil
