#include "audio/lib_playwave16.h"

#include <memory>
#include <vector>

namespace {

struct Player {
    std::unique_ptr<IWaveOutDevice> device;   // null while idle
    bool stop = false;
    TPlayWave16Fill fill;
    std::vector<uint8_t> buffers[2];
    // Counts opened devices; reports carry the count of theirs, so one from a
    // device that is gone never touches the buffers of the next.
    uint64_t stream = 0;
};

Player& P()
{
    static Player p;
    return p;
}

void Release()
{
    Player& p = P();
    p.device.reset();
    p.buffers[0] = std::vector<uint8_t>();
    p.buffers[1] = std::vector<uint8_t>();
}

void FillAndQueue(int b)
{
    Player& p = P();
    p.fill(p.buffers[b].data(), p.stop);
    p.device->Write(b, p.buffers[b].data(), p.buffers[b].size());
}

} // namespace

bool PlayWave16Open(TPlayWave16Window window, uint32_t sampleRate, size_t bufferBytes, TPlayWave16Fill fill)
{
    Player& p = P();
    if (p.device) {
        p.device->Reset();
        p.device->Close();
        Release();
    }
    p.fill = std::move(fill);
    p.stop = false;
    p.buffers[0].assign(bufferBytes, 0);
    p.buffers[1].assign(bufferBytes, 0);
    p.device = CreateWaveOutDevice();
    const uint64_t stream = ++p.stream;
    auto report = [window, stream](TWaveOutEvent event, int buffer) {
        TWaveMessage msg;
        msg.Msg = event;
        msg.Buffer = buffer;
        msg.Stream = stream;
        if (window)
            window(msg);
    };
    // Empty buffers would come back at once, forever.
    if (bufferBytes == 0 || !p.fill || !p.device || !p.device->Open(sampleRate, report)) {
        Release();
        p.fill = nullptr;
        PlatformBeep();
        return false;
    }
    return true;
}

bool PlayWave16OnWaveMessage(TWaveMessage& msg)
{
    Player& p = P();
    msg.Result = 1;
    if (!p.device || msg.Stream != p.stream)
        return !p.device;
    switch (msg.Msg) {
    case TWaveOutEvent::Open:
        FillAndQueue(0);
        FillAndQueue(1);
        break;
    case TWaveOutEvent::Done:
        if (msg.Buffer != 0 && msg.Buffer != 1)
            break;
        if (p.stop) {
            p.stop = false;
            // Refused while the other buffer is still queued: its own Done
            // comes back here later.
            p.device->Close();
        } else {
            FillAndQueue(msg.Buffer);
        }
        break;
    case TWaveOutEvent::Close:
        Release();
        p.fill = nullptr;
        break;
    }
    return !p.device;
}

void PlayWave16Stop()
{
    Player& p = P();
    if (!p.device)
        return;
    p.device->Reset();
    p.device->Close();
}

bool PlayWave16IsPlaying() { return P().device != nullptr; }
