#include "modes/modesrc_h2wx8.h"

TModeSrc_H2Wx8 ModeSrcH2Wx8;

TModeSrc_H2Wx8::TModeSrc_H2Wx8() : TModeSrc_H2W("H2W(8i/o)", 8) {}
