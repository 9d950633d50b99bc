// The journey hook: silent without its variable; with it, commands from its
// folder reach widgets as user input, refused where the user could not act,
// and nothing is written outside the folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/testutil.h"
#include "ui/journeyhook.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "journeyhook_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A window with a button, a wide check box and a hidden button.
struct TWindow {
    QMainWindow window;
    QPushButton* button = nullptr;
    QCheckBox* box = nullptr;
    QPushButton* hidden = nullptr;
    int clicks = 0;
    TWindow()
    {
        auto* centre = new QWidget;
        auto* column = new QVBoxLayout(centre);
        button = new QPushButton("Go");
        button->setObjectName("btnGo");
        box = new QCheckBox("Loop");
        box->setObjectName("cxLoop");
        box->setMinimumWidth(600);
        hidden = new QPushButton("Hidden");
        hidden->setObjectName("btnHidden");
        column->addWidget(button);
        column->addWidget(box);
        column->addWidget(hidden);
        window.setCentralWidget(centre);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        hidden->hide();
    }
};

// Writes command `n` and runs the loop until its answer comes (or a bound).
std::string Ask(const fs::path& folder, int n, const std::string& line)
{
    const fs::path part = folder / "part";
    testutil::WriteText(part, line + "\n");
    fs::rename(part, folder / ("cmd-" + std::to_string(n) + ".txt"));
    const fs::path reply = folder / ("reply-" + std::to_string(n) + ".txt");
    QElapsedTimer timer;
    timer.start();
    while (!fs::exists(reply) && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return fs::exists(reply) ? testutil::ReadText(reply) : "no answer";
}

TEST(JourneyHook, AnswersOnlyWithItsVariable)
{
    App();
    testutil::TempDir folder;
    {
        testutil::ScopedEnv off("KL63_JOURNEY", nullptr);
        TWindow w;
        InstallJourneyHook(&w.window);
        testutil::WriteText(folder / "cmd-1.txt", "click\tbtnGo\n");
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(fs::exists(folder / "reply-1.txt"));
        EXPECT_EQ(w.clicks, 0);
    }
}

TEST(JourneyHook, ActsAsTheUserAndRefusesWhatTheUserCannotDo)
{
    App();
    testutil::TempDir folder;
    testutil::ScopedEnv on("KL63_JOURNEY", folder.str().c_str());
    TWindow w;
    InstallJourneyHook(&w.window);

    EXPECT_EQ(Ask(folder.path(), 1, "click\tbtnGo"), "ok\n\n");
    EXPECT_EQ(w.clicks, 1);
    // A check box wider than its text toggles all the same.
    EXPECT_EQ(Ask(folder.path(), 2, "click\tcxLoop"), "ok\n\n");
    EXPECT_TRUE(w.box->isChecked());

    struct Case {
        const char* command;
        const char* refusal;
    };
    int n = 3;
    for (const Case& c : {
             Case{"click\tbtnHidden", "btnHidden is not visible"},
             Case{"click\tbtnNone", "no widget btnNone"},
             Case{"combo\tbtnGo\tx", "btnGo is not a combo box"},
             Case{"shot\t../outside.png", "a picture is a plain file name ending in .png"},
             Case{"shot\t/tmp/outside.png", "a picture is a plain file name ending in .png"},
             Case{"shot\tpicture.txt", "a picture is a plain file name ending in .png"},
             Case{"run\t/bin/sh", "unknown command run"},
         }) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Ask(folder.path(), n++, c.command), std::string("error\n") + c.refusal + "\n");
    }
    EXPECT_EQ(w.clicks, 1);
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "outside.png"));

    // The answers name what the model and the window hold.
    const std::string get = Ask(folder.path(), n++, "get\tcxLoop");
    EXPECT_NE(get.find("class=QCheckBox"), std::string::npos) << get;
    EXPECT_NE(get.find("checked=1"), std::string::npos) << get;

    // While a modal window runs, the others take no mouse and no keys; its
    // own windows do.
    QDialog modal;
    modal.setObjectName("Modal");
    modal.setModal(true);
    auto* own = new QDialog(&modal);
    auto* ownBox = new QCheckBox("Own", own);
    ownBox->setObjectName("cxOwn");
    modal.show();
    own->show();
    QApplication::processEvents();
    EXPECT_EQ(Ask(folder.path(), n++, "click\tbtnGo"), "error\nbtnGo is blocked by the modal window ModalWindow\n");
    EXPECT_EQ(w.clicks, 1) << "a click went past the modal window";
    EXPECT_EQ(Ask(folder.path(), n++, "key\tcxLoop\tSpace"), "error\ncxLoop is blocked by the modal window ModalWindow\n");
    EXPECT_TRUE(w.box->isChecked());
    EXPECT_EQ(Ask(folder.path(), n++, "click\tcxOwn"), "ok\n\n");
    EXPECT_TRUE(ownBox->isChecked()) << "the modal window's own window took no click";
    modal.close();
    QApplication::processEvents();
    EXPECT_EQ(Ask(folder.path(), n++, "click\tbtnGo"), "ok\n\n");
    EXPECT_EQ(w.clicks, 2);
}

