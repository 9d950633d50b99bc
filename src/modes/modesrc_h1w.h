#pragma once
// The 1-wire host mode: the host's serial line on P00, for bodies with 4 IO pins.
#include "modes/modesrc_host.h"

class TModeSrc_H1W : public TModeSrc_Host {
public:
    TModeSrc_H1W();

protected:
    TModeSrc_H1W(const AnsiString& name, int ioCount);
};

extern TModeSrc_H1W ModeSrcH1W;
