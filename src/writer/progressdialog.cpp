#include "writer/progressdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

TProgressDlg* ProgressDlg = nullptr;

TProgressDlg::TProgressDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("ProgressDlg");
    setWindowTitle("Processing");
    // A tool window without border icons: no close button that would skip the handshake.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, kBarMax);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(31);
    layout->addWidget(ProgressBar);
    txNote = new QLabel(this);
    txNote->setObjectName("txNote");
    txNote->setWordWrap(true);
    txNote->setAlignment(Qt::AlignCenter);
    txNote->setContentsMargins(0, 6, 0, 6);
    txNote->hide();
    layout->addWidget(txNote);
    layout->addStretch(1);

    btnAbort = new QPushButton("Abort", this);
    btnAbort->setObjectName("btnAbort");
    btnAbort->setFixedHeight(38);
    layout->addWidget(btnAbort);

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(50);

    connect(btnAbort, &QPushButton::clicked, this, [this] { Guarded([this] { btnAbortClick(); }); });
    connect(Timer, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(); }); });
    UseView(this);
}

template <typename F>
void TProgressDlg::Guarded(F handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        FailWith(e.what());
    }
}

void TProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TProgressDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

void TProgressDlg::done(int result) {
    try {
        FormClose();
    } catch (const std::exception&) {
        // The window closes all the same; the next show empties "Result" again.
    }
    QDialog::done(result);
}

void TProgressDlg::ViewSetCaption(const UnicodeString& caption) { setWindowTitle(QString::fromStdString(caption)); }
void TProgressDlg::ViewSetPosition(int position) { ProgressBar->setValue(position); }
int TProgressDlg::ViewPosition() const { return ProgressBar->value(); }
void TProgressDlg::ViewSetAbortEnabled(bool enabled) { btnAbort->setEnabled(enabled); }
void TProgressDlg::ViewSetTimerEnabled(bool enabled) {
    if (enabled) Timer->start();
    else Timer->stop();
}
void TProgressDlg::ViewBringToFront() {
    raise();
    activateWindow();
}
void TProgressDlg::ViewClose(int modalResult) { QDialog::done(modalResult); }
void TProgressDlg::ViewProcessEvents() { QCoreApplication::processEvents(); }
void TProgressDlg::ViewSetNote(const UnicodeString& note) {
    if (QString::fromStdString(note) == txNote->text() && txNote->isVisible() == !note.empty()) return;
    txNote->setText(QString::fromStdString(note));
    txNote->setVisible(!note.empty());
    // The window grows by the note's lines and goes back to its own size
    // without it.
    const int extra = note.empty() ? 0 : txNote->heightForWidth(kWidth - 20) + 12;
    setFixedSize(kWidth, kHeight + extra);
}
