// Section list, preview player and mute-section dialog.
#include "ui/mainwin.h"

void TMainForm::InitSectionPart() {}
void TMainForm::RefreshSectionList() {}
void TMainForm::SetupSectionColumns() {}
void TMainForm::UpdateUsage() {}
void TMainForm::UpdateSectionToolbar() {}
void TMainForm::OnSilenceSet() {}
void TMainForm::OnSectEditorHide() {}
void TMainForm::OnSectPlayRateSet(TSect*, int) {}
void TMainForm::StopPlayback() {}
void TMainForm::OnPlayDone() {}
