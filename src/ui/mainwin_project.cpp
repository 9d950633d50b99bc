// Project commands, recent files, load errors, list columns and About.
#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QUrl>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/appnames.h"
#include "base/cfgprofile.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "base/simplescanner.h"
#include "base/utilities.h"
#include "base/trace.h"
#include "modes/projectfile.h"
#include "project/awproject.h"
#include "project/global.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/triggertab.h"
#include "ui/cfgwin.h"
#include "ui/errormsgwin.h"
#include "ui/mainwin.h"
#include "ui/optionfrm.h"
#include "ui/reopenman.h"

namespace {

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

bool IsFile(const UnicodeString& path) { return !path.empty() && QFileInfo(Q(path)).isFile(); }

// Anything but a folder at the name, a link that leads nowhere included.
bool IsEntry(const UnicodeString& path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    return !path.empty() && !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The folder of a path, with its trailing "/".
UnicodeString FolderOf(const UnicodeString& path)
{
    const size_t slash = path.rfind('/');
    return slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash + 1);
}

// Whether two paths name the same file: each made absolute, its links
// followed and its "." and ".." resolved, as far as the file system has them.
bool SamePath(const UnicodeString& a, const UnicodeString& b)
{
    if (a.empty() || b.empty())
        return false;
    std::error_code ea, eb;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(std::filesystem::path(a), ea);
    const std::filesystem::path cb = std::filesystem::weakly_canonical(std::filesystem::path(b), eb);
    return !ea && !eb && ca == cb;
}

// The loaded project's body as this edition's body list names it.
UnicodeString ShownBodyName()
{
    if (IsBriskBuild) {
        const auto it = MsgMap.Texts.find(Project.Body);
        return it != MsgMap.Texts.end() ? it->second : Project.Body;
    }
    UnicodeString name = Project.PartNo;
    if (Project.PartNo == "Q7TR41K")
        name = "kL63M1";
    else if (Project.PartNo == "Q7TR42K")
        name = "kL63M2";
    else if (Project.PartNo == "Q7TR4HK")
        name = "kL63MH";
    return name + (Project.IoCount == 8 ? " - 16 Pin" : " - 8 Pin");
}

// Why the loaded project cannot be shown on its body: sections placed in
// flash on a body that has none here. Empty when it can.
UnicodeString FlashWithoutFlashRefusal(const UnicodeString& path)
{
    if (Project.FlashSize != 0)
        return UnicodeString();
    std::vector<UnicodeString> names;
    for (int i = 0; i < SectTab.GetCount(); ++i)
        if (TSect* sect = SectTab.GetSection(i); sect && sect->Location == slFlash)
            names.push_back(sect->GetName());
    if (names.empty())
        return UnicodeString();
    constexpr size_t kNamed = 3;
    UnicodeString list;
    for (size_t i = 0; i < names.size() && i < kNamed; ++i)
        list += (i == 0 ? "\"" : ", \"") + names[i] + "\"";
    if (names.size() > kNamed)
        list += " and " + std::to_string(names.size() - kNamed) + " more";
    const bool one = names.size() == 1;
    return "cannot open \"" + path + "\" : " + (one ? "its section " : "its sections ") + list +
           (one ? " is" : " are") + " placed in flash, but its body here, \"" + ShownBodyName() + "\", has no flash";
}

UnicodeString FolderSetting()
{
    const UnicodeString folder = RegReadAppString(AppTitle, "PrjPath", UnicodeString());
    return folder.empty() ? AppDir : folder;
}

// ---- list columns -----------------------------------------------------------

// The lists' text margin.
constexpr int kTextMargin = 3;
// What a shown sort glyph adds to its column.
constexpr int kSortGlyphWidth = 14;

// Each list keeps, on its header, the columns' minimum widths and the last
// width each column had while shown: a hidden section reports 0, but its
// width still counts and is saved.
const char* const kMinWidths = "kl63MinWidths";
const char* const kKeptWidths = "kl63KeptWidths";
// The width the filler column's own texts need, as last fitted.
const char* const kFillerNeed = "kl63FillerNeed";

QList<int> IntList(const QHeaderView* header, const char* name)
{
    QList<int> list = header->property(name).value<QList<int>>();
    while (list.size() < header->count())
        list.append(0);
    return list;
}

void SetIntListItem(QHeaderView* header, const char* name, int index, int value)
{
    QList<int> list = IntList(header, name);
    if (index < 0 || index >= list.size())
        return;
    list[index] = value;
    header->setProperty(name, QVariant::fromValue(list));
}

// The header's auto-size column, which takes up what the others leave.
int FillerColumn(const QTreeWidget* tree) { return std::max(0, tree->columnCount() - 1); }

int ColumnWidth(const QTreeWidget* tree, int column)
{
    const QHeaderView* header = tree->header();
    if (!header->isSectionHidden(column))
        return header->sectionSize(column);
    const int kept = IntList(header, kKeptWidths).value(column);
    return kept > 0 ? kept : header->defaultSectionSize();
}

void SetColumnWidth(QTreeWidget* tree, int column, int width)
{
    QHeaderView* header = tree->header();
    width = std::max(width, IntList(header, kMinWidths).value(column));
    if (header->isSectionHidden(column))
        SetIntListItem(header, kKeptWidths, column, width);
    header->resizeSection(column, width);
}

void SetMinColumnWidth(QTreeWidget* tree, int column, int width)
{
    SetIntListItem(tree->header(), kMinWidths, column, width);
    if (ColumnWidth(tree, column) < width)
        SetColumnWidth(tree, column, width);
}

UnicodeString ColumnWidthsKey(const TMainForm* form, const QTreeWidget* tree)
{
    return tree == form->VtSection ? "file_list.column_widths" : "group_list.column_widths";
}

// A width as the profile stores it: decimal digits only, and few enough to be
// a width at all.
bool ParseWidth(const UnicodeString& piece, int& width)
{
    if (piece.empty() || piece.size() > 7 || !std::all_of(piece.begin(), piece.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return false;
    width = std::stoi(piece);
    return true;
}

// The auto-size column follows the list's width, as the lists' header does
// with its auto-size option: what the list gains or loses, that column does.
class TFillerFollower : public QObject {
public:
    TFillerFollower(TMainForm* form, QTreeWidget* tree) : QObject(tree), form_(form), tree_(tree)
    {
        tree->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Resize || !form_->ColumnFitStack.empty())
            return false;
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().width() <= 0)
            return false;
        if (resize->size().width() != resize->oldSize().width()) {
            // It takes what the other columns leave of the list's width,
            // never less than its own texts (the group list shows each
            // group's caption there): the list scrolls sideways only when
            // the other columns do not fit.
            const int filler = FillerColumn(tree_);
            const int need = tree_->header()->property(kFillerNeed).toInt();
            int others = 0;
            for (int c = 0; c < tree_->columnCount(); ++c)
                if (c != filler && !tree_->header()->isSectionHidden(c))
                    others += tree_->header()->sectionSize(c);
            SetColumnWidth(tree_, filler, std::max(resize->size().width() - others, need));
        }
        return false;
    }

private:
    TMainForm* form_;
    QTreeWidget* tree_;
};

// Marks a column fitting for its lifetime, on every path out.
class TColumnFitMark {
public:
    explicit TColumnFitMark(std::vector<int>& stack) : stack_(stack) { stack_.push_back(1); }
    ~TColumnFitMark() { stack_.pop_back(); }
    TColumnFitMark(const TColumnFitMark&) = delete;
    TColumnFitMark& operator=(const TColumnFitMark&) = delete;

private:
    std::vector<int>& stack_;
};

// Holds a list's painting for its lifetime.
class TListUpdate {
public:
    explicit TListUpdate(QTreeWidget* tree) : tree_(tree) { tree_->setUpdatesEnabled(false); }
    ~TListUpdate()
    {
        tree_->setUpdatesEnabled(true);
        tree_->viewport()->update();
    }
    TListUpdate(const TListUpdate&) = delete;
    TListUpdate& operator=(const TListUpdate&) = delete;

private:
    QTreeWidget* tree_;
};

// Clears the loading flag on every path out of the open command.
class TLoadingFlag {
public:
    TLoadingFlag() { ProjectFile.Loading = true; }
    ~TLoadingFlag() { ProjectFile.Loading = false; }
    TLoadingFlag(const TLoadingFlag&) = delete;
    TLoadingFlag& operator=(const TLoadingFlag&) = delete;
};

} // namespace

