#include "simcore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace siusbsim {

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr uint8_t kAck = 0xF0;
constexpr uint8_t kGarbage = 0x3C;

uint32_t Get24(const uint8_t* at) { return at[0] | (at[1] << 8) | (static_cast<uint32_t>(at[2]) << 16); }

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool ParseByte(const std::string& text, uint8_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != 0 || v > 0xFF) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", v);
        s += b;
    }
    return s;
}

// Reads at most maxBytes of a regular file. Opened without waiting, so that
// a pipe or a device at the name can never hold up the caller.
enum class TRead { Ok, Missing, Failed };
TRead ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out, std::string& why) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return errno == ENOENT ? TRead::Missing : TRead::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return TRead::Failed;
    }
    char block[65536];
    while (out.size() < maxBytes) {
        const ssize_t n = ::read(fd, block, std::min(sizeof block, maxBytes - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return TRead::Failed;
        }
        if (n == 0) break;
        out.append(block, static_cast<size_t>(n));
    }
    ::close(fd);
    return TRead::Ok;
}

constexpr size_t kMaxDeviceListBytes = 1 << 20;

} // namespace

TSimBridge::TSimBridge() = default;

void TSimBridge::Reset() {
    devices_.clear();
    Faults = TFaults{};
    Log.clear();
    OpenCount = CloseCount = 0;
    readTimeout_ = writeTimeout_ = 0;
}

int TSimBridge::AddDevice(const std::string& serial, const std::string& description) {
    auto d = std::make_unique<TDevice>();
    d->Config.Serial = serial;
    d->Config.Description = description;
    devices_.push_back(std::move(d));
    return static_cast<int>(devices_.size()) - 1;
}

TDeviceConfig* TSimBridge::Device(int index) {
    if (index < 0 || index >= DeviceCount()) return nullptr;
    return &devices_[static_cast<size_t>(index)]->Config;
}

bool TSimBridge::LoadDeviceFile(const std::string& path, std::string* error) {
    std::string text, why;
    if (ReadRegularFile(path, kMaxDeviceListBytes, text, why) != TRead::Ok) {
        if (error) *error = "cannot read the device list " + path + " : " + why;
        return false;
    }
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '|')) fields.push_back(Trim(field));
        TDeviceConfig c;
        if (fields.size() < 5 || fields.size() > 6 || fields[0].empty() || !ParseByte(fields[3], c.IdCode) ||
            !ParseByte(fields[4], c.FlashCode)) {
            if (error) *error = path + ":" + std::to_string(number) + ": expected serial | description | firmware name | id code | flash code [| flash file]";
            return false;
        }
        c.Serial = fields[0];
        c.Description = fields[1];
        c.FirmwareName = fields[2];
        std::fill(std::begin(c.SocketCodes), std::end(c.SocketCodes), c.FlashCode);
        if (fields.size() == 6) c.FlashFile = fields[5];
        int index = AddDevice(c.Serial, c.Description);
        TDevice& d = *devices_[static_cast<size_t>(index)];
        d.Config = c;
        std::string flashWhy;
        if (!LoadFlashFile(d, &flashWhy)) {
            devices_.pop_back();
            if (error) *error = path + ":" + std::to_string(number) + ": cannot read the flash file " + c.FlashFile + " : " + flashWhy;
            return false;
        }
    }
    return true;
}

std::string TSimBridge::LogText() const {
    std::string out;
    char t[64];
    for (const TLogEntry& e : Log) {
        std::snprintf(t, sizeof t, " t=%u/%u", e.ReadTimeout, e.WriteTimeout);
        switch (e.What) {
        case TLogEntry::Write: out += "W " + Hex(e.Bytes) + t + "\n"; break;
        case TLogEntry::Read:
            out += "R " + std::to_string(e.Asked) + " -> " + std::to_string(e.Bytes.size()) + t + "\n";
            break;
        case TLogEntry::Open: out += "O\n"; break;
        case TLogEntry::Close: out += "C\n"; break;
        case TLogEntry::Flush: out += "F\n"; break;
        }
    }
    return out;
}

