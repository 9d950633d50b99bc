// The Writer page, driven through the window's handlers: the writer search
// against our simulated bridge library (loaded from a private program folder
// as the program loads it), the named mutex around it, the ROM path and its
// checksum, the download through our stand-in writer program into the
// simulated writer's flash file, and the hand-off to the second writer
// program, whose recorded arguments show what it was given.
#include "uitestkit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/regsettings.h"
#include "platform/namedmutex.h"
#include "platform/process.h"
#include "ui/uievents.h"
#include "ui/usbnotify.h"
#include "writer/interface_base.h"
#include "writer/progressdialog.h"
#include "writer/usbxdevice.h"
#include "writer/writerlock.h"

namespace fs = std::filesystem;
using namespace uitest;

namespace {

// ---- pure texts -------------------------------------------------------------

TEST(WriterHandOff, CommandTextWithAndWithoutFlashAndWithoutRom)
{
    struct Case {
        const char* part;
        int flash;
        const char* rom;
        const char* text;
    } cases[] = {
        {"Q7TR41K", 16, "/p/a.rom",
         "/mode:advanced /target:Q7TR41F  /rom:\"/p/a.rom\" /flash:\"/p/a.flash\" /eraseflash "},
        {"Q7TR4HK", 32, "/p q/b.x.rom",
         "/mode:advanced /target:Q7TR4HF  /rom:\"/p q/b.x.rom\" /flash:\"/p q/b.x.flash\" /eraseflash "},
        {"Q7TR41K", 0, "/p/a.rom", "/mode:otp /target:Q7TR41K /rom:\"/p/a.rom\" /eraseflash "},
        {"Q7TR41K", 16, "", ""},
        {"Q7TR41K", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TMainForm::WriterHandOffText(c.part, c.flash, c.rom), c.text);
    }
}

TEST(WriterNotification, OnlyVendorSpecificInterfacesCanBeTheBridge)
{
    struct Case {
        const char* interfaceClass;
        bool bridge;
    } cases[] = {
        {"255/0/0", true}, {"255/255/255", true}, {"3/1/1", false},  // a keyboard
        {"8/6/80", false}, {"9/0/0", false},       {"", false}, {"2550/0/0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWriterBridgeInterface(c.interfaceClass), c.bridge) << c.interfaceClass;
}

TEST(WriterRomChecksum, SumsRegularFilesAndRefusesDevicesPipesAndHugeFiles)
{
    testutil::TempDir dir;
    // 0xFF twice and 0x1FFFC over 0x200 bytes of 0xFF: 0x1FE + 0x1FE00 = 0x1FFFE.
    std::vector<uint8_t> bytes(0x200, 0xFF);
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
    testutil::WriteBytes(dir / "a.rom", bytes);
    testutil::WriteBytes(dir / "empty.rom", {});
    testutil::WriteBytes(dir / "small.rom", {0x01, 0x02, 0xFE});
    ASSERT_EQ(::mkfifo((dir / "pipe.rom").c_str(), 0600), 0);
    {
        // Sparse, so it costs no disk: one byte past the limit.
        const int fd = ::open((dir / "huge.rom").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, TMainForm::kRomChecksumLimit + 1), 0);
        ::close(fd);
    }
    struct Case {
        std::string path;
        const char* text;
    } cases[] = {
        {(dir / "a.rom").string(), "FFFE"}, {(dir / "small.rom").string(), "0101"},
        {(dir / "empty.rom").string(), "0000"}, {(dir / "pipe.rom").string(), "?"},
        {"/dev/zero", "?"},                     {(dir / "huge.rom").string(), "?"},
        {(dir / "missing.rom").string(), "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TMainForm::RomChecksumText(c.path), c.text);
    }
}

// ---- the window with the simulated writer ----------------------------------

using SimResetFn = void (*)();
using SimAddDeviceFn = int (*)(const char*, const char*);
using SimConfigureFn = int (*)(int, const char*, int, int);
using SimSetFaultFn = int (*)(const char*, int);
using SimGetLogFn = uint32_t (*)(char*, uint32_t);
using SimClearLogFn = void (*)();

struct TSimWriter {
    std::string fwName;
    int idCode;
    int flashCode;
};

class WriterPageTest : public WindowTest {
protected:
    testutil::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.str().c_str()};
    testutil::ScopedEnv devices{"KL63_SIUSB_DEVICES", (dir / "devices.txt").c_str()};
    testutil::ScopedEnv ferrowArgs{"KL63_FERROW_ARGS_FILE", (dir / "ferrow-args.txt").c_str()};
    testutil::ScopedEnv corvexArgs{"KL63_CORVEXWRITER_ARGS_FILE", (dir / "corvex-args.txt").c_str()};
    testutil::ScopedEnv knobs{"KL63_FERROW_TEST", nullptr};

    void SetUp() override
    {
        fs::create_directories(dir / "Writer");
        fs::create_directories(dir / "p");
        for (const char* name : {"Ferrow", "CorvexWriterV5", "SiUSBXp_v3500.so", "SiUSBXp_v31200_x86.so"})
            fs::copy_file(testutil::AppDir() / "Writer" / name, dir / "Writer" / name);
        WriteDevices("corvex_v2_0001 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13 | " + (dir / "flash.bin").string() + "\n");
    }

    void TearDown() override
    {
        UsbX.Unload();
        WindowTest::TearDown();
    }

    void WriteDevices(const std::string& text) { testutil::WriteText(dir / "devices.txt", text); }

    // The window of the edition, shown (its first search runs then) without
    // the pause before the device is opened.
    TMainForm* ShowWindow(const std::string& exe = kCustomer)
    {
        TMainForm* form = Open(exe);
        form->WriterSettleMs = 0;
        form->show();
        QCoreApplication::processEvents();
        return form;
    }

    // A function of the simulated library the transport has loaded.
    template <typename F>
    F Sim(const char* name)
    {
        void* handle = ::dlopen(UsbxDllPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << UsbxDllPath;
        if (!handle)
            return nullptr;
        void* fn = ::dlsym(handle, name);
        ::dlclose(handle);
        return reinterpret_cast<F>(fn);
    }

    void UseWriters(const std::vector<TSimWriter>& writers)
    {
        Sim<SimResetFn>("SIM_Reset")();
        for (const TSimWriter& w : writers) {
            const int index = Sim<SimAddDeviceFn>("SIM_AddDevice")("corvex_v2_0001", "Corvex Device");
            Sim<SimConfigureFn>("SIM_ConfigureDevice")(index, w.fwName.c_str(), w.idCode, w.flashCode);
        }
    }

    std::string SimLog()
    {
        std::string text(Sim<SimGetLogFn>("SIM_GetLog")(nullptr, 0) + 1, '\0');
        Sim<SimGetLogFn>("SIM_GetLog")(text.data(), static_cast<uint32_t>(text.size()));
        text.resize(text.size() - 1);
        return text;
    }

    // The search as a device event starts it: a posted rescan, run by the loop.
    void Rescan(TMainForm* form)
    {
        PostUiMessage(form, UM_WRITER_RESCAN);
        QCoreApplication::processEvents();
    }

    bool MutexIsFree()
    {
        platform::TNamedMutex probe(kWriterSearchMutexName);
        return probe.TryAcquire();
    }
};

// The writer's name and version are shown whole in the status panel, at the
// least size the window allows and larger.
TEST_F(WriterPageTest, TheWriterStatusIsShownWholeFromTheLeastSizeUp)
{
    TMainForm* form = ShowWindow(kBrisk);
    ASSERT_EQ(form->StatusText(0), "Ferrow  V 6.0.3.2");
    for (const QSize size : {QSize(0, 0), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        for (int pass = 0; pass < 2; ++pass) {
            form->resize(size);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        if (size.isNull()) {
            EXPECT_EQ(form->size(), form->minimumSize());
        }
        QLabel* panel = form->StatusPanel0;
        const QFontMetrics fm(panel->font());
        EXPECT_GE(panel->contentsRect().width(), fm.horizontalAdvance("Ferrow  V 6.0.3.2"));
        const QRect onBar(panel->mapTo(form->StatusBar, QPoint(0, 0)), panel->size());
        EXPECT_TRUE(form->StatusBar->rect().contains(onBar));
        const QRect usage(form->Progress_RomUsage->mapTo(form, QPoint(0, 0)), form->Progress_RomUsage->size());
        EXPECT_TRUE(form->rect().contains(usage)) << usage.right() << " in " << form->width();
        // The usage bar beside it keeps room for its own text.
        EXPECT_GE(form->Progress_RomUsage->width(), QFontMetrics(form->Progress_RomUsage->font()).horizontalAdvance("100 %"));
    }
}

TEST_F(WriterPageTest, FirstSearchAtShowFindsTheWriterAndShowsIt)
{
    TMainForm* form = ShowWindow();
    EXPECT_TRUE(UsbX.Initialised);
    EXPECT_TRUE(Global.WriterFound);
    EXPECT_EQ(form->StatusText(0), "Ferrow  V 6.0.3.2");
    EXPECT_EQ(form->StatusText(1), "8M");
    EXPECT_EQ(Global.WriterFlashBytes, 1048576);
    EXPECT_TRUE(form->edRomPath->isEnabled());
    EXPECT_FALSE(form->Panel_RomInfo->isHidden());
    // No ROM file named yet: nothing to download.
    EXPECT_FALSE(form->btnDownload->isEnabled());
    EXPECT_EQ(UsbxHandle, UsbxClosedHandle());
    // Opened, asked, and the session ended (0x0E) before the device was closed.
    const std::string log = SimLog();
    EXPECT_NE(log.find("W A1 "), std::string::npos) << log;
    EXPECT_NE(log.find("W A6 AB 00 00 00 00 03 00 01 "), std::string::npos) << log;
    EXPECT_NE(log.find("W 0E "), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "C\n") << log;
    EXPECT_TRUE(MutexIsFree());
    EXPECT_TRUE(sink->boxes.empty());
}

// The pause before the device is opened waits on a timer: the window is
// painted and answers input meanwhile, and device events that arrive during
// the pause end in one search. The pause is far longer than the test, so no
// part of it ends by itself on a busy machine; the test ends it by making the
// timer due.
TEST_F(WriterPageTest, SettlePauseWaitsWithoutBlockingAndABurstSearchesOnce)
{
    TMainForm* form = Open(kCustomer);
    form->WriterSettleMs = 10 * 60 * 1000;
    form->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(UsbX.Initialised);
    EXPECT_FALSE(Global.WriterFound);
    EXPECT_FALSE(form->edRomPath->isEnabled());
    EXPECT_EQ(SimLog().find("O\n"), std::string::npos) << "opened before the pause ended";
    ASSERT_NE(form->WriterSettleTimer, nullptr);
    EXPECT_TRUE(form->WriterSettleTimer->isActive()) << "the pause is no timer";

    Sim<SimClearLogFn>("SIM_ClearLog")();
    for (int i = 0; i < 3; ++i) {
        PostUiMessage(form, UM_WRITER_RESCAN);
        QCoreApplication::processEvents();
        QTest::qWait(40);
    }
    EXPECT_FALSE(Global.WriterFound);
    EXPECT_EQ(SimLog().find("O\n"), std::string::npos) << "a device event searched before the pause ended";
    // The pause ends now.
    form->WriterSettleTimer->start(0);
    EXPECT_TRUE(QTest::qWaitFor([] { return Global.WriterFound; }, 30000));
    QCoreApplication::processEvents();
    const std::string log = SimLog();
    size_t opens = 0;
    for (size_t at = log.find("O\n"); at != std::string::npos; at = log.find("O\n", at + 1))
        ++opens;
    EXPECT_EQ(opens, 1u) << log;
    EXPECT_FALSE(form->WriterSettleTimer->isActive()) << "another search is still to come";
    EXPECT_TRUE(form->edRomPath->isEnabled());
    EXPECT_TRUE(MutexIsFree());
}

// Closing the window during the pause cancels the search. The pause is far
// longer than the test, so it cannot end before the window closes.
TEST_F(WriterPageTest, ClosingDuringTheSettlePauseSearchesNoMore)
{
    TMainForm* form = Open(kCustomer);
    form->WriterSettleMs = 10 * 60 * 1000;
    form->show();
    QCoreApplication::processEvents();
    ASSERT_NE(form->WriterSettleTimer, nullptr);
    ASSERT_TRUE(form->WriterSettleTimer->isActive());
    Sim<SimClearLogFn>("SIM_ClearLog")();
    form->close();
    EXPECT_FALSE(form->WriterSettleTimer->isActive()) << "the search is still to come";
    QCoreApplication::processEvents();
    EXPECT_FALSE(Global.WriterFound);
    EXPECT_EQ(SimLog(), "");
}

TEST_F(WriterPageTest, SearchOutcomesByWriter)
{
    TMainForm* form = ShowWindow();
    struct Case {
        const char* what;
        std::vector<TSimWriter> writers;
        const char* fault;
        int faultValue;
        bool found;
        const char* panel0;
        const char* panel1;
        const char* query; // the flash query that must have been sent
    } cases[] = {
        {"none", {}, nullptr, 0, false, "", "", nullptr},
        {"3.2 takes the framed query", {{"FR6.0 v3.2", 0x17, 0x10}}, nullptr, 0, true, "Ferrow  V 6.0.3.2", "1M",
         "W A6 AB 00 00 00 00 03 00 01 "},
        {"3.1 takes the buffer query", {{"FR6.0 v3.1", 0x17, 0x10}}, nullptr, 0, true, "Ferrow  V 6.0.3.1", "128M",
         "W A6 t="},
        {"flash of no known size", {{"FR6.0 v3.2", 0x13, 0x20}}, nullptr, 0, false, "Ferrow  V 6.0.3.2", "?", nullptr},
        {"flash below 1 Mbit", {{"FR6.0 v3.1", 0x0F, 0x13}}, nullptr, 0, false, "Ferrow  V 6.0.3.1", "?", nullptr},
        // The second write of the search is the flash query.
        {"framed query fails", {{"FR6.0 v3.2", 0x13, 0x13}}, "FailWriteAt", 2, false, "Ferrow  V 6.0.3.2", "", nullptr},
        {"buffer query fails", {{"FR6.0 v3.1", 0x13, 0x13}}, "FailWriteAt", 2, false, "Ferrow  V 6.0.3.1", "", nullptr},
        {"old firmware reads no flash", {{"OTP WRITER v2.1", 0x13, 0x13}}, nullptr, 0, true, "Ferrow  V 5.x.2.1", "",
         nullptr},
        {"unrecognised name", {{"ABC", 0x13, 0x13}}, nullptr, 0, true, "", "", nullptr},
        {"name read fails", {{"FR6.0 v3.2", 0x13, 0x13}}, "FailWriteAt", 1, false, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseWriters(c.writers);
        if (c.fault)
            Sim<SimSetFaultFn>("SIM_SetFault")(c.fault, c.faultValue);
        Sim<SimClearLogFn>("SIM_ClearLog")();
        form->SetStatusText(0, "stale");
        form->SetStatusText(1, "stale");
        Rescan(form);
        EXPECT_EQ(Global.WriterFound, c.found);
        EXPECT_EQ(form->edRomPath->isEnabled(), c.found);
        if (c.writers.empty()) {
            // No device to open: the panels keep what the last search left.
            EXPECT_EQ(form->StatusText(0), "stale");
        } else {
            EXPECT_EQ(form->StatusText(0), c.panel0);
            EXPECT_EQ(form->StatusText(1), c.panel1);
        }
        if (c.query) {
            EXPECT_NE(SimLog().find(c.query), std::string::npos) << SimLog();
        }
        EXPECT_EQ(UsbxHandle, UsbxClosedHandle());
        EXPECT_TRUE(MutexIsFree());
        EXPECT_TRUE(sink->boxes.empty());
    }
}

TEST_F(WriterPageTest, DriverExceptionGoesToTheErrorBoxAndReleasesMutexAndDevice)
{
    TMainForm* form = ShowWindow();
    ASSERT_TRUE(Global.WriterFound);
    // The framed reply announces one byte more than it carries.
    Sim<SimSetFaultFn>("SIM_SetFault")("HeaderLengthDelta", 1);
    // The box is shown with the mutex already free.
    struct TProbingSink : TRecordingSink {
        std::function<bool()> probe;
        bool freeAtShow = false;
        int Show(QWidget* owner, TMessageKind kind, const UnicodeString& caption, const UnicodeString& text) override
        {
            freeAtShow = probe();
            return TRecordingSink::Show(owner, kind, caption, text);
        }
    };
    auto probing = std::make_shared<TProbingSink>();
    probing->probe = [this] { return MutexIsFree(); };
    sink = probing;
    UiSeams().Messages = probing;
    Rescan(form);
    EXPECT_TRUE(probing->freeAtShow);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
    EXPECT_EQ(sink->boxes[0].text, "playload size error : exp(2) rd(1)");
    EXPECT_FALSE(Global.WriterFound);
    EXPECT_FALSE(form->btnDownload->isEnabled());
    EXPECT_EQ(UsbxHandle, UsbxClosedHandle());
    EXPECT_TRUE(MutexIsFree());
    // The next search works again.
    Sim<SimSetFaultFn>("SIM_SetFault")("HeaderLengthDelta", 0);
    Rescan(form);
    EXPECT_TRUE(Global.WriterFound);
}

TEST_F(WriterPageTest, WithoutTheLibraryNoSearchRunsAndTheLoaderErrorIsShown)
{
    fs::remove(dir / "Writer" / "SiUSBXp_v3500.so");
    TMainForm* form = ShowWindow();
    EXPECT_FALSE(UsbX.Initialised);
    EXPECT_FALSE(Global.WriterFound);
    EXPECT_FALSE(form->edRomPath->isEnabled());
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "System Error !\n\n file not found : " + (dir / "Writer" / "SiUSBXp_v3500.so").string());
}

// Another process holds the mutex; it lets go when told through a pipe.
class TLockHolder {
public:
    explicit TLockHolder(const std::string& lockPath)
    {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only our ends stay open here, so closing the parent's end is an end of file.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            char c = 'x';
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            while (::read(release[0], &c, 1) < 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        release_ = release[1];
    }
    ~TLockHolder()
    {
        Release();
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    void Release()
    {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

TEST_F(WriterPageTest, SearchWaitsForTheMutexHeldByAnotherProcess)
{
    TMainForm* form = ShowWindow();
    ASSERT_TRUE(Global.WriterFound);
    const std::string lockPath = platform::TNamedMutex(kWriterSearchMutexName).LockPath();

    {
        TLockHolder holder(lockPath);
        // The window's clock: the holder lets go at the third look, so the
        // search has waited at least twice before it ran.
        int looks = 0;
        UiSeams().NowMs = [&] {
            if (++looks == 3)
                holder.Release();
            return int64_t(0);
        };
        Sim<SimClearLogFn>("SIM_ClearLog")();
        form->SetStatusText(0, "stale");
        Rescan(form);
        EXPECT_GE(looks, 3);
        EXPECT_TRUE(Global.WriterFound);
        EXPECT_EQ(form->StatusText(0), "Ferrow  V 6.0.3.2");
        EXPECT_NE(SimLog().find("W A1 "), std::string::npos);
    }
    {
        // Held past the bound: the search is skipped and says so.
        TLockHolder holder(lockPath);
        int64_t now = 0;
        UiSeams().NowMs = [&] { return now += 4000; };
        Sim<SimClearLogFn>("SIM_ClearLog")();
        Rescan(form);
        EXPECT_EQ(form->StatusText(0), "writer search skipped : the writer is busy in another program");
        EXPECT_EQ(SimLog(), "");
        EXPECT_TRUE(Global.WriterFound); // the last search's outcome stands
    }
    EXPECT_TRUE(sink->boxes.empty());
}

// A lock folder the search cannot use (made first by another user, or open
// to all) never costs the user the writer: the search goes on without it.
TEST_F(WriterPageTest, ALockFolderTheSearchCannotUseNeverCostsTheWriter)
{
    TMainForm* form = ShowWindow();
    ASSERT_TRUE(Global.WriterFound);
    const fs::path tmp = dir / "tmp";
    const fs::path open = dir / "open", theirs = dir / "theirs";
    const fs::path ours = tmp / ("kl63-" + std::to_string(::geteuid()));
    for (const fs::path& p : {tmp, open, theirs, ours})
        fs::create_directories(p);
    ::chmod(open.c_str(), 0777);
    ::chmod(theirs.c_str(), 0700);
    ::chmod(ours.c_str(), 0700);
    struct Case {
        const char* what;
        bool needsOtherUser;
        const char* runtime;
        const fs::path* made;
    };
    const Case cases[] = {
        {"a runtime folder open to all", false, open.c_str(), nullptr},
        {"a runtime folder of another user", true, theirs.c_str(), &theirs},
        {"our folder below TMPDIR, made first by another user", true, nullptr, &ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && ::geteuid() != 0) {
            std::printf("skipped without a second user: %s\n", c.what);
            continue;
        }
        if (c.made) {
            ASSERT_EQ(::chown(c.made->c_str(), 65534, 65534), 0);
        }
        testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        testutil::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
        Sim<SimClearLogFn>("SIM_ClearLog")();
        form->SetStatusText(0, "stale");
        Rescan(form);
        EXPECT_TRUE(Global.WriterFound);
        EXPECT_EQ(form->StatusText(0), "Ferrow  V 6.0.3.2");
        EXPECT_NE(SimLog().find("W A1 "), std::string::npos) << "the writer was not asked";
    }
    EXPECT_TRUE(sink->boxes.empty());
}

// ---- the page ---------------------------------------------------------------

TEST_F(WriterPageTest, RomPathFieldFollowsTheFileAndTheWriter)
{
    TMainForm* form = ShowWindow();
    ASSERT_TRUE(Global.WriterFound);
    testutil::WriteBytes(dir / "p" / "a.rom", {0x10, 0x20, 0xFF});
    testutil::WriteText(dir / "p" / "a.cbp", "x");
    Project.FilePath = (dir / "p" / "a.cbp").string();

    // Showing the page fills the field with the project's ROM image.
    form->PageControl->setCurrentWidget(form->Tab_Writer);
    EXPECT_EQ(form->edRomPath->text().toStdString(), (dir / "p" / "a.rom").string());
    EXPECT_EQ(form->txChkSum->text(), "012F");
    EXPECT_TRUE(form->btnDownload->isEnabled());
    EXPECT_EQ(form->edRomPath->palette().color(QPalette::Text), QColor(Qt::black));

    struct Case {
        std::string text;
        bool exists;
        const char* checksum;
    } cases[] = {
        {"  " + (dir / "p" / "a.rom").string() + "  ", true, "012F"},
        {(dir / "p" / "b.rom").string(), false, " "},
        {"/dev/zero", true, "?"},
        {"", false, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        form->edRomPath->setText(QString::fromStdString(c.text));
        EXPECT_EQ(form->txChkSum->text().toStdString(), c.checksum);
        EXPECT_EQ(form->btnDownload->isEnabled(), c.exists);
        EXPECT_EQ(form->edRomPath->palette().color(QPalette::Text), c.exists ? QColor(Qt::black) : QColor(Qt::red));
    }

    // Without a writer the file is still checked, but nothing downloads.
    UseWriters({});
    Rescan(form);
    form->edRomPath->setText(QString::fromStdString((dir / "p" / "a.rom").string()));
    EXPECT_EQ(form->txChkSum->text(), "012F");
    EXPECT_FALSE(form->btnDownload->isEnabled());
    EXPECT_FALSE(form->edRomPath->isEnabled());
}

class TScriptedChooser : public IFileChooser {
public:
    std::vector<TFileDialogSpec> asked;
    UnicodeString answer;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec& spec) override
    {
        asked.push_back(spec);
        return {answer};
    }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec&) override { return UnicodeString(); }
};

TEST_F(WriterPageTest, OpenRomFileStartsInRomPathThenPrjPathThenTheProgramFolder)
{
    TMainForm* form = ShowWindow();
    auto chooser = std::make_shared<TScriptedChooser>();
    UiSeams().Files = chooser;
    testutil::WriteBytes(dir / "p" / "a.rom", {1});

    chooser->answer = "";
    form->btnOpenRomFile->click();
    RegWriteAppString(AppTitle, "PrjPath", "/prj/");
    form->btnOpenRomFile->click();
    chooser->answer = (dir / "p" / "a.rom").string();
    form->btnOpenRomFile->click();
    form->btnOpenRomFile->click();

    ASSERT_EQ(chooser->asked.size(), 4u);
    EXPECT_EQ(chooser->asked[0].InitialDir, AppDir);
    EXPECT_EQ(chooser->asked[1].InitialDir, "/prj/");
    EXPECT_EQ(chooser->asked[2].InitialDir, "/prj/");
    EXPECT_EQ(chooser->asked[3].InitialDir, (dir / "p").string() + "/");
    EXPECT_EQ(chooser->asked[0].Title, "Open ROM File");
    EXPECT_EQ(chooser->asked[0].Filter, "ROM Files|*.rom");
    EXPECT_EQ(chooser->asked[0].DefaultExt, ".jt4");
    EXPECT_EQ(RegReadAppString(AppTitle, "RomPath", ""), (dir / "p").string() + "/");
    EXPECT_EQ(form->edRomPath->text().toStdString(), (dir / "p" / "a.rom").string());
    EXPECT_EQ(form->txChkSum->text(), "0001");
}

// ---- download ---------------------------------------------------------------

class WriterDownloadTest : public WriterPageTest {
protected:
    std::vector<uint8_t> rom;

    TMainForm* ReadyToDownload()
    {
        TMainForm* form = ShowWindow();
        EXPECT_TRUE(Global.WriterFound);
        Project.PartNo = "Q7TR41K";
        rom.resize(0x20000);
        for (size_t i = 0; i < rom.size(); ++i)
            rom[i] = static_cast<uint8_t>(i * 7 + (i >> 10));
        testutil::WriteBytes(dir / "p" / "a.rom", rom);
        form->edRomPath->setText(QString::fromStdString(" " + (dir / "p" / "a.rom").string() + " "));
        EXPECT_TRUE(form->btnDownload->isEnabled());
        return form;
    }

    // Clicks Download; the dialog runs modally until the writer program ends
    // (a minute at most, or the dialog is closed as a failure).
    void Download(TMainForm* form, const std::function<void()>& whileRunning = nullptr)
    {
        QTimer watch;
        auto start = std::chrono::steady_clock::now();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!ProgressDlg || !ProgressDlg->isVisible())
                return;
            if (whileRunning)
                whileRunning();
            if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1))
                ProgressDlg->FailWith("test: the download did not end");
        });
        watch.start(10);
        form->btnDownload->click();
        watch.stop();
    }
};

TEST_F(WriterDownloadTest, DownloadLandsTheRomInTheWritersFlash)
{
    TMainForm* form = ReadyToDownload();
    Download(form);
    const std::string path = (dir / "p" / "a.rom").string();
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Info);
    EXPECT_EQ(sink->boxes[0].text, "download completed !\n\nfile :" + path);
    EXPECT_EQ(testutil::ReadBytes(dir / "flash.bin"), rom);
    EXPECT_EQ(RegReadMakerInt("ferrow", "Cancel", -1), 0);
    EXPECT_EQ(testutil::ReadText(dir / "ferrow-args.txt"),
              (dir / "Writer" / "Ferrow").string() + "\n/auto\n/mode:advanced\n/target:" + Project.PartNo + "\n/rom:" +
                  path + "\n/freqtest:2.0~-2.0\n");
}

TEST_F(WriterDownloadTest, FailureAndAbortAreReportedAndCancelIsSetBack)
{
    TMainForm* form = ReadyToDownload();

    // The writer's failures, its addresses in hexadecimal: block 3 of 4096
    // bytes begins at 8192.
    const std::pair<const char*, const char*> failures[] = {
        {"fail-after-ready", "error occurs : simulated failure after ready"},
        {"fail-write-at=3", "error occurs : write failed at 0x2000 : simulated write failure"},
    };
    for (const auto& [knobs, text] : failures) {
        SCOPED_TRACE(knobs);
        sink->boxes.clear();
        testutil::ScopedEnv failing("KL63_FERROW_TEST", knobs);
        Download(form);
        ASSERT_EQ(sink->boxes.size(), 1u);
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(sink->boxes[0].text, text);
    }

    // A writer that does not acknowledge the abort leaves "Cancel" at 1; the
    // window sets it back.
    testutil::ScopedEnv slow("KL63_FERROW_TEST", "ignore-cancel,step-delay=20");
    sink->boxes.clear();
    Download(form, [] {
        if (ProgressDlg->ProgressBar->value() > 0 && ProgressDlg->btnAbort->isEnabled()) {
            ProgressDlg->AbortWaitMs = 100;
            ProgressDlg->AbortPollMs = 0;
            // It runs to its end, however slowly: only a hang reaches the bound.
            ProgressDlg->WriterStopWaitMs = 60000;
            ProgressDlg->btnAbort->click();
        }
    });
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Warning);
    EXPECT_EQ(sink->boxes[0].text, "user canceled !");
    EXPECT_EQ(RegReadMakerInt("ferrow", "Cancel", -1), 0);
    EXPECT_EQ(UsbxHandle, UsbxClosedHandle());
    // The dialog closed only once the writer had ended: nothing runs on into the folders.
    EXPECT_FALSE(WriterAtWork());
    ProgressDlg->WriterStopWaitMs = 15000;
}

// A writer slower than the abort's handshake: the abort is over only when
// the writer has ended (or, after the bound, been ended), so nothing of it
// reaches the next download, which ends with its own result and its own ROM
// in the flash.
TEST_F(WriterDownloadTest, AbortEndsTheWriterBeforeTheNextDownloadStarts)
{
    TMainForm* form = ReadyToDownload();
    const fs::path romPath = dir / "p" / "a.rom";
    auto useRom = [&](uint8_t seed) {
        std::vector<uint8_t> bytes(6 * 4096); // six blocks of the writer program
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 3 + (i >> 12));
        testutil::WriteBytes(romPath, bytes);
        form->edRomPath->setText(QString::fromStdString(romPath.string()));
        return bytes;
    };
    struct Case {
        const char* what;
        const char* knobs;
        uint32_t stopWaitMs; // how long the dialog gives the writer to end
        TMessageKind kind;
        std::string text;
    } cases[] = {
        // It looks at "Cancel" after every block: only a hang would outlast the bound.
        {"a slow writer that stops when asked", "step-delay=200", 60000, TMessageKind::Warning, "user canceled !"},
        // It sleeps a minute after its first block: only the bound ends it.
        {"a writer that ignores the request", "ignore-cancel,step-delay=60000", 300, TMessageKind::Error,
         "error occurs : the writer program did not stop when asked and was ended"},
        {"the same, through a child it handed its work to", "fork,ignore-cancel,step-delay=60000", 300, TMessageKind::Error,
         "error occurs : the writer program did not stop when asked and was ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::ScopedEnv slow("KL63_FERROW_TEST", c.knobs);
        sink->boxes.clear();
        useRom(0x11);
        fs::remove(dir / "flash.bin");
        Download(form, [&] {
            if (ProgressDlg->ProgressBar->value() > 0 && ProgressDlg->btnAbort->isEnabled()) {
                // The handshake is over long before the writer looks at "Cancel" again.
                ProgressDlg->AbortWaitMs = 20;
                ProgressDlg->AbortPollMs = 0;
                ProgressDlg->WriterStopWaitMs = c.stopWaitMs;
                ProgressDlg->btnAbort->click();
            }
        });
        EXPECT_FALSE(WriterAtWork()) << "the aborted writer runs on";
        ASSERT_EQ(sink->boxes.size(), 1u);
        EXPECT_EQ(sink->boxes[0].kind, c.kind);
        EXPECT_EQ(sink->boxes[0].text, c.text);
        EXPECT_LT(fs::file_size(dir / "flash.bin"), 6u * 4096u);

        testutil::ScopedEnv plain("KL63_FERROW_TEST", nullptr);
        const std::vector<uint8_t> next = useRom(0x5A);
        Download(form);
        ASSERT_EQ(sink->boxes.size(), 2u);
        EXPECT_EQ(sink->boxes[1].kind, TMessageKind::Info);
        EXPECT_EQ(sink->boxes[1].text, "download completed !\n\nfile :" + romPath.string());
        EXPECT_EQ(testutil::ReadBytes(dir / "flash.bin"), next);
        ProgressDlg->AbortWaitMs = 3000;
        ProgressDlg->WriterStopWaitMs = 15000;
    }
}

// A writer program that hands its work to a child and ends at once: the
// dialog follows the work, not the first process. The child's result is
// the download's; Abort is over only when the child has stopped, so no
// "user canceled !" is shown while it still writes and nothing of it
// reaches the next download.
TEST_F(WriterDownloadTest, AWriterThatHandsItsWorkToAChildIsFollowedUntilTheChildEnds)
{
    TMainForm* form = ReadyToDownload();
    const fs::path romPath = dir / "p" / "a.rom";
    auto useRom = [&](uint8_t seed) {
        std::vector<uint8_t> bytes(8 * 4096);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 5 + (i >> 12));
        testutil::WriteBytes(romPath, bytes);
        form->edRomPath->setText(QString::fromStdString(romPath.string()));
        return bytes;
    };
    testutil::ScopedEnv knobs("KL63_FERROW_TEST", "fork,step-delay=300");

