// The keyboard: Tab walks every control of the main window in reading order,
// in a cycle, in both editions, and the IO grid shows where the focus is.
// Every command the mouse gives in the IO grid and the lists has its key,
// pressed here on whatever has the focus, as a user's key arrives.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "codegen/coder.h"
#include "modes/iocfgcell.h"
#include "modes/modesource.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/iocfgfrm.h"
#include "ui/swfrm.h"
#include "uitestkit.h"

using uitest::kBrisk;
using uitest::kCustomer;

namespace {

class KeyboardTest : public uitest::WindowTest {
protected:
    // The window as the program starts it from its own message map: a body
    // and a mode chosen, the IO grid filled.
    TMainForm* Shown(const char* exe)
    {
        uitest::App();
        uitest::WriteMap(dir.path(), testutil::ReadText(std::filesystem::path(KL63_TEST_SOURCE_DIR) / "data" / "msgmap.csv"));
        uitest::LinkWriterFolder(dir.path());
        EXPECT_TRUE(StartApplication((dir.path() / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        BusyDepth = 0;
        CreateForms();
        TMainForm* f = MainForm;
        f->WriterSettleMs = 0;
        f->show();
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(f);
        f->activateWindow();
        QCoreApplication::processEvents();
        return f;
    }
    void TearDown() override
    {
        TriggerTab.Clear();
        SectTab.Clear();
        uitest::WindowTest::TearDown();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
    }
};

std::string NameOf(const QWidget* w)
{
    if (!w)
        return "(nothing)";
    const std::string name = w->objectName().toStdString();
    return (name.empty() ? std::string("?") : name) + " (" + w->metaObject()->className() + ")";
}

// The control a focused widget belongs to: a spin box's text field is the
// spin box.
QWidget* ControlOf(QWidget* w)
{
    while (w && w->parentWidget() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

// Every control of the window a user can reach: shown, enabled and taking
// the focus by Tab. A control's own parts (a list's viewport, a spin box's
// text field) are no controls of their own; a widget that hands its focus
// to a part of it (a page control to its tab bar) is that part.
void CollectReachable(QWidget* w, std::vector<QWidget*>& out)
{
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible())
            continue;
        const bool handsOn = child->focusProxy() && child->isAncestorOf(child->focusProxy());
        if (!handsOn && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            out.push_back(child);
        else
            CollectReachable(child, out);
    }
}

std::vector<QWidget*> ReachableControls(TMainForm* f)
{
    std::vector<QWidget*> out;
    CollectReachable(f, out);
    return out;
}

// Reading order from what the screen shows: first what lies above the two
// halves of the window (toolbar, page tabs), then the left half, then the
// right one; within each, row by row from the top (a row: the controls
// whose middle lies within the height of the row's topmost control), and
// within a row from left to right.
std::vector<QWidget*> ReadingOrder(TMainForm* f, std::vector<QWidget*> controls)
{
    const auto rectOf = [f](const QWidget* w) { return QRect(w->mapTo(f, QPoint(0, 0)), w->size()); };
    const auto area = [f](const QWidget* w) {
        return f->Splitter_Main->widget(0)->isAncestorOf(w) ? 1 : f->Splitter_Main->widget(1)->isAncestorOf(w) ? 2 : 0;
    };
    std::vector<QWidget*> order;
    for (int a = 0; a < 3; ++a) {
        std::vector<QWidget*> rest;
        for (QWidget* w : controls)
            if (area(w) == a)
                rest.push_back(w);
        while (!rest.empty()) {
            const QWidget* top = *std::min_element(rest.begin(), rest.end(), [&](QWidget* x, QWidget* y) {
                return rectOf(x).top() < rectOf(y).top();
            });
            const QRect band = rectOf(top);
            std::vector<QWidget*> row;
            for (auto it = rest.begin(); it != rest.end();) {
                const int middle = rectOf(*it).center().y();
                if (middle >= band.top() && middle <= band.bottom()) {
                    row.push_back(*it);
                    it = rest.erase(it);
                } else {
                    ++it;
                }
            }
            std::sort(row.begin(), row.end(), [&](QWidget* x, QWidget* y) { return rectOf(x).left() < rectOf(y).left(); });
            order.insert(order.end(), row.begin(), row.end());
        }
    }
    return order;
}

// Presses the key on whatever has the focus, as a user's key arrives, and
// notes the control that has it after each press.
std::vector<QWidget*> Walk(int presses, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    std::vector<QWidget*> visited;
    for (int i = 0; i < presses; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            break;
        QTest::keyClick(focus, Qt::Key_Tab, mods);
        visited.push_back(ControlOf(QApplication::focusWidget()));
    }
    return visited;
}

// Where a key the user presses arrives: an open popup (a menu, a list
// that dropped down) or the part of it that has the focus, else the focused
// widget.
QWidget* KeyReceiver()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

// One key, as the user presses it, and what it posts handled.
void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* to = KeyReceiver();
    ASSERT_NE(to, nullptr) << "nothing has the focus";
    QTest::keyClick(to, static_cast<Qt::Key>(key), mods);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

}

// Moves the focused cell of a list or of the grid with the arrow keys until
// `at` holds, at most `limit` presses.
template <class F>
bool MoveUntil(int key, F at, int limit = 16)
{
    for (int i = 0; i < limit && !at(); ++i)
        Press(key);
    return at();
}

// Presses the menu key on what has the focus and hands the popup menu it
// opens to `act` (from inside the menu's own loop where it runs one), once.
// Returns the menu, null when none opened.
QMenu* PressMenuKey(const std::function<void(QMenu*)>& act, int key = Qt::Key_Menu,
                    Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMenu* opened = nullptr;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || opened)
            return;
        opened = menu;
        poll.stop();
        act(menu);
    });
    QWidget* from = QApplication::focusWidget();
    poll.start();
    Press(key, mods);
    poll.stop();
    if (!opened)
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = menu;
            act(menu);
        }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // The offscreen platform leaves no window active once a popup has
    // closed; on a display the focus goes back where it was.
    if (from && !QApplication::focusWidget()) {
        QApplication::setActiveWindow(from->window());
        from->setFocus(Qt::PopupFocusReason);
    }
    return opened;
}

