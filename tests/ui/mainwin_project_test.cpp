// Project commands in the window: the recent-files list against a private
// registry, the load-error window, opening (missing file, valid project,
// a failure while showing it), save and reopen, the open and show-in-folder
// commands, and the list columns' widths with fixed text metrics.
#include <QAction>
#include <QDBusConnection>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>

#include "base/exception.h"
#include "base/regsettings.h"
#include "codegen/coder.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
#include "project/group.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/errormsgwin.h"
#include "ui/iocfgfrm.h"
#include "ui/reopenman.h"
#include "uitestkit.h"

namespace fs = std::filesystem;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

const char* const kHistory = "Q7Brisk\\History Lists\\ReOpen";

QColor Red() { return QColor(255, 0, 0); }

// The lines of a text edit with the colour of each line's first character.
struct TColouredText {
    std::vector<std::string> lines;
    std::vector<QColor> colours;
};

TColouredText ReadColoured(const QTextEdit* edit)
{
    TColouredText out;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty())
            continue;
        out.lines.push_back(b.text().toStdString());
        out.colours.push_back(b.begin().fragment().charFormat().foreground().color());
    }
    return out;
}

// A file chooser that answers from a script and notes what it was asked.
class TScriptedChooser : public IFileChooser {
public:
    std::vector<UnicodeString> openAnswers;
    std::vector<UnicodeString> saveAnswers;
    std::vector<TFileDialogSpec> asked;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec& spec) override
    {
        asked.push_back(spec);
        if (openAnswers.empty())
            return {};
        const UnicodeString a = openAnswers.front();
        openAnswers.erase(openAnswers.begin());
        return {a};
    }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec& spec) override
    {
        asked.push_back(spec);
        if (saveAnswers.empty())
            return UnicodeString();
        const UnicodeString a = saveAnswers.front();
        saveAnswers.erase(saveAnswers.begin());
        return a;
    }
};

// A window whose re-selection of the trigger fails, as a project that the
// window cannot show makes the open command fail half way.
class TFailingShowForm : public TMainForm {
public:
    void OnPowerOnCleared() override { throw Exception("cannot show the project"); }
};

class ProjectCommandsTest : public uitest::WindowTest {
protected:
    std::shared_ptr<TScriptedChooser> chooser = std::make_shared<TScriptedChooser>();
    // What the error window showed while it was open, when it was.
    bool errorShown = false;
    TColouredText errorText;

    // A window on the shipped message map, whose mode and body names are the
    // ones a loaded project is shown with.
    TMainForm* OpenReal(const std::string& exe, const std::function<TMainForm*()>& make = nullptr)
    {
        uitest::App();
        fs::create_directories(dir / "SYS");
        fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", dir / "SYS" / "MsgMap.bin",
                      fs::copy_options::overwrite_existing);
        uitest::LinkWriterFolder(dir.path());
        EXPECT_TRUE(StartApplication((dir.path() / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        UiSeams().Files = chooser;
        BusyDepth = 0;
        CreateForms(make);
        if (MainForm)
            MainForm->WriterSettleMs = 0; // no pause before the writer search
        InitModeCoders();
        MainForm->show();
        QCoreApplication::processEvents();
        return MainForm;
    }

    // Closes the error window as soon as it runs modally, noting its text.
    void CatchErrorWindow()
    {
        QTimer::singleShot(0, [this] {
            if (ErrorForm && ErrorForm->isVisible()) {
                errorShown = true;
                errorText = ReadColoured(ErrorForm->RE);
                ErrorForm->accept();
            }
        });
    }

    // The window's own mode change, done on the model: a Matrix project with
    // one silence played by trigger 1.
    static void BuildProject(const char* part, const char* body)
    {
        Project.SetPartNo(part);
        Project.SetBody(body);
        PlayMode = pmMatrix;
        CurrentModeSrc = GetModeSrc(pmMatrix);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(pmMatrix);
        ASSERT_NE(CurrentCoder, nullptr);
        TriggerTab.SetMode(pmMatrix);
        TriggerTab.InitGroups(pmMatrix);
        ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 250), nullptr) << SectTab.LastError;
        TTrigger* trigger = TriggerTab.GetTrigger(1);
        ASSERT_NE(trigger, nullptr);
        if (trigger->GetGroupCount() == 0)
            trigger->AddGroup()->SwIdx = 1;
        trigger->GetGroup(0)->AddStep()->Section = SectTab.GetSection(0);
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

    void TearDown() override
    {
        QCoreApplication::processEvents();
        uitest::WindowTest::TearDown();
        ForgetModel();
    }
};

// ---- the recent-files list --------------------------------------------------------

class ReopenListTest : public ProjectCommandsTest {
protected:
    std::unique_ptr<QMenu> owned;
    std::vector<std::string> opened;

    void SetUp() override
    {
        uitest::App();
        owned = std::make_unique<QMenu>();
        CompanyKey = "testco";
    }
    void TearDown() override { ResetAppNames(); }

