// The window as a window: panel shares, status-panel widths, pointer shapes,
// Esc and help.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolBar>
#include <QToolButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>
#include <filesystem>
#include <QScrollBar>
#include <QStatusBar>
#include <QTreeWidget>

#include "codegen/coder.h"
#include "modes/modesource.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/triggertab.h"
#include "ui/changesectwin.h"
#include "ui/iocfgfrm.h"
#include "ui/silencefrm.h"
#include "ui/swfrm.h"
#include "uitestkit.h"

using uitest::kBrisk;
using uitest::kCustomer;

namespace {

class LayoutTest : public uitest::WindowTest {
protected:
    // The window with its client area at the given size.
    TMainForm* Sized(const char* exe, int w, int h)
    {
        TMainForm* f = OpenShown(exe);
        const int menu = f->height() - f->ClientHeight();
        f->resize(w, h + menu);
        QCoreApplication::processEvents();
        EXPECT_EQ(f->ClientWidth(), w);
        EXPECT_EQ(f->ClientHeight(), h);
        return f;
    }
    // The window on the shipped message map (its bodies, modes and column
    // titles), with a profile (the fittings a loaded profile allows then
    // run) unless it is the first start.
    TMainForm* ShownReal(const char* exe, bool firstStart = false)
    {
        uitest::App();
        uitest::WriteMap(dir.path(),
                         testutil::ReadText(std::filesystem::path(KL63_TEST_SOURCE_DIR) / "data" / "msgmap.csv"));
        uitest::LinkWriterFolder(dir.path());
        std::filesystem::remove(dir.path() / uitest::ProfileName(exe));
        if (!firstStart)
            testutil::WriteText(dir.path() / uitest::ProfileName(exe), "window.left=0\n");
        EXPECT_TRUE(StartApplication((dir.path() / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        BusyDepth = 0;
        CreateForms();
        TMainForm* f = MainForm;
        f->WriterSettleMs = 0;
        f->show();
        QCoreApplication::processEvents();
        return f;
    }
    // Sizes the window (0, 0: the least it allows) and lets the layout settle.
    static void ResizeTo(TMainForm* f, int w, int h)
    {
        // Twice: the first resize may still see the least size of before.
        for (int pass = 0; pass < 2; ++pass) {
            f->resize(w, h);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
    }
    // What a drag of the splitter leaves: the panel at a size, as the user made it.
    static void Drag(TMainForm* f, QSplitter* s, QWidget* panel, int size)
    {
        const int total = s->sizes()[0] + s->sizes()[1];
        if (s->indexOf(panel) == 1)
            s->setSizes({total - size, size});
        else
            s->setSizes({size, total - size});
        emit s->splitterMoved(size, 1);
        (void)f;
    }
};

// The visible children of a panel lie inside it, none over another and none
// squeezed below what it needs to show itself.
void ExpectLaidOut(QWidget* panel)
{
    SCOPED_TRACE(panel->objectName().toStdString());
    std::vector<QWidget*> shown;
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !w->isWindow())
            shown.push_back(w);
    for (QWidget* w : shown) {
        const std::string name = w->objectName().toStdString() + " (" + w->metaObject()->className() + ")";
        EXPECT_TRUE(panel->rect().contains(w->geometry())) << name << " leaves its panel";
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name << " is squeezed";
        for (QWidget* other : shown) {
            if (other != w) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << name << " overlaps " << other->objectName().toStdString();
            }
        }
    }
}

// At the least size the window allows and at its design size, in both
// editions, with the key pattern shown and a usage text: no panel is drawn
// over another, and the split stays where it is when the usage text grows.
TEST_F(LayoutTest, NothingOverlapsFromTheLeastSizeUpAndTheSplitStaysPut)
{
    struct Case {
        const char* exe;
        int width, height; // 0: the least the window allows
    };
    const Case cases[] = {{kCustomer, 0, 0}, {kCustomer, 1025, 677}, {kBrisk, 0, 0}, {kBrisk, 1025, 677}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + std::to_string(c.width));
        InitModeCoders();
        TMainForm* f = OpenShown(c.exe);
        PlayMode = pmKey;
        CurrentModeSrc = GetModeSrc(pmKey);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(pmKey);
        TriggerTab.SetMode(pmKey);
        TriggerTab.InitGroups(pmKey);
        f->ApplyModeUi(false);
        f->cbKeyPattern->setCurrentIndex(f->cbKeyPattern->count() - 1);
        TSect* big = SectTab.AddSection(stMute, UnicodeString(), slOTP, 0, 100);
        ASSERT_NE(big, nullptr);
        f->UpdateUsage();
        // Twice: the first resize may still see the least size of before.
        for (int pass = 0; pass < 2; ++pass) {
            f->resize(c.width, c.height);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        if (c.width == 0) {
            EXPECT_EQ(f->size(), f->minimumSize());
        }
        EXPECT_GE(f->minimumWidth(), 800);
        EXPECT_GE(f->minimumHeight(), 600);

        ExpectLaidOut(f->Splitter_Main);
        ExpectLaidOut(f->Splitter_Left);
        ExpectLaidOut(f->Splitter_Right);
        for (QWidget* panel : {static_cast<QWidget*>(f->Panel_Major), static_cast<QWidget*>(f->Panel_Option),
                               static_cast<QWidget*>(f->Panel_Audio), static_cast<QWidget*>(f->Panel_Usage),
                               f->findChild<QWidget*>("Panel_Commands"), f->Panel_CB})
            if (panel && panel->isVisible())
                ExpectLaidOut(panel);
        // Every list of choices shows its longest item beside its arrow.
        for (QComboBox* combo : {f->cbBody, f->cbMode, f->cbKeyPattern, f->cbVolume, f->cbSpace})
            if (combo->isVisible()) {
                const QFontMetrics metrics(combo->font());
                int longest = 0;
                for (int i = 0; i < combo->count(); ++i)
                    longest = std::max(longest, metrics.horizontalAdvance(combo->itemText(i)));
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.frame = combo->hasFrame();
                const QRect field =
                    combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                EXPECT_GE(field.width(), longest) << combo->objectName().toStdString();
            }
        // The Brisk section toolbar shows every command without its overflow.
        if (IsBriskBuild) {
            for (QToolButton* b : f->ToolBar_Sect->findChildren<QToolButton*>())
                if (b->objectName().startsWith("btn") && b != f->btnAD4 && b != f->btnWAV) {
                    EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
                    EXPECT_TRUE(f->ToolBar_Sect->rect().contains(
                        QRect(b->mapTo(f->ToolBar_Sect, QPoint(0, 0)), b->size())))
                        << b->objectName().toStdString();
                }
        }

        // A long clip makes the usage text longer: the split does not move.
        const QList<int> split = f->Splitter_Main->sizes();
        big->Size = 98765432;
        f->UpdateUsage();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(f->Splitter_Main->sizes(), split);
        TearDown();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
    }
}

TEST_F(LayoutTest, ResetLayoutHalvesAndLaterResizesKeepTheHalves)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = Sized(exe, 1000, 601);
        f->miResetLayoutClick();
        QCoreApplication::processEvents();
        EXPECT_EQ(f->StepPanelHeight(), 300);
        EXPECT_EQ(f->SectPanelHeight(), 300);
        EXPECT_EQ(f->LeftPanelWidth(), 500);
        EXPECT_NEAR(f->SectShare, 0.5, 0.002);
        EXPECT_NEAR(f->StepShare, 0.5, 0.002);
        EXPECT_FLOAT_EQ(f->LeftShare, 0.5f);
        const int menu = f->height() - f->ClientHeight();
        f->resize(1200, 801 + menu);
        QCoreApplication::processEvents();
        EXPECT_EQ(f->SectPanelHeight(), static_cast<int>(801 * f->SectShare));
        EXPECT_EQ(f->StepPanelHeight(), static_cast<int>(801 * f->StepShare));
        EXPECT_EQ(f->LeftPanelWidth(), 600);
        TearDown();
    }
}

TEST_F(LayoutTest, UserResizesAreRecordedAndTheLeftPanelStopsAt440)
{
    TMainForm* f = Sized(kCustomer, 1000, 700);
    Drag(f, f->Splitter_Main, f->RsPanel_Left, 300);
    EXPECT_EQ(f->LeftPanelWidth(), 440);
    EXPECT_FLOAT_EQ(f->LeftShare, 440.0f / 1000);
    Drag(f, f->Splitter_Left, f->RsPanel_Sect, 700 / 3);
    EXPECT_EQ(f->SectPanelHeight(), 700 / 3);
    EXPECT_FLOAT_EQ(f->SectShare, static_cast<float>(700 / 3) / 700);
}

TEST_F(LayoutTest, MaximiseKeepsAThirdAndMinimiseChangesNoShare)
{
    TMainForm* f = Sized(kBrisk, 900, 650);
    Drag(f, f->Splitter_Left, f->RsPanel_Sect, f->ClientHeight() / 3);
    const float share = f->SectShare;
    ASSERT_NEAR(share, 1.0 / 3, 0.01);
    const int before = f->ClientHeight();
    f->setWindowState(Qt::WindowMaximized);
    QCoreApplication::processEvents();
    ASSERT_NE(f->ClientHeight(), before) << "the maximised window should differ in size";
    EXPECT_EQ(f->SectPanelHeight(), static_cast<int>(f->ClientHeight() * share));
    EXPECT_FLOAT_EQ(f->SectShare, share);
    const float step = f->StepShare, left = f->LeftShare;
    f->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    emit f->Splitter_Left->splitterMoved(10, 1);
    EXPECT_FLOAT_EQ(f->SectShare, share);
    EXPECT_FLOAT_EQ(f->StepShare, step);
    EXPECT_FLOAT_EQ(f->LeftShare, left);
}

TEST_F(LayoutTest, StatusPanelsShareTheFreeWidth)
{
    struct Case {
        int flashMbit;
        int romWidth;
        bool flashShown;
    };
    for (const Case& c : {Case{32, 441, true}, Case{0, 882, false}}) {
        SCOPED_TRACE(c.flashMbit);
        TMainForm* f = OpenShown(kBrisk);
        f->resize(1025, 677);
        QCoreApplication::processEvents();
        ASSERT_EQ(f->StatusBar->width(), 1025);
        ASSERT_EQ(f->StatusPanelWidth[0], 120);
        ASSERT_EQ(f->StatusPanelWidth[1], 1);
        Project.FlashSize = c.flashMbit;
        f->UpdateStatusPanels();
        EXPECT_EQ(f->StatusPanelWidth[2], c.romWidth);
        EXPECT_EQ(f->Panel_RomSpace->width(), c.romWidth);
        EXPECT_EQ(f->Panel_FlashSpace->isVisibleTo(f), c.flashShown);
        TearDown();
    }
}

void MoveOver(QTreeWidget* tree, int column, int row = 0)
{
    const int x = tree->header()->sectionViewportPosition(column) + 3;
    QTreeWidgetItem* item = tree->topLevelItem(row);
    const int y = item ? tree->visualItemRect(item).center().y() : 5;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), tree->viewport()->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
}

