#pragma once
// The list of load errors of a project ("Error List"): read-only text on a
// light pink ground, each line in the colour it was added with.
#include <QColor>
#include <QDialog>
#include <cstdint>
#include <vector>

#include "base/ansistr.h"

class QPushButton;
class QTextEdit;

// Colours are given as 24-bit colour values, red in the low byte,
// then green, then blue, the form the message map and the lists use (clRed and the others come with the controls' types).
#include "controls/ctrltypes.h"
// The text's ground.
constexpr uint32_t kErrorListBackground = 15918847;
QColor ColorOfValue(uint32_t value);

class TErrorForm : public QDialog {
    Q_OBJECT
public:
    explicit TErrorForm(QWidget* parent = nullptr);

    // Empties the text, then adds every line in the colour.
    void ShowList(const std::vector<UnicodeString>& lines, uint32_t color);
    // Appends the line and a line feed in the colour, in Verdana.
    void AddLine(const UnicodeString& line, uint32_t color);

    QTextEdit* RE = nullptr;
    QPushButton* btnOK = nullptr;
};

extern TErrorForm* ErrorForm;