void TMainForm::InitProjectPart()
{
    MeasureColumnText = [](const QFont& font, const QString& text) {
        return QFontMetrics(font).horizontalAdvance(text);
    };
    connect(act_LoadJT4, &QAction::triggered, this, &TMainForm::act_LoadJT4Execute);
    connect(btnSavePrj, &QToolButton::clicked, this, &TMainForm::btnSavePrjClick);
    act_OpenLocation = new QAction("Open Location", this);
    act_OpenLocation->setObjectName("act_OpenLocation");
    act_OpenLocation->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    act_OpenLocation->setShortcutContext(Qt::WindowShortcut);
    addAction(act_OpenLocation);
    connect(act_OpenLocation, &QAction::triggered, this, &TMainForm::act_OpenLocationExecute);

    for (QTreeWidget* tree : {VtSection, VtGroup, VtStep}) {
        // The auto-size column gets its width from the fitting, not from the
        // header's stretching.
        tree->header()->setStretchLastSection(false);
        QHeaderView* header = tree->header();
        // The lists' own least width of a column; the header's default would
        // widen the narrow and the auto-size columns beyond their fitting.
        header->setMinimumSectionSize(10);
        connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int width) {
            if (width > 0)
                SetIntListItem(header, kKeptWidths, column, width);
        });
        new TFillerFollower(this, tree);
    }
    // A column the program hides or shows (the location column) is no
    // resize of the user's: fitting while the header hides it would count
    // the hidden column's width in the header's length.
    connect(VtSection->header(), &QHeaderView::sectionResized, this, [this](int, int before, int now) {
        if (before > 0 && now > 0)
            VtSectionColumnResize();
    });
}

