#pragma once
// The multiple-groups popup of the group list: a range of group numbers to
// create at once. OK posts UM_MULTIGROUP_SET to the main window.
#include <QDialog>

class QPushButton;
class QSpinBox;

class TAddMultiGroupForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddMultiGroupForm(QWidget* parent = nullptr);

    QSpinBox* spinBegin = nullptr;
    QSpinBox* spinEnd = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

extern TAddMultiGroupForm* AddMultiGroupForm;
