#include "project/modeview.h"

namespace {

// A plain function pointer: zero before any constructor runs, so the
// provider may be installed during static initialisation.
TModeViewProvider Provider = nullptr;

} // namespace

void SetModeViewProvider(TModeViewProvider provider) { Provider = provider; }

TModeView* GetCurrentModeView() { return Provider ? Provider() : nullptr; }
