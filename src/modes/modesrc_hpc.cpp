#include "modes/modesrc_hpc.h"

#include "project/header.h"

TModeSrc_HPC ModeSrcHPC;

TModeSrc_HPC::TModeSrc_HPC() : TModeSrc_HPC("HPC(4i/o)", 4) {}

TModeSrc_HPC::TModeSrc_HPC(const AnsiString& name, int ioCount) : TModeSrc_Host(name, ioCount, {fnRx, 0, 0}) {}
