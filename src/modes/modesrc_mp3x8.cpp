#include "modes/modesrc_mp3x8.h"

TModeSrc_MP3x8 ModeSrcMP3x8;

TModeSrc_MP3x8::TModeSrc_MP3x8() : TModeSrc_MP3("MP3(8i/o)", 8) {}
