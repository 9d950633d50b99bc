#pragma once
// The About window: the application's title and version, the versions of the
// toolchain's programs, the name of its firmware library and the rights
// notice. Every showing reads them again.
#include <QDialog>

#include "base/ansistr.h"

class QLabel;
class QPushButton;
class QTextEdit;

// The folder under which the toolchain's library description file records
// its library folders; the stand-in toolchain's build writes the same.
extern const char* const kLibPathPrefix;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    void FormShow();
    // The library version name from the open description file: among the
    // folder names directly under the prefix, sorted, the last one holding
    // "R7ID", else the first; empty when there are none.
    void GetLibVersions(UnicodeString& name);

    QLabel* txApName = nullptr;
    QLabel* txVersion = nullptr;
    QTextEdit* RE = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* txCopyright = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

extern TAboutForm* AboutForm;
