#include "modes/modesrc_hpcx8.h"

TModeSrc_HPCx8 ModeSrcHPCx8;

TModeSrc_HPCx8::TModeSrc_HPCx8() : TModeSrc_HPC("HPC(8i/o)", 8) {}
