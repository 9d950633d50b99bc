// The section list: cell texts and colours, adding, the silence frame, the
// replace and mute dialogs, removing, ordering, sorting, the in-place editor,
// the usage display and the command states.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sys/resource.h>

#include <csignal>

#include "base/largefile.h"
#include "base/regsettings.h"
#include "project/awproject.h"
#include "project/group.h"
#include "project/step.h"
#include "project/triggertab.h"
#include "sectiontestkit.h"
#include "ui/addmutestepwin.h"
#include "ui/changesectwin.h"
#include "ui/silencefrm.h"
#include "ui/uievents.h"

using secttest::SectionTest;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

// The texts of one row, columns 0 to 7.
std::vector<std::string> RowTexts(TMainForm* f, int row)
{
    std::vector<std::string> out;
    for (int c = 0; c < 8; ++c)
        out.push_back(f->VtSectionGetText(f->VtSection->topLevelItem(row), c));
    return out;
}

TEST_F(SectionTest, CellTextsFollowTheTableWithCommasDashesAndMuteNames)
{
    TMainForm* f = OpenSections(kBrisk);
    Project.FlashSize = 4;
    Project.MemorySize = 0x20000;
    TSect* wav = AddWav("clip.wav", 4688);
    wav->Size = 1234567;
    AddMute(4);
    AddMute(1500);
    TSect* flash = AddWav("flash.wav", 4688);
    flash->SetLocation(slFlash);
    flash->Size = 999;
    f->RefreshSectionList();
    ASSERT_EQ(f->VtSection->topLevelItemCount(), 4);

    const std::vector<std::vector<std::string>> expected = {
        // The share of the 131072 bytes of memory, with one decimal.
        {"clip.wav", "1,234,567", "4,688", "4,688", "AD5", "941.9 %", "OTP", " "},
        {"Mute : 4 ms", "0", " - ", " - ", "MUTE", "0", "OTP", " "},
        {"Mute : 1.500 sec", "0", " - ", " - ", "MUTE", "0", "OTP", " "},
        {"flash.wav", "999", "4,688", "4,688", "AD5", " 0.8 %", "Flash", " "},
    };
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(RowTexts(f, row), expected[row]);
    }
    // The location column shows only in the Brisk edition with a flash body.
    EXPECT_FALSE(f->VtSection->isColumnHidden(6));
    Project.FlashSize = 0;
    f->RefreshSectionList();
    EXPECT_TRUE(f->VtSection->isColumnHidden(6));

    // A row whose section has left the table shows nothing.
    SectTab.DeleteSection(wav);
    EXPECT_EQ(RowTexts(f, 0), std::vector<std::string>(8, ""));
}

