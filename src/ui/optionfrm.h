#pragma once
// The options frame of the Brisk edition: replaces the page control while it
// is open. Its controls and behaviour are added with the project options;
// closing it calls OnClose (the main window's CloseOptionFrame).
#include <QFrame>
#include <functional>

class TOptionFrame : public QFrame {
    Q_OBJECT
public:
    explicit TOptionFrame(QWidget* parent = nullptr);

    // Shows the controls that fit the current play mode.
    void UpdateForMode();
    // Selects the volume levels and fills the default list from them.
    void SetVolume(int levels, int defaultLevel);

    std::function<void()> OnClose;
};

extern TOptionFrame* OptionFrame;
