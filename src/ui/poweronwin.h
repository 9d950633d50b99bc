#pragma once
// The power-on popup of the customer edition: whether the power-on playback
// runs once or loops. Exactly one of its two boxes is ticked after every user
// change; each change has the group list show the new loop mark.
#include <QDialog>

class QCheckBox;
class QPushButton;

class TPowerOnForm : public QDialog {
    Q_OBJECT
public:
    explicit TPowerOnForm(QWidget* parent = nullptr);

    QCheckBox* cxOnce = nullptr;
    QCheckBox* cxLoop = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void PairChanged(QCheckBox* changed, int& changedTag, QCheckBox* other, int& otherTag);
    int onceTag_ = 0;
    int loopTag_ = 0;
};

extern TPowerOnForm* PowerOnForm;

// Sets `tag` for its lifetime: a box changed by its partner must not answer
// back, also when something on the way throws.
class TTagGuard {
public:
    explicit TTagGuard(int& tag) : tag_(tag) { tag_ = 1; }
    ~TTagGuard() { tag_ = 0; }
    TTagGuard(const TTagGuard&) = delete;
    TTagGuard& operator=(const TTagGuard&) = delete;

private:
    int& tag_;
};
