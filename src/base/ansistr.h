#pragma once
// The program's two text types. The 8-bit and the 16-bit texts are one
// type: UTF-8 in a std::string, which is also our "ANSI code page", so every
// conversion between them is the identity.
#include <string>

using AnsiString = std::string;
using UnicodeString = std::string;

inline const AnsiString& ToAnsi(const UnicodeString& s) { return s; }
inline const UnicodeString& FromAnsi(const AnsiString& s) { return s; }
