// Opening and saving as the user does it: a save or a build replaces no file
// but the project the window shows without asking (not the file an open
// failed on, which the dialog then proposes, nor another project the user
// names), and a project that places sections in flash is refused on a body
// that has no flash instead of being shown without them.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "base/msgmap.h"
#include "base/treestream.h"

#include "codegen/coder.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
#include "platform/process.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/errormsgwin.h"
#include "uitestkit.h"

namespace fs = std::filesystem;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

// The answer of a save dialog whose user pressed Enter on what it proposed.
const char* const kTakeProposal = "<Enter on the proposed name>";

class TChooser : public IFileChooser {
public:
    std::vector<UnicodeString> openAnswers;
    std::vector<UnicodeString> saveAnswers;
    std::vector<TFileDialogSpec> saveAsked;
    // Files chosen together in one open dialog, before openAnswers.
    std::vector<UnicodeString> openTogether;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec&) override
    {
        if (!openTogether.empty())
            return std::exchange(openTogether, {});
        if (openAnswers.empty())
            return {};
        const UnicodeString a = openAnswers.front();
        openAnswers.erase(openAnswers.begin());
        return {a};
    }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec& spec) override
    {
        saveAsked.push_back(spec);
        if (saveAnswers.empty())
            return UnicodeString();
        const UnicodeString a = saveAnswers.front();
        saveAnswers.erase(saveAnswers.begin());
        return a == kTakeProposal ? spec.FileName : a;
    }
};

std::string ReplaceQuestion(const fs::path& file)
{
    return "\"" + file.string() + "\" already exists.\nDo you want to replace it?";
}

struct TFixtureSection {
    const char* name;
    TSectLocation location;
};

class OpenSaveTest : public uitest::WindowTest {
protected:
    std::shared_ptr<TChooser> chooser = std::make_shared<TChooser>();
    bool errorShown = false;
    std::vector<std::string> errorLines;
    // Whether every line of the error window stood whole inside its
    // visible text, without scrolling, in a window no wider than the screen.
    bool errorWhole = false;

    // A window on the shipped message map, whose body and mode names are
    // the ones a loaded project is shown with.
    TMainForm* OpenReal(const std::string& exe)
    {
        uitest::App();
        fs::create_directories(dir / "SYS");
        fs::create_directories(dir / "VIQA");
        fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", dir / "SYS" / "MsgMap.bin",
                      fs::copy_options::overwrite_existing);
        uitest::LinkWriterFolder(dir.path());
        EXPECT_TRUE(StartApplication((dir.path() / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        UiSeams().Files = chooser;
        BusyDepth = 0;
        CreateForms();
        MainForm->WriterSettleMs = 0;
        InitModeCoders();
        MainForm->show();
        QCoreApplication::processEvents();
        sink->boxes.clear();
        return MainForm;
    }

    // The rate of the clips Wav writes: by default the chip's lowest play
    // rate, which needs no resampling.
    uint32_t clipRate = 4688;

    std::string Wav(const fs::path& file, size_t samples = 400)
    {
        std::vector<int16_t> data(samples);
        for (size_t i = 0; i < samples; ++i)
            data[i] = static_cast<int16_t>((i * 53) % 3000 - 1500);
        fs::create_directories(file.parent_path());
        testutil::WriteBytes(file, testutil::MonoWav(clipRate, data));
        return file.string();
    }

    static void ForgetModel()
    {
        SectTab.Clear();
        TriggerTab.Clear();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        ProjectFile.Loading = false;
    }

    // A Matrix project as a file of another edition, another program or a
    // hand edit may leave it: the part and package as given, the sections
    // (clips beside the file) where given, every section played by a step of
    // the first key and the last one by a second step as well. Written by the
    // model of the edition that runs, behind the window's back.
    void SaveFixture(const fs::path& file, const char* part, const char* package,
                     const std::vector<TFixtureSection>& sections)
    {
        Project.SetPartNo(part);
        Project.SetBody(package);
        Project.Body = package;
        Project.IoCount = 4;
        PlayMode = pmMatrix;
        CurrentModeSrc = GetModeSrc(pmMatrix);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(pmMatrix);
        ASSERT_NE(CurrentCoder, nullptr);
        TriggerTab.SetMode(pmMatrix);
        TriggerTab.InitGroups(pmMatrix);
        TTrigger* trigger = TriggerTab.GetTrigger(1);
        ASSERT_NE(trigger, nullptr);
        if (trigger->GetGroupCount() == 0)
            trigger->AddGroup()->SwIdx = 1;
        TGroupQ7* group = trigger->GetGroup(0);
        for (const TFixtureSection& s : sections) {
            // "*" is a silence of 250 ms.
            TSect* sect = std::string(s.name) == "*"
                              ? SectTab.AddSection(stMute, "", s.location, 0, 250)
                              : SectTab.AddSection(stAD5, Wav(file.parent_path() / s.name), s.location, 0, 0);
            ASSERT_NE(sect, nullptr) << SectTab.LastError;
            sect->Location = s.location;
            group->AddStep()->Section = sect;
        }
        if (!sections.empty())
            group->AddStep()->Section = SectTab.GetSection(SectTab.GetCount() - 1);
        ASSERT_TRUE(ProjectFile.Save(file.string())) << ProjectFile.LastError;
        ForgetModel();
        // The window is again the empty project its lists show, as at start.
        if (MainForm)
            MainForm->ResetToEmptyProject();
    }

    static bool ShownWhole(TErrorForm* form)
    {
        QTextEdit* text = form->RE;
        QTextDocument* doc = text->document();
        const QRect visible = text->viewport()->rect();
        bool whole = text->horizontalScrollBar()->maximum() == 0 && text->verticalScrollBar()->maximum() == 0 &&
                     form->frameGeometry().width() <= form->screen()->availableGeometry().width();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const QRectF at = doc->documentLayout()->blockBoundingRect(block);
            QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QRectF drawn(at.left() + line.x(), at.top() + line.y(), line.naturalTextWidth(), line.height());
                whole = whole && visible.contains(drawn.toAlignedRect());
            }
        }
        return whole;
    }

    // Closes the error window as soon as it runs modally, noting its lines.
    // Other windows may run their own loops first (a wait for a lock): the
    // error window is looked for until the command is over, bounded only
    // against a hang.
    void CatchErrorWindow()
    {
        catching = true;
        LookForErrorWindow(std::chrono::steady_clock::now() + std::chrono::seconds(120));
    }
    void LookForErrorWindow(std::chrono::steady_clock::time_point until)
    {
        QTimer::singleShot(10, [this, until] {
            if (!catching)
                return;
            if (ErrorForm && ErrorForm->isVisible()) {
                errorShown = true;
                errorLines.clear();
                for (const QString& l : ErrorForm->RE->toPlainText().split('\n', Qt::SkipEmptyParts))
                    errorLines.push_back(l.toStdString());
                errorWhole = ShownWhole(ErrorForm);
                ErrorForm->accept();
                return;
            }
            if (std::chrono::steady_clock::now() < until)
                LookForErrorWindow(until);
        });
    }
    bool catching = false;

    // The open command of the edition: the toolbar's button (Brisk), the
    // usage panel's (customer).
    void OpenByUser(TMainForm* f, const fs::path& file)
    {
        errorShown = false;
        errorLines.clear();
        chooser->openAnswers = {file.string()};
        CatchErrorWindow();
        QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnOpen) : f->btnLoadJt4, Qt::LeftButton);
        catching = false;
        QCoreApplication::processEvents();
    }

    void AddClipByUser(TMainForm* f, const std::string& wav)
    {
        chooser->openAnswers = {wav};
        QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnAddWave2) : f->btnAddWave, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The save button (Brisk only) or the build button of the edition.
    static void ClickSaveOrBuild(TMainForm* f, bool build)
    {
        QWidget* button = !build ? static_cast<QWidget*>(f->btnSavePrj)
                                 : IsBriskBuild ? static_cast<QWidget*>(f->ToolButton3) : f->btnCompiler;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << "the user cannot reach that button";
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The line that tells the user what a command did not do, as the window
    // shows it: status panel 0 (Brisk), or the status line that comes for
    // it in the customer edition, whose status bar is hidden otherwise.
    static std::string NoticeShown(TMainForm* f)
    {
        if (!f->StatusBar->isVisible())
            return std::string();
        const QString line = f->StatusBar->currentMessage();
        return (line.isEmpty() ? f->StatusPanel0->text() : line).toStdString();
    }

    std::vector<uitest::TBox> Boxes(TMessageKind kind) const
    {
        std::vector<uitest::TBox> out;
        for (const uitest::TBox& b : sink->boxes)
            if (b.kind == kind)
                out.push_back(b);
        return out;
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        uitest::WindowTest::TearDown();
        ForgetModel();
    }
};

