#pragma once
// The power-on popup (project options). Its controls and behaviour are added with the project options.
#include <QDialog>

class TPowerOnForm : public QDialog {
    Q_OBJECT
public:
    explicit TPowerOnForm(QWidget* parent = nullptr);
};

extern TPowerOnForm* PowerOnForm;
