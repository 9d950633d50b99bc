#pragma once
// Writer model 6.0 with firmware below 3.2: the buffer flash is described by command 0xA6.
#include "writer/ferrow.h"

class TFerrow_V60 : public TFerrow {
public:
    TFerrow_V60();
    // The two bytes of command 0xA6; LastError names the writer on failure.
    bool GetBufferSize(uint8_t* info) override;
};
