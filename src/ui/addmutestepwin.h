#pragma once
// The mute-section dialog: a silence length picked on a track bar within a
// chosen scope. OK leaves the length in the silence frame and posts
// UM_SILENCE_SET to the main window; scope and position stay for the next
// opening.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

class TAddMuteStepForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddMuteStepForm(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* txMute = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cbScope = nullptr;
    QSlider* TrackBar = nullptr;
    QWidget* SpinBtn = nullptr;
    QToolButton* SpinBtnUp = nullptr;
    QToolButton* SpinBtnDown = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The track bar's maximum of each scope item, in ms.
    static constexpr int ScopeMax[5] = {100, 1000, 50000, 100000, 240000};

    void FormCreate();
    void FormShow();
    void cbScopeChange();
    void TrackBarChange();
    void SpinBtnUpClick();
    void SpinBtnDownClick();
    void btnOKClick();

    // Esc closes with the Cancel result, 2.
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent* event) override;
};

extern TAddMuteStepForm* AddMuteStepForm;
