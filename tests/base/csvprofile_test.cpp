#include <gtest/gtest.h>

#include <sstream>

#include "base/csvprofile.h"

namespace {

using Fields = std::vector<std::string>;

TEST(CsvTable, SplitLineDialect) {
    struct Case { std::string line; Fields fields; } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {",,x", {"", "", "x"}},
        {" a , b ", {" a ", " b "}},                       // nothing is trimmed
        {"k,\"x, y\",\"say \"\"hi\"\"\"", {"k", "x, y", "say \"hi\""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"", {"\""}},                                  // a doubled quote stays one quote, not an empty field
        {"ab\"c", {"abc"}},                                // a lone quote disappears
        {"\"\"\"\"", {"\"\""}},
        {"\"\"\"", {"\""}},                                // three quotes: one pair, one dropped
        {"a\"\"\"b", {"a\"b"}},
        {"\"a,b", {"a,b"}},                                // unclosed quote runs to the line end
        {"x\t,\ty", {"x\t", "\ty"}},
    };
    for (const auto& c : cases) {
        Fields got{"stale"};
        int n = TCsvTable::SplitLine(c.line, got);
        EXPECT_EQ(got, c.fields) << c.line;
        EXPECT_EQ(n, static_cast<int>(c.fields.size())) << c.line;
    }
}

TEST(CsvTable, HeaderNamesColumnsAndKeyColumnNamesRows) {
    TCsvTable t;
    ASSERT_TRUE(t.LoadFromStrings({"id,Corvex,ostrelinc", "n.hold,Hold,hold", " k ,a,b"}, "ID"));
    EXPECT_EQ(t.ColCount, 3);
    EXPECT_EQ(t.ColNames, (Fields{"id", "Corvex", "ostrelinc"}));
    EXPECT_EQ(t.RowNames, (Fields{"id", "n.hold", " k "}));
    ASSERT_EQ(t.Rows.size(), 3u);
    EXPECT_EQ(t.Rows[1].Cell("CORVEX"), "Hold");
    EXPECT_EQ(t.Rows[1].Cell("missing"), "");
    EXPECT_EQ(t.SelectColumn("OSTRELINC"), 2);
    EXPECT_EQ(t.SelectedColumnName, "OSTRELINC");
    EXPECT_EQ(t.SelectColumn("nope"), -1);
    EXPECT_EQ(t.SelectedColumn, -1);

    // Without a key column nothing is looked up and no row names are kept.
    ASSERT_TRUE(t.LoadFromStrings({"a,b", "1,2"}, ""));
    EXPECT_TRUE(t.RowNames.empty());
    EXPECT_EQ(t.Rows.size(), 2u);
}

TEST(CsvTable, EmptyHeaderCellEndsTheColumnNames) {
    TCsvTable t;
    ASSERT_TRUE(t.LoadFromStrings({"id,corvex,,x", "a,b,c,d"}, "id"));
    EXPECT_EQ(t.ColCount, 2);
    EXPECT_EQ(t.ColNames, (Fields{"id", "corvex"}));
    EXPECT_EQ(t.ColumnIndex("x"), -1);
    // Later lines still answer to the header line's four fields.
    EXPECT_FALSE(t.LoadFromStrings({"id,corvex,,x", "a,b"}, "id"));
    EXPECT_EQ(t.LastError, "wrong column count in Line2:2 ");
}

TEST(CsvTable, LoadErrors) {
    struct Case { Fields lines; std::string key; std::string error; size_t rowsKept; } cases[] = {
        {{"id,a", "k,1,2"}, "id", "wrong column count in Line2:3 ", 1},
        {{"id,a", "k,1", "j"}, "id", "wrong column count in Line3:1 ", 2},
        {{"id,a", "k,1", ""}, "id", "wrong column count in Line3:1 ", 2},   // a blank line is a one-field row
        {{"name,a", "k,1"}, "id", "Column[\"id\"] not found !", 2},
        {{}, "id", "Column[\"id\"] not found !", 0},
    };
    for (const auto& c : cases) {
        TCsvTable t;
        EXPECT_FALSE(t.LoadFromStrings(c.lines, c.key)) << c.error;
        EXPECT_EQ(t.LastError, c.error);
        EXPECT_EQ(t.Rows.size(), c.rowsKept) << c.error;
    }
}

TEST(CsvTable, ClearResetsEverything) {
    TCsvTable t;
    ASSERT_TRUE(t.LoadFromStrings({"id,a", "k,1"}, "id"));
    t.SelectColumn("a");
    t.Clear();
    EXPECT_TRUE(t.Rows.empty());
    EXPECT_TRUE(t.ColNames.empty());
    EXPECT_TRUE(t.RowNames.empty());
    EXPECT_EQ(t.ColCount, 0);
    EXPECT_EQ(t.SelectedColumn, -1);
    EXPECT_EQ(t.SelectedRow, -1);
    EXPECT_EQ(t.Name, "CsvTable");
}

TEST(CsvTable, StreamLineEndsAndByteOrderMarks) {
    struct Case { std::string bytes; } cases[] = {
        {"id,v\r\nk,x\r\n"},
        {"id,v\nk,x"},
        {"id,v\rk,x\r"},
        {"\xEF\xBB\xBFid,v\nk,x\n"},
        {std::string("\xFF\xFEi\0d\0,\0v\0\n\0k\0,\0x\0", 18)},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        in.seekg(3); // the reader starts from the stream's beginning whatever its position
        TCsvTable t;
        ASSERT_TRUE(t.LoadFromStream(&in, "id")) << t.LastError;
        ASSERT_EQ(t.Rows.size(), 2u);
        EXPECT_EQ(t.RowNames, (Fields{"id", "k"}));
        EXPECT_EQ(t.Rows[1].Cells, (Fields{"k", "x"}));
    }
    TCsvTable t;
    EXPECT_FALSE(t.LoadFromStream(nullptr, "id"));
}

} // namespace