// ---- a save replaces only the open project unasked -------------------------------------

// The open failed: the file stays "the project" the dialog proposes, but it
// is not the project the window shows. Enter on the proposal asks first; a
// no or a cancel brings the dialog back on that file, and cancelled there
// the file and its ROM image stay as they were, with nothing generated and
// no other box shown.
TEST_F(OpenSaveTest, TheFileAnOpenFailedOnIsProposedButReplacedOnlyAfterAYes)
{
    struct Case {
        const char* name;
        const char* exe;
        bool damaged; // else a customer project, whose body the Brisk list lacks
        bool build;   // else the save button
        int answer;
    };
    const Case cases[] = {
        {"customer: a damaged project, then Build, No", kCustomer, true, true, kAnswerNo},
        {"customer: a damaged project, then Build, Cancel", kCustomer, true, true, kAnswerCancel},
        {"Brisk: a customer project, then Save, No", kBrisk, false, false, kAnswerNo},
        {"Brisk: a customer project, then Build, Cancel", kBrisk, false, true, kAnswerCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(c.exe);
        fs::remove_all(dir / "p");
        const fs::path failing = dir / "p" / "customer.kl63";
        if (c.damaged) {
            fs::create_directories(failing.parent_path());
            testutil::WriteText(failing, "the first lines of a project, then the disk failed");
        } else {
            SaveFixture(failing, "Q7TR41K", "kL63M1 - 8 Pin", {{"door.wav", slOTP}});
        }
        const fs::path rom = dir / "p" / "customer.rom";
        testutil::WriteBytes(rom, {0x5A, 0x01, 0xA5});
        const std::vector<uint8_t> before = testutil::ReadBytes(failing);

        OpenByUser(f, failing);
        ASSERT_TRUE(errorShown) << "the open did not fail";
        if (!c.damaged) {
            EXPECT_EQ(errorLines, std::vector<std::string>{"body not found : Q7TR41K kL63M1 - 8 Pin"});
        }
        AddClipByUser(f, Wav(dir / "clips" / "new.wav"));
        ASSERT_EQ(SectTab.GetCount(), 1);

        sink->boxes.clear();
        sink->answer = c.answer;
        chooser->saveAsked.clear();
        chooser->saveAnswers = {kTakeProposal};
        ClickSaveOrBuild(f, c.build);

        ASSERT_EQ(chooser->saveAsked.size(), 2u);
        EXPECT_EQ(chooser->saveAsked[0].FileName, failing.string()) << "the dialog proposes the file that failed";
        EXPECT_EQ(chooser->saveAsked[1].FileName, failing.string()) << "the dialog came back on another name";
        ASSERT_EQ(sink->boxes.size(), 1u) << "nothing but the question: " << sink->boxes.back().text;
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Question);
        EXPECT_EQ(sink->boxes[0].text, "\"" + failing.string() + "\" already exists.\nThese files beside it will be removed:\n\"" +
                                           rom.string() + "\"\nDo you want to replace it?");
        EXPECT_EQ(testutil::ReadBytes(failing), before) << "the file was replaced";
        ASSERT_TRUE(fs::exists(rom)) << "its ROM image was deleted";
        EXPECT_EQ(testutil::ReadBytes(rom), (std::vector<uint8_t>{0x5A, 0x01, 0xA5})) << "its ROM image was touched";
        EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs")) << "a source was generated";
        EXPECT_FALSE(fs::exists(dir / "p" / "customer.qs"));
        EXPECT_EQ(SectTab.GetCount(), 1);
        TearDown();
        sink->boxes.clear();
        sink->answer = kAnswerYes;
    }
}