uint8_t TSimBridge::Fetch(const TDevice& d, uint32_t address) const {
    address &= kAddressMask;
    auto it = d.Pages.find(address / kPage);
    return it == d.Pages.end() ? 0xFF : it->second[address % kPage];
}

void TSimBridge::Store(TDevice& d, uint32_t address, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = (address + i) & kAddressMask;
        auto& page = d.Pages[a / kPage];
        if (page.empty()) page.assign(kPage, 0xFF);
        page[a % kPage] = bytes[i];
        d.FlashEnd = std::max<uint64_t>(d.FlashEnd, uint64_t(a) + 1);
    }
}

uint8_t TSimBridge::FlashByte(int device, uint32_t address) const {
    if (device < 0 || device >= DeviceCount()) return 0xFF;
    return Fetch(*devices_[static_cast<size_t>(device)], address);
}

void TSimBridge::SetFlash(int device, uint32_t address, const std::vector<uint8_t>& bytes) {
    if (device < 0 || device >= DeviceCount()) return;
    Store(*devices_[static_cast<size_t>(device)], address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void TSimBridge::PushReply(int device, const std::vector<uint8_t>& bytes) {
    if (device < 0 || device >= DeviceCount()) return;
    auto& q = devices_[static_cast<size_t>(device)]->Queue;
    q.insert(q.end(), bytes.begin(), bytes.end());
}

bool TSimBridge::LoadFlashFile(TDevice& d, std::string* error) {
    if (d.Config.FlashFile.empty()) return true;
    std::string bytes, why;
    // Beyond the 24-bit address space nothing can be read back anyway.
    switch (ReadRegularFile(d.Config.FlashFile, kAddressMask + 1u, bytes, why)) {
    case TRead::Missing: return true; // a new writer: all of its flash reads 0xFF
    case TRead::Failed:
        if (error) *error = why;
        return false;
    case TRead::Ok: break;
    }
    Store(d, 0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return true;
}

void TSimBridge::SaveFlashFile(TDevice& d) {
    if (d.Config.FlashFile.empty()) return;
    std::string temp = d.Config.FlashFile + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (uint32_t a = 0; a < d.FlashEnd; a += kPage) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kPage, d.FlashEnd - a));
            auto it = d.Pages.find(a / kPage);
            if (it == d.Pages.end()) {
                std::vector<uint8_t> blank(n, 0xFF);
                out.write(reinterpret_cast<const char*>(blank.data()), n);
            } else {
                out.write(reinterpret_cast<const char*>(it->second.data()), n);
            }
        }
        if (!out) return;
    }
    std::rename(temp.c_str(), d.Config.FlashFile.c_str());
}

TSimBridge::TDevice* TSimBridge::FromHandle(SI_HANDLE handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v == 0 || v > devices_.size()) return nullptr;
    TDevice* d = devices_[v - 1].get();
    return d->Open ? d : nullptr;
}

bool TSimBridge::CountCall() {
    if (Faults.Unplugged) return false;
    if (Faults.UnplugAfter > 0 && --Faults.UnplugAfter == 0) Faults.Unplugged = true;
    return true;
}

void TSimBridge::Reply(TDevice& d, std::vector<uint8_t> bytes, bool ackLed) {
    if (Faults.DropReplies != 0) {
        if (Faults.DropReplies > 0) --Faults.DropReplies;
        return;
    }
    if (ackLed)
        for (int i = 0; i < Faults.GarbageBytes; ++i) d.Queue.push_back(kGarbage);
    else if (bytes.size() >= 2)
        bytes[1] = static_cast<uint8_t>(bytes[1] + Faults.HeaderLengthDelta);
    d.Queue.insert(d.Queue.end(), bytes.begin(), bytes.end());
}

