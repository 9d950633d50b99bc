#pragma once
// The one-trigger-per-pin mode: every pin starts as the input of its own
// trigger, with the trigger behaviour (on/off, edge, hold, retrigger) set per
// pin. A pin that stops being a trigger input loses its trigger's groups.
#include "modes/modesource.h"

class TModeSrc_SBT : public TModeSrc {
public:
    TModeSrc_SBT();

    // True while the selected pin is a trigger input.
    bool CanEditGroups() const override;
    void BuildIoCfgGrid() override;

    virtual void OnSetIoDir(TPinCfg& pin, const AnsiString& text);
    virtual void OnSetFn(TPinCfg& pin, const AnsiString& text);
    virtual int GetFnChoices(TPinCfg& pin, TStrings& list);

protected:
    TModeSrc_SBT(const AnsiString& name, int ioCount);
};

extern TModeSrc_SBT ModeSrcSBT;