    // Undisturbed, the child's result completes the download.
    const std::vector<uint8_t> first = useRom(0x21);
    Download(form);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "download completed !\n\nfile :" + romPath.string());
    EXPECT_EQ(testutil::ReadBytes(dir / "flash.bin"), first);

    // Aborted after its first block: the child sleeps before it looks at
    // "Cancel" again, and the abort waits for it.
    sink->boxes.clear();
    useRom(0x33);
    fs::remove(dir / "flash.bin");
    Download(form, [] {
        if (ProgressDlg->ProgressBar->value() > 0 && ProgressDlg->btnAbort->isEnabled()) {
            ProgressDlg->AbortPollMs = 0;
            ProgressDlg->btnAbort->click();
        }
    });
    // The box was the last thing the click did.
    EXPECT_FALSE(WriterAtWork()) << "the child still wrote when the abort was reported";
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Warning);
    EXPECT_EQ(sink->boxes[0].text, "user canceled !");
    EXPECT_EQ(RegReadMakerInt("ferrow", "Cancel", -1), 0);
    EXPECT_LT(fs::file_size(dir / "flash.bin"), 8u * 4096u);

    // The next download ends with its own result and its own ROM.
    testutil::ScopedEnv plain("KL63_FERROW_TEST", nullptr);
    const std::vector<uint8_t> next = useRom(0x5A);
    Download(form);
    ASSERT_EQ(sink->boxes.size(), 2u);
    EXPECT_EQ(sink->boxes[1].text, "download completed !\n\nfile :" + romPath.string());
    EXPECT_EQ(testutil::ReadBytes(dir / "flash.bin"), next);
}

