#pragma once
// The writer's USB bridge library as the transport sees it: an interface of
// the calls it makes, and the loader that fills it from the shared library
// file in the program's "Writer" folder. Tests plug a simulated bridge in
// through the same interface without loading anything.
#include <cstdint>
#include <string>

#include "writer/siusbxp_api.h"

class ISiApi {
public:
    virtual ~ISiApi() = default;
    virtual SI_STATUS GetNumDevices(uint32_t* numDevices) = 0;
    virtual SI_STATUS GetProductString(uint32_t index, void* buffer, uint32_t option) = 0;
    virtual SI_STATUS Open(uint32_t index, SI_HANDLE* handle) = 0;
    virtual SI_STATUS Close(SI_HANDLE handle) = 0;
    virtual SI_STATUS Read(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead) = 0;
    virtual SI_STATUS Write(SI_HANDLE handle, const void* buffer, uint32_t count, uint32_t* countWritten) = 0;
    virtual SI_STATUS FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive) = 0;
    virtual SI_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs) = 0;
    virtual SI_STATUS GetTimeouts(uint32_t* readMs, uint32_t* writeMs) = 0;
    virtual SI_STATUS CheckRXQueue(SI_HANDLE handle, uint32_t* bytesInQueue, uint32_t* queueStatus) = 0;
};

// The sixteen functions, in the order they are looked up.
struct TSiFunctions {
    decltype(&SI_GetNumDevices) GetNumDevices = nullptr;
    decltype(&SI_GetProductString) GetProductString = nullptr;
    decltype(&SI_Open) Open = nullptr;
    decltype(&SI_Close) Close = nullptr;
    decltype(&SI_Read) Read = nullptr;
    decltype(&SI_Write) Write = nullptr;
    decltype(&SI_DeviceIOControl) DeviceIOControl = nullptr;
    decltype(&SI_FlushBuffers) FlushBuffers = nullptr;
    decltype(&SI_SetTimeouts) SetTimeouts = nullptr;
    decltype(&SI_GetTimeouts) GetTimeouts = nullptr;
    decltype(&SI_CheckRXQueue) CheckRXQueue = nullptr;
    decltype(&SI_SetBaudRate) SetBaudRate = nullptr;
    decltype(&SI_SetBaudDivisor) SetBaudDivisor = nullptr;
    decltype(&SI_SetLineControl) SetLineControl = nullptr;
    decltype(&SI_SetFlowControl) SetFlowControl = nullptr;
    decltype(&SI_GetModemStatus) GetModemStatus = nullptr;
};

// The bridge library loaded with dlopen. Every call on an unloaded library
// fails with SI_FAILED instead of jumping through a stale pointer.
class TSiLibrary : public ISiApi {
public:
    enum class TLoadResult { Loaded, FileMissing, LoadFailed, FunctionMissing };

    TSiLibrary() = default;
    ~TSiLibrary() override { Unload(); }
    TSiLibrary(const TSiLibrary&) = delete;
    TSiLibrary& operator=(const TSiLibrary&) = delete;

    // Unloads what was loaded, then loads path and looks up the sixteen
    // functions in their order. On FunctionMissing, *missing names the first
    // function not found; on LoadFailed, *detail holds the loader's reason.
    TLoadResult Load(const std::string& path, std::string* missing = nullptr, std::string* detail = nullptr);
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }

    SI_STATUS GetNumDevices(uint32_t* numDevices) override;
    SI_STATUS GetProductString(uint32_t index, void* buffer, uint32_t option) override;
    SI_STATUS Open(uint32_t index, SI_HANDLE* handle) override;
    SI_STATUS Close(SI_HANDLE handle) override;
    SI_STATUS Read(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead) override;
    SI_STATUS Write(SI_HANDLE handle, const void* buffer, uint32_t count, uint32_t* countWritten) override;
    SI_STATUS FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive) override;
    SI_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs) override;
    SI_STATUS GetTimeouts(uint32_t* readMs, uint32_t* writeMs) override;
    SI_STATUS CheckRXQueue(SI_HANDLE handle, uint32_t* bytesInQueue, uint32_t* queueStatus) override;

private:
    void* handle_ = nullptr;
    TSiFunctions fn_;
};
