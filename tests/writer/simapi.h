#pragma once
// The simulated writer plugged straight into the transport, with no library
// loaded: each test gets a fresh simulation and a transport pointed at it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "simcore.h"
#include "writer/interface_base.h"
#include "writer/silibrary.h"

class TSimApi : public ISiApi {
public:
    siusbsim::TSimBridge Sim;
    // A slow writer: every read and write takes this long.
    int CallDelayMs = 0;
    SI_STATUS GetNumDevices(uint32_t* n) override { return Sim.GetNumDevices(n); }
    SI_STATUS GetProductString(uint32_t i, void* b, uint32_t o) override { return Sim.GetProductString(i, b, o); }
    SI_STATUS Open(uint32_t i, SI_HANDLE* h) override { return Sim.Open(i, h); }
    SI_STATUS Close(SI_HANDLE h) override { return Sim.Close(h); }
    SI_STATUS Read(SI_HANDLE h, void* b, uint32_t n, uint32_t* r) override {
        Pause();
        return Sim.Read(h, b, n, r);
    }
    SI_STATUS Write(SI_HANDLE h, const void* b, uint32_t n, uint32_t* w) override {
        Pause();
        return Sim.Write(h, b, n, w);
    }
    SI_STATUS FlushBuffers(SI_HANDLE h, uint8_t t, uint8_t r) override { return Sim.FlushBuffers(h, t, r); }
    SI_STATUS SetTimeouts(uint32_t r, uint32_t w) override { return Sim.SetTimeouts(r, w); }
    SI_STATUS GetTimeouts(uint32_t* r, uint32_t* w) override { return Sim.GetTimeouts(r, w); }
    SI_STATUS CheckRXQueue(SI_HANDLE h, uint32_t* n, uint32_t* s) override { return Sim.CheckRXQueue(h, n, s); }

    void Pause() const {
        if (CallDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(CallDelayMs));
    }
    // The messages written, in order.
    std::vector<std::vector<uint8_t>> Writes() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : Sim.Log)
            if (e.What == siusbsim::TLogEntry::Write) out.push_back(e.Bytes);
        return out;
    }
    // The sizes asked for by the reads, in order.
    std::vector<uint32_t> ReadAsks() const {
        std::vector<uint32_t> out;
        for (const auto& e : Sim.Log)
            if (e.What == siusbsim::TLogEntry::Read) out.push_back(e.Asked);
        return out;
    }
};

// One writer ("FR6.0 v3.2", id code and flash code 0x13) opened through the
// transport. Waits are bounded short, so fault tests end quickly.
class WriterSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        api.Sim.AddDevice("corvex_v2_0001", "Corvex Device");
        UsbX.UseApi(&api, UsbxDllName);
        UsbX.WaitLimitMs = 100;
        UsbX.TraceText.clear();
        UsbX.LastError.clear();
        ASSERT_TRUE(UsbX.Open()) << UsbX.LastError;
        api.Sim.Log.clear();
    }
    void TearDown() override {
        UsbX.Unload();
        UsbX.WaitLimitMs = 5000;
    }

    TSimApi api;
};
