// The main window's life cycle, its window messages, the message boxes, the
// busy cursor and the list selections that every group of commands uses.
#include "ui/mainwin.h"

#include <algorithm>
#include <chrono>

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QFrame>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "base/appnames.h"
#include "base/cfgprofile.h"
#include "base/msgmap.h"
#include "modes/modesource.h"
#include "project/global.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/triggertab.h"
#include "ui/uievents.h"

const AnsiString ToolVersion = "1.14";
const AnsiString ToolDateText = "2023  10/24";
AnsiString ToolName;
AnsiString MainCaption;
int BusyDepth = 0;
// The program is built for 64-bit systems only.
bool IsOs64Bit = true;

TMainForm* MainForm = nullptr;

void* ItemPointerOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<void*>(item->data(0, kItemPointerRole).value<quintptr>()) : nullptr;
}

void SetItemPointer(QTreeWidgetItem* item, void* object)
{
    item->setData(0, kItemPointerRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

namespace {

QAction* ToolBarActionOf(const QWidget* control)
{
    auto* bar = control ? qobject_cast<QToolBar*>(control->parentWidget()) : nullptr;
    if (!bar)
        return nullptr;
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == control)
            return a;
    return nullptr;
}

} // namespace

void SetControlVisible(QWidget* control, bool visible)
{
    if (QAction* a = ToolBarActionOf(control))
        a->setVisible(visible);
    else if (control)
        control->setVisible(visible);
}

bool IsControlVisible(const QWidget* control)
{
    if (const QAction* a = ToolBarActionOf(control))
        return a->isVisible();
    return control && !control->isHidden();
}

namespace {

AnsiString MapText(const char* key)
{
    // A missing key is an empty text, never an error.
    return MsgMap.Texts[key];
}

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

// The one override entry of the application stands for the screen cursor.
void ApplyScreenCursor(int shape)
{
    if (shape == crDefault) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        return;
    }
    const Qt::CursorShape q = shape == crHourGlass  ? Qt::WaitCursor
                              : shape == crHandPoint ? Qt::PointingHandCursor
                                                     : Qt::ArrowCursor;
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(q));
    else
        QGuiApplication::setOverrideCursor(QCursor(q));
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    MainForm = this;
    BuildComponents();

    // Constructor body: tool texts, caption and version labels.
    LoadToolTexts();
    MainCaption = IsBriskBuild ? ToolName + " ver " + ToolVersion + "   " + RightsNotice : ToolName + "-V" + ToolVersion;
    setWindowTitle(Q(MainCaption));
    txVer->setText(Q("Version " + ToolVersion));
    txDate->setText(Q(ToolDateText));

    // Key preview: the window sees keys before its controls do.
    qApp->installEventFilter(this);
    for (QTreeWidget* tree : {VtSection, VtGroup, VtStep})
        tree->viewport()->installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(Panel_Audio), static_cast<QWidget*>(Panel_Usage),
                       static_cast<QWidget*>(Panel_Major), static_cast<QWidget*>(Panel_Option),
                       static_cast<QWidget*>(StatusBar), RsPanel_R})
        w->installEventFilter(this);

    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(miAbout, &QAction::triggered, this, &TMainForm::miAboutClick);
    connect(miHelp, &QAction::triggered, this, &TMainForm::miHelpClick);
    connect(miResetLayout, &QAction::triggered, this, &TMainForm::miResetLayoutClick);
    connect(miOptions, &QAction::triggered, this, &TMainForm::btnOptionsClick);
    connect(btnOptions, &QToolButton::clicked, this, &TMainForm::btnOptionsClick);
    connect(Splitter_Left, &QSplitter::splitterMoved, this, [this] { OnUserPanelResize(RsPanel_Sect); });
    connect(Splitter_Right, &QSplitter::splitterMoved, this, [this] { OnUserPanelResize(RsPanel_Step); });
    connect(Splitter_Main, &QSplitter::splitterMoved, this, [this] { OnUserPanelResize(RsPanel_Left); });

    InitSectionPart();
    InitModePart();
    InitGroupPart();
    InitProjectPart();
    InitBuildPart();
    InitWriterPart();

    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::FormCreate()
{
    RegisterWriterNotification();
    LoadIoOptionTexts();
    if (IsBriskBuild)
        InitUiTextsBrisk();
    else
        InitUiTextsNormal();
    // An absent key still replaces the design text, with an empty one.
    SaveDlg.Title = MapText("SaveDlg.Title");
    SaveDlg.DefaultExt = MapText("SaveDlg.DefaultExt");
    SaveDlg.Filter = MapText("SaveDlg.Filter");
    OpenDlg.DefaultExt = MapText("OpenDlg.DefaultExt");
    OpenDlg.Filter = MapText("OpenDlg.Filter");
    OpenDlg.Title = MapText("OpenDlg.Title");
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    if (IsBriskBuild) {
        SetupBriskUi();
        UpdateSectionToolbar();
    } else {
        SetupNormalUi();
    }
    btnConfig->setText(Q(MapText("ui.config")));
    OrderKeyboardFocus();

    // The least size the edition's content needs, before the stored
    // placement is applied against it.
    FitMinimumSize();
    // A stored 0 reads as absent and keeps the design value.
    const QRect design = geometry();
    int left = CfgProfile.GetInt("window.left", design.x());
    int top = CfgProfile.GetInt("window.top", design.y());
    int width = CfgProfile.GetInt("window.width", design.width());
    int height = CfgProfile.GetInt("window.height", design.height());
    // The profile is a file anyone may edit: a stored size is never larger
    // than the screen, or the design size where the screen is smaller (a
    // huge one costs seconds and gigabytes at every start), and a stored
    // place leaves enough of the window on the screen to take hold of it.
    const QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect avail = screen->availableGeometry();
        const QSize least = minimumSize();
        width = std::clamp(width, least.width(), std::max({least.width(), avail.width(), design.width()}));
        height = std::clamp(height, least.height(), std::max({least.height(), avail.height(), design.height()}));
        const int grip = 100;
        if (left != design.x())
            left = std::clamp(left, avail.left() - width + grip, std::max(avail.left(), avail.right() - grip));
        if (top != design.y())
            top = std::clamp(top, avail.top(), std::max(avail.top(), avail.bottom() - grip));
    }
    setGeometry(left, top, width, height);
    NormalBounds = geometry();
    if (CfgProfile.GetInt("window.maximized", 0) > 0)
        setWindowState(windowState() | Qt::WindowMaximized);

    for (QTreeWidget* tree : {VtSection, VtGroup, VtStep}) {
        QFont f = tree->font();
        f.setPointSize(10);
        tree->setFont(f);
        tree->header()->setFont(f);
    }
    ColumnFitStack.clear();
    LoadColumnWidths(VtSection);
    LoadUsbBridge();
    DetectWriterLocked();
    ApplyProjectOptions();
    // The two halves start equal: the splitter alone would share the width
    // by what each half's content asks for.
    if (QLayout* l = layout())
        l->activate();
    SetPanelSize(RsPanel_Left, ClientWidth() / 2);
    LayoutReady = true;
    SaveLayoutShares();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::FormClose()
{
    // A search still waiting for the writer to settle has no window to show in.
    if (WriterSettleTimer)
        WriterSettleTimer->stop();
    if (ReopenMan)
        ReleaseReopenMan();
    // The restored bounds, also when the window closes maximised.
    const bool maximized = isMaximized();
    const QRect bounds = maximized ? NormalBounds : geometry();
    CfgProfile.Items["window.left"] = TVarItem(UnicodeString(), bounds.x());
    CfgProfile.Items["window.top"] = TVarItem(UnicodeString(), bounds.y());
    CfgProfile.Items["window.width"] = TVarItem(UnicodeString(), bounds.width());
    CfgProfile.Items["window.height"] = TVarItem(UnicodeString(), bounds.height());
    CfgProfile.Items["window.maximized"] = TVarItem(UnicodeString(), maximized ? 1 : 0);
    CfgProfile.Save(UnicodeString());
    VtSection->clear();
    VtGroup->clear();
    VtStep->clear();
    StopPlayback();
}

