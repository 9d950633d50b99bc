#include "ui/autoclose.h"

#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class TAutoClose : public QObject {
public:
    TAutoClose(QWidget* window, QString shot) : QObject(window), window_(window), shot_(std::move(shot)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint && !done_) {
            done_ = true;
            // The moment of the first paint, for the start-up benchmark.
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("first-paint-ns %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            // After the paint has finished and been shown.
            QTimer::singleShot(0, this, [this] {
                if (!window_)
                    return;
                if (!shot_.isEmpty())
                    window_->grab().save(shot_, "PNG");
                window_->close();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QString shot_;
    bool done_ = false;
};

} // namespace

void InstallAutoClose(QWidget* window)
{
    const char* close = std::getenv("KL63_AUTOCLOSE");
    const char* shot = std::getenv("KL63_SCREENSHOT");
    if ((!close || !*close) && (!shot || !*shot))
        return;
    window->installEventFilter(new TAutoClose(window, shot ? QString::fromLocal8Bit(shot) : QString()));
}
