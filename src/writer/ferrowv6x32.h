#pragma once
// Writer model 6.x with firmware 3.2 and later: the buffer flash size comes
// from the framed flash-size query of the current driver.
#include "writer/ferrowv60.h"

class TFerrow_V6x32 : public TFerrow_V60 {
public:
    TFerrow_V6x32();
    // Both bytes = the flash code of the current driver's reply (0 when the query failed).
    bool GetBufferSize(uint8_t* info) override;
};