void TMainForm::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    UnregisterWriterNotification();
    TriggerTab.Clear();
    SectTab.Clear();
    // The model outlives the window: leave it no way back into a window that
    // is gone.
    TriggerTab.OnChange = nullptr;
    for (auto& row : ModeSrcTable)
        for (TModeSrc* src : row)
            if (src) {
                src->OnIoDirChanged = nullptr;
                src->OnFnChanged = nullptr;
            }
}

bool TMainForm::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == UM_SILENCE_SET) {
        OnSilenceSet();
    } else if (type == UM_GROUP_INDEX_SET) {
        OnGroupIndexSet();
    } else if (type == UM_OPTIONS_CHANGED) {
        RefreshGroupList();
    } else if (type == UM_POWERON_CLEARED) {
        OnPowerOnCleared();
    } else if (type == UM_MULTIGROUP_SET) {
        OnMultiGroupSet();
    } else if (type == UM_SECT_EDITOR_HIDE) {
        OnSectEditorHide();
    } else if (type == UM_GROUP_EDITOR_HIDE) {
        OnGroupEditorHide();
    } else if (type == UM_WRITER_RESCAN) {
        DetectWriterLocked();
    } else if (type == UM_SECT_PLAYRATE_SET) {
        const auto* m = static_cast<TUiMessage*>(event);
        OnSectPlayRateSet(reinterpret_cast<TSect*>(m->WParam), static_cast<int>(m->LParam));
    } else {
        if (type == QEvent::Move || type == QEvent::Resize) {
            if (windowState() == Qt::WindowNoState && isVisible())
                NormalBounds = geometry();
        }
        return QMainWindow::event(event);
    }
    return true;
}

