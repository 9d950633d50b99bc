#include "modes/modesrc_h1w.h"

#include "project/header.h"

TModeSrc_H1W ModeSrcH1W;

TModeSrc_H1W::TModeSrc_H1W() : TModeSrc_H1W("H1W(4i/o)", 4) {}

TModeSrc_H1W::TModeSrc_H1W(const AnsiString& name, int ioCount) : TModeSrc_Host(name, ioCount, {fnRx, 0, 0}) {}
