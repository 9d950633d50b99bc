#pragma once
// The 3-wire host mode: data on P00, clock on P01, chip select on P02, for bodies with 4 IO pins.
#include "modes/modesrc_host.h"

class TModeSrc_H3W : public TModeSrc_Host {
public:
    TModeSrc_H3W();

protected:
    TModeSrc_H3W(const AnsiString& name, int ioCount);
};

extern TModeSrc_H3W ModeSrcH3W;