Qt::CursorShape ScreenCursor()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

TEST_F(LayoutTest, HandPointerOverEditableCellsOnly)
{
    TMainForm* f = OpenShown(kCustomer);
    f->resize(1400, 700);
    QCoreApplication::processEvents();
    struct Case {
        QTreeWidget* tree;
        int column;
        Qt::CursorShape shape;
    };
    const Case cases[] = {
        {f->VtSection, 0, Qt::ArrowCursor}, {f->VtSection, 3, Qt::PointingHandCursor},
        {f->VtSection, 4, Qt::PointingHandCursor}, {f->VtSection, 5, Qt::ArrowCursor},
        {f->VtStep, 0, Qt::ArrowCursor},    {f->VtStep, 1, Qt::PointingHandCursor},
        {f->VtStep, 8, Qt::PointingHandCursor}, {f->VtStep, 9, Qt::ArrowCursor},
        {f->VtGroup, 1, Qt::PointingHandCursor}, {f->VtGroup, 3, Qt::PointingHandCursor},
        {f->VtGroup, 4, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree->objectName().toStdString() + " " + std::to_string(c.column));
        // The rule is by column; which columns a mode shows is the lists' own
        // business, so every column is shown here.
        for (QTreeWidget* t : {f->VtSection, f->VtStep, f->VtGroup}) {
            t->setColumnHidden(c.column, false);
            t->header()->resizeSection(c.column, 60);
        }
        MoveOver(c.tree, c.column);
        EXPECT_EQ(ScreenCursor(), c.shape);
    }
    // Running work keeps its hourglass over an editable cell.
    f->SetBusyCursor(crHourGlass, 1);
    MoveOver(f->VtSection, 3);
    EXPECT_EQ(ScreenCursor(), Qt::WaitCursor);
    f->SetBusyCursor(crHourGlass, 0);
}

