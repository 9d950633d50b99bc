#pragma once
// The design the four host-interface modes (1-wire, 2-wire, 3-wire serial and
// pulse counting) share: the host-interface pins are fixed inputs, P03 is the
// reset input or, at the user's choice, an output, and every other pin is an
// output whose function the user picks. The modes differ only in which of
// P00 to P02 carry the host interface.
#include <array>

#include "modes/modesource.h"

class TModeSrc_Host : public TModeSrc {
public:
    // Pins anew, their roles and handlers, the columns and the cells.
    void BuildIoCfgGrid() override;

    // Binds the handlers into pin `index`, locks its resting level and
    // applies the role of the index (4 and above are outputs).
    void InitPin(int index);
    // Host-input roles: direction and function fixed.
    void InitPinRx(TPinCfg& pin);
    void InitPinSdata(TPinCfg& pin);
    void InitPinSclk(TPinCfg& pin);
    void InitPinNcs(TPinCfg& pin);
    // An output with a locked direction and a free function.
    void InitPinOutput(TPinCfg& pin);
    // The reset input whose direction the user may change.
    void InitPinReset(TPinCfg& pin);

    // Pin handlers (function list, function, direction).
    int GetFnChoices(TPinCfg& pin, TStrings& list);
    void OnSetFn(TPinCfg& pin, const AnsiString& text);
    void OnSetIoDir(TPinCfg& pin, const AnsiString& text);

protected:
    // The host-interface function of P00, P01 and P02, or 0 where the pin is
    // an ordinary output.
    using THostFns = std::array<int, 3>;
    TModeSrc_Host(const AnsiString& name, int ioCount, const THostFns& hostFns);

private:
    void InitHostInput(TPinCfg& pin, int fn);

    THostFns hostFns_;
};
