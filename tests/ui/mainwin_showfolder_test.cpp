// Show in folder (Ctrl+L) against a session bus of the test's own: the
// desktop's file manager service selects the project file; without one the
// folder is opened; when that fails too, the status text says so.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QLabel>
#include <QObject>
#include <QProcess>
#include <QTreeWidget>
#include <QTest>
#include <QUrl>

#include "uitestkit.h"

using uitest::kBrisk;

// The file manager's interface as the desktop offers it, recording what it
// was asked to show.
class TFakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

namespace {

// An opener that records and answers as told.
class TAnsweringOpener : public IUrlOpener {
public:
    std::vector<std::string> opened;
    bool answer = true;
    bool OpenFile(const UnicodeString& path) override
    {
        opened.push_back(path);
        return answer;
    }
};

class ShowFolderTest : public uitest::WindowTest {
protected:
    QProcess bus;

    // A private session bus; every connection of this process goes there.
    bool StartBus()
    {
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address",
                                  "--address=unix:dir=" + QString::fromStdString(dir.str())});
        if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000))
            return false;
        const QByteArray address = bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return !address.isEmpty();
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        // The connections go while the bus thread runs, before the bus does.
        QDBusConnection::disconnectFromBus("file-manager");
        QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
        QCoreApplication::processEvents();
        bus.kill();
        bus.waitForFinished(30000);
    }
};

TEST_F(ShowFolderTest, TheFileManagerSelectsTheFileElseTheFolderOpensElseTheStatusSaysSo)
{
    ASSERT_TRUE(StartBus()) << "dbus-daemon (package dbus-daemon) did not start";
    TMainForm* f = OpenShown(kBrisk);
    auto urls = std::make_shared<TAnsweringOpener>();
    UiSeams().Urls = urls;
    testutil::WriteText(dir / "door.kl63", "x");
    Project.FilePath = (dir / "door.kl63").string();
    const std::string folder = dir.str() + "/";
    const QString uri = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(Project.FilePath)).toEncoded());

    // The service lives on a connection of its own, as another program's would.
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    ASSERT_TRUE(service.isConnected()) << qgetenv("DBUS_SESSION_BUS_ADDRESS").toStdString() << " "
                                       << service.lastError().message().toStdString();
    TFakeFileManager manager;
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));

    struct Case {
        const char* what;
        bool service;
        bool opens;
        QStringList shown;
        std::vector<std::string> opened;
        bool status;
    };
    const Case cases[] = {
        {"a file manager", true, true, {uri}, {}, false},
        {"none: the folder", false, true, {}, {folder}, false},
        {"nothing works", false, false, {}, {folder}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.service)
            ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
        else
            service.unregisterService("org.freedesktop.FileManager1");
        manager.shown.clear();
        urls->opened.clear();
        urls->answer = c.opens;
        f->SetStatusText(0, UnicodeString());
        QApplication::setActiveWindow(f);
        QTest::keyClick(static_cast<QWidget*>(f->VtSection), Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty() || !urls->opened.empty(); }, 30000));
        QTest::qWait(50);
        EXPECT_EQ(manager.shown, c.shown);
        EXPECT_EQ(urls->opened, c.opened);
        EXPECT_EQ(f->StatusText(0).find("no file manager answered") != std::string::npos, c.status) << f->StatusText(0);
    }
}

} // namespace

#include "mainwin_showfolder_test.moc"
