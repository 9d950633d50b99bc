#include "ui/volwin.h"

TVolumeForm* VolumeForm = nullptr;

TVolumeForm::TVolumeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("VolumeForm");
}
