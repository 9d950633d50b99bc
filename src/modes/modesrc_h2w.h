#pragma once
// The 2-wire host mode: data on P00, clock on P01, for bodies with 4 IO pins.
#include "modes/modesrc_host.h"

class TModeSrc_H2W : public TModeSrc_Host {
public:
    TModeSrc_H2W();

protected:
    TModeSrc_H2W(const AnsiString& name, int ioCount);
};

extern TModeSrc_H2W ModeSrcH2W;
