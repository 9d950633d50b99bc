#pragma once
// The section replacement dialog of the section list. Its controls and behaviour are added with the section list.
#include <QDialog>

class TChangeSectForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangeSectForm(QWidget* parent = nullptr);
};

extern TChangeSectForm* ChangeSectForm;
