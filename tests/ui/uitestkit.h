#pragma once
// What the window tests share: the application object, a message sink that
// records boxes instead of showing them, and a private program folder with a
// fixture message map and profile, started as one edition.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/cfgprofile.h"
#include "common/testutil.h"
#include "project/awproject.h"
#include "project/global.h"
#include "ui/appforms.h"
#include "ui/kl63app.h"
#include "ui/mainwin.h"
#include "ui/uiseams.h"

// fontconfig keeps a cache it never frees; that is not ours to find. (Each
// window test is its own executable and includes this header once.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace uitest {

inline TKl63Application& App()
{
    static int argc = 1;
    static char name[] = "kl63_ui_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own cleanup at exit must not run after the
    // application object is gone.
    static TKl63Application* app = new TKl63Application(argc, argv);
    return *app;
}

struct TBox {
    TMessageKind kind;
    std::string caption;
    std::string text;
};

class TRecordingSink : public IMessageSink {
public:
    std::vector<TBox> boxes;
    int answer = kAnswerYes;
    int Show(QWidget*, TMessageKind kind, const UnicodeString& caption, const UnicodeString& text) override
    {
        boxes.push_back({kind, caption, text});
        return answer;
    }
};

// How the user answers the next questions. Enter and Escape are pressed on
// the program's real question box, so the box's own default and escape
// buttons decide.
enum class TAnswerWay { Yes, No, Cancel, Enter, Escape };

inline const char* AnswerName(TAnswerWay way)
{
    switch (way) {
    case TAnswerWay::Yes: return "Yes";
    case TAnswerWay::No: return "No";
    case TAnswerWay::Cancel: return "Cancel";
    case TAnswerWay::Enter: return "Enter";
    case TAnswerWay::Escape: return "Escape";
    }
    return "?";
}

// Once a question box of the program is up, presses the key where the box
// has its focus, as the user's keyboard would. Waits for the box bounded
// only against a hang.
inline void PressAtQuestionBox(Qt::Key key, std::chrono::steady_clock::time_point until)
{
    QTimer::singleShot(10, [key, until] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (std::chrono::steady_clock::now() < until)
                PressAtQuestionBox(key, until);
            return;
        }
        QWidget* target = QApplication::focusWidget() && box->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : box;
        QTest::keyClick(target, key);
        // A key the box did not take would leave it up: the test then fails
        // on the answer instead of hanging.
        if (box->isVisible())
            box->done(-1);
    });
}

// Records every box; questions are answered the set way. Other boxes are
// only recorded.
class TAnsweringSink : public IMessageSink {
public:
    std::vector<TBox> boxes;
    TAnswerWay way = TAnswerWay::No;
    // The program's own message boxes, for Enter and Escape.
    std::shared_ptr<IMessageSink> real;
    int Show(QWidget* owner, TMessageKind kind, const UnicodeString& caption, const UnicodeString& text) override
    {
        boxes.push_back({kind, caption, text});
        if (kind != TMessageKind::Question)
            return kAnswerOk;
        switch (way) {
        case TAnswerWay::Yes: return kAnswerYes;
        case TAnswerWay::No: return kAnswerNo;
        case TAnswerWay::Cancel: return kAnswerCancel;
        case TAnswerWay::Enter:
        case TAnswerWay::Escape: break;
        }
        PressAtQuestionBox(way == TAnswerWay::Enter ? Qt::Key_Return : Qt::Key_Escape,
                           std::chrono::steady_clock::now() + std::chrono::seconds(60));
        return real->Show(owner, kind, caption, text);
    }
    std::vector<TBox> Of(TMessageKind kind) const
    {
        std::vector<TBox> out;
        for (const TBox& b : boxes)
            if (b.kind == kind)
                out.push_back(b);
        return out;
    }
};

class TRecordingOpener : public IUrlOpener {
public:
    std::vector<std::string> opened;
    bool OpenFile(const UnicodeString& path) override
    {
        opened.push_back(path);
        return true;
    }
};

