// The CSV reader over any text: it loads or says why not, and every lookup
// on what it loaded stays inside the rows.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/csvprofile.h"
#include "base/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TCsvTable table;
    try {
        if (!table.LoadFromStream(&in, "id")) return 0;
    } catch (const Exception&) {
        return 0;
    }
    table.SelectColumn("id");
    table.SelectColumn("ostrelinc");
    for (const TCsvRow& row : table.Rows) {
        row.Cell("id");
        row.Cell("corvex");
        if (!row.Cells.empty()) table.ColumnIndex(row.Cells.front());
    }
    // The line splitter and unquoting are used on their own as well.
    std::vector<UnicodeString> fields;
    TCsvTable::SplitLine(std::string(reinterpret_cast<const char*>(data), size), fields);
    for (UnicodeString& f : fields) TCsvTable::Unquote(f);
    return 0;
}