// Runs the loop for a while: time for the hook to answer if it would.
void Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A folder others could write is no command folder: another user could put
// commands or links there. The hook is then not installed at all.
TEST(JourneyHook, RefusesAFolderThatIsNotTheUsersAlone)
{
    App();
    struct Case {
        const char* what;
        bool needsOtherUser;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"writable by all", false, [](const fs::path& f) { ::chmod(f.c_str(), 0777); }},
        {"writable by the group", false, [](const fs::path& f) { ::chmod(f.c_str(), 0770); }},
        {"another user's", true,
         [](const fs::path& f) {
             ::chmod(f.c_str(), 0755);
             (void)!::chown(f.c_str(), 65534, 65534);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && ::geteuid() != 0) {
            std::printf("skipped without a second user: %s\n", c.what);
            continue;
        }
        testutil::TempDir dir;
        const fs::path folder = dir / "journey";
        fs::create_directory(folder);
        testutil::WriteText(folder / "cmd-1.txt", "click\tbtnGo\n");
        c.make(folder);
        testutil::ScopedEnv on("KL63_JOURNEY", folder.c_str());
        TWindow w;
        InstallJourneyHook(&w.window);
        Settle(400);
        EXPECT_FALSE(fs::exists(folder / "reply-1.txt"));
        EXPECT_EQ(w.clicks, 0);
    }
}

// An answer or picture never goes through a link, nor over a file that is
// already there: the user's file the link points to keeps its content.
TEST(JourneyHook, AnswersAreNewFilesNeverWrittenThroughALink)
{
    App();
    testutil::TempDir folder, elsewhere;
    const fs::path victim = elsewhere / "secret.txt";
    testutil::WriteText(victim, "the user's own text");
    ::chmod(victim.c_str(), 0600);
    fs::create_symlink(victim, folder / "reply-1.txt");
    fs::create_symlink(victim, folder / "picture.png");
    testutil::WriteText(folder / "reply-3.txt", "there before");
    testutil::ScopedEnv on("KL63_JOURNEY", folder.str().c_str());
    TWindow w;
    InstallJourneyHook(&w.window);

    testutil::WriteText(folder / "cmd-1.txt", "click\tbtnGo\n");
    Settle(400);
    EXPECT_EQ(w.clicks, 1) << "the command itself runs";
    EXPECT_TRUE(fs::is_symlink(folder / "reply-1.txt"));
    EXPECT_EQ(Ask(folder.path(), 2, "shot\tpicture.png"), "error\nthe picture could not be saved\n");
    EXPECT_TRUE(fs::is_symlink(folder / "picture.png"));
    testutil::WriteText(folder / "cmd-3.txt", "click\tbtnGo\n");
    Settle(400);
    EXPECT_EQ(testutil::ReadText(folder / "reply-3.txt"), "there before");
    EXPECT_EQ(testutil::ReadText(victim), "the user's own text");
    // Nothing half-written is left beside the answers.
    for (const auto& e : fs::directory_iterator(folder.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

} // namespace

namespace {

// An answer is first written under a working name of its own
// ("<name>.part-<pid>-<n>"): a link someone put at that name is not
// followed either, so the file it points to keeps its content.
TEST(JourneyHook, ALinkAtAnAnswersWorkingNameIsNotFollowed)
{
    App();
    testutil::TempDir folder, elsewhere;
    const fs::path victim = elsewhere / "secret.txt";
    testutil::WriteText(victim, "the user's own text");
    const std::string pid = std::to_string(::getpid());
    for (int n = 1; n <= 16; ++n)
        fs::create_symlink(victim, folder / ("reply-1.txt.part-" + pid + "-" + std::to_string(n)));
    testutil::ScopedEnv on("KL63_JOURNEY", folder.str().c_str());
    TWindow w;
    InstallJourneyHook(&w.window);

    testutil::WriteText(folder / "first", "click\tbtnGo\n");
    fs::rename(folder / "first", folder / "cmd-1.txt");
    // Commands run in turn: the second one's answer comes after the first ran.
    EXPECT_EQ(Ask(folder.path(), 2, "click\tbtnGo"), "ok\n\n");
    EXPECT_EQ(w.clicks, 2);
    EXPECT_EQ(testutil::ReadText(victim), "the user's own text");
    EXPECT_FALSE(fs::exists(folder / "reply-1.txt"));
}

} // namespace
