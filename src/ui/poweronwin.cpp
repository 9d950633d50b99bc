#include "ui/poweronwin.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/mainwin.h"
#include "ui/uievents.h"

TPowerOnForm* PowerOnForm = nullptr;

TPowerOnForm::TPowerOnForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("PowerOnForm");
    resize(108, 92);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    cxOnce = new QCheckBox("Run Once", this);
    cxOnce->setObjectName("cxOnce");
    cxOnce->setChecked(true);
    cxLoop = new QCheckBox("Loop", this);
    cxLoop->setObjectName("cxLoop");
    btnClose = new QPushButton("Set", this);
    btnClose->setObjectName("btnClose");
    column->addWidget(cxOnce);
    column->addWidget(cxLoop);
    column->addWidget(btnClose);
    connect(cxOnce, &QCheckBox::toggled, this, [this] { PairChanged(cxOnce, onceTag_, cxLoop, loopTag_); });
    connect(cxLoop, &QCheckBox::toggled, this, [this] { PairChanged(cxLoop, loopTag_, cxOnce, onceTag_); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TPowerOnForm::PairChanged(QCheckBox* changed, int& changedTag, QCheckBox* other, int& otherTag)
{
    if (changedTag != 0)
        return;
    {
        const TTagGuard guard(otherTag);
        other->setChecked(!changed->isChecked());
    }
    if (MainForm)
        PostUiMessage(MainForm, UM_OPTIONS_CHANGED);
}
