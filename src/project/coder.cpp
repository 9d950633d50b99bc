#include "project/coder.h"

#include "project/awproject.h"

TCoder* CurrentCoder = nullptr;

namespace {

constexpr int kModeCount = 8;

// Plain arrays: zero before any constructor runs, so the generator's coders
// may register themselves during static initialisation.
TCoder* Coders4[kModeCount];
TCoder* Coders8[kModeCount];

bool IsCoderMode(TPlayMode mode)
{
    return mode >= 0 && mode < kModeCount;
}

} // namespace

TCoder::~TCoder()
{
    for (int i = 0; i < kModeCount; ++i) {
        if (Coders4[i] == this)
            Coders4[i] = nullptr;
        if (Coders8[i] == this)
            Coders8[i] = nullptr;
    }
    if (CurrentCoder == this)
        CurrentCoder = nullptr;
}

bool TCoder::PrepareForQxCode()
{
    OutputPinCount = 0;
    OutputMask = 0;
    OutputStates.clear();
    return true;
}

void SetModeCoder(TIoCount ioCount, TPlayMode mode, TCoder* coder)
{
    if (!IsCoderMode(mode))
        return;
    if (ioCount == 4)
        Coders4[mode] = coder;
    else if (ioCount == 8)
        Coders8[mode] = coder;
}

TCoder* GetModeCoder(TPlayMode mode)
{
    if (!IsCoderMode(mode))
        return nullptr;
    return Project.IoCount == 8 ? Coders8[mode] : Coders4[mode];
}
