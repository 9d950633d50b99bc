#include "ui/errormsgwin.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

TErrorForm* ErrorForm = nullptr;

QColor ColorOfValue(uint32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

TErrorForm::TErrorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ErrorForm");
    setWindowTitle("Error List");
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);
    QFont verdana = font();
    verdana.setFamilies({"Verdana"});
    setFont(verdana);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    RE = new QTextEdit(this);
    RE->setObjectName("RE");
    RE->setReadOnly(true);
    // A message is read whole where it stands: one that is longer than the
    // window (a refusal naming a long path) goes on in the next line, not
    // past the right edge; a path without a blank breaks where it must.
    RE->setLineWrapMode(QTextEdit::WidgetWidth);
    RE->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    RE->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette ground = RE->palette();
    ground.setColor(QPalette::Base, ColorOfValue(kErrorListBackground));
    RE->setPalette(ground);
    column->addWidget(RE, 1);

    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    auto* row = new QHBoxLayout(panel);
    row->addStretch(1);
    btnOK = new QPushButton("Close", panel);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(btnOK);
    column->addWidget(panel);
    resize(730, 617);
}

void TErrorForm::ShowList(const std::vector<UnicodeString>& lines, uint32_t color)
{
    RE->clear();
    for (const UnicodeString& line : lines)
        AddLine(line, color);
}

void TErrorForm::AddLine(const UnicodeString& line, uint32_t color)
{
    QTextCursor cursor(RE->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(ColorOfValue(color));
    format.setFontFamilies({"Verdana"});
    cursor.insertText(QString::fromStdString(line) + "\n", format);
}
