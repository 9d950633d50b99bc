#pragma once
// The configuration of one IO pin in the current play mode: direction,
// function, trigger options, pull-high and default output value, each a named
// option with a value, a lock flag and a hide flag. The mode sources create the
// records, preset and lock what their mode fixes and bind the handlers that
// decide which functions a pin may take; the IO grid shows and edits them
// through GetText, GetChoices and SetValue with an option column number.
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "base/ansistr.h"
#include "project/header.h"
#include "project/modeview.h"

class TTreeStream;

// The choice lists the IO grid's in-place list shows.
using TStrings = std::vector<AnsiString>;

// TPinOption, the option record shared with the groups, lives with the
// project model's view of the pins.

class TPinCfg : public TPinView {
public:
    // Provider of a column's choice list: fills the list, returns the index of
    // the current entry (or any number the caller ignores).
    using TChoiceHandler = std::function<int(TPinCfg& pin, TStrings& list)>;
    // Setter of a column's value from the lower-cased, trimmed text the user
    // picked.
    using TValueHandler = std::function<void(TPinCfg& pin, const AnsiString& text)>;

    // A record with that name, no owner, the nine default options and no
    // handlers.
    explicit TPinCfg(const AnsiString& name);

    AnsiString Name;      // "P00".."P07": port digit, bit digit
    AnsiString OwnerName; // Name of the mode source that created the record
    // Ordered by key (byte order); operator[] adds a missing key as 0, unlocked
    // and shown.
    std::map<AnsiString, TPinOption> Options;
    // One slot per option column 1 to 8 (index = column - 1). Only the
    // function list (column 2) of the choice handlers and the direction and
    // function setters (columns 1 and 2) are ever consulted by SetValue.
    std::array<TChoiceHandler, 8> ChoiceHandlers;
    std::array<TValueHandler, 8> ValueHandlers;

    // Working fields of the source generator and the main window; never saved.
    AnsiString CodeName;       // "O%d" for outputs, "TG%d" for direct triggers
    AnsiString ModeText;       // three-letter trigger mode (E/L, H/U, R/I)
    bool OutputListed = false; // the pin has a step column / is listed in reports

    // Option values (flags untouched).
    int GetIoDir() const override { return Value("IO"); }
    void SetIoDir(int v) { Options["IO"].value = v; }
    int GetOnOff() const override { return Value("OnOff"); }
    int GetEdge() const { return Value("Edge"); }
    void SetEdge(int v) { Options["Edge"].value = v; }
    int GetHold() const { return Value("Hold"); }
    void SetHold(int v) { Options["Hold"].value = v; }
    int GetReTg() const { return Value("ReTG"); }
    void SetReTg(int v) { Options["ReTG"].value = v; }
    int GetPullHr() const override { return Value("PullHR"); }
    void SetPullHr(int v) { Options["PullHR"].value = v; }
    int GetDov() const override { return Value("DOV"); }
    void SetDov(int v) { Options["DOV"].value = v; }
    // "Fn.I" for an input pin, "Fn.O" for an output pin.
    int GetFn() const override;
    void SetFn(int fn);
    // On forces edge, unhold and retrigger and locks them; off unlocks them.
    void SetOnOff(int v);

    // The grid text of an option column 1 to 8, with the "#" (locked) and "?"
    // (hidden or not applicable to the direction) markers.
    AnsiString GetText(int column) const;
    // Fills the list with the column's choices; returns the index of the
    // current value or -1.
    int GetChoices(int column, TStrings& list);
    // Sets the column's option from a display text.
    void SetValue(int column, const AnsiString& text);

    static AnsiString oIoDirToStr(int v);
    static AnsiString oFnToStr(int fn);
    static AnsiString oOnOffToStr(int v);
    static AnsiString oPullHrToStr(int v);
    static AnsiString oDovToStr(int v);

    void GetPortBit(int& port, int& bit) const;
    AnsiString GetFnToken() const override; // output token of "Fn.O"
    AnsiString GetFnShortName() const override; // short name of "Fn.O" for the step list
    AnsiString GetDovText() const override;     // "high" or "low"
    const AnsiString& GetPinName() const override { return Name; }
    bool IsOutputListed() const override { return OutputListed; }

    bool SaveToTree(TTreeStream* node) const;
    // Throws Exception when the node belongs to another pin or holds a value
    // that the option cannot take; nothing changes then.
    bool LoadFromTree(TTreeStream* node);

    int GetIoDirChoices(TStrings& list);
    int GetFnChoices(TStrings& list);
    int GetOnOffChoices(TStrings& list);
    int GetEdgeChoices(TStrings& list);
    int GetHoldChoices(TStrings& list);
    int GetReTgChoices(TStrings& list);
    int GetPullHrChoices(TStrings& list);
    int GetDovChoices(TStrings& list);
    // First line equal to the text without regard to case, or -1.
    static int FindListIndex(const TStrings& list, const AnsiString& text);

private:
    int Value(const char* key) const;
    int PairChoices(int column, const AnsiString& text0, const AnsiString& text1, int value, TStrings& list);
};
