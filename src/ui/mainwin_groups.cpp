// Group and step editor, project options and their popups.
#include "ui/mainwin.h"

void TMainForm::InitGroupPart() {}
void TMainForm::OnGroupIndexSet() {}
void TMainForm::RefreshGroupList() {}
void TMainForm::OnPowerOnCleared() {}
void TMainForm::OnMultiGroupSet() {}
void TMainForm::OnGroupEditorHide() {}
void TMainForm::OnTriggerChanged(int) {}
void TMainForm::OnTablesChanged() {}
void TMainForm::RefreshGroupsAndSteps(TPinCfg*)
{
    RefreshGroupList();
    RefreshStepList();
    UpdateGroupToolbar();
    UpdateStepToolbar();
}
void TMainForm::RefreshStepList() {}
void TMainForm::UpdateGroupToolbar() {}
void TMainForm::UpdateStepToolbar() {}
void TMainForm::ShowProjectOptions() {}
void TMainForm::CollectProjectOptions() {}
