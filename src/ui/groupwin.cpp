#include "ui/groupwin.h"

TGroupForm* GroupForm = nullptr;

TGroupForm::TGroupForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("GroupForm");
}
