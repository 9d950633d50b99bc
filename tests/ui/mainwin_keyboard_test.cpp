// The keyboard: Tab walks every control of the main window in reading order,
// in a cycle, in both editions, and the IO grid shows where the focus is.
#include <QApplication>
#include <QImage>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "codegen/coder.h"
#include "modes/modesource.h"
#include "project/coder.h"
#include "project/secttab.h"
#include "project/triggertab.h"
#include "ui/iocfgfrm.h"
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
