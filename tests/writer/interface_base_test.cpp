// The transport against the simulated writer plugged in directly: device
// choice, block transfers, command bytes, time-outs, and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "simapi.h"
#include "writer/ferrow.h"

using testutil::Hex;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

struct SelectionCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> devices; // serial, description
    bool found;
    int index;
    bool wantsNew;
};

} // namespace

TEST(UsbxFindDevice, ChoosesTheFirstMatchingWriterInLibraryOrder) {
    const SelectionCase cases[] = {
        {"only the described v2", {{"ab_v2_1", "Other Device"}, {"ab_v2_2", "Corvex Device"}}, true, 1, false},
        {"both described: the first", {{"x_v2_a", "Corvex Device"}, {"x_v2_b", "Corvex Device"}}, true, 0, false},
        {"emulator skipped despite v2", {{"corvex_ice_v2", "Corvex Device"}, {"b_v2", "Corvex Device"}}, true, 1, false},
        {"upper-case serial markers match", {{"SN-V2-9", "Corvex Device"}}, true, 0, false},
        {"64 marker in capitals", {{"misc", ""}, {"CORVEX.FR64-0007", "whatever"}}, true, 1, true},
        {"copier 64 marker", {{"Ostrelinc.FC64 #2", ""}}, true, 0, true},
        {"description letter case counts", {{"w_v2", "corvex device"}}, false, kUsbxNoDevice, false},
        {"emulator with the 64 marker", {{"corvex_ice corvex.fr64", ""}}, false, kUsbxNoDevice, false},
        {"no device", {}, false, kUsbxNoDevice, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSimApi api;
        for (const auto& [serial, description] : c.devices) api.Sim.AddDevice(serial, description);
        UsbX.UseApi(&api, UsbxDllName);
        EXPECT_EQ(UsbX.FindDevice(), c.found);
        EXPECT_EQ(UsbxDeviceIndex, c.index);
        EXPECT_EQ(UsbxDeviceCount, c.devices.size());
        if (c.found) {
            EXPECT_EQ(UsbxWantsNewDll, c.wantsNew);
        }
        UsbX.Unload();
    }
}

TEST(UsbxFindDevice, ProductStringsWithoutTerminatorAreCutAtTheirBuffer) {
    TSimApi api;
    api.Sim.AddDevice("Q_V2_", "Corvex Device");
    api.Sim.Faults.UnterminatedStrings = true; // both strings fill all 256 bytes
    UsbX.UseApi(&api, UsbxDllName);
    EXPECT_TRUE(UsbX.FindDevice());
    EXPECT_EQ(UsbxSerial.size(), 255u);
    EXPECT_EQ(UsbxSerial.substr(0, 6), "q_v2_x");
    UsbX.Unload();
}

namespace {

// A library that claims 0xFFFFFFFF devices, answers the product strings of
// the simulated ones (slowly, when told) and, past the first 256 indexes,
// presents a writer at every index: a search that looks that far finds it.
class TLyingCountApi : public TSimApi {
public:
    int ProductDelayMs = 0;
    int ProductCalls = 0;
    uint32_t HighestIndex = 0;
    SI_STATUS GetNumDevices(uint32_t* n) override {
        *n = 0xFFFFFFFF;
        return SI_OK;
    }
    SI_STATUS GetProductString(uint32_t i, void* b, uint32_t o) override {
        ++ProductCalls;
        HighestIndex = std::max(HighestIndex, i);
        if (ProductDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ProductDelayMs));
        if (i < 256) return Sim.GetProductString(i, b, o);
        std::strcpy(static_cast<char*>(b), o == SI_DESC_SERIAL ? "late_v2" : "Corvex Device");
        return SI_OK;
    }
};

} // namespace