// A writer program killed in the middle of the download (itself, or the
// child it handed its work to) leaves no result: the dialog stays open, as
// for a writer that never reports, and says what it waits for; Abort ends
// the wait, as the user's cancel.
TEST_F(WriterDownloadTest, AWriterKilledMidDownloadLeavesTheDialogOpenUntilAbort)
{
    TMainForm* form = ReadyToDownload();
    for (const char* knobs : {"die-after=2", "fork,die-after=2"}) {
        SCOPED_TRACE(knobs);
        testutil::ScopedEnv killed("KL63_FERROW_TEST", knobs);
        sink->boxes.clear();
        fs::remove(dir / "flash.bin");
        std::string note;
        Download(form, [&] {
            // Nothing of the work has shown since it ended: no grace to wait out here.
            ProgressDlg->WorkerStartGraceMs = 0;
            if (ProgressDlg->txNote->isVisible() && ProgressDlg->btnAbort->isEnabled()) {
                note = ProgressDlg->txNote->text().toStdString();
                ProgressDlg->AbortPollMs = 0;
                ProgressDlg->AbortWaitMs = 0;
                QTest::mouseClick(ProgressDlg->btnAbort, Qt::LeftButton);
            }
        });
        ProgressDlg->WorkerStartGraceMs = 5000;
        ProgressDlg->AbortWaitMs = 3000;
        EXPECT_EQ(note, "the writer program has ended without a result; Abort stops waiting");
        ASSERT_EQ(sink->boxes.size(), 1u);
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Warning);
        EXPECT_EQ(sink->boxes[0].text, "user canceled !");
        EXPECT_EQ(fs::file_size(dir / "flash.bin"), 2u * 4096u);
    }
}

