#include "ui/swfrm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "base/utilities.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/uievents.h"

TSwFrame* SwFrame = nullptr;

namespace {

QString WithoutBlanks(QString s)
{
    s.remove(' ');
    return s;
}

} // namespace

TSwFrame::TSwFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("SwFrame");
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    txSW = new QLabel("Group255", this);
    txSW->setObjectName("txSW");
    edSwIdx = new QLineEdit(this);
    edSwIdx->setObjectName("edSwIdx");
    edSwIdx->setMaxLength(3);
    edSwIdx->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), edSwIdx));
    edSwIdx->setFixedWidth(48);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    row->addWidget(txSW);
    row->addWidget(edSwIdx);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    adjustSize();
    hide();
    connect(edSwIdx, &QLineEdit::textChanged, this,
            [this](const QString& text) { txSW->setText("Group" + WithoutBlanks(text)); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(edSwIdx, &QLineEdit::returnPressed, this, [this] { btnOKClick(); });
}

void TSwFrame::LoadGroupIndex(TGroupQ7*)
{
    if (CurrentTrigger)
        edSwIdx->setText(QString::number(CurrentTrigger->NextGroupNumber()));
}

void TSwFrame::btnOKClick()
{
    const QString text = WithoutBlanks(edSwIdx->text());
    GroupIndex = text.isEmpty() ? -1 : StrToIntAuto(text.toStdString());
    hide();
    if (parentWidget())
        PostUiMessage(parentWidget(), UM_GROUP_INDEX_SET);
}

void TSwFrame::btnCancelClick() { hide(); }
