#pragma once
// The silence frame: asks for the length of a mute section and posts
// UM_SILENCE_SET to Target. The edition setup docks it into Panel_Silence and
// makes the main window its Target.
#include <QFrame>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TSilenceFrame : public QFrame {
    Q_OBJECT
public:
    explicit TSilenceFrame(QWidget* parent = nullptr);

    // Silence length in ms, left here by the frame and by the mute-section dialog.
    int Length = 4;
    // The window UM_SILENCE_SET goes to.
    QPointer<QObject> Target;

    QLabel* Label1 = nullptr;
    QLineEdit* edMS = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* CloseTimer = nullptr;

    // The accepted range of a silence in ms.
    static constexpr int MinLength = 4;
    static constexpr int MaxLength = 240000;

    void btnOKClick();
    void btnCancelClick();
    void edMSChange();
    void edMSExit();
    void CloseTimerTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HideParentPanel();
};

extern TSilenceFrame* SilenceFrame;