// What the window shows is the project it opened or saved last: saved again
// unasked under any name of that file; any other project, and the one shown
// before an open failed, only after a yes.
TEST_F(OpenSaveTest, OnlyTheProjectTheWindowShowsIsSavedOverUnasked)
{
    struct Case {
        const char* name;
        // What the user did before the save; returns the file the save names.
        std::function<fs::path(TMainForm*)> before;
        int answer;
        bool asked;
    };
    const fs::path a = dir / "p" / "a.kl63";
    const fs::path b = dir / "p" / "b.kl63";
    const Case cases[] = {
        {"the open project again", [&](TMainForm* f) { OpenByUser(f, a); return a; }, kAnswerNo,
         false},
        {"the open project, opened through a linked folder",
         [&](TMainForm* f) {
             fs::create_directory_symlink(dir / "p", dir / "link");
             OpenByUser(f, dir / "link" / "a.kl63");
             return a;
         },
         kAnswerNo, false},
        {"the open project, opened by a path through its parent",
         [&](TMainForm* f) {
             OpenByUser(f, dir / "p" / ".." / "p" / "." / "a.kl63");
             return a;
         },
         kAnswerNo, false},
        {"a project this window saved", [&](TMainForm* f) {
             AddClipByUser(f, Wav(dir / "clips" / "c.wav"));
             chooser->saveAnswers = {(dir / "p" / "c.kl63").string()};
             ClickSaveOrBuild(f, false);
             sink->boxes.clear();
             return dir / "p" / "c.kl63";
         },
         kAnswerNo, false},
        {"another project the user names, no", [&](TMainForm* f) { OpenByUser(f, a); return b; },
         kAnswerNo, true},
        {"another project the user names, cancel",
         [&](TMainForm* f) { OpenByUser(f, a); return b; }, kAnswerCancel, true},
        {"another project the user names, yes", [&](TMainForm* f) { OpenByUser(f, a); return b; },
         kAnswerYes, true},
        {"the project shown before an open failed",
         [&](TMainForm* f) {
             OpenByUser(f, a);
             testutil::WriteText(dir / "p" / "damaged.kl63", "not a project");
             OpenByUser(f, dir / "p" / "damaged.kl63");
             EXPECT_TRUE(errorShown);
             AddClipByUser(f, Wav(dir / "clips" / "d.wav"));
             return a;
         },
         kAnswerNo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(kBrisk);
        fs::remove_all(dir / "p");
        fs::remove(dir / "link");
        SaveFixture(a, "Q7TR41K", "partno.Q7TR41K_4IO", {{"a1.wav", slOTP}});
        SaveFixture(b, "Q7TR41K", "partno.Q7TR41K_4IO", {{"b1.wav", slOTP}, {"b2.wav", slOTP}});
        const fs::path target = c.before(f);
        const std::vector<uint8_t> before = testutil::ReadBytes(target);
        fs::remove(dir / "VIQA" / "QxCode.qs");

        sink->boxes.clear();
        sink->answer = c.answer;
        chooser->saveAnswers = {target.string()};
        ClickSaveOrBuild(f, false);

        const auto asks = Boxes(TMessageKind::Question);
        ASSERT_EQ(asks.size(), c.asked ? 1u : 0u) << (asks.empty() ? "" : asks[0].text);
        if (c.asked) {
            EXPECT_EQ(asks[0].text, ReplaceQuestion(target));
        }
        const bool saved = !c.asked || c.answer == kAnswerYes;
        const auto infos = Boxes(TMessageKind::Info);
        ASSERT_EQ(infos.size(), saved ? 1u : 0u);
        if (saved) {
            EXPECT_EQ(infos[0].text, target.string() + " has been saved !");
            if (c.asked) {
                EXPECT_NE(testutil::ReadBytes(target), before) << "not replaced after the yes";
            }
        } else {
            EXPECT_EQ(testutil::ReadBytes(target), before);
            EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs")) << "a source was generated";
        }

        if (saved) {
            // Saved, the file is the window's project: the next save (the
            // dialog proposes it) asks nothing.
            sink->boxes.clear();
            chooser->saveAnswers = {kTakeProposal};
            ClickSaveOrBuild(f, false);
            EXPECT_TRUE(Boxes(TMessageKind::Question).empty());
            EXPECT_EQ(Boxes(TMessageKind::Info).size(), 1u);
        }
        TearDown();
        sink->boxes.clear();
        sink->answer = kAnswerYes;
    }
}

// ---- sections in flash on a body without flash ------------------------------------------

// The edition shows the file's body without flash (the customer edition
// shows every body so; a hand edit may place a section in flash on any
// body): the open is refused with the reason, and no section of the file is
// dropped from a project the window shows. On a flash body the same file
// opens whole.
TEST_F(OpenSaveTest, AProjectWithSectionsInFlashOpensOnlyOnABodyWithFlash)
{
    struct Case {
        const char* name;
        const char* exe;
        const char* part;
        const char* package;
        std::vector<TFixtureSection> sections;
        const char* refusal; // %s for the file; empty when it opens
    };
    const Case cases[] = {
        {"customer edition, a Brisk project on a flash body", kCustomer, "Q7TR41K", "partno.Q7TR41K_4IO_16M",
         {{"a.wav", slOTP}, {"b.wav", slFlash}},
         "cannot open \"%s\" : its section \"b.wav\" is placed in flash, but its body here, \"kL63M1 - 8 Pin\", has "
         "no flash"},
        {"customer edition, a section placed in flash by hand", kCustomer, "Q7TR41K", "kL63M1 - 8 Pin",
         {{"a.wav", slOTP}, {"b.wav", slFlash}, {"c.wav", slOTP}},
         "cannot open \"%s\" : its section \"b.wav\" is placed in flash, but its body here, \"kL63M1 - 8 Pin\", has "
         "no flash"},
        {"Brisk edition, sections placed in flash by hand", kBrisk, "Q7TR4HK", "partno.Q7TR4HK_4IO",
         {{"a.wav", slOTP}, {"b.wav", slFlash}, {"c.wav", slFlash}},
         "cannot open \"%s\" : its sections \"b.wav\", \"c.wav\" are placed in flash, but its body here, "
         "\"kL63MH - 8 Pin\", has no flash"},
        {"Brisk edition, more sections than are named", kBrisk, "Q7TR41K", "partno.Q7TR41K_4IO",
         {{"b.wav", slFlash}, {"c.wav", slFlash}, {"a.wav", slOTP}, {"d.wav", slFlash}, {"e.wav", slFlash}},
         "cannot open \"%s\" : its sections \"b.wav\", \"c.wav\", \"d.wav\" and 1 more are placed in flash, but its "
         "body here, \"kL63M1 - 8 Pin\", has no flash"},
        {"Brisk edition, the flash body", kBrisk, "Q7TR41K", "partno.Q7TR41K_4IO_16M",
         {{"a.wav", slOTP}, {"b.wav", slFlash}}, ""},
        // A silence has no location in the window: one the file places in
        // flash opens on any body, as an OTP one.
        {"customer edition, a silence stored in flash", kCustomer, "Q7TR41K", "kL63M1 - 8 Pin",
         {{"a.wav", slOTP}, {"*", slFlash}}, ""},
        {"Brisk edition, a silence stored in flash", kBrisk, "Q7TR4HK", "partno.Q7TR4HK_4IO",
         {{"*", slFlash}, {"a.wav", slOTP}}, ""},
        {"Brisk edition, the flash body, a silence stored in flash", kBrisk, "Q7TR41K", "partno.Q7TR41K_4IO_16M",
         {{"*", slFlash}, {"b.wav", slFlash}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(c.exe);
        fs::remove_all(dir / "p");
        const fs::path file = dir / "p" / "flash.kl63";
        SaveFixture(file, c.part, c.package, c.sections);
        const std::vector<uint8_t> before = testutil::ReadBytes(file);

        OpenByUser(f, file);
        const std::string refusal = c.refusal;
        if (!refusal.empty()) {
            const size_t at = refusal.find("%s");
            const std::string expected = refusal.substr(0, at) + file.string() + refusal.substr(at + 2);
            ASSERT_TRUE(errorShown) << "opened with " << SectTab.GetCount() << " sections";
            EXPECT_EQ(errorLines, std::vector<std::string>{expected});
            EXPECT_TRUE(errorWhole) << "the refusal is cut at the error window's edge";
            EXPECT_EQ(SectTab.GetCount(), 0);
            EXPECT_EQ(TriggerTab.GetTotalStepCount(), 0);
            EXPECT_EQ(f->VtSection->topLevelItemCount(), 0);
            EXPECT_EQ(f->windowTitle().toStdString(), MainCaption);
        } else {
            EXPECT_FALSE(errorShown) << (errorLines.empty() ? "" : errorLines[0]);
            ASSERT_EQ(SectTab.GetCount(), static_cast<int>(c.sections.size()));
            for (size_t i = 0; i < c.sections.size(); ++i)
                EXPECT_EQ(SectTab.GetSection(static_cast<int>(i))->Location,
                          std::string(c.sections[i].name) == "*" ? slOTP : c.sections[i].location);
            EXPECT_EQ(TriggerTab.GetTotalStepCount(), static_cast<int>(c.sections.size()) + 1);
            EXPECT_EQ(f->VtSection->topLevelItemCount(), static_cast<int>(c.sections.size()));
        }
        EXPECT_EQ(testutil::ReadBytes(file), before);
        TearDown();
        sink->boxes.clear();
    }
}

// ---- the user's files of the chosen name --------------------------------------------

// No project file of the name exists, but files of the user's do, named as
// the results of a build (another project's results, or the user's own). A
// save or a build removes them only after a question that names each one:
// every other answer, Enter and Escape on the real box included, leaves
// them byte for byte and writes nothing. The customer edition keeps no
// source copy: a ".qs" of the user's is neither named nor touched there.
TEST_F(OpenSaveTest, FilesOfTheChosenNameGoOnlyAfterAQuestionNamingThem)
{
    using uitest::TAnswerWay;
    struct Case {
        const char* exe;
        bool build;
        TAnswerWay way;
    };
    const Case cases[] = {
        {kBrisk, false, TAnswerWay::Yes},     {kBrisk, false, TAnswerWay::No},
        {kBrisk, false, TAnswerWay::Cancel},  {kBrisk, false, TAnswerWay::Enter},
        {kBrisk, false, TAnswerWay::Escape},  {kBrisk, true, TAnswerWay::Yes},
        {kBrisk, true, TAnswerWay::Enter},    {kCustomer, true, TAnswerWay::Yes},
        {kCustomer, true, TAnswerWay::No},    {kCustomer, true, TAnswerWay::Enter},
        {kCustomer, true, TAnswerWay::Escape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + (c.build ? ", Build, " : ", Save, ") + uitest::AnswerName(c.way));
        TMainForm* f = OpenReal(c.exe);
        auto answers = std::make_shared<uitest::TAnsweringSink>();
        UiSeams().Reset();
        answers->real = UiSeams().Messages;
        answers->way = c.way;
        UiSeams().Messages = answers;
        UiSeams().Files = chooser;
        UiSeams().Urls = opener;
        fs::remove_all(dir / "p");
        const fs::path project = dir / "p" / "board.kl63";
        std::map<std::string, std::vector<uint8_t>> planted;
        int n = 0;
        for (const char* ext : {".rom", ".htm", ".flash", ".err", ".qs"}) {
            const fs::path file = fs::path(project).replace_extension(ext);
            fs::create_directories(file.parent_path());
            planted[ext] = {static_cast<uint8_t>(0x40 + ++n), 0x00, 0xFF, static_cast<uint8_t>(n)};
            testutil::WriteBytes(file, planted[ext]);
        }
        // A clip and no step: a build is refused after its save.
        AddClipByUser(f, Wav(dir / "clips" / "new.wav"));
        ASSERT_EQ(SectTab.GetCount(), 1);
        fs::remove(dir / "VIQA" / "QxCode.qs");

        chooser->saveAnswers = {project.string()};
        ClickSaveOrBuild(f, c.build);

        const bool brisk = std::string(c.exe) == kBrisk;
        std::vector<std::string> named;
        for (const char* ext : {".rom", ".flash", ".htm", ".err", ".qs"})
            if (brisk || std::string(ext) != ".qs")
                named.push_back("\"" + fs::path(project).replace_extension(ext).string() + "\"\n");
        std::string question = "Saving \"" + project.string() + "\" will remove these files:\n";
        for (const std::string& line : named)
            question += line;
        question += "Do you want to remove them?";
        const auto asks = answers->Of(TMessageKind::Question);
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_EQ(asks[0].text, question);

        if (c.way == TAnswerWay::Yes) {
            EXPECT_TRUE(fs::exists(project));
            for (const char* ext : {".rom", ".htm", ".flash", ".err"})
                EXPECT_FALSE(fs::exists(fs::path(project).replace_extension(ext))) << ext;
            const std::vector<uint8_t> qs = testutil::ReadBytes(fs::path(project).replace_extension(".qs"));
            if (brisk) {
                EXPECT_NE(qs, planted[".qs"]) << "the source copy is the new project's";
            } else {
                EXPECT_EQ(qs, planted[".qs"]) << "the customer edition has no source copy to remove";
            }
            if (c.build) {
                ASSERT_EQ(answers->Of(TMessageKind::Error).size(), 1u);
                EXPECT_EQ(answers->Of(TMessageKind::Error)[0].text, MsgMap.Texts["msg.2087"]);
            }
        } else {
            EXPECT_EQ(answers->boxes.size(), 1u) << "nothing but the question: " << answers->boxes.back().text;
            EXPECT_FALSE(fs::exists(project)) << "the project was written";
            EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs")) << "a source was generated";
            for (const auto& [ext, bytes] : planted)
                EXPECT_EQ(testutil::ReadBytes(fs::path(project).replace_extension(ext)), bytes) << ext;
        }
        TearDown();
        sink->boxes.clear();
    }
}

// A project file of the name exists and is not the one the window has
// open: the question names it and the results beside it, and Enter or
// Escape on the real box keeps every one of them byte for byte. Any answer
// but yes brings the save dialog back on the name the user chose; cancelled
// there, the command says that nothing was built or saved.
TEST_F(OpenSaveTest, TheReplaceQuestionNamesTheResultsAndANoBringsTheDialogBack)
{
    using uitest::TAnswerWay;
    for (const char* exe : {kBrisk, kCustomer}) {
        for (const TAnswerWay way : {TAnswerWay::Enter, TAnswerWay::Escape, TAnswerWay::No, TAnswerWay::Yes}) {
            SCOPED_TRACE(std::string(exe) + ", " + uitest::AnswerName(way));
            TMainForm* f = OpenReal(exe);
            auto answers = std::make_shared<uitest::TAnsweringSink>();
            UiSeams().Reset();
            answers->real = UiSeams().Messages;
            answers->way = way;
            UiSeams().Messages = answers;
            UiSeams().Files = chooser;
            UiSeams().Urls = opener;
            fs::remove_all(dir / "p");
            const fs::path other = dir / "p" / "other.kl63";
            SaveFixture(other, "Q7TR41K", exe == std::string(kBrisk) ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin",
                        {{"o.wav", slOTP}});
            const fs::path rom = dir / "p" / "other.rom", report = dir / "p" / "other.htm";
            testutil::WriteBytes(rom, {0x11, 0x22, 0x33});
            testutil::WriteBytes(report, {'<', 'p', '>'});
            const auto before = testutil::ReadBytes(other);
            AddClipByUser(f, Wav(dir / "clips" / "mine.wav"));
            fs::remove(dir / "VIQA" / "QxCode.qs");

            chooser->saveAnswers = {other.string()};
            ClickSaveOrBuild(f, exe == std::string(kCustomer));

            const auto asks = answers->Of(TMessageKind::Question);
            ASSERT_EQ(asks.size(), 1u);
            EXPECT_EQ(asks[0].text, "\"" + other.string() + "\" already exists.\nThese files beside it will be removed:\n\"" +
                                        rom.string() + "\"\n\"" + report.string() + "\"\nDo you want to replace it?");
            const bool build = exe == std::string(kCustomer);
            if (way == TAnswerWay::Yes) {
                EXPECT_NE(testutil::ReadBytes(other), before);
                EXPECT_FALSE(fs::exists(rom));
                EXPECT_FALSE(fs::exists(report));
                EXPECT_EQ(chooser->saveAsked.size(), 1u);
            } else {
                EXPECT_EQ(testutil::ReadBytes(other), before);
                EXPECT_EQ(testutil::ReadBytes(rom), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
                EXPECT_EQ(testutil::ReadBytes(report), (std::vector<uint8_t>{'<', 'p', '>'}));
                EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs")) << "a source was generated";
                // The dialog came back on the chosen name, in its folder, and
                // was cancelled there (the chooser had no more answers).
                ASSERT_EQ(chooser->saveAsked.size(), 2u) << "the save dialog did not come back";
                EXPECT_EQ(chooser->saveAsked[1].FileName, other.string());
                EXPECT_EQ(chooser->saveAsked[1].InitialDir, (dir / "p").string() + "/");
                EXPECT_EQ(NoticeShown(f), build ? "nothing built or saved : the save dialog was cancelled"
                                                : "nothing saved : the save dialog was cancelled");
            }
            chooser->saveAsked.clear();
            TearDown();
            sink->boxes.clear();
        }
    }
}

// Cancel in the save dialog of a save or a build: nothing is written, and a
// line says so until the next save, build or open (in the customer edition
// the status line comes for it and goes again).
TEST_F(OpenSaveTest, ACancelledSaveDialogSaysNothingWasBuiltOrSavedUntilTheNextCommand)
{
    struct Case {
        const char* exe;
        bool build;
        const char* notice;
        bool thenOpen; // the next command: an open, else a save or build that goes through
    };
    const Case cases[] = {
        {kCustomer, true, "nothing built or saved : the save dialog was cancelled", false},
        {kCustomer, true, "nothing built or saved : the save dialog was cancelled", true},
        {kBrisk, false, "nothing saved : the save dialog was cancelled", false},
        {kBrisk, true, "nothing built or saved : the save dialog was cancelled", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + (c.build ? ", build" : ", save"));
        TMainForm* f = OpenReal(c.exe);
        fs::remove_all(dir / "p");
        const fs::path project = dir / "p" / "kept.kl63";
        SaveFixture(project, "Q7TR41K", c.exe == std::string(kBrisk) ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin",
                    {{"k.wav", slOTP}});
        AddClipByUser(f, Wav(dir / "clips" / "mine.wav"));
        fs::remove(dir / "VIQA" / "QxCode.qs");
        const bool barShown = f->StatusBar->isVisible();
        sink->boxes.clear();

        chooser->saveAnswers.clear();
        ClickSaveOrBuild(f, c.build);
        EXPECT_EQ(chooser->saveAsked.size(), 1u);
        EXPECT_EQ(NoticeShown(f), c.notice);
        EXPECT_TRUE(sink->boxes.empty()) << sink->boxes.front().text;
        EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs")) << "a source was generated";

        if (c.thenOpen) {
            OpenByUser(f, project);
        } else {
            chooser->saveAnswers = {(dir / "p" / "new.kl63").string()};
            ClickSaveOrBuild(f, !IsBriskBuild);
            EXPECT_TRUE(fs::exists(dir / "p" / "new.kl63"));
        }
        EXPECT_NE(NoticeShown(f), c.notice);
        EXPECT_EQ(f->StatusBar->isVisible(), barShown);
        chooser->saveAsked.clear();
        TearDown();
        sink->boxes.clear();
    }
}

// A Brisk project on a body with flash and no section in flash, opened in
// the customer edition: the window shows the part's body without flash, and
// the file the build writes holds that body, never the flash body.
TEST_F(OpenSaveTest, TheFileABuildWritesHoldsTheBodyTheWindowShows)
{
    struct Case {
        const char* package;
        const char* shown;
    } cases[] = {
        {"partno.Q7TR41K_4IO_4M", "kL63M1 - 8 Pin"},
        {"partno.Q7TR41K_4IO_16M", "kL63M1 - 8 Pin"},
        {"partno.Q7TR41K_4IO", "kL63M1 - 8 Pin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        TMainForm* f = OpenReal(kCustomer);
        fs::remove_all(dir / "p");
        const fs::path file = dir / "p" / "brisk.kl63";
        const std::string part = std::string(c.package).substr(7, 7);
        SaveFixture(file, part.c_str(), c.package, {{"a.wav", slOTP}});
        {
            TTreeStream tree;
            ASSERT_TRUE(tree.LoadFromFile(file.string()));
            ASSERT_EQ(tree.GetString(ProjectFile.RootName + "/Package"), c.package) << "the fixture is a Brisk file";
        }
        OpenByUser(f, file);
        ASSERT_FALSE(errorShown) << (errorLines.empty() ? "" : errorLines[0]);
        EXPECT_EQ(f->cbBody->currentText().trimmed().toStdString(), c.shown);

        chooser->saveAnswers = {kTakeProposal};
        ClickSaveOrBuild(f, true);
        TTreeStream tree;
        ASSERT_TRUE(tree.LoadFromFile(file.string()));
        EXPECT_EQ(tree.GetString(ProjectFile.RootName + "/Body"), part);
        EXPECT_EQ(tree.GetString(ProjectFile.RootName + "/Package"), c.shown);
        TearDown();
        sink->boxes.clear();
    }
}

// ---- a lock holder that never lets go ---------------------------------------------

namespace {

// A process that takes the lock file at path, says so on a pipe and stops
// itself (as SIGSTOP leaves a copy of the program): the lock stays held
// until the process is killed.
class TStoppedHolder {
public:
    explicit TStoppedHolder(const fs::path& path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "h", 1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        held_ = pid_ > 0 && ::poll(&p, 1, 60000) == 1 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        int status = 0;
        // Stopped, not only holding: the state the window meets.
        held_ = held_ && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~TStoppedHolder()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    TStoppedHolder(const TStoppedHolder&) = delete;
    TStoppedHolder& operator=(const TStoppedHolder&) = delete;
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// What the window showed as a resampling began to wait for a lock.
struct TWaitSeen {
    std::string lock;
    int waitMs;
    bool barVisible;
    std::string message;
    bool busyCursor;
};

} // namespace

// A stopped copy that holds the program folder's resampling lock costs a
// user action that resamples three sections (an open, Add Wave, a build)
// one bound of waiting, not one per section: the window shows the hourglass and says what it waits for,
// then refuses the remaining resampling with the lock named.
TEST_F(OpenSaveTest, AStoppedHolderOfTheResamplingLockCostsAnActionOneBoundInAll)
{
    constexpr int kBoundMs = 1500;
    enum TAction { Open, Add, Build };
    struct Case {
        const char* name;
        const char* exe;
        TAction action; // Add: Add Wave of the three clips at once
        const char* package;
    };
    const Case cases[] = {
        {"customer edition, a project of three sections opened", kCustomer, Open, "kL63M1 - 8 Pin"},
        {"Brisk edition, a project of three sections opened", kBrisk, Open, "partno.Q7TR41K_4IO"},
        {"customer edition, three clips added at once", kCustomer, Add, nullptr},
        {"Brisk edition, three clips added at once", kBrisk, Add, nullptr},
        {"customer edition, a build of three sections", kCustomer, Build, "kL63M1 - 8 Pin"},
        {"Brisk edition, a build of three sections", kBrisk, Build, "partno.Q7TR41K_4IO"},
    };
    const int savedBound = ResampleLockWaitMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(c.exe);
        std::error_code linkedBefore; // by an earlier case in this folder
        fs::create_symlink(testutil::AppDir() / "VIQA" / "vresm", dir / "VIQA" / "vresm", linkedBefore);
        fs::remove_all(dir / "p");
        // 8000 Hz plays at 7813 Hz: each section needs the resampler.
        clipRate = 8000;
        const fs::path file = dir / "p" / "three.kl63";
        std::vector<std::string> clips;
        if (c.action != Add) {
            SaveFixture(file, "Q7TR41K", c.package, {{"a.wav", slOTP}, {"b.wav", slOTP}, {"c.wav", slOTP}});
        } else {
            for (const char* name : {"a.wav", "b.wav", "c.wav"})
                clips.push_back(Wav(dir / "p" / name));
        }
        clipRate = 4688;
        if (c.action == Build) {
            // Opened while nobody holds the lock: the build's refresh meets it.
            OpenByUser(f, file);
            ASSERT_FALSE(errorShown) << errorLines.front();
            ASSERT_EQ(SectTab.GetCount(), 3);
        }
        const fs::path lock = dir / "VIQA" / "TEMP.lock";
        TStoppedHolder holder(lock);
        ASSERT_TRUE(holder.Held());

        ResampleLockWaitMs = kBoundMs;
        std::vector<TWaitSeen> seen;
        int ended = 0;
        ResampleLockWaitNotice = [&](const std::string& path, int waitMs) {
            if (waitMs < 0) {
                ++ended;
                return;
            }
            const QCursor* cursor = QGuiApplication::overrideCursor();
            seen.push_back({path, waitMs, f->StatusBar->isVisible(), f->StatusBar->currentMessage().toStdString(),
                            cursor && cursor->shape() == Qt::WaitCursor});
        };
        if (c.action == Open) {
            OpenByUser(f, file);
        } else if (c.action == Add) {
            chooser->openTogether = {clips.begin(), clips.end()};
            QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnAddWave2) : f->btnAddWave, Qt::LeftButton);
            QCoreApplication::processEvents();
        } else {
            chooser->saveAnswers = {kTakeProposal};
            ClickSaveOrBuild(f, true);
        }
        ResampleLockWaitNotice = nullptr;
        ResampleLockWaitMs = savedBound;

        ASSERT_EQ(seen.size(), 1u) << "the action waited once per section";
        EXPECT_EQ(seen[0].lock, lock.string());
        EXPECT_EQ(seen[0].waitMs, kBoundMs);
        EXPECT_TRUE(seen[0].barVisible);
        EXPECT_EQ(seen[0].message,
                  "waiting up to 2 s for the resampling lock " + lock.string() + " : another program holds it");
        EXPECT_TRUE(seen[0].busyCursor);
        // The one wait ended; the other sections were refused without a
        // wait of their own (a wait per section was the fault).
        EXPECT_EQ(ended, 1);

        // The wait is over: the bar is as before and the hourglass is gone.
        EXPECT_TRUE(f->StatusBar->currentMessage().isEmpty());
        EXPECT_EQ(f->StatusBar->isVisible(), IsBriskBuild);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        const std::string gaveUp = "vresm failure : the resampler is busy in another program, gave up waiting for "
                                   "the lock \"TEMP\" after 1.5 s : another program holds it (" +
                                   lock.string() + ")";
        const std::string stillHeld = "vresm failure : the resampler is busy in another program, which still holds "
                                      "the lock \"TEMP\" (" +
                                      lock.string() + ") after 1.5 s of waiting for it";
        if (c.action == Open) {
            // A section that cannot be made ready fails the open, as any
            // other would: the error list names each clip with the lock,
            // and says that the project was not opened.
            ASSERT_TRUE(errorShown);
            EXPECT_EQ(errorLines, (std::vector<std::string>{
                                      "a.wav : " + gaveUp, "b.wav : " + stillHeld, "c.wav : " + stillHeld,
                                      "the project \"" + file.string() +
                                          "\" was not opened; open it again when the other program has let go of "
                                          "the resampling lock"}));
            EXPECT_EQ(SectTab.GetCount(), 0);
            EXPECT_TRUE(Boxes(TMessageKind::Error).empty());
        } else if (c.action == Build) {
            // The build stops before anything is saved, each section named.
            const auto errors = Boxes(TMessageKind::Error);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, "a.wav : " + gaveUp + "\nb.wav : " + stillHeld + "\nc.wav : " + stillHeld +
                                          "\nthe project is not saved; build again");
            EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs"));
            EXPECT_FALSE(fs::exists(dir / "p" / "three.rom"));
        } else {
            // Nothing is added, and one box says which clips and why, with
            // the lock named.
            EXPECT_EQ(SectTab.GetCount(), 0);
            const auto errors = Boxes(TMessageKind::Error);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, "a.wav : " + gaveUp + "\nb.wav, c.wav : " + stillHeld + "\n");
        }
        TearDown();
        sink->boxes.clear();
    }
}

} // namespace

// ---- what others put beside the open project ------------------------------------

namespace {

// What someone put at a name the save or build writes, beside the open
// project or in the program folder.
enum class TPlant { Link, HardLink, Pipe, Folder, Sparse };

const char* PlantName(TPlant p)
{
    switch (p) {
    case TPlant::Link: return "a link to another file of the user's";
    case TPlant::HardLink: return "a hard link of another file of the user's";
    case TPlant::Pipe: return "a pipe";
    case TPlant::Folder: return "a folder";
    case TPlant::Sparse: return "a sparse file of 2 GiB";
    }
    return "?";
}

// Puts it at `at`; `theirs` is the user's other file a link names. The
// watchdog frees whoever would wait on a pipe (and tells).
void Plant(TPlant p, const fs::path& at, const fs::path& theirs, std::unique_ptr<testutil::FifoWatchdog>& watchdog)
{
    switch (p) {
    case TPlant::Link: fs::create_symlink(theirs, at); break;
    case TPlant::HardLink: fs::create_hard_link(theirs, at); break;
    case TPlant::Pipe:
        watchdog = std::make_unique<testutil::FifoWatchdog>(at);
        ASSERT_TRUE(watchdog->Made());
        break;
    case TPlant::Folder:
        fs::create_directory(at);
        testutil::WriteText(at / "inside", "the user's");
        break;
    case TPlant::Sparse: {
        const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
        break;
    }
    }
}

// Whether what was planted at `at` is still there as it was.
void ExpectStillThere(TPlant p, const fs::path& at, const fs::path& theirs)
{
    std::error_code ec;
    switch (p) {
    case TPlant::Link: EXPECT_TRUE(fs::is_symlink(at)); break;
    case TPlant::HardLink: EXPECT_TRUE(fs::equivalent(at, theirs, ec)); break;
    case TPlant::Pipe: EXPECT_TRUE(fs::is_fifo(at, ec)); break;
    case TPlant::Folder: EXPECT_EQ(testutil::ReadText(at / "inside"), "the user's"); break;
    case TPlant::Sparse: EXPECT_EQ(fs::file_size(at, ec), uintmax_t(2) << 30); break;
    }
}

} // namespace

// The open project is saved or built while someone has put something at a
// name the command writes: its Brisk source copy, its ROM image, its report.
// A link or another file there (a hard link, a huge file) is no longer what
// this window wrote: the question names it and No keeps everything; Yes
// removes only that name, and the user's other file stays as it was. A pipe
// or a folder is named at once, and nothing changes; nothing waits on the
// pipe.
TEST_F(OpenSaveTest, WhatIsPutBesideTheOpenProjectIsAskedAboutOrNamedAndNothingIsLost)
{
    struct Case {
        const char* exe;
        bool build;
        const char* ext;
        TPlant plant;
        bool beforeOpen = false; // there already when the window opened the project
    };
    std::vector<Case> cases;
    for (const TPlant p : {TPlant::Link, TPlant::HardLink, TPlant::Pipe, TPlant::Folder, TPlant::Sparse}) {
        cases.push_back({kBrisk, false, ".qs", p});
        cases.push_back({kCustomer, true, ".rom", p});
    }
    cases.push_back({kBrisk, true, ".htm", TPlant::Link});
    cases.push_back({kBrisk, true, ".htm", TPlant::Pipe});
    cases.push_back({kCustomer, true, ".htm", TPlant::Folder});
    // A link the window met at open goes with the results, unasked, as they
    // do on every save of the open project, even one of the very bytes the
    // file holds, which otherwise keeps its results.
    cases.push_back({kBrisk, false, ".qs", TPlant::Link, true});
    for (const Case& c : cases) {
        const std::string command = c.build ? "build" : "save";
        SCOPED_TRACE(std::string(c.exe) + ", " + command + ", " + PlantName(c.plant) + " at " + c.ext +
                     (c.beforeOpen ? ", before the open" : ""));
        TMainForm* f = OpenReal(c.exe);
        fs::remove_all(dir / "p");
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", dir / "VIQA" / "VIQA", fs::copy_options::overwrite_existing);
        const fs::path file = dir / "p" / "p.kl63";
        SaveFixture(file, "Q7TR41K", IsBriskBuild ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin", {{"a.wav", slOTP}});
        const fs::path at = fs::path(file).replace_extension(c.ext);
        const fs::path theirs = dir / "theirs.txt";
        fs::remove(theirs);
        testutil::WriteText(theirs, "the user's own");
        std::unique_ptr<testutil::FifoWatchdog> watchdog;
        OpenByUser(f, file);
        ASSERT_FALSE(errorShown) << errorLines.front();
        if (c.beforeOpen) {
            // Saved by the window (so the next save writes the bytes the
            // file holds), the link put there, and the project opened again.
            chooser->saveAnswers = {kTakeProposal};
            ClickSaveOrBuild(f, c.build);
            fs::remove(at);
            Plant(c.plant, at, theirs, watchdog);
            OpenByUser(f, file);
            ASSERT_FALSE(errorShown) << errorLines.front();
        } else {
            Plant(c.plant, at, theirs, watchdog);
        }
        const std::vector<uint8_t> project = testutil::ReadBytes(file);
        fs::remove(dir / "VIQA" / "QxCode.qs");
        if (c.beforeOpen) {
            sink->boxes.clear();
            chooser->saveAnswers = {kTakeProposal};
            ClickSaveOrBuild(f, c.build);
            EXPECT_TRUE(Boxes(TMessageKind::Question).empty());
            ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << (sink->boxes.empty() ? "" : sink->boxes.back().text);
            EXPECT_EQ(testutil::ReadText(theirs), "the user's own");
            EXPECT_FALSE(fs::is_symlink(at));
            EXPECT_TRUE(fs::is_regular_file(at));
            TearDown();
            sink->boxes.clear();
            continue;
        }

        sink->boxes.clear();
        sink->answer = kAnswerNo;
        chooser->saveAnswers = {kTakeProposal};
        ClickSaveOrBuild(f, c.build);

        if (watchdog) {
            EXPECT_FALSE(watchdog->Rescued()) << "the " << command << " waited on the pipe";
        }
        EXPECT_EQ(testutil::ReadBytes(file), project);
        EXPECT_EQ(testutil::ReadText(theirs), "the user's own");
        ExpectStillThere(c.plant, at, theirs);
        EXPECT_TRUE(Boxes(TMessageKind::Info).empty());
        EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs")) << "a source was generated";
        const bool named = c.plant == TPlant::Pipe || c.plant == TPlant::Folder;
        if (named) {
            EXPECT_TRUE(Boxes(TMessageKind::Question).empty());
            const auto errors = Boxes(TMessageKind::Error);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, "cannot write \"" + at.string() + "\" : it is " +
                                          (c.plant == TPlant::Pipe ? "a pipe" : "a folder") +
                                          ", not a regular file; the project is not saved, move it away and " +
                                          command + " again");
        } else {
            const auto asks = Boxes(TMessageKind::Question);
            ASSERT_EQ(asks.size(), 1u);
            EXPECT_EQ(asks[0].text, "\"" + at.string() + "\" was changed on disk since it was opened.\n"
                                    "These files beside it will be removed:\n\"" + at.string() +
                                    "\"\nDo you want to replace it?");
            EXPECT_TRUE(Boxes(TMessageKind::Error).empty());

            // Yes: only the name goes, and the command writes its own file.
            sink->boxes.clear();
            sink->answer = kAnswerYes;
            chooser->saveAnswers = {kTakeProposal};
            ClickSaveOrBuild(f, c.build);
            ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << (sink->boxes.empty() ? "" : sink->boxes.back().text);
            EXPECT_EQ(testutil::ReadText(theirs), "the user's own");
            EXPECT_FALSE(fs::is_symlink(at));
            std::error_code ec;
            EXPECT_FALSE(fs::equivalent(at, theirs, ec));
            if (std::string(c.ext) != ".qs" || !c.build) {
                EXPECT_TRUE(fs::is_regular_file(at));
                EXPECT_LT(fs::file_size(at), uintmax_t(1) << 20);
            }
        }
        TearDown();
        sink->boxes.clear();
        sink->answer = kAnswerYes;
    }
}

// The open project's file was changed since this window opened it: by hand,
// only touched, or saved by a second window (another copy of this program)
// that opened it too. Save and Build ask first, naming what changed, and No
// keeps the other's work byte for byte.
TEST_F(OpenSaveTest, DISABLED_SecondWindowSavesTheProject)
{
    const char* project = std::getenv("KL63_SECOND_PROJECT");
    const char* done = std::getenv("KL63_SECOND_DONE");
    if (!project || !done)
        GTEST_SKIP() << "run by AFileChangedOnDiskSinceItWasOpenedIsNeverReplacedUnasked";
    TMainForm* f = OpenReal(kBrisk);
    OpenByUser(f, project);
    ASSERT_FALSE(errorShown);
    // Its own change: one more clip.
    AddClipByUser(f, Wav(fs::path(project).parent_path() / "second.wav"));
    ASSERT_EQ(SectTab.GetCount(), 2);
    chooser->saveAnswers = {kTakeProposal};
    ClickSaveOrBuild(f, false);
    testutil::WriteText(done, Boxes(TMessageKind::Info).size() == 1 ? "saved" : "not saved");
}

TEST_F(OpenSaveTest, AFileChangedOnDiskSinceItWasOpenedIsNeverReplacedUnasked)
{
    enum class TChange { ByHand, Touched, SecondWindow };
    struct Case {
        const char* name;
        const char* exe;
        bool build;
        TChange change;
    };
    const Case cases[] = {
        {"Brisk, save, a byte changed by hand", kBrisk, false, TChange::ByHand},
        {"customer, build, a byte changed by hand", kCustomer, true, TChange::ByHand},
        {"Brisk, save, the same bytes written again", kBrisk, false, TChange::Touched},
        {"Brisk, save, saved by a second window", kBrisk, false, TChange::SecondWindow},
        {"Brisk, build, saved by a second window", kBrisk, true, TChange::SecondWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(c.exe);
        fs::remove_all(dir / "p");
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", dir / "VIQA" / "VIQA", fs::copy_options::overwrite_existing);
        const fs::path file = dir / "p" / "p.kl63";
        SaveFixture(file, "Q7TR41K", IsBriskBuild ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin", {{"a.wav", slOTP}});
        OpenByUser(f, file);
        ASSERT_FALSE(errorShown) << errorLines.front();
        std::vector<std::string> changed{file.string()};
        switch (c.change) {
        case TChange::ByHand: {
            std::vector<uint8_t> bytes = testutil::ReadBytes(file);
            bytes.back() ^= 1;
            testutil::WriteBytes(file, bytes);
            break;
        }
        case TChange::Touched: {
            const std::vector<uint8_t> bytes = testutil::ReadBytes(file);
            const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            EXPECT_EQ(testutil::ReadBytes(file), bytes);
            break;
        }
        case TChange::SecondWindow: {
            const fs::path done = dir / "second-done";
            fs::remove(done);
            testutil::ScopedEnv b("KL63_SECOND_PROJECT", file.c_str());
            testutil::ScopedEnv d("KL63_SECOND_DONE", done.c_str());
            std::string error;
            const pid_t second = platform::StartProcess(
                "/proc/self/exe",
                {"--gtest_filter=OpenSaveTest.DISABLED_SecondWindowSavesTheProject", "--gtest_also_run_disabled_tests"},
                &error);
            ASSERT_GT(second, 0) << error;
            int code = -1;
            ASSERT_TRUE(platform::WaitProcessFor(second, 120000, code)) << "the second window did not end";
            ASSERT_EQ(testutil::ReadText(done), "saved");
            // Its Brisk save also wrote the source copy beside the project.
            changed.push_back(fs::path(file).replace_extension(".qs").string());
            break;
        }
        }
        std::map<std::string, std::vector<uint8_t>> theirs;
        for (const std::string& p : changed)
            theirs[p] = testutil::ReadBytes(p);

        UnicodeString question;
        for (const std::string& p : changed)
            question += "\"" + p + "\" was changed on disk since it was opened.\n";
        if (changed.size() > 1)
            question += "These files beside it will be removed:\n\"" + changed[1] + "\"\n";
        question += "Do you want to replace it?";
        for (const int answer : {kAnswerNo, kAnswerCancel, kAnswerYes}) {
            SCOPED_TRACE(answer);
            sink->boxes.clear();
            sink->answer = answer;
            chooser->saveAnswers = {kTakeProposal};
            ClickSaveOrBuild(f, c.build);
            const auto asks = Boxes(TMessageKind::Question);
            ASSERT_EQ(asks.size(), 1u);
            EXPECT_EQ(asks[0].text, question);
            if (answer != kAnswerYes) {
                EXPECT_TRUE(Boxes(TMessageKind::Info).empty());
                for (const auto& [p, bytes] : theirs)
                    EXPECT_EQ(testutil::ReadBytes(p), bytes) << p;
            }
        }
        EXPECT_EQ(Boxes(TMessageKind::Info).size(), 1u);
        EXPECT_NE(testutil::ReadBytes(file), theirs[file.string()]);

        // Written by this window again, it is its own: asked nothing.
        sink->boxes.clear();
        chooser->saveAnswers = {kTakeProposal};
        ClickSaveOrBuild(f, c.build);
        EXPECT_TRUE(Boxes(TMessageKind::Question).empty()) << Boxes(TMessageKind::Question)[0].text;
        TearDown();
        sink->boxes.clear();
        sink->answer = kAnswerYes;
    }
}

// The ROM image beside a project is summed at open like every file of ours
// is read: a huge file there is not read at all (the window never freezes
// on it), a link there is not followed, and the window says why it shows
// no sum; a ROM of its own is summed as ever.
TEST_F(OpenSaveTest, TheRomSumAtOpenIsReadWithABoundAndSaysWhyItShowsNone)
{
    struct Case {
        const char* name;
        const char* exe;
        std::function<void(const fs::path& rom)> make;
        const char* shown;
        const char* why; // the reader's reason, or none
    };
    const Case cases[] = {
        {"a ROM image", kBrisk, [](const fs::path& rom) { testutil::WriteBytes(rom, {0x5A, 0x01, 0xA5}); },
         "ChkSum : 0100", nullptr},
        {"a sparse file of 2 GiB", kBrisk,
         [](const fs::path& rom) {
             const int fd = ::open(rom.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
             ::close(fd);
         },
         "ChkSum : FFFF", "it is larger than 67108864 bytes"},
        {"a link to a ROM elsewhere", kCustomer,
         [this](const fs::path& rom) {
             testutil::WriteBytes(dir / "elsewhere.rom", {0x5A, 0x01, 0xA5});
             fs::create_symlink(dir / "elsewhere.rom", rom);
         },
         "ChkSum : FFFF", "it is a link, not a file"},
        // Made by the watchdog, which frees a reader that waits on it.
        {"a pipe", kCustomer, nullptr, "ChkSum : FFFF", "it is a pipe, not a regular file"},
        {"a folder", kBrisk, [](const fs::path& rom) { fs::create_directories(rom); }, "ChkSum : FFFF",
         "it is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(c.exe);
        fs::remove_all(dir / "p");
        fs::remove(dir / "elsewhere.rom");
        const fs::path file = dir / "p" / "p.kl63";
        SaveFixture(file, "Q7TR41K", IsBriskBuild ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin", {{"a.wav", slOTP}});
        const fs::path rom = dir / "p" / "p.rom";
        std::optional<testutil::FifoWatchdog> watchdog;
        if (c.make)
            c.make(rom);
        else
            ASSERT_TRUE(watchdog.emplace(rom).Made());
        OpenByUser(f, file);
        ASSERT_FALSE(errorShown) << errorLines.front();
        EXPECT_EQ(f->edChkSum->text().toStdString(), c.shown);
        const std::string why = c.why ? "cannot read the file \"" + rom.string() + "\" : " + c.why : std::string();
        EXPECT_EQ(f->edChkSum->toolTip().toStdString(), why);
        EXPECT_EQ(f->StatusText(0), c.why ? std::string(c.shown) + " (" + why + ")" : std::string(c.shown));
        if (watchdog) {
            EXPECT_FALSE(watchdog->Rescued()) << "the open waited on the pipe";
        }
        TearDown();
    }
}

// ---- the wait for a resampling lock, as the user meets it ---------------------------

namespace {

// What the test saw of the window while it waited for a resampling lock,
// looked at every 50 ms from the window's own event loop.
struct TWaitWatch {
    bool waitShown = false;
    std::string text;        // the wait's own window
    std::string status;      // the status bar meanwhile
    int paints = 0;          // paint events the main window got meanwhile
    bool cancel = false;     // press Cancel once the wait shows
    bool cancelled = false;
    int looks = 0;           // looks at the shown wait
};

class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(int& count) : count_(count) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count_;
        return false;
    }

private:
    int& count_;
};

// Watches while it lives, from the window's own event loop; repaint
// requests go to the main window meanwhile.
class TWaitWatcher {
public:
    TWaitWatcher(TMainForm* f, TWaitWatch& watch)
    {
        tick_.setInterval(50);
        QObject::connect(&tick_, &QTimer::timeout, [f, &watch] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != "ResampleWaitForm" || !modal->isVisible())
                return;
            if (!watch.waitShown) {
                watch.waitShown = true;
                watch.text = modal->findChild<QLabel*>("txMsg")->text().toStdString();
                watch.status = f->StatusBar->currentMessage().toStdString();
            }
            f->update();
            // Pressed once the wait has been up a while, as a user would.
            if (watch.cancel && !watch.cancelled && ++watch.looks > 3) {
                watch.cancelled = true;
                QTest::mouseClick(modal->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
            }
        });
        tick_.start();
    }

private:
    QTimer tick_;
};

} // namespace

// While another program holds the program folder's resampling lock, a user
// action that resamples waits for it in a small window of its own, with the
// program's own bound (15 s, nothing set by the test): the main window goes
// on painting, the status bar and the wait say what it waits for, and
// Cancel ends the wait at once. Add Wave then adds nothing; an open opens
// nothing and its error list names each clip and says so.
TEST_F(OpenSaveTest, AWaitForAResamplingLockKeepsTheWindowAliveUntilItsOwnBoundOrCancel)
{
    ASSERT_EQ(ResampleLockWaitMs, 15000) << "the program's own bound";
    struct Case {
        const char* name;
        const char* exe;
        bool open;
        bool cancel;
    };
    const Case cases[] = {
        {"Brisk edition, Add Wave, the wait runs out", kBrisk, false, false},
        {"customer edition, Add Wave, cancelled", kCustomer, false, true},
        {"customer edition, an open, cancelled", kCustomer, true, true},
        {"Brisk edition, an open, cancelled", kBrisk, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(c.exe);
        fs::remove_all(dir / "p");
        // 8000 Hz plays at 7813 Hz: each clip needs the resampler.
        clipRate = 8000;
        const fs::path file = dir / "p" / "two.kl63";
        std::vector<std::string> clips;
        if (c.open) {
            SaveFixture(file, "Q7TR41K", IsBriskBuild ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin",
                        {{"a.wav", slOTP}, {"b.wav", slOTP}});
        } else {
            for (const char* name : {"a.wav", "b.wav"})
                clips.push_back(Wav(dir / "p" / name));
        }
        clipRate = 4688;
        const fs::path lock = dir / "VIQA" / "TEMP.lock";
        TStoppedHolder holder(lock);
        ASSERT_TRUE(holder.Held());

        TWaitWatch watch;
        watch.cancel = c.cancel;
        TPaintCounter counter(watch.paints);
        f->installEventFilter(&counter);
        std::optional<TWaitWatcher> watcher(std::in_place, f, watch);
        if (c.open) {
            OpenByUser(f, file);
        } else {
            chooser->openTogether = {clips.begin(), clips.end()};
            QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnAddWave2) : f->btnAddWave, Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        watcher.reset();
        f->removeEventFilter(&counter);

        const std::string waiting =
            "waiting up to 15 s for the resampling lock " + lock.string() + " : another program holds it";
        EXPECT_TRUE(watch.waitShown);
        EXPECT_EQ(watch.text, waiting);
        EXPECT_EQ(watch.status, waiting);
        EXPECT_GT(watch.paints, 0) << "the window was not painted while it waited";
        EXPECT_EQ(watch.cancelled, c.cancel);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(SectTab.GetCount(), 0);

        const std::string why =
            c.cancel ? "vresm failure : the resampling was cancelled while another program held the lock \"TEMP\" (" +
                           lock.string() + ")"
                     : "vresm failure : the resampler is busy in another program, gave up waiting for the lock "
                       "\"TEMP\" after 15.0 s : another program holds it (" +
                           lock.string() + ")";
        if (c.open) {
            ASSERT_TRUE(errorShown);
            EXPECT_EQ(errorLines,
                      (std::vector<std::string>{"a.wav : " + why, "b.wav : " + why,
                                                "the project \"" + file.string() +
                                                    "\" was not opened; open it again when the other program has "
                                                    "let go of the resampling lock"}));
        } else {
            const auto errors = Boxes(TMessageKind::Error);
            ASSERT_EQ(errors.size(), 1u);
            const std::string still = "vresm failure : the resampler is busy in another program, which still holds "
                                      "the lock \"TEMP\" (" + lock.string() + ") after 15.0 s of waiting for it";
            EXPECT_EQ(errors[0].text, c.cancel ? "a.wav, b.wav : " + why + "\n"
                                               : "a.wav : " + why + "\nb.wav : " + still + "\n");
        }
        TearDown();
        sink->boxes.clear();
    }
}

// A rebuild of the open project that a resampling lock refuses (another
// program holds it; the user cancels the wait) changes nothing on disk: the
// project file, its ROM image, its report and its source copy stay byte for
// byte, and the window still shows the ROM's sum.
TEST_F(OpenSaveTest, ARebuildRefusedByAHeldResamplingLockKeepsItsResultsByteForByte)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenReal(exe);
        fs::remove_all(dir / "p");
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", dir / "VIQA" / "VIQA", fs::copy_options::overwrite_existing);
        std::error_code linkedBefore;
        fs::create_symlink(testutil::AppDir() / "VIQA" / "vresm", dir / "VIQA" / "vresm", linkedBefore);
        clipRate = 8000;
        const fs::path file = dir / "p" / "p.kl63";
        SaveFixture(file, "Q7TR41K", IsBriskBuild ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin", {{"a.wav", slOTP}});
        clipRate = 4688;
        OpenByUser(f, file);
        ASSERT_FALSE(errorShown) << errorLines.front();
        chooser->saveAnswers = {kTakeProposal};
        ClickSaveOrBuild(f, true);
        ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << (sink->boxes.empty() ? "" : sink->boxes.back().text);
        std::map<std::string, std::vector<uint8_t>> built;
        for (const char* ext : {".kl63", ".rom", ".htm", ".qs"})
            if (fs::exists(fs::path(file).replace_extension(ext)))
                built[ext] = testutil::ReadBytes(fs::path(file).replace_extension(ext));
        ASSERT_EQ(built.size(), IsBriskBuild ? 4u : 3u);
        const std::string shown = f->edChkSum->text().toStdString();
        ASSERT_NE(shown, "ChkSum : ");

        const fs::path lock = dir / "VIQA" / "TEMP.lock";
        TStoppedHolder holder(lock);
        ASSERT_TRUE(holder.Held());
        TWaitWatch watch;
        watch.cancel = true;
        std::optional<TWaitWatcher> watcher(std::in_place, f, watch);
        sink->boxes.clear();
        chooser->saveAnswers = {kTakeProposal};
        ClickSaveOrBuild(f, true);
        watcher.reset();

        EXPECT_TRUE(watch.cancelled);
        const auto errors = Boxes(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "a.wav : vresm failure : the resampling was cancelled while another program held "
                                  "the lock \"TEMP\" (" + lock.string() + ")\nthe project is not saved; build again");
        EXPECT_TRUE(Boxes(TMessageKind::Question).empty());
        for (const auto& [ext, bytes] : built)
            EXPECT_EQ(testutil::ReadBytes(fs::path(file).replace_extension(ext)), bytes) << ext;
        EXPECT_EQ(f->edChkSum->text().toStdString(), shown);
        EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs"));
        TearDown();
        sink->boxes.clear();
    }
}

// Add Wave of names that stand for something other than a clip, in both
// editions: a pipe or a folder named like a WAV says what it is (nothing
// waits on the pipe), a name with nothing behind it is not found; nothing is
// added.
TEST_F(OpenSaveTest, AddWaveOfAPipeOrFolderNamedLikeAClipSaysWhatItIs)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        TMainForm* f = OpenReal(exe);
        fs::remove_all(dir / "clips");
        fs::create_directories(dir / "clips");
        const fs::path pipe = dir / "clips" / "pipe.wav", folder = dir / "clips" / "folder.wav",
                       missing = dir / "clips" / "missing.wav";
        testutil::FifoWatchdog watchdog(pipe);
        ASSERT_TRUE(watchdog.Made());
        fs::create_directory(folder);
        struct Case {
            fs::path clip;
            std::string told;
        };
        const Case cases[] = {
            {pipe, "cannot read the file \"" + pipe.string() + "\" : it is a pipe, not a regular file\n"},
            {folder, "cannot read the file \"" + folder.string() + "\" : it is a folder, not a regular file\n"},
            {missing, "file not found : " + missing.string() + "\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(exe) + ", " + c.clip.filename().string());
            sink->boxes.clear();
            AddClipByUser(f, c.clip.string());
            const auto errors = Boxes(TMessageKind::Error);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, c.told);
            EXPECT_EQ(SectTab.GetCount(), 0);
        }
        EXPECT_FALSE(watchdog.Rescued()) << "Add Wave waited on the pipe";
        TearDown();
        sink->boxes.clear();
    }
}
