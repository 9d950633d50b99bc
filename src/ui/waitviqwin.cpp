#include "ui/waitviqwin.h"

TWaitViqForm* WaitViqForm = nullptr;

TWaitViqForm::TWaitViqForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("WaitViqForm");
}
