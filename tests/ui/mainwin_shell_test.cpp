// The shell: window messages, message boxes, the busy cursor, exceptions
// from handlers, window placement, list selections and device events.
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>

#include "base/exception.h"
#include "ui/uievents.h"
#include "ui/usbnotify.h"
#include "uitestkit.h"

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

using uitest::kBrisk;
using uitest::kCustomer;

namespace {

// A main window that notes which message handler ran.
class TRecordingForm : public TMainForm {
public:
    std::vector<std::string> calls;
    TSect* rateSect = nullptr;
    int rate = 0;
    void OnSilenceSet() override { calls.push_back("OnSilenceSet"); }
    void OnSectEditorHide() override { calls.push_back("OnSectEditorHide"); }
    void OnSectPlayRateSet(TSect* sect, int r) override
    {
        calls.push_back("OnSectPlayRateSet");
        rateSect = sect;
        rate = r;
    }
    void OnGroupIndexSet() override { calls.push_back("OnGroupIndexSet"); }
    void RefreshGroupList() override { calls.push_back("RefreshGroupList"); }
    void OnPowerOnCleared() override { calls.push_back("OnPowerOnCleared"); }
    void OnMultiGroupSet() override { calls.push_back("OnMultiGroupSet"); }
    void OnGroupEditorHide() override { calls.push_back("OnGroupEditorHide"); }
    void DetectWriterLocked() override { calls.push_back("DetectWriterLocked"); }
};

class ShellTest : public uitest::WindowTest {
protected:
    TRecordingForm* OpenRecording(const std::string& exe = kCustomer, const std::string& profile = std::string())
    {
        auto* f = static_cast<TRecordingForm*>(OpenShown(exe, profile, [] { return new TRecordingForm; }));
        f->calls.clear();
        return f;
    }
};

TEST_F(ShellTest, EachMessageRunsItsHandlerOnlyWhenTheLoopRuns)
{
    struct Case {
        QEvent::Type type;
        int number;
        const char* handler;
    };
    const Case cases[] = {
        {UM_SILENCE_SET, 0x501, "OnSilenceSet"},
        {UM_GROUP_INDEX_SET, 0x502, "OnGroupIndexSet"},
        {UM_OPTIONS_CHANGED, 0x505, "RefreshGroupList"},
        {UM_POWERON_CLEARED, 0x506, "OnPowerOnCleared"},
        {UM_MULTIGROUP_SET, 0x507, "OnMultiGroupSet"},
        {UM_SECT_EDITOR_HIDE, 0x508, "OnSectEditorHide"},
        {UM_GROUP_EDITOR_HIDE, 0x509, "OnGroupEditorHide"},
        {UM_WRITER_RESCAN, 0x510, "DetectWriterLocked"},
        {UM_SECT_PLAYRATE_SET, 0x520, "OnSectPlayRateSet"},
    };
    TRecordingForm* f = OpenRecording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        EXPECT_EQ(static_cast<int>(c.type), QEvent::User + c.number - 0x400);
        f->calls.clear();
        PostUiMessage(f, c.type, 0x1234, 9375);
        EXPECT_TRUE(f->calls.empty()) << "ran before the loop did";
        QCoreApplication::processEvents();
        EXPECT_EQ(f->calls, std::vector<std::string>{c.handler});
    }
    EXPECT_EQ(f->rateSect, reinterpret_cast<TSect*>(0x1234));
    EXPECT_EQ(f->rate, 9375);
    // The IO frame's two messages are not the window's.
    f->calls.clear();
    PostUiMessage(f, UM_IOCFG_HIDE_EDITOR);
    PostUiMessage(f, UM_IOCFG_SHOW_EDITOR);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f->calls.empty());
}

