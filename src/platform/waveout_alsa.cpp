#include "platform/waveout_alsa.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Frames handed to ALSA per call: small enough that a reset or shutdown is
// noticed quickly, large enough to keep the call count low.
constexpr snd_pcm_uframes_t kChunkFrames = 512;
// Latency asked of the PCM; the UI may stall (resampler, builds) for longer,
// which the underrun recovery covers.
constexpr unsigned kLatencyUs = 100000;

} // namespace

std::string TWaveOutAlsa::DefaultPcmName()
{
    const char* env = std::getenv("KL63_WAVEOUT_DEVICE");
    if (env && *env)
        return env;
    return "default";
}

TWaveOutAlsa::TWaveOutAlsa() : TWaveOutAlsa(DefaultPcmName()) {}

TWaveOutAlsa::TWaveOutAlsa(std::string pcmName) : pcmName_(std::move(pcmName)) {}

TWaveOutAlsa::~TWaveOutAlsa()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        abort_ = true;
        open_ = false;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    if (pcm_) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

bool TWaveOutAlsa::Open(uint32_t sampleRate, Callback callback)
{
    if (pcm_ || worker_.joinable() || sampleRate == 0 || !callback)
        return false;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, pcmName_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate,
                           1, kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    std::lock_guard<std::mutex> g(lock_);
    callback_ = std::move(callback);
    Callback cb = callback_;
    // Without a dispatcher nobody would hear of the device: refuse.
    if (!PostToUi([cb] { cb(TWaveOutEvent::Open, 0); })) {
        snd_pcm_close(pcm);
        callback_ = nullptr;
        return false;
    }
    pcm_ = pcm;
    open_ = true;
    worker_ = std::thread([this] { Run(); });
    return true;
}

bool TWaveOutAlsa::Write(int buffer, const uint8_t* data, size_t bytes)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!open_)
        return false;
    Item item;
    item.buffer = buffer;
    item.bytes.assign(data, data + bytes);
    queue_.push_back(std::move(item));
    wake_.notify_all();
    return true;
}

void TWaveOutAlsa::Reset()
{
    std::lock_guard<std::mutex> g(lock_);
    if (!open_)
        return;
    if (inFlight_) {
        PostEvent(TWaveOutEvent::Done, inFlightBuffer_);
        inFlight_ = false;
    }
    for (const Item& item : queue_)
        PostEvent(TWaveOutEvent::Done, item.buffer);
    queue_.clear();
    ++resetGen_;
    dropPending_ = true;
    wake_.notify_all();
}

bool TWaveOutAlsa::Close()
{
    std::lock_guard<std::mutex> g(lock_);
    if (!open_ || inFlight_ || !queue_.empty())
        return false;
    open_ = false;
    closing_ = true;
    wake_.notify_all();
    return true;
}

void TWaveOutAlsa::PostEvent(TWaveOutEvent event, int buffer)
{
    Callback cb = callback_;
    PostToUi([cb, event, buffer] { cb(event, buffer); });
}

void TWaveOutAlsa::Run()
{
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        wake_.wait(g, [this] { return abort_ || closing_ || dropPending_ || !queue_.empty(); });
        if (abort_)
            break;
        if (dropPending_) {
            dropPending_ = false;
            g.unlock();
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
            g.lock();
            continue;
        }
        if (queue_.empty()) // closing with nothing left to play
            break;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        inFlight_ = true;
        inFlightBuffer_ = item.buffer;
        const uint64_t gen = resetGen_;
        g.unlock();
        Play(item, gen);
        g.lock();
        // A reset during the write has already reported this buffer.
        if (resetGen_ == gen && inFlight_) {
            inFlight_ = false;
            PostEvent(TWaveOutEvent::Done, item.buffer);
        }
    }
    const bool abort = abort_;
    g.unlock();
    if (abort)
        snd_pcm_drop(pcm_);
    else
        snd_pcm_drain(pcm_);
    snd_pcm_close(pcm_);
    g.lock();
    pcm_ = nullptr;
    if (!abort)
        PostEvent(TWaveOutEvent::Close, 0);
}

void TWaveOutAlsa::Play(const Item& item, uint64_t resetGen)
{
    const int16_t* frames = reinterpret_cast<const int16_t*>(item.bytes.data());
    snd_pcm_uframes_t left = item.bytes.size() / 2;
    int failures = 0;
    while (left > 0) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (abort_ || resetGen_ != resetGen)
                return;
        }
        const snd_pcm_uframes_t n = left < kChunkFrames ? left : kChunkFrames;
        snd_pcm_sframes_t done = snd_pcm_writei(pcm_, frames, n);
        if (done < 0) {
            // Underrun after a UI stall, suspend, interrupted wait: recover and
            // go on; a device that keeps failing loses this buffer, not the UI.
            if (snd_pcm_recover(pcm_, static_cast<int>(done), 1) < 0 || ++failures > 8)
                return;
            continue;
        }
        frames += done;
        left -= static_cast<snd_pcm_uframes_t>(done);
    }
}
