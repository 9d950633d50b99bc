// The yardsticks of the start-up benchmark: a bare Qt main window of the
// program's size that quits as soon as it has been painted once, and, with
// --with-text, the same window with the least a window with text needs (a
// menu bar, tab pages, a list with titled columns, a status text), which
// brings in the font set-up that every real window pays for.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

class TFirstPaintQuit : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("first-paint-ns %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1025, 677);
    if (argc > 1 && std::strcmp(argv[1], "--with-text") == 0) {
        QMenu* file = window.menuBar()->addMenu("File");
        file->addAction("Open");
        file->addAction("Exit");
        window.menuBar()->addMenu("Help")->addAction("About");
        auto* tabs = new QTabWidget;
        auto* list = new QTreeWidget;
        list->setHeaderLabels({"Name", "Rate", "Format", "Size"});
        tabs->addTab(list, "Compiler");
        tabs->addTab(new QWidget, "Writer");
        window.setCentralWidget(tabs);
        window.statusBar()->addWidget(new QLabel("Ready"));
    }
    TFirstPaintQuit quit;
    window.installEventFilter(&quit);
    window.show();
    return app.exec();
}
