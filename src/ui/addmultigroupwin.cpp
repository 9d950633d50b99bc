#include "ui/addmultigroupwin.h"

TAddMultiGroupForm* AddMultiGroupForm = nullptr;

TAddMultiGroupForm::TAddMultiGroupForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AddMultiGroupForm");
}
