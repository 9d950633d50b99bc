#pragma once
// The section replacement dialog of the section list: shows a section's WAV
// path and takes the path of the file that replaces it.
#include <QDialog>

#include "ui/uiseams.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TChangeSectForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangeSectForm(QWidget* parent = nullptr);

    QLabel* Panel_Top = nullptr;
    QLineEdit* edOld = nullptr;
    QLineEdit* edNew = nullptr;
    QToolButton* btnOpen = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    TFileDialogSpec OpenDlg;

    void btnOpenClick();
    void edNewChange();

    // Esc closes with the Cancel result, 2.
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent* event) override;
};

extern TChangeSectForm* ChangeSectForm;
