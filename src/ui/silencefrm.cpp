#include "ui/silencefrm.h"

TSilenceFrame* SilenceFrame = nullptr;

TSilenceFrame::TSilenceFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("SilenceFrame");
}
