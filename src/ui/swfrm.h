#pragma once
// The group-number frame: asks for the number of a new group and posts
// UM_GROUP_INDEX_SET to its parent, which the edition setup makes the main
// window.
#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;
class TGroupQ7;

class TSwFrame : public QFrame {
    Q_OBJECT
public:
    explicit TSwFrame(QWidget* parent = nullptr);

    // Proposes the current trigger's next group number (the group is not
    // used).
    void LoadGroupIndex(TGroupQ7* group);
    void btnOKClick();
    void btnCancelClick();

    // The number entered; -1 for an empty edit.
    int GroupIndex = 0;

    QLabel* txSW = nullptr;
    QLineEdit* edSwIdx = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

extern TSwFrame* SwFrame;
