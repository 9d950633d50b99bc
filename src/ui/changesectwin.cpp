#include "ui/changesectwin.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "base/appnames.h"
#include "base/regsettings.h"

TChangeSectForm* ChangeSectForm = nullptr;

TChangeSectForm::TChangeSectForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ChangeSectForm");
    setWindowTitle("Replace Section ");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto* column = new QVBoxLayout(this);
    Panel_Top = new QLabel("Section Replacement");
    Panel_Top->setObjectName("Panel_Top");
    QFont f = Panel_Top->font();
    f.setBold(true);
    Panel_Top->setFont(f);
    column->addWidget(Panel_Top);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Section "), 0, 0);
    edOld = new QLineEdit;
    edOld->setObjectName("edOld");
    edOld->setReadOnly(true);
    // The info-tip background of a read-only field.
    edOld->setStyleSheet("QLineEdit#edOld { background: palette(tooltip-base); }");
    grid->addWidget(edOld, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Replace With "), 1, 0);
    edNew = new QLineEdit;
    edNew->setObjectName("edNew");
    grid->addWidget(edNew, 1, 1);
    btnOpen = new QToolButton;
    btnOpen->setObjectName("btnOpen");
    btnOpen->setToolTip("loat the new file");
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    grid->addWidget(btnOpen, 1, 2);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    resize(520, 170);

    OpenDlg.Filter = "wave files |*.wav";
    OpenDlg.Title = "select the new file";

    connect(btnOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(btnOpen, &QToolButton::clicked, this, &TChangeSectForm::btnOpenClick);
    connect(edNew, &QLineEdit::textChanged, this, &TChangeSectForm::edNewChange);
}

void TChangeSectForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    edNewChange();
    // The new path is what the user came to type.
    edNew->setFocus(Qt::OtherFocusReason);
}

void TChangeSectForm::edNewChange()
{
    const QString oldText = edOld->text().trimmed();
    const QString newText = edNew->text().trimmed();
    const bool usable = !newText.isEmpty() && QFileInfo(newText).isFile() && newText != oldText;
    QPalette p = edNew->palette();
    p.setColor(QPalette::Text, usable ? Qt::black : Qt::red);
    edNew->setPalette(p);
    btnOK->setEnabled(usable);
}

void TChangeSectForm::btnOpenClick()
{
    TFileDialogSpec spec = OpenDlg;
    spec.InitialDir = RegReadAppString(AppTitle, "WavePath", "");
    if (spec.InitialDir.empty())
        spec.InitialDir = AppDir;
    const std::vector<UnicodeString> files = UiSeams().Files->OpenFiles(this, spec);
    if (files.empty())
        return;
    const std::filesystem::path chosen = std::filesystem::absolute(files.front());
    RegWriteAppString(AppTitle, "WavePath", chosen.parent_path().string() + "/");
    edNew->setText(QString::fromStdString(chosen.string()));
}
