#pragma once
// The preview player: plays signed 16-bit mono samples through wave-out with
// two alternating buffers that a caller routine fills. One player per
// process, driven entirely on the UI thread by the device's reports, which
// reach the caller's window callback; the window hands each one back to
// PlayWave16OnWaveMessage.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/waveout.h"

// One report of the device, as the window receives it.
struct TWaveMessage {
    TWaveOutEvent Msg = TWaveOutEvent::Open;
    int Buffer = 0;        // Done: the buffer that finished
    uint64_t Stream = 0;   // which opened device sent it
    int Result = 0;        // set to 1 once handled
};

// Receives every report of the device (on the UI thread).
using TPlayWave16Window = std::function<void(TWaveMessage& msg)>;
// Fills one whole buffer (silence after the end of its source) and sets the
// stop flag when nothing is left to play after this buffer.
using TPlayWave16Fill = std::function<void(uint8_t* buffer, bool& stop)>;

// Opens the wave-out device for mono 16-bit samples at the rate with two
// buffers of bufferBytes each; playback starts when the Open report is
// handled. On failure: the warning beep, false, nothing kept. A device still
// closing from an earlier play is closed at once; its late reports are
// ignored.
bool PlayWave16Open(TPlayWave16Window window, uint32_t sampleRate, size_t bufferBytes, TPlayWave16Fill fill);
// Handles one report; true when the player is idle afterwards (the end of
// the current item for the caller).
bool PlayWave16OnWaveMessage(TWaveMessage& msg);
// Gives back the queued buffers and closes the device; the Close report that
// follows makes the player idle.
void PlayWave16Stop();
// True from a successful open until its Close report has been handled.
bool PlayWave16IsPlaying();
