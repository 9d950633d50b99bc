#include "platform/waveout.h"

#include <mutex>
#include <unistd.h>

#include "platform/waveout_alsa.h"

namespace {

// Devices post from their worker threads while the application may install a
// dispatcher, so access goes through one lock; the callable is copied out and
// run outside it.
std::mutex& HookLock()
{
    static std::mutex m;
    return m;
}
TUiDispatcher& Dispatcher()
{
    static TUiDispatcher d;
    return d;
}
TWaveOutFactory& Factory()
{
    static TWaveOutFactory f;
    return f;
}
std::function<void()>& Beep()
{
    static std::function<void()> b;
    return b;
}

} // namespace

void SetUiDispatcher(TUiDispatcher dispatcher)
{
    std::lock_guard<std::mutex> lock(HookLock());
    Dispatcher() = std::move(dispatcher);
}

bool PostToUi(std::function<void()> fn)
{
    TUiDispatcher d;
    {
        std::lock_guard<std::mutex> lock(HookLock());
        d = Dispatcher();
    }
    if (!d)
        return false;
    d(std::move(fn));
    return true;
}

void SetWaveOutFactory(TWaveOutFactory factory)
{
    std::lock_guard<std::mutex> lock(HookLock());
    Factory() = std::move(factory);
}

std::unique_ptr<IWaveOutDevice> CreateWaveOutDevice()
{
    TWaveOutFactory f;
    {
        std::lock_guard<std::mutex> lock(HookLock());
        f = Factory();
    }
    if (f)
        return f();
    return std::make_unique<TWaveOutAlsa>();
}

void SetBeepHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(HookLock());
    Beep() = std::move(handler);
}

void PlatformBeep()
{
    std::function<void()> b;
    {
        std::lock_guard<std::mutex> lock(HookLock());
        b = Beep();
    }
    if (b) {
        b();
        return;
    }
    // The terminal bell: the one beep every Linux session has.
    static const char bell = '\a';
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, &bell, 1);
}
