#pragma once
// The configuration popup opened by btnConfig (project options). Its controls and behaviour are added with the project options.
#include <QDialog>

class TCfgForm : public QDialog {
    Q_OBJECT
public:
    explicit TCfgForm(QWidget* parent = nullptr);
};

extern TCfgForm* CfgForm;
