// The group and step editor and the project options: the lists as the play
// logic shows them, the group and step commands with their limits and
// messages, the enabling rules, the option controls and their popups.
#include <QAbstractItemView>
#include <QFontMetrics>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "base/msgmap.h"
#include "base/treestream.h"
#include "codegen/coder.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
#include "project/group.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/addmultigroupwin.h"
#include "ui/cfgwin.h"
#include "ui/optionfrm.h"
#include "ui/poweronwin.h"
#include "ui/swfrm.h"
#include "ui/uievents.h"
#include "ui/volwin.h"
#include "uitestkit.h"

using uitest::kBrisk;
using uitest::kCustomer;

namespace {

// The shared fixture map, with pin-column titles the step list can match to
// pins in both editions and the texts this editor reads.
std::string GroupMap()
{
    std::string map = uitest::kFixtureMap;
    for (int i = 0; i < 8; ++i) {
        const std::string from = "col.step.p0" + std::to_string(i) + ",c" + std::to_string(i) + ",b" + std::to_string(i);
        const std::string title = "P0" + std::to_string(i);
        map.replace(map.find(from), from.size(), "col.step.p0" + std::to_string(i) + "," + title + "," + title);
    }
    map += "msg.2852,no voice selected,no voice selected\r\n"
           "n.level,level,level\r\n"
           "n.edge,edge,edge\r\n"
           "n.unhold,unhold,unhold\r\n"
           "n.hold,hold,hold\r\n"
           "n.irretrigger,irretrigger,irretrigger\r\n"
           "n.retrigger,retrigger,retrigger\r\n"
           "codec.ad5,AD5,AD5\r\n"
           "codec.mute,Mute,Mute\r\n";
    return map;
}

// A window that counts the group-list rebuilds.
class TCountingForm : public TMainForm {
public:
    int groupRefreshes = 0;
    void RefreshGroupList() override
    {
        ++groupRefreshes;
        TMainForm::RefreshGroupList();
    }
};

QStringList Column(QTreeWidget* tree, int column)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << (*it)->text(column);
    return out;
}

QTreeWidgetItem* RowOf(QTreeWidget* tree, const void* object)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (ItemPointerOf(*it) == object)
            return *it;
    return nullptr;
}

int ColumnTitled(QTreeWidget* tree, const QString& title)
{
    for (int c = 0; c < tree->columnCount(); ++c)
        if (tree->headerItem()->text(c) == title)
            return c;
    return -1;
}

std::vector<int> GroupNumbers(const TTrigger* trigger)
{
    std::vector<int> out;
    for (const auto& g : trigger->Groups)
        out.push_back(g->SwIdx);
    return out;
}

class GroupsTest : public uitest::WindowTest {
protected:
    TCountingForm* form = nullptr;

    TCountingForm* Start(const std::string& exe)
    {
        uitest::App();
        uitest::WriteMap(dir.path(), GroupMap());
        uitest::LinkWriterFolder(dir.path());
        EXPECT_TRUE(StartApplication((dir.path() / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        BusyDepth = 0;
        InitModeCoders();
        CreateForms([] { return new TCountingForm; });
        if (MainForm)
            MainForm->WriterSettleMs = 0; // no pause before the writer search
        form = static_cast<TCountingForm*>(MainForm);
        form->show();
        QCoreApplication::processEvents();
        return form;
    }

    // What a mode change leaves behind, without the mode list.
    void SetMode(int mode)
    {
        PlayMode = mode;
        CurrentModeSrc = GetModeSrc(mode);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(mode);
        TriggerTab.SetMode(mode);
        TriggerTab.InitGroups(mode);
        CurrentTrigger = TriggerTab.GetTrigger(1);
        SelectedPin = CurrentModeSrc->GetFirstTriggerPin();
        CurrentGroup = CurrentTrigger ? CurrentTrigger->GetGroup(0) : nullptr;
        form->RefreshGroupList();
        form->RefreshStepList();
    }

    // Mute sections stand in the section list as that list shows them.
    std::vector<TSect*> AddSections(int n)
    {
        std::vector<TSect*> out;
        for (int i = 0; i < n; ++i) {
            TSect* s = SectTab.AddSection(stMute, UnicodeString(), slOTP, 0, 100 + 10 * SectTab.GetCount());
            EXPECT_NE(s, nullptr) << SectTab.LastError;
            auto* item = new QTreeWidgetItem(form->VtSection);
            SetItemPointer(item, s);
            item->setText(0, QString::fromStdString(s->GetName()));
            out.push_back(s);
        }
        return out;
    }

    void SelectSections(const std::vector<TSect*>& sections)
    {
        form->VtSection->clearSelection();
        for (TSect* s : sections)
            RowOf(form->VtSection, s)->setSelected(true);
    }

    void FocusGroup(TGroupQ7* group, int column = 0)
    {
        QTreeWidgetItem* row = RowOf(form->VtGroup, group);
        ASSERT_NE(row, nullptr);
        form->VtGroup->setCurrentItem(row, column);
    }

    std::vector<TSect*> StepSections(const TGroupQ7* group)
    {
        std::vector<TSect*> out;
        for (const auto& s : group->Steps)
            out.push_back(s->Section);
        return out;
    }

    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const auto& b : sink->boxes)
            out.push_back(b.text);
        return out;
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        PlayMode = 0;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        SelectedPin = nullptr;
    }
};

// ---- the group list ------------------------------------------------------------

TEST_F(GroupsTest, GroupCaptionsAndColumnsFollowEditionAndMode)
{
    struct Case {
        const char* exe;
        int mode;
        const char* caption;
        const char* title; // column 0; null: the edition leaves it alone
        bool optionColumns;
    };
    const Case cases[] = {
        {kCustomer, pmKey, "S-Key 1", "Key", true},       {kCustomer, pmMatrix, "M-Key 1", "Key", true},
        {kCustomer, pmSBT, "Group 1", "Group", false},    {kCustomer, pmMP3, "Group 1", "Group", false},
        {kCustomer, pmH1W, "Group 1", "Group", false},    {kCustomer, pmHPC, "Group 1", "Group", false},
        {kBrisk, pmH2W, "ID 1", nullptr, false},          {kBrisk, pmHPC, "ID 1", nullptr, false},
        {kBrisk, pmMatrix, "TG [1]", nullptr, true},      {kBrisk, pmSBT, "Group 1", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " mode " + std::to_string(c.mode));
        Start(c.exe);
        SetMode(c.mode);
        const QStringList captions = Column(form->VtGroup, 0);
        ASSERT_FALSE(captions.isEmpty());
        EXPECT_EQ(captions.front().toStdString(), c.caption);
        EXPECT_EQ(form->VtGroup->headerItem()->text(0).toStdString(), c.title ? c.title : "bG");
        for (int col = 1; col <= 3; ++col)
            EXPECT_EQ(form->VtGroup->isColumnHidden(col), !c.optionColumns) << col;
        // Column 5 is the model's own caption.
        EXPECT_EQ(form->VtGroup->topLevelItem(0)->text(5).toStdString(), CurrentTrigger->GetGroup(0)->GetCaption());
        TearDown();
    }
}

// Up to the largest group count, the columns fit their texts and the list:
// the last one ends inside the list, nothing runs past its right edge.
TEST_F(GroupsTest, TheLastColumnIsNotCutUpToTheLargestGroupCount)
{
    struct Case {
        const char* exe;
        int mode;
        int groups;
    } cases[] = {
        {kCustomer, pmKey, 15},           {kCustomer, pmMatrix, TTrigger::MaxGroups},
        {kCustomer, pmH1W, TTrigger::MaxGroups}, {kBrisk, pmMatrix, TTrigger::MaxGroups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " mode " + std::to_string(c.mode));
        Start(c.exe);
        SetMode(c.mode);
        CurrentTrigger->SetGroupCount(c.groups);
        form->RefreshGroupList();
        QCoreApplication::processEvents();
        QTreeWidget* list = form->VtGroup;
        ASSERT_EQ(list->topLevelItemCount(), c.groups);
        int last = -1;
        for (int col = 0; col < list->columnCount(); ++col)
            if (!list->isColumnHidden(col) && !list->headerItem()->text(col).isEmpty())
                last = col;
        ASSERT_GE(last, 0);
        EXPECT_LE(list->columnViewportPosition(last) + list->columnWidth(last), list->viewport()->width());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        // Each titled column shows its title whole.
        for (int col = 0; col <= last; ++col) {
            if (!list->isColumnHidden(col)) {
                EXPECT_GE(list->columnWidth(col), list->fontMetrics().horizontalAdvance(list->headerItem()->text(col)))
                    << col;
            }
        }
        TearDown();
    }
}

TEST_F(GroupsTest, PowerOnRowLeadsWithBlankOptionCellsAndTakesNoEditor)
{
    Start(kCustomer);
    SetMode(pmKey);
    CfgForm->cxPowerOnPlay->blockSignals(true);
    CfgForm->cxPowerOnPlay->setChecked(true);
    CfgForm->cxPowerOnPlay->blockSignals(false);
    TGroupQ7* powerOn = PowerOnTrigger->GetOrAddGroup(0);
    ASSERT_NE(powerOn, nullptr);
    form->RefreshGroupList();

    QTreeWidgetItem* first = form->VtGroup->topLevelItem(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(0), "PowerOn");
    EXPECT_EQ(ItemPointerOf(first), powerOn);
    for (int col = 1; col <= 3; ++col)
        EXPECT_TRUE(first->text(col).isEmpty()) << col;
    EXPECT_EQ(first->text(4), "");
    // The power-on loop mark follows the power-on popup.
    PowerOnForm->cxLoop->setChecked(true);
    form->RefreshGroupList();
    EXPECT_EQ(form->VtGroup->topLevelItem(0)->text(4), "Loop");

    // A click on its edge cell opens no editor; on a key row it does.
    FocusGroup(powerOn, 1);
    form->VtGroupClick();
    EXPECT_TRUE(form->cbEUR->isHidden());
    TGroupQ7* key = CurrentTrigger->GetGroup(0);
    EXPECT_EQ(form->VtGroup->topLevelItem(1)->text(1).toStdString(), oEdgeToStr(key->GetEdge()));
    FocusGroup(key, 1);
    form->VtGroupClick();
    ASSERT_FALSE(form->cbEUR->isHidden());
    EXPECT_EQ(form->cbEUR->itemText(0), "level");
    EXPECT_EQ(form->cbEUR->itemText(1), "edge");
    EXPECT_EQ(form->cbEUR->currentIndex(), key->GetEdge());
    // Choosing an item sets the option and the list shows it.
    const int other = 1 - key->GetEdge();
    form->cbEURChange(other);
    EXPECT_EQ(key->GetEdge(), other);
    EXPECT_EQ(RowOf(form->VtGroup, key)->text(1).toStdString(), oEdgeToStr(other));
    // Hold and retrigger columns edit their own options.
    FocusGroup(key, 3);
    form->VtGroupClick();
    EXPECT_EQ(key->EditOption, "ReTG");
    EXPECT_EQ(form->cbEUR->itemText(1), "retrigger");
    // The hide message closes it.
    form->cbEURCloseUp();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->cbEUR->isHidden());
    // A choice that arrives after its group has gone changes nothing.
    FocusGroup(key, 2);
    form->VtGroupClick();
    CurrentTrigger->SetGroupCount(0);
    form->cbEURChange(1);
    EXPECT_EQ(CurrentTrigger->GetGroupCount(), 0);
}

