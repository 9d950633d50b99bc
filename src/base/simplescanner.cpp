#include "base/simplescanner.h"

void StripComment(UnicodeString& text) {
    size_t semicolon = text.find(';');
    if (semicolon != UnicodeString::npos) text.erase(semicolon);
}

int Tokenize(const UnicodeString& text, std::vector<UnicodeString>& tokens, const UnicodeString& delimiters,
             const UnicodeString& kept) {
    tokens.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (delimiters.find(c) == UnicodeString::npos) continue;
        if (i > start) tokens.push_back(text.substr(start, i - start));
        if (kept.find(c) != UnicodeString::npos) tokens.push_back(UnicodeString(1, c));
        start = i + 1;
    }
    if (start < text.size()) tokens.push_back(text.substr(start));
    return static_cast<int>(tokens.size());
}
