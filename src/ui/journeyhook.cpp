#include "ui/journeyhook.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/awproject.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace {

// A command that cannot be carried out as asked; its text is the reply.
struct TRefused {
    QString text;
};

QString Plain(QString text)
{
    return text.remove('&').trimmed();
}

bool Usable(const QWidget* w)
{
    return w && w->isVisible() && w->isEnabled();
}

// Lets the program's own events run for up to `ms`, until `done` holds. Used
// only to wait for what a click opens (a popup, a submenu), never as a result.
template <class F>
bool WaitFor(F done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QWidget* FirstNamed(const QList<QWidget*>& candidates, const QString& name)
{
    QWidget* hidden = nullptr;
    for (QWidget* w : candidates) {
        if (w->objectName() != name)
            continue;
        if (w->isVisible())
            return w;
        if (!hidden)
            hidden = w;
    }
    return hidden;
}

// Where the window system hands a key the user presses: a widget that grabs
// the keyboard, else an open popup (a menu, a list that dropped down) or the
// part of it that has the focus, else the focused widget.
QWidget* KeyboardReceiver()
{
    if (QWidget* grabber = QWidget::keyboardGrabber())
        return grabber;
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

QWidget* FindWidget(QWidget* main, const QString& spec)
{
    const QStringList parts = spec.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        throw TRefused{"no widget named"};
    QWidget* w = nullptr;
    const QString& first = parts.front();
    if (first == "@modal")
        w = QApplication::activeModalWidget();
    else if (first == "@popup")
        w = QApplication::activePopupWidget();
    else if (first == "@focus")
        w = QApplication::focusWidget();
    else if (first == "@keys")
        w = KeyboardReceiver();
    else if (first == "@main")
        w = main;
    else
        w = FirstNamed(QApplication::allWidgets(), first);
    if (!w)
        throw TRefused{"no widget " + first};
    for (int i = 1; i < parts.size(); ++i) {
        QWidget* child = FirstNamed(w->findChildren<QWidget*>(parts[i]), parts[i]);
        if (!child)
            throw TRefused{"no widget " + parts[i] + " in " + parts.mid(0, i).join('/')};
        w = child;
    }
    return w;
}

QWidget* FindUsable(QWidget* main, const QString& spec)
{
    QWidget* w = FindWidget(main, spec);
    if (!w->isVisible())
        throw TRefused{spec + " is not visible"};
    if (!w->isEnabled())
        throw TRefused{spec + " is disabled"};
    return w;
}

// While a modal window runs, the window system hands the user's mouse and
// keys only to that window and the windows it owns (its children and
// transients); a window it blocks refuses the input here as it would refuse
// the user's.
void RefuseIfBlocked(const QWidget* w, const QString& spec)
{
    // An open popup (a menu, a completer's list) takes the input whatever
    // window is modal.
    if (QApplication::activePopupWidget() && w->window() == QApplication::activePopupWidget())
        return;
    QWindow* modal = QGuiApplication::modalWindow();
    QWindow* window = w->window()->windowHandle();
    if (!modal || !window)
        return;
    for (QWindow* x = window; x; x = x->transientParent() ? x->transientParent() : x->parent())
        if (x == modal)
            return;
    throw TRefused{spec + " is blocked by the modal window " + modal->objectName()};
}

QWidget* FindReachable(QWidget* main, const QString& spec)
{
    QWidget* w = FindUsable(main, spec);
    RefuseIfBlocked(w, spec);
    return w;
}

QModelIndex IndexOf(QAbstractItemView* view, const QString& row, int column)
{
    QModelIndex index;
    for (const QString& part : row.split('.')) {
        bool ok = false;
        const int r = part.toInt(&ok);
        index = view->model()->index(r, 0, index);
        if (!ok || !index.isValid())
            throw TRefused{"no row " + row};
    }
    index = index.siblingAtColumn(column);
    if (!index.isValid())
        throw TRefused{"no column " + QString::number(column)};
    return index;
}

QString WidgetText(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* s = qobject_cast<QSpinBox*>(w))
        return QString::number(s->value());
    if (auto* bar = qobject_cast<QStatusBar*>(w))
        return bar->currentMessage();
    return w->windowTitle();
}

QAction* FindAction(const QList<QAction*>& actions, const QString& name)
{
    for (QAction* a : actions)
        if (!a->isSeparator() && (Plain(a->text()) == name || a->objectName() == name))
            return a;
    return nullptr;
}

class TJourneyHook : public QObject {
public:
    // folderFd: the command folder, opened; the hook closes it.
    TJourneyHook(QWidget* main, int folderFd) : QObject(main), main_(main), folderFd_(folderFd) { Schedule(); }
    ~TJourneyHook() override { ::close(folderFd_); }
    TJourneyHook(const TJourneyHook&) = delete;
    TJourneyHook& operator=(const TJourneyHook&) = delete;

private:
    // A command file of the folder; empty when there is none (yet). Never
    // through a link, never waiting on anything but a plain file.
    QByteArray ReadCommand(const QString& name) const
    {
        const int fd = ::openat(folderFd_, name.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return QByteArray();
        QByteArray bytes;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char block[4096];
            ssize_t n = 0;
            while (bytes.size() < kMaxCommandBytes && (n = ::read(fd, block, sizeof block)) > 0)
                bytes.append(block, static_cast<int>(n));
        }
        ::close(fd);
        return bytes;
    }

    // Writes a new file of the folder, complete when it appears: written
    // under a name of its own, made exclusively and never through a link,
    // then linked to its name, which it never replaces.
    bool WriteNew(const QString& name, const QByteArray& bytes)
    {
        const QByteArray target = name.toLocal8Bit();
        const QByteArray part = target + ".part-" + QByteArray::number(static_cast<qint64>(::getpid())) + "-" +
                                QByteArray::number(++parts_);
        const int fd = ::openat(folderFd_, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = true;
        for (qsizetype done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (!(n < 0 && errno == EINTR))
                ok = false;
        }
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::linkat(folderFd_, part.constData(), folderFd_, target.constData(), 0) == 0;
        ::unlinkat(folderFd_, part.constData(), 0);
        return ok;
    }

    static constexpr qsizetype kMaxCommandBytes = 1 << 20;

    // One poll at a time, scheduled before a command runs: a command that
    // opens a modal dialog runs that dialog's loop, and the next poll then
    // comes from inside it.
    void Schedule() { QTimer::singleShot(20, this, [this] { Poll(); }); }

    void Poll()
    {
        Schedule();
        const QByteArray command = ReadCommand(QString("cmd-%1.txt").arg(next_));
        if (command.isEmpty())
            return;
        const QString line = QString::fromUtf8(command).trimmed();
        const int number = next_++;
        QStringList reply;
        bool ok = true;
        try {
            reply = Run(line.split('\t'));
        } catch (const TRefused& refused) {
            ok = false;
            reply = QStringList{refused.text};
        }
        WriteNew(QString("reply-%1.txt").arg(number), ((ok ? "ok\n" : "error\n") + reply.join('\n') + '\n').toUtf8());
    }

    static void NeedArgs(const QStringList& args, int count)
    {
        if (args.size() < count + 1)
            throw TRefused{args.front() + ": needs " + QString::number(count) + " arguments"};
    }

    QStringList Run(const QStringList& args)
    {
        const QString& verb = args.front();
        if (verb == "click" || verb == "dblclick") {
            NeedArgs(args, 1);
            QWidget* w = FindReachable(main_, args[1]);
            // A check box takes a click on its box or text only, and it may
            // be wider than both: the user clicks its box.
            QPoint at = w->rect().center();
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                at = QPoint(w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) / 2 + 1, w->height() / 2);
            if (verb == "click")
                QTest::mouseClick(w, Qt::LeftButton, {}, at);
            else
                QTest::mouseDClick(w, Qt::LeftButton, {}, at);
            return {};
        }
        if (verb == "clickitem" || verb == "dblclickitem") {
            NeedArgs(args, 3);
            auto* view = qobject_cast<QAbstractItemView*>(FindReachable(main_, args[1]));
            if (!view)
                throw TRefused{args[1] + " is not a list"};
            const QModelIndex index = IndexOf(view, args[2], args[3].toInt());
            view->scrollTo(index);
            const QPoint at = view->visualRect(index).center();
            if (verb == "clickitem") {
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            } else {
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            }
            return {};
        }
        if (verb == "context") {
            NeedArgs(args, 3);
            auto* view = qobject_cast<QAbstractItemView*>(FindReachable(main_, args[1]));
            if (!view)
                throw TRefused{args[1] + " is not a list"};
            const QModelIndex index = IndexOf(view, args[2], args[3].toInt());
            view->scrollTo(index);
            const QPoint at = view->visualRect(index).center();
            // A right click: the press, then the menu request the window
            // system sends with it.
            QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
            QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(view->viewport(), &request);
            return {};
        }
        if (verb == "popupitem") {
            NeedArgs(args, 1);
            QPointer<QMenu> menu;
            if (!WaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }))
                throw TRefused{"no popup menu open"};
            QAction* item = FindAction(menu->actions(), args[1]);
            if (!item || !item->isVisible())
                throw TRefused{"no item " + args[1] + " in the popup menu"};
            if (!item->isEnabled())
                throw TRefused{"item " + args[1] + " is disabled"};
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return {};
        }
        if (verb == "dblclickempty") {
            NeedArgs(args, 1);
            auto* view = qobject_cast<QAbstractItemView*>(FindReachable(main_, args[1]));
            if (!view)
                throw TRefused{args[1] + " is not a list"};
            const QPoint at(view->viewport()->width() / 2, view->viewport()->height() - 4);
            if (view->indexAt(at).isValid())
                throw TRefused{args[1] + " has no empty space left"};
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            return {};
        }
        if (verb == "key") {
            NeedArgs(args, 2);
            QWidget* w = FindReachable(main_, args[1]);
            const QKeySequence sequence = QKeySequence::fromString(args[2]);
            if (sequence.isEmpty())
                throw TRefused{"unknown key " + args[2]};
            QTest::keyClick(w, sequence[0].key(), sequence[0].keyboardModifiers());
            return {};
        }
        if (verb == "type") {
            NeedArgs(args, 2);
            QTest::keyClicks(FindReachable(main_, args[1]), args[2]);
            return {};
        }
        if (verb == "combo")
            return Combo(args);
        if (verb == "menu")
            return Menu(args);
        if (verb == "button") {
            NeedArgs(args, 2);
            QWidget* scope = FindReachable(main_, args[1]);
            for (QAbstractButton* b : scope->findChildren<QAbstractButton*>())
                if (Plain(b->text()) == args[2] && Usable(b)) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return {};
                }
            throw TRefused{"no button " + args[2] + " in " + args[1]};
        }
        if (verb == "tab") {
            NeedArgs(args, 2);
            auto* tabs = qobject_cast<QTabWidget*>(FindReachable(main_, args[1]));
            if (!tabs)
                throw TRefused{args[1] + " has no tabs"};
            QTabBar* bar = tabs->tabBar();
            for (int i = 0; i < bar->count(); ++i)
                if (Plain(bar->tabText(i)) == args[2]) {
                    if (!Usable(bar) || !bar->isTabVisible(i) || !bar->isTabEnabled(i))
                        throw TRefused{"tab " + args[2] + " cannot be chosen"};
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                    return {};
                }
            throw TRefused{"no tab " + args[2] + " in " + args[1]};
        }
        if (verb == "get") {
            NeedArgs(args, 1);
            QWidget* w = FindWidget(main_, args[1]);
            QStringList out{"class=" + QString(w->metaObject()->className()), "name=" + w->objectName(),
                            "visible=" + QString::number(w->isVisible()),
                            "enabled=" + QString::number(w->isEnabled()), "text=" + WidgetText(w)};
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                out << "checked=" + QString::number(b->isChecked());
            if (auto* c = qobject_cast<QComboBox*>(w)) {
                QStringList items;
                for (int i = 0; i < c->count(); ++i)
                    items << c->itemText(i);
                out << "items=" + items.join('|') << "index=" + QString::number(c->currentIndex());
            }
            return out;
        }
        if (verb == "tree") {
            NeedArgs(args, 1);
            auto* view = qobject_cast<QAbstractItemView*>(FindWidget(main_, args[1]));
            if (!view)
                throw TRefused{args[1] + " is not a list"};
            QStringList out;
            Rows(view, QModelIndex(), QString(), out);
            return out;
        }
        if (verb == "windows")
            return Windows();
        if (verb == "activate") {
            // What a window manager does for a window that appears; the
            // test's virtual display has none.
            main_->raise();
            main_->activateWindow();
            if (!WaitFor([&] { return QApplication::activeWindow() == main_; }))
                throw TRefused{"the main window did not become active"};
            return {};
        }
        if (verb == "model")
            return Model();
        if (verb == "shot") {
            NeedArgs(args, 1);
            return Shot(args[1]);
        }
        if (verb == "resize") {
            // As the window manager would: the window takes the size, or
            // the nearest it allows.
            NeedArgs(args, 3);
            QWidget* w = FindWidget(main_, args[1]);
            if (!w->isWindow())
                throw TRefused{args[1] + " is not a window"};
            w->resize(args[2].toInt(), args[3].toInt());
            QTest::qWait(100);
            return {"size=" + QString::number(w->width()) + "x" + QString::number(w->height())};
        }
        if (verb == "close") {
            if (main_)
                main_->close();
            return {};
        }
        throw TRefused{"unknown command " + verb};
    }

    QStringList Combo(const QStringList& args)
    {
        NeedArgs(args, 2);
        auto* combo = qobject_cast<QComboBox*>(FindReachable(main_, args[1]));
        if (!combo)
            throw TRefused{args[1] + " is not a combo box"};
        int item = -1;
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
            if (item < 0 && combo->itemText(i).trimmed() == args[2])
                item = i;
        }
        if (item < 0)
            throw TRefused{"no item " + args[2] + " in " + args[1] + ": " + items.join('|')};
        QPointer<QAbstractItemView> view = combo->view();
        QTest::mouseClick(combo, Qt::LeftButton);
        if (!WaitFor([&] { return view && view->isVisible(); }))
            throw TRefused{args[1] + " did not open"};
        // In the open list the user's keys move to the item and take it; a
        // click there could land before the list has settled where it shows.
        const QModelIndex index = view->model()->index(item, combo->modelColumn(), combo->rootModelIndex());
        for (int row = view->currentIndex().row(); row < item; ++row)
            QTest::keyClick(view, Qt::Key_Down);
        for (int row = view->currentIndex().row(); row > item; --row)
            QTest::keyClick(view, Qt::Key_Up);
        if (view->currentIndex() != index)
            throw TRefused{"the keys did not reach " + args[2] + " in " + args[1]};
        QTest::keyClick(view, Qt::Key_Return);
        QPointer<QComboBox> chosen = combo;
        if (!WaitFor([&] { return !chosen || (chosen->currentIndex() == item && !view->isVisible()); }, 5000))
            throw TRefused{"the click did not choose " + args[2] + " in " + args[1] + " (it shows " +
                           (chosen ? chosen->currentText() : QString()) + ")"};
        return {};
    }

    QStringList Menu(const QStringList& args)
    {
        NeedArgs(args, 1);
        try {
            OpenMenuPath(args.mid(1));
        } catch (const TRefused&) {
            // A menu left open would take every later input.
            for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) {
                QApplication::activePopupWidget()->close();
                QTest::qWait(20);
            }
            throw;
        }
        return {};
    }

    // Clicks through the menu bar: the first text names a menu of the bar,
    // each further one an item of the menu opened before.
    void OpenMenuPath(const QStringList& path)
    {
        auto* window = qobject_cast<QMainWindow*>(main_.data());
        QMenuBar* bar = window ? window->menuBar() : nullptr;
        if (!Usable(bar))
            throw TRefused{"no menu bar"};
        RefuseIfBlocked(bar, "the menu bar");
        QAction* action = FindAction(bar->actions(), path.front());
        if (!action || !action->menu() || !action->isVisible() || !action->isEnabled())
            throw TRefused{"no usable menu " + path.front()};
        QPointer<QMenu> menu = action->menu();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
        for (int i = 1; i < path.size(); ++i) {
            if (!WaitFor([&] { return menu && menu->isVisible(); }))
                throw TRefused{"menu " + path.mid(0, i).join(" > ") + " did not open"};
            QAction* item = FindAction(menu->actions(), path[i]);
            if (!item || !item->isVisible())
                throw TRefused{"no item " + path[i] + " in " + path.mid(0, i).join(" > ")};
            if (!item->isEnabled())
                throw TRefused{"item " + path[i] + " is disabled"};
            QMenu* from = menu;
            menu = item->menu();
            QTest::mouseClick(from, Qt::LeftButton, {}, from->actionGeometry(item).center());
        }
    }

    static void Rows(QAbstractItemView* view, const QModelIndex& parent, const QString& indent, QStringList& out)
    {
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(parent); ++c)
                cells << model->index(r, c, parent).data().toString();
            const QModelIndex first = model->index(r, 0, parent);
            const bool selected = view->selectionModel() && view->selectionModel()->isSelected(first);
            out << indent + (selected ? "*" : "") + cells.join('\t');
            Rows(view, first, indent + "  ", out);
        }
    }

    QStringList Windows() const
    {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowType() == Qt::ToolTip)
                continue;
            out << QString("window\t%1\t%2\t%3").arg(w->metaObject()->className(), w->objectName(), w->windowTitle());
            if (auto* box = qobject_cast<QMessageBox*>(w))
                out << "message\t" + box->text();
        }
        if (QWidget* modal = QApplication::activeModalWidget())
            out << QString("modal\t%1\t%2\t%3").arg(modal->metaObject()->className(), modal->objectName(),
                                                    modal->windowTitle());
        if (QWidget* popup = QApplication::activePopupWidget())
            out << QString("popup\t%1\t%2").arg(popup->metaObject()->className(), popup->objectName());
        return out;
    }

    static QStringList Model()
    {
        QStringList out;
        out << QString("playmode\t%1").arg(PlayMode);
        out << "part\t" + QString::fromStdString(Project.PartNo);
        out << "body\t" + QString::fromStdString(Project.Body);
        out << QString("io\t%1").arg(Project.IoCount);
        out << QString("flash\t%1").arg(Project.FlashSize);
        out << "file\t" + QString::fromStdString(Project.FilePath);
        out << QString("checksum\t%1").arg(Project.RomChecksum);
        for (int i = 0; i < SectTab.GetCount(); ++i) {
            const TSect* s = SectTab.GetSection(i);
            out << QString("section\t%1\tcodec=%2\trate=%3\tlocation=%4\tmute=%5\tsize=%6\tsource=%7")
                       .arg(i)
                       .arg(QString::fromStdString(GetCodecName(s->Codec)))
                       .arg(s->PlayRate)
                       .arg(s->Location)
                       .arg(s->MuteMs)
                       .arg(s->Size)
                       .arg(QString::fromStdString(s->SourcePath));
        }
        for (int t = 0; t < TriggerTab.GetCount(); ++t) {
            TTrigger* trigger = TriggerTab.Triggers[t].get();
            out << QString("trigger\t%1\t%2\tgroups=%3")
                       .arg(t)
                       .arg(QString::fromStdString(trigger->DisplayName))
                       .arg(trigger->GetGroupCount());
            for (int g = 0; g < trigger->GetGroupCount(); ++g) {
                TGroupQ7* group = trigger->Groups[g].get();
                out << QString("group\t%1.%2\tnumber=%3\tsteps=%4\trepeat=%5\tedge=%6\thold=%7\tretrigger=%8")
                           .arg(t)
                           .arg(g)
                           .arg(group->SwIdx)
                           .arg(group->GetStepCount())
                           .arg(group->bRepeat)
                           .arg(group->GetEdge())
                           .arg(group->GetHold())
                           .arg(group->GetReTG());
                for (int s = 0; s < group->GetStepCount(); ++s) {
                    const TStep* step = group->Steps[s].get();
                    out << QString("step\t%1.%2.%3\tsection=%4\toe=%5")
                               .arg(t)
                               .arg(g)
                               .arg(s)
                               .arg(step->Section ? SectTab.IndexOf(step->Section) : -1)
                               .arg(step->OE, 0, 16);
                }
            }
        }
        if (CurrentCoder) {
            const TQxOptions& o = CurrentCoder->Options;
            out << QString("options\tdebounce=%1\tvolume=%2\tdefault=%3\twarp=%4\tpop=%5\tpoploop=%6\tsbtloop=%7\t"
                           "extamp=%8\tlvr=%9")
                       .arg(o.DebounceTime)
                       .arg(o.VolLevels)
                       .arg(o.VolDefault)
                       .arg(o.VolWarp)
                       .arg(o.Pop)
                       .arg(o.PopLoop)
                       .arg(o.SbtLoop)
                       .arg(o.ExtAmp)
                       .arg(QString::fromStdString(o.Lvr));
        }
        return out;
    }

    QStringList Shot(const QString& name)
    {
        if (name.contains('/') || name.startsWith('.') || !name.endsWith(".png"))
            throw TRefused{"a picture is a plain file name ending in .png"};
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            throw TRefused{"no screen"};
        // The part of the screen that the program's windows cover.
        QRect area;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() != Qt::ToolTip)
                area |= w->frameGeometry();
        area &= screen->geometry();
        if (area.isEmpty())
            throw TRefused{"no window shows"};
        const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        QByteArray png;
        QBuffer buffer(&png);
        if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG") ||
            !WriteNew(name, png))
            throw TRefused{"the picture could not be saved"};
        return {};
    }

    QPointer<QWidget> main_;
    int folderFd_ = -1;
    int next_ = 1;
    unsigned parts_ = 0;
};

// Why the folder may not take commands: another user must not be able to
// put commands or links in it. Empty when it is the user's own and only the
// user may write in it.
QString FolderProblem(int fd, const QString& folder)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (st.st_uid != ::geteuid())
        return folder + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder + " may be written by other users";
    return QString();
}

} // namespace

void InstallJourneyHook(QWidget* mainWindow)
{
    const char* folder = std::getenv("KL63_JOURNEY");
    if (!folder || !*folder || !mainWindow)
        return;
    const QFileInfo info(QString::fromLocal8Bit(folder));
    if (!info.isDir())
        return;
    // The folder as it finally is, opened once: what is checked is what is used.
    const QString path = info.canonicalFilePath();
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    const QString problem = FolderProblem(fd, path);
    if (!problem.isEmpty()) {
        ::close(fd);
        std::fprintf(stderr, "KL63_JOURNEY refused: %s\n", problem.toLocal8Bit().constData());
        return;
    }
    new TJourneyHook(mainWindow, fd);
}
