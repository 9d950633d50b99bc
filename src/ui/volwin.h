#pragma once
// The volume popup (project options). Its controls and behaviour are added with the project options.
#include <QDialog>

class TVolumeForm : public QDialog {
    Q_OBJECT
public:
    explicit TVolumeForm(QWidget* parent = nullptr);
};

extern TVolumeForm* VolumeForm;
