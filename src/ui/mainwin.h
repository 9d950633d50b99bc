#pragma once
// The main window, TMainForm.
//
// Where each piece of the window's behaviour lives. Every group of commands
// has its own source file implementing TMainForm methods, its own block of
// declarations below, and its own Init...Part() hook that the constructor
// calls once the components exist (connect signals and add popup menus
// there). Work on one group then touches only its own file and block:
//
//   mainwin_design.cpp    the components and their places (the form design)
//   mainwin.cpp           life cycle, window messages, message boxes, busy
//                         cursor, list selections, status texts
//   mainwin_edition.cpp   edition texts, combos, column titles, colours,
//                         what each edition shows
//   mainwin_layout.cpp    panel shares, status-panel widths, pointer
//                         shapes, Esc, About/Options/Exit, layout reset, help
//   mainwin_sections.cpp  section list, preview player, mute-section dialog
//                         (dialogs: silencefrm, changesectwin, addmutestepwin)
//   mainwin_modes.cpp     play mode, body and key pattern
//                         (the IO grid itself: iocfgfrm)
//   mainwin_groups.cpp    group and step editor, project options and their
//                         popups (swfrm, addmultigroupwin, cfgwin, volwin,
//                         poweronwin, optionfrm)
//   mainwin_project.cpp   project commands, recent files, load errors,
//                         list columns and their widths, About (errormsgwin,
//                         aboutwin)
//   mainwin_build.cpp     build command and compile wait (waitviqwin)
//   mainwin_writer.cpp    writer page: detection, download, hand-off
//
// Window messages arrive in TMainForm::event() (mainwin.cpp), which calls the
// handler named in the group's block; the two IO-grid messages go to the IO
// configuration frame's own event().
#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <vector>

#include "base/ansistr.h"
#include "base/utilities.h"
#include "controls/slprogressbar.h"
#include "controls/userdrawpanel.h"
#include "project/coder.h"
#include "project/section.h"
#include "ui/uiseams.h"

class QAbstractItemView;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TGroupQ7;
class TPinCfg;
class QPainter;
class TLargeFile;
class TSect;
class TUsbDeviceMonitor;
class TWaveFileFormat;
struct TOptionControlState;

// Pointer shapes by number, as the window's code names them (0 the arrow).
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;
constexpr int crHandPoint = -21;

// Process-wide values of the window.
extern const AnsiString ToolVersion;  // "1.14"
extern const AnsiString ToolDateText; // "2023  10/24"
extern AnsiString ToolName;
extern AnsiString MainCaption;
extern int BusyDepth;
extern bool IsOs64Bit;