// A writer still at work when Download is clicked (here: one that holds the
// writer lock, as a writer of another copy of the program does): the dialog
// waits for it with the window going on, and starts its own writer only
// once that work has ended.
TEST_F(WriterDownloadTest, ADownloadWaitsForAWriterStillAtWorkWithoutFreezingTheWindow)
{
    TMainForm* form = ReadyToDownload();
    int lock = -1;
    std::string error;
    ASSERT_EQ(TakeWriterLock(&lock, &error), TWriterLock::Taken) << error;
    int roundsWhileWaiting = 0;
    bool startedBeside = false;
    Download(form, [&] {
        if (lock < 0)
            return;
        ProgressDlg->WriterExitGraceMs = 600000; // only a hang would give up on the wait
        if (fs::exists(dir / "ferrow-args.txt"))
            startedBeside = true;
        // The window's loop runs while the dialog waits: this callback is one of its timers.
        if (++roundsWhileWaiting == 20) {
            ::close(lock);
            lock = -1;
        }
    });
    if (lock >= 0)
        ::close(lock);
    ProgressDlg->WriterExitGraceMs = 15000;
    EXPECT_FALSE(startedBeside) << "the writer program started beside the one at work";
    EXPECT_EQ(roundsWhileWaiting, 20);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "download completed !\n\nfile :" + (dir / "p" / "a.rom").string());
    EXPECT_EQ(testutil::ReadBytes(dir / "flash.bin"), rom);
}