// ---- message boxes --------------------------------------------------------

void TMainForm::ShowError(const UnicodeString& text)
{
    UiSeams().Messages->Show(this, TMessageKind::Error, AppTitle, text);
}

void TMainForm::ShowWarning(const UnicodeString& text)
{
    UiSeams().Messages->Show(this, TMessageKind::Warning, AppTitle, text);
}

void TMainForm::ShowInfo(const UnicodeString& text)
{
    UiSeams().Messages->Show(this, TMessageKind::Info, AppTitle, text);
}

int TMainForm::AskYesNoCancel(const UnicodeString& text)
{
    return UiSeams().Messages->Show(this, TMessageKind::Question, AppTitle, text);
}

// ---- busy cursor ----------------------------------------------------------

void TMainForm::SetBusyCursor(int shape, int on)
{
    if (shape == crHourGlass) {
        if (on) {
            ++BusyDepth;
            ApplyScreenCursor(crHourGlass);
        } else {
            // An unbalanced release must not leave the depth below zero, or
            // the next hourglass would never come back off.
            if (BusyDepth > 0)
                --BusyDepth;
            if (BusyDepth <= 0)
                ApplyScreenCursor(crDefault);
        }
        return;
    }
    if (BusyDepth <= 0)
        ApplyScreenCursor(shape);
}

TBusyCursor::TBusyCursor(TMainForm* form) : form_(form)
{
    if (form_)
        form_->SetBusyCursor(crHourGlass, 1);
}

TBusyCursor::~TBusyCursor()
{
    if (form_)
        form_->SetBusyCursor(crHourGlass, 0);
}

TResampleAction::TResampleAction(TMainForm* form)
    : busy_(form), outerNotice_(ResampleLockWaitNotice), outerWaiter_(ResampleLockWaiter)
{
    QPointer<TMainForm> window(form);
    // Whoever listened before still hears, once the window shows the wait.
    ResampleLockWaitNotice = [window, outer = outerNotice_](const std::string& lockPath, int waitMs) {
        if (window)
            window->ShowResampleWait(lockPath, waitMs);
        if (outer)
            outer(lockPath, waitMs);
    };
    ResampleLockWaiter = [window, outer = outerWaiter_](const std::string& lockPath, int waitMs,
                                                        const TLockTry& take) {
        if (window)
            return window->WaitForResampleLock(lockPath, waitMs, take);
        if (outer)
            return outer(lockPath, waitMs, take);
        // No window to wait in: the try answers once.
        const int r = take();
        return r > 0 ? TLockWaitEnd::Taken : r < 0 ? TLockWaitEnd::Failed : TLockWaitEnd::TimedOut;
    };
}

