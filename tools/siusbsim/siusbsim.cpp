// Our stand-in for the writer's USB bridge library: the bridge functions the
// program calls, answered by a simulated writer (simcore), plus a few SIM_
// functions through which tests and scripts set the simulation up.
//
// Each copy of this library file has its own simulated devices. Without
// set-up the device list comes from the file named by KL63_SIUSB_DEVICES;
// without that variable the library lists no device.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simcore.h"

using siusbsim::TSimBridge;

namespace {

TSimBridge& Sim() {
    static TSimBridge sim;
    static bool loaded = [] {
        if (const char* path = std::getenv("KL63_SIUSB_DEVICES"); path && *path) {
            std::string error;
            if (!sim.LoadDeviceFile(path, &error)) std::fprintf(stderr, "siusbsim: %s\n", error.c_str());
        }
        return true;
    }();
    (void)loaded;
    return sim;
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

SI_STATUS SI_GetNumDevices(uint32_t* numDevices) { return Sim().GetNumDevices(numDevices); }
SI_STATUS SI_GetProductString(uint32_t index, void* buffer, uint32_t option) {
    return Sim().GetProductString(index, buffer, option);
}
SI_STATUS SI_Open(uint32_t index, SI_HANDLE* handle) { return Sim().Open(index, handle); }
SI_STATUS SI_Close(SI_HANDLE handle) { return Sim().Close(handle); }
SI_STATUS SI_Read(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead, void*) {
    return Sim().Read(handle, buffer, count, countRead);
}
SI_STATUS SI_Write(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countWritten, void*) {
    return Sim().Write(handle, buffer, count, countWritten);
}
SI_STATUS SI_DeviceIOControl(SI_HANDLE, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t* countDone) {
    if (countDone) *countDone = 0;
    return SI_FAILED;
}
SI_STATUS SI_FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive) {
    return Sim().FlushBuffers(handle, flushTransmit, flushReceive);
}
SI_STATUS SI_SetTimeouts(uint32_t readMs, uint32_t writeMs) { return Sim().SetTimeouts(readMs, writeMs); }
SI_STATUS SI_GetTimeouts(uint32_t* readMs, uint32_t* writeMs) { return Sim().GetTimeouts(readMs, writeMs); }
#ifndef SIUSBSIM_WITHOUT_CHECKRXQUEUE
SI_STATUS SI_CheckRXQueue(SI_HANDLE handle, uint32_t* bytesInQueue, uint32_t* queueStatus) {
    return Sim().CheckRXQueue(handle, bytesInQueue, queueStatus);
}
#endif
SI_STATUS SI_SetBaudRate(SI_HANDLE, uint32_t) { return SI_OK; }
SI_STATUS SI_SetBaudDivisor(SI_HANDLE, uint16_t) { return SI_OK; }
SI_STATUS SI_SetLineControl(SI_HANDLE, uint16_t) { return SI_OK; }
SI_STATUS SI_SetFlowControl(SI_HANDLE, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, int32_t) { return SI_OK; }
SI_STATUS SI_GetModemStatus(SI_HANDLE, uint8_t* modemStatus) {
    if (modemStatus) *modemStatus = 0;
    return SI_OK;
}

// ---- set-up of the simulation --------------------------------------------

void SIM_Reset(void) { Sim().Reset(); }

int SIM_LoadDeviceFile(const char* path) {
    std::string error;
    return path && Sim().LoadDeviceFile(path, &error) ? 0 : -1;
}

int SIM_AddDevice(const char* serial, const char* description) {
    return Sim().AddDevice(serial ? serial : "", description ? description : "");
}

// firmwareName may be null to keep it; codes outside 0..255 keep theirs.
int SIM_ConfigureDevice(int index, const char* firmwareName, int idCode, int flashCode) {
    siusbsim::TDeviceConfig* c = Sim().Device(index);
    if (!c) return -1;
    if (firmwareName) c->FirmwareName = firmwareName;
    if (idCode >= 0 && idCode <= 255) c->IdCode = static_cast<uint8_t>(idCode);
    if (flashCode >= 0 && flashCode <= 255) c->FlashCode = static_cast<uint8_t>(flashCode);
    return 0;
}

// Fault knobs by their names in simcore.h ("FailNumDevices", "ChunkLimit", ...).
int SIM_SetFault(const char* name, int value) {
    if (!name) return -1;
    siusbsim::TFaults& f = Sim().Faults;
    std::string n = name;
    if (n == "FailNumDevices") f.FailNumDevices = value;
    else if (n == "ChunkLimit") f.ChunkLimit = value < 0 ? 0u : static_cast<uint32_t>(value);
    else if (n == "EmptyReadSucceeds") f.EmptyReadSucceeds = value != 0;
    else if (n == "ZeroReads") f.ZeroReads = value;
    else if (n == "GarbageBytes") f.GarbageBytes = value;
    else if (n == "DropReplies") f.DropReplies = value;
    else if (n == "HeaderLengthDelta") f.HeaderLengthDelta = value;
    else if (n == "FailReadAt") f.FailReadAt = value;
    else if (n == "FailWriteAt") f.FailWriteAt = value;
    else if (n == "ShortWrites") f.ShortWrites = value;
    else if (n == "UnplugAfter") f.UnplugAfter = value;
    else if (n == "Unplugged") f.Unplugged = value != 0;
    else if (n == "UnterminatedStrings") f.UnterminatedStrings = value != 0;
    else return -1;
    return 0;
}

// Copies the log text (see TSimBridge::LogText) and returns its full length.
uint32_t SIM_GetLog(char* buffer, uint32_t size) {
    std::string text = Sim().LogText();
    if (buffer && size > 0) {
        size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<uint32_t>(text.size());
}

void SIM_ClearLog(void) { Sim().Log.clear(); }

int SIM_ReadFlash(int index, uint32_t address, uint8_t* dest, uint32_t count) {
    if (!Sim().Device(index) || !dest) return -1;
    for (uint32_t i = 0; i < count; ++i) dest[i] = Sim().FlashByte(index, address + i);
    return 0;
}

} // extern "C"
#pragma GCC visibility pop
