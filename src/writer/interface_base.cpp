#include "writer/interface_base.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/appnames.h"

UnicodeString UsbxDllPath;
UnicodeString UsbxDllName = "SiUSBXp_v3500.so";
UnicodeString UsbxNewDllName = "SiUSBXp_v31200_x86.so";
UnicodeString UsbxLoadedDll;
uint32_t UsbxDeviceCount = 0;
int UsbxDeviceIndex = kUsbxNoDevice;
SI_HANDLE UsbxHandle = UsbxClosedHandle();
bool UsbxWantsNewDll = false;
UnicodeString UsbxSerial;
uint8_t UsbxCmdBuffer[256];
uint8_t UsbxRxBuffer[512];

TUsbX UsbX;

namespace {

using Clock = std::chrono::steady_clock;

class TDeadline {
public:
    explicit TDeadline(uint64_t ms) : ms_(ms) { Restart(); }
    void Restart() { end_ = Clock::now() + std::chrono::milliseconds(ms_); }
    bool Passed() const { return Clock::now() >= end_; }

private:
    uint64_t ms_;
    Clock::time_point end_;
};

std::string Format(const char* format, unsigned a, unsigned b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

void Put24(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
}

// A product string, cut at its buffer's end even when the library left no terminator.
std::string ProductString(ISiApi* api, uint32_t index, uint32_t option, SI_STATUS& status) {
    char buffer[SI_PRODUCT_STRING_SIZE];
    std::memset(buffer, 0, sizeof buffer);
    status = api->GetProductString(index, buffer, option);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

} // namespace

bool TUsbX::Fail(const UnicodeString& text) {
    LastError = text;
    return false;
}

bool TUsbX::ShowError(const UnicodeString& text) {
    LastError = text;
    if (OnError) OnError(text);
    return false;
}

// Only the time-outs that mean "wait as long as it takes" (0x7FFFFFFF and
// 0x0F000000) are cut; 65535 for the read command, 100 for the
// acknowledgements and 0 for the framed commands are the writer's own.
uint32_t TUsbX::Bound(uint32_t timeout) const {
    return timeout >= kBlockReadTimeout ? std::min(timeout, WaitLimitMs) : timeout;
}

uint64_t TUsbX::BlockDeadlineMs(uint32_t count) const {
    return WaitLimitMs + (static_cast<uint64_t>(count) * kBlockMsPerKiB + 1023) / 1024;
}

void TUsbX::UseApi(ISiApi* api, const UnicodeString& name) {
    Close();
    lib_.Unload();
    api_ = api;
    UsbxLoadedDll = api ? name : UnicodeString();
    Initialised = api != nullptr;
    UsbxDeviceIndex = kUsbxNoDevice;
    UsbxDeviceCount = 0;
    UsbxHandle = UsbxClosedHandle();
}

void TUsbX::Unload() { UseApi(nullptr, UnicodeString()); }

bool TUsbX::Init() {
    Initialised = false;
    UsbxDeviceIndex = kUsbxNoDevice;
    UsbxHandle = UsbxClosedHandle();
    api_ = nullptr;
    UsbxLoadedDll.clear();
    std::string missing, detail;
    switch (lib_.Load(UsbxDllPath, &missing, &detail)) {
    case TSiLibrary::TLoadResult::FileMissing:
        return ShowError("System Error !\n\n file not found : " + UsbxDllPath);
    case TSiLibrary::TLoadResult::LoadFailed:
        return ShowError("System Error !\n\n fail to load  : " + UsbxDllPath);
    case TSiLibrary::TLoadResult::FunctionMissing:
        return ShowError("GetProcAddress for " + missing + " Failed.");
    case TSiLibrary::TLoadResult::Loaded:
        break;
    }
    size_t slash = UsbxDllPath.find_last_of('/');
    UsbxLoadedDll = slash == UnicodeString::npos ? UsbxDllPath : UsbxDllPath.substr(slash + 1);
    api_ = &lib_;
    Initialised = true;
    return true;
}

bool TUsbX::LoadDll(const UnicodeString& name) {
    Close();
    lib_.Unload();
    api_ = nullptr;
    UsbxLoadedDll.clear();
    UsbxDllPath = AppDir + "Writer/" + name;
    return Init();
}

bool TUsbX::SwitchDll() { return LoadDll(UsbxNewDllName); }

bool TUsbX::FindDevice() {
    UsbxDeviceCount = 0;
    UsbxDeviceIndex = kUsbxNoDevice;
    if (!api_) return Fail("the writer's USB library is not loaded");
    if (api_->GetNumDevices(&UsbxDeviceCount) != SI_OK) {
        UsbxDeviceCount = 0;
        if (!SwitchDll()) return false;
        if (api_->GetNumDevices(&UsbxDeviceCount) != SI_OK) {
            UsbxDeviceCount = 0;
            return Fail("the writer's USB library cannot count its devices");
        }
    }
    // A library may report any count: only the first devices are looked at,
    // and all of them within one deadline, so a lying or slow library cannot
    // hold the window.
    UsbxDeviceCount = std::min(UsbxDeviceCount, kUsbxMaxDevices);
    TDeadline deadline(WaitLimitMs);
    for (uint32_t i = 0; i < UsbxDeviceCount; ++i) {
        if (i > 0 && deadline.Passed())
            return Fail(Format("the writer search gave up after %u ms at device %u", WaitLimitMs, i));
        SI_STATUS status;
        std::string serial = ProductString(api_, i, SI_DESC_SERIAL, status);
        if (status != SI_OK) continue;
        UsbxSerial = Lower(serial);
        std::string description = ProductString(api_, i, SI_DESC_DESCRIPTION, status);
        UsbxWantsNewDll = false;
        if (Contains(UsbxSerial, "corvex_ice")) continue; // the maker's emulator
        if (Contains(UsbxSerial, "v2") && Contains(description, "Corvex Device")) {
            UsbxDeviceIndex = static_cast<int>(i);
            return true;
        }
        if (Contains(UsbxSerial, "corvex.fr64") || Contains(UsbxSerial, "ostrelinc.fc64")) {
            UsbxWantsNewDll = true;
            UsbxDeviceIndex = static_cast<int>(i);
            return true;
        }
    }
    return Fail("no writer found");
}

bool TUsbX::Open() {
    Close();
    if (!FindDevice()) {
        UsbxHandle = UsbxClosedHandle();
        return false;
    }
    const UnicodeString& wanted = UsbxWantsNewDll ? UsbxNewDllName : UsbxDllName;
    if (wanted != UsbxLoadedDll && !LoadDll(wanted)) return false;
    if (!FindDevice()) {
        UsbxHandle = UsbxClosedHandle();
        return false;
    }
    SI_HANDLE handle = UsbxClosedHandle();
    if (api_->Open(static_cast<uint32_t>(UsbxDeviceIndex), &handle) != SI_OK) {
        UsbxHandle = UsbxClosedHandle();
        return Fail("the writer cannot be opened");
    }
    UsbxHandle = handle;
    if (api_->FlushBuffers(UsbxHandle, 0, 0) != SI_OK) {
        Close();
        UsbxHandle = UsbxClosedHandle();
        return Fail("the writer's queues cannot be emptied");
    }
    return true;
}

void TUsbX::Close() {
    if (UsbxHandle != UsbxClosedHandle()) {
        if (api_) api_->Close(UsbxHandle);
        UsbxHandle = UsbxClosedHandle();
    }
}

bool TUsbX::Write(const void* buffer, uint32_t count, uint32_t& written, uint32_t timeout) {
    written = 0;
    if (!api_) return Fail("the writer's USB library is not loaded");
    uint32_t savedRead = 0, savedWrite = 0;
    if (api_->GetTimeouts(&savedRead, &savedWrite) != SI_OK) return Fail("the writer's time-outs cannot be read");
    SI_STATUS status = api_->SetTimeouts(0, Bound(timeout));
    if (status == SI_OK) status = api_->Write(UsbxHandle, buffer, count, &written);
    api_->SetTimeouts(savedRead, savedWrite);
    if (status != SI_OK) {
        written = 0;
        return Fail("writing to the writer failed");
    }
    if (written > count) {
        written = 0;
        return Fail("the writer's USB library reported more bytes written than given");
    }
    return true;
}

bool TUsbX::Read(void* buffer, uint32_t count, uint32_t& read, uint32_t timeout) {
    read = 0;
    if (!api_) return Fail("the writer's USB library is not loaded");
    uint32_t savedRead = 0, savedWrite = 0;
    if (api_->GetTimeouts(&savedRead, &savedWrite) != SI_OK) return Fail("the writer's time-outs cannot be read");
    SI_STATUS status = SI_OK;
    if (timeout != 0) {
        status = api_->SetTimeouts(Bound(timeout), 0);
    } else {
        TDeadline deadline(WaitLimitMs);
        for (;;) {
            uint32_t queued = 0, queueStatus = 0;
            status = api_->CheckRXQueue(UsbxHandle, &queued, &queueStatus);
            if (status != SI_OK || (queueStatus & SI_RX_READY)) break;
            if (deadline.Passed()) {
                api_->SetTimeouts(savedRead, savedWrite);
                return Fail(Format("the writer sent nothing within %u ms", WaitLimitMs));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (status == SI_OK) status = api_->Read(UsbxHandle, buffer, count, &read);
    api_->SetTimeouts(savedRead, savedWrite);
    if (status != SI_OK) {
        read = 0;
        return Fail("reading from the writer failed");
    }
    if (read > count) {
        read = 0;
        return Fail("the writer's USB library reported more bytes read than asked");
    }
    return true;
}

bool TUsbX::ReadBlocks(uint8_t* dest, uint32_t count) {
    int base = WriterPosition;
    uint32_t offset = 0;
    int empty = 0;
    TDeadline deadline(WaitLimitMs);
    // Each piece may be slow, but a writer that trickles must not hold the
    // transfer for ever: the whole read has its own deadline.
    const uint64_t allMs = BlockDeadlineMs(count);
    TDeadline all(allMs);
    while (offset < count) {
        if (all.Passed())
            return Fail(Format("the writer sent %u of %u bytes", offset, count) +
                        Format(" within %u ms", static_cast<unsigned>(allMs)));
        uint32_t piece = std::min(count - offset, kReadPiece);
        uint32_t got = 0;
        if (!Read(UsbxRxBuffer, piece, got, kBlockReadTimeout)) return false;
        if (got > 0) {
            std::memcpy(dest + offset, UsbxRxBuffer, got);
            offset += got;
            WriterPosition = base + static_cast<int>(offset);
            empty = 0;
            deadline.Restart();
        } else {
            if (++empty > kBlockEmptyReadLimit)
                return Fail(Format("the writer sent no data in %u reads", kBlockEmptyReadLimit + 1));
            if (deadline.Passed()) return Fail(Format("the writer sent no data within %u ms", WaitLimitMs));
        }
    }
    return true;
}

bool TUsbX::WriteBlocks(const uint8_t* source, uint32_t count) {
    int base = WriterPosition;
    uint32_t total = 0;
    const uint64_t allMs = BlockDeadlineMs(count);
    TDeadline all(allMs);
    while (total < count) {
        if (all.Passed())
            return Fail(Format("the writer took %u of %u bytes", total, count) +
                        Format(" within %u ms", static_cast<unsigned>(allMs)));
        uint32_t piece = std::min(count - total, kWritePiece);
        uint32_t written = 0;
        if (!Write(source + total, piece, written, kLongTimeout)) return false;
        if (written < piece)
            return Fail(Format("the writer took %u of %u bytes", written, piece));
        if (!WaitForAck(kLongTimeout, 0, "a written block")) return false;
        total += piece;
        WriterPosition = base + static_cast<int>(total);
    }
    return true;
}

void TUsbX::DiscardStale() {
    if (!api_ || UsbxHandle == UsbxClosedHandle()) return;
    // Bounded: a device that keeps sending is not drained forever.
    for (int round = 0; round < 64; ++round) {
        uint32_t queued = 0, queueStatus = 0;
        if (api_->CheckRXQueue(UsbxHandle, &queued, &queueStatus) != SI_OK || queued == 0) return;
        uint32_t got = 0;
        if (!Read(UsbxRxBuffer, std::min<uint32_t>(queued, sizeof UsbxRxBuffer), got, kAckTimeout) || got == 0) return;
    }
}

bool TUsbX::SendCommand(uint32_t length, uint32_t timeout) {
    DiscardStale();
    uint32_t written = 0;
    if (!Write(UsbxCmdBuffer, length, written, timeout)) return false;
    if (written != length) return Fail(Format("the writer took %u of %u command bytes", written, length));
    return true;
}

// Reads a reply that starts with the acknowledgement: bytes before it are
// skipped, and a reply that arrives in parts is completed by further reads.
bool TUsbX::ReadAckedReply(uint8_t* reply, uint32_t length, const char* what) {
    UsbxRxBuffer[0] = 0;
    uint32_t have = 0;
    TDeadline deadline(WaitLimitMs);
    while (have < length) {
        uint32_t ask = have == 0 ? length : length - have;
        uint32_t got = 0;
        if (!Read(UsbxRxBuffer, ask, got, kLongTimeout)) return false;
        for (uint32_t i = 0; i < got; ++i) {
            if (have == 0 && UsbxRxBuffer[i] != kUsbxAck) continue;
            reply[have++] = UsbxRxBuffer[i];
        }
        if (have < length && deadline.Passed())
            return Fail(std::string("the writer did not answer ") + what + Format(" within %u ms", WaitLimitMs));
    }
    return true;
}

bool TUsbX::WaitForAck(uint32_t timeout, int emptyReadLimit, const char* what) {
    UsbxRxBuffer[0] = 0;
    int empty = 0;
    TDeadline deadline(WaitLimitMs);
    for (;;) {
        uint32_t got = 0;
        if (!Read(UsbxRxBuffer, 1, got, timeout)) return false;
        if (got == 1 && UsbxRxBuffer[0] == kUsbxAck) return true;
        if (got == 0 && emptyReadLimit > 0 && ++empty > emptyReadLimit)
            return Fail(std::string("the writer did not acknowledge ") + what +
                        Format(" in %u reads", static_cast<unsigned>(emptyReadLimit + 1)));
        if (deadline.Passed())
            return Fail(std::string("the writer did not acknowledge ") + what + Format(" within %u ms", WaitLimitMs));
    }
}

bool TUsbX::CheckFields(uint32_t address, uint32_t size) {
    if (address > kUsbx24BitMax || size > kUsbx24BitMax)
        return Fail(Format("address 0x%X or size 0x%X does not fit the writer's 24-bit fields", address, size));
    return true;
}

bool TUsbX::GetDevFwName(char name[17]) {
    std::memset(name, 0, 17);
    UsbxCmdBuffer[0] = 0xA1;
    if (!SendCommand(1, kLongTimeout)) return false;
    uint8_t reply[16];
    if (!ReadAckedReply(reply, sizeof reply, "the firmware name")) return false;
    std::memcpy(name, reply + 1, 15);
    name[15] = 0;
    return true;
}

bool TUsbX::GetBufferSize(uint8_t info[2]) {
    UsbxCmdBuffer[0] = 0xA6;
    if (!SendCommand(1, kLongTimeout)) return false;
    uint8_t reply[3];
    if (!ReadAckedReply(reply, sizeof reply, "the buffer information")) return false;
    info[0] = reply[1];
    info[1] = reply[2];
    return true;
}

bool TUsbX::SendCmdB0() {
    UsbxCmdBuffer[0] = 0xB0;
    return SendCommand(1, kLongTimeout);
}

bool TUsbX::WaitAck() {
    UsbxRxBuffer[0] = 0;
    uint32_t got = 0;
    if (!Read(UsbxRxBuffer, 1, got, kAckTimeout)) return false;
    if (got != 1 || UsbxRxBuffer[0] != kUsbxAck) return Fail("the writer did not acknowledge");
    return true;
}

bool TUsbX::StartWrite(uint32_t address, uint32_t size, const uint8_t* source) {
    if (!CheckFields(address, size)) return false;
    UsbxCmdBuffer[0] = 0xB2;
    Put24(UsbxCmdBuffer + 1, address);
    Put24(UsbxCmdBuffer + 4, size);
    if (!SendCommand(7, kLongTimeout)) return false;
    if (!WaitForAck(kAckTimeout, 0, "the write command")) return false;
    return WriteBlocks(source, size);
}

bool TUsbX::Read_FerrowFlash(uint32_t address, uint32_t size, uint8_t* dest) {
    if (!CheckFields(address, size)) return false;
    UsbxCmdBuffer[0] = 0xB1;
    Put24(UsbxCmdBuffer + 1, address);
    Put24(UsbxCmdBuffer + 4, size);
    if (!SendCommand(7, kReadCmdTimeout)) return false;
    if (!WaitForAck(kLongTimeout, kReadAckEmptyReadLimit, "the read command")) return false;
    return ReadBlocks(dest, size);
}

bool TUsbX::Read_FerrowFlashN(int sockets, uint32_t address, uint32_t sizePerSocket, uint8_t* dest) {
    uint64_t total = static_cast<uint64_t>(sockets < 0 ? 0 : sockets) * sizePerSocket;
    if (sockets < 1 || total > kUsbx24BitMax) {
        TraceText = "[E1052] read size is out of field !";
        return Fail(TraceText);
    }
    return Read_FerrowFlash(address, static_cast<uint32_t>(total), dest);
}
