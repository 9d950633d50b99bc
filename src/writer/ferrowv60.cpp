#include "writer/ferrowv60.h"

#include "base/appnames.h"
#include "writer/interface_base.h"

TFerrow_V60::TFerrow_V60() {
    Model = "FR60";
    HwVersion = 5.0f;
}

bool TFerrow_V60::GetBufferSize(uint8_t* info) {
    if (!UsbX.GetBufferSize(info)) {
        LastError = "cannot get buffer size of " + WriterName + " !";
        return false;
    }
    return true;
}
