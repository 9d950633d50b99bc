#include "ui/volwin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "base/utilities.h"

TVolumeForm* VolumeForm = nullptr;

namespace {

QString Trimmed(const QString& s)
{
    QString out = s;
    out.remove(' ');
    return out;
}

} // namespace

void FillDefaultLevels(QComboBox* defaults, int n)
{
    const QSignalBlocker block(defaults);
    defaults->clear();
    for (int i = n; i >= 1; --i)
        defaults->addItem(QString::number(i));
    defaults->setCurrentIndex(defaults->count() > 0 ? 0 : -1);
}

void SetVolumeLists(QComboBox* levels, QComboBox* defaults, int levelCount, int defaultLevel)
{
    int index = levels->findText(QString::number(levelCount));
    if (index < 0) {
        levelCount = 16;
        defaultLevel = 16;
        index = levels->findText("16");
    }
    {
        const QSignalBlocker block(levels);
        levels->setCurrentIndex(index);
    }
    FillDefaultLevels(defaults, levelCount);
    const int d = defaults->findText(QString::number(defaultLevel));
    // A level outside the scale shows the highest one rather than nothing.
    const QSignalBlocker block(defaults);
    defaults->setCurrentIndex(d >= 0 ? d : 0);
}

int LevelOf(const QComboBox* combo, int fallback)
{
    const QString text = Trimmed(combo->currentText());
    if (text.isEmpty())
        return fallback;
    const int n = StrToIntAuto(text.toStdString());
    return n > 0 ? n : fallback;
}

TVolumeForm::TVolumeForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("VolumeForm");
    resize(171, 127);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    cbLevels = new QComboBox(this);
    cbLevels->setObjectName("cbLevels");
    cbLevels->addItems({"16", "8", "4"});
    cbDefault = new QComboBox(this);
    cbDefault->setObjectName("cbDefault");
    cxVolWarp = new QCheckBox("Volume Warp", this);
    cxVolWarp->setObjectName("cxVolWarp");
    btnClose = new QPushButton("Set", this);
    btnClose->setObjectName("btnClose");
    grid->addWidget(new QLabel("Volume  Levels"), 0, 0);
    grid->addWidget(cbLevels, 0, 1);
    grid->addWidget(new QLabel("Volume  Default"), 1, 0);
    grid->addWidget(cbDefault, 1, 1);
    grid->addWidget(cxVolWarp, 2, 0, 1, 2);
    grid->addWidget(btnClose, 3, 1);
    SetVolume(16, 16);
    connect(cbLevels, &QComboBox::activated, this, [this] { cbLevelsChange(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TVolumeForm::SetVolume(int levels, int defaultLevel) { SetVolumeLists(cbLevels, cbDefault, levels, defaultLevel); }

void TVolumeForm::cbLevelsChange() { FillDefaultLevels(cbDefault, LevelOf(cbLevels, 16)); }
