#include "ui/errormsgwin.h"

TErrorForm* ErrorForm = nullptr;

TErrorForm::TErrorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ErrorForm");
}