// The other window of TwoWindowsPressDownloadTogether: a copy of this test
// program, its own window on the starter's settings store and simulated
// writer, clicking Download with its own ROM. It answers with its box and
// whether the writer's flash held its ROM when the box came.
TEST_F(WriterDownloadTest, DISABLED_TheOtherWindowDownloads)
{
    const char* store = std::getenv("KL63_COPY_STORE");
    const char* devices = std::getenv("KL63_COPY_DEVICES");
    const char* romFile = std::getenv("KL63_COPY_ROM");
    const char* answer = std::getenv("KL63_COPY_ANSWER");
    if (!store || !devices || !romFile || !answer)
        GTEST_SKIP() << "run by TwoWindowsPressDownloadTogether";
    testutil::ScopedEnv shared("KL63_REGISTRY_ROOT", store);
    const char* copyKnobs = std::getenv("KL63_COPY_KNOBS");
    testutil::ScopedEnv writerKnobs("KL63_FERROW_TEST", copyKnobs);
    WriteDevices(testutil::ReadText(devices));
    TMainForm* form = ShowWindow();
    ASSERT_TRUE(Global.WriterFound);
    Project.PartNo = "Q7TR41K";
    form->edRomPath->setText(QString::fromUtf8(romFile));
    Download(form);
    ASSERT_EQ(sink->boxes.size(), 1u);
    const std::string line = testutil::ReadText(devices);
    const fs::path flash = line.substr(line.rfind("| ") + 2, line.size() - line.rfind("| ") - 3);
    const bool own = testutil::ReadBytes(flash) == testutil::ReadBytes(romFile);
    testutil::WriteText(std::string(answer) + ".part", sink->boxes[0].text + "\n" + (own ? "its own ROM" : "another ROM"));
    fs::rename(std::string(answer) + ".part", answer);
}