TResampleAction::~TResampleAction()
{
    ResampleLockWaitNotice = outerNotice_;
    ResampleLockWaiter = outerWaiter_;
}

TLockWaitEnd TMainForm::WaitForResampleLock(const std::string& lockPath, int waitMs, const TLockTry& take)
{
    const auto seconds = [](int ms) { return std::to_string((std::max(ms, 0) + 999) / 1000); };
    QDialog dialog(this);
    dialog.setObjectName("ResampleWaitForm");
    dialog.setWindowTitle(Q(AppTitle));
    auto* text = new QLabel(Q("waiting up to " + seconds(waitMs) + " s for the resampling lock " + lockPath +
                              " : another program holds it"),
                            &dialog);
    text->setObjectName("txMsg");
    text->setWordWrap(true);
    auto* left = new QLabel(&dialog);
    left->setObjectName("txLeft");
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName("btnCancel");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(left);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    dialog.resize(std::max(dialog.sizeHint().width(), 480), dialog.sizeHint().height());

    // Escape, the window's close button and Cancel all give up the wait.
    TLockWaitEnd end = TLockWaitEnd::Cancelled;
    const auto start = std::chrono::steady_clock::now();
    QTimer tick;
    tick.setInterval(50);
    const auto finish = [&](TLockWaitEnd how) {
        tick.stop();
        end = how;
        dialog.accept();
    };
    const auto look = [&] {
        const int r = take();
        if (r != 0) {
            finish(r > 0 ? TLockWaitEnd::Taken : TLockWaitEnd::Failed);
            return;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (waited >= waitMs) {
            finish(TLockWaitEnd::TimedOut);
            return;
        }
        left->setText(Q("still " + seconds(waitMs - static_cast<int>(waited)) + " s at most"));
    };
    QObject::connect(&tick, &QTimer::timeout, &dialog, look);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] {
        tick.stop();
        dialog.reject();
    });
    left->setText(Q("still " + seconds(waitMs) + " s at most"));
    tick.start();
    // The window is not busy with this wait: Cancel must look clickable.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
    dialog.exec();
    tick.stop();
    if (busy && QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    return end;
}

// ---- list selections ------------------------------------------------------

void TMainForm::SelectNodes(QTreeWidget* tree, const std::vector<void*>& items)
{
    tree->setUpdatesEnabled(false);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        void* object = ItemPointerOf(*it);
        const bool wanted = object && std::find(items.begin(), items.end(), object) != items.end();
        (*it)->setSelected(wanted);
    }
    tree->setUpdatesEnabled(true);
    tree->viewport()->update();
}

bool TMainForm::ListKey(QTreeWidget* tree, const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && mods == Qt::NoModifier) {
        // The lists select whole rows, but their cells are what a command
        // acts on: the arrows move the focused cell along its row.
        const int rows = tree->topLevelItemCount();
        if (rows == 0)
            return true;
        const QModelIndex current = tree->currentIndex();
        const int row = current.isValid() ? current.row() : 0;
        int column = current.isValid() ? current.column() : 0;
        const int step = key->key() == Qt::Key_Right ? 1 : -1;
        for (int c = column + step; c >= 0 && c < tree->columnCount(); c += step)
            if (!tree->isColumnHidden(c) && tree->columnWidth(c) > 0) {
                column = c;
                break;
            }
        const QModelIndex next = tree->model()->index(row, column);
        tree->selectionModel()->setCurrentIndex(next, current.isValid() ? QItemSelectionModel::NoUpdate
                                                                        : QItemSelectionModel::ClearAndSelect |
                                                                              QItemSelectionModel::Rows);
        tree->scrollTo(next);
        return true;
    }
    return PopupKey(tree, key);
}