TEST_F(LayoutTest, BriskGroupListPointerDependsOnRowAndMode)
{
    TMainForm* f = OpenShown(kBrisk);
    f->resize(1400, 700);
    QCoreApplication::processEvents();
    f->VtGroup->clear();
    for (int column = 0; column <= 4; ++column)
        f->VtGroup->setColumnHidden(column, false);
    auto* powerOn = new QTreeWidgetItem(f->VtGroup, QStringList{"PowerOn"});
    auto* other = new QTreeWidgetItem(f->VtGroup, QStringList{"SW1"});
    (void)powerOn;
    (void)other;
    struct Case {
        int column;
        int row;
        int mode;
        Qt::CursorShape shape;
    };
    const Case cases[] = {
        {1, 0, 1, Qt::ArrowCursor},        {1, 1, 1, Qt::PointingHandCursor},
        {4, 0, 1, Qt::PointingHandCursor}, {4, 1, 1, Qt::ArrowCursor},
        {4, 1, 5, Qt::PointingHandCursor}, {4, 1, 6, Qt::PointingHandCursor},
        {0, 1, 6, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "/" + std::to_string(c.row) + "/" + std::to_string(c.mode));
        PlayMode = c.mode;
        MoveOver(f->VtGroup, c.column, c.row);
        EXPECT_EQ(ScreenCursor(), c.shape);
    }
    PlayMode = 999;
}

