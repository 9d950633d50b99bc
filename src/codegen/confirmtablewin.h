#pragma once
// The head that every confirmation report begins with: a built-in HTML head
// with the report's style rules, which a template file beside the program
// may replace. The head is plain text; nothing here is shown on screen.
#include <vector>

#include "base/ansistr.h"

// The logo of the built-in head: the image's address and its alternative
// text. The address holds the picture itself (a data address), so opening
// a report never fetches anything and never shows a missing picture.
extern const char* const ConfirmLogoSrc;
extern const char* const ConfirmLogoAlt;

class TConfirmTableForm {
public:
    // HeaderLines start as the built-in head, so a report written before
    // LoadHeader has run still has one.
    TConfirmTableForm();

    // The built-in head, 46 lines.
    static const std::vector<AnsiString>& Header0();

    // The lines every report starts with.
    std::vector<AnsiString> HeaderLines;

    // Takes the head from "SYS/<id>_confirm.htm" in the program folder (<id>
    // being the message-map text of "id") when that file exists, otherwise
    // the built-in head. A byte-order mark in the file selects its encoding.
    // The start-up calls it once, after the message map is loaded; a file
    // added or changed later takes effect at the next start. A file that
    // exists but cannot be read leaves the built-in head.
    void LoadHeader();
};

// The one head holder of the program.
extern TConfirmTableForm ConfirmTableForm;