// The role under which list items keep the model object they show (a section,
// group or step); the lists never own it.
constexpr int kItemPointerRole = Qt::UserRole + 1;
void* ItemPointerOf(const QTreeWidgetItem* item);
// Shows or hides a control that sits on a toolbar (a toolbar shows its
// controls through their actions, so the control's own visibility is not
// enough); any other control is shown or hidden directly.
void SetControlVisible(QWidget* control, bool visible);
bool IsControlVisible(const QWidget* control);
// The width a list of choices needs to show its longest item in full beside
// its arrow.
int ComboWidthForItems(const QComboBox* combo);
void SetItemPointer(QTreeWidgetItem* item, void* object);

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- shell: message boxes, busy cursor, selections ------------------
    void ShowError(const UnicodeString& text);
    void ShowWarning(const UnicodeString& text);
    void ShowInfo(const UnicodeString& text);
    // Yes 6, no 7, cancel 2.
    int AskYesNoCancel(const UnicodeString& text);
    // The hourglass nests (on 1 / off 0); any other shape shows only while no
    // hourglass is on, so it never hides running work.
    void SetBusyCursor(int shape, int on);
    void SelectNodes(QTreeWidget* tree, const std::vector<void*>& items);
    int GetSelectedItems(QTreeWidget* tree, std::vector<void*>& items);
    // The keys every list shares: Left and Right move the focused cell
    // along its row, the menu key and Shift+F10 open the list's popup menu
    // at that cell. True when the key was one of them.
    bool ListKey(QTreeWidget* tree, const QKeyEvent* key);
    // Enter (either key) without modifiers, and Space when it counts.
    static bool IsActivationKey(const QKeyEvent* key, bool withSpace);
    // The menu key and Shift+F10: the view's popup menu opens where its
    // focused cell is (a view without one does nothing). True when the key
    // was one of them.
    static bool PopupKey(QAbstractItemView* view, const QKeyEvent* key);
    // Hides an in-place editor; the focus it had goes back to its view, not
    // on to the next control.
    static void HideEditorKeepingFocus(QWidget* editor, QWidget* view);
    // F2 and the popups' "Change Cell": the editor a click on the focused
    // cell opens (the click decides), its list dropped down at once; a
    // choice or Escape brings the focus back to the list.
    void EditFocusedCell(QTreeWidget* tree, QTreeWidgetItem*& node, int& column, void (TMainForm::*click)(),
                         QComboBox* editor);
    // Texts of the status-bar text panels 0 and 1.
    void SetStatusText(int panel, const UnicodeString& text);
    UnicodeString StatusText(int panel) const;
    // A text that tells what a command did not do (a cancelled save). It
    // stays until the next save, build or open: in status panel 0 where the
    // status bar shows, and in a status line of its own in the customer
    // edition, which hides the bar.
    void ShowNotice(const UnicodeString& text);
    void ClearNotice();
    // While a resampling waits for a lock another program holds (waitMs its
    // most, in milliseconds), the status bar says so, in either edition;
    // waitMs -1 takes the text away again.
    void ShowResampleWait(const std::string& lockPath, int waitMs);
    // The wait itself: a small modal window that says what it waits for and
    // how long it still may, and offers Cancel, while the window goes on
    // painting; `take` is tried every tick. How it ended.
    TLockWaitEnd WaitForResampleLock(const std::string& lockPath, int waitMs, const TLockTry& take);

    // ---- life cycle (mainwin.cpp) ----------------------------------------
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();

    // ---- edition (mainwin_edition.cpp) -----------------------------------
    void LoadToolTexts();
    void InitUiTextsBrisk();
    void InitUiTextsNormal();
    void InitSectionColumns();
    void InitGroupColumns();
    void InitStepColumns();
    void SetupBriskUi();
    void SetupNormalUi();
    void OpenRecentProject(const UnicodeString& path);

    // ---- layout and small commands (mainwin_layout.cpp) ------------------
    void SaveLayoutShares();
    void UpdateStatusPanels();
    void CloseOptionFrame();
    UnicodeString GetHelpLanguage() const;
    void miHelpClick();
    void miAboutClick();
    void btnOptionsClick();
    void Exit1Click();
    void miResetLayoutClick();
    // The client area as the layout shares see it: the window without its
    // menu bar.
    int ClientWidth() const;
    int ClientHeight() const;
    // Sizes of the three size panels (height, height, width).
    int SectPanelHeight() const;
    int StepPanelHeight() const;
    int LeftPanelWidth() const;
    // Called when the user moved one of the splitters: the panel's size is a
    // user-made one and may be recorded.
    void OnUserPanelResize(QWidget* panel);

    // The handlers of the window messages are virtual so a test can see
    // which one a message reaches.

    // ---- section list, preview, mute dialog (mainwin_sections.cpp) ------
    void InitSectionPart();
    void RefreshSectionList();
    void SetupSectionColumns();
    void UpdateUsage();
    void UpdateSectionToolbar();
    virtual void OnSilenceSet();
    virtual void OnSectEditorHide();
    virtual void OnSectPlayRateSet(TSect* sect, int rate);
    // Stops the output and empties the play list: every caller outside the
    // player (stop commands, window close, project load, mode change) wants
    // nothing left to play afterwards.
    void StopPlayback();
    void OnPlayDone();
    void GetSelectedSections();
    int GetSelectedSectionsForEdit(QTreeWidget* tree, std::vector<QTreeWidgetItem*>& nodes);
    // Null when no node is focused or it shows a mute section.
    TSect* GetFocusedSection();
    void SetSelectedCodec(int codec);
    void ApplySectionSortOrder();
    void ShowUnderConstruction();
    // Cell text and text colour of a section-list row, worked out from the
    // section table whenever the row is drawn.
    UnicodeString VtSectionGetText(QTreeWidgetItem* node, int column);
    QColor VtSectionTextColor(QTreeWidgetItem* node);
    // Negative, zero or positive, as the header sort needs it.
    int VtSectionCompareNodes(TSect* a, TSect* b, int column);
    void btnAddWaveClick();
    void btnAddWave2Click();
    void btnAddSilenceClick();
    void btnAddMuteClick();
    void miDelSectClick();
    void miClearSectClick();
    void miReplaceSectClick();
    void btnMoveUp_SectClick();
    void btnMoveDn_SectClick();
    // Moves the selected sections one row past their unselected neighbour.
    void MoveSelectedSections(bool up);
    void cbSpaceChange();
    void popSectionPopup();
    void VtSectionMouseDown(const QPoint& pos);
    void VtSectionFocusChanged(QTreeWidgetItem* node, int column);
    void VtSectionClick();
    void VtSectionExit();
    void VtSectionHeaderClick(int column);
    void cbTypeChange();
    void cbTypeCloseUp();
    // Hides the in-place editor; the focus it had goes back to the list.
    void HideSectionEditor();
    // Whether the in-place editor opens on a column (play rate, codec, and
    // location with a flash body).
    bool SectionCellEditable(int column) const;
    // F2 and the popup's "Change Cell": the editor of the focused cell,
    // its list dropped down.
    void VtSectionEditFocusedCell();
    // A key pressed in the list; true when it was the list's command.
    bool VtSectionKeyDown(const QKeyEvent* key);
    void Panel_UsageUserPaint(QPainter& canvas);
    // Whether the usage text fits the strip's width on one line; the strip
    // is made tall enough for a second line when it does not.
    bool UsageOnOneLine() const;
    void FitUsagePanel();
    // Preview.
    void miPlayClick();
    void btnSectPlayClick();
    void miPlayStepClick();
    void miPlayGroupClick();
    void miStopClick();
    void PlayerTimerTimer();
    void PlaySection();
    void PlayMute();
    bool PreparePlayBuffer();
    void FillPlayBuffer(uint8_t* buffer, bool& stop);
    int FillFromStream(uint8_t* buffer);
    int FillSilence(uint8_t* buffer);
    void EnableStopButtons(bool on);

    // ---- play mode, body, key pattern (mainwin_modes.cpp) ----------------
    void InitModePart();
    void ApplyProjectOptions();
    // Every mode source's IO-direction event.
    void OnPinIoDirChanged(TPinCfg* pin);
    // The handlers of the three lists; they run on user changes only, the
    // program calls them directly.
    void cbModeChange();
    void cbBodyChange();
    void cbKeyPatternChange();
    void cbModeDropDown();
    // Brings the window into line with the current play mode; after a load
    // the debounce value comes from the loaded options.
    void ApplyModeUi(bool fromLoad);
    // Selects a loaded project's mode and body in the lists; throws when
    // either is not there.
    void ShowProjectModeAndBody();
    // After a body change or a load: drops flash sections when the body has
    // no flash, and refreshes the lists.
    void RefreshAll();
    // The body the body list shows becomes the project's, as the user's
    // choice of it would make it (throws for a text the message map does
    // not hold; the project keeps its part and body then).
    void ApplyShownBody();
    // The body, play mode and key pattern the three lists show become the
    // model's, each as the user's choice would make it.
    void ApplyShownChoices();
    // The mode list's guard: set while the program selects a mode item
    // itself, so the change handler only clears the selections.
    int ModeTag = 0;

    // ---- group and step editor, project options (mainwin_groups.cpp) ----
    void InitGroupPart();
    virtual void OnGroupIndexSet();
    virtual void RefreshGroupList();
    virtual void OnPowerOnCleared();
    virtual void OnMultiGroupSet();
    virtual void OnGroupEditorHide();
    void OnTriggerChanged(int row);
    void OnTablesChanged();
    // Every mode source's function event.
    void RefreshGroupsAndSteps(TPinCfg* pin);
    // The group of the focused group row, or null; the focused row itself.
    TGroupQ7* GetCurrentGroup() const;
    QTreeWidgetItem* GetGroupNodeData() const;
    void RefreshStepList();
    void SetupGroupColumns();
    void SetupStepColumns();
    int GetSelectedSteps();
    int GetSelectedGroups();
    void UpdateGroupToolbar();
    void UpdateStepToolbar();
    void ShowGroupIndexEditor();
    // List handlers.
    void VtGroupMouseDown(QTreeWidgetItem* item);
    void VtGroupFocusChanged(QTreeWidgetItem* item, int column);
    void VtGroupClick();
    void VtGroupDblClick(int column);
    void VtGroupExit();
    void VtStepFocusChanged(QTreeWidgetItem* item, int column);
    void VtStepClick();
    void VtStepDblClick();
    void VtSectionDblClick();
    void cbEURChange(int index);
    void cbEURCloseUp();
    // The keys of the two lists; true when the key was the list's command.
    // Step list: Enter or Space on a pin cell switches the pin, Insert and
    // Delete insert and delete steps. Group list: Enter is the double
    // click, F2 opens the option editor of the focused cell.
    bool VtStepKeyDown(const QKeyEvent* key);
    bool VtGroupKeyDown(const QKeyEvent* key);
    void VtGroupEditFocusedCell();
    // Hides the option editor; the focus it had goes back to the list.
    void HideGroupEditor();
    // Whether steps switch pins in this mode and edition, and the pin of the
    // focused step cell (-1 when it is no pin column).
    bool StepPinsSwitchable() const;
    int FocusedStepPin() const;
    // Group and step commands.
    void btnGroupAddClick();
    void btnGroupInsertClick();
    void btnGroupRemoveClick();
    void btnGroupClearClick();
    void miAddGroupClick();
    void miAddMultiGroupClick();
    void miDeleteGroupClick();
    void btnStepAddClick();
    void miStep_InsertClick();
    void miStep_DeleteClick();
    void btnStepClearAllClick();
    void miStep_MoveUpClick();
    void miStep_MoveDownClick();
    void popGroupPopup();
    void popStepPopup();
    // Project options: controls into the current coder's block and back.
    void CollectProjectOptions();
    void CollectOptionsNormal();
    void CollectOptionsBrisk();
    void ShowProjectOptions();
    static void SelectComboText(QComboBox* combo, const UnicodeString& text);
    void btnConfigClick();
    // The option controls as the window started: noted once the starting
    // mode is applied, and put back before a project's options are shown,
    // so a value the project lacks is the start-up value, never the one of
    // the project open before.
    void RememberStartOptions();
    void RestoreStartOptions();
    std::shared_ptr<TOptionControlState> StartOptions;

    // ---- project commands, recent files, columns, About (mainwin_project.cpp)
    void InitProjectPart();
    bool OpenProject(const UnicodeString& path);
    // The open commands' way: a project that cannot be shown is reported in
    // the error box.
    void OpenProjectShowingErrors(const UnicodeString& path);
    void CreateReopenMan();
    void ReleaseReopenMan();
    void LoadColumnWidths(QTreeWidget* tree);
    void AutoColumnWidths(QTreeWidget* tree);
    void FitColumnsToText(QTreeWidget* tree);
    void SaveColumnWidths(QTreeWidget* tree);
    // A column of the section list changed its width: refits the list
    // unless a fitting of ours caused it.
    void VtSectionColumnResize();
    void act_LoadJT4Execute();
    void btnSavePrjClick();
    void act_OpenLocationExecute();
    // Empties the section and trigger tables, and first the three lists,
    // whose rows point at the tables' objects.
    void ClearProjectData();
    // After an open that failed: an empty project of the body, mode and key
    // pattern the lists show, the option controls as at start, and the
    // window refreshed from it.
    void ResetToEmptyProject();
    // Before the save writes the project file at projectPath (the path the
    // dialog gave, chosenPath, with the project extension): true when it may
    // go on. `results` gets the results the save removes (beside the chosen
    // path and, when the project file is a link, beside the file it points
    // to), `own` whether the file is the project this window has open. Any
    // existing file but that project, and any result that is not its own, is
    // replaced or removed only after the user said yes to a question naming
    // it.
    // The open project's file and results are its own only while they
    // still hold what this window last read or wrote: otherwise the
    // question names each that changed ('"<p>" was changed on disk since
    // it was opened', or "saved").
    bool MayWriteProjectFile(const UnicodeString& chosenPath, const UnicodeString& projectPath,
                             std::vector<UnicodeString>& results, bool& own);
    // Notes what the project file at projectPath and its results beside
    // chosenPath hold now, as this window's own ("opened" or "saved").
    void NoteOwnFiles(const UnicodeString& chosenPath, const UnicodeString& projectPath, const char* since);
    // The same for the results alone, once the build has written them; the
    // project file keeps what was noted when this window wrote it, so a
    // change another program made to it meanwhile is not taken for ours.
    void NoteOwnResults(const UnicodeString& chosenPath, const UnicodeString& projectPath);
    // The open project's files (noted by NoteOwnFiles) that no longer hold
    // what was noted; a file that is gone has lost nothing and is left out.
    std::vector<UnicodeString> ChangedOwnFiles() const;

    // ---- build command (mainwin_build.cpp) -------------------------------
    void InitBuildPart();
    // The build: project and source saved, the toolchain run under the wait
    // dialog, the ROM copied beside the project and summed, the flash image,
    // the messages, the checksum display and the confirmation report.
    void act_CopmpileExecute();
    // The first half of the build, which the save command runs alone: asks
    // for the path, saves the project file and writes the generated source
    // (and its Brisk copy beside the project). False when the user cancelled
    // or the project could not be saved (the error has then been shown).
    // Run by the save command (`saveCommand`), it keeps the results of the
    // open project when what it writes is what the file already holds (a
    // build always replaces them), and its refusals say "save again".
    bool SaveProjectAndSource(UnicodeString& chosenPath, bool saveCommand = false);
    // The results a save at chosenPath removes, with projectPath its project
    // file: the ROM image, flash image, report and error list (and the
    // source copy in the Brisk edition) beside the chosen path, and beside
    // the file a link at projectPath points to.
    static std::vector<UnicodeString> ResultFilesOf(const UnicodeString& chosenPath, const UnicodeString& projectPath);
    // After results were removed: no ROM beside the project, so no checksum
    // in the checksum box, the status bar and the Writer page.
    void ShowRomRemoved();
    // The text that stops a build before anything is saved: the sections
    // placed in flash do not fit in the body's flash. Empty when they do.
    UnicodeString CheckFlashSpace();
    // The path chosen in the save dialog; empty when cancelled. With a
    // proposed path (the one a question sent back) the dialog opens on it.
    UnicodeString AskProjectSavePath(const UnicodeString& proposed = UnicodeString());
    // The text that stops a build; empty when the build may go on.
    UnicodeString CheckFreeSpace();
    // The 16-bit byte sum of a file; 0xFFFF when it is missing or unreadable
    // (read only as a regular file of at most kRomChecksumLimit bytes, no
    // link followed), with why it could not be read in *why.
    static int RomFileChecksum(const UnicodeString& path, UnicodeString* why = nullptr);
    // Shows the checksum of the open project's ROM image ("ChkSum : " alone
    // when there is none).
    void ShowRomChecksum();

    // ---- writer page (mainwin_writer.cpp) --------------------------------
    void InitWriterPart();
    void RegisterWriterNotification();
    void UnregisterWriterNotification();
    // The writer search. After the settle pause (a timer, so the window
    // paints and stays responsive meanwhile, and a burst of device events
    // ends in one search) it runs under the named mutex; a driver exception
    // is shown in the error box, and the mutex and the device are released
    // on every path.
    virtual void DetectWriterLocked();
    void SearchWriterLocked();
    void DetectWriter();
    // Loads the USB bridge library from the Writer folder.
    void LoadUsbBridge();
    void GetWriterVersionText();
    void ShowWriterStatus();
    void ShowWriterState();
    // The buffer flash size in Mbit (0 when not recognised).
    int ShowFlashSize();
    void SetWriterUiEnabled(bool enabled);
    void Tab_WriterShow();
    void edRomPathChange();
    void btnOpenRomFileClick();
    void btnDownloadClick();
    void miWriterToolsClick();
    // The command text the second writer program is handed; empty without a ROM.
    static UnicodeString WriterHandOffText(const AnsiString& partNo, int flashSize, const UnicodeString& romPath);
    // "%04X" of the 16-bit byte sum of a ROM file; "?" for what is not a
    // regular file of at most kRomChecksumLimit bytes, "FFFF" when unreadable.
    static UnicodeString RomChecksumText(const UnicodeString& path);
    static constexpr long long kRomChecksumLimit = 64LL * 1024 * 1024;

    // ---- components (mainwin_design.cpp) ---------------------------------
    QTabWidget* PageControl = nullptr;
    QWidget* Tab_Compiler = nullptr;
    QWidget* Tab_Writer = nullptr;
    QWidget* Tab_About = nullptr;
    QSplitter* Splitter_Main = nullptr;  // RsPanel_Left | RsPanel_R
    QSplitter* Splitter_Left = nullptr;  // Panel_Grid over RsPanel_Sect
    QSplitter* Splitter_Right = nullptr; // Panel_Group over RsPanel_Step
    QWidget* RsPanel_Left = nullptr;
    QWidget* RsPanel_R = nullptr;
    QWidget* RsPanel_Sect = nullptr;
    QWidget* RsPanel_Step = nullptr;
    QWidget* Panel_Grid = nullptr;
    QFrame* Panel_IoCfg = nullptr;
    QFrame* Panel_Major = nullptr;
    QComboBox* cbBody = nullptr;
    QComboBox* cbMode = nullptr;
    QComboBox* cbKeyPattern = nullptr;
    QPushButton* btnConfig = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* btnOpen = nullptr;
    QToolButton* btnSavePrj = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* btnOptions = nullptr;
    QWidget* Panel_CB = nullptr;
    QTreeWidget* VtSection = nullptr;
    QToolBar* ToolBar_Sect = nullptr;
    QToolButton* btnAddWave2 = nullptr;
    QToolButton* btnAddMute = nullptr;
    QToolButton* btnRemove = nullptr;
    QToolButton* btnRemoveAll = nullptr;
    QToolButton* btnReplaceVoice = nullptr;
    QToolButton* btnSectPlay = nullptr;
    QToolButton* btnSectStop = nullptr;
    QToolButton* btnMoveUp_Sect = nullptr;
    QToolButton* btnMoveDn_Sect = nullptr;
    QToolButton* btnAD4 = nullptr;
    QToolButton* btnAD5 = nullptr;
    QToolButton* btnAD6 = nullptr;
    QToolButton* btnAD8 = nullptr;
    QToolButton* btnPCM8 = nullptr;
    QToolButton* btnPCM10 = nullptr;
    QToolButton* btnPCM12 = nullptr;
    QToolButton* btnWAV = nullptr;
    QComboBox* cbSpace = nullptr;
    QComboBox* cbType = nullptr;
    QFrame* Panel_Audio = nullptr;
    QPushButton* btnAddWave = nullptr;
    QPushButton* btnAddSilence = nullptr;
    QFrame* Panel_Silence = nullptr;
    QWidget* Panel_Group = nullptr;
    QTreeWidget* VtGroup = nullptr;
    QToolBar* ToolBar_Group = nullptr;
    QToolButton* btnGroupAdd = nullptr;
    QToolButton* btnGroupInsert = nullptr;
    QToolButton* btnGroupRemove = nullptr;
    QToolButton* btnGroupClear = nullptr;
    QToolButton* btnGroupPlay = nullptr;
    QToolButton* btnGroupStop = nullptr;
    QFrame* Panel_Option = nullptr;
    QSpinBox* spinDebounce = nullptr;
    QComboBox* cbVolume = nullptr;
    QComboBox* cbLVR = nullptr;
    QCheckBox* cxPWM = nullptr;
    QCheckBox* cxDAC = nullptr;
    QCheckBox* cxRamCode = nullptr;
    QTreeWidget* VtStep = nullptr;
    QToolBar* ToolBar_Step = nullptr;
    QToolButton* btnStepAdd = nullptr;
    QToolButton* btnStepInsert = nullptr;
    QToolButton* btnStepDelete = nullptr;
    QToolButton* btnStepClearAll = nullptr;
    QToolButton* btnStepPlay = nullptr;
    QToolButton* btnStepStop = nullptr;
    TUserDrawPanel* Panel_Usage = nullptr;
    // The open and build buttons' row below the usage text (customer edition).
    QFrame* Panel_Commands = nullptr;
    QPushButton* btnCompiler = nullptr;
    QPushButton* btnLoadJt4 = nullptr;
    QLineEdit* edChkSum = nullptr;
    // Writer page.
    QLabel* Label1 = nullptr;
    QLineEdit* edRomPath = nullptr;
    QToolButton* btnOpenRomFile = nullptr;
    QPushButton* btnDownload = nullptr;
    QFrame* Panel_RomInfo = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* txChkSum = nullptr;
    // About page.
    QLabel* txVer = nullptr;
    QLabel* txDate = nullptr;
    // Status bar: two text panels and two containers.
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QFrame* Panel_RomSpace = nullptr;
    QFrame* Panel_FlashSpace = nullptr;
    TSlProgressBar* Progress_RomUsage = nullptr;
    TSlProgressBar* Progress_FlashUsage = nullptr;
    QLabel* txFlashSpace = nullptr;
    // Menu and actions.
    QMenu* miProject = nullptr;
    QMenu* miTools = nullptr;
    QMenu* miWindow = nullptr;
    QMenu* miHelpMenu = nullptr;
    QAction* Open1 = nullptr;
    QMenu* miReopen = nullptr;
    QAction* Build1 = nullptr;
    QAction* miOptions = nullptr;
    QAction* Exit1 = nullptr;
    QAction* miWriterTools = nullptr;
    QAction* miResetLayout = nullptr;
    QAction* miHelp = nullptr;
    QAction* miAbout = nullptr;
    QAction* act_Copmpile = nullptr;
    QAction* act_LoadJT4 = nullptr;
    // The lists' popup menus (filled by their own groups).
    QMenu* popSection = nullptr;
    QMenu* popGroup = nullptr;
    QMenu* popStep = nullptr;
    TFileDialogSpec SaveDlg;
    TFileDialogSpec OpenDlg;
    QTimer* PlayerTimer = nullptr;

    // ---- members of the shell --------------------------------------------
    AnsiString MessageText;
    int DefaultCodec = 0;
    AnsiString UsageText[3];
    float RomUsagePercent = 0;
    TQxOptions ScratchOptions;
    std::vector<int> ColumnFitStack;
    std::vector<void*> SelectedSteps;
    std::vector<void*> SelectedSections;
    std::vector<void*> SelectedGroups;
    // Layout shares (0.0: none known), whether panel resizes may be recorded,
    // and each size panel's mark (1 while a size change of our own is pending).
    float StepShare = 0.0f;
    float SectShare = 0.0f;
    float LeftShare = 0.0f;
    bool LayoutReady = false;
    int LeftMark = 0;
    int SectMark = 0;
    int StepMark = 0;
    // Status-bar panel widths as the status-panel rule keeps them, and whether
    // panel 3 (flash usage) shows.
    int StatusPanelWidth[4] = {120, 1, 400, 400};
    bool FlashPanelVisible = false;
    // The window's bounds when it was last neither maximised nor minimised.
    QRect NormalBounds;

    // ---- section list state (mainwin_sections.cpp) ----------------------
    QTreeWidgetItem* SectEditNode = nullptr;
    int SectEditColumn = -1;
    std::vector<QTreeWidgetItem*> EditSections;
    // The section popup's items.
    QAction* miPlay = nullptr;
    QAction* miStop = nullptr;
    QAction* miDelSect = nullptr;
    QAction* miClearSect = nullptr;
    QAction* miReplaceSect = nullptr;
    QAction* miUseAD5 = nullptr;
    QAction* miUseAD6 = nullptr;
    QAction* miUseAD8 = nullptr;
    QAction* miUsePCM10 = nullptr;
    QAction* miUsePCM12 = nullptr;
    QAction* miUseWAVformat = nullptr;
    QAction* miAddSectStep = nullptr;
    QAction* miEditSectCell = nullptr;
    // The section the in-place editor was opened for (compared, never used
    // without checking the table first).
    TSect* SectEditSection = nullptr;
    // Set while the list is being rebuilt: the selection and focus signals
    // the rebuild causes are not the user's.
    bool SectListUpdating = false;
    // Keeps the usage panel's buttons clear of the painted usage text.
    class QSpacerItem* UsageTextSpace = nullptr;
    // The header sort: its column (-1 none) and direction.
    int SectSortColumn = -1;
    bool SectSortDescending = false;
    // Preview player: the play list (not owned) and the entry being output.
    std::vector<TSect*> PlayList;
    int PlayCursor = 0;
    int PlayType = 2; // 0 samples, 1 silence, 2 nothing
    TWaveFileFormat* PlayWave = nullptr;
    TLargeFile* PlayStream = nullptr;
    int PlaySampleRate = 0;
    int RemainingSamples = 0;
    int BufferSamples = 1024;
    float MuteLength = 0;

    // ---- group and step editor state (mainwin_groups.cpp) ----------------
    // The group row of the last left press or focus change, and the focused
    // column.
    QTreeWidgetItem* GroupEditNode = nullptr;
    int GroupEditColumn = -1;
    // Set while a list is rebuilt: its focus changes are then not the user's.
    bool GroupListUpdating = false;
    bool StepListUpdating = false;
    // The in-place editor of a group's edge, hold and retrigger options, and
    // the group it edits.
    QComboBox* cbEUR = nullptr;
    TGroupQ7* EURGroup = nullptr;
    QToolButton* btnStepMoveUp = nullptr;
    QToolButton* btnStepMoveDown = nullptr;
    QAction* miAddGroup = nullptr;
    QAction* miAddMultiGroup = nullptr;
    QAction* miDeleteGroup = nullptr;
    QAction* miStep_Insert = nullptr;
    QAction* miStep_Delete = nullptr;
    QAction* miStep_MoveUp = nullptr;
    QAction* miStep_MoveDown = nullptr;
    QAction* miStep_SwitchPin = nullptr;
    // The preview items of the two popups.
    QAction* miPlayGroup = nullptr;
    QAction* miStopPlay3 = nullptr;
    QAction* miPlayStep = nullptr;
    QAction* miStopPlay = nullptr;
    // The tags of the PWM / DAC pair: a box set by its partner does not
    // answer back.
    int PwmTag = 0;
    int DacTag = 0;

    // ---- project commands state (mainwin_project.cpp) --------------------
    // The recent-files list (Brisk edition), owned by the window.
    class TReopenMan* ReopenMan = nullptr;
    QAction* act_OpenLocation = nullptr;
    // Paths the last save set, which the build and the writer page read.
    UnicodeString ToolchainFolder;
    UnicodeString QxCodePath;
    AnsiString ToolchainRomPath;
    AnsiString ProjectRomPath;
    AnsiString ProjectFilePath;
    // The project file this window shows: the one it last opened, or saved,
    // successfully; empty for a new project and after a failed open.
    UnicodeString OpenProjectPath;
    // What that file and its results held when this window last read or
    // wrote them, by path, and which of the two it was.
    std::map<UnicodeString, TFileFingerprint> OwnFiles;
    UnicodeString OwnFilesSince;
    // The width of a text in a list's font; tests give fixed metrics.
    std::function<int(const QFont& font, const QString& text)> MeasureColumnText;

    // ---- build state (mainwin_build.cpp) ---------------------------------
    // The text of the last build's check or toolchain failure (the paths
    // it used are kept with the project commands' state).
    AnsiString BuildErrorText;
    // Held from writing the source to reading the toolchain's results; the
    // save and build commands let go of it when they end.
    std::shared_ptr<struct TBuildLock> BuildLock;
    // False, after saying why, when another copy of the program builds
    // with this program folder or these settings; the text tells a user of
    // the save command (saveOnly) to save again, else to build again.
    bool AcquireBuildLock(bool saveOnly = false);

    // ---- writer state (mainwin_writer.cpp) -------------------------------
    TUsbDeviceMonitor* WriterNotify = nullptr;
    QTimer* WriterSettleTimer = nullptr;
    char WriterFwName[17] = {};
    uint8_t WriterInfo[2] = {};
    float WriterHwVersion = 0;
    float WriterFwVersion = 0;
    UnicodeString WriterFlashText;
    UnicodeString WriterText;
    UnicodeString WriterStatusText;
    TFileDialogSpec OpenRomDlg;
    // The pause before the device is opened (the writer settles after it
    // was plugged in), and how long the search waits for the named mutex
    // before it gives up with a status text.
    int WriterSettleMs = 500;
    int WriterLockWaitMs = 10000;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildComponents();
    void LoadToolbarIcons();
    // Layout and pointer handlers (mainwin_layout.cpp).
    void FormResize();
    bool FormKeyPress(int key);
    void ListMouseMove(QTreeWidget* tree, const QPoint& pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void SetPanelSize(QWidget* panel, int size);
    // Raises the window's least size to what its content needs (never below
    // the design's 800 x 600).
    void FitMinimumSize();
    // Tab walks the controls in reading order, once the edition has placed
    // them: the toolbar along the top, then each panel from top to bottom
    // and, within a row, from left to right.
    void OrderKeyboardFocus();
    void ApplyStatusPanelWidths();
    // Panel 0 is never narrower than its design width, and wide enough for
    // the text it shows.
    void FitStatusPanel0();
    bool resampleWaitBarShown_ = false; // the status bar was shown for a wait only
    bool noticeBarShown_ = false;       // the status bar was shown for a notice only
    bool shown_ = false;
    bool closed_ = false;
    bool destroyed_ = false;
};

// The main window, null before it is created and after it is destroyed.
extern TMainForm* MainForm;

// The section last added or clicked for an in-place edit, and the section the
// preview is playing (null when none). Only ever compared, never followed
// without checking the section table.
extern TSect* CurrentSection;
extern TSect* PlayingSection;

// Switches the hourglass on for its lifetime, on every path out.
class TBusyCursor {
public:
    explicit TBusyCursor(TMainForm* form);
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    QPointer<TMainForm> form_;
};

// One user action that may resample (opening a project, adding clips,
// changing a section, a build): the hourglass, a status text and the
// window's wait (with Cancel) while a resampling waits for a lock another
// program holds, and one bound on all those waits together. Refusal()
// names the clips a lock refused and why.
class TResampleAction {
public:
    explicit TResampleAction(TMainForm* form);
    ~TResampleAction();
    TResampleAction(const TResampleAction&) = delete;
    TResampleAction& operator=(const TResampleAction&) = delete;
    std::string Refusal() const { return budget_.Refusal(); }

private:
    TBusyCursor busy_;
    TResampleWaitBudget budget_;
    std::function<void(const std::string&, int)> outerNotice_;
    std::function<TLockWaitEnd(const std::string&, int, const TLockTry&)> outerWaiter_;
};