TEST_F(GroupsTest, FocusingAGroupRowShowsItsSteps)
{
    Start(kCustomer);
    SetMode(pmSBT);
    std::vector<TSect*> s = AddSections(2);
    TGroupQ7* g1 = CurrentTrigger->GetGroup(0);
    TGroupQ7* g2 = CurrentTrigger->GetOrAddGroup(2);
    g1->AddStep()->Section = s[0];
    g2->AddStep()->Section = s[1];
    g2->AddStep()->Section = s[0];
    form->RefreshGroupList();
    FocusGroup(g2);
    EXPECT_EQ(CurrentGroup, g2);
    EXPECT_EQ(Column(form->VtStep, 0), (QStringList{QString::fromStdString(s[1]->GetName()),
                                                     QString::fromStdString(s[0]->GetName())}));
    EXPECT_EQ(form->VtStep->topLevelItem(1)->data(0, Qt::UserRole + 2).toString(), "Step2");
    FocusGroup(g1);
    EXPECT_EQ(form->VtStep->topLevelItemCount(), 1);
    // A step whose section has gone shows nothing.
    g1->Steps[0]->Section = reinterpret_cast<TSect*>(&s);
    form->RefreshStepList();
    EXPECT_EQ(form->VtStep->topLevelItem(0)->text(0), "");
    g1->Steps[0]->Section = nullptr;
}

// Every shown column is wide enough for its title and each of its cells, with
// the list's text margin on both sides; the filler (the last column) only
// when asked, as it gives up width when the list narrows.
void ExpectColumnsFitTheirTexts(QTreeWidget* tree, bool filler = true)
{
    const QFontMetrics metrics(tree->font());
    for (int c = 0; c < tree->columnCount(); ++c) {
        if (tree->isColumnHidden(c) || (!filler && c == tree->columnCount() - 1))
            continue;
        QString widest = tree->headerItem()->text(c);
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (metrics.horizontalAdvance((*it)->text(c)) > metrics.horizontalAdvance(widest))
                widest = (*it)->text(c);
        EXPECT_GE(tree->columnWidth(c), metrics.horizontalAdvance(widest) + 2 * 3)
            << tree->objectName().toStdString() << " column " << c << " cuts \"" << widest.toStdString() << "\"";
    }
}

// A double click on a section appends it to the focused group: both lists are
// rebuilt and fitted to what they now show.
TEST_F(GroupsTest, ListsFitTheirTextsAfterAStepIsAdded)
{
    struct Case {
        const char* exe;
        int mode;
        bool captionsFit; // all group columns fit the list at this size
    };
    const Case cases[] = {{kCustomer, pmKey, true},
                          {kCustomer, pmH1W, true},
                          {kCustomer, pmSBT, true},
                          {kBrisk, pmMatrix, false},
                          {kBrisk, pmSBT, true}};
    const std::string name = "Größe mit Lautstärke und Länge.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " mode " + std::to_string(c.mode));
        Start(c.exe);
        form->resize(1025, 677);
        QCoreApplication::processEvents();
        SetMode(c.mode);
        const auto path = dir / name;
        testutil::WriteBytes(path, testutil::MonoWav(7813, std::vector<int16_t>(400, 1000)));
        ASSERT_NE(SectTab.AddSection(stAD5, path.string(), slOTP, 0, 0), nullptr) << SectTab.LastError;
        form->RefreshSectionList();
        QTreeWidgetItem* groupRow = form->VtGroup->topLevelItem(0);
        ASSERT_NE(groupRow, nullptr);
        QTest::mouseClick(form->VtGroup->viewport(), Qt::LeftButton, {}, form->VtGroup->visualItemRect(groupRow).center());
        const QPoint section = form->VtSection->visualItemRect(form->VtSection->topLevelItem(0)).center();
        QTest::mouseClick(form->VtSection->viewport(), Qt::LeftButton, {}, section);
        QTest::mouseDClick(form->VtSection->viewport(), Qt::LeftButton, {}, section);
        QCoreApplication::processEvents();
        ASSERT_EQ(form->VtStep->topLevelItemCount(), 1);
        EXPECT_EQ(form->VtStep->topLevelItem(0)->text(0).toStdString(), name);
        ExpectColumnsFitTheirTexts(form->VtGroup, c.captionsFit);
        ExpectColumnsFitTheirTexts(form->VtStep);
        // What fits takes no horizontal scroll bar.
        if (c.captionsFit) {
            EXPECT_EQ(form->VtGroup->horizontalScrollBar()->maximum(), 0);
        }
        TearDown();
    }
}