bool TMainForm::PopupKey(QAbstractItemView* view, const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Menu || mods != Qt::NoModifier) &&
        (key->key() != Qt::Key_F10 || mods != Qt::ShiftModifier))
        return false;
    // The Brisk edition's lists have no popup menu: the key does nothing.
    if (view->contextMenuPolicy() == Qt::CustomContextMenu) {
        const QRect cell = view->visualRect(view->currentIndex());
        emit view->customContextMenuRequested(cell.isValid() ? cell.center() : QPoint(4, 4));
    }
    return true;
}

void TMainForm::HideEditorKeepingFocus(QWidget* editor, QWidget* view)
{
    const bool focused = editor->hasFocus();
    editor->hide();
    if (focused)
        view->setFocus(Qt::OtherFocusReason);
}

void TMainForm::EditFocusedCell(QTreeWidget* tree, QTreeWidgetItem*& node, int& column, void (TMainForm::*click)(),
                                QComboBox* editor)
{
    QTreeWidgetItem* current = tree->currentItem();
    if (!current)
        return;
    node = current;
    column = tree->currentColumn();
    (this->*click)();
    if (!editor->isVisible())
        return;
    editor->setFocus(Qt::OtherFocusReason);
    editor->showPopup();
}

bool TMainForm::IsActivationKey(const QKeyEvent* key, bool withSpace)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier)
        return false;
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || (withSpace && key->key() == Qt::Key_Space);
}

int TMainForm::GetSelectedItems(QTreeWidget* tree, std::vector<void*>& items)
{
    items.clear();
    for (QTreeWidgetItemIterator it(tree, QTreeWidgetItemIterator::Selected); *it; ++it)
        items.push_back(ItemPointerOf(*it));
    return static_cast<int>(items.size());
}

// ---- status texts -----------------------------------------------------------

void TMainForm::SetStatusText(int panel, const UnicodeString& text)
{
    if (panel == 0) {
        StatusPanel0->setText(Q(text));
        FitStatusPanel0();
    } else if (panel == 1)
        StatusPanel1->setText(Q(text));
}

void TMainForm::ShowNotice(const UnicodeString& text)
{
    if (StatusBar->isHidden() || noticeBarShown_) {
        // The customer edition keeps its status bar hidden: it comes for the
        // notice only, whose line covers the bar's panels.
        noticeBarShown_ = true;
        StatusBar->show();
        StatusBar->showMessage(Q(text));
        return;
    }
    SetStatusText(0, text);
}

void TMainForm::ClearNotice()
{
    if (!noticeBarShown_)
        return;
    noticeBarShown_ = false;
    StatusBar->clearMessage();
    StatusBar->hide();
}

void TMainForm::ShowResampleWait(const std::string& lockPath, int waitMs)
{
    if (waitMs >= 0) {
        // A notice's bar now shows the wait, and goes with it.
        if (noticeBarShown_) {
            noticeBarShown_ = false;
            resampleWaitBarShown_ = true;
        }
        // The customer edition keeps its status bar hidden: it comes for
        // the wait only. The message covers the bar's panels meanwhile.
        if (StatusBar->isHidden()) {
            resampleWaitBarShown_ = true;
            StatusBar->show();
        }
        StatusBar->showMessage(QString::fromStdString("waiting up to " + std::to_string((waitMs + 999) / 1000) +
                                                      " s for the resampling lock " + lockPath +
                                                      " : another program holds it"));
        // The wait that follows blocks this thread: the text is painted now.
        if (layout())
            layout()->activate();
        StatusBar->repaint();
        return;
    }
    StatusBar->clearMessage();
    if (resampleWaitBarShown_)
        StatusBar->hide();
    resampleWaitBarShown_ = false;
}

UnicodeString TMainForm::StatusText(int panel) const
{
    if (panel == 0)
        return StatusPanel0->text().toStdString();
    if (panel == 1)
        return StatusPanel1->text().toStdString();
    return UnicodeString();
}
