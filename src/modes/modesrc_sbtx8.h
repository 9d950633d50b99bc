#pragma once
// The one-trigger-per-pin mode for bodies with 8 IO pins.
#include "modes/modesrc_sbt.h"

class TModeSrc_SBTx8 : public TModeSrc_SBT {
public:
    TModeSrc_SBTx8();
};

extern TModeSrc_SBTx8 ModeSrcSBTx8;