TEST(UsbxFindDevice, AHugeOrSlowDeviceCountIsSearchedUpToTheCapWithinOneDeadline) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> devices;
        int delayMs;
        uint32_t limitMs;
        bool found;
        int index;
        int mostCalls; // product strings read at most
    } cases[] = {
        {"the writer among the first devices", {{"misc", ""}, {"w_v2", "Corvex Device"}}, 0, 5000, true, 1, 4},
        {"no writer: the first 256 indexes only", {{"misc", ""}}, 0, 600000, false, kUsbxNoDevice, 512},
        // 20 ms per string against 100 ms for the search: three devices at most.
        {"slow strings: the deadline ends the search", {}, 20, 100, false, kUsbxNoDevice, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLyingCountApi api;
        api.ProductDelayMs = c.delayMs;
        for (const auto& [serial, description] : c.devices) api.Sim.AddDevice(serial, description);
        UsbX.UseApi(&api, UsbxDllName);
        UsbX.WaitLimitMs = c.limitMs;
        UsbX.LastError.clear();
        // The count of strings read shows where the search ended; a slow
        // machine only reads fewer before the deadline.
        EXPECT_EQ(UsbX.FindDevice(), c.found) << UsbX.LastError;
        EXPECT_EQ(UsbxDeviceIndex, c.index);
        EXPECT_LT(api.HighestIndex, 256u);
        EXPECT_LE(api.ProductCalls, c.mostCalls);
        EXPECT_LE(UsbxDeviceCount, 256u);
        if (!c.found) {
            EXPECT_FALSE(UsbX.LastError.empty());
        }
        UsbX.Unload();
    }
    UsbX.WaitLimitMs = 5000;
}

TEST_F(WriterSimTest, OpenFlushesTheFreshHandleAndCloseReleasesIt) {
    EXPECT_NE(UsbxHandle, UsbxClosedHandle());
    EXPECT_EQ(api.Sim.OpenCount, 1);
    UsbX.Close();
    EXPECT_EQ(UsbxHandle, UsbxClosedHandle());
    EXPECT_EQ(api.Sim.CloseCount, 1);
    UsbX.Close(); // a second close does nothing
    EXPECT_EQ(api.Sim.CloseCount, 1);
}

TEST_F(WriterSimTest, ReadBlocksAsksInPiecesOf512) {
    auto data = Pattern(1200, 3);
    api.Sim.PushReply(0, data);
    std::vector<uint8_t> got(1200);
    UsbX.WriterPosition = 1000;
    ASSERT_TRUE(UsbX.ReadBlocks(got.data(), 1200)) << UsbX.LastError;
    EXPECT_EQ(api.ReadAsks(), (std::vector<uint32_t>{512, 512, 176}));
    EXPECT_EQ(got, data);
    EXPECT_EQ(UsbX.WriterPosition, 2200);
}

TEST_F(WriterSimTest, ReadBlocksCompletesShortReads) {
    auto data = Pattern(1200, 9);
    api.Sim.PushReply(0, data);
    api.Sim.Faults.ChunkLimit = 500;
    std::vector<uint8_t> got(1200);
    ASSERT_TRUE(UsbX.ReadBlocks(got.data(), 1200)) << UsbX.LastError;
    // 500, 500 and 200 bytes arrive: the pieces follow what is still missing.
    EXPECT_EQ(api.ReadAsks(), (std::vector<uint32_t>{512, 512, 200}));
    EXPECT_EQ(got, data);
}

TEST_F(WriterSimTest, WriteOfTheFlashSendsTheCommandThenAcknowledgedPiecesOf256) {
    auto data = Pattern(600, 1);
    ASSERT_TRUE(UsbX.StartWrite(0x012345, 600, data.data())) << UsbX.LastError;
    auto writes = api.Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], Hex("B2 45 23 01 58 02 00"));
    EXPECT_EQ(writes[1].size(), 256u);
    EXPECT_EQ(writes[2].size(), 256u);
    EXPECT_EQ(writes[3].size(), 88u);
    // Every message, the command and each piece, waits for its own acknowledgement.
    std::string log = api.Sim.LogText();
    EXPECT_EQ(log.find("W B2"), 0u);
    size_t acks = 0;
    for (size_t at = log.find("R 1 -> 1"); at != std::string::npos; at = log.find("R 1 -> 1", at + 1)) ++acks;
    EXPECT_EQ(acks, 4u);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(api.Sim.FlashByte(0, 0x012345 + static_cast<uint32_t>(i)), data[i]);
}

TEST_F(WriterSimTest, ReadOfTheFlashSendsItsExactBytesAndReadsUnwrittenFlashAsFF) {
    api.Sim.SetFlash(0, 0xFFFFFA, Hex("11 22 33 44"));
    uint8_t got[8];
    ASSERT_TRUE(UsbX.Read_FerrowFlash(0xFFFFF8, 8, got)) << UsbX.LastError;
    ASSERT_FALSE(api.Writes().empty());
    EXPECT_EQ(api.Writes()[0], Hex("B1 F8 FF FF 08 00 00"));
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), Hex("FF FF 11 22 33 44 FF FF"));
}