void TSimBridge::Message(TDevice& d, const uint8_t* m, uint32_t n) {
    if (n == 0) return;
    // While a block write runs, every message is data, whatever its first byte.
    if (d.Receiving > 0) {
        uint32_t take = std::min(n, d.Receiving);
        Store(d, d.Cursor, m, take);
        d.Cursor = (d.Cursor + take) & kAddressMask;
        d.Receiving -= take;
        if (d.Receiving == 0) SaveFlashFile(d);
        Reply(d, {kAck}, true);
        return;
    }
    const TDeviceConfig& c = d.Config;
    if (n == 1) {
        switch (m[0]) {
        case 0xA1: {
            std::vector<uint8_t> r(16, 0);
            r[0] = kAck;
            for (size_t i = 0; i < 15 && i < c.FirmwareName.size(); ++i) r[1 + i] = static_cast<uint8_t>(c.FirmwareName[i]);
            Reply(d, r, true);
            return;
        }
        case 0xA6: Reply(d, {kAck, 0x01, c.IdCode}, true); return;
        case 0xB0: Reply(d, {kAck}, true); return;
        case 0x0E: Reply(d, {0x00, 0x02, 0x00, 0x01}, false); return;
        default: return;
        }
    }
    if (n == 7 && (m[0] == 0xB1 || m[0] == 0xB2)) {
        uint32_t address = Get24(m + 1), size = Get24(m + 4);
        if (m[0] == 0xB1 && Faults.DropReplies != 0) {
            Reply(d, {}, true); // dropped: no need to gather the data
        } else if (m[0] == 0xB1) {
            std::vector<uint8_t> r;
            r.reserve(size + 1);
            r.push_back(kAck);
            for (uint32_t i = 0; i < size; ++i) r.push_back(Fetch(d, address + i));
            Reply(d, std::move(r), true);
        } else {
            Reply(d, {kAck}, true);
            d.Receiving = size;
            d.Cursor = address;
        }
        return;
    }
    if (n == 9 && m[0] == 0xA6 && m[1] == 0xAB) {
        uint8_t count = m[8];
        std::vector<uint8_t> r = {0x00, count};
        for (uint8_t i = 0; i < count; ++i) r.push_back(count == 1 ? c.FlashCode : c.SocketCodes[i % 4]);
        Reply(d, r, false);
        return;
    }
    if (n == 2 && m[0] == 0xB0 && m[1] == 0x00) {
        Reply(d, {0x00, 0x02, 0x00, 0x00}, false);
        return;
    }
    if (n == 2 && m[0] == 0xB0 && m[1] == 0x01) {
        std::vector<uint8_t> r = {0x00, 0x08, 0, 0, 0, 0};
        r.insert(r.end(), std::begin(c.SocketStatus), std::end(c.SocketStatus));
        Reply(d, r, false);
        return;
    }
    // Anything else is not a command of this writer: no answer.
}

SI_STATUS TSimBridge::GetNumDevices(uint32_t* numDevices) {
    if (Faults.Unplugged || !numDevices) return SI_FAILED;
    if (Faults.FailNumDevices != 0) {
        if (Faults.FailNumDevices > 0) --Faults.FailNumDevices;
        return SI_FAILED;
    }
    *numDevices = static_cast<uint32_t>(devices_.size());
    return SI_OK;
}

