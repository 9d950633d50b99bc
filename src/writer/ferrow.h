#pragma once
// The writer drivers: one class per writer model over the transport, with a
// framed request/reply exchange on top of the single-byte commands. The
// base class is the driver the program uses; the model drivers complete the
// family.
#include <cstdint>

#include "base/ansistr.h"

class TFerrow {
public:
    static constexpr int kReplySize = 16;

    TFerrow();
    virtual ~TFerrow() = default;
    TFerrow(const TFerrow&) = delete;
    TFerrow& operator=(const TFerrow&) = delete;

    AnsiString Model = "FR0";
    AnsiString MsgText;
    // Reply of the last framed exchange: header byte 1 is the payload length,
    // the payload follows from byte 2. Cleared before every exchange.
    uint8_t Reply[kReplySize] = {};
    UnicodeString LastError;
    int32_t SocketMbit[4] = {0, 0, 0, 0};
    int32_t MinSocketMbit = -1;
    float FwVersion = 0;
    float HwVersion = 0;
    bool MultiSocket = false;

    // Flash size in Mbit through the serial-flash command (only 0xAB); 0 on failure.
    virtual int GetFlashSize(uint8_t command);
    // Size in Mbit from identification bytes, and its text ("8M", "?").
    virtual int SizeText(const uint8_t* id, UnicodeString& text);
    virtual bool SendCmdB0();
    virtual bool WaitReady();
    virtual bool ReadFlash(uint32_t address, uint32_t size, uint8_t* dest);
    virtual bool StartWrite(uint32_t address, uint32_t size, const uint8_t* source);
    virtual bool GetBufferSize(uint8_t* info);

    // Sends the command bytes and reads a reply of replyLength bytes (header
    // included). False for a failed or short exchange or a reply longer than
    // the buffer; a header whose length byte disagrees with the payload read
    // throws Exception "playload size error : exp(%d) rd(%d)".
    bool Transact(const uint8_t* command, uint32_t commandLength, uint8_t* reply, uint32_t replyLength);
    void GetAck();
    // Ends a connection: firmware below 3.1 reads the 8 bytes at 0xFFFFF8
    // and writes them back (only when all 8 were read), later firmware
    // answers command 0x0E.
    void EndSession();
    void Log(const AnsiString& text);

protected:
    // The driver the manager chose, reached by the drivers that work on it;
    // this driver when none is chosen.
    TFerrow* CurrentOrSelf();
};

// The current driver of the device manager, or null.
extern TFerrow* UsbxCurrentDriver;