// A file dialog that counts how often it was asked and chooses nothing.
class TAskedFiles : public IFileChooser {
public:
    int opens = 0;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec&) override
    {
        ++opens;
        return {};
    }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec&) override { return UnicodeString(); }
};

// Chooses an item of an open popup menu from the keys.
void ChooseFromKeys(QMenu* menu, QAction* item)
{
    menu->setActiveAction(item);
    QTest::keyClick(menu, Qt::Key_Return);
}

void FocusOn(QWidget* w)
{
    // A popup that closed may leave the offscreen window inactive.
    if (QApplication::activeWindow() != w->window())
        QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

std::string ColumnTitle(const QTreeWidget* tree) { return tree->headerItem()->text(tree->currentColumn()).toStdString(); }

std::vector<std::string> Names(const std::vector<QWidget*>& ws)
{
    std::vector<std::string> out;
    for (QWidget* w : ws)
        out.push_back(NameOf(ControlOf(w)));
    return out;
}

} // namespace

TEST_F(KeyboardTest, TabWalksEveryControlInReadingOrderAndComesBack)
{
    struct Case {
        const char* exe;
        std::vector<const char*> among; // controls the walk must reach, by name
    };
    const Case cases[] = {
        {kCustomer, {"PageControl", "Grid", "cbBody", "cbMode", "VtSection", "btnAddWave", "VtGroup",
                     "spinDebounce", "VtStep", "btnCompiler"}},
        {kBrisk, {"btnOpen", "btnSavePrj", "cbBody", "cbMode", "Grid", "btnAddWave2", "VtSection", "btnGroupAdd",
                  "VtGroup", "btnStepAdd", "VtStep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        TMainForm* f = Shown(c.exe);
        const std::vector<QWidget*> expected = ReadingOrder(f, ReachableControls(f));
        ASSERT_GT(expected.size(), 8u);
        for (const char* name : c.among)
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                    [&](QWidget* w) { return ControlOf(w)->objectName() == name; }))
                << name << " is no reachable control";

        // From the section list round the window and back, once forward and
        // once backward.
        f->VtSection->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), f->VtSection);
        const auto start = std::find(expected.begin(), expected.end(), f->VtSection);
        ASSERT_NE(start, expected.end());
        std::vector<QWidget*> forward(start + 1, expected.end());
        forward.insert(forward.end(), expected.begin(), start + 1);
        EXPECT_EQ(Names(Walk(static_cast<int>(expected.size()))), Names(forward));

        std::vector<QWidget*> backward(forward.rbegin() + 1, forward.rend());
        backward.push_back(f->VtSection);
        EXPECT_EQ(Names(Walk(static_cast<int>(expected.size()), Qt::ShiftModifier)), Names(backward));
        TearDown();
    }
}

