#include "ui/optionfrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "project/group.h"
#include "project/header.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/mainwin.h"
#include "ui/uievents.h"
#include "ui/volwin.h"

TOptionFrame* OptionFrame = nullptr;

namespace {

template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

TOptionFrame::TOptionFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("OptionFrame");
    resize(451, 304);
    auto* row = new QHBoxLayout(this);
    auto* left = new QWidget(this);
    auto* grid = new QGridLayout(left);
    row->addWidget(left, 1);

    grid->addWidget(new QLabel("PWM Volume"), 0, 0);
    cbVolume = Named(new QComboBox, "cbVolume");
    cbVolume->addItems({"Low", "Middle", "High"});
    cbVolume->setCurrentIndex(1);
    grid->addWidget(cbVolume, 0, 1);

    lbDebounce = Named(new QLabel("Debounce Time"), "lbDebounce");
    grid->addWidget(lbDebounce, 1, 0);
    spinDebounce = Named(new QSpinBox, "spinDebounce");
    spinDebounce->setRange(0, 170);
    spinDebounce->setSuffix(" ms");
    spinDebounce->setValue(16);
    grid->addWidget(spinDebounce, 1, 1);

    grid->addWidget(new QLabel("Low Voltage Reset "), 2, 0);
    cbLVR = Named(new QComboBox, "cbLVR");
    cbLVR->addItems({"2.0 V", "2.5 V", "Off"});
    cbLVR->setCurrentIndex(2);
    grid->addWidget(cbLVR, 2, 1);

    auto* volume = Named(new QGroupBox(" Volume Control "), "gbVolume");
    auto* vgrid = new QGridLayout(volume);
    vgrid->addWidget(new QLabel("Levels"), 0, 0);
    cbLevels = Named(new QComboBox, "cbLevels");
    cbLevels->addItems({"16", "8", "4"});
    vgrid->addWidget(cbLevels, 0, 1);
    vgrid->addWidget(new QLabel("Default"), 1, 0);
    cbDefault = Named(new QComboBox, "cbDefault");
    vgrid->addWidget(cbDefault, 1, 1);
    cxVolWarp = Named(new QCheckBox("Warp"), "cxVolWarp");
    vgrid->addWidget(cxVolWarp, 2, 0, 1, 2);
    grid->addWidget(volume, 3, 0, 1, 2);

    cxPowerOnPlay = Named(new QCheckBox("Power On Play"), "cxPowerOnPlay");
    grid->addWidget(cxPowerOnPlay, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);

    auto* right = Named(new QWidget(this), "Panel_Right");
    auto* rcol = new QVBoxLayout(right);
    btnCloseGlyph = Named(new QToolButton, "btnCloseGlyph");
    btnCloseGlyph->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    btnCloseGlyph->setAutoRaise(true);
    rcol->addWidget(btnCloseGlyph, 0, Qt::AlignRight);
    rcol->addStretch(1);
    btnCloseOptionFrm = Named(new QPushButton("Close"), "btnCloseOptionFrm");
    rcol->addWidget(btnCloseOptionFrm);
    row->addWidget(right);

    SetVolumeLists(cbLevels, cbDefault, 16, 16);
    connect(cbLevels, &QComboBox::activated, this, [this] { cbLevelsChange(); });
    connect(cxPowerOnPlay, &QCheckBox::toggled, this, [this] { cxPowerOnPlayChange(); });
    connect(btnCloseOptionFrm, &QPushButton::clicked, this, [this] { DoClose(); });
    connect(btnCloseGlyph, &QToolButton::clicked, this, [this] { DoClose(); });
}

void TOptionFrame::UpdateForMode()
{
    const bool host = PlayMode >= pmH1W && PlayMode <= pmHPC;
    const bool keyed = PlayMode == pmMatrix || PlayMode == pmSBT || PlayMode == pmMP3;
    if (host) {
        {
            const QSignalBlocker block(cxVolWarp);
            cxVolWarp->setChecked(false);
        }
        {
            const QSignalBlocker block(cbLevels);
            cbLevels->setCurrentIndex(0);
        }
        {
            const QSignalBlocker block(spinDebounce);
            spinDebounce->setValue(0);
        }
    } else if (keyed) {
        if (spinDebounce->value() == 0) {
            const QSignalBlocker block(spinDebounce);
            spinDebounce->setValue(20);
        }
    } else {
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(cxVolWarp), static_cast<QWidget*>(cbLevels),
                       static_cast<QWidget*>(spinDebounce), static_cast<QWidget*>(lbDebounce)})
        w->setEnabled(keyed);
}

void TOptionFrame::SetVolume(int levels, int defaultLevel) { SetVolumeLists(cbLevels, cbDefault, levels, defaultLevel); }

void TOptionFrame::DoClose()
{
    if (OnClose)
        OnClose();
}

void TOptionFrame::cbLevelsChange() { FillDefaultLevels(cbDefault, LevelOf(cbLevels, 16)); }

void TOptionFrame::cxPowerOnPlayChange()
{
    TTrigger* powerOn = TriggerTab.GetTrigger(0);
    if (cxPowerOnPlay->isChecked()) {
        if (powerOn)
            CurrentGroup = powerOn->GetOrAddGroup(0);
        if (MainForm)
            PostUiMessage(MainForm, UM_OPTIONS_CHANGED);
    } else {
        if (powerOn)
            powerOn->ClearGroups();
        if (MainForm)
            PostUiMessage(MainForm, UM_POWERON_CLEARED);
    }
}
