#include "writer/ostrelinccopier.h"

#include "writer/interface_base.h"

TOstrelincCopier_V6x32::TOstrelincCopier_V6x32() {
    Model = "FC60";
    HwVersion = 6.0f;
    MultiSocket = true;
}

int TOstrelincCopier_V6x32::SocketSize(uint8_t code) { return code >= 16 && code <= 23 ? 1 << (code & 15) : 0; }

int TOstrelincCopier_V6x32::SmallestSize(const int32_t* sizes, int count) {
    int smallest = -1;
    for (int i = 0; i < count; ++i)
        if (sizes[i] > 0 && sizes[i] < 256 && (smallest < 0 || sizes[i] < smallest)) smallest = sizes[i];
    return smallest;
}

int TOstrelincCopier_V6x32::GetFlashSize(uint8_t command) {
    if (command != 0xAB) return 0;
    const uint8_t frame[9] = {0xA6, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04};
    if (!Transact(frame, sizeof frame, Reply, 6)) return 0;
    int32_t sizes[4];
    for (int i = 0; i < 4; ++i) sizes[i] = SocketSize(Reply[2 + i]);
    return SmallestSize(sizes, 4);
}

int TOstrelincCopier_V6x32::SizeText(const uint8_t* id, UnicodeString& text) {
    TFerrow* current = CurrentOrSelf();
    text.clear();
    for (int i = 0; i < 4; ++i) {
        int size = SocketSize(id[i]);
        if (i > 0) text += ",";
        text += size > 0 ? std::to_string(size) + "M" : std::string("?");
        current->SocketMbit[i] = size;
    }
    current->MinSocketMbit = SmallestSize(current->SocketMbit, 4);
    return current->MinSocketMbit;
}

bool TOstrelincCopier_V6x32::SendCmdB0() {
    const uint8_t frame[2] = {0xB0, 0x00};
    return Transact(frame, sizeof frame, Reply, 4);
}

bool TOstrelincCopier_V6x32::WaitReady() {
    const uint8_t frame[2] = {0xB0, 0x01};
    for (int poll = 1; poll <= 10; ++poll) {
        if (!Transact(frame, sizeof frame, Reply, 10)) return false;
        bool busy = false;
        for (int socket = 0; socket < 4; ++socket)
            if (SocketMbit[socket] > 0 && (Reply[6 + socket] & 1)) busy = true;
        if (poll == 10) return false;
        if (!busy) return true;
    }
    return false;
}

bool TOstrelincCopier_V6x32::ReadFlash(uint32_t address, uint32_t size, uint8_t* dest) {
    return UsbX.Read_FerrowFlashN(4, address, size, dest);
}

bool TOstrelincCopier_V6x32::GetBufferSize(uint8_t* info) {
    TFerrow* current = CurrentOrSelf();
    current->GetFlashSize(0xAB);
    for (int i = 0; i < 4; ++i) info[i] = current->Reply[2 + i];
    return true;
}
