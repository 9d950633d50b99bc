#pragma once
// The eight coder objects, one per play mode, and the coder tables of 4-IO
// and 8-IO bodies that hold them (both tables hold the same objects). The
// framework they share is TCoder (project/coder.h).
#include "project/coder.h"

// Puts every coder object into both coder tables, at its play mode. Runs by
// itself at start when this unit is linked; calling it again does no harm.
void InitModeCoders();
