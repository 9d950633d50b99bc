// The program's message boxes as the user sees them: every text shown as it
// is, markup included, and the answers of the question box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "ui/uiseams.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "uiseams_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct TSeen {
    bool shown = false;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    QString title;
};

// Once the box is up: notes what it shows and clicks the button with the
// given text, as the user would.
void AnswerWhenShown(TSeen& seen, const QString& button)
{
    QTimer::singleShot(20, [&seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            AnswerWhenShown(seen, button);
            return;
        }
        seen.shown = true;
        seen.title = box->windowTitle();
        if (const auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
            seen.format = label->textFormat();
            seen.text = label->text();
        }
        // "<Return>" and "<Escape>": the key, where the box has its focus.
        if (button == "<Return>" || button == "<Escape>") {
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, button == "<Return>" ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        box->reject();
    });
}

} // namespace

TEST(MessageBoxes, ShowTheirTextAsItIsAndGiveTheAnswers)
{
    App();
    UiSeams().Reset();
    const std::string text = "cannot read <h1>intro</h1><a href=\"https://example.com/\">here</a>.wav & more";
    struct Case {
        TMessageKind kind;
        const char* button;
        int answer;
    } cases[] = {
        {TMessageKind::Error, "OK", kAnswerOk},
        {TMessageKind::Warning, "OK", kAnswerOk},
        {TMessageKind::Info, "OK", kAnswerOk},
        {TMessageKind::Question, "Yes", kAnswerYes},
        {TMessageKind::Question, "No", kAnswerNo},
        {TMessageKind::Question, "Cancel", kAnswerCancel},
        // A question guards the user's files: Enter keeps them.
        {TMessageKind::Question, "<Return>", kAnswerNo},
        {TMessageKind::Question, "<Escape>", kAnswerCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TSeen seen;
        AnswerWhenShown(seen, c.button);
        const int answer = UiSeams().Messages->Show(nullptr, c.kind, "<b>Cust</b> Bench", text);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.text.toStdString(), text);
        EXPECT_EQ(seen.title.toStdString(), "<b>Cust</b> Bench");
        EXPECT_EQ(answer, c.answer);
    }
}
