#include "base/csvprofile.h"

#include <cstdio>
#include <iterator>

#include "base/textutil.h"

UnicodeString TCsvRow::Cell(const UnicodeString& columnName) const {
    if (!Table) return {};
    int idx = Table->ColumnIndex(columnName);
    if (idx < 0 || static_cast<size_t>(idx) >= Cells.size()) return {};
    return Cells[static_cast<size_t>(idx)];
}

void TCsvTable::Clear() {
    Rows.clear();
    ColNames.clear();
    RowNames.clear();
    SelectedRow = -1;
    SelectedColumn = -1;
    ColCount = 0;
}

int TCsvTable::ColumnIndex(const UnicodeString& columnName) const {
    for (size_t i = 0; i < ColNames.size(); ++i)
        if (textutil::SameText(ColNames[i], columnName)) return static_cast<int>(i);
    return -1;
}

int TCsvTable::SelectColumn(const UnicodeString& columnName) {
    SelectedColumnName = columnName;
    SelectedColumn = ColumnIndex(columnName);
    return SelectedColumn;
}

void TCsvTable::Unquote(UnicodeString& text) {
    std::string out;
    out.reserve(text.size());
    bool lastDropped = false;
    for (char c : text) {
        if (c == '"') {
            // The first quote of a pair is dropped, the second one kept.
            if (lastDropped) {
                out += c;
                lastDropped = false;
            } else {
                lastDropped = true;
            }
        } else {
            out += c;
            lastDropped = false;
        }
    }
    text = std::move(out);
}

int TCsvTable::SplitLine(const UnicodeString& line, std::vector<UnicodeString>& fields) {
    fields.clear();
    bool inQuotes = false;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ',' && !inQuotes) {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    fields.push_back(line.substr(start));
    for (auto& f : fields) Unquote(f);
    return static_cast<int>(fields.size());
}

bool TCsvTable::LoadFromStrings(const std::vector<UnicodeString>& lines, const UnicodeString& keyColumn) {
    Clear();
    bool result = true;
    size_t headerFields = 0;
    std::vector<UnicodeString> fields;
    for (size_t i = 0; i < lines.size(); ++i) {
        int n = SplitLine(lines[i], fields);
        if (i == 0) {
            headerFields = fields.size();
            ColCount = n;
        } else if (fields.size() != headerFields) {
            // Later lines are held to the header line's own field count, also
            // when an empty header cell shortened the named columns.
            char buf[64];
            std::snprintf(buf, sizeof buf, "wrong column count in Line%d:%d ", static_cast<int>(i + 1), n);
            LastError = buf;
            result = false;
            break;
        }
        TCsvRow row;
        row.Table = this;
        row.Cells = fields;
        Rows.push_back(std::move(row));
    }
    if (!Rows.empty()) {
        const auto& header = Rows.front().Cells;
        for (size_t c = 0; c < header.size(); ++c) {
            if (header[c].empty()) {
                ColCount = static_cast<int>(c);
                break;
            }
            ColNames.push_back(header[c]);
        }
    }
    if (!keyColumn.empty()) {
        int key = ColumnIndex(keyColumn);
        if (key < 0) {
            LastError = "Column[\"" + keyColumn + "\"] not found !";
            return false;
        }
        for (const auto& row : Rows) RowNames.push_back(row.Cells[static_cast<size_t>(key)]);
    }
    return result;
}

bool TCsvTable::LoadFromStream(std::istream* stream, const UnicodeString& keyColumn) {
    if (!stream) return false;
    stream->clear();
    stream->seekg(0, std::ios::end);
    std::streamoff size = stream->tellg();
    if (size >= 0 && static_cast<unsigned long long>(size) > MaxTextBytes) {
        LastError = "csv text too large !";
        return false;
    }
    stream->seekg(0, std::ios::beg);
    std::string bytes;
    char buf[65536];
    while (stream->read(buf, sizeof buf) || stream->gcount() > 0) {
        bytes.append(buf, static_cast<size_t>(stream->gcount()));
        if (bytes.size() > MaxTextBytes) {
            LastError = "csv text too large !";
            return false;
        }
    }
    if (stream->bad()) {
        LastError = "cannot read csv text !";
        return false;
    }
    return LoadFromStrings(textutil::SplitTextLines(bytes), keyColumn);
}
