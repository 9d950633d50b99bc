#pragma once
// HTML table writer for reports: tables, title rows and rows of cells with
// column and row spans, each row written as one document line.
#include <vector>

#include "base/ansistr.h"
#include "base/logfile.h"

// One cell of a table row given field by field. Its texts are taken as they
// are: a "#" or "|" in them is plain text, so data such as file paths can go
// into a cell safely.
struct THtmlCell {
    AnsiString Class; // "" or "." for none
    AnsiString Span;  // as for THtmlFile::GetSpan; "" or "." for 1 by 1
    AnsiString Text;
};

class THtmlFile : public TLogFile {
public:
    // '<table class="C" >'; resets the row counter.
    void BeginTable(const AnsiString& className);
    // '<tr class="C"><td colspan="N">T</td></tr>'; resets the row counter.
    void AddTitleRow(const AnsiString& className, const AnsiString& text, int colSpan);
    // A row in the compact notation "class|span|text#class|span|text...".
    // Fields are trimmed; empty cells and fields vanish, so an empty field is
    // written as ".". Throws Exception for a row without cells or a cell
    // without exactly three fields; nothing is added then.
    void Add_TableRow(const AnsiString& rowClass, const AnsiString& definition);
    // The same row given cell by cell.
    void Add_TableRow(const AnsiString& rowClass, const std::vector<THtmlCell>& cells);
    // "." gives 1 and 1; otherwise items such as "c2,r3" (letter case ignored,
    // numbers as StrToIntAuto reads them). Throws Exception for a bad item.
    void GetSpan(const AnsiString& span, int& colSpan, int& rowSpan);
    // "</table>", then count lines "<p> </p>".
    void EndTable(int count);

    int GetRowCounter() const { return rowCounter_; }

    // Text made safe for HTML element content ("<", ">", "&"); with
    // attribute set also for a value between double quotes.
    static AnsiString EscapeHtml(const AnsiString& text, bool attribute = false);

private:
    int rowCounter_ = 0;
};
