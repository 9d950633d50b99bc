#pragma once
// The pulse-counting host mode: the host's pulses arrive on P00, for bodies with 8 IO pins: P04 to P07 are
// further outputs.
#include "modes/modesrc_hpc.h"

class TModeSrc_HPCx8 : public TModeSrc_HPC {
public:
    TModeSrc_HPCx8();
};

extern TModeSrc_HPCx8 ModeSrcHPCx8;