// ---- open, save, show in folder ------------------------------------------------

void TMainForm::act_LoadJT4Execute()
{
    TFileDialogSpec spec = OpenDlg;
    spec.InitialDir = FolderSetting();
    spec.Multiple = false;
    const std::vector<UnicodeString> files = UiSeams().Files->OpenFiles(this, spec);
    if (files.empty() || files.front().empty())
        return;
    RegWriteAppString(AppTitle, "PrjPath", FolderOf(files.front()));
    OpenProjectShowingErrors(files.front());
}

void TMainForm::OpenProjectShowingErrors(const UnicodeString& path)
{
    // The error box the application would show, shown here: the error then
    // never has to travel back through the toolkit's input handling.
    try {
        OpenProject(path);
    } catch (const Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TMainForm::ClearProjectData()
{
    // The rows go before the objects they show, so that no row, selection or
    // editor is left pointing at a deleted section, group or step, whatever
    // runs before the lists are filled again.
    cbEUR->hide();
    EURGroup = nullptr;
    GroupEditNode = nullptr;
    SectEditNode = nullptr;
    EditSections.clear();
    SelectedSteps.clear();
    SelectedSections.clear();
    SelectedGroups.clear();
    PlayList.clear();
    for (auto [tree, updating] : {std::pair{VtStep, &StepListUpdating}, std::pair{VtGroup, &GroupListUpdating},
                                  std::pair{VtSection, &SectListUpdating}}) {
        const bool was = *updating;
        *updating = true;
        tree->clear();
        *updating = was;
    }
    SectTab.Clear();
    TriggerTab.Clear();
}

void TMainForm::ResetToEmptyProject()
{
    StopPlayback();
    ClearProjectData();
    RestoreStartOptions();
    ApplyShownChoices();
    setWindowTitle(Q(MainCaption));
    // An empty project has no ROM image.
    edChkSum->setText("ChkSum : ");
    SetStatusText(0, "ChkSum : ");
    Project.RomChecksum = 0xFFFF;
}

bool TMainForm::OpenProject(const UnicodeString& path)
{
    // A project that is read but cannot be shown (its mode or body is not in
    // this window's lists) is not kept half shown: the window returns to an
    // empty project as after a failed read, and the error is then reported.
    std::exception_ptr notShown;
    ClearNotice();
    {
        // A section that a resampling lock refuses fails the read, and the
        // error list names the lock.
        TResampleAction resampling(this);
        StopPlayback();
        ClearProjectData();
        if (CfgForm)
            CfgForm->hide();
        // The project shown before is gone from the window, and the file
        // becomes the open project only once it shows.
        OpenProjectPath.clear();
        Project.FilePath = path;
        TLoadingFlag loading;
        // Shown on a body without flash, a project with sections in flash
        // would lose them and every step that plays them without a word, and
        // the next save would make the loss final: it is refused as a file
        // that cannot be read is.
        UnicodeString refusal;
        const bool read = ProjectFile.Load(path);
        if (read)
            refusal = FlashWithoutFlashRefusal(path);
        if (!read || !refusal.empty()) {
            std::vector<UnicodeString> errors = read ? std::vector<UnicodeString>{refusal} : ProjectFile.Errors;
            // Refused for a reason outside the project: the user must know
            // that nothing is wrong with it, and that nothing was opened.
            if (!resampling.Refusal().empty())
                errors.push_back("the project \"" + path +
                                 "\" was not opened; open it again when the other program has let go of the "
                                 "resampling lock");
            if (ErrorForm) {
                ErrorForm->ShowList(errors, clRed);
                ErrorForm->exec();
            }
            ResetToEmptyProject();
        } else {
            try {
                ShowProjectModeAndBody();
                ApplyModeUi(true);
                OnPowerOnCleared();
                UpdateUsage();
                setWindowTitle(Q(MainCaption + " >> " + path));
                ShowRomChecksum();
                OpenProjectPath = path;
                NoteOwnFiles(path, path, "opened");
            } catch (...) {
                notShown = std::current_exception();
                ResetToEmptyProject();
            }
        }
    }
    // The option frame shows the options of the project that was open.
    if (IsBriskBuild && OptionFrame && OptionFrame->OnClose)
        OptionFrame->OnClose();
    RefreshAll();
    if (notShown)
        std::rethrow_exception(notShown);
    if (ReopenMan)
        ReopenMan->Add(path);
    return true;
}

void TMainForm::NoteOwnFiles(const UnicodeString& chosenPath, const UnicodeString& projectPath, const char* since)
{
    OwnFiles.clear();
    OwnFilesSince = since;
    // The project file through a link at its name, which is how the user
    // chose to keep it; the results as they stand at their names.
    OwnFiles[projectPath] = FingerprintOf(projectPath, TLinks::Follow);
    for (const UnicodeString& r : ResultFilesOf(chosenPath, projectPath))
        OwnFiles[r] = FingerprintOf(r, TLinks::Refuse);
}

void TMainForm::NoteOwnResults(const UnicodeString& chosenPath, const UnicodeString& projectPath)
{
    const auto noted = OwnFiles.find(projectPath);
    if (noted == OwnFiles.end()) {
        NoteOwnFiles(chosenPath, projectPath, "saved");
        return;
    }
    const TFileFingerprint project = noted->second;
    NoteOwnFiles(chosenPath, projectPath, "saved");
    OwnFiles[projectPath] = project;
}

std::vector<UnicodeString> TMainForm::ChangedOwnFiles() const
{
    std::vector<UnicodeString> changed;
    const UnicodeString project = OpenProjectPath;
    // The project file first, then the results in the order they are named.
    std::vector<UnicodeString> order{project};
    for (const auto& [path, print] : OwnFiles)
        if (path != project)
            order.push_back(path);
    for (const UnicodeString& path : order) {
        const auto it = OwnFiles.find(path);
        if (it == OwnFiles.end()) {
            changed.push_back(path);
            continue;
        }
        const TFileFingerprint now = FingerprintOf(path, path == project ? TLinks::Follow : TLinks::Refuse);
        if (now.kind != TFileFingerprint::TKind::None && !(now == it->second))
            changed.push_back(path);
    }
    return changed;
}

bool TMainForm::MayWriteProjectFile(const UnicodeString& chosenPath, const UnicodeString& projectPath,
                                   std::vector<UnicodeString>& results, bool& own)
{
    results = ResultFilesOf(chosenPath, projectPath);
    // Saving the open project again is every build's way and asks nothing:
    // its results are its own, as long as the file and they still hold
    // what this window last read or wrote (another copy of the program, or
    // another program, may have replaced them since). Any other file at the
    // path is another project (one an open failed on and the dialog now
    // proposes, one the user named, or the one the extension we put in
    // place of the typed one names), and files named like the results
    // beside it are the user's (another project's results, or files of the
    // user's own): each is replaced or removed only on a yes to a question
    // that names it.
    const bool open = IsFile(projectPath) && projectPath == chosenPath && SamePath(projectPath, OpenProjectPath);
    std::vector<UnicodeString> changed;
    if (open) {
        for (const UnicodeString& c : ChangedOwnFiles())
            if (c == OpenProjectPath || std::find(results.begin(), results.end(), c) != results.end())
                changed.push_back(c == OpenProjectPath ? projectPath : c);
    }
    own = open && changed.empty();
    if (own)
        return true;
    std::vector<UnicodeString> present;
    for (const UnicodeString& r : results)
        if (IsEntry(r))
            present.push_back(r);
    const UnicodeString target = SaveTargetOf(projectPath);
    const bool link = target != projectPath;
    const bool project = IsFile(projectPath);
    if (!project && present.empty())
        return true;
    UnicodeString text;
    if (open) {
        for (const UnicodeString& c : changed)
            text += "\"" + c + "\" was changed on disk since it was " + OwnFilesSince + ".\n";
    } else if (project) {
        text = "\"" + projectPath + "\" already exists.\n";
    }
    if (link)
        text += "\"" + projectPath + "\" is a link: the project is written into \"" + target + "\".\n";
    if (!present.empty()) {
        text += project ? "These files beside it will be removed:\n" : "Saving \"" + projectPath + "\" will remove these files:\n";
        for (const UnicodeString& r : present)
            text += "\"" + r + "\"\n";
    }
    text += project ? "Do you want to replace it?" : "Do you want to remove them?";
    return AskYesNoCancel(text) == kAnswerYes;
}

void TMainForm::btnSavePrjClick()
{
    UnicodeString path;
    const bool saved = SaveProjectAndSource(path, true);
    // Writing the source is over: another copy may build now.
    BuildLock.reset();
    if (saved)
        ShowInfo(path + " has been saved !");
}

void TMainForm::act_OpenLocationExecute()
{
    // The desktop's file manager selects the file (its session-bus service);
    // where none answers, the folder is opened. No program is started here
    // with the path in its command line.
    if (!IsFile(Project.FilePath))
        return;
    const UnicodeString path = Project.FilePath;
    QPointer<TMainForm> self(this);
    const auto openFolder = [self, path] {
        if (!self)
            return;
        if (!UiSeams().Urls->OpenFile(FolderOf(path)))
            self->SetStatusText(0, "cannot show " + path + " : no file manager answered");
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(Q(path)).toEncoded())} << QString();
    // Asked without waiting: the window stays responsive while the file
    // manager starts, and its answer decides on the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [openFolder](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            openFolder();
    });
}

