#include "ui/optionfrm.h"

TOptionFrame* OptionFrame = nullptr;

TOptionFrame::TOptionFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("OptionFrame");
}

void TOptionFrame::UpdateForMode() {}

void TOptionFrame::SetVolume(int, int) {}
