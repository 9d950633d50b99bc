#pragma once
// The simulated writer behind our stand-in for the writer's USB bridge
// library: a list of devices, each with a firmware name, flash codes, a
// 24-bit flash that reads 0xFF where nothing was written, a receive queue,
// and the writer's command protocol. One write is one message. Nothing here
// touches real hardware.
//
// Fault knobs let tests make the device misbehave; a log records every
// message written and every read asked for, with the time-outs in force.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "writer/siusbxp_api.h"

namespace siusbsim {

struct TDeviceConfig {
    std::string Serial;
    std::string Description;
    std::string FirmwareName = "FR6.0 v3.2";
    uint8_t IdCode = 0x13;    // third byte of the 0xA6 reply
    uint8_t FlashCode = 0x13; // the serial flash's signature in the framed query
    uint8_t SocketCodes[4] = {0x13, 0x13, 0x13, 0x13}; // for the 4-socket query
    uint8_t SocketStatus[4] = {0, 0, 0, 0};            // bit 0 = busy
    std::string FlashFile;    // when set, the flash is loaded from and saved to it
};

struct TLogEntry {
    enum Kind { Write, Read, Open, Close, Flush } What;
    std::vector<uint8_t> Bytes; // the message written, or the bytes a read returned
    uint32_t Asked = 0;         // bytes asked for by a read
    uint32_t ReadTimeout = 0;   // time-outs in force at the call
    uint32_t WriteTimeout = 0;
};

struct TFaults {
    int FailNumDevices = 0;       // that many counts fail; -1: all
    uint32_t ChunkLimit = 0;      // most bytes one read returns; 0: no limit
    bool EmptyReadSucceeds = false; // an empty queue reads 0 bytes with success
    int ZeroReads = 0;            // the next reads return 0 bytes with success
    int GarbageBytes = 0;         // bytes put before every reply that starts with the ack
    int DropReplies = 0;          // that many replies are never sent; -1: all
    int HeaderLengthDelta = 0;    // added to the length byte of framed replies
    int FailReadAt = 0;           // the Nth read from now fails (1 = the next)
    int FailWriteAt = 0;          // the Nth write from now fails
    int ShortWrites = 0;          // that many writes report one byte fewer than given
    int UnplugAfter = 0;          // after that many reads and writes the device is gone
    bool Unplugged = false;       // every call fails
    bool UnterminatedStrings = false; // product strings fill their buffer with no terminator
};

class TSimBridge {
public:
    TSimBridge();

    // Back to no devices, no faults, an empty log and time-outs 0/0.
    void Reset();
    int AddDevice(const std::string& serial, const std::string& description);
    TDeviceConfig* Device(int index);
    int DeviceCount() const { return static_cast<int>(devices_.size()); }
    // Reads a device list file (see the README); false with a reason in *error.
    bool LoadDeviceFile(const std::string& path, std::string* error);

    TFaults Faults;
    std::vector<TLogEntry> Log;
    // The log as text, one line per entry ("W B1 F8 FF FF 08 00 00 t=0/65535").
    std::string LogText() const;

    uint8_t FlashByte(int device, uint32_t address) const;
    void SetFlash(int device, uint32_t address, const std::vector<uint8_t>& bytes);
    void PushReply(int device, const std::vector<uint8_t>& bytes); // raw bytes into the receive queue
    int OpenCount = 0;
    int CloseCount = 0;

    SI_STATUS GetNumDevices(uint32_t* numDevices);
    SI_STATUS GetProductString(uint32_t index, void* buffer, uint32_t option);
    SI_STATUS Open(uint32_t index, SI_HANDLE* handle);
    SI_STATUS Close(SI_HANDLE handle);
    SI_STATUS Read(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead);
    SI_STATUS Write(SI_HANDLE handle, const void* buffer, uint32_t count, uint32_t* countWritten);
    SI_STATUS FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive);
    SI_STATUS SetTimeouts(uint32_t readMs, uint32_t writeMs);
    SI_STATUS GetTimeouts(uint32_t* readMs, uint32_t* writeMs);
    SI_STATUS CheckRXQueue(SI_HANDLE handle, uint32_t* bytesInQueue, uint32_t* queueStatus);

private:
    struct TDevice {
        TDeviceConfig Config;
        std::map<uint32_t, std::vector<uint8_t>> Pages; // 4 KiB pages of written flash
        uint64_t FlashEnd = 0;                          // one past the highest byte written
        std::deque<uint8_t> Queue;
        bool Open = false;
        uint32_t Receiving = 0; // bytes still expected after a 0xB2 command
        uint32_t Cursor = 0;    // where they go
    };

    TDevice* FromHandle(SI_HANDLE handle);
    bool CountCall(); // false when this call finds the device unplugged
    void Reply(TDevice& d, std::vector<uint8_t> bytes, bool ackLed);
    void Message(TDevice& d, const uint8_t* m, uint32_t n);
    void Store(TDevice& d, uint32_t address, const uint8_t* bytes, uint32_t n);
    uint8_t Fetch(const TDevice& d, uint32_t address) const;
    // False, with the reason, when the flash file is there but cannot be read.
    bool LoadFlashFile(TDevice& d, std::string* error);
    void SaveFlashFile(TDevice& d);

    std::vector<std::unique_ptr<TDevice>> devices_;
    uint32_t readTimeout_ = 0;
    uint32_t writeTimeout_ = 0;
};

} // namespace siusbsim
