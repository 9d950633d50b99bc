#pragma once
// Writer model 5.0: the base driver's operations under its own model name.
#include "writer/ferrow.h"

class TFerrow_V50 : public TFerrow {
public:
    TFerrow_V50();
};
