#pragma once
// The 2-wire host mode: data on P00, clock on P01, for bodies with 8 IO pins: P04 to P07 are
// further outputs.
#include "modes/modesrc_h2w.h"

class TModeSrc_H2Wx8 : public TModeSrc_H2W {
public:
    TModeSrc_H2Wx8();
};

extern TModeSrc_H2Wx8 ModeSrcH2Wx8;
