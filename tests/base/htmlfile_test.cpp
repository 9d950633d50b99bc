#include <gtest/gtest.h>

#include "base/exception.h"
#include "base/htmlfile.h"
#include "common/testutil.h"

TEST(HtmlFile, SmallTableWithSpansGivesTheseLines) {
    THtmlFile html;
    html.Add("<body>");
    html.SetIndent(1);
    html.BeginTable("sect_tab");
    html.AddTitleRow("sect_title", "Section Table", 3);
    html.Add_TableRow("sect_h", "  .|.| Index# .|.| Name# .|.| Path");
    html.Add_TableRow("", "head|c2|Name # .|.|x");
    html.Add_TableRow("", ".|c2,r3|y# grp_c3|.|C:\\v\\a.wav");
    html.EndTable(2);
    const std::vector<std::string> expected = {
        "<body>",
        "    <table class=\"sect_tab\" >",
        "    <tr class=\"sect_title\"><td colspan=\"3\">Section Table</td></tr>",
        "    <tr  class=\"sect_h\"><td> Index</td><td> Name</td><td> Path</td></tr>",
        "    <tr><td class=\"head\" colspan=\"2\"> Name</td><td> x</td></tr>",
        "    <tr><td colspan=\"2\" rowspan=\"3\"> y</td><td class=\"grp_c3\"> C:\\v\\a.wav</td></tr>",
        "    </table>",
        "    <p> </p>",
        "    <p> </p>",
    };
    EXPECT_EQ(html.Lines, expected);

    testutil::TempDir dir;
    THtmlFile small;
    small.Add_TableRow("", ".|.|x");
    small.EndTable(0);
    small.SaveToFile((dir / "r.htm").string(), TEncoding::UTF8);
    EXPECT_EQ(testutil::ReadText(dir / "r.htm"), "\xEF\xBB\xBF<tr><td> x</td></tr>\r\n</table>\r\n");
}

TEST(HtmlFile, CellsAndSpans) {
    struct Case { const char* definition; const char* cells; } cases[] = {
        {"head|c2|Name", "<td class=\"head\" colspan=\"2\"> Name</td>"},
        {".|.|x", "<td> x</td>"},
        {".|c2,r3|y", "<td colspan=\"2\" rowspan=\"3\"> y</td>"},
        {" |.| ", "<td> </td>"}, // blank class and text: the field exists, trimmed empty
        {".|C2|z", "<td colspan=\"2\"> z</td>"},
        {".|c0x10|z", "<td colspan=\"16\"> z</td>"},
        {".|R0Ah|z", "<td rowspan=\"10\"> z</td>"},
        {".|c0|z", "<td colspan=\"0\"> z</td>"},
        {".|r1,c1|z", "<td> z</td>"},
        {".|c2,,r2,|z", "<td colspan=\"2\" rowspan=\"2\"> z</td>"},
        {"#a|.|1##b|.|2#", "<td class=\"a\"> 1</td><td class=\"b\"> 2</td>"}, // empty cells vanish
        {"k||.|||t", "<td class=\"k\"> t</td>"},                               // and empty fields too
    };
    for (const auto& c : cases) {
        THtmlFile html;
        html.Add_TableRow("", c.definition);
        ASSERT_EQ(html.Lines.size(), 1u);
        EXPECT_EQ(html.Lines[0], std::string("<tr>") + c.cells + "</tr>") << c.definition;
    }
}

TEST(HtmlFile, BadRowsThrowTheirMessageAndAddNothing) {
    struct Case { const char* definition; const char* message; } cases[] = {
        {"", "System Error ! { THtmlFile::Add_TableRow, 83}\n\ninvalid table row of html : "},
        {"##", "System Error ! { THtmlFile::Add_TableRow, 83}\n\ninvalid table row of html : ##"},
        {".|.|a#x|y", "System Error ! { THtmlFile::Add_TableRow, 101}\n\ninvalid td-definition : x|y"},
        {"a|b|c|d", "System Error ! { THtmlFile::Add_TableRow, 101}\n\ninvalid td-definition : a|b|c|d"},
        {".|.|", "System Error ! { THtmlFile::Add_TableRow, 101}\n\ninvalid td-definition : .|.|"},
        {".|w2|t", "System Error ! { THtmlFile::GetSpan, 67}\n\ninvalid table span  : w2"},
        {".|c2,X1|t", "System Error ! { THtmlFile::GetSpan, 67}\n\ninvalid table span  : x1"},
        {".|c|t", "System Error ! { THtmlFile::GetSpan, 62}\n\ninvalid table span  : c"},
        {".|c-1|t", "System Error ! { THtmlFile::GetSpan, 62}\n\ninvalid table span  : c-1"},
        {".|r99999999999|t", "System Error ! { THtmlFile::GetSpan, 62}\n\ninvalid table span  : r99999999999"},
    };
    for (const auto& c : cases) {
        THtmlFile html;
        html.Add("head");
        try {
            html.Add_TableRow("r", c.definition);
            ADD_FAILURE() << "no error for " << c.definition;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(html.Lines, (std::vector<std::string>{"head"})) << c.definition;
        EXPECT_EQ(html.GetRowCounter(), 0);
    }
}

TEST(HtmlFile, RowCounterCountsRowsOfTheCurrentTable) {
    THtmlFile html;
    html.BeginTable("t");
    html.Add_TableRow("", ".|.|1");
    html.Add_TableRow("", ".|.|2");
    EXPECT_EQ(html.GetRowCounter(), 2);
    html.AddTitleRow("t", "T", 2);
    EXPECT_EQ(html.GetRowCounter(), 0);
    html.Add_TableRow("", ".|.|3");
    html.BeginTable("u");
    EXPECT_EQ(html.GetRowCounter(), 0);
}

TEST(HtmlFile, TextsAreEscapedAndCellsGivenFieldByFieldKeepTheirMarks) {
    THtmlFile html;
    html.BeginTable("a\"b");
    html.AddTitleRow("t", "Tom & <Jerry>", 2);
    html.Add_TableRow("r\"", ".|.|a<b & \"c\"");
    // A file name with the notation's own marks stays one cell of plain text.
    html.Add_TableRow("", {{"grp_c3", ".", " C:\\v\\take#2|b<&>.wav "}, {"k\"", "c2", "x"}, {"", "", "#|"}});
    const std::vector<std::string> expected = {
        "<table class=\"a&quot;b\" >",
        "<tr class=\"t\"><td colspan=\"2\">Tom &amp; &lt;Jerry&gt;</td></tr>",
        "<tr  class=\"r&quot;\"><td> a&lt;b &amp; \"c\"</td></tr>",
        "<tr><td class=\"grp_c3\"> C:\\v\\take#2|b&lt;&amp;&gt;.wav</td><td class=\"k&quot;\" colspan=\"2\"> x</td>"
        "<td> #|</td></tr>",
    };
    EXPECT_EQ(html.Lines, expected);
    // Document lines added directly are markup of the caller's own.
    html.Printf("&emsp;%s<br>", "x");
    EXPECT_EQ(html.Lines.back(), expected.back() + "&emsp;x<br>");
}

TEST(HtmlFile, CellsGivenFieldByFieldCheckTheirSpan) {
    THtmlFile html;
    EXPECT_THROW(html.Add_TableRow("", {{".", "q1", "x"}}), Exception);
    EXPECT_TRUE(html.Lines.empty());
}
