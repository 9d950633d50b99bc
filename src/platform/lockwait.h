#pragma once
// The wait that every kind of lock here shares: tried again after pauses
// that grow to about 50 ms, until the lock is taken, turns out unusable, or
// the time is up. A holder that never lets go costs the waiter its bound,
// never more.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace platform {

enum class TLockTake { Taken, Busy, Failed };

// take() is tried at least once; Busy means the time ran out.
template <class TTakeOnce>
TLockTake TakeWithin(int waitMs, TTakeOnce take)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const TLockTake got = take();
        if (got != TLockTake::Busy || std::chrono::steady_clock::now() >= deadline)
            return got;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(50))
            pause *= 2;
    }
}

inline std::string GaveUpWaitingText(const std::string& name, int waitMs, const std::string& path)
{
    char waited[32];
    std::snprintf(waited, sizeof waited, "%.1f", waitMs / 1000.0);
    return "gave up waiting for the lock \"" + name + "\" after " + waited + " s : another program holds it (" + path +
           ")";
}

} // namespace platform
