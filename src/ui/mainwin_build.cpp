// Build command and compile wait.
#include "ui/mainwin.h"

void TMainForm::InitBuildPart() {}