// Two windows, two copies of the program on one settings store and one
// writer, press Download together: the other window's writer program is
// held between its start and anything it does while this window presses. This
// window's download waits for it and then writes its own ROM; each window
// says "download completed !" with its own ROM in the flash.
TEST_F(WriterDownloadTest, TwoWindowsPressDownloadTogether)
{
    TMainForm* form = ReadyToDownload();
    std::vector<uint8_t> other(0x8000);
    for (size_t i = 0; i < other.size(); ++i)
        other[i] = static_cast<uint8_t>(i * 11 + 5 + (i >> 9));
    testutil::WriteBytes(dir / "p" / "b.rom", other);
    const fs::path answer = dir / "copy-answer.txt";
    platform::TStartExtras extras;
    extras.environment = {"KL63_COPY_STORE=" + std::string(std::getenv("KL63_REGISTRY_ROOT")),
                          "KL63_COPY_DEVICES=" + (dir / "devices.txt").string(),
                          "KL63_COPY_ROM=" + (dir / "p" / "b.rom").string(), "KL63_COPY_ANSWER=" + answer.string(),
                          "KL63_COPY_KNOBS=gate-start=" + (dir / "copy-start").string()};
    std::string reason;
    const pid_t copy = platform::StartProcess(
        "/proc/self/exe",
        {"--gtest_filter=WriterDownloadTest.DISABLED_TheOtherWindowDownloads", "--gtest_also_run_disabled_tests"}, extras,
        &reason);
    ASSERT_GT(copy, 0) << reason;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fs::exists(dir / "copy-start.reached") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(dir / "copy-start.reached")) << "the other window's writer never started";

    // This window's writer waits at its own gate until the other window has answered.
    testutil::ScopedEnv gate("KL63_FERROW_TEST", ("gate-locked=" + (dir / "own-locked").string()).c_str());
    int rounds = 0;
    Download(form, [&] {
        if (++rounds == 10)
            testutil::WriteText(dir / "copy-start", "");
        if (fs::exists(answer) && !fs::exists(dir / "own-locked"))
            testutil::WriteText(dir / "own-locked", "");
    });
    testutil::WriteText(dir / "copy-start", "");
    testutil::WriteText(dir / "own-locked", "");
    EXPECT_EQ(platform::WaitProcess(copy), 0);
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "download completed !\n\nfile :" + (dir / "p" / "a.rom").string());
    EXPECT_EQ(testutil::ReadBytes(dir / "flash.bin"), rom);
    ASSERT_TRUE(fs::exists(answer));
    EXPECT_EQ(testutil::ReadText(answer),
              "download completed !\n\nfile :" + (dir / "p" / "b.rom").string() + "\nits own ROM");
}

