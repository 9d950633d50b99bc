#include "ui/swfrm.h"

TSwFrame* SwFrame = nullptr;

TSwFrame::TSwFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("SwFrame");
}
