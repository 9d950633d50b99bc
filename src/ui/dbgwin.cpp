#include "ui/dbgwin.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

TDbgForm* DbgForm = nullptr;

TDbgForm::TDbgForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("DbgForm");
    setWindowTitle("Debug");
    resize(480, 360);
    auto* pages = new QTabWidget(this);
    pages->setObjectName("PageControl");
    auto* tab = new QWidget;
    tab->setObjectName("Tab_Msg");
    RE = new QTextEdit(tab);
    RE->setObjectName("RE");
    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->addWidget(RE);
    pages->addTab(tab, "Tab_Msg");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
}

void TDbgForm::showEvent(QShowEvent* event)
{
    // Kept at the right edge of the screen, out of the main window's way.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - frameGeometry().width() + 1, area.top());
    }
    QWidget::showEvent(event);
}
