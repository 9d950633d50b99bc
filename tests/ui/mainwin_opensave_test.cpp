// Opening and saving as the user does it: a save or a build replaces no file
// but the project the window shows without asking (not the file an open
// failed on, which the dialog then proposes, nor another project the user
// names), and a project that places sections in flash is refused on a body
// that has no flash instead of being shown without them.
#include <QCoreApplication>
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
#include <filesystem>
#include <functional>

#include "codegen/coder.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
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
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec&) override
    {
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

    // A clip at the chip's lowest play rate, which needs no resampling.
    std::string Wav(const fs::path& file, size_t samples = 400)
    {
        std::vector<int16_t> data(samples);
        for (size_t i = 0; i < samples; ++i)
            data[i] = static_cast<int16_t>((i * 53) % 3000 - 1500);
        fs::create_directories(file.parent_path());
        testutil::WriteBytes(file, testutil::MonoWav(4688, data));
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
            TSect* sect = SectTab.AddSection(stAD5, Wav(file.parent_path() / s.name), s.location, 0, 0);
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
    void CatchErrorWindow()
    {
        QTimer::singleShot(0, [this] {
            if (ErrorForm && ErrorForm->isVisible()) {
                errorShown = true;
                errorLines.clear();
                for (const QString& l : ErrorForm->RE->toPlainText().split('\n', Qt::SkipEmptyParts))
                    errorLines.push_back(l.toStdString());
                errorWhole = ShownWhole(ErrorForm);
                ErrorForm->accept();
            }
        });
    }

    // The open command of the edition: the toolbar's button (Brisk), the
    // usage panel's (customer).
    void OpenByUser(TMainForm* f, const fs::path& file)
    {
        errorShown = false;
        errorLines.clear();
        chooser->openAnswers = {file.string()};
        CatchErrorWindow();
        QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnOpen) : f->btnLoadJt4, Qt::LeftButton);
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
// is not the project the window shows. Enter on the proposal asks first, and
// a no or a cancel leaves the file and its ROM image as they were, with
// nothing generated and nothing else said.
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

        ASSERT_EQ(chooser->saveAsked.size(), 1u);
        EXPECT_EQ(chooser->saveAsked[0].FileName, failing.string()) << "the dialog proposes the file that failed";
        ASSERT_EQ(sink->boxes.size(), 1u) << "nothing but the question: " << sink->boxes.back().text;
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Question);
        EXPECT_EQ(sink->boxes[0].text, ReplaceQuestion(failing));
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
                EXPECT_EQ(SectTab.GetSection(static_cast<int>(i))->Location, c.sections[i].location);
            EXPECT_EQ(TriggerTab.GetTotalStepCount(), static_cast<int>(c.sections.size()) + 1);
            EXPECT_EQ(f->VtSection->topLevelItemCount(), static_cast<int>(c.sections.size()));
        }
        EXPECT_EQ(testutil::ReadBytes(file), before);
        TearDown();
        sink->boxes.clear();
    }
}

} // namespace