// The window knows the writer's flash from the search: a ROM that does not
// fit is refused before the writer program starts. A writer whose firmware
// tells no size leaves the check to the writer program.
TEST_F(WriterDownloadTest, ARomLargerThanTheWritersFlashIsRefusedBeforeTheWriterProgramStarts)
{
    using SimLoadFn = int (*)(const char*);
    TMainForm* form = ReadyToDownload();
    const fs::path romPath = dir / "p" / "a.rom";
    struct Case {
        const char* what;
        const char* writer; // firmware name | id code | flash code
        size_t romBytes;
        bool refused;
    } cases[] = {
        {"1M writer, one byte more", "FR6.0 v3.2 | 0x13 | 0x10", 0x20001, true},
        {"1M writer, a ROM of exactly its size", "FR6.0 v3.2 | 0x13 | 0x10", 0x20000, false},
        {"1M writer through the buffer command", "FR6.0 v3.1 | 0x10 | 0x13", 0x20001, true},
        {"a writer that tells no size", "OTP WRITER v2.1 | 0x10 | 0x10", 0x20001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "flash.bin");
        fs::remove(dir / "ferrow-args.txt");
        // The writer program's writer keeps its flash in a file; the window's
        // search (whose closing exchange writes to the flash) in memory.
        const std::string writer = std::string("corvex_v2_0001 | Corvex Device | ") + c.writer;
        WriteDevices(writer + " | " + (dir / "flash.bin").string() + "\n");
        testutil::WriteText(dir / "search-devices.txt", writer + "\n");
        Sim<SimResetFn>("SIM_Reset")();
        ASSERT_EQ(Sim<SimLoadFn>("SIM_LoadDeviceFile")((dir / "search-devices.txt").c_str()), 0);
        Rescan(form);
        ASSERT_TRUE(Global.WriterFound);
        std::vector<uint8_t> bytes(c.romBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 5 + (i >> 11));
        testutil::WriteBytes(romPath, bytes);
        form->edRomPath->setText(QString::fromStdString(romPath.string()));
        sink->boxes.clear();
        Download(form);
        ASSERT_EQ(sink->boxes.size(), 1u);
        if (c.refused) {
            EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
            EXPECT_EQ(sink->boxes[0].text, "the ROM file is larger than the writer's flash : 131073 bytes, the flash holds "
                                           "131072 bytes (1M)\n\nfile :" + romPath.string());
            EXPECT_FALSE(fs::exists(dir / "ferrow-args.txt")) << "the writer program was started";
            EXPECT_FALSE(fs::exists(dir / "flash.bin"));
        } else {
            EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Info) << sink->boxes[0].text;
            EXPECT_EQ(testutil::ReadBytes(dir / "flash.bin"), bytes);
        }
    }
}

// ---- hand-off -----------------------------------------------------------------

