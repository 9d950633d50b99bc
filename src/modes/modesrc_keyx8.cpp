#include "modes/modesrc_keyx8.h"

TModeSrc_KEYx8 ModeSrcKEYx8;

TModeSrc_KEYx8::TModeSrc_KEYx8() : TModeSrc_Key("Key(8i/o)", 8) {}
