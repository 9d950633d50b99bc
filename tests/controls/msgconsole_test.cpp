#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "controls/msgconsole.h"
#include "controls/qtapp.h"

using namespace MsgConsole;

namespace {

TEST(MsgConsoleText, TimeStampsFollowTheLocaleAndDropTheTimeAtMidnight) {
    const QDate day(2026, 12, 17);
    struct Case {
        QLocale locale;
        QTime time;
        const char* want;
    } cases[] = {
        {QLocale::c(), QTime(9, 5, 7), "17 Dec 2026 09:05:07"},
        {QLocale::c(), QTime(0, 0), "17 Dec 2026"},
        {QLocale::c(), QTime(0, 0, 1), "17 Dec 2026 00:00:01"},
        {QLocale::c(), QTime(0, 0, 0, 1), "17 Dec 2026 00:00:00"},  // not exactly midnight
        {QLocale(QLocale::English, QLocale::UnitedStates), QTime(13, 5, 7), "12/17/26 1:05:07 PM"},
        {QLocale(QLocale::German, QLocale::Germany), QTime(13, 5, 7), "17.12.26 13:05:07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeStampText(QDateTime(day, c.time), c.locale), c.want) << c.want;
    EXPECT_EQ(LineText("hello", true, "17 Dec 2026"), "17 Dec 2026  hello");
    EXPECT_EQ(LineText("hello", false, "17 Dec 2026"), "hello");
}

class MsgConsoleWidget : public ::testing::Test, testctl::AppFirst {
protected:
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < console.LineCount(); ++i)
            out.push_back(console.Line(i));
        return out;
    }
    // The format of the character at column col of line.
    QTextCharFormat FormatAt(int line, int col) const {
        QTextCursor c(console.document());
        c.setPosition(console.document()->findBlockByNumber(line).position() + col + 1);
        return c.charFormat();
    }
    TColor ColorAt(int line, int col) const {
        return FromQRgb(FormatAt(line, col).foreground().color().rgb());
    }
    TMsgConsole console;
};

using Lines_ = std::vector<std::string>;

TEST_F(MsgConsoleWidget, InitialValues) {
    EXPECT_EQ(console.GetMaxLineCnt(), 1000);
    EXPECT_TRUE(console.GetHasTimeStamp());
    EXPECT_FALSE(console.bAppendMode);
    EXPECT_EQ(console.LineCount(), 0);
    EXPECT_EQ(console.CurrentColor(), clBlack);
}

TEST_F(MsgConsoleWidget, NewestFirstOrLastAndTheOldestLineGoes) {
    for (bool append : {false, true}) {
        console.clear();
        console.bAppendMode = append;
        console.SetHasTimeStamp(false);
        console.SetMaxLineCnt(3);
        std::vector<int> counts;
        for (const char* s : {"a", "b", "c", "d"})
            counts.push_back(console.AddLine(s, clBlack));
        EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 3})) << append;
        EXPECT_EQ(Lines(), append ? (Lines_{"b", "c", "d"}) : (Lines_{"d", "c", "b"})) << append;
        EXPECT_EQ(console.toPlainText().toStdString(), append ? "b\nc\nd" : "d\nc\nb") << append;
    }
}

TEST_F(MsgConsoleWidget, ALoweredLimitDropsOneLinePerCall) {
    console.SetHasTimeStamp(false);
    for (const char* s : {"1", "2", "3", "4", "5"})
        console.AddLine(s, clNone);
    console.SetMaxLineCnt(2);
    EXPECT_EQ(console.AddLine("6", clNone), 5);
    EXPECT_EQ(Lines(), (Lines_{"6", "5", "4", "3", "2"}));
    console.SetMaxLineCnt(0);
    console.SetMaxLineCnt(-4);
    EXPECT_EQ(console.GetMaxLineCnt(), 2);
    console.SetMaxLineCnt(1);
    console.clear();
    console.AddLine("x", clNone);
    EXPECT_EQ(console.AddLine("y", clNone), 1);
    EXPECT_EQ(Lines(), (Lines_{"y"}));
}

TEST_F(MsgConsoleWidget, LinesCarryTheStampOfTheClock) {
    console.setLocale(QLocale::c());
    console.Clock = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 5, 7)); };
    console.AddLine("hello", clNone);
    console.Clock = [] { return QDateTime(QDate(2026, 12, 18), QTime(0, 0)); };
    console.AddLine("midnight", clNone);
    EXPECT_EQ(Lines(), (Lines_{"18 Dec 2026  midnight", "17 Dec 2026 09:05:07  hello"}));
}

TEST_F(MsgConsoleWidget, ColoursCarryOverWithClNone) {
    console.SetHasTimeStamp(false);
    console.bAppendMode = true;
    console.AddLine("red", clRed);
    console.AddLine("still red", clNone);
    console.AddLine("blue", clBlue);
    EXPECT_EQ(ColorAt(0, 0), clRed);
    EXPECT_EQ(ColorAt(1, 3), clRed);
    EXPECT_EQ(ColorAt(2, 0), clBlue);
    EXPECT_EQ(console.CurrentColor(), clBlue);
    console.Add("+", clNone);
    EXPECT_EQ(ColorAt(2, 4), clBlue);
}

TEST_F(MsgConsoleWidget, AddExtendsTheNewestLineInAFixedFace) {
    console.SetHasTimeStamp(false);
    // Top mode: the newest line is the first.
    console.AddLine("a", clBlack);
    console.AddLine("b", clBlack);
    EXPECT_EQ(console.Add("+", clGreen), 2);
    EXPECT_EQ(Lines(), (Lines_{"b+", "a"}));
    const QTextCharFormat f = FormatAt(0, 1);
    EXPECT_EQ(f.fontFamilies().toStringList().value(0), "Courier New");
    EXPECT_TRUE(f.fontFixedPitch());
    EXPECT_EQ(ColorAt(0, 1), clGreen);
    EXPECT_FALSE(FormatAt(0, 0).fontFixedPitch());

    // Bottom mode: the last line; lines already there keep their order.
    console.bAppendMode = true;
    console.AddLine("c", clBlack);
    console.Add("!", clNone);
    EXPECT_EQ(Lines(), (Lines_{"b+", "a", "c!"}));

    // Add never drops lines, and on an empty console it starts the first.
    console.SetMaxLineCnt(1);
    console.Add("?", clNone);
    EXPECT_EQ(console.LineCount(), 3);
    console.clear();
    console.bAppendMode = false;
    EXPECT_EQ(console.Add("x", clNone), 1);
    EXPECT_EQ(Lines(), (Lines_{"x"}));
}

}  // namespace
