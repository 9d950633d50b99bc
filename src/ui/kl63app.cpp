#include "ui/kl63app.h"

#include <exception>

#include "base/appnames.h"
#include "base/exception.h"
#include "ui/mainwin.h"
#include "ui/uiseams.h"

TKl63Application::TKl63Application(int& argc, char** argv) : QApplication(argc, argv) {}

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