// The step list's last column is a blank filler that takes the width the
// others leave, so the spare width never goes to a hidden column.
TEST_F(GroupsTest, StepListFillerColumnTakesTheSpareWidth)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        Start(exe);
        form->resize(1025, 677);
        QCoreApplication::processEvents();
        SetMode(pmSBT);
        std::vector<TSect*> s = AddSections(1);
        CurrentTrigger->GetGroup(0)->AddStep()->Section = s[0];
        QTreeWidgetItem* groupRow = form->VtGroup->topLevelItem(0);
        QTest::mouseClick(form->VtGroup->viewport(), Qt::LeftButton, {}, form->VtGroup->visualItemRect(groupRow).center());
        QCoreApplication::processEvents();
        QTreeWidget* steps = form->VtStep;
        ASSERT_EQ(steps->topLevelItemCount(), 1);
        ASSERT_EQ(steps->columnCount(), 12);
        EXPECT_EQ(steps->headerItem()->text(11), "");
        EXPECT_FALSE(steps->isColumnHidden(11));
        EXPECT_TRUE(steps->isColumnHidden(10)) << "no flash: no location column";
        // The shown columns run to the right edge, the filler last.
        const int right = steps->header()->sectionViewportPosition(11) + steps->columnWidth(11);
        EXPECT_LE(right, steps->viewport()->width());
        EXPECT_GE(right, steps->viewport()->width() - 24);
        EXPECT_GT(steps->columnWidth(11), steps->columnWidth(9));
        EXPECT_EQ(steps->horizontalScrollBar()->maximum(), 0);
        TearDown();
    }
}

// ---- the step list ---------------------------------------------------------------

TEST_F(GroupsTest, StepColumnsShowExactlyTheOutputPinsWithStepFunctions)
{
    struct Pin {
        int dir; // 0 output, 1 input
        int fn;
    };
    struct Case {
        const char* exe;
        const char* body; // null: keep the default body
        std::vector<Pin> pins;
        QStringList shown;
        bool location;
    };
    const Case cases[] = {
        {kCustomer, nullptr, {{0, fn3Hz}, {0, fnOut}, {0, fnStopL}, {1, fnTG}}, {"P00", "P02"}, false},
        {kCustomer, nullptr, {{0, fnBusyH}, {0, fnBusyL}, {0, fn6Hz}, {0, fnDyna}}, {"P00", "P01", "P02", "P03"}, false},
        {kCustomer, nullptr, {{1, fnTG}, {0, fnVolUp}, {0, 13}, {0, fnStopH}}, {"P03"}, false},
        {kBrisk, "partno.Q7TR41K_4IO_4M", {{0, fnStopH}, {1, fnTG}, {1, fnTG}, {1, fnTG}}, {"P00"}, true},
        {kBrisk, "partno.Q7TR41K_4IO", {{0, fnStopH}, {1, fnTG}, {1, fnTG}, {1, fnTG}}, {"P00"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + (c.body ? c.body : "default"));
        Start(c.exe);
        if (c.body)
            Project.SetBody(c.body);
        SetMode(pmSBT);
        for (size_t i = 0; i < c.pins.size(); ++i) {
            TPinCfg& pin = CurrentModeSrc->Pins[i];
            pin.SetIoDir(c.pins[i].dir);
            pin.SetFn(c.pins[i].fn);
        }
        form->SetupStepColumns();
        QStringList shown;
        for (int col = 0; col < form->VtStep->columnCount(); ++col) {
            const QString title = form->VtStep->headerItem()->text(col);
            if (title.size() == 3 && title.startsWith('P') && !form->VtStep->isColumnHidden(col))
                shown << title;
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(!form->VtStep->isColumnHidden(10), c.location);
        for (size_t i = 0; i < c.pins.size(); ++i)
            EXPECT_EQ(CurrentModeSrc->Pins[i].OutputListed, c.shown.contains(QString::fromStdString(CurrentModeSrc->Pins[i].Name)));
        TearDown();
    }
}

TEST_F(GroupsTest, DoubleClickOnAPinCellTogglesItsBitAndTwiceRestoresTheWord)
{
    Start(kCustomer);
    SetMode(pmKey);
    TPinCfg& pin = CurrentModeSrc->Pins[2];
    pin.SetIoDir(0);
    pin.SetFn(fnBusyH);
    std::vector<TSect*> s = AddSections(1);
    TGroupQ7* group = CurrentTrigger->GetGroup(0);
    TStep* step = group->AddStep();
    step->Section = s[0];
    step->OE = 0x00A5;
    form->RefreshGroupList();
    FocusGroup(group);
    const int col = ColumnTitled(form->VtStep, "P02");
    ASSERT_GE(col, 0);
    ASSERT_FALSE(form->VtStep->isColumnHidden(col));
    EXPECT_EQ(form->VtStep->topLevelItem(0)->text(col), "on");

    // Through the mouse: the press focuses the cell, the double click toggles.
    QTreeWidgetItem* row = form->VtStep->topLevelItem(0);
    const QRect rowRect = form->VtStep->visualItemRect(row);
    const QPoint cell(form->VtStep->columnViewportPosition(col) + 3, rowRect.center().y());
    QTest::mouseClick(form->VtStep->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(form->VtStep->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(step->OE, 0x00A1);
    EXPECT_EQ(form->VtStep->topLevelItem(0)->text(col), "");
    // The second toggle through the handler.
    form->VtStep->setCurrentItem(form->VtStep->topLevelItem(0), col);
    form->VtStepDblClick();
    EXPECT_EQ(step->OE, 0x00A5);
    // The name column is no pin.
    form->VtStep->setCurrentItem(form->VtStep->topLevelItem(0), 0);
    form->VtStepDblClick();
    EXPECT_EQ(step->OE, 0x00A5);

    // Host modes toggle only in the Brisk edition.
    SetMode(pmH1W);
    TGroupQ7* cmd = CurrentTrigger->GetGroup(0);
    TStep* hostStep = cmd->AddStep();
    hostStep->Section = s[0];
    form->RefreshGroupList();
    FocusGroup(cmd);
    form->VtStep->setCurrentItem(form->VtStep->topLevelItem(0), col);
    form->VtStepDblClick();
    EXPECT_EQ(hostStep->OE, 0xFFFF);
}

TEST_F(GroupsTest, BriskPinCellsShowFunctionOrDefaultLevel)
{
    Start(kBrisk);
    SetMode(pmSBT);
    TPinCfg& pin = CurrentModeSrc->Pins[1];
    pin.SetIoDir(0);
    pin.SetFn(fnBusyH);
    std::vector<TSect*> s = AddSections(1);
    TStep* step = CurrentTrigger->GetGroup(0)->AddStep();
    step->Section = s[0];
    form->RefreshGroupList();
    FocusGroup(CurrentTrigger->GetGroup(0));
    const int col = ColumnTitled(form->VtStep, "P01");
    EXPECT_EQ(form->VtStep->topLevelItem(0)->text(col).toStdString(), pin.GetFnShortName());
    step->OE = 0;
    form->RefreshStepList();
    EXPECT_EQ(form->VtStep->topLevelItem(0)->text(col).toStdString(), pin.GetDovText());
}

// ---- group commands ------------------------------------------------------------

TEST_F(GroupsTest, AddInsertRemoveRenumberButDeleteLeavesGaps)
{
    Start(kBrisk);
    SetMode(pmSBT);
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{1}));
    TGroupQ7* first = CurrentTrigger->GetGroup(0);
    form->btnGroupAddClick();
    form->btnGroupAddClick();
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CurrentGroup, CurrentTrigger->GetGroup(2));
    EXPECT_EQ(form->GetCurrentGroup(), CurrentGroup);
    // Insert before the focused group.
    FocusGroup(first);
    form->btnGroupInsertClick();
    EXPECT_EQ(CurrentTrigger->IndexOfGroup(CurrentGroup), 0);
    EXPECT_EQ(CurrentTrigger->IndexOfGroup(first), 1);
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{1, 2, 3, 4}));
    // Remove renumbers.
    form->VtGroup->clearSelection();
    RowOf(form->VtGroup, first)->setSelected(true);
    form->btnGroupRemoveClick();
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{1, 2, 3}));
    // Delete from the popup leaves the gap.
    form->VtGroup->clearSelection();
    RowOf(form->VtGroup, CurrentTrigger->GetGroup(1))->setSelected(true);
    form->miDeleteGroupClick();
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{1, 3}));
    EXPECT_EQ(Column(form->VtGroup, 0), (QStringList{"Group 1", "Group 3"}));
    form->btnGroupClearClick();
    EXPECT_EQ(CurrentTrigger->GetGroupCount(), 0);
    EXPECT_EQ(form->VtGroup->topLevelItemCount(), 0);
    // Key groups are fixed by the pattern.
    SetMode(pmH1W);
    const int count = CurrentTrigger->GetGroupCount();
    form->btnGroupAddClick();
    EXPECT_EQ(CurrentTrigger->GetGroupCount(), count);
}