TEST_F(WriterSimTest, WrittenFlashReadsBackAcrossTheReadPieces) {
    auto data = Pattern(1500, 77);
    ASSERT_TRUE(UsbX.StartWrite(0x200, 1500, data.data())) << UsbX.LastError;
    std::vector<uint8_t> got(1500);
    ASSERT_TRUE(UsbX.Read_FerrowFlash(0x200, 1500, got.data())) << UsbX.LastError;
    EXPECT_EQ(got, data);
}

TEST_F(WriterSimTest, FieldsBeyond24BitsAreRefusedWithNothingSent) {
    uint8_t buffer[16] = {};
    struct Case {
        const char* name;
        std::function<bool()> call;
        bool e1052;
    } cases[] = {
        {"write address", [&] { return UsbX.StartWrite(0x1000000, 8, buffer); }, false},
        {"write size", [&] { return UsbX.StartWrite(0, 0x1000000, buffer); }, false},
        {"read address", [&] { return UsbX.Read_FerrowFlash(0x1000000, 8, buffer); }, false},
        {"read size", [&] { return UsbX.Read_FerrowFlash(0, 0x1000000, buffer); }, false},
        {"four sockets of 0x400000", [&] { return UsbX.Read_FerrowFlashN(4, 0, 0x400000, buffer); }, true},
        {"sockets overflowing 32 bits", [&] { return UsbX.Read_FerrowFlashN(0x10000, 0, 0x10000, buffer); }, true},
        {"N read address", [&] { return UsbX.Read_FerrowFlashN(1, 0x1000000, 8, buffer); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsbX.TraceText.clear();
        UsbX.LastError.clear();
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(api.Writes().empty());
        EXPECT_FALSE(UsbX.LastError.empty());
        EXPECT_EQ(UsbX.TraceText == "[E1052] read size is out of field !", c.e1052);
    }
}

TEST_F(WriterSimTest, LargestFieldsAreSent) {
    api.Sim.Faults.DropReplies = -1; // only the command bytes matter here
    uint8_t buffer[8];
    EXPECT_FALSE(UsbX.Read_FerrowFlashN(4, 0x000010, 0x3FFFFF, buffer));
    EXPECT_FALSE(UsbX.Read_FerrowFlashN(1, 0xFFFFFF, 0xFFFFFF, buffer));
    auto writes = api.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], Hex("B1 10 00 00 FC FF FF"));
    EXPECT_EQ(writes[1], Hex("B1 FF FF FF FF FF FF"));
    EXPECT_TRUE(UsbX.TraceText.empty());
}

TEST_F(WriterSimTest, TimeoutsInForceFollowTheCommandAndAreRestored) {
    UsbX.WaitLimitMs = 0x7FFFFFFF; // no bound below the protocol's own time-outs
    api.Sim.SetTimeouts(7, 9);
    char name[17];
    uint8_t data[4] = {1, 2, 3, 4}, back[4];
    ASSERT_TRUE(UsbX.GetDevFwName(name));
    ASSERT_TRUE(UsbX.StartWrite(0x10, 4, data));
    ASSERT_TRUE(UsbX.Read_FerrowFlash(0x10, 4, back));
    std::vector<std::string> got;
    for (const auto& e : api.Sim.Log) {
        char line[80];
        std::snprintf(line, sizeof line, "%c%u %u/%u", e.What == siusbsim::TLogEntry::Write ? 'W' : 'R',
                      e.What == siusbsim::TLogEntry::Write ? static_cast<unsigned>(e.Bytes.size()) : e.Asked,
                      e.ReadTimeout, e.WriteTimeout);
        got.push_back(line);
    }
    const std::vector<std::string> expected = {
        "W1 0/2147483647",        // A1
        "R16 2147483647/0",       // its reply
        "W7 0/2147483647",        // B2 command
        "R1 100/0",               // its acknowledgement
        "W4 0/2147483647",        // the piece
        "R1 2147483647/0",        // the piece's acknowledgement
        "W7 0/65535",             // B1 command
        "R1 2147483647/0",        // its acknowledgement
        "R4 251658240/0",         // the block
    };
    EXPECT_EQ(got, expected);
    uint32_t r = 0, w = 0;
    api.Sim.GetTimeouts(&r, &w);
    EXPECT_EQ(r, 7u);
    EXPECT_EQ(w, 9u);
}