// A message map for both editions. "ap.SKey" is left out on purpose: the
// customer's second mode item is then a single blank.
inline const char* kFixtureMap =
    "id,ostrelinc,corvex\r\n"
    "apname,Cust Bench,Brisk Bench\r\n"
    "company,custco,briskco\r\n"
    "project.ext,.cbp,.bbp\r\n"
    "tool_name,CustTool,BriskTool\r\n"
    "copyright,CustCo,BriskCo\r\n"
    "partno.Q7TR4HK_4IO,MH-4,bMH-4\r\n"
    "partno.Q7TR4HK_8IO,MH-8,bMH-8\r\n"
    "partno.Q7TR41K_4IO,M1-4,bM1-4\r\n"
    "partno.Q7TR41K_8IO,M1-8,bM1-8\r\n"
    "partno.Q7TR42K_4IO,M2-4,bM2-4\r\n"
    "partno.Q7TR42K_8IO,M2-8,bM2-8\r\n"
    "partno.Q7TR4HK_4IO_32M,MH-4F32,bMH-4F32\r\n"
    "partno.Q7TR41K_4IO_4M,M1-4F4,bM1-4F4\r\n"
    "partno.Q7TR41K_4IO_16M,M1-4F16,bM1-4F16\r\n"
    "ap.DirectTG,Direct,bDirect\r\n"
    "ap.VssMatrixTG,Matrix,bMatrix\r\n"
    "ap.MP3,Mp3,bMp3\r\n"
    "ap.H1W,One,bOne\r\n"
    "ap.H2W,Two,bTwo\r\n"
    "ap.H3W,Three,bThree\r\n"
    "ap.HPC,Pulse,bPulse\r\n"
    "col.section.FileName,cF,bF\r\n"
    "col.section.Size,cS,bS\r\n"
    "col.section.SampleRate,cSR,bSR\r\n"
    "col.section.PlayRate,cPR,bPR\r\n"
    "col.section.Codec,cC,bC\r\n"
    "col.section.Space,cU,bU\r\n"
    "col.group.name,cG,bG\r\n"
    "col.group.edge,cE,bE\r\n"
    "col.group.hold,cH,bH\r\n"
    "col.group.retrigger,cR,bR\r\n"
    "col.group.repeat,cL,bL\r\n"
    "col.step.name,cV,bV\r\n"
    "col.step.p00,c0,b0\r\n"
    "col.step.p01,c1,b1\r\n"
    "col.step.p02,c2,b2\r\n"
    "col.step.p03,c3,b3\r\n"
    "col.step.p04,c4,b4\r\n"
    "col.step.p05,c5,b5\r\n"
    "col.step.p06,c6,b6\r\n"
    "col.step.p07,c7,b7\r\n"
    "col.step.type,cT,bT\r\n"
    "ui.btn.compile,Make It,bMake\r\n"
    "ui.btn.loadprj,Load It,bLoad\r\n"
    "ui.config,Setup,bSetup\r\n"
    "color.ui.mainbar.begin,#000000,#102030\r\n"
    "color.ui.mainbar.end,#000000,#405060\r\n"
    "color.ui.space.progress.begin,#000000,#A0B0C0\r\n"
    "color.ui.space.progress.end,#000000,not-a-colour\r\n"
    "SaveDlg.Title,Save C,Save B\r\n"
    "SaveDlg.DefaultExt,.cbp,.bbp\r\n"
    "SaveDlg.Filter,C|*.cbp,B|*.bbp\r\n"
    "OpenDlg.Title,Open C,Open B\r\n"
    "OpenDlg.Filter,C|*.cbp,B|*.bbp\r\n";

inline constexpr const char* kCustomer = "kL63WCompiler";
inline constexpr const char* kBrisk = "Q7_Brisk";

// A message-map file whose 99-byte key block is all zeros, so the payload is
// the CSV text itself.
// The writer's library beside the program, as in an installed program folder
// (no writer is listed unless a test names one), so a window shows no
// missing-library box.
inline void LinkWriterFolder(const std::filesystem::path& appDir)
{
    std::error_code noWriterFolder;
    std::filesystem::create_directory_symlink(testutil::AppDir() / "Writer", appDir / "Writer", noWriterFolder);
}

inline void WriteMap(const std::filesystem::path& appDir, const std::string& csv)
{
    std::filesystem::create_directories(appDir / "SYS");
    std::vector<uint8_t> bytes(99, 0);
    bytes.insert(bytes.end(), csv.begin(), csv.end());
    testutil::WriteBytes(appDir / "SYS" / "MsgMap.bin", bytes);
}

inline std::string ProfileName(const std::string& exe) { return exe == kBrisk ? "Q7_Brisk.pro" : "kL63Cfg.pro"; }

// One window per test, in a program folder of its own. The window is made by
// `make` when given (a window that records its handlers).
class WindowTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    testutil::PrivateRegistry registry;
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    std::shared_ptr<TRecordingOpener> opener = std::make_shared<TRecordingOpener>();
    // The program folder; dir unless a test shares another copy's.
    std::filesystem::path programFolder;

    TMainForm* Open(const std::string& exe, const std::string& profile = std::string(),
                    const std::function<TMainForm*()>& make = nullptr)
    {
        App();
        const std::filesystem::path folder = programFolder.empty() ? dir.path() : programFolder;
        WriteMap(folder, kFixtureMap);
        LinkWriterFolder(folder);
        if (!profile.empty())
            testutil::WriteText(folder / ProfileName(exe), profile);
        EXPECT_TRUE(StartApplication((folder / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        BusyDepth = 0;
        CreateForms(make);
        if (MainForm)
            MainForm->WriterSettleMs = 0; // no pause before the writer search
        return MainForm;
    }

    TMainForm* OpenShown(const std::string& exe, const std::string& profile = std::string(),
                         const std::function<TMainForm*()>& make = nullptr)
    {
        TMainForm* form = Open(exe, profile, make);
        form->show();
        QCoreApplication::processEvents();
        return form;
    }

    void TearDown() override
    {
        DestroyForms();
        UiSeams().Reset();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        BusyDepth = 0;
        CfgProfile = TCfgProfile();
        Project.ResetDefaults();
        ResetAppNames();
    }
};

} // namespace uitest
