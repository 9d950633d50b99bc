#include "ui/poweronwin.h"

TPowerOnForm* PowerOnForm = nullptr;

TPowerOnForm::TPowerOnForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("PowerOnForm");
}
