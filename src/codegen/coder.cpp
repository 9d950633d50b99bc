#include "codegen/coder.h"

#include <initializer_list>

#include "codegen/coder_modeh1w.h"
#include "codegen/coder_modeh2w.h"
#include "codegen/coder_modeh3w.h"
#include "codegen/coder_modehpc.h"
#include "codegen/coder_modematrix.h"
#include "codegen/coder_modemp3.h"
#include "codegen/coder_modesbt.h"
#include "codegen/coder_modeskey.h"

namespace {

struct TCoderSlot {
    TPlayMode mode;
    TCoder* coder;
};

} // namespace

void InitModeCoders()
{
    const std::initializer_list<TCoderSlot> slots = {
        {pmKey, &CoderSKey},
        {pmH1W, &CoderH1W},
        {pmH2W, &CoderH2W},
        {pmH3W, &CoderH3W},
        {pmHPC, &CoderHPC},
        {pmMatrix, &CoderMatrix},
        {pmSBT, &CoderSBT},
        {pmMP3, &CoderMP3},
    };
    for (const TCoderSlot& slot : slots) {
        SetModeCoder(4, slot.mode, slot.coder);
        SetModeCoder(8, slot.mode, slot.coder);
    }
}

namespace {

// The tables hold only addresses, which exist before the objects are
// constructed, so the order of static initialisation does not matter.
struct TCoderTablesAtStart {
    TCoderTablesAtStart() { InitModeCoders(); }
} CoderTablesAtStart;

} // namespace