    QMenu& Menu() const { return *owned; }
    std::unique_ptr<TReopenMan> MakeList()
    {
        return std::make_unique<TReopenMan>(nullptr, owned.get(), 8,
                                            [this](const UnicodeString& p) { opened.push_back(p); });
    }
    std::string File(const std::string& name)
    {
        testutil::WriteText(dir / name, "x");
        return (dir / name).string();
    }
    static std::vector<std::string> Stored()
    {
        std::vector<std::string> items;
        const int count = RegReadAppInt(kHistory, "Count", -1);
        for (int n = 0; n < count; ++n)
            items.push_back(RegReadAppString(kHistory, "item" + std::to_string(n), "<missing>"));
        return items;
    }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> c;
        for (QAction* a : Menu().actions())
            c.push_back(a->text().toStdString());
        return c;
    }
};

TEST_F(ReopenListTest, AddingMovesToTheTopWithoutDuplicatesAndKeepsEight)
{
    auto list = MakeList();
    const std::string a = File("a.kl63"), b = File("b.kl63"), c = File("c.kl63");
    for (const std::string& p : {a, b, c})
        list->Add(p);
    list->Add(b);
    EXPECT_EQ(list->Paths(), (std::vector<std::string>{b, c, a}));
    // The same file in other letters is the same entry, now in its new spelling.
    std::string upper = a;
    upper.replace(upper.size() - 6, 1, "A");
    list->Add(upper);
    EXPECT_EQ(list->Paths(), (std::vector<std::string>{upper, b, c}));
    EXPECT_EQ(Stored(), list->Paths());
    list->Add("");
    EXPECT_EQ(list->Paths().size(), 3u);

    std::vector<std::string> all;
    for (int i = 1; i <= 9; ++i) {
        all.push_back(File("p" + std::to_string(i) + ".kl63"));
        list->Add(all.back());
    }
    ASSERT_EQ(list->Paths().size(), 8u);
    EXPECT_EQ(list->Paths().front(), all[8]);
    EXPECT_EQ(list->Paths().back(), all[1]);
    EXPECT_EQ(Stored(), list->Paths());
    EXPECT_EQ(Captions().front(), "&1 " + all[8]);
    EXPECT_EQ(Captions().back(), "&8 " + all[1]);
}

TEST_F(ReopenListTest, TenStoredEntriesAreListedUntilTheNextAddAndAreNeverSavedBackWithGaps)
{
    RegWriteAppInt(kHistory, "Count", 10);
    std::vector<std::string> stored;
    for (int n = 0; n < 10; ++n) {
        stored.push_back(File("s" + std::to_string(n) + ".kl63"));
        RegWriteAppString(kHistory, "item" + std::to_string(n), stored.back());
    }
    {
        auto list = MakeList();
        list->LoadFromRegistry();
        list->UpdateMenu();
        EXPECT_EQ(list->Paths(), stored);
        ASSERT_EQ(Captions().size(), 10u);
        EXPECT_EQ(Captions()[9], "&A " + stored[9]);
        // Saving without an Add (as at exit) writes what it counts.
        list->SaveToRegistry();
        EXPECT_EQ(Stored(), std::vector<std::string>(stored.begin(), stored.begin() + 8));
        auto again = MakeList();
        again->LoadFromRegistry();
        EXPECT_EQ(again->Paths(), std::vector<std::string>(stored.begin(), stored.begin() + 8));
    }
    RegWriteAppInt(kHistory, "Count", 10);
    for (int n = 0; n < 10; ++n)
        RegWriteAppString(kHistory, "item" + std::to_string(n), stored[n]);
    auto list = MakeList();
    list->LoadFromRegistry();
    const std::string fresh = File("fresh.kl63");
    list->Add(fresh);
    ASSERT_EQ(list->Paths().size(), 8u);
    EXPECT_EQ(list->Paths().front(), fresh);
    EXPECT_EQ(list->Paths().back(), stored[6]);
    EXPECT_EQ(Stored(), list->Paths());
}

TEST_F(ReopenListTest, EmptyAndMissingItemsGetNoMenuItemAndTheNumbersCloseTheGap)
{
    const std::string a = File("a.kl63"), b = File("b.kl63");
    const std::string gone = (dir / "gone.kl63").string();
    RegWriteAppInt(kHistory, "Count", 5);
    RegWriteAppString(kHistory, "item0", a);
    RegWriteAppString(kHistory, "item1", "");
    RegWriteAppString(kHistory, "item2", gone);
    RegWriteAppString(kHistory, "item3", b);
    RegWriteAppString(kHistory, "item4", b);
    auto list = MakeList();
    list->LoadFromRegistry();
    list->UpdateMenu();
    EXPECT_EQ(list->Paths(), (std::vector<std::string>{a, "", gone, b}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"&1 " + a, "&2 " + gone, "&3 " + b}));
    const QList<QAction*> items = Menu().actions();
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled()) << "a file that no longer exists";
    EXPECT_TRUE(Menu().menuAction()->isEnabled());
    items[2]->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{b});

    list->ClearMenu();
    EXPECT_TRUE(Menu().actions().isEmpty());
    RegEraseAppSection("Q7Brisk", "History Lists\\ReOpen");
    list->LoadFromRegistry();
    list->UpdateMenu();
    EXPECT_TRUE(list->Paths().empty());
    EXPECT_FALSE(Menu().menuAction()->isEnabled());
}

