#include "ui/cfgwin.h"

TCfgForm* CfgForm = nullptr;

TCfgForm::TCfgForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("CfgForm");
}
