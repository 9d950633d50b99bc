#pragma once
// Created at start and listed among the forms, but holds nothing: no command of the program shows it.
#include <QDialog>

class TGroupForm : public QDialog {
    Q_OBJECT
public:
    explicit TGroupForm(QWidget* parent = nullptr);
};

extern TGroupForm* GroupForm;
