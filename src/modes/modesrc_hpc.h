#pragma once
// The pulse-counting host mode: the host's pulses arrive on P00, for bodies with 4 IO pins.
#include "modes/modesrc_host.h"

class TModeSrc_HPC : public TModeSrc_Host {
public:
    TModeSrc_HPC();

protected:
    TModeSrc_HPC(const AnsiString& name, int ioCount);
};

extern TModeSrc_HPC ModeSrcHPC;
