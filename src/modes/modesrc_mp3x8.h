#pragma once
// The player mode for bodies with 8 IO pins.
#include "modes/modesrc_mp3.h"

class TModeSrc_MP3x8 : public TModeSrc_MP3 {
public:
    TModeSrc_MP3x8();
};

extern TModeSrc_MP3x8 ModeSrcMP3x8;