// ---- recent files ------------------------------------------------------------------

void TMainForm::CreateReopenMan()
{
    if (ReopenMan)
        return;
    ReopenMan = new TReopenMan(this, miReopen, 8, [this](const UnicodeString& path) { OpenRecentProject(path); });
    ReopenMan->LoadFromRegistry();
    ReopenMan->UpdateMenu();
}

void TMainForm::ReleaseReopenMan()
{
    if (!ReopenMan)
        return;
    TReopenMan* list = ReopenMan;
    ReopenMan = nullptr;
    list->ClearMenu();
    list->OnOpen = nullptr;
    try {
        list->SaveToRegistry();
    } catch (const std::exception& e) {
        // Closing goes on: the window placement is still to be saved.
        ShowError(e.what());
    }
    delete list;
}

// ---- list columns ----------------------------------------------------------------

void TMainForm::FitColumnsToText(QTreeWidget* tree)
{
    QFont font = tree->font();
    font.setPointSize(10);
    tree->setFont(font);
    tree->header()->setFont(font);
    const QFont measure = tree->font();
    const auto textWidth = [&](const QString& text) { return MeasureColumnText(measure, text + "  "); };
    int available = tree->viewport()->width() - 2;
    // Rows just added bring their vertical scroll bar only when the list is
    // next laid out; its width is not the columns' to take.
    QScrollBar* rows = tree->verticalScrollBar();
    if (!rows->isVisible() && tree->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        tree->topLevelItemCount() > 0 &&
        tree->topLevelItemCount() * tree->sizeHintForRow(0) > tree->viewport()->height())
        available -= rows->sizeHint().width();

    TListUpdate update(tree);
    QHeaderView* header = tree->header();
    const int count = tree->columnCount();
    std::vector<int> widths(count, 0);
    const QList<int> minimum = IntList(header, kMinWidths);
    for (int c = 0; c < count; ++c) {
        if (header->isSectionHidden(c))
            continue;
        int w = std::max(textWidth(tree->headerItem()->text(c)) + 2 * kTextMargin, minimum.value(c));
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == c)
            w += kSortGlyphWidth;
        SetColumnWidth(tree, c, w);
        widths[c] = w;
    }
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        for (int c = 0; c < count; ++c)
            if (!header->isSectionHidden(c))
                widths[c] = std::max(widths[c], textWidth((*it)->text(c)) + 2 * kTextMargin + 2);
    int rest = available;
    for (int c = 0; c < count; ++c) {
        if (header->isSectionHidden(c))
            continue;
        SetColumnWidth(tree, c, widths[c]);
        rest -= ColumnWidth(tree, c);
    }
    // The filler takes what is left, but never less than its own text (the
    // group list shows each group's caption there).
    const int filler = FillerColumn(tree);
    if (rest > 0 && count > 0 && rest > ColumnWidth(tree, filler))
        SetColumnWidth(tree, filler, rest);
    header->setProperty(kFillerNeed, count > 0 && !header->isSectionHidden(filler) ? widths[filler] : 0);
}