TEST_F(ProjectCommandsTest, TheBriskWindowKeepsItsRecentListAcrossRunsAndOpensFromIt)
{
    const std::string a = (dir / "a.kl63").string();
    testutil::WriteText(a, "not a project");
    TMainForm* f = OpenReal(kBrisk);
    ASSERT_NE(f->ReopenMan, nullptr);
    f->ReopenMan->Add(a);
    f->close();
    EXPECT_EQ(RegReadAppInt(kHistory, "Count", 0), 1);
    EXPECT_EQ(RegReadAppString(kHistory, "item0", ""), a);
    EXPECT_TRUE(f->miReopen->actions().isEmpty()) << "closing takes the items away";
    DestroyForms();

    f = OpenReal(kBrisk);
    ASSERT_EQ(f->miReopen->actions().size(), 1);
    CatchErrorWindow();
    f->miReopen->actions().front()->trigger();
    EXPECT_TRUE(errorShown) << "the item opened the project";
}

// Nine projects opened one after another through the open command: the
// menu lists the last eight, newest first, and so does the next run.
TEST_F(ProjectCommandsTest, TheBriskWindowsRecentListKeepsTheEightProjectsOpenedLast)
{
    TMainForm* f = OpenReal(kBrisk);
    BuildProject("Q7TR41K", "partno.Q7TR41K_4IO");
    std::vector<std::string> projects;
    for (int i = 1; i <= 9; ++i)
        projects.push_back((dir / ("p" + std::to_string(i) + ".kl63")).string());
    ASSERT_TRUE(ProjectFile.Save(projects[0])) << ProjectFile.LastError;
    for (size_t i = 1; i < projects.size(); ++i)
        fs::copy_file(projects[0], projects[i]);
    for (const std::string& p : projects) {
        SCOPED_TRACE(p);
        chooser->openAnswers = {p};
        CatchErrorWindow();
        f->act_LoadJT4->trigger();
        ASSERT_FALSE(errorShown) << (errorText.lines.empty() ? "" : errorText.lines.front());
        ASSERT_EQ(f->windowTitle().toStdString(), MainCaption + " >> " + p);
    }
    const std::vector<std::string> expected = {"&1 " + projects[8], "&2 " + projects[7], "&3 " + projects[6],
                                               "&4 " + projects[5], "&5 " + projects[4], "&6 " + projects[3],
                                               "&7 " + projects[2], "&8 " + projects[1]};
    const auto captions = [](TMainForm* form) {
        std::vector<std::string> out;
        for (QAction* a : form->miReopen->actions())
            out.push_back(a->text().toStdString());
        return out;
    };
    EXPECT_EQ(captions(f), expected);

    f->close();
    EXPECT_EQ(RegReadAppInt(kHistory, "Count", 0), 8);
    DestroyForms();
    f = OpenReal(kBrisk);
    EXPECT_EQ(captions(f), expected);
}

// ---- the error window -----------------------------------------------------------------

TEST_F(ProjectCommandsTest, TheErrorWindowListsLinesInTheirColoursOnPink)
{
    Open(kCustomer);
    ASSERT_NE(ErrorForm, nullptr);
    EXPECT_EQ(ErrorForm->windowTitle(), "Error List");
    EXPECT_TRUE(ErrorForm->RE->isReadOnly());
    EXPECT_EQ(ErrorForm->RE->palette().color(QPalette::Base), QColor(255, 230, 242));
    ErrorForm->AddLine("old", 0);
    ErrorForm->ShowList({"first", "second"}, clRed);
    ErrorForm->AddLine("blue one", 0xFF0000);
    const TColouredText t = ReadColoured(ErrorForm->RE);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"first", "second", "blue one"}));
    EXPECT_EQ(t.colours, (std::vector<QColor>{Red(), Red(), QColor(0, 0, 255)}));
    EXPECT_EQ(ErrorForm->RE->toPlainText(), "first\nsecond\nblue one\n");
    QTextCursor c(ErrorForm->RE->document());
    c.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(c.charFormat().fontFamilies().toStringList(), QStringList{"Verdana"});
}

// ---- opening a project -------------------------------------------------------------------

