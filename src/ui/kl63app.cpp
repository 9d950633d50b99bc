#include "ui/kl63app.h"

#include <QPointer>
#include <exception>
#include <functional>

#include "base/appnames.h"
#include "base/exception.h"
#include "platform/waveout.h"
#include "ui/mainwin.h"
#include "ui/uiseams.h"

TKl63Application::TKl63Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Wave-out reports come from the device's thread; they run in this loop.
    // QPointer: a report posted while the application goes away is dropped.
    QPointer<QCoreApplication> self(this);
    SetUiDispatcher([self](std::function<void()> fn) {
        if (self)
            QMetaObject::invokeMethod(self.data(), std::move(fn), Qt::QueuedConnection);
    });
    SetBeepHandler([] { QApplication::beep(); });
}

bool TKl63Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        ShowExceptionText(e.Message());
    } catch (const std::exception& e) {
        ShowExceptionText(e.what());
    } catch (...) {
        // Anything thrown that is not an exception shows as one with an empty text.
        ShowExceptionText(std::string());
    }
    return false;
}

void ShowExceptionText(const std::string& text)
{
    if (MainForm)
        MainForm->ShowError(text);
    else
        UiSeams().Messages->Show(nullptr, TMessageKind::Error, AppTitle, text);
}
