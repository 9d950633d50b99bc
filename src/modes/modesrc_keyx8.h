#pragma once
// The coded-key mode for bodies with 8 IO pins: P04 to P07 are outputs in
// every key pattern.
#include "modes/modesrc_key.h"

class TModeSrc_KEYx8 : public TModeSrc_Key {
public:
    TModeSrc_KEYx8();
};

extern TModeSrc_KEYx8 ModeSrcKEYx8;