TEST_F(GroupsTest, GroupNumberFrameProposesChecksAndSelects)
{
    Start(kCustomer);
    SetMode(pmSBT);
    CurrentTrigger->GetOrAddGroup(4);
    form->RefreshGroupList();
    // A double click on the group list opens the frame with the next number.
    form->VtGroupDblClick(0);
    EXPECT_TRUE(SwFrame->isVisible());
    EXPECT_EQ(SwFrame->parentWidget(), form);
    EXPECT_EQ(SwFrame->pos(), form->VtGroup->viewport()->mapTo(form, QPoint(14, 33)));
    EXPECT_EQ(SwFrame->edSwIdx->text(), "5");
    EXPECT_EQ(SwFrame->txSW->text(), "Group5");

    struct Case {
        const char* text;
        std::vector<int> numbers;
        const char* message; // null: none
        int current;         // number of the current group, -1 unchanged
    };
    const std::string limit = "[E0597] group index cannot greater than " + std::to_string(CurrentTrigger->GroupLimit) + " !";
    const std::string tooHigh = std::to_string(CurrentTrigger->GroupLimit + 1);
    const Case cases[] = {
        {tooHigh.c_str(), {1, 4}, limit.c_str(), -1},
        {"", {1, 4}, "group index cannot be less than 0 !", -1},
        {"4", {1, 4}, nullptr, 4},
        {"0", {0, 1, 4}, nullptr, 0},
        {"7", {0, 1, 4, 7}, nullptr, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sink->boxes.clear();
        TGroupQ7* before = CurrentGroup;
        form->ShowGroupIndexEditor();
        SwFrame->edSwIdx->setText(c.text);
        QTest::mouseClick(SwFrame->btnOK, Qt::LeftButton);
        EXPECT_FALSE(SwFrame->isVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(GroupNumbers(CurrentTrigger), c.numbers);
        if (c.message) {
            ASSERT_EQ(sink->boxes.size(), 1u);
            EXPECT_EQ(sink->boxes[0].text, c.message);
            EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
            EXPECT_EQ(CurrentGroup, before);
        } else {
            EXPECT_TRUE(sink->boxes.empty());
            ASSERT_NE(CurrentGroup, nullptr);
            EXPECT_EQ(CurrentGroup->SwIdx, c.current);
            EXPECT_EQ(form->GetCurrentGroup(), CurrentGroup);
        }
    }
    // Cancel creates nothing.
    form->ShowGroupIndexEditor();
    QTest::mouseClick(SwFrame->btnCancel, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(SwFrame->isVisible());
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{0, 1, 4, 7}));
}

TEST_F(GroupsTest, MultipleGroupsFromFiveDownToThreeWithOneRefresh)
{
    Start(kCustomer);
    SetMode(pmMP3);
    QTimer::singleShot(0, [] {
        EXPECT_TRUE(AddMultiGroupForm->isVisible());
        EXPECT_EQ(AddMultiGroupForm->spinBegin->value(), 2);
        EXPECT_EQ(AddMultiGroupForm->spinEnd->value(), 2);
        AddMultiGroupForm->spinBegin->setValue(5);
        AddMultiGroupForm->spinEnd->setValue(3);
        QTest::mouseClick(AddMultiGroupForm->btnOK, Qt::LeftButton);
    });
    form->groupRefreshes = 0;
    form->miAddMultiGroupClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(form->groupRefreshes, 1);
    EXPECT_FALSE(TriggerTab.Updating);
    std::vector<void*> selected;
    form->GetSelectedItems(form->VtGroup, selected);
    EXPECT_EQ(selected.size(), 3u);
    // Cancel posts nothing.
    QTimer::singleShot(0, [] { QTest::mouseClick(AddMultiGroupForm->btnCancel, Qt::LeftButton); });
    form->miAddMultiGroupClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(GroupNumbers(CurrentTrigger), (std::vector<int>{1, 3, 4, 5}));
}

TEST_F(GroupsTest, RepeatFlagTogglesByMode)
{
    struct Case {
        int mode;
        bool powerOnRow;
        bool toggles;
    };
    const Case cases[] = {
        {pmMatrix, false, true}, {pmSBT, false, true}, {pmH1W, false, false}, {pmH1W, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Start(kBrisk);
        SetMode(c.mode);
        TGroupQ7* group = CurrentTrigger->GetGroup(0);
        if (c.powerOnRow) {
            OptionFrame->cxPowerOnPlay->setChecked(true);
            group = PowerOnTrigger->GetGroup(0);
            QCoreApplication::processEvents();
        }
        FocusGroup(group, 4);
        form->VtGroupDblClick(4);
        EXPECT_EQ(group->bRepeat, c.toggles);
        EXPECT_EQ(RowOf(form->VtGroup, group)->text(4), c.toggles ? "repeat" : "");
        TearDown();
    }
}

// ---- step commands ---------------------------------------------------------------

TEST_F(GroupsTest, StepCommandsAddInsertMoveDeleteAndClear)
{
    Start(kCustomer);
    SetMode(pmSBT);
    std::vector<TSect*> s = AddSections(4);
    TGroupQ7* group = CurrentTrigger->GetGroup(0);
    form->RefreshGroupList();
    FocusGroup(group);

    SelectSections({s[0], s[3]});
    form->btnStepAddClick();
    EXPECT_EQ(StepSections(group), (std::vector<TSect*>{s[0], s[3]}));
    EXPECT_EQ(CurrentStep, group->Steps[1].get());
    // Insert at the focused step, in the order of the selection.
    form->VtStep->setCurrentItem(form->VtStep->topLevelItem(1));
    SelectSections({s[1], s[2]});
    form->miStep_InsertClick();
    EXPECT_EQ(StepSections(group), (std::vector<TSect*>{s[0], s[1], s[2], s[3]}));
    std::vector<void*> selected;
    form->GetSelectedItems(form->VtStep, selected);
    EXPECT_EQ(selected.size(), 2u);
    // A double click on a section appends it.
    form->VtSection->setCurrentItem(RowOf(form->VtSection, s[2]));
    form->VtSectionDblClick();
    EXPECT_EQ(StepSections(group), (std::vector<TSect*>{s[0], s[1], s[2], s[3], s[2]}));

    // Moves keep the selection and stop at the ends.
    form->VtStep->clearSelection();
    form->VtStep->topLevelItem(1)->setSelected(true);
    form->VtStep->topLevelItem(2)->setSelected(true);
    form->miStep_MoveUpClick();
    EXPECT_EQ(StepSections(group), (std::vector<TSect*>{s[1], s[2], s[0], s[3], s[2]}));
    form->miStep_MoveUpClick();
    EXPECT_EQ(StepSections(group), (std::vector<TSect*>{s[1], s[2], s[0], s[3], s[2]}));
    form->miStep_MoveDownClick();
    form->miStep_MoveDownClick();
    EXPECT_EQ(StepSections(group), (std::vector<TSect*>{s[0], s[3], s[1], s[2], s[2]}));
    // Delete the selected steps, no question.
    form->miStep_DeleteClick();
    EXPECT_EQ(StepSections(group), (std::vector<TSect*>{s[0], s[3], s[2]}));
    EXPECT_TRUE(sink->boxes.empty());

    // Clear all asks; only Yes clears.
    for (int answer : {kAnswerNo, kAnswerCancel, kAnswerYes}) {
        sink->answer = answer;
        form->btnStepClearAllClick();
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>(3, "clear all steps ?")));
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Question);
    EXPECT_EQ(group->GetStepCount(), 0);
    EXPECT_EQ(form->VtStep->topLevelItemCount(), 0);
}

