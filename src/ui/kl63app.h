#pragma once
// The application object. Qt does not let an exception cross its event loop,
// while the window's handlers rely on the old behaviour: an exception that
// leaves an event handler is shown in the error box with its text and the
// loop goes on. notify() is the one place where that happens.
#include <QApplication>
#include <functional>
#include <string>

class TKl63Application : public QApplication {
public:
    TKl63Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the text of an exception that left an event handler: through the main
// window's error box when it exists, else through the message seam.
void ShowExceptionText(const std::string& text);
