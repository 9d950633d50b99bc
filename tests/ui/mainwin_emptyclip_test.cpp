// A clip that its play rate leaves without samples, as the user meets it in
// the section list: refused when added and when its rate is chosen in the
// rate cell, with the box an empty clip gets, and the list, the section and
// the usage stay as they were.
//
// The sample counts are those libsoxr makes of a whole clip at once (its
// length rounded to the nearest sample of the new rate):
//   1 sample at 48,000 Hz at its nearest play rate, 23,438 Hz: 0.49 -> 0;
//   1 sample at 23,438 Hz at 4,688 Hz: 0.2 -> 0.
// A refused Replace (Modify Path) is shown the same way.
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "project/section.h"
#include "sectiontestkit.h"
#include "ui/changesectwin.h"

using secttest::SectionTest;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

class EmptyClipWindowTest : public SectionTest {
protected:
    void AddByUser(TMainForm* f, const std::string& path)
    {
        files->answers = {{path}};
        QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnAddWave2) : f->btnAddWave, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    static std::vector<std::string> RowText(TMainForm* f, int row)
    {
        std::vector<std::string> texts;
        for (int c = 0; c < 7; ++c)
            texts.push_back(f->VtSectionGetText(Row(f, row), c));
        return texts;
    }
};

TEST_F(EmptyClipWindowTest, AClipItsPlayRateLeavesEmptyIsRefusedWhenAdded)
{
    for (const char* exe : {kBrisk, kCustomer}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenSections(exe);
        AddByUser(f, Wav("blip.wav", 48000, 1));
        ASSERT_EQ(sink->boxes.size(), 1u) << "the refusal was not shown";
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(sink->boxes[0].text.rfind("blip.wav : the clip holds no samples", 0), 0u) << sink->boxes[0].text;
        EXPECT_EQ(SectTab.GetCount(), 0);
        EXPECT_EQ(f->VtSection->topLevelItemCount(), 0);
        TearDown();
        sink->boxes.clear();
    }
}

TEST_F(EmptyClipWindowTest, ARateThatLeavesTheClipEmptyIsRefusedInTheRateCellAndChangesNothing)
{
    for (const char* exe : {kBrisk, kCustomer}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenSections(exe);
        f->resize(1400, 800);
        QCoreApplication::processEvents();
        // At a rate of the chip: taken as it is, one sample.
        AddByUser(f, Wav("blip.wav", 23438, 1));
        ASSERT_EQ(SectTab.GetCount(), 1) << (sink->boxes.empty() ? "" : sink->boxes[0].text);
        TSect* s = SectTab.GetSection(0);
        const std::vector<std::string> row = RowText(f, 0);
        const std::string used = f->UsageText[1];
        const int size = s->Size;
        const uint16_t checksum = s->GetChecksum();
        ASSERT_GT(size, 0);
        ASSERT_EQ(s->PlayRate, 23438);

        // The rate cell, then the lowest rate from the keyboard.
        for (int c = 0; c < 7; ++c)
            f->VtSection->header()->resizeSection(c, 60);
        const QRect cell = f->VtSection->visualRect(f->VtSection->indexFromItem(Row(f, 0), 3));
        QTest::mouseClick(f->VtSection->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        ASSERT_TRUE(f->cbType->isVisible());
        ASSERT_EQ(f->cbType->currentText(), "23438");
        sink->boxes.clear();
        QTest::keyClick(f->cbType, Qt::Key_Home);
        ASSERT_EQ(f->cbType->currentText(), "4688");
        // The resampling runs once the loop does; the box comes after it.
        const QDeadlineTimer hang(30000);
        while (sink->boxes.empty() && !hang.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        ASSERT_EQ(sink->boxes.size(), 1u) << "the refusal was not shown";
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(sink->boxes[0].text.rfind("blip.wav : the clip holds no samples", 0), 0u) << sink->boxes[0].text;
        ASSERT_EQ(SectTab.GetCount(), 1);
        EXPECT_EQ(SectTab.GetSection(0), s);
        EXPECT_EQ(s->PlayRate, 23438);
        EXPECT_EQ(s->Size, size);
        EXPECT_EQ(s->GetChecksum(), checksum);
        EXPECT_EQ(s->SourcePath, (dir / "blip.wav").string());
        EXPECT_EQ(RowText(f, 0), row);
        EXPECT_EQ(f->UsageText[1], used);
        TearDown();
        sink->boxes.clear();
    }
}

TEST_F(EmptyClipWindowTest, AReplaceByAClipItsPlayRateLeavesEmptyIsRefusedAndChangesNothing)
{
    for (const char* exe : {kBrisk, kCustomer}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenSections(exe);
        AddByUser(f, Wav("old.wav", 4688, 9800));
        ASSERT_EQ(SectTab.GetCount(), 1) << (sink->boxes.empty() ? "" : sink->boxes[0].text);
        TSect* s = SectTab.GetSection(0);
        const std::vector<std::string> row = RowText(f, 0);
        const std::string used = f->UsageText[1];
        const int size = s->Size;
        const uint16_t checksum = s->GetChecksum();
        const std::string blip = Wav("blip.wav", 48000, 1);
        sink->boxes.clear();

        // Modify Path: the toolbar's button (Brisk) or the list's popup item
        // (customer), the new path typed into the dialog, then OK.
        bool typed = false;
        QTimer::singleShot(0, ChangeSectForm, [blip, &typed] {
            if (!ChangeSectForm->isVisible())
                return;
            QTest::keyClicks(ChangeSectForm->edNew, QString::fromStdString(blip));
            typed = ChangeSectForm->btnOK->isEnabled();
            if (typed)
                QTest::mouseClick(ChangeSectForm->btnOK, Qt::LeftButton);
            else
                ChangeSectForm->reject();
        });
        QTreeWidget* list = f->VtSection;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(Row(f, 0)).center());
        if (IsBriskBuild) {
            ASSERT_TRUE(f->btnReplaceVoice->isEnabled());
            QTest::mouseClick(f->btnReplaceVoice, Qt::LeftButton);
        } else {
            f->popSectionPopup();
            ASSERT_TRUE(f->miReplaceSect->isEnabled());
            f->miReplaceSect->trigger();
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(typed) << "the dialog did not take the file";

        ASSERT_EQ(sink->boxes.size(), 1u) << "the refusal was not shown";
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(sink->boxes[0].text.rfind("blip.wav : the clip holds no samples", 0), 0u) << sink->boxes[0].text;
        ASSERT_EQ(SectTab.GetCount(), 1);
        EXPECT_EQ(SectTab.GetSection(0), s);
        EXPECT_EQ(s->SourcePath, (dir / "old.wav").string());
        EXPECT_EQ(s->PlayRate, 4688);
        EXPECT_EQ(s->Size, size);
        EXPECT_EQ(s->GetChecksum(), checksum);
        EXPECT_EQ(RowText(f, 0), row);
        EXPECT_EQ(f->UsageText[1], used);
        TearDown();
        sink->boxes.clear();
    }
}

} // namespace
