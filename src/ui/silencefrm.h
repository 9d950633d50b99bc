#pragma once
// The silence frame: asks for the length of a mute section and posts
// UM_SILENCE_SET to Target. The edition setup docks it into Panel_Silence and
// makes the main window its Target; its controls and behaviour are added with
// the section list.
#include <QFrame>
#include <QPointer>

class TSilenceFrame : public QFrame {
    Q_OBJECT
public:
    explicit TSilenceFrame(QWidget* parent = nullptr);

    // Silence length in ms, left here by the frame and by the mute-section dialog.
    int Length = 4;
    // The window UM_SILENCE_SET goes to.
    QPointer<QObject> Target;
};

extern TSilenceFrame* SilenceFrame;
