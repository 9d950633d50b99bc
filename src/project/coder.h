#pragma once
// What the project model needs of the source generator: the coder of each
// play mode with its option block and the output-pin bookkeeping that the
// steps read. The mode coders themselves belong to the generator, which sits
// above the project model; they derive from TCoder and hand their objects to
// SetModeCoder, so that callers here reach them only through GetModeCoder and
// CurrentCoder.
#include <cstdint>
#include <vector>

#include "base/ansistr.h"
#include "project/header.h"

// The project options a coder carries. The project file keeps them under the
// node "Options" (keys in brackets); a fresh block holds the values that a
// file without the key gives.
struct TQxOptions {
    int32_t DebounceTime = 16; // key debounce in ms ("DebounceTime")
    int32_t SbtLoop = 0;       // ("SBT.Loop")
    int32_t ExtAmp = 0;        // external amplifier ("ExtAMP")
    AnsiString AmpVolume;      // amplifier volume text ("AmpVolume")
    AnsiString Lvr = "2.0V";   // low-voltage reset text ("LVR")
    int32_t VolLevels = 16;    // ("Vol.Levels")
    int32_t VolDefault = 16;   // power-on volume in levels ("Vol.Default")
    int32_t VolWarp = 0;       // ("Vol.Warp")
    int32_t Pop = 0;           // power-on play ("POP")
    int32_t PopLoop = 0;       // power-on play loops ("POP.Loop")
};

class TCoder {
public:
    virtual ~TCoder();
    TCoder(const TCoder&) = delete;
    TCoder& operator=(const TCoder&) = delete;

    // The options of this mode; a play-mode change switches to another
    // coder's block.
    TQxOptions Options;

    // Output pins whose states the generated code switches; step lines carry
    // an output-state prefix only while this is above 0.
    int32_t OutputPinCount = 0;
    // Bit (port * 8 + bit) of every such pin; steps keep only these bits of
    // their output-enable word.
    uint32_t OutputMask = 0;
    // The distinct masked output words of all steps in order of first use.
    std::vector<uint32_t> OutputStates;

    // Runs on the current coder before the source is written. This part
    // clears the output bookkeeping; each mode's override calls it first and
    // then counts its pins and collects the output states.
    virtual bool PrepareForQxCode();

protected:
    TCoder() = default;
};

// Puts a coder into the table of the given IO count (4 or 8) for a play mode
// 0 to 7; other arguments are ignored. A coder leaves the tables (and
// CurrentCoder) by itself when it is destroyed.
void SetModeCoder(TIoCount ioCount, TPlayMode mode, TCoder* coder);

// The coder of a play mode 0 to 7 from the table of Project.IoCount (the
// 8-IO table when it is 8, the 4-IO table otherwise); null for any other
// mode or while no coder is registered for it.
TCoder* GetModeCoder(TPlayMode mode);

// The coder of the current play mode; null until a play mode is applied.
extern TCoder* CurrentCoder;