TEST_F(ProjectCommandsTest, AMissingFileShowsItsErrorInRedAndLeavesAnEmptyProjectInTheRecentList)
{
    TMainForm* f = OpenReal(kBrisk);
    BuildProject("Q7TR41K", "partno.Q7TR41K_4IO");
    const std::string missing = (dir / "nowhere.kl63").string();
    CatchErrorWindow();
    EXPECT_TRUE(f->OpenProject(missing));
    ASSERT_TRUE(errorShown);
    EXPECT_EQ(errorText.lines, std::vector<std::string>{"file not found : " + missing});
    EXPECT_EQ(errorText.colours, std::vector<QColor>{Red()});
    EXPECT_EQ(SectTab.GetCount(), 0);
    EXPECT_EQ(TriggerTab.GetTotalStepCount(), 0);
    EXPECT_EQ(Project.FilePath, missing);
    EXPECT_EQ(f->windowTitle().toStdString(), MainCaption);
    EXPECT_EQ(f->ReopenMan->Paths().front(), missing);
    EXPECT_FALSE(ProjectFile.Loading);
    EXPECT_EQ(BusyDepth, 0);
}

TEST_F(ProjectCommandsTest, AValidProjectShowsItsCaptionAndTheChecksumOfItsRomImage)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> rom; // empty: no ROM image beside the project
        const char* checksum;
    };
    // 514 bytes of FF sum to 1FFFE; three bytes to 0x01 + 0xFF + 0x02.
    const Case cases[] = {
        {"wrapping sum", std::vector<uint8_t>(514, 0xFF), "ChkSum : FFFE"},
        {"small sum", {0x01, 0xFF, 0x02}, "ChkSum : 0102"},
        {"no image", {}, "ChkSum : "},
    };
    TMainForm* f = OpenReal(kCustomer);
    BuildProject("Q7TR42K", "kL63M2 - 16 Pin");
    const std::string path = (dir / "demo.kl63").string();
    ASSERT_TRUE(ProjectFile.Save(path)) << ProjectFile.LastError;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "demo.rom");
        if (!c.rom.empty())
            testutil::WriteBytes(dir / "demo.rom", c.rom);
        ForgetModel();
        CatchErrorWindow();
        EXPECT_TRUE(f->OpenProject(path));
        EXPECT_FALSE(errorShown);
        EXPECT_EQ(f->windowTitle().toStdString(), MainCaption + " >> " + path);
        EXPECT_EQ(f->edChkSum->text().toStdString(), c.checksum);
        EXPECT_EQ(f->StatusText(0), c.checksum);
        EXPECT_EQ(PlayMode, pmMatrix);
        EXPECT_EQ(SectTab.GetCount(), 1);
        EXPECT_EQ(TriggerTab.GetTotalStepCount(), 1);
        EXPECT_FALSE(ProjectFile.Loading);
        EXPECT_EQ(BusyDepth, 0);
    }
    EXPECT_EQ(TMainForm::RomFileChecksum((dir / "nothing.rom").string()), 0xFFFF);
    EXPECT_EQ(TMainForm::RomFileChecksum(dir.str()), 0xFFFF) << "a folder is no image";
}

TEST_F(ProjectCommandsTest, AFailureWhileShowingTheProjectLeavesNoHourglassAndNoLoadingFlag)
{
    TMainForm* f = OpenReal(kCustomer, [] { return new TFailingShowForm; });
    BuildProject("Q7TR42K", "kL63M2 - 16 Pin");
    const std::string path = (dir / "demo.kl63").string();
    ASSERT_TRUE(ProjectFile.Save(path)) << ProjectFile.LastError;
    ForgetModel();
    EXPECT_THROW(f->OpenProject(path), Exception);
    EXPECT_EQ(BusyDepth, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(ProjectFile.Loading);
}

// ---- a failed open ---------------------------------------------------------------------------

// Project files as either edition writes them: `body` as that edition stores
// it, trigger 1's first group playing `steps` of `sections` silences.
struct TFixtureProject {
    TPlayMode mode;
    const char* part;
    const char* body;
    int sections;
    int steps;
};

class FailedOpenTest : public ProjectCommandsTest {
protected:
    static void Save(const fs::path& file, const TFixtureProject& p, const char* volume = "Normal",
                     const char* lvr = "Off")
    {
        Project.SetPartNo(p.part);
        Project.SetBody(p.body);
        Project.Body = p.body;
        Project.IoCount = 4;
        PlayMode = p.mode;
        CurrentModeSrc = GetModeSrc(p.mode);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(p.mode);
        ASSERT_NE(CurrentCoder, nullptr);
        TriggerTab.SetMode(p.mode);
        TriggerTab.InitGroups(p.mode);
        for (int i = 0; i < p.sections; ++i)
            ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 100 + 10 * i), nullptr) << SectTab.LastError;
        TTrigger* trigger = TriggerTab.GetTrigger(1);
        ASSERT_NE(trigger, nullptr);
        TGroupQ7* group = trigger->GetOrAddGroup(1);
        for (int i = 0; i < p.steps; ++i)
            group->AddStep()->Section = SectTab.GetSection(i % p.sections);
        // Set last: the window collects its controls into the block whenever
        // the tables change.
        CurrentCoder->Options.AmpVolume = volume;
        CurrentCoder->Options.Lvr = lvr;
        ASSERT_TRUE(ProjectFile.Save(file.string())) << ProjectFile.LastError;
        ForgetModel();
    }

    // The user's open command: the toolbar's button in the Brisk edition,
    // the usage panel's in the customer edition.
    void OpenByUser(TMainForm* f, const fs::path& file)
    {
        chooser->openAnswers = {file.string()};
        CatchErrorWindow();
        QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnOpen) : f->btnLoadJt4, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    static std::vector<void*> Rows(const QTreeWidget* tree)
    {
        std::vector<void*> rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            rows.push_back(ItemPointerOf(tree->topLevelItem(i)));
        return rows;
    }
};

