#include "modes/modesrc_sbtx8.h"

TModeSrc_SBTx8 ModeSrcSBTx8;

TModeSrc_SBTx8::TModeSrc_SBTx8() : TModeSrc_SBT("SBT(8i/o)", 8) {}
