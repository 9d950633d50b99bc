#pragma once
// The multiple-groups popup of the group list. Its controls and behaviour are added with the group and step editor.
#include <QDialog>

class TAddMultiGroupForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddMultiGroupForm(QWidget* parent = nullptr);
};

extern TAddMultiGroupForm* AddMultiGroupForm;