TEST_F(GroupsTest, StepCommandMessagesAndTheStepLimit)
{
    Start(kCustomer);
    SetMode(pmSBT);
    std::vector<TSect*> s = AddSections(3);
    TGroupQ7* group = CurrentTrigger->GetGroup(0);

    // No focused group: the double click says so.
    form->VtGroup->setCurrentItem(nullptr);
    form->VtSection->setCurrentItem(RowOf(form->VtSection, s[0]));
    form->VtSectionDblClick();
    ASSERT_EQ(Texts(), std::vector<std::string>{"group not selected !"});
    EXPECT_EQ(sink->boxes[0].caption, AppTitle);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
    sink->boxes.clear();

    // No section chosen: add and insert refuse with the numbered message.
    FocusGroup(group);
    form->VtSection->clearSelection();
    form->btnStepAddClick();
    form->miStep_InsertClick();
    EXPECT_EQ(Texts(), (std::vector<std::string>(2, "[E2852] no voice selected")));
    EXPECT_EQ(group->GetStepCount(), 0);
    sink->boxes.clear();

    // One place left: add, insert and the double click stop at 256 steps.
    for (int i = 0; i < 255; ++i)
        group->AddStep()->Section = s[0];
    SelectSections({s[1], s[2]});
    form->btnStepAddClick();
    EXPECT_EQ(group->GetStepCount(), 256);
    EXPECT_EQ(group->Steps.back()->Section, s[1]);
    EXPECT_EQ(Texts(), std::vector<std::string>{"a group cannot hold more than 256 steps !"});
    sink->boxes.clear();
    form->miStep_InsertClick();
    EXPECT_EQ(group->GetStepCount(), 256);
    EXPECT_EQ(Texts(), std::vector<std::string>{"a group cannot hold more than 256 steps !"});
    group->DeleteStep(0);
    form->RefreshStepList();
    form->VtStep->setCurrentItem(nullptr);
    sink->boxes.clear();
    form->miStep_InsertClick();
    EXPECT_EQ(group->GetStepCount(), 256);
    EXPECT_EQ(group->Steps.front()->Section, s[1]);
    form->VtSection->setCurrentItem(RowOf(form->VtSection, s[2]));
    form->VtSectionDblClick();
    EXPECT_EQ(group->GetStepCount(), 256);
}

// ---- enabling rules -------------------------------------------------------------

TEST_F(GroupsTest, PopupItemsFollowTheMode)
{
    struct Case {
        int mode;
        bool groupItems;
        bool moves;
    };
    const Case cases[] = {
        {pmKey, false, true}, {pmMatrix, false, true}, {pmSBT, true, true},
        {pmMP3, true, true},  {pmH1W, false, false},   {pmH3W, false, false},
    };
    Start(kCustomer);
    std::vector<TSect*> s = AddSections(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode);
        form->popGroupPopup();
        EXPECT_EQ(form->miAddGroup->isEnabled(), c.groupItems);
        EXPECT_EQ(form->miAddMultiGroup->isEnabled(), c.groupItems);
        EXPECT_EQ(form->miDeleteGroup->isEnabled(), c.groupItems);

        TGroupQ7* group = CurrentTrigger->GetGroup(0);
        group->ClearSteps();
        form->VtGroup->setCurrentItem(nullptr);
        form->popStepPopup();
        EXPECT_EQ(form->miStep_MoveUp->isVisible(), c.moves);
        EXPECT_EQ(form->miStep_MoveDown->isVisible(), c.moves);
        EXPECT_FALSE(form->miStep_MoveUp->isEnabled());
        EXPECT_FALSE(form->miStep_Delete->isEnabled());
        EXPECT_EQ(form->miStep_Insert->isEnabled(), c.moves);

        FocusGroup(group);
        form->popStepPopup();
        if (c.moves) {
            EXPECT_TRUE(form->miStep_MoveUp->isEnabled());
        }
        EXPECT_FALSE(form->miStep_Delete->isEnabled());
        EXPECT_TRUE(form->miStep_Insert->isEnabled());
        group->AddStep()->Section = s[0];
        form->popStepPopup();
        EXPECT_TRUE(form->miStep_Delete->isEnabled());
        EXPECT_EQ(form->miStep_Insert->isEnabled(), c.moves);
    }
}

TEST_F(GroupsTest, BriskToolbarsFollowModeFocusAndSelection)
{
    Start(kBrisk);
    std::vector<TSect*> s = AddSections(2);
    struct Case {
        int mode;
        bool add, remove, clear, play;
    };
    const Case cases[] = {
        {pmMatrix, false, false, false, true},
        {pmSBT, true, true, true, true},
        {pmH1W, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode);
        TGroupQ7* group = CurrentTrigger->GetGroup(0);
        FocusGroup(group);
        form->VtGroup->topLevelItem(0)->setSelected(true);
        form->UpdateGroupToolbar();
        EXPECT_EQ(form->btnGroupAdd->isEnabled(), c.add);
        EXPECT_EQ(form->btnGroupInsert->isEnabled(), c.add);
        EXPECT_EQ(form->btnGroupRemove->isEnabled(), c.remove);
        EXPECT_EQ(form->btnGroupClear->isEnabled(), c.clear);
        EXPECT_EQ(form->btnGroupPlay->isEnabled(), c.play);
    }
    // The step toolbar: nothing without a group; then by steps and selection.
    SetMode(pmSBT);
    form->VtGroup->setCurrentItem(nullptr);
    form->UpdateStepToolbar();
    for (QToolButton* b : {form->btnStepAdd, form->btnStepInsert, form->btnStepClearAll, form->btnStepDelete,
                           form->btnStepMoveUp, form->btnStepPlay})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    TGroupQ7* group = CurrentTrigger->GetGroup(0);
    FocusGroup(group);
    form->UpdateStepToolbar();
    EXPECT_TRUE(form->btnStepAdd->isEnabled());
    EXPECT_TRUE(form->btnStepInsert->isEnabled());
    EXPECT_FALSE(form->btnStepClearAll->isEnabled());
    EXPECT_FALSE(form->btnStepMoveUp->isEnabled());
    group->AddStep()->Section = s[0];
    group->AddStep()->Section = s[1];
    form->RefreshStepList();
    form->VtStep->topLevelItem(0)->setSelected(true);
    form->UpdateStepToolbar();
    EXPECT_TRUE(form->btnStepClearAll->isEnabled());
    EXPECT_TRUE(form->btnStepDelete->isEnabled());
    EXPECT_TRUE(form->btnStepMoveUp->isEnabled());
    EXPECT_TRUE(form->btnStepMoveDown->isEnabled());
    EXPECT_TRUE(form->btnStepPlay->isEnabled());
}

