#pragma once
// TMsgConsole: a coloured message log on a rich text edit. Each AddLine adds
// one line, optionally stamped with the date and time; new lines go on top
// (newest first) or at the bottom, and the oldest line goes when the limit is
// reached. Add extends the newest line in a fixed-pitch face.
#include <functional>
#include <string>

#include <QDateTime>
#include <QLocale>
#include <QTextEdit>

#include "controls/ctrltypes.h"

namespace MsgConsole {

// The date and time as the user's regional settings write them: the short
// date and the long time (without a time-zone name); at exactly midnight
// the time is left out.
std::string TimeStampText(const QDateTime& when, const QLocale& locale);

// The line AddLine writes: the text, or stamp, two blanks and the text.
std::string LineText(const std::string& text, bool hasTimeStamp, const std::string& stamp);

}  // namespace MsgConsole

class TMsgConsole : public QTextEdit {
    Q_OBJECT
public:
    explicit TMsgConsole(QWidget* parent = nullptr);
    ~TMsgConsole() override;

    // Both return the number of lines afterwards.
    int AddLine(const std::string& text, TColor color);
    int Add(const std::string& text, TColor color);

    int GetMaxLineCnt() const { return FMaxLineCnt; }
    // Values of 0 and below are ignored.
    void SetMaxLineCnt(int v);
    bool GetHasTimeStamp() const { return FHasTimeStamp; }
    void SetHasTimeStamp(bool v) { FHasTimeStamp = v; }
    bool bAppendMode = false;

    // An empty console has no lines, although its document has one empty block.
    int LineCount() const;
    std::string Line(int index) const;
    TColor CurrentColor() const { return FColor; }

    // The time source of the stamps; tests set a fixed clock.
    std::function<QDateTime()> Clock;

protected:
    // Every repaint the console asks for goes through here.
    virtual void requestRepaint(bool now);

private:
    QTextCharFormat TakeColor(TColor color);
    void DeleteLine(int index);

    int FMaxLineCnt = 1000;
    TColor FColor = clBlack;
    bool FHasTimeStamp = true;
};