TEST_F(SectionTest, TextColoursDependOnLocationAndFocus)
{
    TMainForm* f = OpenSections(kBrisk);
    Project.FlashSize = 4;
    AddWav("otp.wav");
    AddWav("flash.wav")->SetLocation(slFlash);
    f->RefreshSectionList();
    struct Case {
        int focused;
        int row;
        QColor colour;
    };
    const Case cases[] = {
        {0, 0, QColor(Qt::blue)},     {0, 1, QColor(0, 128, 128)},
        {1, 0, QColor(Qt::black)},    {1, 1, QColor(50, 155, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused * 10 + c.row);
        f->VtSection->setCurrentItem(f->VtSection->topLevelItem(c.focused));
        EXPECT_EQ(f->VtSectionTextColor(f->VtSection->topLevelItem(c.row)), c.colour);
    }
}

TEST_F(SectionTest, RefreshKeepsTheSelectionFiltersByLocationAndFocusesTheCurrentSection)
{
    TMainForm* f = OpenSections(kBrisk);
    Project.FlashSize = 4;
    TSect* a = AddWav("a.wav");
    TSect* b = AddWav("b.wav");
    TSect* c = AddWav("c.wav");
    b->SetLocation(slFlash);
    f->RefreshSectionList();
    SelectRows(f, {0, 2});
    CurrentSection = b;
    f->RefreshSectionList();
    EXPECT_EQ(SelectedSections(f), (std::vector<TSect*>{a, b, c}));
    EXPECT_EQ(ItemPointerOf(f->VtSection->currentItem()), b);

    SetControlVisible(f->cbSpace, true);
    const std::pair<int, std::vector<TSect*>> filters[] = {{0, {a, b, c}}, {1, {a, c}}, {2, {b}}};
    for (const auto& [index, shown] : filters) {
        SCOPED_TRACE(index);
        f->cbSpace->setCurrentIndex(index);
        f->cbSpaceChange();
        std::vector<TSect*> rows;
        for (int i = 0; i < f->VtSection->topLevelItemCount(); ++i)
            rows.push_back(static_cast<TSect*>(ItemPointerOf(f->VtSection->topLevelItem(i))));
        EXPECT_EQ(rows, shown);
    }
    // A hidden filter filters nothing.
    SetControlVisible(f->cbSpace, false);
    f->RefreshSectionList();
    EXPECT_EQ(f->VtSection->topLevelItemCount(), 3);
}

TEST_F(SectionTest, AddWaveAddsEveryNewFileReportsDuplicatesOnceAndRemembersTheFolder)
{
    struct Case {
        const char* exe;
        int flashSize;
        int filter;
        TSectLocation location;
    };
    const Case cases[] = {{kCustomer, 0, 0, slOTP}, {kBrisk, 4, 2, slFlash}, {kBrisk, 4, 1, slOTP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " filter " + std::to_string(c.filter));
        TMainForm* f = OpenSections(c.exe);
        RegWriteAppString(AppTitle, "WavePath", "");
        Project.FlashSize = c.flashSize;
        f->cbSpace->setCurrentIndex(c.filter);
        const std::string a = Wav("in/a.wav", 4688, 100);
        const std::string b = Wav("in/b.wav", 4688, 100);
        const std::string again = Wav("other/A.WAV", 4688, 100);
        files->answers = {{a, again, b}};
        files->asked.clear();
        sink->boxes.clear();
        f->btnAddWaveClick();

        ASSERT_EQ(files->asked.size(), 1u);
        EXPECT_EQ(files->asked[0].Title, "Add Wave Files");
        EXPECT_EQ(files->asked[0].Filter, "Wave Files|*.wav");
        EXPECT_TRUE(files->asked[0].Multiple);
        EXPECT_EQ(files->asked[0].InitialDir, AppDir);
        ASSERT_EQ(SectTab.GetCount(), 2);
        for (const auto& s : SectTab.Sections) {
            EXPECT_EQ(s->Location, c.location);
            EXPECT_EQ(s->Codec, stAD5);
        }
        ASSERT_EQ(sink->boxes.size(), 1u);
        EXPECT_EQ(sink->boxes[0].text, "Section( a.wav ) already exists !\n");
        EXPECT_EQ(SelectedSections(f), TableOrder());
        EXPECT_EQ(RegReadAppString(AppTitle, "WavePath", ""), (dir / "in").string() + "/");
        EXPECT_EQ(BusyDepth, 0);

        // The next dialog opens in the remembered folder; cancelling adds nothing.
        f->btnAddWaveClick();
        ASSERT_EQ(files->asked.size(), 2u);
        EXPECT_EQ(files->asked[1].InitialDir, (dir / "in").string() + "/");
        EXPECT_EQ(SectTab.GetCount(), 2);
        TearDown();
    }
}

TEST_F(SectionTest, SilenceFrameClampsTheLengthAndAddsOnlyWhenTheLoopRuns)
{
    TMainForm* f = OpenSections(kCustomer);
    struct Case {
        const char* typed;
        const char* shown;
        int length;
        const char* name;
    };
    const Case cases[] = {
        {"", "", 4, "Mute : 4 ms"},
        {"3", "3", 4, nullptr}, // a second 4 ms silence is a duplicate
        {"999", "999", 999, "Mute : 999 ms"},
        {"999999", "240000", 240000, "Mute : 240.000 sec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sink->boxes.clear();
        f->btnAddSilenceClick();
        ASSERT_TRUE(f->Panel_Silence->isVisible());
        SilenceFrame->edMS->setText(c.typed);
        EXPECT_EQ(SilenceFrame->edMS->text().toStdString(), c.shown);
        const int before = SectTab.GetCount();
        QTest::mouseClick(SilenceFrame->btnOK, Qt::LeftButton);
        EXPECT_EQ(SilenceFrame->Length, c.length);
        EXPECT_FALSE(f->Panel_Silence->isVisible());
        EXPECT_EQ(SectTab.GetCount(), before) << "added before the loop ran";
        QCoreApplication::processEvents();
        if (c.name) {
            ASSERT_EQ(SectTab.GetCount(), before + 1);
            EXPECT_EQ(SectTab.Sections.back()->GetName(), c.name);
            EXPECT_EQ(SelectedSections(f), std::vector<TSect*>{SectTab.Sections.back().get()});
            EXPECT_TRUE(sink->boxes.empty());
        } else {
            EXPECT_EQ(SectTab.GetCount(), before);
            ASSERT_EQ(sink->boxes.size(), 1u);
            EXPECT_EQ(sink->boxes[0].text, "Section( Mute : 4 ms ) already exists !");
        }
    }
    // Cancel posts nothing; the frame closes 200 ms after its field loses the focus.
    f->btnAddSilenceClick();
    QTest::mouseClick(SilenceFrame->btnCancel, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f->Panel_Silence->isVisible());
    EXPECT_EQ(SectTab.GetCount(), 3);
    f->btnAddSilenceClick();
    SilenceFrame->edMSExit();
    EXPECT_TRUE(SilenceFrame->CloseTimer->isActive());
    EXPECT_EQ(SilenceFrame->CloseTimer->interval(), 200);
    EXPECT_TRUE(f->Panel_Silence->isVisible());
    SilenceFrame->CloseTimerTimer();
    EXPECT_FALSE(SilenceFrame->CloseTimer->isActive());
    EXPECT_FALSE(f->Panel_Silence->isVisible());
    // The add button toggles the popup.
    f->btnAddSilenceClick();
    f->btnAddSilenceClick();
    EXPECT_FALSE(f->Panel_Silence->isVisible());
}

TEST_F(SectionTest, RemoveAndRemoveAllLeaveThePlayingSectionWithOneErrorEach)
{
    TMainForm* f = OpenSections(kBrisk);
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    TSect* c = AddMute(30);
    f->RefreshSectionList();

    // Only Yes clears.
    sink->answer = kAnswerNo;
    f->miClearSectClick();
    EXPECT_EQ(SectTab.GetCount(), 3);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "Clear All Sections ?");

    sink->boxes.clear();
    sink->answer = kAnswerYes;
    PlayingSection = b;
    f->miClearSectClick();
    EXPECT_EQ(TableOrder(), std::vector<TSect*>{b});
    ASSERT_EQ(sink->boxes.size(), 2u);
    EXPECT_EQ(sink->boxes[1].kind, TMessageKind::Error);
    EXPECT_EQ(sink->boxes[1].text, "cannot remove the playing section : Mute : 20 ms");
    EXPECT_EQ(f->VtSection->topLevelItemCount(), 1);
    (void)a;
    (void)c;

    // Remove: the selected rows go, the playing one stays.
    TSect* d = AddMute(40);
    f->RefreshSectionList();
    SelectRows(f, {0, 1});
    sink->boxes.clear();
    f->miDelSectClick();
    EXPECT_EQ(TableOrder(), std::vector<TSect*>{b});
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "cannot remove the playing section : Mute : 20 ms");
    (void)d;
}

