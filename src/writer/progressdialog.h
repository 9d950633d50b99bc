#pragma once
// The modal "Processing" window of a download: a progress bar, an "Abort"
// button and a 50 ms timer over the download logic (TProgressLogic), which
// starts the writer program and follows its mailbox.
#include <QDialog>

#include "writer/progresslogic.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TProgressDlg : public QDialog, public TProgressLogic, private IProgressView {
    Q_OBJECT
public:
    explicit TProgressDlg(QWidget* parent = nullptr);

    QProgressBar* ProgressBar = nullptr;
    // What the download waits for, when it waits for more than the writer's
    // progress; hidden otherwise.
    QLabel* txNote = nullptr;
    QPushButton* btnAbort = nullptr;
    QTimer* Timer = nullptr;

    // Every close ends the timer and empties "Result".
    void done(int result) override;
    // Escape does not close the window: only the writer or Abort end a download.
    void reject() override {}

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static constexpr int kWidth = 425, kHeight = 99;
    // Runs one handler of the logic; an error of the mailbox ends the
    // download with its text instead of leaving the event handler.
    template <typename F>
    void Guarded(F handler);

    void ViewSetCaption(const UnicodeString& caption) override;
    void ViewSetPosition(int position) override;
    int ViewPosition() const override;
    void ViewSetAbortEnabled(bool enabled) override;
    void ViewSetTimerEnabled(bool enabled) override;
    void ViewBringToFront() override;
    void ViewClose(int modalResult) override;
    void ViewProcessEvents() override;
    void ViewSetNote(const UnicodeString& note) override;
};

// The one download dialog; the main window creates it at start.
extern TProgressDlg* ProgressDlg;
