#include "ui/uiseams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <chrono>

#include "ui/uievents.h"

void PostUiMessage(QObject* target, QEvent::Type type, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (target)
        QCoreApplication::postEvent(target, new TUiMessage(type, wParam, lParam));
}

namespace {

class TMessageBoxSink : public IMessageSink {
public:
    int Show(QWidget* owner, TMessageKind kind, const UnicodeString& caption, const UnicodeString& text) override
    {
        QMessageBox box(owner);
        box.setWindowTitle(QString::fromStdString(caption));
        // Texts carry file names and other programs' messages: markup in them
        // is shown as it is, never as a heading or a link.
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(text));
        switch (kind) {
        case TMessageKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case TMessageKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case TMessageKind::Info:
            box.setIcon(QMessageBox::Information);
            break;
        case TMessageKind::Question:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // Every question guards something of the user's: Enter keeps it,
            // Escape cancels.
            box.setDefaultButton(QMessageBox::No);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        }
        if (kind != TMessageKind::Question) {
            box.setStandardButtons(QMessageBox::Ok);
            box.exec();
            return kAnswerOk;
        }
        const int answer = box.exec();
        if (answer == QMessageBox::Yes) return kAnswerYes;
        if (answer == QMessageBox::No) return kAnswerNo;
        return kAnswerCancel;
    }
};

class TDesktopOpener : public IUrlOpener {
public:
    bool OpenFile(const UnicodeString& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
};

class TQtFileChooser : public IFileChooser {
public:
    std::vector<UnicodeString> OpenFiles(QWidget* owner, const TFileDialogSpec& spec) override
    {
        QFileDialog dialog(owner, QString::fromStdString(spec.Title), QString::fromStdString(spec.InitialDir),
                           QtFilterOf(spec.Filter));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(spec.Multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QString::fromStdString(spec.DefaultExt).remove(0, spec.DefaultExt.rfind('.') == 0 ? 1 : 0));
        if (!spec.FileName.empty()) dialog.selectFile(QString::fromStdString(spec.FileName));
        std::vector<UnicodeString> result;
        if (dialog.exec() == QDialog::Accepted)
            for (const QString& f : dialog.selectedFiles()) result.push_back(f.toStdString());
        return result;
    }
    UnicodeString SaveFile(QWidget* owner, const TFileDialogSpec& spec) override
    {
        QFileDialog dialog(owner, QString::fromStdString(spec.Title), QString::fromStdString(spec.InitialDir),
                           QtFilterOf(spec.Filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The program's save command asks nothing before overwriting.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(QString::fromStdString(spec.DefaultExt).remove(0, spec.DefaultExt.rfind('.') == 0 ? 1 : 0));
        if (!spec.FileName.empty()) dialog.selectFile(QString::fromStdString(spec.FileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return UnicodeString();
        return dialog.selectedFiles().front().toStdString();
    }
};

} // namespace

void TUiSeams::Reset()
{
    Messages = std::make_shared<TMessageBoxSink>();
    Urls = std::make_shared<TDesktopOpener>();
    Files = std::make_shared<TQtFileChooser>();
    NowMs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
}

TUiSeams& UiSeams()
{
    static TUiSeams seams = [] {
        TUiSeams s;
        s.Reset();
        return s;
    }();
    return seams;
}

QString QtFilterOf(const UnicodeString& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << parts[i] + " (" + patterns + ")";
    }
    return out.join(";;");
}
