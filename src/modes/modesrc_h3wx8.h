#pragma once
// The 3-wire host mode: data on P00, clock on P01, chip select on P02, for bodies with 8 IO pins: P04 to P07 are
// further outputs.
#include "modes/modesrc_h3w.h"

class TModeSrc_H3Wx8 : public TModeSrc_H3W {
public:
    TModeSrc_H3Wx8();
};

extern TModeSrc_H3Wx8 ModeSrcH3Wx8;
