#pragma once
// The mute-section dialog. Its controls and behaviour are added with the section list.
#include <QDialog>

class TAddMuteStepForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddMuteStepForm(QWidget* parent = nullptr);
};

extern TAddMuteStepForm* AddMuteStepForm;
