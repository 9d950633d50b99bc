// Play mode, chip body and key pattern.
#include "ui/mainwin.h"

void TMainForm::InitModePart() {}
void TMainForm::ApplyProjectOptions() {}
void TMainForm::OnPinIoDirChanged(TPinCfg*) {}
