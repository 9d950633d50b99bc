#pragma once
// The four-socket copier: each socket has its own serial flash, and the
// framed commands answer for all four at once.
#include "writer/ferrowv6x32.h"

class TOstrelincCopier_V6x32 : public TFerrow_V6x32 {
public:
    TOstrelincCopier_V6x32();

    // The smallest size of a present socket in Mbit; -1 when no socket has
    // flash, 0 when the exchange failed or the command is not 0xAB.
    int GetFlashSize(uint8_t command) override;
    // Four identification bytes -> "8M,8M,?,8M"; sets the current driver's
    // socket sizes and smallest size, and returns that smallest size.
    int SizeText(const uint8_t* id, UnicodeString& text) override;
    bool SendCmdB0() override;
    // Polls the socket status until no socket with flash is busy, ten polls at most.
    bool WaitReady() override;
    bool ReadFlash(uint32_t address, uint32_t size, uint8_t* dest) override;
    bool GetBufferSize(uint8_t* info) override;

    // Size in Mbit of one socket's flash code: 16 to 23 are known, others 0.
    static int SocketSize(uint8_t code);
    // The least size above 0 and below 256; -1 when there is none.
    static int SmallestSize(const int32_t* sizes, int count);
};
