#include "modes/modesrc_h2w.h"

#include "project/header.h"

TModeSrc_H2W ModeSrcH2W;

TModeSrc_H2W::TModeSrc_H2W() : TModeSrc_H2W("H2W(4i/o)", 4) {}

TModeSrc_H2W::TModeSrc_H2W(const AnsiString& name, int ioCount) : TModeSrc_Host(name, ioCount, {fnSDATA, fnSCLK, 0}) {}
