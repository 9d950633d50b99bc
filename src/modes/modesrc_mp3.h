#pragma once
// The player mode: play, backward and forward keys on P00 to P02, P03 the
// reset input or an output, and on 8-IO bodies four more pins that are volume
// keys or outputs. Groups of the player trigger may always be edited.
#include "modes/modesource.h"

class TModeSrc_MP3 : public TModeSrc {
public:
    TModeSrc_MP3();

    bool CanEditGroups() const override;
    void BuildIoCfgGrid() override;

    // Binds the handlers into pin `index`, locks its resting level and
    // applies the role of the index (4 and above are volume keys or outputs).
    void InitPin(int index);
    int GetFnChoices(TPinCfg& pin, TStrings& list);
    void OnSetIoDir(TPinCfg& pin, const AnsiString& text);
    void OnSetFn(TPinCfg& pin, const AnsiString& text);

protected:
    TModeSrc_MP3(const AnsiString& name, int ioCount);
};

extern TModeSrc_MP3 ModeSrcMP3;
