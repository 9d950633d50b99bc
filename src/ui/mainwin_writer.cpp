// Writer page: detection, download and hand-off.
#include "ui/mainwin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "base/appnames.h"
#include "base/regsettings.h"
#include "platform/namedmutex.h"
#include "project/awproject.h"
#include "project/global.h"
#include "ui/usbnotify.h"
#include "writer/interface_base.h"
#include "writer/progressdialog.h"
#include "writer/usbxdevice.h"

namespace {

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

UnicodeString Trimmed(const UnicodeString& s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == UnicodeString::npos)
        return UnicodeString();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

UnicodeString Lower(UnicodeString s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Digits with at most one point, and at least one digit.
bool IsPlainDecimal(const UnicodeString& s)
{
    int digits = 0, points = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

float DecimalValue(const UnicodeString& s) { return std::strtof(s.c_str(), nullptr); }

UnicodeString Format1(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool IsExistingFile(const UnicodeString& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

UnicodeString WithExtension(const UnicodeString& path, const char* ext)
{
    return std::filesystem::path(path).replace_extension(ext).string();
}

// Closes the device on every path out of the search, exceptions included.
class TDeviceCloser {
public:
    ~TDeviceCloser() { UsbX.Close(); }
};

} // namespace

void TMainForm::InitWriterPart()
{
    // The transport's errors go to this window's error box, and only while
    // the window exists.
    UsbxDllPath = AppDir + "Writer/" + UsbxDllName;
    UsbX.OnError = [form = QPointer<TMainForm>(this)](const UnicodeString& text) {
        if (form)
            form->ShowError(text);
    };
    OpenRomDlg.Title = "Open ROM File";
    OpenRomDlg.Filter = "ROM Files|*.rom";
    OpenRomDlg.DefaultExt = ".jt4";

    connect(edRomPath, &QLineEdit::textChanged, this, [this] { edRomPathChange(); });
    connect(btnOpenRomFile, &QToolButton::clicked, this, [this] { btnOpenRomFileClick(); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { btnDownloadClick(); });
    connect(miWriterTools, &QAction::triggered, this, [this] { miWriterToolsClick(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl->widget(index) == Tab_Writer)
            Tab_WriterShow();
    });
    // The page starts disabled; the first search runs when the window shows.
    SetWriterUiEnabled(false);
}

void TMainForm::RegisterWriterNotification()
{
    if (!WriterNotify)
        WriterNotify = new TUsbDeviceMonitor(this, this);
}

void TMainForm::UnregisterWriterNotification()
{
    delete WriterNotify;
    WriterNotify = nullptr;
    if (WriterSettleTimer)
        WriterSettleTimer->stop();
}

void TMainForm::LoadUsbBridge()
{
    UsbxDllPath = AppDir + "Writer/" + UsbxDllName;
    UsbX.Init();
}

// ---- the search -------------------------------------------------------------

void TMainForm::DetectWriterLocked()
{
    if (WriterSettleMs <= 0 || !UsbX.Initialised) {
        SearchWriterLocked();
        return;
    }
    // The page is off from the device event on, as during the search itself.
    SetWriterUiEnabled(false);
    if (!WriterSettleTimer) {
        WriterSettleTimer = new QTimer(this);
        WriterSettleTimer->setSingleShot(true);
        connect(WriterSettleTimer, &QTimer::timeout, this, [this] { SearchWriterLocked(); });
    }
    WriterSettleTimer->start(WriterSettleMs);
}

void TMainForm::SearchWriterLocked()
{
    platform::TNamedMutex mutex(kWriterSearchMutexName);
    // A holder that hangs must not hang this window: after the bound the
    // search is skipped with a status text (the next device event or start
    // searches again).
    const int64_t start = UiSeams().NowMs();
    while (!mutex.TryAcquire()) {
        // The mutex only keeps this user's copies from searching at once. A
        // lock folder it cannot use (one that another user made first, or
        // one open to all) must not cost the user the writer: the search
        // goes on without it.
        if (!mutex.LastError().empty())
            break;
        if (UiSeams().NowMs() - start >= WriterLockWaitMs) {
            SetStatusText(0, "writer search skipped : the writer is busy in another program");
            return;
        }
        QThread::msleep(10);
    }
    UnicodeString failure;
    try {
        DetectWriter();
    } catch (const std::exception& e) {
        UsbX.Close();
        failure = e.what();
    }
    // Released before the box: the box waits for the user, and neither
    // another program nor the next device event should wait with it.
    mutex.Release();
    if (!failure.empty())
        ShowError(failure);
}

void TMainForm::DetectWriter()
{
    SetWriterUiEnabled(false);
    if (!UsbX.Initialised)
        return;
    if (!UsbX.Open())
        return;
    TDeviceCloser closer; // the device never stays open between searches

    WriterHwVersion = 0;
    // The flash size is the found writer's: a writer that tells none must
    // not inherit the size of the one before.
    Global.WriterFlashBytes = 0;
    ShowWriterStatus();
    ShowWriterState();

    char name[17] = {};
    if (!UsbX.GetDevFwName(name))
        return;
    // The name comes from the device: at most 16 bytes, always terminated.
    std::memset(WriterFwName, 0, sizeof WriterFwName);
    std::memcpy(WriterFwName, name, strnlen(name, sizeof WriterFwName - 1));
    GetWriterVersionText();
    ShowWriterStatus();

    TFerrow* driver = UsbxDevices.Current;
    if (WriterFwVersion >= 3.0) {
        if (WriterFwVersion > 3.1) {
            // A failed exchange leaves no reply to take the size from.
            if (!driver || driver->GetFlashSize(0xAB) == 0)
                return;
            WriterInfo[0] = WriterInfo[1] = driver->Reply[2];
        } else if (!UsbX.GetBufferSize(WriterInfo)) {
            return;
        }
        ShowFlashSize();
        ShowWriterState();
        if (Global.WriterFlashBytes == 0)
            return;
    }

    btnDownload->setEnabled(true);
    if (driver)
        driver->EndSession();
    UsbX.Close();
    SetWriterUiEnabled(true);
    Global.WriterFound = true;
}

void TMainForm::GetWriterVersionText()
{
    const UnicodeString name(WriterFwName, strnlen(WriterFwName, sizeof WriterFwName));
    const UnicodeString lower = Lower(name);
    const auto v = lower.find(" v");
    WriterText = name;
    bool recognised = false;
    if (name.find("OTP WRITER") != UnicodeString::npos) {
        WriterHwVersion = 5.0f;
        if (v == UnicodeString::npos) {
            WriterFwVersion = 0.9f;
        } else {
            const UnicodeString text = name.substr(v + 2, 3);
            WriterFwVersion = IsPlainDecimal(text) ? DecimalValue(text) : 0.8f;
        }
        WriterText = "Ferrow  V 5.x";
        recognised = true;
    } else if (name.find("FR") != UnicodeString::npos) {
        UnicodeString hw = name.substr(std::min<size_t>(2, name.size()));
        hw = hw.substr(0, hw.find(' '));
        // A hardware version that is not a number makes the name an
        // unrecognised one instead of ending the search.
        if (IsPlainDecimal(hw)) {
            WriterHwVersion = DecimalValue(hw);
            WriterText = Format1("Ferrow  V %3.1f", WriterHwVersion);
            if (v == UnicodeString::npos) {
                WriterFwVersion = -1.0f;
            } else {
                const UnicodeString text = name.substr(v + 2);
                WriterFwVersion = IsPlainDecimal(text) ? DecimalValue(text) : -2.0f;
            }
            recognised = true;
        }
    }
    if (!recognised) {
        WriterHwVersion = 0;
        WriterFwVersion = -3.0f;
    }
    if (UsbxDevices.Current)
        UsbxDevices.Current->FwVersion = WriterFwVersion;
}

void TMainForm::ShowWriterStatus()
{
    if (WriterHwVersion == 0) {
        SetStatusText(0, UnicodeString());
        return;
    }
    WriterStatusText = WriterText + (WriterFwVersion <= 0 ? UnicodeString(".??") : Format1(".%3.1f", WriterFwVersion));
    SetStatusText(0, WriterStatusText);
}

void TMainForm::ShowWriterState()
{
    SetStatusText(1, WriterHwVersion == 0 ? UnicodeString() : WriterFlashText);
}

int TMainForm::ShowFlashSize()
{
    const int code = WriterInfo[1];
    // 128 Mbit at 23, halved for every code below; below 16 less than 1 Mbit.
    if (code >= 16 && code < 24) {
        const int size = 1 << (code - 16);
        WriterFlashText = std::to_string(size) + "M";
        Global.WriterFlashBytes = size * 1024 * 1024 / 8;
        return size;
    }
    WriterFlashText = "?";
    Global.WriterFlashBytes = 0;
    return 0;
}

void TMainForm::SetWriterUiEnabled(bool enabled)
{
    Global.WriterFound = enabled;
    edRomPath->setEnabled(enabled);
    QPalette p = edRomPath->palette();
    p.setColor(QPalette::Base, enabled ? QColor(Qt::white) : palette().color(QPalette::Button));
    edRomPath->setPalette(p);
    Panel_RomInfo->setVisible(true);
    btnDownload->setEnabled(enabled);
    if (enabled)
        edRomPathChange();
}

// ---- the page ---------------------------------------------------------------

void TMainForm::Tab_WriterShow()
{
    if (!IsExistingFile(Project.FilePath))
        return;
    const UnicodeString rom = WithExtension(Project.FilePath, ".rom");
    // Twice, so the change handler runs even when the field held it already.
    edRomPath->setText(Q(rom + " "));
    edRomPath->setText(Q(rom));
}

UnicodeString TMainForm::RomChecksumText(const UnicodeString& path)
{
    // A typed path may name a device or a pipe: only regular files of a
    // bounded size are read, and nothing here can wait on a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kRomChecksumLimit)
        return "?";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "FFFF";
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > kRomChecksumLimit) {
        ::close(fd);
        return "?";
    }
    uint16_t sum = 0;
    long long total = 0;
    unsigned char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            ::close(fd);
            return "FFFF";
        }
        if (n == 0)
            break;
        total += n;
        if (total > kRomChecksumLimit) {
            ::close(fd);
            return "?";
        }
        for (ssize_t i = 0; i < n; ++i)
            sum = static_cast<uint16_t>(sum + block[i]);
    }
    ::close(fd);
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum);
    return text;
}

void TMainForm::edRomPathChange()
{
    const UnicodeString path = Trimmed(edRomPath->text().toStdString());
    QPalette p = edRomPath->palette();
    if (IsExistingFile(path)) {
        p.setColor(QPalette::Text, Qt::black);
        btnDownload->setEnabled(Global.WriterFound);
        txChkSum->setText(Q(RomChecksumText(path)));
    } else {
        txChkSum->setText(" ");
        p.setColor(QPalette::Text, Qt::red);
        btnDownload->setEnabled(false);
    }
    edRomPath->setPalette(p);
}

void TMainForm::btnOpenRomFileClick()
{
    TFileDialogSpec spec = OpenRomDlg;
    spec.InitialDir = RegReadAppString(AppTitle, "RomPath", "");
    if (spec.InitialDir.empty())
        spec.InitialDir = RegReadAppString(AppTitle, "PrjPath", "");
    if (spec.InitialDir.empty())
        spec.InitialDir = AppDir;
    const std::vector<UnicodeString> chosen = UiSeams().Files->OpenFiles(this, spec);
    if (chosen.empty() || chosen.front().empty())
        return;
    const UnicodeString& file = chosen.front();
    const auto slash = file.find_last_of('/');
    RegWriteAppString(AppTitle, "RomPath", slash == UnicodeString::npos ? UnicodeString() : file.substr(0, slash + 1));
    edRomPath->setText(Q(file));
}

void TMainForm::btnDownloadClick()
{
    if (!ProgressDlg) {
        ProgressDlg = new TProgressDlg(this);
        connect(ProgressDlg, &QObject::destroyed, [] { ProgressDlg = nullptr; });
    }
    const UnicodeString rom = Trimmed(edRomPath->text().toStdString());
    // What does not fit would be cut off or wrap round in the writer's
    // flash: the writer program is not started for it.
    std::error_code error;
    const uintmax_t romBytes = std::filesystem::file_size(rom, error);
    if (!error && Global.WriterFlashBytes > 0 && romBytes > static_cast<uintmax_t>(Global.WriterFlashBytes)) {
        ShowError("the ROM file is larger than the writer's flash : " + std::to_string(romBytes) +
                  " bytes, the flash holds " + std::to_string(Global.WriterFlashBytes) + " bytes (" + WriterFlashText +
                  ")\n\nfile :" + rom);
        return;
    }
    ProgressDlg->RomFile = rom;
    ProgressDlg->exec();
    if (ProgressDlg->Success) {
        if (ProgressDlg->ModalResult != TProgressLogic::kResultAbort) {
            ShowInfo("download completed !\n\nfile :" + ProgressDlg->RomFile);
        } else {
            UsbX.Close();
            ShowWarning("user canceled !");
        }
    } else {
        ShowError("error occurs : " + ProgressDlg->ErrorText);
    }
    ProgressDlg->ResetCancel();
}

UnicodeString TMainForm::WriterHandOffText(const AnsiString& partNo, int flashSize, const UnicodeString& romPath)
{
    if (romPath.empty())
        return UnicodeString();
    const UnicodeString rom = " /rom:\"" + romPath + "\"";
    if (flashSize != 0) {
        AnsiString part = partNo;
        if (!part.empty())
            part.back() = 'F';
        return "/mode:advanced /target:" + part + " " + rom + " /flash:\"" + WithExtension(romPath, ".flash") + "\"" +
               " /eraseflash ";
    }
    return "/mode:otp /target:" + partNo + rom + " /eraseflash ";
}

void TMainForm::miWriterToolsClick()
{
    const UnicodeString program = AppDir + "Writer/CorvexWriterV5";
    if (!IsExistingFile(program)) {
        ShowError("[E1131] file not found : " + program);
        return;
    }
    // Without a ROM image of the project the program is started with an
    // empty command line: the user opens it idle, to program by hand.
    const UnicodeString rom = Project.FilePath.empty() || !IsExistingFile(Project.FilePath)
                                  ? UnicodeString()
                                  : WithExtension(Project.FilePath, ".rom");
    if (rom.empty() || !IsExistingFile(rom)) {
        if (!CallSiblingProgram(program, UnicodeString()))
            ShowError("cannot start the writer program " + program);
        return;
    }
    // The part number becomes an argument of the program: only a part of the
    // edition's bodies, never a text that could carry options of its own.
    if (!IsChipPartNo(Project.PartNo)) {
        ShowError("the part number is not one of the chip bodies : " + Project.PartNo);
        return;
    }
    // A flash body's ROM goes to the chip with its flash image: handed over
    // without it, the program would stand ready to write half a project.
    if (Project.FlashSize != 0) {
        const UnicodeString flash = WithExtension(rom, ".flash");
        if (!IsExistingFile(flash)) {
            ShowError("no flash image to hand over : \"" + flash + "\" does not exist; build the project again");
            return;
        }
    }
    // The text is handed over as one value and split into arguments at its
    // quotes: a path holding a quote would change what the program is told.
    if (rom.find_first_of("\"\r\n") != UnicodeString::npos) {
        ShowError("the ROM file path contains a double quote or a line break : " + rom);
        return;
    }
    const UnicodeString text = WriterHandOffText(Project.PartNo, Project.FlashSize, rom);
    if (!CallSiblingProgram(program, text))
        ShowError("cannot start the writer program " + program);
}