TEST_F(ShellTest, MessageBoxesCarryKindCaptionTextAndAnswer)
{
    TMainForm* f = OpenShown(kBrisk);
    f->ShowError("e");
    f->ShowWarning("w");
    f->ShowInfo("i");
    sink->answer = kAnswerNo;
    EXPECT_EQ(f->AskYesNoCancel("q"), 7);
    ASSERT_EQ(sink->boxes.size(), 4u);
    const TMessageKind kinds[] = {TMessageKind::Error, TMessageKind::Warning, TMessageKind::Info,
                                  TMessageKind::Question};
    const char* texts[] = {"e", "w", "i", "q"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sink->boxes[i].kind, kinds[i]);
        EXPECT_EQ(sink->boxes[i].caption, "Brisk Bench");
        EXPECT_EQ(sink->boxes[i].text, texts[i]);
    }
}

Qt::CursorShape ScreenCursor()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

TEST_F(ShellTest, BusyCursorNestsAndNeverGoesBelowZero)
{
    TMainForm* f = OpenShown(kCustomer);
    struct Step {
        int shape;
        int on;
        Qt::CursorShape screen;
        int depth;
    };
    const Step steps[] = {
        {crHourGlass, 1, Qt::WaitCursor, 1},
        {crHourGlass, 1, Qt::WaitCursor, 2},
        {crHandPoint, 1, Qt::WaitCursor, 2}, // a pointer change never hides running work
        {crHourGlass, 0, Qt::WaitCursor, 1},
        {crHourGlass, 0, Qt::ArrowCursor, 0},
        {crHourGlass, 0, Qt::ArrowCursor, 0}, // an extra release
        {crHandPoint, 1, Qt::PointingHandCursor, 0},
        {crHourGlass, 1, Qt::WaitCursor, 1}, // and the next hourglass still comes back off
        {crHourGlass, 0, Qt::ArrowCursor, 0},
        {crHandPoint, 1, Qt::PointingHandCursor, 0},
        {crDefault, 1, Qt::ArrowCursor, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        f->SetBusyCursor(s.shape, s.on);
        EXPECT_EQ(ScreenCursor(), s.screen);
        EXPECT_EQ(BusyDepth, s.depth);
    }
    // The guard switches off on every way out.
    try {
        TBusyCursor busy(f);
        EXPECT_EQ(ScreenCursor(), Qt::WaitCursor);
        throw Exception("out");
    } catch (const Exception&) {
    }
    EXPECT_EQ(BusyDepth, 0);
    EXPECT_EQ(ScreenCursor(), Qt::ArrowCursor);
}

// Throws from its event handler, as a command that fails would.
class TThrower : public QObject {
public:
    int handled = 0;
    std::string what;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (what == "Exception")
            throw Exception("[E0001] gone wrong");
        if (what == "std")
            throw std::runtime_error("bad thing");
        return true;
    }
};

TEST_F(ShellTest, ExceptionFromAHandlerShowsOneErrorBoxAndTheLoopGoesOn)
{
    OpenShown(kCustomer);
    TThrower thrower;
    struct Case {
        const char* what;
        const char* text;
    };
    for (const Case& c : {Case{"Exception", "[E0001] gone wrong"}, Case{"std", "bad thing"}}) {
        SCOPED_TRACE(c.what);
        sink->boxes.clear();
        thrower.what = c.what;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        ASSERT_EQ(sink->boxes.size(), 1u);
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(sink->boxes[0].text, c.text);
        EXPECT_EQ(sink->boxes[0].caption, "Cust Bench");
    }
    // The loop still delivers.
    thrower.what.clear();
    sink->boxes.clear();
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_EQ(thrower.handled, 3);
    EXPECT_TRUE(sink->boxes.empty());
}

TEST_F(ShellTest, PlacementZeroReadsAsAbsent)
{
    // Where the window goes without a stored left edge, then with a stored 0
    // and with a real value.
    const auto leftWith = [this](const std::string& profile) {
        TMainForm* f = OpenShown(kCustomer, profile + "window.top=37\nwindow.width=900\nwindow.height=650\n");
        const QRect r = f->geometry();
        EXPECT_EQ(r.y(), 37);
        EXPECT_EQ(r.width(), 900);
        EXPECT_EQ(r.height(), 650);
        EXPECT_FALSE(f->isMaximized());
        TearDown();
        return r.x();
    };
    const int designLeft = leftWith("");
    EXPECT_EQ(leftWith("window.left=0\n"), designLeft);
    EXPECT_EQ(leftWith("window.left=123\n"), 123);
}

