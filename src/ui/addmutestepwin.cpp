#include "ui/addmutestepwin.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/mainwin.h"
#include "ui/silencefrm.h"
#include "ui/uievents.h"

TAddMuteStepForm* AddMuteStepForm = nullptr;

TAddMuteStepForm::TAddMuteStepForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AddMuteStepForm");
    setWindowTitle("Add Mute Section");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(403, 200);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 4);

    auto* row1 = new QHBoxLayout;
    Label1 = new QLabel("Mute Duration : ");
    Label1->setObjectName("Label1");
    txMute = new QLabel(" ");
    txMute->setObjectName("txMute");
    row1->addWidget(Label1);
    row1->addWidget(txMute, 1);
    Label2 = new QLabel("Mute Scope : ");
    Label2->setObjectName("Label2");
    cbScope = new QComboBox;
    cbScope->setObjectName("cbScope");
    cbScope->addItems({"100 ms", "    1 sec", "  50 sec", "100 sec", "240 sec"});
    row1->addWidget(Label2);
    row1->addWidget(cbScope);
    body->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    TrackBar = new QSlider(Qt::Horizontal);
    TrackBar->setObjectName("TrackBar");
    TrackBar->setRange(4, 240000);
    TrackBar->setValue(4);
    TrackBar->setTickPosition(QSlider::TicksBothSides);
    SpinBtn = new QWidget;
    SpinBtn->setObjectName("SpinBtn");
    auto* spin = new QVBoxLayout(SpinBtn);
    spin->setContentsMargins(0, 0, 0, 0);
    spin->setSpacing(0);
    SpinBtnUp = new QToolButton;
    SpinBtnUp->setObjectName("SpinBtnUp");
    SpinBtnUp->setArrowType(Qt::UpArrow);
    SpinBtnDown = new QToolButton;
    SpinBtnDown->setObjectName("SpinBtnDown");
    SpinBtnDown->setArrowType(Qt::DownArrow);
    spin->addWidget(SpinBtnUp);
    spin->addWidget(SpinBtnDown);
    row2->addWidget(TrackBar, 1);
    row2->addWidget(SpinBtn);
    body->addLayout(row2);
    column->addLayout(body, 1);

    auto* bottom = new QFrame;
    bottom->setObjectName("Panel_Bottom");
    bottom->setFixedHeight(71);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->addStretch(1);
    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    column->addWidget(bottom);

    connect(cbScope, &QComboBox::activated, this, &TAddMuteStepForm::cbScopeChange);
    connect(TrackBar, &QSlider::valueChanged, this, &TAddMuteStepForm::TrackBarChange);
    connect(SpinBtnUp, &QToolButton::clicked, this, &TAddMuteStepForm::SpinBtnUpClick);
    connect(SpinBtnDown, &QToolButton::clicked, this, &TAddMuteStepForm::SpinBtnDownClick);
    connect(btnOK, &QPushButton::clicked, this, &TAddMuteStepForm::btnOKClick);
    // Esc and Cancel close without posting anything.
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    FormCreate();
}

void TAddMuteStepForm::FormCreate() { cbScope->setCurrentIndex(0); }

void TAddMuteStepForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TAddMuteStepForm::FormShow()
{
    cbScopeChange();
    TrackBarChange();
}

void TAddMuteStepForm::cbScopeChange()
{
    const int index = cbScope->currentIndex();
    if (index < 0 || index >= 5)
        return;
    // Lowering the maximum lowers a position above it as well.
    TrackBar->setMaximum(ScopeMax[index]);
    TrackBar->setTickInterval(ScopeMax[index] / 10);
}

void TAddMuteStepForm::TrackBarChange()
{
    const int ms = TrackBar->value();
    txMute->setText(ms < 1000 ? QString::asprintf("%d ms", ms) : QString::asprintf("%.3f s", ms * 0.001));
}

void TAddMuteStepForm::SpinBtnUpClick() { TrackBar->setValue(TrackBar->value() + 1); }

void TAddMuteStepForm::SpinBtnDownClick() { TrackBar->setValue(TrackBar->value() - 1); }

void TAddMuteStepForm::btnOKClick()
{
    if (SilenceFrame)
        SilenceFrame->Length = TrackBar->value();
    if (MainForm)
        PostUiMessage(MainForm, UM_SILENCE_SET);
    done(1);
}
