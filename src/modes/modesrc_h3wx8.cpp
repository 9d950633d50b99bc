#include "modes/modesrc_h3wx8.h"

TModeSrc_H3Wx8 ModeSrcH3Wx8;

TModeSrc_H3Wx8::TModeSrc_H3Wx8() : TModeSrc_H3W("H3W(8i/o)", 8) {}
