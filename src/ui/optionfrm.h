#pragma once
// The options frame of the Brisk edition: every project option on one frame
// that replaces the page control while it is open. Closing it calls OnClose
// (the main window's CloseOptionFrame).
#include <QFrame>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

class TOptionFrame : public QFrame {
    Q_OBJECT
public:
    explicit TOptionFrame(QWidget* parent = nullptr);

    // Host modes take no debounce, volume levels or warp: those controls go
    // to 0, 16 and off and are disabled. Matrix, SBT and MP3 enable them (a
    // debounce of 0 becomes 20); other modes leave them alone.
    void UpdateForMode();
    void SetVolume(int levels, int defaultLevel);
    void DoClose();
    void cbLevelsChange();
    // Ticked: trigger 0 gets its group 0; cleared: it loses its groups.
    void cxPowerOnPlayChange();

    std::function<void()> OnClose;

    QSpinBox* spinDebounce = nullptr;
    QLabel* lbDebounce = nullptr;
    QComboBox* cbLevels = nullptr;
    QComboBox* cbDefault = nullptr;
    QCheckBox* cxVolWarp = nullptr;
    QCheckBox* cxPowerOnPlay = nullptr;
    QComboBox* cbVolume = nullptr;
    QComboBox* cbLVR = nullptr;
    QPushButton* btnCloseOptionFrm = nullptr;
    QToolButton* btnCloseGlyph = nullptr;
};

extern TOptionFrame* OptionFrame;