void TMainForm::AutoColumnWidths(QTreeWidget* tree)
{
    if (!isVisible() || !ColumnFitStack.empty())
        return;
    const bool sections = tree == VtSection;
    // The panel's width less the list's border; never more than the list
    // shows beside its vertical scroll bar, or it would scroll sideways over
    // the filler alone.
    const int available = sections ? std::min(RsPanel_Sect->contentsRect().width() - 2, VtSection->viewport()->width())
                                   : VtGroup->viewport()->width() - 2;
    TraceLog.SendText(sections ? "VtSection.Columns.AutoWidth.enter()" : "VtGroup.Columns.AutoWidth.enter()");
    {
        TColumnFitMark mark(ColumnFitStack);
        TListUpdate update(tree);
        const int count = tree->columnCount();
        for (int c = 0; c < count; ++c)
            SetMinColumnWidth(tree, c,
                              MeasureColumnText(tree->font(), tree->headerItem()->text(c)) + kTextMargin + 16);
        // A hidden column (the location column without a flash body) takes
        // no room in the list.
        int total = 0;
        for (int c = 0; c < count; ++c)
            if (!tree->header()->isSectionHidden(c))
                total += ColumnWidth(tree, c);
        if (count > 0) {
            const int filler = FillerColumn(tree);
            SetColumnWidth(tree, filler, ColumnWidth(tree, filler) + available - total);
        }
    }
    SaveColumnWidths(tree);
}

