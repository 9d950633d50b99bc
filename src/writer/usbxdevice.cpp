#include "writer/usbxdevice.h"

TUSBX_Devices UsbxDevices;

TUSBX_Devices::TUSBX_Devices() { Init(); }

TUSBX_Devices::~TUSBX_Devices() {
    if (UsbxCurrentDriver == Current) UsbxCurrentDriver = nullptr;
}

void TUSBX_Devices::Init() { Select(0, 0); }

void TUSBX_Devices::Select(float hw, float fw) {
    Current = nullptr;
    if (hw == 5.0)
        Current = &V50;
    else if (hw < 6.0)
        Current = &Base;
    else if (fw < 3.0)
        Current = nullptr;
    else if (fw < 3.2)
        Current = &V60;
    else
        Current = &V6x32;
    if (hw == 0 && Current) Current->FwVersion = 0;
    UsbxCurrentDriver = Current;
}
