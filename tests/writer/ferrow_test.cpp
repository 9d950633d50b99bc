// The writer drivers and the device manager against the simulated writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exception.h"
#include "common/testutil.h"
#include "simapi.h"
#include "writer/usbxdevice.h"

using testutil::Hex;

namespace {

class DriverTest : public WriterSimTest {
protected:
    void SetUp() override {
        WriterSimTest::SetUp();
        UsbxCurrentDriver = &base;
    }
    void TearDown() override {
        UsbxCurrentDriver = UsbxDevices.Current;
        WriterSimTest::TearDown();
    }
    TFerrow base;
};

} // namespace

TEST_F(DriverTest, FlashSizeQuerySendsItsFrameAndReadsTheSignature) {
    api.Sim.Device(0)->FlashCode = 0x13;
    EXPECT_EQ(base.GetFlashSize(0xAB), 8);
    EXPECT_EQ(base.Reply[2], 0x13);
    ASSERT_EQ(api.Writes().size(), 1u);
    EXPECT_EQ(api.Writes()[0], Hex("A6 AB 00 00 00 00 03 00 01"));

    api.Sim.Device(0)->FlashCode = 0x1F; // any low nibble is taken here
    EXPECT_EQ(base.GetFlashSize(0xAB), 1 << 15);
}

TEST_F(DriverTest, ALateReplyOfAnEarlierQueryIsNotTakenForTheNextOne) {
    api.Sim.PushReply(0, Hex("00 01 17"));
    EXPECT_EQ(base.GetFlashSize(0xAB), 8);
    EXPECT_EQ(base.Reply[2], 0x13);
}

TEST_F(DriverTest, OtherCommandsGiveZeroWithNothingSent) {
    EXPECT_EQ(base.GetFlashSize(0x9F), 0);
    EXPECT_TRUE(api.Writes().empty());
}

TEST_F(DriverTest, HeaderLengthDisagreeingWithThePayloadThrowsItsText) {
    api.Sim.Faults.HeaderLengthDelta = 1; // the header says 2 while 1 byte is asked
    try {
        base.GetFlashSize(0xAB);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "playload size error : exp(2) rd(1)");
    }
}

TEST_F(DriverTest, AFailedQueryNeverLeavesThePreviousReply) {
    ASSERT_EQ(base.GetFlashSize(0xAB), 8);
    ASSERT_EQ(base.Reply[2], 0x13);
    api.Sim.Faults.DropReplies = 1;
    EXPECT_EQ(base.GetFlashSize(0xAB), 0);
    EXPECT_EQ(base.Reply[2], 0);
    // The model driver that copies the code from the reply then sees no flash.
    TFerrow_V6x32 v6x32;
    api.Sim.Faults.DropReplies = 1;
    uint8_t info[2] = {0xEE, 0xEE};
    EXPECT_TRUE(v6x32.GetBufferSize(info));
    EXPECT_EQ(info[0], 0);
    EXPECT_EQ(info[1], 0);
}

TEST_F(DriverTest, ReplyLongerThanTheBufferIsRefused) {
    const uint8_t cmd = 0x0E;
    uint8_t reply[TFerrow::kReplySize + 1];
    EXPECT_FALSE(base.Transact(&cmd, 1, reply, sizeof reply));
    EXPECT_TRUE(api.Writes().empty());
}

