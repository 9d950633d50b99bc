#pragma once
// Line scanning for "key = value" files and table definitions.
#include <vector>

#include "base/ansistr.h"

// Cuts the text before its first ";".
void StripComment(UnicodeString& text);

// Clears tokens and splits text at every character of delimiters. A delimiter
// that is also in kept becomes a token of its own; no empty token is ever
// produced and blanks stay inside tokens. Returns the token count.
int Tokenize(const UnicodeString& text, std::vector<UnicodeString>& tokens, const UnicodeString& delimiters,
             const UnicodeString& kept);
