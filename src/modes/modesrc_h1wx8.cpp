#include "modes/modesrc_h1wx8.h"

TModeSrc_H1Wx8 ModeSrcH1Wx8;

TModeSrc_H1Wx8::TModeSrc_H1Wx8() : TModeSrc_H1W("H1W(8i/o)", 8) {}
