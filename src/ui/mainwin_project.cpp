// Project commands, recent files, load errors, list columns and About.
#include "ui/mainwin.h"

void TMainForm::InitProjectPart() {}
bool TMainForm::OpenProject(const UnicodeString&) { return false; }
void TMainForm::CreateReopenMan() {}
void TMainForm::ReleaseReopenMan() {}
void TMainForm::LoadColumnWidths(QTreeWidget*) {}
void TMainForm::AutoColumnWidths(QTreeWidget*) {}
void TMainForm::FitColumnsToText(QTreeWidget*) {}