TEST(FerrowSizeText, KnownCodesGiveMegabits) {
    struct Case {
        uint8_t id[2];
        const char* text;
        int size;
    } cases[] = {{{0, 0x17}, "128M", 128}, {{0, 0x13}, "8M", 8}, {{0, 0x10}, "1M", 1},
                 {{0, 0x18}, "?", 0},      {{0, 0x0F}, "?", 0}, {{0x13, 0}, "?", 0}};
    TFerrow f;
    for (const auto& c : cases) {
        UnicodeString text;
        EXPECT_EQ(f.SizeText(c.id, text), c.size);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(DriverTest, EndSessionByFirmwareVersion) {
    struct Case {
        float fw;
        bool failRead;
        std::vector<std::vector<uint8_t>> writes;
    } cases[] = {
        {3.0f, false, {Hex("B1 F8 FF FF 08 00 00"), Hex("B2 F8 FF FF 08 00 00"), Hex("5A 5A 5A 5A 5A 5A 5A 5A")}},
        // 3.1 as a float lies below the double 3.1: still the 8-byte path.
        {3.1f, false, {Hex("B1 F8 FF FF 08 00 00"), Hex("B2 F8 FF FF 08 00 00"), Hex("5A 5A 5A 5A 5A 5A 5A 5A")}},
        {3.2f, false, {Hex("0E")}},
        {3.0f, true, {Hex("B1 F8 FF FF 08 00 00")}}, // nothing read: nothing written back
    };
    api.Sim.SetFlash(0, 0xFFFFF8, Hex("5A 5A 5A 5A 5A 5A 5A 5A"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fw);
        api.Sim.Log.clear();
        api.Sim.Faults = {};
        if (c.failRead) api.Sim.Faults.FailReadAt = 2; // the block read after the ack
        base.FwVersion = c.fw;
        base.EndSession();
        EXPECT_EQ(api.Writes(), c.writes);
        if (c.fw > 3.1f) {
            EXPECT_EQ(api.ReadAsks(), (std::vector<uint32_t>{2, 2})); // header, then the payload
        }
        UsbX.Close();
        ASSERT_TRUE(UsbX.Open());
    }
}

TEST(UsbxDevicesSelect, ChoosesTheDriverByHardwareAndFirmware) {
    TUSBX_Devices devices;
    struct Case {
        float hw, fw;
        TFerrow* expected;
    } cases[] = {
        {6.0f, 2.5f, nullptr},       {6.0f, 3.1f, &devices.V60}, {6.0f, 3.2f, &devices.V6x32},
        {5.5f, 9.0f, &devices.Base}, {5.0f, 1.0f, &devices.V50}, {0, 0, &devices.Base},
        {7.0f, 3.0f, &devices.V60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hw) + " " + std::to_string(c.fw));
        devices.Base.FwVersion = 4.0f;
        devices.Select(c.hw, c.fw);
        EXPECT_EQ(devices.Current, c.expected);
        EXPECT_EQ(UsbxCurrentDriver, c.expected);
    }
    devices.Base.FwVersion = 4.0f;
    devices.Select(0, 0);
    EXPECT_EQ(devices.Base.FwVersion, 0.0f); // hardware 0 clears the firmware version
    EXPECT_EQ(UsbxDevices.Current, &UsbxDevices.Base);
    devices.Init();
    EXPECT_EQ(devices.Current, &devices.Base);
}

TEST(UsbxDevicesSelect, TheFamilyCarriesItsModelNames) {
    TUSBX_Devices d;
    EXPECT_EQ(d.Base.Model, "FR0");
    EXPECT_EQ(d.V50.Model, "FR50");
    EXPECT_EQ(d.V60.Model, "FR60");
    EXPECT_EQ(d.V6x32.Model, "FR6x.32");
    EXPECT_EQ(d.Copier.Model, "FC60");
    EXPECT_EQ(d.Copier.HwVersion, 6.0f);
    EXPECT_TRUE(d.Copier.MultiSocket);
    EXPECT_FALSE(d.V6x32.MultiSocket);
}

TEST_F(DriverTest, ModelDriversReadTheBufferInformation) {
    TFerrow_V60 v60;
    api.Sim.Device(0)->IdCode = 0x16;
    uint8_t info[2] = {};
    EXPECT_TRUE(v60.GetBufferSize(info));
    EXPECT_EQ(info[1], 0x16);
    api.Sim.Faults.DropReplies = -1;
    EXPECT_FALSE(v60.GetBufferSize(info));
    EXPECT_EQ(v60.LastError, "cannot get buffer size of Ferrow !");
    EXPECT_FALSE(base.GetBufferSize(info));
}

TEST(CopierSizes, SmallestPresentSocket) {
    struct Case {
        int32_t sizes[4];
        int smallest;
    } cases[] = {{{8, 0, 4, 0}, 4}, {{0, 0, 0, 0}, -1}, {{256, 512, 0, 128}, 128}, {{-1, 1, 2, 0}, 1}};
    for (const auto& c : cases) EXPECT_EQ(TOstrelincCopier_V6x32::SmallestSize(c.sizes, 4), c.smallest);
}

TEST_F(DriverTest, CopierTextsAndQueries) {
    TOstrelincCopier_V6x32 copier;
    UsbxCurrentDriver = &copier;
    UnicodeString text;
    const uint8_t id[4] = {0x13, 0x13, 0x0F, 0x13};
    EXPECT_EQ(copier.SizeText(id, text), 8);
    EXPECT_EQ(text, "8M,8M,?,8M");
    EXPECT_EQ(copier.SocketMbit[2], 0);
    EXPECT_EQ(copier.MinSocketMbit, 8);

    const uint8_t codes[4] = {0x13, 0x00, 0x12, 0x00}; // 8, none, 4, none
    std::copy(codes, codes + 4, api.Sim.Device(0)->SocketCodes);
    EXPECT_EQ(copier.GetFlashSize(0xAB), 4);
    EXPECT_EQ(api.Writes().back(), Hex("A6 AB 00 00 00 00 03 00 04"));
    uint8_t info[4] = {};
    EXPECT_TRUE(copier.GetBufferSize(info));
    EXPECT_EQ(std::vector<uint8_t>(info, info + 4), Hex("13 00 12 00"));
    std::fill(api.Sim.Device(0)->SocketCodes, api.Sim.Device(0)->SocketCodes + 4, 0);
    EXPECT_EQ(copier.GetFlashSize(0xAB), -1);
}

TEST_F(DriverTest, CopierWaitsWhileASocketWithFlashIsBusy) {
    TOstrelincCopier_V6x32 copier;
    UsbxCurrentDriver = &copier;
    copier.SocketMbit[0] = 8; // sockets 1 to 3 are empty
    struct Case {
        uint8_t status[4];
        bool ready;
        size_t polls;
    } cases[] = {
        {{0, 0, 0, 0}, true, 1},
        {{0, 1, 1, 1}, true, 1},  // busy bits of empty sockets do not count
        {{1, 0, 0, 0}, false, 10},
    };
    for (const auto& c : cases) {
        api.Sim.Log.clear();
        std::copy(c.status, c.status + 4, api.Sim.Device(0)->SocketStatus);
        EXPECT_EQ(copier.WaitReady(), c.ready);
        EXPECT_EQ(api.Writes().size(), c.polls);
        EXPECT_EQ(api.Writes()[0], Hex("B0 01"));
    }
    EXPECT_TRUE(copier.SendCmdB0());
    EXPECT_EQ(api.Writes().back(), Hex("B0 00"));
}
