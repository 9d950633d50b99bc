#pragma once
// Wave-out through ALSA. One worker thread per open device feeds the queued
// buffers to the PCM, so the UI thread never blocks on the sound card; the
// buffers are refilled on the UI thread when their Done report arrives.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/waveout.h"

struct _snd_pcm;

class TWaveOutAlsa : public IWaveOutDevice {
public:
    // The PCM named by KL63_WAVEOUT_DEVICE, else "default" (which converts
    // any rate the card lacks).
    TWaveOutAlsa();
    explicit TWaveOutAlsa(std::string pcmName);
    ~TWaveOutAlsa() override;
    TWaveOutAlsa(const TWaveOutAlsa&) = delete;
    TWaveOutAlsa& operator=(const TWaveOutAlsa&) = delete;

    bool Open(uint32_t sampleRate, Callback callback) override;
    bool Write(int buffer, const uint8_t* data, size_t bytes) override;
    void Reset() override;
    bool Close() override;

    static std::string DefaultPcmName();
    const std::string& PcmName() const { return pcmName_; }

private:
    struct Item {
        int buffer = 0;
        std::vector<uint8_t> bytes;
    };

    void Run();
    // Plays one buffer; stops early when a reset or shutdown comes in.
    void Play(const Item& item, uint64_t resetGen);
    void PostEvent(TWaveOutEvent event, int buffer); // caller holds lock_

    std::string pcmName_;
    _snd_pcm* pcm_ = nullptr;
    Callback callback_;
    std::thread worker_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Item> queue_;      // written, not yet taken by the worker
    bool inFlight_ = false;       // the worker is playing a taken buffer
    int inFlightBuffer_ = 0;
    uint64_t resetGen_ = 0;       // bumped by Reset; a buffer taken before is not reported again
    bool dropPending_ = false;    // discard what the PCM still holds
    bool open_ = false;           // accepts buffers
    bool closing_ = false;        // Close accepted: drain, then report
    bool abort_ = false;          // destruction: stop now, report nothing
};