TEST_F(SectionTest, RemovingASectionRemovesTheStepsThatPlayIt)
{
    TMainForm* f = OpenSections(kBrisk);
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    TGroupQ7* group = PowerOnTrigger->AddGroup();
    group->AddStep()->Section = a;
    group->AddStep()->Section = b;
    f->RefreshSectionList();
    SelectRows(f, {0});
    f->miDelSectClick();
    ASSERT_EQ(group->GetStepCount(), 1);
    EXPECT_EQ(group->GetStep(0)->Section, b);
}

TEST_F(SectionTest, MoveUpAndDownFollowTheListNeighbours)
{
    struct Case {
        const char* what;
        std::vector<int> selected; // rows of the list
        bool up;
        bool filterOtp;
        std::vector<int> order; // the table afterwards, by original index
    };
    const Case cases[] = {
        {"first row selected: nothing moves", {0, 2}, true, false, {0, 1, 2, 3}},
        {"last row selected: nothing moves", {1, 3}, false, false, {0, 1, 2, 3}},
        {"a block moves up in one piece", {1, 2}, true, false, {1, 2, 0, 3}},
        {"a block moves down in one piece", {1, 2}, false, false, {0, 3, 1, 2}},
        {"two single rows", {1, 3}, true, false, {1, 0, 3, 2}},
        // Table 0 otp, 1 flash, 2 otp, 3 otp; the list shows 0, 2, 3.
        {"the filter's neighbour, not the table's", {1}, true, true, {2, 0, 1, 3}},
        {"down past a hidden row", {0}, false, true, {1, 2, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMainForm* f = OpenSections(kBrisk);
        Project.FlashSize = 4;
        std::vector<TSect*> s = {AddWav("s0.wav"), AddWav("s1.wav"), AddWav("s2.wav"), AddWav("s3.wav")};
        if (c.filterOtp) {
            s[1]->SetLocation(slFlash);
            SetControlVisible(f->cbSpace, true);
            f->cbSpace->setCurrentIndex(1);
        }
        f->RefreshSectionList();
        SelectRows(f, c.selected);
        std::vector<TSect*> picked = SelectedSections(f);
        if (c.up)
            f->btnMoveUp_SectClick();
        else
            f->btnMoveDn_SectClick();
        std::vector<TSect*> expected;
        for (int i : c.order)
            expected.push_back(s[i]);
        EXPECT_EQ(TableOrder(), expected);
        EXPECT_EQ(SelectedSections(f), [&] {
            // The moved rows stay selected, in list order.
            std::vector<TSect*> sel;
            for (TSect* t : TableOrder())
                if (std::find(picked.begin(), picked.end(), t) != picked.end())
                    sel.push_back(t);
            return sel;
        }());
        TearDown();
    }
}

void ClickHeader(TMainForm* f, int column)
{
    QHeaderView* h = f->VtSection->header();
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(SectionTest, HeaderClicksSortTheTableAndTheBlankColumnClearsTheSort)
{
    TMainForm* f = OpenSections(kBrisk);
    f->resize(1400, 800);
    QCoreApplication::processEvents();
    TSect* b = AddWav("b.wav");
    TSect* a = AddWav("a.wav");
    TSect* m = AddMute(50);
    TSect* c = AddWav("c.wav");
    b->Size = 300;
    a->Size = 1000;
    c->Size = 20;
    f->RefreshSectionList();
    QHeaderView* h = f->VtSection->header();

    struct Step {
        int column;
        std::vector<TSect*> order;
        bool shown;
        Qt::SortOrder direction;
    };
    // Names compare as the user's locale orders them.
    const bool muteFirst = QString::localeAwareCompare("Mute : 50 ms", "a.wav") < 0;
    const std::vector<TSect*> byName = muteFirst ? std::vector<TSect*>{m, a, b, c} : std::vector<TSect*>{a, b, c, m};
    const std::vector<TSect*> byNameDown(byName.rbegin(), byName.rend());
    const Step steps[] = {
        {1, {m, c, b, a}, true, Qt::AscendingOrder}, // a silence counts as 0
        {1, {a, b, c, m}, true, Qt::DescendingOrder},
        {0, byName, true, Qt::AscendingOrder},
        {0, byNameDown, true, Qt::DescendingOrder},
        {7, byNameDown, false, Qt::AscendingOrder},
        {1, {m, c, b, a}, true, Qt::AscendingOrder},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.column);
        ClickHeader(f, s.column);
        EXPECT_EQ(TableOrder(), s.order);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(ItemPointerOf(f->VtSection->topLevelItem(row)), s.order[row]);
        EXPECT_EQ(f->SectSortColumn, s.shown ? s.column : -1);
        EXPECT_EQ(h->sortIndicatorSection(), s.shown ? s.column : -1);
        if (s.shown) {
            EXPECT_EQ(h->sortIndicatorOrder(), s.direction);
        }
        EXPECT_EQ(f->VtSection->headerItem()->textAlignment(s.column), int(Qt::AlignLeft | Qt::AlignVCenter));
    }
}

TEST_F(SectionTest, CompareNodesUsesNumbersWithZeroForSilencesAndTheLocaleForTexts)
{
    TMainForm* f = OpenSections(kBrisk);
    TSect* low = AddWav("Low.wav", 4688);
    TSect* high = AddWav("high.wav", 8000);
    TSect* mute = AddMute(30);
    low->Size = 10;
    high->Size = 5;
    EXPECT_GT(f->VtSectionCompareNodes(low, high, 1), 0);
    EXPECT_LT(f->VtSectionCompareNodes(low, high, 2), 0);
    EXPECT_LT(f->VtSectionCompareNodes(mute, high, 3), 0);
    EXPECT_EQ(f->VtSectionCompareNodes(mute, mute, 2), 0);
    EXPECT_EQ(f->VtSectionCompareNodes(low, high, 7), 0);
    EXPECT_EQ(f->VtSectionCompareNodes(nullptr, high, 0), 0);
    EXPECT_EQ(f->VtSectionCompareNodes(low, high, 0), QString::localeAwareCompare("Low.wav", "high.wav"));
}

// A left click on a cell of the list, as the user makes it.
void ClickCell(TMainForm* f, int row, int column)
{
    for (int c = 0; c < 7; ++c)
        f->VtSection->header()->resizeSection(c, 60);
    QTreeWidgetItem* item = f->VtSection->topLevelItem(row);
    const QRect r = f->VtSection->visualRect(f->VtSection->indexFromItem(item, column));
    QTest::mouseClick(f->VtSection->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

TEST_F(SectionTest, InPlaceEditorOpensOnTheClickedCellAndAppliesTheChoice)
{
    TMainForm* f = OpenSections(kBrisk);
    f->resize(1400, 800);
    QCoreApplication::processEvents();
    Project.FlashSize = 4;
    TSect* s = AddWav("clip.wav", 4688);
    AddMute(30);
    f->RefreshSectionList();

    // Play rate: the eight table rates; the new rate is set once the loop runs.
    ClickCell(f, 0, 3);
    ASSERT_TRUE(f->cbType->isVisible());
    EXPECT_EQ(f->SectEditColumn, 3);
    EXPECT_EQ(CurrentSection, s);
    QStringList rates;
    for (int i = 0; i < f->cbType->count(); ++i)
        rates << f->cbType->itemText(i);
    EXPECT_EQ(rates, QStringList({"4688", "5859", "6696", "7813", "9375", "11719", "15625", "23438"}));
    EXPECT_EQ(f->cbType->currentIndex(), 0);
    const QRect cell = f->VtSection->visualRect(f->VtSection->indexFromItem(f->VtSection->topLevelItem(0), 3));
    // On the cell; a cell too narrow for the items beside the arrow is
    // widened (see InPlaceEditorShowsItsLongestItemBesideTheArrow).
    EXPECT_EQ(f->cbType->geometry().topLeft(), cell.topLeft());
    EXPECT_EQ(f->cbType->height(), cell.height());
    EXPECT_GE(f->cbType->width(), cell.width());
    const QImage editor = f->cbType->grab().toImage();
    EXPECT_EQ(editor.pixelColor(editor.width() / 2, 2), QColor(191, 207, 249));
    f->cbType->setCurrentIndex(4);
    emit f->cbType->activated(4);
    EXPECT_EQ(s->PlayRate, 4688);
    QCoreApplication::processEvents();
    EXPECT_EQ(s->PlayRate, 9375);
    EXPECT_EQ(BusyDepth, 0);

    // Codec: the Brisk list holds PCM8; the choice applies at once.
    ClickCell(f, 0, 4);
    ASSERT_TRUE(f->cbType->isVisible());
    QStringList codecs;
    for (int i = 0; i < f->cbType->count(); ++i)
        codecs << f->cbType->itemText(i);
    EXPECT_EQ(codecs, QStringList({"AD5", "AD6", "AD8", "PCM8", "PCM10", "PCM12"}));
    EXPECT_EQ(f->cbType->currentIndex(), 0);
    f->cbType->setCurrentIndex(4);
    emit f->cbType->activated(4);
    EXPECT_EQ(s->Codec, stPCM10);

    // Location, with a flash body.
    ClickCell(f, 0, 6);
    ASSERT_TRUE(f->cbType->isVisible());
    EXPECT_EQ(f->cbType->count(), 2);
    f->cbType->setCurrentIndex(1);
    emit f->cbType->activated(1);
    EXPECT_EQ(s->Location, slFlash);

    // Neither a silence nor another column gets the editor.
    ClickCell(f, 1, 3);
    EXPECT_FALSE(f->cbType->isVisible());
    ClickCell(f, 0, 1);
    EXPECT_FALSE(f->cbType->isVisible());

    // The close-up hides the editor once the loop runs.
    ClickCell(f, 0, 4);
    ASSERT_TRUE(f->cbType->isVisible());
    f->cbTypeCloseUp();
    EXPECT_TRUE(f->cbType->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(f->cbType->isVisible());
}

// The rate columns differ once the play rate is not the file's: a 16000 Hz
// clip plays at the nearest table rate when added, then at the rate the user
// picks in the cell's editor; the file's rate stays in its own column.
TEST_F(SectionTest, PlayRateCellShowsTheRateTheSectionPlaysAtBesideTheFilesRate)
{
    TMainForm* f = OpenSections(kBrisk);
    f->resize(1400, 800);
    std::filesystem::create_directories(dir / "VIQA");
    std::filesystem::create_symlink(testutil::AppDir() / "VIQA" / "vresm", dir / "VIQA" / "vresm");
    QCoreApplication::processEvents();
    files->answers = {{Wav("clip.wav", 16000, 1600)}};
    ASSERT_TRUE(f->btnAddWave2->isVisible());
    QTest::mouseClick(f->btnAddWave2, Qt::LeftButton);
    ASSERT_EQ(f->VtSection->topLevelItemCount(), 1);
    EXPECT_TRUE(sink->boxes.empty()) << sink->boxes.front().text;
    EXPECT_EQ(Row(f, 0)->text(2).toStdString(), "16,000");
    EXPECT_EQ(Row(f, 0)->text(3).toStdString(), "15,625");

    // One rate down in the editor: 11719 Hz.
    ClickCell(f, 0, 3);
    ASSERT_TRUE(f->cbType->isVisible());
    ASSERT_EQ(f->cbType->currentText(), "15625");
    QTest::keyClick(f->cbType, Qt::Key_Up);
    QCoreApplication::processEvents();
    ASSERT_EQ(f->VtSection->topLevelItemCount(), 1);
    EXPECT_EQ(Row(f, 0)->text(2).toStdString(), "16,000");
    EXPECT_EQ(Row(f, 0)->text(3).toStdString(), "11,719");
    EXPECT_EQ(f->VtSectionGetText(Row(f, 0), 3), "11,719");
}

// A WAVE section (which only a project file brings: the window offers no
// WAVE codec) has no voice file for the flash image: moving one into flash
// through its location cell is refused with the section's name.
TEST_F(SectionTest, AWaveSectionCannotBeMovedIntoFlash)
{
    TMainForm* f = OpenSections(kBrisk);
    f->resize(1400, 800);
    QCoreApplication::processEvents();
    Project.FlashSize = 4;
    TSect* wave = AddWav("wave.wav");
    wave->SetCodec(stWave);
    TSect* other = AddWav("other.wav");
    f->RefreshSectionList();
    const std::string refusal = " cannot be placed in flash; choose another codec or OTP";

    // The location cell: the user picks "Flash" with the keyboard.
    ClickCell(f, 0, 6);
    ASSERT_TRUE(f->cbType->isVisible());
    ASSERT_EQ(f->cbType->currentText(), "OTP");
    QTest::keyClick(f->cbType, Qt::Key_Down);
    EXPECT_EQ(wave->Location, slOTP);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
    EXPECT_EQ(sink->boxes[0].text, "wave.wav : WAVE" + refusal);
    EXPECT_FALSE(f->cbType->isVisible());
    EXPECT_EQ(f->VtSectionGetText(Row(f, 0), 6), "OTP");

    // Any other codec may move into flash.
    sink->boxes.clear();
    ClickCell(f, 1, 6);
    ASSERT_TRUE(f->cbType->isVisible());
    QTest::keyClick(f->cbType, Qt::Key_Down);
    EXPECT_EQ(other->Location, slFlash);
    EXPECT_TRUE(sink->boxes.empty());

    // The WAVE codec button is hidden in both editions, and its handler
    // keeps a flash section's codec too.
    EXPECT_FALSE(f->btnWAV->isVisible());
    const TSectType codec = other->Codec;
    SelectRows(f, {1});
    f->UpdateSectionToolbar();
    ASSERT_TRUE(f->btnWAV->isEnabled());
    f->btnWAV->click();
    EXPECT_EQ(other->Codec, codec);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "other.wav : WAVE" + refusal);
}

// In a narrow cell the editor still shows its longest item in full beside
// its arrow: it starts on the cell and is as wide as its items need.
TEST_F(SectionTest, InPlaceEditorShowsItsLongestItemBesideTheArrow)
{
    struct Case {
        const char* exe;
        int column;
    };
    for (const Case& c : {Case{uitest::kCustomer, 4}, Case{kBrisk, 4}, Case{kBrisk, 3}}) {
        SCOPED_TRACE(std::string(c.exe) + " column " + std::to_string(c.column));
        TMainForm* f = OpenSections(c.exe);
        AddWav("clip.wav", 4688);
        f->RefreshSectionList();
        ClickCell(f, 0, c.column);
        ASSERT_TRUE(f->cbType->isVisible());
        const QRect cell = f->VtSection->visualRect(f->VtSection->indexFromItem(f->VtSection->topLevelItem(0), c.column));
        EXPECT_EQ(f->cbType->geometry().topLeft(), cell.topLeft());
        EXPECT_EQ(f->cbType->height(), cell.height());
        EXPECT_GE(f->cbType->width(), cell.width());
        QStyleOptionComboBox option;
        option.initFrom(f->cbType);
        option.frame = f->cbType->hasFrame();
        const QRect field =
            f->cbType->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, f->cbType);
        const QFontMetrics metrics(f->cbType->font());
        for (int i = 0; i < f->cbType->count(); ++i) {
            EXPECT_GE(field.width(), metrics.horizontalAdvance(f->cbType->itemText(i)))
                << f->cbType->itemText(i).toStdString();
        }
        TearDown();
    }
}

TEST_F(SectionTest, PlayRateChangeForASectionRemovedMeanwhileChangesNothing)
{
    TMainForm* f = OpenSections(kBrisk);
    TSect* s = AddWav("clip.wav", 4688);
    f->RefreshSectionList();
    // The remove is queued behind the rate change; it runs while the change
    // lets pending messages through, with the hourglass on.
    bool removedInside = false;
    PostUiMessage(f, UM_SECT_PLAYRATE_SET, reinterpret_cast<std::uintptr_t>(s), 9375);
    QMetaObject::invokeMethod(
        f,
        [&] {
            removedInside = BusyDepth > 0;
            SelectRows(f, {0});
            f->miDelSectClick();
        },
        Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(removedInside);
    EXPECT_EQ(SectTab.GetCount(), 0);
    EXPECT_EQ(BusyDepth, 0);
    // A message for a section that is already gone is ignored outright.
    PostUiMessage(f, UM_SECT_PLAYRATE_SET, reinterpret_cast<std::uintptr_t>(s), 4688);
    QCoreApplication::processEvents();
    EXPECT_EQ(SectTab.GetCount(), 0);
}

TEST_F(SectionTest, UsageTextColourAndBarsAtTheirBoundaries)
{
    TMainForm* f = OpenSections(kCustomer);
    struct Case {
        int memory;
        int otp;
        int code;
        const char* memoryText;
        const char* used;
        const char* percent;
        int bar;
        bool red;
    };
    const Case cases[] = {
        {1000, 1000, 0, "1,000", "1,000", " ( 100.0% )", 100, false},
        {1000, 1001, 0, "1,000", "1,001", " ( 100.1% )", 100, true},
        {1000, 99, 0, "1,000", "99", " ( 9.9% )", 9, false},
        {0, 500, 0, "0", "500", "", 0, false},
        {131072, 1072, 8000, "131,072", "9,072", " ( 6.9% )", 6, false},
    };
    TSect* s = AddWav("clip.wav");
    TModeSrc* const before = CurrentModeSrc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otp);
        Project.MemorySize = c.memory;
        s->Size = c.otp;
        CurrentModeSrc = c.code ? ModeSrcTable[0][0] : nullptr;
        if (CurrentModeSrc)
            CurrentModeSrc->CodeSize = c.code;
        f->UpdateUsage();
        EXPECT_EQ(f->UsageText[0], c.memoryText);
        EXPECT_EQ(f->UsageText[1], c.used);
        EXPECT_EQ(f->UsageText[2], c.percent);
        EXPECT_EQ(f->Progress_RomUsage->Position(), c.bar);
        EXPECT_EQ(SlProgress::BuildText(f->Progress_RomUsage->Props()), std::to_string(c.bar) + " %");
        // The panel's buttons leave the text its room (once the layouts up
        // to the window have settled).
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QString shown = QString("Usage : %1 / %2 %3").arg(c.used, c.memoryText, c.percent);
        EXPECT_GE(f->btnLoadJt4->geometry().left(),
                  8 + QFontMetrics(f->Panel_Usage->font()).horizontalAdvance(shown));

        // The percent text is drawn in red above 100 %, else in green.
        const QImage img = f->Panel_Usage->grab().toImage();
        int red = 0, green = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                red += p.red() > 180 && p.green() < 80 && p.blue() < 80;
                green += p.green() > 90 && p.red() < 60 && p.blue() < 60;
            }
        if (c.memory == 0) {
            EXPECT_EQ(red + green, 0);
        } else {
            EXPECT_EQ(red > 0, c.red);
            EXPECT_EQ(green > 0, !c.red);
        }
    }
    CurrentModeSrc = before;
}

TEST_F(SectionTest, FlashBarShowsTheImageSizeOverTheFlashSize)
{
    TMainForm* f = OpenSections(kBrisk);
    Project.FlashSize = 4;
    AddWav("flash.wav")->SetLocation(slFlash);
    SectTab.Sections.back()->Size = 1000;
    f->UpdateUsage();
    EXPECT_EQ(f->Progress_FlashUsage->Max(), 524288);
    // The image: an 8-byte head and each flash section with an 8-byte head.
    EXPECT_EQ(f->Progress_FlashUsage->Position(), 1016);
    EXPECT_EQ(SlProgress::BuildText(f->Progress_FlashUsage->Props()), "1016 / 524,288");
    // Without flash the bar keeps what it had.
    Project.FlashSize = 0;
    f->UpdateUsage();
    EXPECT_EQ(f->Progress_FlashUsage->Max(), 524288);
}

TEST_F(SectionTest, ToolbarAndPopupStatesFollowTheSelection)
{
    TMainForm* f = OpenSections(kBrisk);
    AddMute(10);
    AddWav("clip.wav");
    f->RefreshSectionList();
    struct Case {
        std::vector<int> rows;
        int focused;
        bool selected, codecs, replace;
    };
    const Case cases[] = {
        {{}, -1, false, false, false},
        {{0}, 0, true, false, false}, // a silence alone: no codec, nothing to replace
        {{1}, 1, true, true, true},
        {{0, 1}, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size() * 10 + c.focused);
        f->VtSection->setCurrentItem(c.focused < 0 ? nullptr : f->VtSection->topLevelItem(c.focused));
        SelectRows(f, c.rows);
        f->UpdateSectionToolbar();
        EXPECT_TRUE(f->btnAddWave2->isEnabled());
        EXPECT_TRUE(f->btnRemoveAll->isEnabled());
        EXPECT_FALSE(f->btnSectStop->isEnabled());
        EXPECT_EQ(f->btnReplaceVoice->isEnabled(), c.replace);
        for (QToolButton* b : {f->btnRemove, f->btnMoveUp_Sect, f->btnMoveDn_Sect, f->btnSectPlay})
            EXPECT_EQ(b->isEnabled(), c.selected) << b->objectName().toStdString();
        for (QToolButton* b : {f->btnAD4, f->btnAD5, f->btnPCM12, f->btnWAV})
            EXPECT_EQ(b->isEnabled(), c.codecs) << b->objectName().toStdString();

        f->popSectionPopup();
        const size_t n = c.rows.size();
        EXPECT_EQ(f->EditSections.size(), n);
        EXPECT_EQ(f->miPlay->isEnabled(), n == 1);
        EXPECT_EQ(f->miReplaceSect->isEnabled(), n == 1 && c.replace);
        EXPECT_EQ(f->miDelSect->isEnabled(), n >= 1);
        EXPECT_EQ(f->miUsePCM12->isEnabled(), n >= 1);
        EXPECT_TRUE(f->miClearSect->isEnabled());
        EXPECT_TRUE(f->miStop->isEnabled());
    }
}

// The Brisk toolbar offers to add clips while the table holds fewer than
// 255 sections: the add that makes the 255th turns the button off.
TEST_F(SectionTest, BriskAddWaveButtonTurnsOffWhenTheTableHolds255Sections)
{
    TMainForm* f = OpenSections(kBrisk);
    ASSERT_TRUE(f->btnAddWave2->isVisible());
    std::vector<UnicodeString> many;
    for (int i = 1; i <= 254; ++i)
        many.push_back(Wav("many/c" + std::to_string(i) + ".wav", 4688, 40));
    files->answers = {many, {Wav("last.wav", 4688, 40)}};
    QTest::mouseClick(f->btnAddWave2, Qt::LeftButton);
    ASSERT_EQ(SectTab.GetCount(), 254);
    EXPECT_TRUE(f->btnAddWave2->isEnabled());
    QTest::mouseClick(f->btnAddWave2, Qt::LeftButton);
    ASSERT_EQ(SectTab.GetCount(), 255);
    EXPECT_FALSE(f->btnAddWave2->isEnabled());
    EXPECT_TRUE(sink->boxes.empty());
}

TEST_F(SectionTest, CodecCommandsChangeClipsAndLeaveSilences)
{
    TMainForm* f = OpenSections(kBrisk);
    TSect* m = AddMute(10);
    TSect* a = AddWav("a.wav");
    TSect* b = AddWav("b.wav");
    f->RefreshSectionList();
    const std::pair<QToolButton*, TSectType> buttons[] = {
        {f->btnAD4, stAD4},   {f->btnAD6, stAD6},     {f->btnAD8, stAD8},     {f->btnPCM8, stPCM8},
        {f->btnPCM10, stPCM10}, {f->btnPCM12, stPCM12}, {f->btnWAV, stWave},   {f->btnAD5, stAD5},
    };
    for (const auto& [button, codec] : buttons) {
        SCOPED_TRACE(codec);
        SelectRows(f, {0, 1});
        button->click();
        EXPECT_EQ(a->Codec, codec);
        EXPECT_EQ(m->Codec, stMute);
        EXPECT_EQ(b->Codec, stAD5);
    }
    // The popup's items use what the popup collected.
    SelectRows(f, {2});
    f->popSectionPopup();
    SelectRows(f, {1});
    f->miUsePCM12->trigger();
    EXPECT_EQ(b->Codec, stPCM12);
    EXPECT_EQ(a->Codec, stAD5);
}

TEST_F(SectionTest, ReplaceTakesAnExistingOtherFileAndRefusesASilence)
{
    TMainForm* f = OpenSections(kBrisk);
    TSect* s = AddWav("old.wav");
    AddMute(10);
    const std::string fresh = Wav("new.wav", 4688, 200);
    f->RefreshSectionList();

    // The dialog's OK follows the new path.
    ChangeSectForm->edOld->setText(QString::fromStdString(s->SourcePath));
    const std::pair<std::string, bool> paths[] = {
        {"", false}, {s->SourcePath, false}, {(dir / "missing.wav").string(), false}, {fresh, true}};
    for (const auto& [path, ok] : paths) {
        SCOPED_TRACE(path);
        ChangeSectForm->edNew->setText(QString::fromStdString(path));
        ChangeSectForm->edNewChange(); // an unchanged text sends no change
        EXPECT_EQ(ChangeSectForm->btnOK->isEnabled(), ok);
        EXPECT_EQ(ChangeSectForm->edNew->palette().color(QPalette::Text), ok ? QColor(Qt::black) : QColor(Qt::red));
    }

    bool shown = false;
    auto answer = [&](const std::string& path, int result) {
        QTimer::singleShot(0, ChangeSectForm, [&, path, result] {
            if (!ChangeSectForm->isVisible())
                return;
            shown = true;
            ChangeSectForm->edNew->setText(QString::fromStdString(path));
            ChangeSectForm->done(result);
        });
    };
    // A silence has no file: the dialog does not even open.
    SelectRows(f, {1});
    answer(fresh, kAnswerOk);
    f->miReplaceSectClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(SectTab.GetSection(1)->Codec, stMute);
    EXPECT_TRUE(SectTab.GetSection(1)->SourcePath.empty());

    // Cancel keeps the file; OK replaces it.
    SelectRows(f, {0});
    shown = false;
    answer(fresh, kAnswerCancel);
    f->miReplaceSectClick();
    EXPECT_TRUE(shown);
    EXPECT_EQ(s->GetName(), "old.wav");
    EXPECT_EQ(ChangeSectForm->edOld->text().toStdString(), s->SourcePath);
    SelectRows(f, {0});
    answer(fresh, kAnswerOk);
    f->miReplaceSectClick();
    EXPECT_EQ(s->GetName(), "new.wav");
    EXPECT_EQ(f->VtSectionGetText(f->VtSection->topLevelItem(0), 0), "new.wav");
}

TEST_F(SectionTest, MuteDialogScopesPositionTextAndResult)
{
    TMainForm* f = OpenSections(kBrisk);
    TAddMuteStepForm* d = AddMuteStepForm;
    EXPECT_EQ(d->windowTitle(), "Add Mute Section");
    EXPECT_EQ(d->cbScope->currentIndex(), 0);
    EXPECT_EQ(d->cbScope->itemText(1), "    1 sec");
    EXPECT_EQ(d->cbScope->itemText(2), "  50 sec");

    // Scope 240 s at 120000, then "100 ms": the position comes down to 100.
    d->cbScope->setCurrentIndex(4);
    d->cbScopeChange();
    d->TrackBar->setValue(120000);
    EXPECT_EQ(d->txMute->text(), "120.000 s");
    d->cbScope->setCurrentIndex(0);
    d->cbScopeChange();
    EXPECT_EQ(d->TrackBar->value(), 100);
    EXPECT_EQ(d->txMute->text(), "100 ms");

    const std::pair<int, const char*> texts[] = {{999, "999 ms"}, {1000, "1.000 s"}, {1500, "1.500 s"}, {4, "4 ms"}};
    d->cbScope->setCurrentIndex(1);
    d->cbScopeChange();
    d->cbScope->setCurrentIndex(4);
    d->cbScopeChange();
    for (const auto& [ms, text] : texts) {
        d->TrackBar->setValue(ms);
        EXPECT_EQ(d->txMute->text().toStdString(), text);
    }
    // The arrows step by one and stop at the bottom.
    d->SpinBtnDownClick();
    EXPECT_EQ(d->TrackBar->value(), 4);
    d->SpinBtnUpClick();
    d->SpinBtnUpClick();
    EXPECT_EQ(d->TrackBar->value(), 6);

    // Cancel adds nothing but the position stays for the next opening.
    QTimer::singleShot(0, d, [d] {
        d->TrackBar->setValue(2500);
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    f->btnAddMuteClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(SectTab.GetCount(), 0);

    // OK: the silence arrives once the loop runs.
    int seen = 0;
    QTimer::singleShot(0, d, [d, &seen] {
        seen = d->TrackBar->value();
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    f->btnAddMuteClick();
    EXPECT_EQ(seen, 2500);
    EXPECT_EQ(d->cbScope->currentIndex(), 4);
    EXPECT_EQ(SilenceFrame->Length, 2500);
    EXPECT_EQ(SectTab.GetCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(SectTab.GetCount(), 1);
    EXPECT_EQ(SectTab.GetSection(0)->GetName(), "Mute : 2.500 sec");
}

} // namespace

// A work copy that cannot be written (the program folder's disk is full, here
// a file-size limit) is named in the refusal, not the user's clip, which was
// read well: the user learns which folder to look at.
TEST_F(SectionTest, AddWaveNamesTheWorkCopyThatCouldNotBeWritten)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenSections(exe);
        const std::string clip = Wav("w44k.wav", 44100, 20000); // 40 KB of samples
        files->answers = {{clip}};
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        limited.rlim_cur = 16384;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnAddWave2) : f->btnAddWave, Qt::LeftButton);
        QCoreApplication::processEvents();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        ASSERT_EQ(sink->boxes.size(), 1u);
        const std::string told = sink->boxes[0].text;
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(told.rfind("w44k.wav : Cannot write file \"" + TmpFolder, 0), 0u) << told;
        EXPECT_NE(told.find("\". File too large"), std::string::npos) << told;
        EXPECT_EQ(told.find(clip), std::string::npos) << "the clip was read well: " << told;
        EXPECT_EQ(SectTab.GetCount(), 0);
        TearDown();
        sink->boxes.clear();
    }
}
