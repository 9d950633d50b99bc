#pragma once
// The volume popup of the customer edition: the volume levels, the power-on
// level and the volume warp. The configuration popup opens it beside itself.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

class TVolumeForm : public QDialog {
    Q_OBJECT
public:
    explicit TVolumeForm(QWidget* parent = nullptr);

    // Selects the levels item, refills the default list from levels down to
    // 1 and selects the default level.
    void SetVolume(int levels, int defaultLevel);
    // The user chose another level count.
    void cbLevelsChange();

    QComboBox* cbLevels = nullptr;
    QComboBox* cbDefault = nullptr;
    QCheckBox* cxVolWarp = nullptr;
    QPushButton* btnClose = nullptr;
};

extern TVolumeForm* VolumeForm;

// Shared by the volume popup and the options frame. The level lists hold only
// "16", "8" and "4": any other count (from a damaged or foreign project file)
// is shown as 16 levels with level 16, so the lists never stand empty and
// their texts always convert.
void SetVolumeLists(QComboBox* levels, QComboBox* defaults, int levelCount, int defaultLevel);
// Fills the default list with n, n - 1, ... 1 and selects n.
void FillDefaultLevels(QComboBox* defaults, int n);
// The number a level list shows; `fallback` when it shows none.
int LevelOf(const QComboBox* combo, int fallback);