void TMainForm::SaveColumnWidths(QTreeWidget* tree)
{
    UnicodeString text;
    for (int c = 0; c < tree->columnCount(); ++c) {
        if (c > 0)
            text += ",";
        text += std::to_string(ColumnWidth(tree, c));
    }
    TraceLog.SendText((tree == VtSection ? "VtSection.ColumnWidths.Save() : " : "VtGroup.ColumnWidths.Save() : ") +
                      text);
    CfgProfile.Items[ColumnWidthsKey(this, tree)] = TVarItem(text);
    CfgProfile.Save(UnicodeString());
}

void TMainForm::LoadColumnWidths(QTreeWidget* tree)
{
    UnicodeString text;
    const auto it = CfgProfile.Items.find(ColumnWidthsKey(this, tree));
    if (it != CfgProfile.Items.end())
        text = it->second.text.empty() && it->second.number != 0 ? std::to_string(it->second.number)
                                                                   : it->second.text;
    std::vector<UnicodeString> pieces;
    Tokenize(text, pieces, ",", "");
    {
        TColumnFitMark mark(ColumnFitStack);
        TListUpdate update(tree);
        const int count = std::min(static_cast<int>(pieces.size()), tree->columnCount());
        for (int c = 0; c < count; ++c) {
            int width = 0;
            if (ParseWidth(pieces[c], width))
                SetColumnWidth(tree, c, width);
        }
    }
    TraceLog.SendText(tree == VtSection ? "VtSection.ColumnWidths.Load()" : "GroupVT.ColumnWidths.Load()");
}

void TMainForm::VtSectionColumnResize()
{
    if (CfgProfile.Loaded && ColumnFitStack.empty())
        AutoColumnWidths(VtSection);
}
