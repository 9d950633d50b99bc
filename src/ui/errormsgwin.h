#pragma once
// The list of load errors of a project. Its controls and behaviour are added with the project commands.
#include <QDialog>

class TErrorForm : public QDialog {
    Q_OBJECT
public:
    explicit TErrorForm(QWidget* parent = nullptr);
};

extern TErrorForm* ErrorForm;