// The grid's focus mark: reached by Tab, the current cell shows a mark that
// goes when Tab leaves the grid, and nothing else of the grid changes.
TEST_F(KeyboardTest, TheIoGridMarksTheCellThatHasTheFocus)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = Shown(exe);
        ASSERT_NE(IoCfgFrame, nullptr);
        QTableView* grid = IoCfgFrame->Grid;
        f->VtSection->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        for (int i = 0; i < 100 && QApplication::focusWidget() != grid; ++i)
            Walk(1);
        ASSERT_EQ(QApplication::focusWidget(), grid);
        ASSERT_GT(grid->model()->rowCount(), 0);
        ASSERT_TRUE(grid->currentIndex().isValid());
        const QImage focused = grid->viewport()->grab().toImage();
        Walk(1);
        ASSERT_NE(QApplication::focusWidget(), grid);
        const QImage left = grid->viewport()->grab().toImage();
        ASSERT_EQ(focused.size(), left.size());

        const QRect cell = grid->visualRect(grid->currentIndex());
        const qreal scale = focused.devicePixelRatio();
        int inside = 0, outside = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (focused.pixel(x, y) != left.pixel(x, y))
                    ++(cell.contains(QPoint(int(x / scale), int(y / scale))) ? inside : outside);
        EXPECT_GT(inside, 0) << "no mark on the focused cell";
        EXPECT_EQ(outside, 0);
        TearDown();
    }
}

// The IO grid from the keys: Enter, Space or F2 on a cell does what a click
// does (the pin row chosen, the editor opened), with the editor's list
// dropped down; a choice is stored and the focus comes back to the grid. A
// cell without choices opens nothing. The customer edition's popup of the
// grid opens with the menu key and holds the same command.
TEST_F(KeyboardTest, TheIoGridOpensItsEditorFromTheKeys)
{
    struct Case {
        const char* exe;
        int key;
    };
    for (const Case& c : {Case{kCustomer, Qt::Key_Return}, Case{kBrisk, Qt::Key_Space}, Case{kCustomer, Qt::Key_F2}}) {
        SCOPED_TRACE(std::string(c.exe) + " " + QKeySequence(c.key).toString().toStdString());
        ASSERT_NE(Shown(c.exe), nullptr);
        ASSERT_EQ(PlayMode, pmSBT);
        TIoCfgFrame* frame = IoCfgFrame;
        QTableView* grid = frame->Grid;
        FocusOn(grid);
        // The pin-name cell of P01: its row chooses the pin's trigger, and no
        // editor opens.
        ASSERT_TRUE(MoveUntil(Qt::Key_Left, [&] { return grid->currentIndex().column() == 0; }));
        ASSERT_TRUE(MoveUntil(Qt::Key_Down, [&] { return grid->currentIndex().row() == 1; }));
        Press(c.key);
        ASSERT_NE(CurrentTrigger, nullptr);
        EXPECT_EQ(CurrentTrigger, TriggerTab.FindTriggerByPin(pmSBT, "P01"));
        EXPECT_FALSE(frame->cbValue->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), grid);
        // The same from the customer edition's popup, on P02's name.
        if (!IsBriskBuild) {
            ASSERT_TRUE(MoveUntil(Qt::Key_Down, [&] { return grid->currentIndex().row() == 2; }));
            QMenu* menu = PressMenuKey([&](QMenu* m) { ChooseFromKeys(m, frame->miSelectPin); });
            ASSERT_NE(menu, nullptr) << "no popup";
            EXPECT_EQ(CurrentTrigger, TriggerTab.FindTriggerByPin(pmSBT, "P02"));
            EXPECT_FALSE(frame->cbValue->isVisible());
        }

        // P03's I/O cell: the editor opens over it with its list down.
        ASSERT_TRUE(MoveUntil(Qt::Key_Down, [&] { return grid->currentIndex().row() == 3; }));
        ASSERT_TRUE(MoveUntil(Qt::Key_Right, [&] { return grid->currentIndex().column() == 1; }));
        ASSERT_EQ(frame->CellText(1, 4), "input");
        Press(c.key);
        ASSERT_TRUE(frame->cbValue->isVisible()) << "no editor";
        EXPECT_TRUE(frame->cbValue->view()->isVisible()) << "its list is not down";
        EXPECT_EQ(frame->cbValue->geometry().topLeft(),
                  grid->viewport()->mapTo(frame, grid->visualRect(grid->currentIndex()).topLeft()));
        // "output" is the first choice.
        Press(Qt::Key_Home);
        Press(Qt::Key_Return);
        EXPECT_EQ(frame->CellText(1, 4), "output");
        EXPECT_FALSE(frame->cbValue->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), grid) << NameOf(QApplication::focusWidget());

        // Escape in the list leaves the value and comes back to the grid.
        Press(c.key);
        ASSERT_TRUE(frame->cbValue->view()->isVisible());
        Press(Qt::Key_Escape);
        EXPECT_EQ(frame->CellText(1, 4), "output");
        EXPECT_FALSE(frame->cbValue->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), grid);

        // The popup: the customer edition's only, its item as the key.
        bool enabled = false;
        QMenu* menu = PressMenuKey([&](QMenu* m) {
            enabled = frame->miEditOption && frame->miEditOption->isEnabled();
            if (enabled)
                ChooseFromKeys(m, frame->miEditOption);
            else
                m->close();
        });
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (IsBriskBuild) {
            EXPECT_EQ(menu, nullptr);
        } else {
            ASSERT_NE(menu, nullptr) << "no popup";
            EXPECT_TRUE(enabled);
            EXPECT_TRUE(frame->cbValue->view()->isVisible()) << "the popup's item opened no list";
            Press(Qt::Key_Escape);
        }
        TearDown();
    }
}