TEST_F(GroupsTest, PowerOnClearedAndSbtPinRowsChooseTheTrigger)
{
    Start(kCustomer);
    SetMode(pmSBT);
    // The pin rows of the IO grid choose the trigger of their pin.
    form->OnTriggerChanged(3);
    EXPECT_EQ(SelectedPin, &CurrentModeSrc->Pins[2]);
    EXPECT_EQ(CurrentTrigger, TriggerTab.FindTriggerByPin(pmSBT, "P02"));
    EXPECT_EQ(CurrentTrigger->PinName, "P02");
    EXPECT_EQ(CurrentGroup, CurrentTrigger->GetGroup(0));
    EXPECT_EQ(form->GetCurrentGroup(), CurrentGroup);
    TTrigger* chosen = CurrentTrigger;
    form->OnTriggerChanged(0);
    EXPECT_EQ(CurrentTrigger, chosen);
    // After the power-on group goes, the first input pin's trigger is back.
    form->OnPowerOnCleared();
    EXPECT_EQ(SelectedPin, CurrentModeSrc->GetFirstTriggerPin());
    EXPECT_EQ(CurrentTrigger, TriggerTab.FindTriggerByPin(pmSBT, SelectedPin->Name));
    SetMode(pmKey);
    form->OnPowerOnCleared();
    EXPECT_EQ(SelectedPin, nullptr);
    EXPECT_EQ(CurrentTrigger, TriggerTab.GetTrigger(1));
    EXPECT_EQ(CurrentGroup, CurrentTrigger->GetGroup(0));
}

// ---- project options -------------------------------------------------------------

// Reads the stored option keys back from the tree the option save wrote.
struct TStoredOptions {
    int debounce, levels, defaultLevel, warp, extAmp, pop, popLoop, sbtLoop;
    std::string ampVolume, lvr;
    bool operator==(const TStoredOptions&) const = default;
};

TStoredOptions SaveAndRead()
{
    TTreeStream root;
    EXPECT_TRUE(Project.SaveOptions(&root)) << Project.LastError;
    TTreeStream* o = root.FindChild("Options");
    EXPECT_NE(o, nullptr);
    return {o->GetInt("DebounceTime", -1), o->GetInt("Vol.Levels", -1), o->GetInt("Vol.Default", -1),
            o->GetInt("Vol.Warp", -1),     o->GetInt("ExtAMP", -1),     o->GetInt("POP", -1),
            o->GetInt("POP.Loop", -1),     o->GetInt("SBT.Loop", -1),   o->GetString("AmpVolume"),
            o->GetString("LVR")};
}

TEST_F(GroupsTest, CustomerOptionsRoundTripThroughTheProjectOptions)
{
    Start(kCustomer);
    SetMode(pmSBT);
    CurrentCoder = GetModeCoder(pmKey); // the options live in a coder
    form->spinDebounce->setValue(40);
    VolumeForm->SetVolume(8, 5);
    VolumeForm->cxVolWarp->setChecked(true);
    CfgForm->cxPowerOnPlay->setChecked(true); // hidden popup: only the box
    CfgForm->cxSbtLoop->setChecked(true);
    PowerOnForm->cxLoop->setChecked(true);
    form->cbVolume->setCurrentIndex(2);
    form->cbLVR->setCurrentIndex(1);
    form->cxDAC->setChecked(true);
    EXPECT_FALSE(form->cxPWM->isChecked());
    form->CollectProjectOptions();

    const TStoredOptions stored = SaveAndRead();
    const TStoredOptions expected{40, 8, 5, 1, 1, 1, 1, 1, "High", "2.5 V"};
    EXPECT_EQ(stored, expected);
    EXPECT_FLOAT_EQ(CurrentCoder->Options.Loudness, 1.25f);
    EXPECT_EQ(form->ScratchOptions.Pop, 1);
    EXPECT_EQ(Project.CodeInfo[3], "High Volume");
    EXPECT_EQ(Project.CodeInfo[4], "2.5 V");
    EXPECT_EQ(Project.DebounceMs, 40);
    EXPECT_EQ(Project.PwmDac, 1);

    // Back from the file into other control values.
    TTreeStream root;
    Project.SaveOptions(&root);
    form->spinDebounce->setValue(3);
    VolumeForm->SetVolume(4, 1);
    VolumeForm->cxVolWarp->setChecked(false);
    CfgForm->cxSbtLoop->setChecked(false);
    PowerOnForm->cxLoop->setChecked(false);
    form->cbVolume->setCurrentIndex(0);
    form->cbLVR->setCurrentIndex(2);
    form->cxPWM->setChecked(true);
    QCoreApplication::processEvents();
    CurrentCoder->Options = TQxOptions();
    ASSERT_TRUE(Project.LoadOptions(&root)) << Project.LastError;
    form->groupRefreshes = 0;
    form->ShowProjectOptions();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->groupRefreshes, 0) << "setting the controls ran their change handlers";
    EXPECT_EQ(form->spinDebounce->value(), 40);
    EXPECT_EQ(VolumeForm->cbLevels->currentText(), "8");
    EXPECT_EQ(VolumeForm->cbDefault->currentText(), "5");
    EXPECT_TRUE(VolumeForm->cxVolWarp->isChecked());
    EXPECT_TRUE(CfgForm->cxSbtLoop->isChecked());
    EXPECT_TRUE(PowerOnForm->cxLoop->isChecked());
    EXPECT_FALSE(PowerOnForm->cxOnce->isChecked());
    EXPECT_EQ(form->cbVolume->currentText(), "High");
    EXPECT_EQ(form->cbLVR->currentText(), "2.5 V");
    EXPECT_TRUE(form->cxDAC->isChecked());
    EXPECT_FALSE(form->cxPWM->isChecked());
    form->CollectProjectOptions();
    EXPECT_EQ(SaveAndRead(), expected);
}

TEST_F(GroupsTest, BriskOptionsRoundTripThroughTheProjectOptions)
{
    Start(kBrisk);
    SetMode(pmMatrix);
    ASSERT_NE(CurrentCoder, nullptr);
    OptionFrame->spinDebounce->setValue(25);
    OptionFrame->SetVolume(4, 3);
    OptionFrame->cxVolWarp->setChecked(true);
    OptionFrame->cbVolume->setCurrentIndex(0);
    OptionFrame->cbLVR->setCurrentIndex(0);
    // The customer edition's controls take no part.
    form->cxDAC->setChecked(true);
    form->spinDebounce->setValue(99);
    form->CollectProjectOptions();
    const TStoredOptions expected{25, 4, 3, 1, 0, 0, 0, 0, "Low", "2.0 V"};
    EXPECT_EQ(SaveAndRead(), expected);
    EXPECT_EQ(Project.PwmDac, 0);
    EXPECT_EQ(Project.CodeInfo[3], "Low Volume");

    TTreeStream root;
    Project.SaveOptions(&root);
    OptionFrame->spinDebounce->setValue(1);
    OptionFrame->SetVolume(16, 16);
    OptionFrame->cxVolWarp->setChecked(false);
    OptionFrame->cbVolume->setCurrentIndex(2);
    OptionFrame->cbLVR->setCurrentIndex(2);
    ASSERT_TRUE(Project.LoadOptions(&root));
    form->ShowProjectOptions();
    form->CollectProjectOptions();
    EXPECT_EQ(SaveAndRead(), expected);
}

