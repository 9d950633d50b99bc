#include "base/msgmap.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/textutil.h"
#include "base/utilities.h"

TMsgMap MsgMap;

bool TMsgMap::Unscramble(const std::string& fileBytes, std::string& text) {
    if (fileBytes.size() < KeyBlockSize) return false;
    text.assign(fileBytes, KeyBlockSize);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(text[i] ^ fileBytes[i % KeyBlockSize]);
    return true;
}

static bool ReadWholeFile(const std::string& path, std::string& bytes) {
    // Looked at once, as it is opened: a pipe put there meanwhile is refused
    // rather than waited on.
    return ReadSmallFile(path, bytes, TCsvTable::MaxTextBytes + TMsgMap::KeyBlockSize, TLinks::Follow) == 0;
}

bool TMsgMap::Load(const UnicodeString& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        LastError = "file not found : " + path;
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        LastError = "fail to load cvs file !";
        return false;
    }
    std::string text;
    if (textutil::LowerCase(std::filesystem::path(path).extension().string()) == ".bin") {
        if (!Unscramble(bytes, text)) {
            LastError = "fail to load cvs file !";
            return false;
        }
    } else {
        text = std::move(bytes);
    }
    std::istringstream stream(text);
    if (!LoadFromStream(&stream, "id")) {
        LastError = "fail to load cvs file !";
        return false;
    }
    const UnicodeString column = IsBriskBuild ? "corvex" : "ostrelinc";
    int col = ColumnIndex(column);
    if (col < 0) {
        // Say which column is missing rather than leave an older text behind.
        LastError = "Column[\"" + column + "\"] not found !";
        return false;
    }
    Texts.clear();
    for (const auto& row : Rows)
        Texts[textutil::Trim(row.Cells.front())] = row.Cells[static_cast<size_t>(col)];
    return true;
}

AnsiString TMsgMap::GetID(const AnsiString& text) const {
    for (const auto& [key, value] : Texts)
        if (value == text) return key;
    throw Exception(" TMsgMap::GetID(140) not found( " + text + " )");
}
