// Every text the window shows fits its control, from the least size the
// window allows up: the pin grid's in-place editor and its list, the status
// panel, the ROM usage bar and the group list. The room a text needs is
// worked out here from the font's metrics and the style's margins.
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "codegen/coder.h"
#include "modes/iocfgcell.h"
#include "modes/modesource.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/triggertab.h"
#include "ui/iocfgfrm.h"
#include "uitestkit.h"

using uitest::kBrisk;
using uitest::kCustomer;

namespace {

struct SizeCase {
    const char* exe;
    int width, height; // 0: the least the window allows
};
const SizeCase kSizes[] = {{kCustomer, 0, 0}, {kCustomer, 1100, 760}, {kBrisk, 0, 0}, {kBrisk, 1100, 760}};

std::string Name(const SizeCase& c) { return std::string(c.exe) + " " + std::to_string(c.width); }

// The room an item view leaves its text inside a cell: the focus frame's
// margin and one pixel, on each side.
int CellTextMargins(const QWidget* view)
{
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

class TextsFitTest : public uitest::WindowTest {
protected:
    void TearDown() override
    {
        uitest::WindowTest::TearDown();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
    }

    // The window in the key mode, its pins in the grid and its groups
    // listed, resized to the case's size.
    TMainForm* ShowInKeyMode(const SizeCase& c)
    {
        InitModeCoders();
        TMainForm* f = OpenShown(c.exe);
        // The pin directions as the program's message map words them.
        InputText = "input";
        OutputText = "output";
        PlayMode = pmKey;
        CurrentModeSrc = GetModeSrc(pmKey);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(pmKey);
        TriggerTab.SetMode(pmKey);
        TriggerTab.InitGroups(pmKey);
        f->ApplyModeUi(false);
        Resize(f, c);
        return f;
    }

    static void Resize(TMainForm* f, const SizeCase& c)
    {
        // Twice: the first resize may still see the least size of before.
        for (int pass = 0; pass < 2; ++pass) {
            f->resize(c.width, c.height);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        if (c.width == 0) {
            EXPECT_EQ(f->size(), f->minimumSize());
        }
    }
};

TEST_F(TextsFitTest, ThePinEditorAndItsListShowEveryChoiceWhole)
{
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(Name(c));
        TMainForm* f = ShowInKeyMode(c);
        TIoCfgFrame* frame = IoCfgFrame;
        ASSERT_NE(frame, nullptr);
        const TIoCfgSource& source = frame->Source();
        int edited = 0;
        for (int row = 1; row < source.RowCount(); ++row)
            for (int col = 1; col < source.ColCount(); ++col) {
                const TIoCfgCell* cell = source.GetCell(col, row);
                if (!cell)
                    continue;
                const AnsiString text = source.GetText(*cell);
                if (text.empty() || text[0] == '#' || text[0] == '?' || text[0] == '*')
                    continue;
                TStrings choices;
                source.GetChoices(*cell, choices);
                if (choices.empty())
                    continue;
                SCOPED_TRACE(text + " at " + std::to_string(col) + "," + std::to_string(row));
                const QModelIndex index = frame->Grid->model()->index(row - 1, col);
                frame->Grid->scrollTo(index);
                QCoreApplication::processEvents();
                QTest::mouseClick(frame->Grid->viewport(), Qt::LeftButton, {},
                                  frame->Grid->visualRect(index).center());
                QCoreApplication::processEvents();
                QComboBox* editor = frame->cbValue;
                ASSERT_TRUE(editor->isVisible());
                ++edited;

                // The editor's text field holds each choice it can show.
                QStyleOptionComboBox option;
                option.initFrom(editor);
                option.frame = editor->hasFrame();
                const QRect field =
                    editor->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, editor);
                const QFontMetrics editorFont(editor->font());
                for (int i = 0; i < editor->count(); ++i)
                    EXPECT_GE(field.width(), editorFont.horizontalAdvance(editor->itemText(i)))
                        << editor->itemText(i).toStdString();

                // The dropped list gives each item the room its text needs.
                editor->showPopup();
                QCoreApplication::processEvents();
                QAbstractItemView* list = editor->view();
                ASSERT_TRUE(list->isVisible());
                const QFontMetrics listFont(list->font());
                for (int i = 0; i < editor->count(); ++i) {
                    const QModelIndex item = editor->model()->index(i, 0);
                    const QString itemText = editor->itemText(i);
                    const int need = listFont.horizontalAdvance(itemText) + CellTextMargins(list);
                    EXPECT_GE(list->visualRect(item).width(), need) << itemText.toStdString();
                    EXPECT_GE(list->viewport()->width(), need) << itemText.toStdString();
                }
                editor->hidePopup();
                for (int i = 0; i < 3; ++i)
                    QCoreApplication::processEvents();
            }
        EXPECT_GT(edited, 0);
        (void)f;
        TearDown();
    }
}

TEST_F(TextsFitTest, TheUsageBarHoldsAPercentageFarPastTheRom)
{
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(Name(c));
        TMainForm* f = ShowInKeyMode(c);
        // A clip 34.77 times the chip's memory.
        TSect* big = SectTab.AddSection(stMute, UnicodeString(), slOTP, 0, 100);
        ASSERT_NE(big, nullptr);
        big->Size = Project.MemorySize / 100 * 3477;
        f->UpdateUsage();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (std::string(c.exe) == kCustomer) {
            // The strip is painted from 8 pixels in: the figures, then the
            // percentage, on one line or, where the width is short, on two.
            const QFontMetrics fm(f->Panel_Usage->font());
            const QString figures = "Usage : " + QString::fromStdString(f->UsageText[1]) + " / " +
                                    QString::fromStdString(f->UsageText[0]);
            const QString percent = " " + QString::fromStdString(f->UsageText[2]);
            ASSERT_TRUE(percent.contains("3481.2%")) << percent.toStdString();
            const int width = f->Panel_Usage->width();
            const bool oneLine = 8 + fm.horizontalAdvance(figures + percent) <= width;
            const bool twoLines = f->Panel_Usage->height() >= 2 * fm.height() &&
                                  8 + std::max(fm.horizontalAdvance(figures), fm.horizontalAdvance(percent)) <= width;
            EXPECT_TRUE(oneLine || twoLines) << width << " wide, " << f->Panel_Usage->height() << " high";
            TearDown();
            continue;
        }
        // The writer's name widens the panel beside the bar.
        f->SetStatusText(0, "Ferrow  V 6.0.3.2");
        Resize(f, c);
        const QString text = QString::number(f->Progress_RomUsage->Props().Position) + " %";
        ASSERT_GE(f->Progress_RomUsage->Props().Position, 1000) << text.toStdString();
        const QFontMetrics fm(f->Progress_RomUsage->font());
        EXPECT_GE(f->Progress_RomUsage->width(), fm.horizontalAdvance(text) + 4);
        // The whole bar is on the window, its right end included.
        const QRect onWindow(f->Progress_RomUsage->mapTo(f, QPoint(0, 0)), f->Progress_RomUsage->size());
        EXPECT_TRUE(f->rect().contains(onWindow)) << onWindow.right() << " in " << f->width();
        TearDown();
    }
}

