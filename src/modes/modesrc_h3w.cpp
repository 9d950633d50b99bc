#include "modes/modesrc_h3w.h"

#include "project/header.h"

TModeSrc_H3W ModeSrcH3W;

TModeSrc_H3W::TModeSrc_H3W() : TModeSrc_H3W("H3W(4i/o)", 4) {}

TModeSrc_H3W::TModeSrc_H3W(const AnsiString& name, int ioCount) : TModeSrc_Host(name, ioCount, {fnSDATA, fnSCLK, fnCS}) {}
