#pragma once
// The 1-wire host mode: the host's serial line on P00, for bodies with 8 IO pins: P04 to P07 are
// further outputs.
#include "modes/modesrc_h1w.h"

class TModeSrc_H1Wx8 : public TModeSrc_H1W {
public:
    TModeSrc_H1Wx8();
};

extern TModeSrc_H1Wx8 ModeSrcH1Wx8;