TEST_F(WriterPageTest, HandOffGivesTheSecondWriterProgramItsExactArguments)
{
    TMainForm* form = ShowWindow(kBrisk);
    const std::string program = (dir / "Writer" / "CorvexWriterV5").string();
    const std::string rom = (dir / "p" / "my a.rom").string(), flash = (dir / "p" / "my a.flash").string();
    testutil::WriteText(dir / "p" / "my a.bbp", "x");
    Project.FilePath = (dir / "p" / "my a.bbp").string();
    Project.PartNo = "Q7TR41K";

    // Waits (bounded) until the program has recorded its arguments.
    auto recorded = [&] {
        const fs::path file = dir / "corvex-args.txt";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(file)) {
                const std::string text = testutil::ReadText(file);
                if (text.size() > program.size() && text.back() == '\n' &&
                    (text == program + "\n" || text.find("/eraseflash\n") != std::string::npos))
                    return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string("(nothing recorded)");
    };

    // Without a ROM image yet the program is started with an empty command
    // line (the user opens it idle); a ROM of a flash body without its flash
    // image is not handed over: the program would stand ready to write half
    // of the project.
    struct Case {
        const char* what;
        int flashSize;
        bool romExists;
        bool flashExists;
        std::string text;
        std::string args;
        std::string refusal;
    } cases[] = {
        {"with flash", 16, true, true,
         "/mode:advanced /target:Q7TR41F  /rom:\"" + rom + "\" /flash:\"" + flash + "\" /eraseflash ",
         "/mode:advanced\n/target:Q7TR41F\n/rom:" + rom + "\n/flash:" + flash + "\n/eraseflash\n", ""},
        {"without flash", 0, true, false, "/mode:otp /target:Q7TR41K /rom:\"" + rom + "\" /eraseflash ",
         "/mode:otp\n/target:Q7TR41K\n/rom:" + rom + "\n/eraseflash\n", ""},
        {"with flash, without its flash image", 16, true, false, "", "",
         "no flash image to hand over : \"" + flash + "\" does not exist; build the project again"},
        {"without a ROM", 16, false, true, "", "", ""},
        {"without a ROM, without flash", 0, false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "corvex-args.txt");
        sink->boxes.clear();
        if (c.romExists)
            testutil::WriteBytes(rom, {1, 2, 3});
        else
            fs::remove(rom);
        if (c.flashExists)
            testutil::WriteBytes(flash, {'Q', 'X', 'D', 'L', 0, 0, 0, 0});
        else
            fs::remove(flash);
        Project.FlashSize = c.flashSize;
        RegWriteAppString("CorvexWriterV5", "Caller-Open", "untouched");
        form->miWriterTools->trigger();
        if (c.refusal.empty()) {
            EXPECT_EQ(recorded(), program + "\n" + c.args);
            EXPECT_EQ(RegReadAppString("CorvexWriterV5", "Caller-Open", "?"), c.text);
            EXPECT_TRUE(sink->boxes.empty());
        } else {
            ASSERT_EQ(sink->boxes.size(), 1u);
            EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
            EXPECT_EQ(sink->boxes[0].text, c.refusal);
            EXPECT_EQ(RegReadAppString("CorvexWriterV5", "Caller-Open", "?"), "untouched");
        }
    }
    // The hand-off records its text before it starts anything: "untouched"
    // above shows that nothing was started.
    sink->boxes.clear();
    Project.FlashSize = 0;

    // A project never saved has no ROM either.
    fs::remove(dir / "corvex-args.txt");
    Project.FilePath.clear();
    RegWriteAppString("CorvexWriterV5", "Caller-Open", "untouched");
    form->miWriterTools->trigger();
    EXPECT_EQ(recorded(), program + "\n");
    EXPECT_EQ(RegReadAppString("CorvexWriterV5", "Caller-Open", "?"), "");
    EXPECT_TRUE(sink->boxes.empty());

    // A ROM path with a double quote is refused; a missing program is named.
    testutil::WriteText(dir / "p" / "q\"a.bbp", "x");
    testutil::WriteBytes(dir / "p" / "q\"a.rom", {1});
    Project.FilePath = (dir / "p" / "q\"a.bbp").string();
    form->miWriterTools->trigger();
    fs::remove(program);
    form->miWriterTools->trigger();
    ASSERT_EQ(sink->boxes.size(), 2u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
    EXPECT_EQ(sink->boxes[0].text,
              "the ROM file path contains a double quote or a line break : " + (dir / "p" / "q\"a.rom").string());
    EXPECT_EQ(sink->boxes[1].text, "[E1131] file not found : " + program);
}

// A part number that is no chip's would put its own options on the command
// line: nothing is handed over or started.
TEST_F(WriterPageTest, HandOffTakesOnlyAChipsPartNumber)
{
    TMainForm* form = ShowWindow(kBrisk);
    testutil::WriteText(dir / "p" / "a.bbp", "x");
    testutil::WriteBytes(dir / "p" / "a.rom", {1, 2, 3});
    Project.FilePath = (dir / "p" / "a.bbp").string();
    Project.FlashSize = 0;
    RegWriteAppString("CorvexWriterV5", "Caller-Open", "untouched");
    for (const char* part : {"Q7TR41K /mode:advanced /flash:/tmp/other.flash", "Q7TR41K\" \"/x", "", "Q7TR4HKK"}) {
        SCOPED_TRACE(part);
        sink->boxes.clear();
        fs::remove(dir / "corvex-args.txt");
        Project.PartNo = part;
        form->miWriterTools->trigger();
        ASSERT_EQ(sink->boxes.size(), 1u);
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(sink->boxes[0].text, std::string("the part number is not one of the chip bodies : ") + part);
        EXPECT_EQ(RegReadAppString("CorvexWriterV5", "Caller-Open", "?"), "untouched");
    }
    // Given time, a program started by mistake would have recorded its arguments.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(dir / "corvex-args.txt"));
    Project.PartNo = "Q7TR41K";
}

// ---- name parsing and flash size ----------------------------------------------

TEST_F(WriterPageTest, FirmwareNamesAndFlashCodes)
{
    WriteDevices(""); // no writer: only the parsing runs here
    TMainForm* form = ShowWindow();
    struct Name {
        const char* name;
        float hw;
        float fw;
        const char* text;
        const char* status;
    } names[] = {
        {"OTP WRITER v2.1", 5.0f, 2.1f, "Ferrow  V 5.x", "Ferrow  V 5.x.2.1"},
        {"OTP WRITER", 5.0f, 0.9f, "Ferrow  V 5.x", "Ferrow  V 5.x.0.9"},
        {"OTP WRITER vX", 5.0f, 0.8f, "Ferrow  V 5.x", "Ferrow  V 5.x.0.8"},
        {"OTP WRITER v3.25", 5.0f, 3.2f, "Ferrow  V 5.x", "Ferrow  V 5.x.3.2"},
        {"FR6.0 v3.2", 6.0f, 3.2f, "Ferrow  V 6.0", "Ferrow  V 6.0.3.2"},
        {"FR6.0", 6.0f, -1.0f, "Ferrow  V 6.0", "Ferrow  V 6.0.??"},
        {"FR6.0 vz", 6.0f, -2.0f, "Ferrow  V 6.0", "Ferrow  V 6.0.??"},
        {"FR12 v4", 12.0f, 4.0f, "Ferrow  V 12.0", "Ferrow  V 12.0.4.0"},
        {"ABC", 0.0f, -3.0f, "ABC", ""},
        {"FRx.y v3.2", 0.0f, -3.0f, "FRx.y v3.2", ""},
        {"FR v3.2", 0.0f, -3.0f, "FR v3.2", ""},
        {"FR6.0.1 v3.2", 0.0f, -3.0f, "FR6.0.1 v3.2", ""},
        // Sixteen bytes without a terminator from the device: cut, never overrun.
        {"FR6.0 v3.2xxxxxxxxxxxxxx", 6.0f, -2.0f, "Ferrow  V 6.0", "Ferrow  V 6.0.??"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        std::memset(form->WriterFwName, 'z', sizeof form->WriterFwName);
        std::strncpy(form->WriterFwName, n.name, 16);
        form->WriterFwName[16] = 0;
        form->GetWriterVersionText();
        form->ShowWriterStatus();
        EXPECT_FLOAT_EQ(form->WriterHwVersion, n.hw);
        EXPECT_FLOAT_EQ(form->WriterFwVersion, n.fw);
        EXPECT_FLOAT_EQ(UsbxDevices.Current->FwVersion, n.fw);
        EXPECT_EQ(form->WriterText, n.text);
        EXPECT_EQ(form->StatusText(0), n.status);
    }

    struct Code {
        uint8_t code;
        int mbit;
        const char* text;
        int bytes;
    } codes[] = {
        {0x10, 1, "1M", 131072},      {0x13, 8, "8M", 1048576}, {0x17, 128, "128M", 16777216},
        {0x0F, 0, "?", 0},            {0x20, 0, "?", 0},         {0x18, 0, "?", 0},
        {0x00, 0, "?", 0},
    };
    for (const Code& c : codes) {
        SCOPED_TRACE(c.code);
        form->WriterInfo[0] = 0xEE;
        form->WriterInfo[1] = c.code;
        EXPECT_EQ(form->ShowFlashSize(), c.mbit);
        EXPECT_EQ(form->WriterFlashText, c.text);
        EXPECT_EQ(Global.WriterFlashBytes, c.bytes);
    }
}

} // namespace