TEST_F(FailedOpenTest, TheWindowShowsAnEmptyProjectOfTheListsBodyAndModeAndNoRowOfTheOneBefore)
{
    const TFixtureProject briskSbt{pmSBT, "Q7TR42K", "partno.Q7TR42K_4IO", 2, 2};
    const TFixtureProject customerKey{pmKey, "Q7TR41K", "kL63M1 - 8 Pin", 3, 2};
    const TFixtureProject briskOnTheSmallBody{pmKey, "Q7TR4HK", "partno.Q7TR4HK_4IO", 3, 1};
    struct Case {
        const char* name;
        const char* exe;
        TFixtureProject before;
        const TFixtureProject* failing; // null: a file that is no project
        TPlayMode mode;                  // what the lists show afterwards
        const char* part;
    };
    const Case cases[] = {
        // Read, but its mode is not in the Brisk mode list.
        {"customer Key project in the Brisk edition", kBrisk, briskSbt, &customerKey, pmSBT, "Q7TR42K"},
        // Read, but its body is not in the customer list.
        {"Brisk body in the customer edition", kCustomer, customerKey, &briskOnTheSmallBody, pmKey, "Q7TR41K"},
        {"no project at all", kCustomer, customerKey, nullptr, pmKey, "Q7TR41K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenReal(c.exe);
        const fs::path before = dir / "before.kl63";
        const fs::path failing = dir / "failing.kl63";
        Save(before, c.before);
        if (c.failing)
            Save(failing, *c.failing);
        else
            testutil::WriteText(failing, "not a project");
        // The project before has its ROM image beside it.
        testutil::WriteBytes(dir / "before.rom", {0x12, 0x34});

        OpenByUser(f, before);
        ASSERT_EQ(SectTab.GetCount(), c.before.sections);
        ASSERT_EQ(f->VtStep->topLevelItemCount(), c.before.steps) << "the first group's steps show";
        ASSERT_EQ(f->StatusText(0), "ChkSum : 0046");

        sink->boxes.clear();
        errorShown = false;
        OpenByUser(f, failing);
        EXPECT_TRUE(errorShown || !sink->boxes.empty()) << "the failure was not reported";

        // The model is an empty project of what the lists show.
        EXPECT_EQ(SectTab.GetCount(), 0) << "sections a build would save without the user seeing them";
        EXPECT_EQ(TriggerTab.GetTotalStepCount(), 0);
        EXPECT_EQ(PlayMode, c.mode);
        EXPECT_EQ(CurrentModeSrc, GetModeSrc(c.mode));
        EXPECT_EQ(CurrentCoder, GetModeCoder(c.mode));
        EXPECT_EQ(Project.PartNo, c.part);
        EXPECT_EQ(IoCfgFrame->Grid->model()->rowCount(), CurrentModeSrc ? static_cast<int>(CurrentModeSrc->Pins.size()) : -1);
        // Every list shows that model, and nothing else.
        EXPECT_TRUE(Rows(f->VtSection).empty());
        EXPECT_TRUE(Rows(f->VtStep).empty());
        std::vector<void*> groups;
        if (CurrentTrigger)
            for (const auto& g : CurrentTrigger->Groups)
                groups.push_back(g.get());
        ASSERT_EQ(Rows(f->VtGroup), groups) << "group rows that are not the current trigger's groups";
        EXPECT_EQ(f->windowTitle().toStdString(), MainCaption);
        EXPECT_EQ(f->StatusText(0), "ChkSum : ");
        EXPECT_FALSE(ProjectFile.Loading);
        EXPECT_EQ(BusyDepth, 0);

        // The user goes on with it: a group picked by the mouse has no steps.
        if (!groups.empty()) {
            QTreeWidget* list = f->VtGroup;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(0)).center());
            EXPECT_EQ(CurrentGroup, groups.front());
            EXPECT_EQ(f->VtStep->topLevelItemCount(), 0);
        }
        TearDown();
        sink->boxes.clear();
    }
}

