// How the device search ends: with the writer, with no writer among the
// devices, or given up at its deadline, and each says which.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "simapi.h"

namespace {

// Product strings that take their time: each longer than the whole
// search's deadline below, so the first device alone uses it up.
class TSlowStringsApi : public TSimApi {
public:
    int DelayMs = 0;
    SI_STATUS GetProductString(uint32_t i, void* b, uint32_t o) override {
        if (DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
        return TSimApi::GetProductString(i, b, o);
    }
};

} // namespace

TEST(UsbxSearchEnd, TheSearchSaysWhetherItFoundNoWriterOrGaveUp) {
    struct Case {
        const char* name;
        bool writer;      // a writer at index 1, else another device there
        int delayMs;      // per product string
        uint32_t limitMs; // the search's deadline
        bool found;
        std::string error;
    } cases[] = {
        {"the writer within the deadline", true, 0, 60000, true, ""},
        {"no writer among the devices", false, 0, 60000, false, "no writer found"},
        {"the deadline passed at the second device", true, 60, 50, false,
         "the writer search gave up after 50 ms at device 1"},
        {"no writer, and the deadline passed", false, 60, 50, false,
         "the writer search gave up after 50 ms at device 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSlowStringsApi api;
        api.DelayMs = c.delayMs;
        api.Sim.AddDevice("misc", "");
        if (c.writer)
            api.Sim.AddDevice("w_v2", "Corvex Device");
        else
            api.Sim.AddDevice("other", "");
        UsbX.UseApi(&api, UsbxDllName);
        UsbX.WaitLimitMs = c.limitMs;
        UsbX.LastError.clear();
        EXPECT_EQ(UsbX.FindDevice(), c.found);
        EXPECT_EQ(UsbX.LastError, c.error);
        EXPECT_EQ(UsbxDeviceIndex, c.found ? 1 : kUsbxNoDevice);
        UsbX.Unload();
    }
    UsbX.WaitLimitMs = 5000;
}
