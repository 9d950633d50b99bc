#pragma once
// The compile wait dialog of a build. Its controls and behaviour are added with the build command.
#include <QDialog>

class TWaitViqForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitViqForm(QWidget* parent = nullptr);
};

extern TWaitViqForm* WaitViqForm;
