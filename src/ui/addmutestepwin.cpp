#include "ui/addmutestepwin.h"

TAddMuteStepForm* AddMuteStepForm = nullptr;

TAddMuteStepForm::TAddMuteStepForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AddMuteStepForm");
}
