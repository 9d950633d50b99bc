#pragma once
// The IO configuration frame: the grid of the current mode source's pins. The
// edition setup docks it into Panel_IoCfg and installs the pin-row callback;
// the grid, its in-place editor and its two messages (UM_IOCFG_HIDE_EDITOR,
// UM_IOCFG_SHOW_EDITOR, handled in event()) are added with the IO grid.
#include <QFrame>
#include <functional>

class TIoCfgFrame : public QFrame {
    Q_OBJECT
public:
    explicit TIoCfgFrame(QWidget* parent = nullptr);

    // Called with the grid row of a chosen pin row (1 for the first pin).
    std::function<void(int row)> OnPinRowSelected;
};

extern TIoCfgFrame* IoCfgFrame;
