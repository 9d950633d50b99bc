#include "ui/iocfgfrm.h"

TIoCfgFrame* IoCfgFrame = nullptr;

TIoCfgFrame::TIoCfgFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("IoCfgFrame");
}
