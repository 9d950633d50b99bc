#pragma once
// What the play logic reads of the current mode source and its pin records:
// the key counts, the pins in order, a pin by name, and a pin's function and
// output texts. The mode sources sit in the layer above the project model;
// they implement these views and install the provider below, so triggers,
// groups and steps reach the current source without depending on that layer.
#include "base/ansistr.h"

// One option of a pin or of a group: a value with its lock and hide flags.
struct TPinOption {
    int value = 0;
    bool lock = false; // fixed by the play mode: shown with "#", not editable
    bool hide = false; // not shown: "?" and an empty grey cell
};

// A pin record as the play logic sees it.
class TPinView {
public:
    virtual ~TPinView() = default;

    // "P00".."P07": port digit, bit digit.
    virtual const AnsiString& GetPinName() const = 0;
    // The function code of the pin's current direction.
    virtual int GetFn() const = 0;
    // Short name of an output pin's function for lists ("3Hz" .. "STL").
    virtual AnsiString GetFnShortName() const = 0;
    // "high" or "low": the pin's default output value.
    virtual AnsiString GetDovText() const = 0;
    // The pin has a step column, so the report lists its state per step.
    virtual bool IsOutputListed() const = 0;

    // What the source generator reads of a pin. A view that does not carry
    // an option reads it as 0, as a pin record reads a missing option.
    virtual int GetIoDir() const { return 0; }   // 0 output, 1 input
    virtual int GetOnOff() const { return 0; }
    virtual int GetPullHr() const { return 0; }  // 1 pulled high, 0 floating
    virtual int GetDov() const { return 0; }     // default output value
    // The token of an output function in the generated output states.
    virtual AnsiString GetFnToken() const { return AnsiString(); }

protected:
    TPinView() = default;
    TPinView(const TPinView&) = default;
    TPinView(TPinView&&) = default;
    TPinView& operator=(const TPinView&) = default;
    TPinView& operator=(TPinView&&) = default;
};

// A mode source as the play logic sees it.
class TModeView {
public:
    virtual ~TModeView() = default;

    // Key count of a Key source, matrix key count of a Matrix source; the
    // other sources throw Exception.
    virtual int GetSKeyCnt() const = 0;
    virtual int GetMKeyCnt() const = 0;
    virtual int GetPinCount() const = 0;
    // The pin record at a position in pin order; null out of range.
    virtual TPinView* GetPinView(int index) = 0;
    // The first pin whose name equals the text without regard to case; null
    // when there is none.
    virtual TPinView* FindPin(const AnsiString& name) = 0;

protected:
    TModeView() = default;
    TModeView(const TModeView&) = default;
    TModeView& operator=(const TModeView&) = default;
};

// Answers the mode source of the current play mode and body, or null.
using TModeViewProvider = TModeView* (*)();

// Installed once by the layer that owns the mode sources (null removes it).
void SetModeViewProvider(TModeViewProvider provider);
// The current mode source, or null while there is none or no provider.
TModeView* GetCurrentModeView();