TEST_F(TextsFitTest, TheToolbarListsAreOnTheToolbarFromTheLeastSizeUp)
{
    for (const SizeCase& c : kSizes) {
        if (std::string(c.exe) != kBrisk)
            continue;
        SCOPED_TRACE(Name(c));
        TMainForm* f = ShowInKeyMode(c);
        // Names as long as the program's own message map gives them.
        f->cbBody->addItem(" Q7TR41K kL63M1 - 8 Pin + 16M Flash");
        f->cbMode->addItem(" Voltage Matrix Trigger");
        f->cbKeyPattern->addItem(" 16 SKey  (S1:P00, S2:P01, S3:P02)");
        Resize(f, c);
        for (QComboBox* combo : {f->cbBody, f->cbMode, f->cbKeyPattern}) {
            SCOPED_TRACE(combo->objectName().toStdString());
            EXPECT_TRUE(combo->isVisible());
            const QRect onBar(combo->mapTo(f->ToolBar, QPoint(0, 0)), combo->size());
            EXPECT_TRUE(f->ToolBar->rect().contains(onBar));
            const QFontMetrics fm(combo->font());
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.frame = combo->hasFrame();
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i)
                EXPECT_GE(field.width(), fm.horizontalAdvance(combo->itemText(i))) << combo->itemText(i).toStdString();
        }
        TearDown();
    }
}

TEST_F(TextsFitTest, GroupListTextsAreWholeFromTheLeastSizeUp)
{
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(Name(c));
        TMainForm* f = ShowInKeyMode(c);
        f->RefreshGroupList();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QTreeWidget* list = f->VtGroup;
        ASSERT_GT(list->topLevelItemCount(), 0);
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            const QFontMetrics fm(item->font(0));
            for (int col = 0; col < list->columnCount(); ++col) {
                if (list->isColumnHidden(col) || item->text(col).isEmpty())
                    continue;
                const QFontMetrics cellFont(item->font(col));
                EXPECT_GE(list->header()->sectionSize(col),
                          cellFont.horizontalAdvance(item->text(col)) + CellTextMargins(list))
                    << item->text(col).toStdString() << " in column " << col;
            }
        }
        TearDown();
    }
}

} // namespace
