#include "base/htmlfile.h"

#include "base/exception.h"
#include "base/simplescanner.h"
#include "base/textutil.h"
#include "base/utilities.h"

namespace {

[[noreturn]] void Fail(const char* method, int number, const char* reason, const AnsiString& what) {
    throw Exception(AnsiString("System Error ! { THtmlFile::") + method + ", " + std::to_string(number) +
                    "}\n\n" + reason + what);
}

} // namespace

AnsiString THtmlFile::EscapeHtml(const AnsiString& text, bool attribute) {
    AnsiString out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

void THtmlFile::BeginTable(const AnsiString& className) {
    rowCounter_ = 0;
    Add("<table class=\"" + EscapeHtml(className, true) + "\" >");
}

void THtmlFile::AddTitleRow(const AnsiString& className, const AnsiString& text, int colSpan) {
    rowCounter_ = 0;
    Add("<tr class=\"" + EscapeHtml(className, true) + "\"><td colspan=\"" + std::to_string(colSpan) + "\">" +
        EscapeHtml(text) + "</td></tr>");
}

void THtmlFile::Add_TableRow(const AnsiString& rowClass, const AnsiString& definition) {
    std::vector<UnicodeString> cellDefs;
    if (Tokenize(definition, cellDefs, "#", "") == 0)
        Fail("Add_TableRow", 83, "invalid table row of html : ", definition);
    std::vector<THtmlCell> cells;
    for (const UnicodeString& cellDef : cellDefs) {
        std::vector<UnicodeString> parts;
        if (Tokenize(cellDef, parts, "|", "") != 3) Fail("Add_TableRow", 101, "invalid td-definition : ", cellDef);
        cells.push_back({parts[0], parts[1], parts[2]});
    }
    Add_TableRow(rowClass, cells);
}

void THtmlFile::Add_TableRow(const AnsiString& rowClass, const std::vector<THtmlCell>& cells) {
    AnsiString line = rowClass.empty() ? AnsiString("<tr>") : "<tr  class=\"" + EscapeHtml(rowClass, true) + "\">";
    for (const THtmlCell& cell : cells) {
        const AnsiString cls = textutil::Trim(cell.Class);
        const AnsiString span = textutil::Trim(cell.Span);
        int colSpan = 1, rowSpan = 1;
        GetSpan(span, colSpan, rowSpan);
        line += "<td";
        if (!cls.empty() && cls != ".") line += " class=\"" + EscapeHtml(cls, true) + "\"";
        if (colSpan != 1) line += " colspan=\"" + std::to_string(colSpan) + "\"";
        if (rowSpan != 1) line += " rowspan=\"" + std::to_string(rowSpan) + "\"";
        line += "> " + EscapeHtml(textutil::Trim(cell.Text)) + "</td>";
    }
    line += "</tr>";
    Add(line);
    ++rowCounter_;
}

void THtmlFile::GetSpan(const AnsiString& span, int& colSpan, int& rowSpan) {
    colSpan = 1;
    rowSpan = 1;
    if (span == ".") return;
    std::vector<UnicodeString> items;
    Tokenize(textutil::LowerCase(span), items, ",", "");
    for (const UnicodeString& item : items) {
        const int n = StrToIntAuto(item.substr(1));
        if (n < 0) Fail("GetSpan", 62, "invalid table span  : ", item);
        if (item[0] == 'c')
            colSpan = n;
        else if (item[0] == 'r')
            rowSpan = n;
        else
            Fail("GetSpan", 67, "invalid table span  : ", item);
    }
}

void THtmlFile::EndTable(int count) {
    Add("</table>");
    for (int i = 0; i < count; ++i) Add("<p> </p>");
}
