#pragma once
// Stand-ins for tests: a UI queue the test runs by hand, and a wave-out
// backend whose devices record everything they are given and finish a buffer
// only when the test says so. Together they make every ordering of device
// completions and UI deliveries reproducible.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/waveout.h"

// Installs itself as the UI dispatcher for its lifetime (the previous one is
// not restored: the dispatcher is uninstalled on destruction).
class TTestUiQueue {
public:
    TTestUiQueue();
    ~TTestUiQueue();
    TTestUiQueue(const TTestUiQueue&) = delete;
    TTestUiQueue& operator=(const TTestUiQueue&) = delete;

    size_t Pending() const;
    // Runs the oldest posted callable; false when there is none.
    bool RunNext();
    // Runs until the queue is empty, including what the callables post;
    // answers how many ran.
    size_t RunAll();
    // Waits up to the timeout for a posted callable (devices with threads)
    // and runs it.
    bool WaitAndRunNext(int timeoutMs);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Installs itself as the wave-out factory and beep handler for its lifetime.
class TWaveOutTestBackend {
public:
    TWaveOutTestBackend();
    ~TWaveOutTestBackend();
    TWaveOutTestBackend(const TWaveOutTestBackend&) = delete;
    TWaveOutTestBackend& operator=(const TWaveOutTestBackend&) = delete;

    // Makes the next opens fail, like a machine without a sound device.
    void SetFailOpen(bool fail);

    // The device side of the newest device: consumes its oldest queued
    // buffer, appends the bytes to Played() and reports Done. False when
    // nothing is queued.
    bool FinishBuffer();
    size_t Queued() const;

    // What happened, across all devices: "open 8000", "open failed",
    // "write 0 2048", "write 1 refused", "done 0", "reset", "close",
    // "close refused".
    std::vector<std::string> Log() const;
    void ClearLog();
    std::vector<uint8_t> Played() const;
    std::vector<uint32_t> OpenRates() const;
    int Beeps() const;
    int DevicesAlive() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