// Keys as the user presses them: Tab leaves the IO grid, Enter in the
// silence length is OK, and the replace dialog starts in its path field.
TEST_F(LayoutTest, TabLeavesTheGridEnterTakesTheSilenceAndReplaceStartsInItsPath)
{
    InitModeCoders();
    TMainForm* f = OpenShown(kCustomer);
    PlayMode = pmKey;
    CurrentModeSrc = GetModeSrc(pmKey);
    CurrentModeSrc->BuildIoCfgGrid();
    CurrentCoder = GetModeCoder(pmKey);
    f->ApplyModeUi(false);
    QApplication::setActiveWindow(f);
    QTableView* grid = IoCfgFrame->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    // On the first cell, where Tab would have a next cell to go to.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    ASSERT_TRUE(grid->currentIndex().isValid());
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_FALSE(grid->hasFocus()) << "Tab stayed in the grid";

    QTest::mouseClick(f->btnAddSilence, Qt::LeftButton);
    ASSERT_TRUE(f->Panel_Silence->isVisible());
    SilenceFrame->edMS->setText("250");
    const size_t before = SectTab.GetCount();
    QTest::keyClick(SilenceFrame->edMS, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(SectTab.GetCount(), before + 1);
    EXPECT_FALSE(f->Panel_Silence->isVisible());

    bool pathFocused = false;
    QTimer::singleShot(0, [&] {
        pathFocused = ChangeSectForm->focusWidget() == ChangeSectForm->edNew;
        ChangeSectForm->reject();
    });
    ChangeSectForm->exec();
    EXPECT_TRUE(pathFocused);
    PlayMode = pmNone;
    CurrentModeSrc = nullptr;
    CurrentCoder = nullptr;
}

TEST_F(LayoutTest, EscClosesTheSilencePanelThenTheGroupNumberFrame)
{
    TMainForm* f = OpenShown(kCustomer);
    f->Panel_Silence->show();
    SwFrame->show();
    const auto esc = [f] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(f->VtSection, &key);
    };
    esc();
    EXPECT_FALSE(f->Panel_Silence->isVisible());
    EXPECT_TRUE(SwFrame->isVisible());
    esc();
    EXPECT_FALSE(SwFrame->isVisible());
}

TEST_F(LayoutTest, HelpLanguageAndFile)
{
    struct Case {
        const char* locale;
        const char* code;
    };
    const Case cases[] = {{"zh_CN.UTF-8", "cn"}, {"zh_TW.UTF-8", "tw"}, {"en_US.UTF-8", "en"},
                          {"de_DE.UTF-8", "en"}, {"zh_HK.UTF-8", "en"}, {"C", "en"}};
    TMainForm* f = OpenShown(kBrisk);
    std::filesystem::create_directories(dir / "Help");
    for (const char* name : {"Q7_Brisk_UM_v1.2.en.pdf", "Q7_Brisk_UM_v1.10.en.pdf", "Q7_Brisk_UM_v2.cn.pdf",
                             "Other_UM_v9.en.pdf", "Q7_Brisk_UM_v9.en.txt"})
        testutil::WriteText(dir / "Help" / name, "pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        testutil::ScopedEnv lc("LC_ALL", c.locale);
        EXPECT_EQ(f->GetHelpLanguage(), c.code);
        opener->opened.clear();
        sink->boxes.clear();
        f->miHelpClick();
        if (std::string(c.code) == "tw") {
            // No manual in that language: the exact text, nothing opened.
            ASSERT_EQ(sink->boxes.size(), 1u);
            EXPECT_EQ(sink->boxes[0].text, "[E1608]  help-file not found  : \n\n");
            EXPECT_TRUE(opener->opened.empty());
        } else {
            EXPECT_TRUE(sink->boxes.empty());
            // The last in sorted order.
            const char* expected = std::string(c.code) == "cn" ? "Q7_Brisk_UM_v2.cn.pdf" : "Q7_Brisk_UM_v1.2.en.pdf";
            EXPECT_EQ(opener->opened, std::vector<std::string>{(dir / "Help" / expected).string()});
        }
    }
}

} // namespace