TEST_F(FailedOpenTest, OptionsAProjectDoesNotSetAreTheStartingOnesNotThoseOfTheProjectBefore)
{
    struct Case {
        const char* exe;
        TFixtureProject project;
        const char* volume; // the volume list's starting item
    };
    const Case cases[] = {
        {kCustomer, {pmKey, "Q7TR41K", "kL63M1 - 8 Pin", 1, 1}, "Normal"},
        {kBrisk, {pmSBT, "Q7TR41K", "partno.Q7TR41K_4IO", 1, 1}, "Middle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        TMainForm* f = OpenReal(c.exe);
        // A project with a low amplifier volume and a 2.5 V reset, and one
        // whose file has no text for either (an empty text reads as none).
        const fs::path low = dir / "low.kl63";
        const fs::path plain = dir / "plain.kl63";
        Save(low, c.project, "Low", "2.5 V");
        Save(plain, c.project, "", "");
        OpenByUser(f, low);
        ASSERT_NE(CurrentCoder, nullptr);
        ASSERT_EQ(CurrentCoder->Options.AmpVolume, "Low");
        ASSERT_EQ(CurrentCoder->Options.Lvr, "2.5 V");

        OpenByUser(f, plain);
        ASSERT_NE(CurrentCoder, nullptr);
        EXPECT_EQ(CurrentCoder->Options.AmpVolume, c.volume);
        EXPECT_EQ(CurrentCoder->Options.Lvr, "Off");
        EXPECT_FLOAT_EQ(CurrentCoder->Options.Loudness, 1.0f);
        EXPECT_EQ(Project.CodeInfo[3], std::string(c.volume) + " Volume");
        EXPECT_EQ(Project.CodeInfo[4], "Off");
        TearDown();
    }
}

// ---- save, open and show in folder ------------------------------------------------------------

TEST_F(ProjectCommandsTest, SavingThenOpeningGivesTheSameProjectAndTheSameFileOnTheNextSave)
{
    TMainForm* f = OpenReal(kBrisk);
    BuildProject("Q7TR41K", "partno.Q7TR41K_4IO");
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "VIQA");
    const std::string chosen = (dir / "work" / "demo.kl63").string();

    chooser->saveAnswers = {chosen};
    f->btnSavePrj->click();
    ASSERT_EQ(sink->boxes.size(), 1u) << (sink->boxes.empty() ? "" : sink->boxes.back().text);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Info);
    EXPECT_EQ(sink->boxes[0].text, chosen + " has been saved !");
    EXPECT_EQ(f->windowTitle().toStdString(), ToolName + " :: " + chosen);
    EXPECT_TRUE(fs::is_regular_file(dir / "VIQA" / "QxCode.qs"));
    EXPECT_TRUE(fs::is_regular_file(dir / "work" / "demo.qs")) << "the Brisk copy beside the project";
    EXPECT_EQ(RegReadAppString(AppTitle, "PrjPath", ""), (dir / "work").string() + "/");
    EXPECT_EQ(f->ReopenMan->Paths().front(), chosen);
    // The first save started in the program folder, with no name proposed.
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].InitialDir, AppDir);
    EXPECT_TRUE(chooser->asked[0].FileName.empty());
    const std::vector<uint8_t> first = testutil::ReadBytes(chosen);

    ForgetModel();
    CatchErrorWindow();
    f->OpenProject(chosen);
    EXPECT_FALSE(errorShown);
    EXPECT_EQ(PlayMode, pmMatrix);
    EXPECT_EQ(Project.PartNo, "Q7TR41K");
    EXPECT_EQ(SectTab.GetCount(), 1);
    EXPECT_EQ(TriggerTab.GetTotalStepCount(), 1);

    chooser->saveAnswers = {chosen};
    f->btnSavePrjClick();
    ASSERT_EQ(chooser->asked.size(), 2u);
    EXPECT_EQ(chooser->asked[1].FileName, chosen) << "an existing project proposes its own path";
    EXPECT_EQ(testutil::ReadBytes(chosen), first);
}

TEST_F(ProjectCommandsTest, SaveEndsWithoutASuccessBoxWhenCancelledOrWhenNothingCouldBeWritten)
{
    TMainForm* f = OpenReal(kCustomer);
    const std::string chosen = (dir / "demo.kl63").string();
    // Cancelled: nothing written, nothing said.
    chooser->saveAnswers = {};
    f->btnSavePrjClick();
    EXPECT_TRUE(sink->boxes.empty());
    EXPECT_FALSE(fs::exists(chosen));
    // No play mode: the project cannot be saved, and the user is told so.
    ForgetModel();
    chooser->saveAnswers = {chosen};
    UnicodeString path;
    EXPECT_FALSE(f->SaveProjectAndSource(path));
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs"));
}

TEST_F(ProjectCommandsTest, TheOpenCommandStartsInTheRememberedFolderAndRemembersTheNewOne)
{
    TMainForm* f = OpenReal(kCustomer);
    chooser->openAnswers = {};
    f->act_LoadJT4->trigger();
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].InitialDir, AppDir);
    EXPECT_EQ(chooser->asked[0].Filter, "kL63 Project Files|*.kl63|All Files|*");
    EXPECT_EQ(chooser->asked[0].Title, "Open Project");
    EXPECT_EQ(f->windowTitle().toStdString(), MainCaption) << "cancelled: nothing opened";

    fs::create_directories(dir / "there");
    const std::string missing = (dir / "there" / "x.kl63").string();
    chooser->openAnswers = {missing};
    CatchErrorWindow();
    f->btnLoadJt4->click();
    EXPECT_TRUE(errorShown);
    EXPECT_EQ(RegReadAppString(AppTitle, "PrjPath", ""), (dir / "there").string() + "/");
    f->act_LoadJT4->trigger();
    EXPECT_EQ(chooser->asked.back().InitialDir, (dir / "there").string() + "/");
}

