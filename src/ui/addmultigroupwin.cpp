#include "ui/addmultigroupwin.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "ui/mainwin.h"
#include "ui/uievents.h"

TAddMultiGroupForm* AddMultiGroupForm = nullptr;

TAddMultiGroupForm::TAddMultiGroupForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("AddMultiGroupForm");
    setFixedSize(326, 100);
    auto* grid = new QGridLayout(this);
    spinBegin = new QSpinBox(this);
    spinBegin->setObjectName("spinBegin");
    spinBegin->setRange(0, 254);
    spinEnd = new QSpinBox(this);
    spinEnd->setObjectName("spinEnd");
    spinEnd->setRange(0, 254);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    grid->addWidget(new QLabel("First Group "), 0, 0);
    grid->addWidget(spinBegin, 0, 1);
    grid->addWidget(btnOK, 0, 2);
    grid->addWidget(new QLabel("Last Group "), 1, 0);
    grid->addWidget(spinEnd, 1, 1);
    grid->addWidget(btnCancel, 1, 2);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        done(1);
        if (MainForm)
            PostUiMessage(MainForm, UM_MULTIGROUP_SET);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
}
