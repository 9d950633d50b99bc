#include "codegen/confirmtablewin.h"

#include <filesystem>
#include <system_error>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "base/textutil.h"

// The logo travels inside the report (a small drawing of the firm's name),
// so that a report shows it wherever it is opened, offline and without a
// picture file beside it.
const char* const ConfirmLogoSrc =
    "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIyMDEiIGhlaWdodD0iNDEiIHZpZXdCb3g9IjAgMCAyMDEgNDEiPjxyZWN0IHdpZHRoPSIyMDEiIGhlaWdodD0iNDEiIHJ4PSI2IiBmaWxsPSIjMDAzYTgwIi8+PHRleHQgeD0iMTAwLjUiIHk9IjI2LjUiIGZvbnQtZmFtaWx5PSJWZXJkYW5hLERlamFWdSBTYW5zLHNhbnMtc2VyaWYiIGZvbnQtc2l6ZT0iMTUiIGZvbnQtd2VpZ2h0PSJib2xkIiBmaWxsPSIjZmZmZmZmIiB0ZXh0LWFuY2hvcj0ibWlkZGxlIj5Pc3RyZWxpbmMga0w2M1ZJWjwvdGV4dD48L3N2Zz4=";
const char* const ConfirmLogoAlt = "Ostrelinc";

TConfirmTableForm ConfirmTableForm;

TConfirmTableForm::TConfirmTableForm() : HeaderLines(Header0()) {}

const std::vector<AnsiString>& TConfirmTableForm::Header0()
{
    // Line 5 keeps its typographic quotation marks and double prime; with
    // the byte-order mark of the report a browser reads them as they are.
    static const std::vector<AnsiString> lines = {
        "<!DOCTYPE html>",
        "<html lang=\"en-US\">",
        " <head>",
        "<title>Confirm Table of Ostrelinc kL63VIZ</title>",
        "<meta http-equiv=”Content-Type” content=”text/html; charset=utf-8″>",
        " <style>",
        " body{margin: 0;padding: 0;width: 100%; background-color: #ddedff;}",
        " table{border-collapse: collapse;width: 80%;margin: 2%;}",
        "",
        " .logo { margin-left: 32px; margin-top: 24px; }",
        "  ",
        " .sect_tab{border:1px solid #cccccc; width:80%; border-collapse:collapse;}",
        " .sect_tab tr:nth-child(2n){ background-color:#e7e7e7; }",
        " .sect_tab tr:nth-child(2n+3){ background-color:#ffffff; }",
        " .sect_tab tr:nth-child(n+3) td:nth-child(2) { text-align:left; }",
        " .sect_tab tr:nth-child(n+3) td:nth-child(8) { text-align:left; } ",
        " .sect_tab tr:nth-child(n+3) td:nth-child(3) { text-align:right; } ",
        " .sect_tab tr:nth-child(n+3) td:nth-child(4) { text-align:right; } ",
        " .sect_tab tr:nth-child(n+3) td:nth-child(5) { text-align:right; } ",
        " .sect_tab td{border:1px solid #cccccc; text-align:center; line-height:28px;}",
        " .sect_title { color:white; background-color:navy; }",
        " .sect_h td{ color:white;  background-color:teal; }",
        "",
        " .sgrid{border:1px solid #cccccc; width:80%; border-collapse:collapse;}",
        " .sgrid tr:nth-child(2n){ background-color:#e7e7e7; }",
        " .sgrid tr:nth-child(2n+3){ background-color:#ffffff; }",
        " .sgrid td{border:1px solid #cccccc; text-align:center; line-height:28px;}",
        " .sgrid tr:nth-child(2n) td:nth-child(1) { color:white;  background-color:#006666; }",
        " .sgrid tr:nth-child(2n+3) td:nth-child(1) { color:white;  background-color:teal; }",
        " .sgrid_title { color:white; background-color:navy; }",
        " .sgrid_h td{ color:white;  background-color:teal; }",
        " ",
        " .briefly_tab{border:1px solid #cccccc; width:80%; border-collapse:collapse;}",
        " .briefly_tab td{border:1px solid #cccccc; line-height:28px; padding-left:10px ; padding-right:10px ;}",
        " .brief_title { color:white;text-align:center;  background-color:navy;}",
        " .brief_h td{ color:white;  background-color:teal;  text-align:center; } ",
        " .briefly_tab tr:nth-child(2n+4) td:nth-child(1) {width:20%; text-align:center; color:#555555;  "
        "background-color:#e7e7e7; }",
        " .briefly_tab tr:nth-child(2n+3) td:nth-child(1) {width:20%; text-align:center; color:#555555;  "
        "background-color:white; } ",
        " .briefly_tab tr:nth-child(2n+4) td:nth-child(2) {width:80%; color:#555555;  background-color:#e7e7e7; }",
        " .briefly_tab tr:nth-child(2n+3) td:nth-child(2) {width:80%; color:#555555;  background-color:white; }",
        " ",
        " </style>",
        " </head>",
        " <body>",
        AnsiString(" <div class=\"logo\"><img src=\"") + ConfirmLogoSrc + "\" alt=\"" + ConfirmLogoAlt +
            "\" title=\"Ostrelinc kL63VIZ\" width=\"201\" height=\"41\"></div> ",
        " ",
    };
    return lines;
}

void TConfirmTableForm::LoadHeader()
{
    const AnsiString name = MsgMap.Texts["id"];
    const std::filesystem::path path = std::filesystem::path(AppDir) / "SYS" / (name + "_confirm.htm");
    std::error_code ec;
    std::vector<std::string> lines;
    if (std::filesystem::is_regular_file(path, ec) && textutil::ReadTextFileLines(path.string(), lines))
        HeaderLines = std::move(lines);
    else
        HeaderLines = Header0();
}
