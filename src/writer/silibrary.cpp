#include "writer/silibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// The names in the order they are looked up; the first one missing is the one reported.
template <typename F>
bool Resolve(void* lib, const char* name, F& slot, std::string* missing) {
    slot = reinterpret_cast<F>(::dlsym(lib, name));
    if (slot) return true;
    if (missing) *missing = name;
    return false;
}

} // namespace

TSiLibrary::TLoadResult TSiLibrary::Load(const std::string& path, std::string* missing, std::string* detail) {
    Unload();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TLoadResult::FileMissing;
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        if (detail) {
            const char* e = ::dlerror();
            *detail = e ? e : "";
        }
        return TLoadResult::LoadFailed;
    }
    TSiFunctions f;
    bool ok = Resolve(lib, "SI_GetNumDevices", f.GetNumDevices, missing) &&
              Resolve(lib, "SI_GetProductString", f.GetProductString, missing) &&
              Resolve(lib, "SI_Open", f.Open, missing) && Resolve(lib, "SI_Close", f.Close, missing) &&
              Resolve(lib, "SI_Read", f.Read, missing) && Resolve(lib, "SI_Write", f.Write, missing) &&
              Resolve(lib, "SI_DeviceIOControl", f.DeviceIOControl, missing) &&
              Resolve(lib, "SI_FlushBuffers", f.FlushBuffers, missing) &&
              Resolve(lib, "SI_SetTimeouts", f.SetTimeouts, missing) &&
              Resolve(lib, "SI_GetTimeouts", f.GetTimeouts, missing) &&
              Resolve(lib, "SI_CheckRXQueue", f.CheckRXQueue, missing) &&
              Resolve(lib, "SI_SetBaudRate", f.SetBaudRate, missing) &&
              Resolve(lib, "SI_SetBaudDivisor", f.SetBaudDivisor, missing) &&
              Resolve(lib, "SI_SetLineControl", f.SetLineControl, missing) &&
              Resolve(lib, "SI_SetFlowControl", f.SetFlowControl, missing) &&
              Resolve(lib, "SI_GetModemStatus", f.GetModemStatus, missing);
    if (!ok) {
        ::dlclose(lib);
        return TLoadResult::FunctionMissing;
    }
    handle_ = lib;
    fn_ = f;
    return TLoadResult::Loaded;
}

void TSiLibrary::Unload() {
    // The table goes first, so nothing can call into a library that is gone.
    fn_ = TSiFunctions{};
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

SI_STATUS TSiLibrary::GetNumDevices(uint32_t* numDevices) {
    return fn_.GetNumDevices ? fn_.GetNumDevices(numDevices) : SI_FAILED;
}
SI_STATUS TSiLibrary::GetProductString(uint32_t index, void* buffer, uint32_t option) {
    return fn_.GetProductString ? fn_.GetProductString(index, buffer, option) : SI_FAILED;
}
SI_STATUS TSiLibrary::Open(uint32_t index, SI_HANDLE* handle) {
    return fn_.Open ? fn_.Open(index, handle) : SI_FAILED;
}
SI_STATUS TSiLibrary::Close(SI_HANDLE handle) { return fn_.Close ? fn_.Close(handle) : SI_FAILED; }
SI_STATUS TSiLibrary::Read(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead) {
    return fn_.Read ? fn_.Read(handle, buffer, count, countRead, nullptr) : SI_FAILED;
}
SI_STATUS TSiLibrary::Write(SI_HANDLE handle, const void* buffer, uint32_t count, uint32_t* countWritten) {
    // The library takes a non-const buffer but only reads it.
    return fn_.Write ? fn_.Write(handle, const_cast<void*>(buffer), count, countWritten, nullptr) : SI_FAILED;
}
SI_STATUS TSiLibrary::FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive) {
    return fn_.FlushBuffers ? fn_.FlushBuffers(handle, flushTransmit, flushReceive) : SI_FAILED;
}
SI_STATUS TSiLibrary::SetTimeouts(uint32_t readMs, uint32_t writeMs) {
    return fn_.SetTimeouts ? fn_.SetTimeouts(readMs, writeMs) : SI_FAILED;
}
SI_STATUS TSiLibrary::GetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
    return fn_.GetTimeouts ? fn_.GetTimeouts(readMs, writeMs) : SI_FAILED;
}
SI_STATUS TSiLibrary::CheckRXQueue(SI_HANDLE handle, uint32_t* bytesInQueue, uint32_t* queueStatus) {
    return fn_.CheckRXQueue ? fn_.CheckRXQueue(handle, bytesInQueue, queueStatus) : SI_FAILED;
}