TEST_F(GroupsTest, LoudnessFollowsTheAmplifierVolume)
{
    struct Case {
        const char* exe;
        int index;
        float loudness;
    };
    const Case cases[] = {{kCustomer, 0, 1.0f}, {kCustomer, 1, 1.0f}, {kCustomer, 2, 1.25f},
                          {kBrisk, 0, 1.0f},    {kBrisk, 1, 1.0f},    {kBrisk, 2, 1.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + std::to_string(c.index));
        Start(c.exe);
        SetMode(pmMatrix);
        QComboBox* volume = IsBriskBuild ? OptionFrame->cbVolume : form->cbVolume;
        volume->setCurrentIndex(c.index);
        CurrentCoder->Options.Loudness = 7.0f;
        form->CollectProjectOptions();
        EXPECT_FLOAT_EQ(CurrentCoder->Options.Loudness, c.loudness);
        TearDown();
    }
}

TEST_F(GroupsTest, ExclusivePairsAreNeverBothOnOrBothOff)
{
    Start(kCustomer);
    SetMode(pmKey);
    form->cxDAC->setVisible(true);
    struct Pair {
        QCheckBox* a;
        QCheckBox* b;
    };
    for (Pair p : {Pair{form->cxPWM, form->cxDAC}, Pair{PowerOnForm->cxOnce, PowerOnForm->cxLoop}}) {
        SCOPED_TRACE(p.a->objectName().toStdString());
        p.a->window()->show();
        for (QCheckBox* box : {p.a, p.b, p.b, p.a, p.a}) {
            QTest::mouseClick(box, Qt::LeftButton);
            EXPECT_NE(p.a->isChecked(), p.b->isChecked());
        }
    }
    // The power-on pair has the list show the new loop mark.
    QCoreApplication::processEvents();
    form->groupRefreshes = 0;
    QTest::mouseClick(PowerOnForm->cxLoop, Qt::LeftButton);
    EXPECT_EQ(form->groupRefreshes, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->groupRefreshes, 1);
    PowerOnForm->close();
}

TEST_F(GroupsTest, LevelListsFillTheDefaultsAndRepairStrangeCounts)
{
    Start(kCustomer);
    struct Case {
        int levels, defaultLevel;
        const char* shownLevels;
        QStringList defaults;
        const char* shownDefault;
    };
    const Case cases[] = {
        {8, 3, "8", {"8", "7", "6", "5", "4", "3", "2", "1"}, "3"},
        {4, 4, "4", {"4", "3", "2", "1"}, "4"},
        {12, 5, "16", {}, "16"},
        {0, 0, "16", {}, "16"},
        {8, 20, "8", {"8", "7", "6", "5", "4", "3", "2", "1"}, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + "/" + std::to_string(c.defaultLevel));
        for (auto [levels, defaults] : {std::pair{VolumeForm->cbLevels, VolumeForm->cbDefault},
                                        std::pair{OptionFrame->cbLevels, OptionFrame->cbDefault}}) {
            SetVolumeLists(levels, defaults, c.levels, c.defaultLevel);
            EXPECT_EQ(levels->currentText(), c.shownLevels);
            EXPECT_EQ(defaults->currentText(), c.shownDefault);
            if (!c.defaults.isEmpty()) {
                QStringList items;
                for (int i = 0; i < defaults->count(); ++i)
                    items << defaults->itemText(i);
                EXPECT_EQ(items, c.defaults);
            }
        }
    }
    // The user's choice of 8 levels: defaults 8 .. 1 with 8 selected.
    VolumeForm->SetVolume(16, 2);
    VolumeForm->cbLevels->setCurrentIndex(1);
    VolumeForm->cbLevelsChange();
    EXPECT_EQ(VolumeForm->cbDefault->count(), 8);
    EXPECT_EQ(VolumeForm->cbDefault->currentText(), "8");
    EXPECT_EQ(VolumeForm->cbDefault->itemText(7), "1");
    // A file's strange count reaches the block as 16 / 16, never as a
    // conversion of an empty text.
    SetMode(pmKey);
    CurrentCoder->Options.VolLevels = 12;
    CurrentCoder->Options.VolDefault = 5;
    form->ShowProjectOptions();
    form->CollectProjectOptions();
    EXPECT_EQ(CurrentCoder->Options.VolLevels, 16);
    EXPECT_EQ(CurrentCoder->Options.VolDefault, 16);
}

TEST_F(GroupsTest, PowerOnPlayTickAddsGroupZeroAndTheRowUntickRemovesBoth)
{
    Start(kCustomer);
    SetMode(pmKey);
    CfgForm->show();
    QTest::mouseClick(CfgForm->cxPowerOnPlay, Qt::LeftButton);
    ASSERT_EQ(PowerOnTrigger->GetGroupCount(), 1);
    EXPECT_EQ(PowerOnTrigger->GetGroup(0)->SwIdx, 0);
    EXPECT_EQ(CurrentGroup, PowerOnTrigger->GetGroup(0));
    EXPECT_TRUE(PowerOnForm->isVisible());
    EXPECT_EQ(PowerOnForm->pos(), CfgForm->mapToGlobal(QPoint(CfgForm->width() + 2, CfgForm->cxPowerOnPlay->y())));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->VtGroup->topLevelItem(0)->text(0), "PowerOn");
    EXPECT_EQ(form->GetCurrentGroup(), PowerOnTrigger->GetGroup(0));

    // The volume popup opens and closes with its box.
    QTest::mouseClick(CfgForm->cxSetVolume, Qt::LeftButton);
    EXPECT_TRUE(VolumeForm->isVisible());
    QTest::mouseClick(CfgForm->cxSetVolume, Qt::LeftButton);
    EXPECT_FALSE(VolumeForm->isVisible());

    QTest::mouseClick(CfgForm->cxPowerOnPlay, Qt::LeftButton);
    EXPECT_EQ(PowerOnTrigger->GetGroupCount(), 0);
    EXPECT_FALSE(PowerOnForm->isVisible());
    QCoreApplication::processEvents();
    EXPECT_NE(form->VtGroup->topLevelItem(0)->text(0), "PowerOn");
    EXPECT_EQ(CurrentTrigger, TriggerTab.GetTrigger(1));
    EXPECT_EQ(CurrentGroup, CurrentTrigger->GetGroup(0));
    // Closing the popup closes the ones it opened.
    QTest::mouseClick(CfgForm->cxPowerOnPlay, Qt::LeftButton);
    QTest::mouseClick(CfgForm->btnClose, Qt::LeftButton);
    EXPECT_FALSE(CfgForm->isVisible());
    EXPECT_FALSE(PowerOnForm->isVisible());
    QCoreApplication::processEvents();
}

// A left click as the window system delivers it: to the window the widget
// is on, where a modal window elsewhere blocks it as it blocks the user. A
// check box is clicked on its box.
void ClickAsTheUser(QWidget* w)
{
    QPoint at = w->rect().center();
    if (qobject_cast<QCheckBox*>(w))
        at = QPoint(w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) / 2 + 1, w->height() / 2);
    QWidget* top = w->window();
    ASSERT_NE(top->windowHandle(), nullptr) << top->objectName().toStdString() << " never showed";
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at));
}