SI_STATUS TSimBridge::GetProductString(uint32_t index, void* buffer, uint32_t option) {
    if (Faults.Unplugged || !buffer) return SI_FAILED;
    if (index >= devices_.size()) return SI_BAD_INDEX;
    if (option > SI_DESC_DESCRIPTION) return SI_FAILED;
    const TDeviceConfig& c = devices_[index]->Config;
    const std::string& text = option == SI_DESC_SERIAL ? c.Serial : c.Description;
    char* out = static_cast<char*>(buffer);
    if (Faults.UnterminatedStrings) {
        for (size_t i = 0; i < SI_PRODUCT_STRING_SIZE; ++i) out[i] = i < text.size() ? text[i] : 'x';
        return SI_OK;
    }
    size_t n = std::min<size_t>(text.size(), SI_PRODUCT_STRING_SIZE - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return SI_OK;
}

SI_STATUS TSimBridge::Open(uint32_t index, SI_HANDLE* handle) {
    if (Faults.Unplugged || !handle) return SI_FAILED;
    if (index >= devices_.size()) return SI_BAD_INDEX;
    TDevice& d = *devices_[index];
    if (d.Open) return SI_FAILED;
    d.Open = true;
    d.Queue.clear();
    d.Receiving = 0;
    ++OpenCount;
    Log.push_back({TLogEntry::Open, {}, 0, readTimeout_, writeTimeout_});
    *handle = reinterpret_cast<SI_HANDLE>(static_cast<uintptr_t>(index) + 1);
    return SI_OK;
}

SI_STATUS TSimBridge::Close(SI_HANDLE handle) {
    TDevice* d = FromHandle(handle);
    if (!d) return SI_FAILED;
    d->Open = false;
    ++CloseCount;
    Log.push_back({TLogEntry::Close, {}, 0, readTimeout_, writeTimeout_});
    return SI_OK;
}

SI_STATUS TSimBridge::Read(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead) {
    if (!countRead) return SI_FAILED;
    *countRead = 0;
    TDevice* d = FromHandle(handle);
    if (!d || !buffer) return SI_FAILED;
    Log.push_back({TLogEntry::Read, {}, count, readTimeout_, writeTimeout_});
    if (!CountCall()) return SI_FAILED;
    if (Faults.FailReadAt > 0 && --Faults.FailReadAt == 0) return SI_FAILED;
    if (Faults.ZeroReads > 0) {
        --Faults.ZeroReads;
        return SI_OK;
    }
    if (d->Queue.empty()) return Faults.EmptyReadSucceeds ? SI_OK : SI_RX_EMPTY_STATUS;
    size_t n = std::min<size_t>(count, d->Queue.size());
    if (Faults.ChunkLimit > 0) n = std::min<size_t>(n, Faults.ChunkLimit);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::copy(d->Queue.begin(), d->Queue.begin() + static_cast<std::ptrdiff_t>(n), out);
    d->Queue.erase(d->Queue.begin(), d->Queue.begin() + static_cast<std::ptrdiff_t>(n));
    Log.back().Bytes.assign(out, out + n);
    *countRead = static_cast<uint32_t>(n);
    return SI_OK;
}

SI_STATUS TSimBridge::Write(SI_HANDLE handle, const void* buffer, uint32_t count, uint32_t* countWritten) {
    if (!countWritten) return SI_FAILED;
    *countWritten = 0;
    TDevice* d = FromHandle(handle);
    if (!d || (!buffer && count > 0)) return SI_FAILED;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    Log.push_back({TLogEntry::Write, std::vector<uint8_t>(in, in + count), count, readTimeout_, writeTimeout_});
    if (!CountCall()) return SI_FAILED;
    if (Faults.FailWriteAt > 0 && --Faults.FailWriteAt == 0) return SI_FAILED;
    Message(*d, in, count);
    *countWritten = count;
    if (Faults.ShortWrites > 0 && count > 0) {
        --Faults.ShortWrites;
        *countWritten = count - 1;
    }
    return SI_OK;
}

SI_STATUS TSimBridge::FlushBuffers(SI_HANDLE handle, uint8_t, uint8_t) {
    TDevice* d = FromHandle(handle);
    if (!d || Faults.Unplugged) return SI_FAILED;
    d->Queue.clear();
    d->Receiving = 0;
    Log.push_back({TLogEntry::Flush, {}, 0, readTimeout_, writeTimeout_});
    return SI_OK;
}

SI_STATUS TSimBridge::SetTimeouts(uint32_t readMs, uint32_t writeMs) {
    readTimeout_ = readMs;
    writeTimeout_ = writeMs;
    return SI_OK;
}

SI_STATUS TSimBridge::GetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
    if (!readMs || !writeMs) return SI_FAILED;
    *readMs = readTimeout_;
    *writeMs = writeTimeout_;
    return SI_OK;
}

SI_STATUS TSimBridge::CheckRXQueue(SI_HANDLE handle, uint32_t* bytesInQueue, uint32_t* queueStatus) {
    TDevice* d = FromHandle(handle);
    if (!d || Faults.Unplugged || !bytesInQueue || !queueStatus) return SI_FAILED;
    *bytesInQueue = static_cast<uint32_t>(d->Queue.size());
    *queueStatus = d->Queue.empty() ? 0 : SI_RX_READY;
    return SI_OK;
}

} // namespace siusbsim