TEST_F(WriterSimTest, EachCommandRunsUnderItsOwnTimeoutsOnlyTheOpenEndedOnesCut) {
    UsbX.WaitLimitMs = 5000;
    TFerrow driver; // the framed commands
    uint8_t data[4] = {1, 2, 3, 4}, back[4], info[2];
    char name[17];
    struct Case {
        const char* name;
        std::function<bool()> call;
        std::vector<std::string> inForce; // per call: W or R, bytes, read/write time-out
    } cases[] = {
        {"firmware name", [&] { return UsbX.GetDevFwName(name); }, {"W1 0/5000", "R16 5000/0"}},
        {"buffer information", [&] { return UsbX.GetBufferSize(info); }, {"W1 0/5000", "R3 5000/0"}},
        {"command B0 and its acknowledgement", [&] { return UsbX.SendCmdB0() && UsbX.WaitAck(); }, {"W1 0/5000", "R1 100/0"}},
        {"flash write", [&] { return UsbX.StartWrite(0x10, 4, data); }, {"W7 0/5000", "R1 100/0", "W4 0/5000", "R1 5000/0"}},
        {"flash read", [&] { return UsbX.Read_FerrowFlash(0x10, 4, back); }, {"W7 0/65535", "R1 5000/0", "R4 5000/0"}},
        // Framed: written with time-out 0, read under the pair in force.
        {"framed flash query", [&] { return driver.GetFlashSize(0xAB) != 0; }, {"W9 0/0", "R2 7/9", "R1 7/9"}},
        {"framed closing 0x0E", [&] { driver.GetAck(); return driver.Reply[1] == 2; }, {"W1 0/0", "R2 7/9", "R2 7/9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Sim.SetTimeouts(7, 9);
        api.Sim.Log.clear();
        ASSERT_TRUE(c.call()) << UsbX.LastError;
        std::vector<std::string> got;
        for (const auto& e : api.Sim.Log) {
            char line[80];
            bool write = e.What == siusbsim::TLogEntry::Write;
            std::snprintf(line, sizeof line, "%c%u %u/%u", write ? 'W' : 'R',
                          write ? static_cast<unsigned>(e.Bytes.size()) : e.Asked, e.ReadTimeout, e.WriteTimeout);
            got.push_back(line);
        }
        EXPECT_EQ(got, c.inForce);
        uint32_t r = 0, w = 0;
        api.Sim.GetTimeouts(&r, &w);
        EXPECT_EQ(r, 7u);
        EXPECT_EQ(w, 9u);
    }
}

TEST_F(WriterSimTest, ABlockTransferEndsAtADeadlineThatGrowsWithItsSize) {
    // The fixture's bound is 100 ms: 600 bytes may take 100 + 59 ms, 4096 bytes 100 + 400 ms.
    auto data = Pattern(4096, 11);
    std::vector<uint8_t> got(4096);
    struct Case {
        const char* name;
        bool read;
        uint32_t size;
        uint32_t chunk;
        int delayMs;
        const char* error; // empty: the transfer succeeds
    } cases[] = {
        {"a read that trickles one byte per call", true, 600, 1, 1, " of 600 bytes within 159 ms"},
        {"a write of 40 ms per piece and per acknowledgement", false, 4096, 0, 40, " of 4096 bytes within 500 ms"},
        {"a steady read", true, 4096, 0, 2, ""},
        {"a steady write", false, 4096, 0, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Sim.Faults = {};
        api.Sim.Faults.ChunkLimit = c.chunk;
        api.CallDelayMs = c.delayMs;
        UsbX.LastError.clear();
        bool ok;
        if (c.read) {
            api.Sim.PushReply(0, std::vector<uint8_t>(data.begin(), data.begin() + c.size));
            ok = UsbX.ReadBlocks(got.data(), c.size);
        } else {
            ok = UsbX.StartWrite(0, c.size, data.data());
        }
        api.CallDelayMs = 0;
        if (*c.error) {
            EXPECT_FALSE(ok);
            const std::string& e = UsbX.LastError;
            EXPECT_TRUE(e.rfind(c.read ? "the writer sent " : "the writer took ", 0) == 0) << e;
            // Unbounded, each of these would take far longer than its deadline
            // and then succeed: the failure itself shows the deadline ended it.
            EXPECT_TRUE(e.size() > std::strlen(c.error) && e.compare(e.size() - std::strlen(c.error), std::string::npos, c.error) == 0) << e;
        } else {
            EXPECT_TRUE(ok) << UsbX.LastError;
            if (c.read) {
                EXPECT_EQ(got, data);
            }
        }
        UsbX.Close();
        ASSERT_TRUE(UsbX.Open());
    }
}

TEST_F(WriterSimTest, LongTimeoutsAreBoundedByTheWaitLimit) {
    UsbX.WaitLimitMs = 1500;
    char name[17];
    ASSERT_TRUE(UsbX.GetDevFwName(name));
    ASSERT_EQ(api.Sim.Log.size(), 2u);
    EXPECT_EQ(api.Sim.Log[0].WriteTimeout, 1500u);
    EXPECT_EQ(api.Sim.Log[1].ReadTimeout, 1500u);
}

TEST_F(WriterSimTest, EmptyReadLimitsOfTheBlockReadAndTheReadAcknowledgement) {
    UsbX.WaitLimitMs = 600000; // the counts, not the clock, must end these
    struct Case {
        const char* name;
        int zeroReads;
        bool blocks; // ReadBlocks alone, else the whole flash read
        bool ok;
    } cases[] = {
        {"2000 empty block reads", 2000, true, true},
        {"2001 empty block reads", 2001, true, false},
        {"20000 empty reads before the ack", 20000, false, true},
        {"20001 empty reads before the ack", 20001, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Sim.Log.clear();
        UsbX.LastError.clear();
        uint8_t got[4] = {};
        if (c.blocks) {
            api.Sim.PushReply(0, Hex("01 02 03 04"));
            api.Sim.Faults.ZeroReads = c.zeroReads;
            EXPECT_EQ(UsbX.ReadBlocks(got, 4), c.ok) << UsbX.LastError;
        } else {
            api.Sim.SetFlash(0, 0x40, Hex("01 02 03 04"));
            api.Sim.Faults.ZeroReads = c.zeroReads;
            EXPECT_EQ(UsbX.Read_FerrowFlash(0x40, 4, got), c.ok) << UsbX.LastError;
        }
        if (c.ok) EXPECT_EQ(std::vector<uint8_t>(got, got + 4), Hex("01 02 03 04"));
        else EXPECT_NE(UsbX.LastError.find("reads"), std::string::npos) << UsbX.LastError;
        UsbX.Close();
        ASSERT_TRUE(UsbX.Open()); // a fresh, empty queue for the next case
    }
}

TEST_F(WriterSimTest, RepliesAreAssembledFromTheBytesActuallyRead) {
    struct Case {
        const char* name;
        std::function<void()> setup;
    } cases[] = {
        {"whole reply", [] {}},
        {"short reads of 3 bytes", [&] { api.Sim.Faults.ChunkLimit = 3; }},
        {"single bytes", [&] { api.Sim.Faults.ChunkLimit = 1; }},
        {"garbage before the ack", [&] { api.Sim.Faults.GarbageBytes = 5; }},
        {"garbage and short reads", [&] { api.Sim.Faults.GarbageBytes = 20; api.Sim.Faults.ChunkLimit = 7; }},
        // A late reply of an earlier exchange, acknowledgement and all.
        {"stale reply of an earlier exchange", [&] { api.Sim.PushReply(0, Hex("F0 46 52 39 2E 39 20 76 39 2E 39 00 00 00 00 00")); }},
        {"stale bytes and short reads", [&] { api.Sim.PushReply(0, Hex("F0 01 17 F0")); api.Sim.Faults.ChunkLimit = 2; }},
    };
    api.Sim.Device(0)->FirmwareName = "OTP WRITER v2.1";
    api.Sim.Device(0)->IdCode = 0x15;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Sim.Faults = {};
        c.setup();
        char name[17];
        std::memset(name, 'Z', sizeof name);
        ASSERT_TRUE(UsbX.GetDevFwName(name)) << UsbX.LastError;
        EXPECT_STREQ(name, "OTP WRITER v2.1");
        uint8_t info[2] = {};
        ASSERT_TRUE(UsbX.GetBufferSize(info)) << UsbX.LastError;
        EXPECT_EQ(info[1], 0x15);
        UsbX.Close();
        ASSERT_TRUE(UsbX.Open());
    }
}

// A writer may send other bytes before a block's acknowledgement. Only the
// 0xF0 lets the next piece go: every message (the command and each piece)
// is followed by reads that end with exactly one 0xF0, and when the write
// reports success no acknowledgement is left waiting in the receive queue.
TEST_F(WriterSimTest, EachWrittenPieceWaitsPastStrayBytesForItsOwnAcknowledgement) {
    const auto data = Pattern(600, 3);
    struct Case {
        const char* name;
        int stray; // bytes the writer sends before each acknowledgement
        uint32_t chunk;
    } cases[] = {
        {"clean acknowledgements", 0, 0},
        {"one stray byte", 1, 0},
        {"five stray bytes", 5, 0},
        {"five stray bytes in reads of two", 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Sim.Faults = {};
        api.Sim.Faults.GarbageBytes = c.stray;
        api.Sim.Faults.ChunkLimit = c.chunk;
        api.Sim.Log.clear();
        ASSERT_TRUE(UsbX.StartWrite(0x001000, 600, data.data())) << UsbX.LastError;

        // What was read after each message, up to the next one.
        std::vector<std::vector<uint8_t>> after;
        for (const auto& e : api.Sim.Log) {
            if (e.What == siusbsim::TLogEntry::Write) after.emplace_back();
            else if (e.What == siusbsim::TLogEntry::Read && !after.empty())
                after.back().insert(after.back().end(), e.Bytes.begin(), e.Bytes.end());
        }
        ASSERT_EQ(after.size(), 4u); // B2 and the pieces of 256, 256 and 88
        for (size_t m = 0; m < after.size(); ++m) {
            std::string read;
            for (uint8_t b : after[m]) read += " " + std::to_string(b);
            SCOPED_TRACE("after message " + std::to_string(m) + ", read:" + read);
            EXPECT_EQ(after[m].size(), static_cast<size_t>(c.stray) + 1);
            EXPECT_EQ(std::count(after[m].begin(), after[m].end(), 0xF0), 1);
            EXPECT_TRUE(!after[m].empty() && after[m].back() == 0xF0);
        }

        uint32_t queued = 99, status = 0;
        ASSERT_EQ(api.CheckRXQueue(UsbxHandle, &queued, &status), SI_OK);
        EXPECT_EQ(queued, 0u) << "acknowledgements left unread";
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(api.Sim.FlashByte(0, 0x001000 + static_cast<uint32_t>(i)), data[i]) << i;
    }
}

TEST_F(WriterSimTest, EveryCallEndsWithAnErrorWhenTheWriterMisbehaves) {
    auto data = Pattern(1200, 5);
    std::vector<uint8_t> buffer(1200);
    struct Op {
        const char* name;
        std::function<bool()> call;
    } ops[] = {
        {"firmware name", [&] { char n[17]; return UsbX.GetDevFwName(n); }},
        {"buffer size", [&] { uint8_t i[2]; return UsbX.GetBufferSize(i); }},
        {"wait ack", [&] { return UsbX.WaitAck(); }},
        {"flash read", [&] { return UsbX.Read_FerrowFlash(0, 1200, buffer.data()); }},
        {"flash write", [&] { return UsbX.StartWrite(0, 1200, data.data()); }},
    };
    struct Fault {
        const char* name;
        std::function<void(siusbsim::TFaults&)> set;
    } faults[] = {
        {"reply dropped, reads time out", [](auto& f) { f.DropReplies = -1; }},
        {"reply dropped, empty reads succeed", [](auto& f) { f.DropReplies = -1; f.EmptyReadSucceeds = true; }},
        {"first read fails", [](auto& f) { f.FailReadAt = 1; }},
        {"third read fails", [](auto& f) { f.FailReadAt = 3; }},
        {"first write fails", [](auto& f) { f.FailWriteAt = 1; }},
        {"short write", [](auto& f) { f.ShortWrites = 1; }},
        {"unplugged mid-transfer", [](auto& f) { f.UnplugAfter = 3; }},
        {"unplugged", [](auto& f) { f.Unplugged = true; }},
    };
    for (const auto& fault : faults) {
        for (const auto& op : ops) {
            SCOPED_TRACE(std::string(fault.name) + " / " + op.name);
            api.Sim.Faults = {};
            fault.set(api.Sim.Faults);
            UsbX.LastError.clear();
            bool ok = op.call();
            // A fault that hits after the operation's last exchange may let it succeed;
            // everything else must fail with a reason.
            if (!ok) EXPECT_FALSE(UsbX.LastError.empty());
            else EXPECT_TRUE(std::string(fault.name) == "third read fails" || std::string(fault.name) == "unplugged mid-transfer");
            api.Sim.Faults = {};
            UsbX.Close();
            ASSERT_TRUE(UsbX.Open());
        }
    }
}
