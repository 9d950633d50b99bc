#include "ui/cfgwin.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "project/group.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/mainwin.h"
#include "ui/poweronwin.h"
#include "ui/uievents.h"
#include "ui/volwin.h"

TCfgForm* CfgForm = nullptr;

TCfgForm::TCfgForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("CfgForm");
    resize(152, 123);
    auto* flow = new QVBoxLayout(this);
    flow->setContentsMargins(8, 8, 8, 8);
    cxPowerOnPlay = new QCheckBox("Power On Play", this);
    cxPowerOnPlay->setObjectName("cxPowerOnPlay");
    cxSetVolume = new QCheckBox("Set Volume", this);
    cxSetVolume->setObjectName("cxSetVolume");
    cxSbtLoop = new QCheckBox("SBT Loop", this);
    cxSbtLoop->setObjectName("cxSbtLoop");
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    flow->addWidget(cxPowerOnPlay);
    flow->addWidget(cxSetVolume);
    flow->addWidget(cxSbtLoop);
    flow->addWidget(btnClose);
    connect(cxPowerOnPlay, &QCheckBox::toggled, this, [this] { cxPowerOnPlayChange(); });
    connect(cxSetVolume, &QCheckBox::toggled, this, [this] { cxSetVolumeChange(); });
    connect(cxSbtLoop, &QCheckBox::toggled, this, [this] { cxSbtLoopChange(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

QPoint TCfgForm::BesideBox(const QWidget* box) const { return mapToGlobal(QPoint(width() + 2, box->y())); }

void TCfgForm::cxPowerOnPlayChange()
{
    if (!isVisible())
        return;
    TTrigger* powerOn = TriggerTab.GetTrigger(0);
    if (cxPowerOnPlay->isChecked()) {
        if (powerOn)
            CurrentGroup = powerOn->GetOrAddGroup(0);
        if (MainForm)
            PostUiMessage(MainForm, UM_OPTIONS_CHANGED);
        if (PowerOnForm) {
            PowerOnForm->move(BesideBox(cxPowerOnPlay));
            PowerOnForm->show();
        }
    } else {
        if (powerOn)
            powerOn->ClearGroups();
        if (PowerOnForm)
            PowerOnForm->close();
        if (MainForm)
            PostUiMessage(MainForm, UM_POWERON_CLEARED);
    }
}

void TCfgForm::cxSetVolumeChange()
{
    if (!isVisible() || !VolumeForm)
        return;
    if (cxSetVolume->isChecked()) {
        VolumeForm->move(BesideBox(cxSetVolume));
        VolumeForm->show();
    } else {
        VolumeForm->close();
    }
}

void TCfgForm::cxSbtLoopChange()
{
    if (MainForm)
        PostUiMessage(MainForm, UM_OPTIONS_CHANGED);
}

void TCfgForm::CloseChildren()
{
    if (VolumeForm)
        VolumeForm->close();
    if (PowerOnForm)
        PowerOnForm->close();
}

void TCfgForm::done(int result)
{
    CloseChildren();
    QDialog::done(result);
}

void TCfgForm::hideEvent(QHideEvent* event)
{
    CloseChildren();
    QDialog::hideEvent(event);
}
