#pragma once
// The configuration popup of the customer edition, opened by btnConfig:
// power-on play, the volume popup and the loop of the SBT and MP3 modes.
// Which of its boxes show follows the play mode.
#include <QDialog>

class QCheckBox;
class QPushButton;

class TCfgForm : public QDialog {
    Q_OBJECT
public:
    explicit TCfgForm(QWidget* parent = nullptr);

    // Ticked: trigger 0 gets its group 0 and the power-on popup opens beside
    // this one. Cleared: trigger 0 loses its groups. Acts only while the
    // popup is visible.
    void cxPowerOnPlayChange();
    // Opens or closes the volume popup; acts only while visible.
    void cxSetVolumeChange();
    void cxSbtLoopChange();

    QCheckBox* cxPowerOnPlay = nullptr;
    QCheckBox* cxSetVolume = nullptr;
    QCheckBox* cxSbtLoop = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void done(int result) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The point beside this popup at the height of a box, on the screen.
    QPoint BesideBox(const QWidget* box) const;
    void CloseChildren();
};

extern TCfgForm* CfgForm;
