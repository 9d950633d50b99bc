#include "ui/silencefrm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/utilities.h"
#include "ui/uievents.h"

TSilenceFrame* SilenceFrame = nullptr;

TSilenceFrame::TSilenceFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("SilenceFrame");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    Label1 = new QLabel("Silence Time ( 4 ms ~ 240 s )");
    Label1->setObjectName("Label1");
    column->addWidget(Label1);
    auto* row = new QHBoxLayout;
    edMS = new QLineEdit("4");
    edMS->setObjectName("edMS");
    edMS->setMaxLength(6);
    edMS->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edMS));
    Label2 = new QLabel("ms");
    Label2->setObjectName("Label2");
    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    row->addWidget(edMS, 1);
    row->addWidget(Label2);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    column->addLayout(row);

    CloseTimer = new QTimer(this);
    CloseTimer->setObjectName("CloseTimer");
    CloseTimer->setInterval(200);
    CloseTimer->setSingleShot(false);

    connect(btnOK, &QPushButton::clicked, this, &TSilenceFrame::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TSilenceFrame::btnCancelClick);
    connect(edMS, &QLineEdit::textChanged, this, &TSilenceFrame::edMSChange);
    // Enter in the length field is OK.
    connect(edMS, &QLineEdit::returnPressed, btnOK, &QPushButton::click);
    connect(CloseTimer, &QTimer::timeout, this, &TSilenceFrame::CloseTimerTimer);
    edMS->installEventFilter(this);
}

bool TSilenceFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edMS && event->type() == QEvent::FocusOut)
        edMSExit();
    return QFrame::eventFilter(watched, event);
}

void TSilenceFrame::edMSChange()
{
    if (StrToIntAuto(edMS->text().trimmed().toStdString()) > MaxLength)
        edMS->setText(QString::number(MaxLength));
}

// Whatever takes the focus, the popup goes a moment later; OK and Cancel
// do their work before that.
void TSilenceFrame::edMSExit()
{
    // Hiding the popup takes the focus from the field as well; that needs no
    // second close.
    if (edMS->isVisible())
        CloseTimer->start();
}

void TSilenceFrame::CloseTimerTimer()
{
    CloseTimer->stop();
    HideParentPanel();
}

void TSilenceFrame::HideParentPanel()
{
    if (parentWidget())
        parentWidget()->hide();
}

void TSilenceFrame::btnOKClick()
{
    const int value = StrToIntAuto(edMS->text().trimmed().toStdString());
    Length = std::clamp(value, MinLength, MaxLength);
    if (parentWidget()) {
        HideParentPanel();
        if (Target)
            PostUiMessage(Target, UM_SILENCE_SET);
    }
}

void TSilenceFrame::btnCancelClick() { HideParentPanel(); }