// The lists from the keys, in both editions: Left and Right move the focused
// cell; in the section list Enter and Space append the focused section as a
// step of the focused group (a double click), F2 opens the cell's editor
// with its list down and Delete removes; in the step list Enter and Space
// switch the focused pin (a double click on its cell), Insert and Delete
// insert and delete steps; in the group list Enter is the double click
// (the customer's group number) and F2 the option editor. Each list's
// popup opens with the menu key in the customer edition and holds the
// double click's command.
TEST_F(KeyboardTest, TheListsCommandsAnswerTheirKeys)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = Shown(exe);
        ASSERT_EQ(PlayMode, pmSBT);
        const std::filesystem::path wav = dir.path() / "clip.wav";
        testutil::WriteBytes(wav, testutil::MonoWav(4688, std::vector<int16_t>(800, 1000)));
        TSect* clip = SectTab.AddSection(stAD5, wav.string(), slOTP, 0, 0);
        TSect* mute = SectTab.AddSection(stMute, UnicodeString(), slOTP, 0, 500);
        ASSERT_NE(clip, nullptr) << SectTab.LastError;
        ASSERT_NE(mute, nullptr);
        f->RefreshSectionList();
        // P03 an output with a step function: the step list gets its column.
        IoCfgFrame->Source().SetValue(*IoCfgFrame->Source().GetCell(1, 4), "output");
        f->RefreshGroupsAndSteps(nullptr);

        // A new group of P00's trigger: the customer's Enter in the group
        // list opens the group number, whose Enter adds it; Brisk's toolbar
        // adds.
        ASSERT_EQ(CurrentTrigger, TriggerTab.FindTriggerByPin(pmSBT, "P00"));
        const int groups = CurrentTrigger->GetGroupCount();
        if (IsBriskBuild) {
            FocusOn(f->btnGroupAdd);
            Press(Qt::Key_Space);
        } else {
            FocusOn(f->VtGroup);
            Press(Qt::Key_Return);
            ASSERT_TRUE(SwFrame->isVisible()) << "no group number";
            EXPECT_EQ(QApplication::focusWidget(), SwFrame->edSwIdx);
            Press(Qt::Key_Return);
        }
        ASSERT_EQ(CurrentTrigger->GetGroupCount(), groups + 1);
        TGroupQ7* group = CurrentTrigger->GetGroup(groups);
        ASSERT_EQ(f->GetCurrentGroup(), group);
        ASSERT_EQ(group->GetStepCount(), 0);

        // Section list: Enter on the clip, Space on the silence.
        FocusOn(f->VtSection);
        Press(Qt::Key_Home);
        ASSERT_EQ(ItemPointerOf(f->VtSection->currentItem()), clip);
        Press(Qt::Key_Return);
        Press(Qt::Key_Down);
        ASSERT_EQ(ItemPointerOf(f->VtSection->currentItem()), mute);
        Press(Qt::Key_Space);
        ASSERT_EQ(group->GetStepCount(), 2);
        EXPECT_EQ(group->GetStep(0)->Section, clip);
        EXPECT_EQ(group->GetStep(1)->Section, mute);

        // F2 on the clip's codec cell: the editor with its list down; the
        // next codec chosen, the focus back in the list.
        Press(Qt::Key_Home);
        ASSERT_TRUE(MoveUntil(Qt::Key_Right, [&] { return f->VtSection->currentColumn() == 4; }));
        const TSectType before = clip->Codec;
        Press(Qt::Key_F2);
        ASSERT_TRUE(f->cbType->isVisible()) << "no editor";
        EXPECT_TRUE(f->cbType->view()->isVisible()) << "its list is not down";
        Press(Qt::Key_Down);
        Press(Qt::Key_Return);
        EXPECT_NE(clip->Codec, before);
        EXPECT_FALSE(f->cbType->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), f->VtSection) << NameOf(QApplication::focusWidget());

        // The popup: the customer's holds "Add as Step"; Brisk has none.
        bool enabled = false;
        QMenu* menu = PressMenuKey([&](QMenu* m) {
            enabled = f->miAddSectStep->isEnabled();
            if (enabled)
                ChooseFromKeys(m, f->miAddSectStep);
            else
                m->close();
        });
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (IsBriskBuild) {
            EXPECT_EQ(menu, nullptr);
        } else {
            ASSERT_EQ(menu, f->popSection);
            EXPECT_TRUE(enabled);
            ASSERT_EQ(group->GetStepCount(), 3);
            EXPECT_EQ(group->GetStep(2)->Section, clip);

            // Its "Change Cell" is F2: the codec's list down; Escape keeps
            // the codec and brings the focus back to the list.
            ASSERT_EQ(f->VtSection->currentColumn(), 4);
            const TSectType codec = clip->Codec;
            EXPECT_EQ(PressMenuKey([&](QMenu* m) { ChooseFromKeys(m, f->miEditSectCell); }), f->popSection);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            ASSERT_TRUE(f->cbType->isVisible()) << "no editor";
            EXPECT_TRUE(f->cbType->view()->isVisible()) << "its list is not down";
            Press(Qt::Key_Escape);
            EXPECT_EQ(clip->Codec, codec);
            EXPECT_FALSE(f->cbType->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), f->VtSection) << NameOf(QApplication::focusWidget());
        }

        // Step list: the first step's P03 cell switched off and on again by
        // Space and Enter.
        FocusOn(f->VtStep);
        Press(Qt::Key_Home);
        ASSERT_EQ(ItemPointerOf(f->VtStep->currentItem()), group->GetStep(0));
        ASSERT_TRUE(MoveUntil(Qt::Key_Right, [&] { return ColumnTitle(f->VtStep) == "P03"; }));
        ASSERT_EQ(group->GetStep(0)->OE & 0x8, 0x8);
        Press(Qt::Key_Space);
        EXPECT_EQ(group->GetStep(0)->OE & 0x8, 0);
        EXPECT_EQ(ColumnTitle(f->VtStep), "P03") << "the pin's cell keeps the focus";
        Press(Qt::Key_Return);
        EXPECT_EQ(group->GetStep(0)->OE & 0x8, 0x8);
        // Off the pin columns Space keeps its own meaning.
        ASSERT_TRUE(MoveUntil(Qt::Key_Left, [&] { return f->VtStep->currentColumn() == 0; }));
        const int32_t oe = group->GetStep(0)->OE;
        Press(Qt::Key_Space);
        EXPECT_EQ(group->GetStep(0)->OE, oe);
        if (!IsBriskBuild) {
            // Its popup's "Switch Pin" needs a pin cell; on P03 it switches.
            bool off = true, on = false;
            EXPECT_EQ(PressMenuKey([&](QMenu* m) {
                          off = f->miStep_SwitchPin->isEnabled();
                          m->close();
                      }),
                      f->popStep);
            EXPECT_FALSE(off) << "no pin cell is focused";
            ASSERT_TRUE(MoveUntil(Qt::Key_Right, [&] { return ColumnTitle(f->VtStep) == "P03"; }));
            // Shift+F10 opens it as the menu key does.
            EXPECT_EQ(PressMenuKey(
                          [&](QMenu* m) {
                              on = f->miStep_SwitchPin->isEnabled();
                              ChooseFromKeys(m, f->miStep_SwitchPin);
                          },
                          Qt::Key_F10, Qt::ShiftModifier),
                      f->popStep);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(on);
            EXPECT_EQ(group->GetStep(0)->OE & 0x8, 0);
        }

        // Insert puts the selected section before the focused step; Delete
        // deletes the selected steps.
        const int steps = group->GetStepCount();
        f->SelectNodes(f->VtSection, {mute});
        FocusOn(f->VtStep);
        Press(Qt::Key_Home);
        Press(Qt::Key_Insert);
        ASSERT_EQ(group->GetStepCount(), steps + 1);
        EXPECT_EQ(group->GetStep(0)->Section, mute);
        f->SelectNodes(f->VtStep, {group->GetStep(0)});
        Press(Qt::Key_Delete);
        ASSERT_EQ(group->GetStepCount(), steps);
        EXPECT_EQ(group->GetStep(0)->Section, clip);

        // Insert in the section list is Add Wave: its file dialog is asked
        // for clips (none chosen here).
        auto files = std::make_shared<TAskedFiles>();
        const std::shared_ptr<IFileChooser> dialogs = UiSeams().Files;
        UiSeams().Files = files;
        FocusOn(f->VtSection);
        Press(Qt::Key_Insert);
        EXPECT_EQ(files->opens, 1) << "Insert asked for no clips";
        UiSeams().Files = dialogs;

        // Delete in the section list removes the selected section with its
        // steps.
        FocusOn(f->VtSection);
        f->SelectNodes(f->VtSection, {mute});
        Press(Qt::Key_Delete);
        EXPECT_EQ(SectTab.IndexOf(mute), -1);
        for (int i = 0; i < group->GetStepCount(); ++i)
            EXPECT_EQ(group->GetStep(i)->Section, clip);
        TearDown();
    }
}

