#pragma once
// The debug window: created at start and never shown; nothing writes into it.
#include <QWidget>

class QTextEdit;

class TDbgForm : public QWidget {
    Q_OBJECT
public:
    explicit TDbgForm(QWidget* parent = nullptr);
    QTextEdit* RE = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TDbgForm* DbgForm;
