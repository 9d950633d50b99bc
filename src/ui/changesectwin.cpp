#include "ui/changesectwin.h"

TChangeSectForm* ChangeSectForm = nullptr;

TChangeSectForm::TChangeSectForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ChangeSectForm");
    setWindowTitle("Replace Section ");
}
