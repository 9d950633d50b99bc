#pragma once
// The columns and cells of the IO-configuration grid. A cell either carries a
// fixed text (header row, pin-name column) or shows one option column of the
// pin of its row.
#include "base/ansistr.h"
#include "modes/pincfg.h"

// One grid column: its header text and the pin option column it shows
// (0 the pin name, 1 "IO", 2 the function, 3 "OnOff", 4 "Edge", 5 "Hold",
// 6 "ReTG", 7 "PullHR", 8 "DOV").
struct TColCfg {
    AnsiString Caption;
    int Column = 0;
};

class TIoCfgCell {
public:
    AnsiString Text;       // header or pin-name text; empty in option cells
    int Column = 0;        // option column shown; 0 in header and pin-name cells
    TPinCfg* Pin = nullptr; // the row's pin; null in header and pin-name cells

    TPinCfg* GetPin() const { return Pin; }
    // The fixed text, or the pin's option text with its "#" and "?" markers.
    AnsiString GetText() const;
    // Empties the list; -1 without a pin, else the pin's choices of the column.
    int GetChoices(TStrings& list) const;
    // Sets the pin's option of the column from the text; nothing without a pin.
    void SetValue(const AnsiString& text) const;
    // Background as a Windows colour value (0x00BBGGRR): in the per-pin
    // trigger mode the row of the current trigger's pin is 0xFAD9CD, every
    // other cell white (0xFFFFFF).
    int GetColor() const;
};
