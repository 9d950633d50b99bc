#pragma once
// The notice shown for commands that are not available yet (the section
// popup's WAV-format item); a click on its picture closes it.
#include <QDialog>

class QLabel;

class TUnderConstructionForm : public QDialog {
    Q_OBJECT
public:
    explicit TUnderConstructionForm(QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TUnderConstructionForm* UnderConstructionForm;
