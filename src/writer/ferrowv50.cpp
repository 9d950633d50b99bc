#include "writer/ferrowv50.h"

TFerrow_V50::TFerrow_V50() {
    Model = "FR50";
    HwVersion = 5.0f;
}
