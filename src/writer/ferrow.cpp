#include "writer/ferrow.h"

#include <cstdio>
#include <cstring>

#include "base/exception.h"
#include "writer/interface_base.h"

TFerrow* UsbxCurrentDriver = nullptr;

TFerrow::TFerrow() = default;

TFerrow* TFerrow::CurrentOrSelf() { return UsbxCurrentDriver ? UsbxCurrentDriver : this; }

void TFerrow::Log(const AnsiString&) {}

bool TFerrow::Transact(const uint8_t* command, uint32_t commandLength, uint8_t* reply, uint32_t replyLength) {
    if (replyLength < 2 || replyLength > static_cast<uint32_t>(kReplySize)) {
        Log("[X] reply length out of range");
        return false;
    }
    // A failed exchange must not leave the previous reply looking like this one.
    std::memset(reply, 0, replyLength);
    UsbX.DiscardStale();
    uint32_t written = 0;
    if (!UsbX.Write(command, commandLength, written, 0)) {
        Log("[X] write(cmd)");
        return false;
    }
    if (written < commandLength) {
        Log("[X] write(cmd).size ");
        return false;
    }
    // Reads exactly n bytes: a reply that arrives in parts is completed.
    auto readExact = [&](uint8_t* at, uint32_t n) {
        uint32_t have = 0;
        while (have < n) {
            uint32_t got = 0;
            if (!UsbX.Read(at + have, n - have, got, 0)) return false;
            if (got == 0) {
                UsbX.LastError = "the writer's reply ended early";
                return false;
            }
            have += got;
        }
        return true;
    };
    if (!readExact(reply, 2)) {
        Log("[x] read(ack)");
        return false;
    }
    uint32_t payload = replyLength - 2;
    if (!readExact(reply + 2, payload)) {
        Log("[x] read(ack.payload)");
        return false;
    }
    if (reply[1] != payload) {
        char text[80];
        std::snprintf(text, sizeof text, "playload size error : exp(%d) rd(%d)", reply[1], static_cast<int>(payload));
        throw Exception(text);
    }
    return true;
}

int TFerrow::GetFlashSize(uint8_t command) {
    if (command != 0xAB) return 0;
    const uint8_t frame[9] = {0xA6, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01};
    if (!Transact(frame, sizeof frame, Reply, 3)) return 0;
    uint8_t res = Reply[2];
    return 1 << (res & 15);
}

int TFerrow::SizeText(const uint8_t* id, UnicodeString& text) {
    uint8_t code = id[1];
    if (code >= 16 && code <= 23) {
        int size = 1 << (code & 15);
        text = std::to_string(size) + "M";
        return size;
    }
    text = "?";
    return 0;
}

bool TFerrow::SendCmdB0() { return UsbX.SendCmdB0(); }
bool TFerrow::WaitReady() { return UsbX.WaitAck(); }
bool TFerrow::ReadFlash(uint32_t address, uint32_t size, uint8_t* dest) {
    return UsbX.Read_FerrowFlash(address, size, dest);
}
bool TFerrow::StartWrite(uint32_t address, uint32_t size, const uint8_t* source) {
    return UsbX.StartWrite(address, size, source);
}
bool TFerrow::GetBufferSize(uint8_t*) { return false; }

void TFerrow::GetAck() {
    const uint8_t command = 0x0E;
    if (Transact(&command, 1, Reply, 4)) {
        char text[40];
        std::snprintf(text, sizeof text, " ack = %08X", (Reply[2] << 8) | Reply[3]);
        Log(text);
    }
}

void TFerrow::EndSession() {
    // The version is a float compared with the double 3.1, so firmware 3.1 takes this path.
    if (FwVersion < 3.1) {
        uint8_t buffer[8] = {};
        // Writing back bytes that were not all read would put garbage into the writer's own flash.
        if (UsbX.Read_FerrowFlash(0xFFFFF8, 8, buffer)) UsbX.StartWrite(0xFFFFF8, 8, buffer);
    } else {
        GetAck();
    }
}