TEST_F(GroupsTest, ThePopupsTheModalConfigurationPopupOpensTakeTheUsersClicks)
{
    Start(kCustomer);
    SetMode(pmSBT);
    form->ApplyModeUi(false);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        ASSERT_TRUE(CfgForm->isVisible());
        ClickAsTheUser(CfgForm->cxPowerOnPlay);
        ASSERT_TRUE(PowerOnForm->isVisible());
        ClickAsTheUser(PowerOnForm->cxLoop);
        ClickAsTheUser(CfgForm->cxSetVolume);
        ASSERT_TRUE(VolumeForm->isVisible());
        ClickAsTheUser(VolumeForm->cxVolWarp);
        ClickAsTheUser(VolumeForm->btnClose);
        ClickAsTheUser(CfgForm->btnClose);
    });
    ClickAsTheUser(form->btnConfig);
    ASSERT_TRUE(ran) << "the configuration popup did not open";
    if (CfgForm->isVisible())
        CfgForm->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(PowerOnForm->cxLoop->isChecked()) << "the power-on popup took no click";
    EXPECT_TRUE(VolumeForm->cxVolWarp->isChecked()) << "the volume popup took no click";
    form->CollectProjectOptions();
    EXPECT_EQ(CurrentCoder->Options.Pop, 1);
    EXPECT_EQ(CurrentCoder->Options.PopLoop, 1);
    EXPECT_EQ(CurrentCoder->Options.VolWarp, 1);
}

TEST_F(GroupsTest, BriskOptionFrameFollowsTheMode)
{
    Start(kBrisk);
    OptionFrame->spinDebounce->setValue(0);
    OptionFrame->cxVolWarp->setChecked(true);
    OptionFrame->SetVolume(8, 8);
    const QList<QWidget*> controls{OptionFrame->cxVolWarp, OptionFrame->cbLevels, OptionFrame->spinDebounce,
                                   OptionFrame->lbDebounce};
    PlayMode = pmH2W;
    OptionFrame->UpdateForMode();
    EXPECT_EQ(OptionFrame->spinDebounce->value(), 0);
    EXPECT_EQ(OptionFrame->cbLevels->currentText(), "16");
    EXPECT_FALSE(OptionFrame->cxVolWarp->isChecked());
    for (QWidget* w : controls)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    PlayMode = pmMatrix;
    OptionFrame->UpdateForMode();
    EXPECT_EQ(OptionFrame->spinDebounce->value(), 20);
    for (QWidget* w : controls)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    OptionFrame->spinDebounce->setValue(33);
    PlayMode = pmSBT;
    OptionFrame->UpdateForMode();
    EXPECT_EQ(OptionFrame->spinDebounce->value(), 33);

    // Its power-on box works at any time; its close buttons call the window.
    SetMode(pmSBT);
    OptionFrame->cxPowerOnPlay->setChecked(true);
    EXPECT_GE(PowerOnTrigger->FindGroup(0), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->VtGroup->topLevelItem(0)->text(0), "PowerOn");
    OptionFrame->cxPowerOnPlay->setChecked(false);
    EXPECT_EQ(PowerOnTrigger->GetGroupCount(), 0);
    int closed = 0;
    OptionFrame->OnClose = [&closed] { ++closed; };
    OptionFrame->btnCloseOptionFrm->click();
    OptionFrame->btnCloseGlyph->click();
    OptionFrame->DoClose();
    EXPECT_EQ(closed, 3);
    QCoreApplication::processEvents();
}

// A small Key project made through the window's commands, saved and loaded
// back into the same model.
TEST_F(GroupsTest, KeyProjectMadeInTheWindowSavesAndLoadsBack)
{
    Start(kCustomer);
    SetMode(pmKey);
    // Two WAV sections as the section list adds them.
    std::vector<TSect*> s;
    for (int i = 0; i < 2; ++i) {
        std::vector<int16_t> samples(400, static_cast<int16_t>(1000 * (i + 1)));
        const auto path = dir / ("v" + std::to_string(i) + ".wav");
        testutil::WriteBytes(path, testutil::MonoWav(7813, samples));
        TSect* sect = SectTab.AddSection(stAD5, path.string(), slOTP, 0, 0);
        ASSERT_NE(sect, nullptr) << SectTab.LastError;
        auto* item = new QTreeWidgetItem(form->VtSection);
        SetItemPointer(item, sect);
        s.push_back(sect);
    }
    // Three keys, as the key pattern sets them.
    CurrentModeSrc->SetSKeyCfg(1);
    CurrentTrigger->SetGroupCount(CurrentModeSrc->GetSKeyCnt());
    ASSERT_EQ(CurrentTrigger->GetGroupCount(), 3);
    form->RefreshGroupList();
    TPinCfg& out = CurrentModeSrc->Pins[3];
    out.SetIoDir(0);
    out.SetFn(fnBusyL);

    FocusGroup(CurrentTrigger->GetGroup(0));
    SelectSections({s[0], s[1]});
    form->btnStepAddClick();
    FocusGroup(CurrentTrigger->GetGroup(2));
    form->VtSection->setCurrentItem(RowOf(form->VtSection, s[1]));
    form->VtSectionDblClick();
    const int col = ColumnTitled(form->VtStep, "P03");
    form->VtStep->setCurrentItem(form->VtStep->topLevelItem(0), col);
    form->VtStepDblClick();
    // The hold option of key 2 through the editor.
    FocusGroup(CurrentTrigger->GetGroup(1), 2);
    form->VtGroupClick();
    form->cbEURChange(1);
    // Options.
    form->spinDebounce->setValue(48);
    VolumeForm->SetVolume(8, 6);
    form->cbVolume->setCurrentIndex(0);
    CfgForm->show();
    QTest::mouseClick(CfgForm->cxPowerOnPlay, Qt::LeftButton);
    CfgForm->close();
    QCoreApplication::processEvents();
    FocusGroup(PowerOnTrigger->GetGroup(0));
    SelectSections({s[1]});
    form->btnStepAddClick();
    EXPECT_TRUE(sink->boxes.empty()) << sink->boxes[0].text;

    form->CollectProjectOptions();
    const std::string file = (dir / "made.cbp").string();
    ASSERT_TRUE(ProjectFile.Save(file)) << ProjectFile.LastError;

    // What the window made, in plain values.
    struct TModel {
        std::vector<std::string> sections;
        std::vector<std::vector<std::vector<std::pair<int, int>>>> triggers; // groups of (section, OE)
        std::vector<std::vector<int>> holds;
        TStoredOptions options;
        bool operator==(const TModel&) const = default;
    };
    auto snapshot = [] {
        TModel m;
        for (auto& sect : SectTab.Sections)
            m.sections.push_back(sect->GetName());
        for (auto& trigger : TriggerTab.Triggers) {
            std::vector<std::vector<std::pair<int, int>>> groups;
            std::vector<int> holds;
            for (auto& group : trigger->Groups) {
                std::vector<std::pair<int, int>> steps;
                for (auto& step : group->Steps)
                    steps.emplace_back(SectTab.IndexOf(step->Section), step->OE);
                groups.push_back(steps);
                holds.push_back(group->GetHold());
            }
            m.triggers.push_back(groups);
            m.holds.push_back(holds);
        }
        m.options = SaveAndRead();
        return m;
    };
    const TModel made = snapshot();
    ASSERT_EQ(made.triggers.size(), 2u);
    EXPECT_EQ(made.triggers[0], (std::vector<std::vector<std::pair<int, int>>>{{{1, 0xFFFF}}}));
    EXPECT_EQ(made.triggers[1], (std::vector<std::vector<std::pair<int, int>>>{
                                    {{0, 0xFFFF}, {1, 0xFFFF}}, {}, {{1, 0xFFF7}}}));
    EXPECT_EQ(made.holds[1][1], 1);
    EXPECT_EQ(made.options.debounce, 48);
    EXPECT_EQ(made.options.pop, 1);
    EXPECT_EQ(made.options.ampVolume, "Low");

    form->VtSection->clear();
    form->VtGroup->clear();
    form->VtStep->clear();
    TriggerTab.Clear();
    SectTab.Clear();
    CurrentCoder->Options = TQxOptions();
    ASSERT_TRUE(ProjectFile.Load(file)) << (ProjectFile.Errors.empty() ? std::string() : ProjectFile.Errors[0]);
    EXPECT_EQ(snapshot(), made);
}

} // namespace
