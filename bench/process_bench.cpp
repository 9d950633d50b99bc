// How late a wait with a time limit notices that its child has ended: a
// resampling of 55 ms must not cost 75 because the wait only looked now and
// then, in ever longer pauses.
//
// The child notes the moment it ends in memory shared with this process, so
// what the machine adds to starting it does not count; each iteration's time
// is what passes from that moment until WaitProcessFor returns. The child runs
// 32 ms, just past where a wait that doubles its pauses would look, so such a
// wait shows up as several milliseconds late. On a quiet machine a wait that
// wakes with the child's end is well below one millisecond.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "platform/process.h"

namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_WaitNoticesTheEnd(benchmark::State& state)
{
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                          -1, 0);
    if (shared == MAP_FAILED) {
        state.SkipWithError("no shared memory");
        return;
    }
    auto* endedAt = new (shared) std::atomic<int64_t>(0);
    const auto runMs = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        endedAt->store(0);
        const pid_t pid = ::fork();
        if (pid < 0) {
            state.SkipWithError("fork failed");
            break;
        }
        if (pid == 0) {
            std::this_thread::sleep_for(runMs);
            endedAt->store(NowNs());
            ::_exit(0);
        }
        int code = -1;
        if (!platform::WaitProcessFor(pid, 60000, code) || endedAt->load() == 0) {
            state.SkipWithError("the child did not end");
            break;
        }
        state.SetIterationTime(static_cast<double>(NowNs() - endedAt->load()) / 1e9);
    }
    ::munmap(shared, sizeof(std::atomic<int64_t>));
}

} // namespace

// The child's run time in ms; the reported time is the lateness.
BENCHMARK(BM_WaitNoticesTheEnd)->Arg(32)->Arg(55)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

BENCHMARK_MAIN();
