// The group list shows every cell whole, the groups' captions in the last
// column included, from the least window size up: in the key mode with its
// most keys, each edition. A column the list cannot show beside the others
// lies past its right edge with the list's scroll bar to reach it, never
// narrowed below its text. The room a text needs is worked out here from the
// list font's metrics and the style's margins.
#include <QComboBox>
#include <QScrollBar>
#include <QHeaderView>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include "codegen/coder.h"
#include "modes/modesource.h"
#include "project/group.h"
#include "project/header.h"
#include "project/trigger.h"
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

// The room an item view leaves its text inside a cell: the focus frame's
// margin and one pixel, on each side.
int CellTextMargins(const QWidget* view)
{
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class GroupCaptionsTest : public uitest::WindowTest {
protected:
    void TearDown() override
    {
        uitest::WindowTest::TearDown();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
    }

    TMainForm* ShowInKeyMode(const char* exe)
    {
        InitModeCoders();
        TMainForm* f = OpenShown(exe);
        InputText = "input";
        OutputText = "output";
        PlayMode = pmKey;
        CurrentModeSrc = GetModeSrc(pmKey);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(pmKey);
        TriggerTab.SetMode(pmKey);
        TriggerTab.InitGroups(pmKey);
        f->ApplyModeUi(false);
        Settle();
        return f;
    }

    // Picks the key pattern with the most keys, by keys on its list.
    static void ChooseMostKeys(TMainForm* f)
    {
        QComboBox* pattern = f->cbKeyPattern;
        ASSERT_GT(pattern->count(), 0);
        int best = 0, bestRows = -1;
        QTest::keyClick(pattern, Qt::Key_Home);
        Settle();
        for (int i = 0; i < pattern->count(); ++i) {
            if (i > 0) {
                QTest::keyClick(pattern, Qt::Key_Down);
                Settle();
            }
            if (f->VtGroup->topLevelItemCount() > bestRows) {
                bestRows = f->VtGroup->topLevelItemCount();
                best = pattern->currentIndex();
            }
        }
        QTest::keyClick(pattern, Qt::Key_Home);
        Settle();
        for (int i = 0; i < best; ++i) {
            QTest::keyClick(pattern, Qt::Key_Down);
            Settle();
        }
        ASSERT_EQ(pattern->currentIndex(), best);
    }

    static void Resize(TMainForm* f, const SizeCase& c)
    {
        // Twice: the first resize may still see the least size of before.
        for (int pass = 0; pass < 2; ++pass) {
            f->resize(c.width, c.height);
            Settle();
        }
        if (c.width == 0) {
            EXPECT_EQ(f->size(), f->minimumSize());
        }
    }
};

TEST_F(GroupCaptionsTest, EveryCellAndCaptionIsWholeFromTheLeastSizeUp)
{
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(std::string(c.exe) + " " + std::to_string(c.width));
        TMainForm* f = ShowInKeyMode(c.exe);
        f->resize(1100, 760);
        Settle();
        ChooseMostKeys(f);
        // A group with steps has the longest caption: its name and its count.
        TTrigger* keys = TriggerTab.GetTrigger(1);
        ASSERT_NE(keys, nullptr);
        for (TGroupQ7* group : {keys->GetGroup(0), keys->GetGroup(keys->GetGroupCount() - 1)})
            for (int i = 0; i < 3; ++i)
                group->AddStep();
        f->RefreshGroupList();
        Resize(f, c);
        QTreeWidget* list = f->VtGroup;
        ASSERT_GE(list->topLevelItemCount(), 8);
        const QFontMetrics fm(list->font());
        const int viewport = list->viewport()->width();
        QHeaderView* header = list->header();
        int checked = 0;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            for (int col = 0; col < list->columnCount(); ++col) {
                if (list->isColumnHidden(col) || item->text(col).isEmpty())
                    continue;
                ++checked;
                const int left = header->sectionViewportPosition(col);
                EXPECT_GE(header->sectionSize(col), fm.horizontalAdvance(item->text(col)) + CellTextMargins(list))
                    << item->text(col).toStdString() << " in column " << col << " at " << left << "+"
                    << header->sectionSize(col) << " of " << viewport;
                if (left + header->sectionSize(col) > viewport) {
                    EXPECT_TRUE(list->horizontalScrollBar()->isVisible())
                        << item->text(col).toStdString() << " lies past the list's edge with no way to it";
                }
            }
        }
        EXPECT_GE(checked, list->topLevelItemCount());
        TearDown();
    }
}

} // namespace