// The profile is a file anyone may edit: a stored size larger than the
// screen (or than the design, where the screen is smaller) is cut to it, and
// a stored place far off the screen leaves a part of the window on it.
TEST_F(ShellTest, AStoredPlacementIsKeptWithinTheScreen)
{
    const QSize design = OpenShown(kCustomer)->geometry().size();
    TearDown();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect avail = screen->availableGeometry();
    const QSize largest(std::max(avail.width(), design.width()), std::max(avail.height(), design.height()));
    struct Case {
        const char* what;
        const char* profile;
        QSize size; // empty: as stored
    } cases[] = {
        {"huge", "window.left=10\nwindow.top=10\nwindow.width=9000\nwindow.height=9000\n", largest},
        {"wider than the screen", "window.left=10\nwindow.top=10\nwindow.width=6000\nwindow.height=650\n",
         QSize(largest.width(), 650)},
        {"far right and below", "window.left=100000\nwindow.top=100000\nwindow.width=900\nwindow.height=650\n", {}},
        {"far left and above", "window.left=-100000\nwindow.top=-100000\nwindow.width=900\nwindow.height=650\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        TMainForm* f = OpenShown(kCustomer, c.profile);
        QCoreApplication::processEvents();
        const QRect r = f->geometry();
        EXPECT_EQ(r.size(), c.size.isEmpty() ? QSize(900, 650) : c.size);
        const QRect seen = r.intersected(avail);
        EXPECT_GE(seen.width(), 100);
        EXPECT_GE(seen.height(), 100);
        EXPECT_LT(timer.elapsed(), 60000) << "a window of that size took its time";
        TearDown();
    }
}

TEST_F(ShellTest, ClosingMaximisedStoresTheNormalBounds)
{
    TMainForm* f = OpenShown(kBrisk, "window.left=50\nwindow.top=60\nwindow.width=820\nwindow.height=610\n"
                                     "window.maximized=1\n");
    QCoreApplication::processEvents();
    ASSERT_TRUE(f->isMaximized());
    f->close();
    TCfgProfile written;
    ASSERT_TRUE(written.Load((dir / "Q7_Brisk.pro").string()));
    EXPECT_EQ(written.GetInt("window.left", -1), 50);
    EXPECT_EQ(written.GetInt("window.top", -1), 60);
    EXPECT_EQ(written.GetInt("window.width", -1), 820);
    EXPECT_EQ(written.GetInt("window.height", -1), 610);
    EXPECT_EQ(written.GetInt("window.maximized", -1), 1);
}

TEST_F(ShellTest, ClosingNormalStoresTheBoundsAndNotMaximised)
{
    TMainForm* f = OpenShown(kCustomer, "window.left=40\nwindow.top=30\nwindow.width=810\nwindow.height=620\n"
                                        "window.maximized=0\n");
    f->close();
    TCfgProfile written;
    ASSERT_TRUE(written.Load((dir / "kL63Cfg.pro").string()));
    EXPECT_EQ(written.GetInt("window.left", -1), 40);
    EXPECT_EQ(written.GetInt("window.width", -1), 810);
    // 0 is stored, and reads back as absent.
    EXPECT_EQ(written.GetInt("window.maximized", -1), -1);
}

// The UI profile is the program's own file beside it, in a folder others
// may share: what someone put at its name is never written through. A link
// there (to another file of the user's, or of another user's) is replaced
// by the profile when the window closes, and the file it led to keeps what
// it held, in both editions; a hard link's other name keeps its bytes; a
// pipe or a folder there makes nothing wait and stays as it is.
TEST_F(ShellTest, WhatStandsAtTheProfilesNameIsNeverWrittenThrough)
{
    enum class TPlant { Link, HardLink, Pipe, Folder };
    struct Case {
        const char* exe;
        TPlant plant;
    };
    const Case cases[] = {{kBrisk, TPlant::Link},     {kCustomer, TPlant::Link}, {kCustomer, TPlant::HardLink},
                          {kBrisk, TPlant::Pipe},     {kCustomer, TPlant::Folder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + (c.plant == TPlant::Link       ? ", a link"
                                           : c.plant == TPlant::HardLink ? ", a hard link"
                                           : c.plant == TPlant::Pipe     ? ", a pipe"
                                                                         : ", a folder"));
        const fs::path profile = dir / uitest::ProfileName(c.exe);
        const fs::path theirs = dir / "theirs.txt";
        std::error_code ec;
        fs::remove_all(profile, ec);
        testutil::WriteText(theirs, "the user's own");
        std::unique_ptr<testutil::FifoWatchdog> watchdog;
        switch (c.plant) {
        case TPlant::Link: fs::create_symlink(theirs, profile); break;
        case TPlant::HardLink: fs::create_hard_link(theirs, profile); break;
        case TPlant::Pipe: watchdog = std::make_unique<testutil::FifoWatchdog>(profile); break;
        case TPlant::Folder: fs::create_directory(profile); break;
        }
        TMainForm* f = OpenShown(c.exe);
        f->close();
        if (watchdog) {
            EXPECT_FALSE(watchdog->Rescued()) << "the window waited on the pipe";
        }
        EXPECT_EQ(testutil::ReadText(theirs), "the user's own");
        if (c.plant == TPlant::Link || c.plant == TPlant::HardLink) {
            EXPECT_FALSE(fs::is_symlink(profile));
            EXPECT_FALSE(fs::equivalent(profile, theirs, ec));
            TCfgProfile written;
            ASSERT_TRUE(written.Load(profile.string()));
            EXPECT_NE(written.GetInt("window.width", -1), -1);
        } else {
            EXPECT_EQ(c.plant == TPlant::Pipe, fs::is_fifo(profile, ec));
            EXPECT_EQ(c.plant == TPlant::Folder, fs::is_directory(profile, ec));
        }
        TearDown();
        fs::remove(theirs, ec);
    }
}

TEST_F(ShellTest, SelectNodesAndGetSelectedItemsFollowTreeOrder)
{
    TMainForm* f = OpenShown(kCustomer);
    int objects[4] = {};
    for (int& o : objects) {
        auto* item = new QTreeWidgetItem(f->VtStep);
        SetItemPointer(item, &o);
    }
    f->VtStep->topLevelItem(0)->setSelected(true);
    f->SelectNodes(f->VtStep, {&objects[3], &objects[1]});
    std::vector<void*> selected{&objects[0]};
    EXPECT_EQ(f->GetSelectedItems(f->VtStep, selected), 2);
    EXPECT_EQ(selected, (std::vector<void*>{&objects[1], &objects[3]}));
    f->SelectNodes(f->VtStep, {});
    EXPECT_EQ(f->GetSelectedItems(f->VtStep, selected), 0);
    EXPECT_TRUE(selected.empty());
}

// Only an interface that arrives or goes asks for a writer search, once,
// after the notification has been handled.
TEST(DeviceEvents, OnlyInterfaceArrivalOrRemovalPostsOneRescan)
{
    uitest::App();
    struct Case {
        const char* action;
        const char* subsystem;
        const char* devtype;
        bool posts;
    };
    const Case cases[] = {
        {"add", "usb", "usb_interface", true},   {"remove", "usb", "usb_interface", true},
        {"add", "usb", "usb_device", false},     {"remove", "usb", "usb_device", false},
        {"bind", "usb", "usb_interface", false}, {"change", "usb", "usb_interface", false},
        {"add", "block", "disk", false},         {"add", "tty", "", false},
    };
    struct TCounter : QObject {
        int rescans = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == UM_WRITER_RESCAN) {
                ++rescans;
                return true;
            }
            return QObject::event(e);
        }
    } counter;
    TUsbDeviceMonitor monitor(&counter);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.subsystem + " " + c.devtype);
        counter.rescans = 0;
        EXPECT_EQ(IsWriterRescanEvent(c.action, c.subsystem, c.devtype), c.posts);
        monitor.HandleEvent(c.action, c.subsystem, c.devtype);
        EXPECT_EQ(counter.rescans, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.rescans, c.posts ? 1 : 0);
    }
}

} // namespace
