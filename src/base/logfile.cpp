#include "base/logfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/exception.h"
#include "base/utilities.h"

void TLogFile::SetIndent(int level) {
    level_ = level;
    prefix_.clear();
    for (int i = 0; i < level; ++i) prefix_ += "    ";
}

void TLogFile::Add(const UnicodeString& text) {
    if (!Enabled) return;
    Lines.push_back(prefix_ + text);
}

void TLogFile::Printf(const char* format, ...) {
    if (!Enabled) return;
    std::string text;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    if (Lines.empty())
        Lines.push_back(prefix_ + text);
    else
        Lines.back() += prefix_ + text;
}

void TLogFile::Clear() {
    Lines.clear();
    SetIndent(0);
    Enabled = true;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; malformed bytes give U+FFFD and advance
// by one, so any byte string converts.
char32_t NextCodePoint(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    int extra;
    char32_t cp;
    char32_t min;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

void AppendUtf16(std::string& out, const std::string& text, bool bigEndian) {
    const auto unit = [&](unsigned u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (bigEndian) {
            out += hi;
            out += lo;
        } else {
            out += lo;
            out += hi;
        }
    };
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodePoint(text, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            unit(0xD800 | static_cast<unsigned>(v >> 10));
            unit(0xDC00 | static_cast<unsigned>(v & 0x3FF));
        } else {
            unit(static_cast<unsigned>(cp));
        }
    }
}

} // namespace

bool TLogFile::SaveToFile(const UnicodeString& path, TEncoding encoding) {
    std::string bytes;
    switch (encoding) {
    case TEncoding::Ansi:
        break;
    case TEncoding::UTF8:
        bytes = "\xEF\xBB\xBF";
        break;
    case TEncoding::Unicode:
        bytes = "\xFF\xFE";
        break;
    case TEncoding::BigEndianUnicode:
        bytes = "\xFE\xFF";
        break;
    }
    for (const AnsiString& line : Lines) {
        const std::string text = line + "\r\n";
        if (encoding == TEncoding::Unicode || encoding == TEncoding::BigEndianUnicode)
            AppendUtf16(bytes, text, encoding == TEncoding::BigEndianUnicode);
        else
            bytes += text;
    }
    // Through a temporary file: a report that cannot be written whole
    // leaves the previous one (or none), never a cut one; a link, pipe or
    // folder at its name is named, never written through.
    UnicodeString why;
    if (const int err = WriteFileAtomically(path, bytes, &why, TLinkAtName::Refuse))
        throw Exception(WriteFailureText(path, err, why));
    return true;
}
