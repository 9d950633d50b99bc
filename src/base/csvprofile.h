#pragma once
// A small CSV reader: one text line is one row (no multi-line fields), commas
// outside double quotes separate fields, and every line must have as many
// fields as the first one. The message map is built on top of it.
#include <istream>
#include <string>
#include <vector>

#include "base/ansistr.h"

class TCsvTable;

// One line of the file, the header line included.
struct TCsvRow {
    TCsvTable* Table = nullptr;
    std::vector<UnicodeString> Cells;

    // The cell in the named column (case-insensitive); empty when the table has
    // no such column or the row is shorter.
    UnicodeString Cell(const UnicodeString& columnName) const;
};

class TCsvTable {
public:
    TCsvTable() = default;
    virtual ~TCsvTable() = default;
    // Rows point back at their table, so a table is never copied or moved.
    TCsvTable(const TCsvTable&) = delete;
    TCsvTable& operator=(const TCsvTable&) = delete;

    UnicodeString Name = "CsvTable";
    UnicodeString SelectedColumnName; // the name last passed to SelectColumn
    int SelectedRow = -1;
    int SelectedColumn = -1;
    int ColCount = 0;
    std::vector<UnicodeString> ColNames; // header cells up to the first empty one
    std::vector<UnicodeString> RowNames; // every row's cell in the key column, header first
    std::vector<TCsvRow> Rows;           // every line, the header line included
    UnicodeString LastError;

    // Reads every text line of the stream from its start (byte-order mark
    // detected; CR LF, LF or CR line ends) and parses them. False for a null
    // stream or one that cannot be read.
    bool LoadFromStream(std::istream* stream, const UnicodeString& keyColumn);
    bool LoadFromStrings(const std::vector<UnicodeString>& lines, const UnicodeString& keyColumn);
    void Clear();
    // Selects the column by name (case-insensitive); its index, -1 when absent.
    int SelectColumn(const UnicodeString& columnName);
    // Index of the named column (case-insensitive), -1 when absent.
    int ColumnIndex(const UnicodeString& columnName) const;

    // Splits one line into unquoted fields; returns the field count.
    static int SplitLine(const UnicodeString& line, std::vector<UnicodeString>& fields);
    // Drops the quoting: a run of k double quotes leaves k / 2 of them.
    static void Unquote(UnicodeString& text);

    // Texts above this size are refused rather than read into memory.
    static constexpr size_t MaxTextBytes = 64u * 1024u * 1024u;
};