TEST_F(ProjectCommandsTest, ShowInFolderOpensTheProjectsFolderOnlyForAnExistingFile)
{
    TMainForm* f = OpenReal(kCustomer);
    ASSERT_NE(f->act_OpenLocation, nullptr);
    EXPECT_EQ(f->act_OpenLocation->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    Project.FilePath.clear();
    f->act_OpenLocation->trigger();
    Project.FilePath = (dir / "gone.kl63").string();
    f->act_OpenLocation->trigger();
    EXPECT_TRUE(opener->opened.empty());
    testutil::WriteText(dir / "here.kl63", "x");
    Project.FilePath = (dir / "here.kl63").string();
    f->act_OpenLocation->trigger();
    EXPECT_EQ(opener->opened, std::vector<std::string>{dir.str() + "/"});
    // The command asked for the session bus (there is none here): its
    // connection goes now, while the bus thread runs, not in that thread's
    // own clean-up when the process ends.
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
    QCoreApplication::processEvents();
}

// ---- list columns ----------------------------------------------------------------------------

class ColumnWidthTest : public uitest::WindowTest {
protected:
    int measured = 0;

    // Seven pixels a character, and a count of what was measured.
    void FixMetrics(TMainForm* f)
    {
        f->MeasureColumnText = [this](const QFont&, const QString& text) {
            ++measured;
            return 7 * static_cast<int>(text.size());
        };
    }
    static std::vector<int> Widths(const QTreeWidget* tree)
    {
        std::vector<int> w;
        for (int c = 0; c < tree->columnCount(); ++c)
            w.push_back(tree->header()->sectionSize(c));
        return w;
    }
    // Sets widths as an earlier fitting of ours would have.
    static void Arrange(TMainForm* f, QTreeWidget* tree, const std::vector<int>& widths)
    {
        f->ColumnFitStack.push_back(1);
        for (size_t c = 0; c < widths.size(); ++c)
            tree->header()->resizeSection(static_cast<int>(c), widths[c]);
        f->ColumnFitStack.pop_back();
    }
    static int Sum(const std::vector<int>& v)
    {
        int s = 0;
        for (int x : v)
            s += x;
        return s;
    }
    std::string SavedProfile() { return testutil::ReadText(dir / "kL63Cfg.pro"); }
    // Room for every column at its least width.
    static void Widen(TMainForm* f)
    {
        f->resize(1800, 900);
        QCoreApplication::processEvents();
    }
};

TEST_F(ColumnWidthTest, FittingGivesEachColumnItsWidestTextAndTheRestToTheFiller)
{
    TMainForm* f = OpenShown(kCustomer);
    FixMetrics(f);
    QTreeWidget* tree = f->VtGroup; // five titled columns and the untitled filler
    ASSERT_EQ(tree->columnCount(), 6);
    // Which columns a mode shows is the group list's business; the fitting
    // is measured with all of them shown.
    for (int c = 0; c < tree->columnCount(); ++c)
        tree->setColumnHidden(c, false);
    const int available = tree->viewport()->width() - 2;
    // A title with two blanks and the margins on both sides; a cell two more.
    const auto title = [tree](int c) { return 7 * (static_cast<int>(tree->headerItem()->text(c).size()) + 2) + 6; };
    const auto cell = [](const char* text) { return 7 * (static_cast<int>(std::strlen(text)) + 2) + 8; };

    // No rows: the titles.
    f->FitColumnsToText(tree);
    std::vector<int> w = Widths(tree);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(w[c], title(c)) << c;
    EXPECT_EQ(w[5], available - (w[0] + w[1] + w[2] + w[3] + w[4]) - title(5));
    EXPECT_EQ(tree->font().pointSize(), 10);

    // A row's text wins where it is wider; the sort column has room for its
    // glyph; a hidden column stays out of the sum.
    const char* texts[] = {"Group with a long name", "x", "Rising edge only"};
    new QTreeWidgetItem(tree, QStringList{texts[0], texts[1], texts[2]});
    tree->header()->setSortIndicatorShown(true);
    tree->header()->setSortIndicator(1, Qt::AscendingOrder);
    tree->setColumnHidden(3, true);
    f->FitColumnsToText(tree);
    w = Widths(tree);
    EXPECT_EQ(w[0], cell(texts[0]));
    EXPECT_EQ(w[1], title(1) + 14);
    EXPECT_EQ(w[2], cell(texts[2]));
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(w[4], title(4));
    EXPECT_EQ(w[5], available - (w[0] + w[1] + w[2] + w[4]) - cell(""));

    // Nothing left over: the filler keeps what it measured.
    tree->clear();
    new QTreeWidgetItem(tree, QStringList{QString(available / 7, 'W')});
    f->FitColumnsToText(tree);
    EXPECT_EQ(tree->header()->sectionSize(5), cell(""));
}

TEST_F(ColumnWidthTest, TheFillerTakesUpTheDifferenceToThePanelAndTheWidthsAreSaved)
{
    TMainForm* f = OpenShown(kCustomer, "window.left=0\n");
    Widen(f);
    FixMetrics(f);
    QTreeWidget* tree = f->VtSection;
    ASSERT_EQ(tree->columnCount(), 8);
    // The location column shows only for flash bodies; here all eight count
    // as shown.
    tree->setColumnHidden(6, false);
    const int panel = f->RsPanel_Sect->contentsRect().width();
    struct Case {
        int total; // the columns' sum before
        int change;
    };
    for (const Case& c : {Case{panel - 100, 98}, Case{panel + 100, -102}}) {
        SCOPED_TRACE(c.total);
        std::vector<int> before(7, 90);
        before.push_back(c.total - Sum(before));
        Arrange(f, tree, before);
        f->AutoColumnWidths(tree);
        std::vector<int> after = Widths(tree);
        EXPECT_EQ(after[7], before[7] + c.change);
        EXPECT_EQ(std::vector<int>(after.begin(), after.end() - 1), std::vector<int>(7, 90));
        std::string text;
        for (int w : after)
            text += (text.empty() ? "" : ",") + std::to_string(w);
        const std::string saved = SavedProfile();
        const size_t at = saved.find("file_list.column_widths=" + text);
        ASSERT_NE(at, std::string::npos) << saved;
        const size_t end = at + text.size() + 24;
        EXPECT_TRUE(end == saved.size() || saved[end] == '\r' || saved[end] == '\n') << saved;
    }

    // Titles set the least width: a column narrower than its title and 19
    // pixels grows to it. The step list is measured against the group list.
    QTreeWidget* steps = f->VtStep;
    for (int c = 0; c < steps->columnCount(); ++c)
        steps->setColumnHidden(c, false);
    std::vector<int> narrow(steps->columnCount(), 5);
    Arrange(f, steps, narrow);
    f->AutoColumnWidths(steps);
    std::vector<int> w = Widths(steps);
    EXPECT_EQ(w[0], 7 * static_cast<int>(steps->headerItem()->text(0).size()) + 3 + 16);
    EXPECT_EQ(Sum(w), f->VtGroup->viewport()->width() - 2);
    EXPECT_NE(SavedProfile().find("group_list.column_widths="), std::string::npos);
}

TEST_F(ColumnWidthTest, FittingToThePanelWaitsForTheWindowAndNeverRestartsItself)
{
    TMainForm* f = Open(kCustomer, "window.left=0\n");
    FixMetrics(f);
    const std::vector<int> before = Widths(f->VtSection);
    f->AutoColumnWidths(f->VtSection);
    EXPECT_EQ(Widths(f->VtSection), before);
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(SavedProfile(), "window.left=0\n") << "nothing saved while hidden";

    f->show();
    QCoreApplication::processEvents();
    // The location column shows only for flash bodies; here all eight count
    // as shown.
    f->VtSection->setColumnHidden(6, false);
    Widen(f);
    Arrange(f, f->VtSection, std::vector<int>(8, 60));
    // The user widens a column: one fitting, whose own filler change does
    // not come back into it.
    measured = 0;
    f->VtSection->header()->resizeSection(1, f->VtSection->header()->sectionSize(1) + 30);
    EXPECT_EQ(measured, 8);
    EXPECT_TRUE(f->ColumnFitStack.empty());
    EXPECT_EQ(Sum(Widths(f->VtSection)), f->RsPanel_Sect->contentsRect().width() - 2);
}

TEST_F(ColumnWidthTest, LoadingAppliesTheDigitPiecesToTheirColumns)
{
    // Loading runs before the window shows, while no fitting has set the
    // columns' least widths.
    TMainForm* f = Open(kCustomer, "window.left=0\n");
    QTreeWidget* tree = f->VtSection;
    struct Case {
        const char* text;
        std::vector<int> widths; // -1: the column keeps its width
    };
    const Case cases[] = {
        {"180,80,abc,70", {180, 80, -1, 70, -1, -1, -1, -1}},
        {"101,102,103,104,105,106,107,108,109,110", {101, 102, 103, 104, 105, 106, 107, 108}},
        {"", {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"99999999999999,+5, 7,90", {-1, -1, -1, 90, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Arrange(f, tree, std::vector<int>(8, 50));
        CfgProfile.Items["file_list.column_widths"] = TVarItem(c.text);
        const std::string saved = SavedProfile();
        f->LoadColumnWidths(tree);
        std::vector<int> expected;
        for (int w : c.widths)
            expected.push_back(w < 0 ? 50 : w);
        EXPECT_EQ(Widths(tree), expected);
        EXPECT_TRUE(f->ColumnFitStack.empty());
        EXPECT_EQ(SavedProfile(), saved) << "loading refits nothing";
    }
}

} // namespace
