#pragma once
// The device manager: one driver of each writer model and the current one.
#include "writer/ferrow.h"
#include "writer/ferrowv50.h"
#include "writer/ferrowv60.h"
#include "writer/ferrowv6x32.h"
#include "writer/ostrelinccopier.h"

class TUSBX_Devices {
public:
    TUSBX_Devices();
    ~TUSBX_Devices();
    TUSBX_Devices(const TUSBX_Devices&) = delete;
    TUSBX_Devices& operator=(const TUSBX_Devices&) = delete;

    TFerrow_V50 V50;
    TFerrow_V60 V60;
    TFerrow_V6x32 V6x32;
    TFerrow Base;
    TOstrelincCopier_V6x32 Copier;
    TFerrow* Current = nullptr;

    void Init();
    // Chooses the driver for a hardware and firmware version (compared as
    // floats against double limits); none for 6.0 hardware with firmware below 3.0.
    void Select(float hw, float fw);
};

extern TUSBX_Devices UsbxDevices;
