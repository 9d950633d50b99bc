#include "writer/ferrowv6x32.h"

TFerrow_V6x32::TFerrow_V6x32() {
    Model = "FR6x.32";
    HwVersion = 5.0f;
}

bool TFerrow_V6x32::GetBufferSize(uint8_t* info) {
    TFerrow* current = CurrentOrSelf();
    current->GetFlashSize(0xAB);
    info[0] = current->Reply[2];
    info[1] = current->Reply[2];
    return true;
}
