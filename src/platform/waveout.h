#pragma once
// Wave-out: plays signed 16-bit little-endian mono samples at any rate from
// buffers queued by the caller, and reports each step back on the UI thread,
// in order: opened, one "done" per queued buffer, closed.
//
// The layer has no UI toolkit of its own. Reports travel through a dispatcher
// the application installs: a callable that runs a callable later on the UI
// thread (the Qt application posts it to its event loop; tests queue it and
// run the queue themselves). Devices call the dispatcher from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

enum class TWaveOutEvent { Open, Done, Close };

// Runs the given callable later on the UI thread. Must be safe to call from
// any thread.
using TUiDispatcher = std::function<void(std::function<void()>)>;

void SetUiDispatcher(TUiDispatcher dispatcher);
// Posts through the installed dispatcher; false (and nothing runs) when none
// is installed.
bool PostToUi(std::function<void()> fn);

// One output stream. Every report is delivered through the dispatcher, never
// from inside the call that caused it.
class IWaveOutDevice {
public:
    // Called on the UI thread; `buffer` is the index given to Write (Done only).
    using Callback = std::function<void(TWaveOutEvent event, int buffer)>;

    virtual ~IWaveOutDevice() = default;

    // Opens the output for mono 16-bit samples at the rate; reports Open.
    // False when the device cannot be opened at that rate (or no dispatcher is
    // installed to report through).
    virtual bool Open(uint32_t sampleRate, Callback callback) = 0;
    // Queues a copy of the bytes; reports Done with the index once the device
    // has consumed them. False when the device is not open.
    virtual bool Write(int buffer, const uint8_t* data, size_t bytes) = 0;
    // Gives every queued buffer back at once (each reported Done, in order).
    virtual void Reset() = 0;
    // Fails while a buffer is still queued; otherwise closes (the tail already
    // handed to the device is still heard) and reports Close. False as well
    // when the device is not open.
    virtual bool Close() = 0;
};

// The backend new devices come from: ALSA unless a test installs another.
// Passing an empty factory restores ALSA.
using TWaveOutFactory = std::function<std::unique_ptr<IWaveOutDevice>()>;
void SetWaveOutFactory(TWaveOutFactory factory);
std::unique_ptr<IWaveOutDevice> CreateWaveOutDevice();

// The warning beep when no device opens. By default the terminal bell; the
// application may install the desktop's beep, tests a counter. Passing an
// empty handler restores the bell.
void SetBeepHandler(std::function<void()> handler);
void PlatformBeep();