// The group list's option editor from F2, in the Matrix mode of both
// editions: it opens over the focused option cell with its list down, and a
// choice stores the option and brings the focus back to the list.
TEST_F(KeyboardTest, TheGroupListOpensItsOptionEditorFromF2)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = Shown(exe);
        FocusOn(f->cbMode);
        ASSERT_TRUE(MoveUntil(Qt::Key_Down, [&] { return PlayMode == pmMatrix; }));
        FocusOn(f->VtGroup);
        Press(Qt::Key_Home);
        auto* group = static_cast<TGroupQ7*>(ItemPointerOf(f->VtGroup->currentItem()));
        ASSERT_NE(group, nullptr);
        ASSERT_NE(group->Trigger, PowerOnTrigger);
        ASSERT_TRUE(MoveUntil(Qt::Key_Right, [&] { return f->VtGroup->currentColumn() == 1; }));
        ASSERT_EQ(group->GetOptionValue("Edge"), 1);
        Press(Qt::Key_F2);
        ASSERT_TRUE(f->cbEUR->isVisible()) << "no editor";
        EXPECT_TRUE(f->cbEUR->view()->isVisible()) << "its list is not down";
        // "level" is the first choice.
        Press(Qt::Key_Home);
        Press(Qt::Key_Return);
        EXPECT_EQ(group->GetOptionValue("Edge"), 0);
        EXPECT_FALSE(f->cbEUR->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), f->VtGroup) << NameOf(QApplication::focusWidget());
        TearDown();
    }
}
