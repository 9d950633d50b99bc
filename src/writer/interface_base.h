#pragma once
// The USB transport to the writer: loads the writer's bridge library from
// the program's "Writer" folder, picks the writer among the library's
// devices, moves bytes with time-outs and speaks the writer's single-byte
// command protocol (every command answered by the acknowledgement 0xF0).
//
// The protocol's finite time-outs are passed to the library as they are;
// the waits it leaves without a practical bound are cut to WaitLimitMs, a
// block transfer as a whole gets a deadline that grows with its size, and
// the device search one deadline for all the devices it looks at. A writer
// that stops answering, trickles, or is pulled out makes the call fail with
// a text in LastError; it never blocks the caller. Replies are assembled
// only from bytes read in the exchange itself.
#include <cstdint>
#include <functional>

#include "base/ansistr.h"
#include "writer/silibrary.h"

// The named mutex the writer search runs under.
inline constexpr const char* kWriterSearchMutexName = "kwcgqdkbbdk";

inline constexpr int kUsbxNoDevice = 0xFFFF;
inline constexpr uint8_t kUsbxAck = 0xF0;
inline constexpr uint32_t kUsbx24BitMax = 0xFFFFFF;
// The most devices the search looks at, whatever count the library reports.
inline constexpr uint32_t kUsbxMaxDevices = 256;
// The handle value that means "closed": all ones.
inline SI_HANDLE UsbxClosedHandle() { return reinterpret_cast<SI_HANDLE>(~static_cast<uintptr_t>(0)); }

// Process-wide state of the transport.
extern UnicodeString UsbxDllPath;    // full path of the library to load
extern UnicodeString UsbxDllName;    // the default library, "SiUSBXp_v3500.so"
extern UnicodeString UsbxNewDllName; // for writers with a 64 marker, "SiUSBXp_v31200_x86.so"
extern UnicodeString UsbxLoadedDll;  // file name of the library now loaded; empty when none
extern uint32_t UsbxDeviceCount;
extern int UsbxDeviceIndex;          // kUsbxNoDevice when none is chosen
extern SI_HANDLE UsbxHandle;         // UsbxClosedHandle() when closed
extern bool UsbxWantsNewDll;
extern UnicodeString UsbxSerial;     // lower-cased serial number of the device last examined
extern uint8_t UsbxCmdBuffer[256];
extern uint8_t UsbxRxBuffer[512];

class TUsbX {
public:
    // Time-outs the protocol asks for, in ms, before the bound is applied.
    static constexpr uint32_t kLongTimeout = 0x7FFFFFFF;
    static constexpr uint32_t kReadCmdTimeout = 65535;
    static constexpr uint32_t kAckTimeout = 100;
    static constexpr uint32_t kBlockReadTimeout = 0x0F000000;
    static constexpr uint32_t kReadPiece = 512;
    static constexpr uint32_t kWritePiece = 256;
    static constexpr int kBlockEmptyReadLimit = 2000;
    static constexpr int kReadAckEmptyReadLimit = 20000;
    // A block transfer may take WaitLimitMs plus this much per KiB in all:
    // ten times slower than the slowest writer still passes.
    static constexpr uint32_t kBlockMsPerKiB = 100;

    TUsbX() = default;
    TUsbX(const TUsbX&) = delete;
    TUsbX& operator=(const TUsbX&) = delete;

    AnsiString TraceText;    // scratch text; also receives "[E1052] ..."
    bool Initialised = false;
    UnicodeString LastError; // why the last failing operation failed
    // The error box; the main window installs its own. Without one the
    // texts only go to LastError.
    std::function<void(const UnicodeString&)> OnError;
    // The longest time a wait without a bound of its own may take, in ms;
    // also the time the device search may take in all.
    uint32_t WaitLimitMs = 5000;
    // Progress of block transfers in bytes; advanced after every piece.
    int WriterPosition = 0;

    bool Init();
    bool LoadDll(const UnicodeString& name);
    bool SwitchDll();
    bool FindDevice();
    bool Open();
    void Close();

    bool Write(const void* buffer, uint32_t count, uint32_t& written, uint32_t timeout);
    // timeout 0: waits (bounded) until the receive queue holds data, then
    // reads under the library's current time-outs.
    bool Read(void* buffer, uint32_t count, uint32_t& read, uint32_t timeout);
    bool ReadBlocks(uint8_t* dest, uint32_t count);
    // Reads and drops what an earlier exchange left in the receive queue
    // (a late reply), so that it cannot be taken for the next reply.
    void DiscardStale();
    bool WriteBlocks(const uint8_t* source, uint32_t count);

    bool GetDevFwName(char name[17]);
    bool GetBufferSize(uint8_t info[2]);
    bool SendCmdB0();
    bool WaitAck();
    bool StartWrite(uint32_t address, uint32_t size, const uint8_t* source);
    bool Read_FerrowFlash(uint32_t address, uint32_t size, uint8_t* dest);
    bool Read_FerrowFlashN(int sockets, uint32_t address, uint32_t sizePerSocket, uint8_t* dest);

    // Plugs a bridge in as the loaded library named name, without loading
    // anything (tests drive a simulated bridge this way). Null unplugs.
    void UseApi(ISiApi* api, const UnicodeString& name);
    // Closes the device and unloads the library; nothing stays callable.
    void Unload();

private:
    bool Fail(const UnicodeString& text);
    bool ShowError(const UnicodeString& text);
    uint32_t Bound(uint32_t timeout) const;
    uint64_t BlockDeadlineMs(uint32_t count) const;
    bool SendCommand(uint32_t length, uint32_t timeout);
    bool ReadAckedReply(uint8_t* reply, uint32_t length, const char* what);
    bool WaitForAck(uint32_t timeout, int emptyReadLimit, const char* what);
    bool CheckFields(uint32_t address, uint32_t size);

    TSiLibrary lib_;
    ISiApi* api_ = nullptr;
};

extern TUsbX UsbX;