// The section list scrolls sideways only over columns that do not fit: the
// header is as long as its shown columns (a hidden column takes no room),
// the auto-size column fills the list where the others fit, and where they
// do not it is no wider than its least. Both editions, at the first start
// and with a profile loaded (a column's resize then refits the list), the
// window narrowed and widened.
TEST_F(LayoutTest, TheSectionListScrollsSidewaysOnlyOverColumnsThatDoNotFit)
{
    struct Case {
        const char* exe;
        bool firstStart;
    };
    for (const Case& c : {Case{kCustomer, true}, Case{kCustomer, false}, Case{kBrisk, true}, Case{kBrisk, false}}) {
        SCOPED_TRACE(std::string(c.exe) + (c.firstStart ? ", first start" : ", profile loaded"));
        TMainForm* f = ShownReal(c.exe, c.firstStart);
        // More rows than the list shows: its vertical scroll bar takes room.
        for (int i = 0; i < 40; ++i)
            ASSERT_NE(SectTab.AddSection(stMute, UnicodeString(), slOTP, 0, 100 + 1000 * i), nullptr);
        f->RefreshSectionList();
        QTreeWidget* list = f->VtSection;
        QHeaderView* header = list->header();
        const int filler = list->columnCount() - 1;
        int least = -1;
        for (const QSize size : {QSize(0, 0), QSize(1025, 677), QSize(1280, 1000), QSize(1920, 1080), QSize(0, 0),
                                 QSize(900, 700)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            ResizeTo(f, size.width(), size.height());
            ASSERT_TRUE(list->verticalScrollBar()->isVisible());
            int shown = 0;
            for (int c = 0; c < list->columnCount(); ++c)
                if (!header->isSectionHidden(c))
                    shown += header->sectionSize(c);
            EXPECT_EQ(header->length(), shown) << "room for a column that is not shown";
            const int width = list->viewport()->width();
            const int scroll = list->horizontalScrollBar()->maximum();
            if (least < 0)
                least = header->sectionSize(filler);
            if (scroll == 0) {
                EXPECT_EQ(shown, width) << "the auto-size column does not fill the list";
            } else {
                EXPECT_EQ(header->sectionSize(filler), least) << "the list scrolls over its auto-size column";
                EXPECT_EQ(scroll, shown - width);
            }
        }
        TearDown();
        SectTab.Clear();
    }
}

// The IO grid shows no row cut at its bottom: a row either shows whole or
// not at all, at the least size and at the design size, with 4 and with 8
// IO pins; moved to with the keys, the last pin's row shows whole.
TEST_F(LayoutTest, TheIoGridShowsItsRowsWhole)
{
    struct Case {
        const char* exe;
        const char* body;
        int width, height; // 0: the least the window allows
    };
    const Case cases[] = {
        {kBrisk, "kL63MH - 8 Pin", 0, 0},       {kBrisk, "kL63MH - 16 Pin", 0, 0},
        {kBrisk, "kL63MH - 16 Pin", 1025, 677}, {kCustomer, "kL63M1 - 16 Pin", 0, 0},
        {kCustomer, "kL63M1 - 8 Pin", 1025, 677},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.body + " " + std::to_string(c.width));
        TMainForm* f = ShownReal(c.exe);
        const int body = f->cbBody->findText(c.body, Qt::MatchContains);
        ASSERT_GE(body, 0);
        f->cbBody->setCurrentIndex(body);
        f->cbBodyChange();
        ResizeTo(f, c.width, c.height);
        QTableView* grid = IoCfgFrame->Grid;
        const int rows = grid->model()->rowCount();
        ASSERT_EQ(rows, std::string(c.body).find("16 Pin") != std::string::npos ? 8 : 4);
        const auto expectWhole = [&] {
            const QRect view = grid->viewport()->rect();
            for (int r = 0; r < rows; ++r) {
                const QRect row = grid->visualRect(grid->model()->index(r, 0));
                EXPECT_TRUE(!row.intersects(view) || view.contains(row))
                    << "row " << r << " is cut: " << row.top() << ".." << row.bottom() << " in 0.." << view.bottom();
            }
        };
        expectWhole();
        grid->setFocus();
        for (int r = 0; r < rows; ++r)
            QTest::keyClick(grid, Qt::Key_Down);
        QCoreApplication::processEvents();
        ASSERT_EQ(grid->currentIndex().row(), rows - 1);
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
        expectWhole();
        TearDown();
    }
}
