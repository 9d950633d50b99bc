#include "ui/waitviqwin.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QRandomGenerator>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

#include "base/msgmap.h"
#include "base/regsettings.h"
#include "base/utilities.h"
#include "controls/slprogressbar.h"

TWaitViqForm* WaitViqForm = nullptr;

namespace {

// The toolchain's mailbox: HKEY_CURRENT_USER\Software\Corvex\VIQ.
constexpr const char* kMailbox = "VIQ";

// A positive decimal number, else 0.
int PositiveInt(const AnsiString& text)
{
    if (text.empty() || text.size() > 9)
        return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string Seconds(int ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

void TWaitViqSeams::Reset()
{
    ReadInt = [](const char* name) { return RegReadMakerInt(kMailbox, name, 0); };
    WriteInt = [](const char* name, int value) { RegWriteMakerInt(kMailbox, name, value); };
    ReadText = [](const char* name) { return RegReadMakerString(kMailbox, name, std::string()); };
    WriteText = [](const char* name, const std::string& value) { RegWriteMakerString(kMailbox, name, value); };
    NowMs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    Sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    Random = [](int lo, int hi) { return static_cast<int>(QRandomGenerator::global()->bounded(lo, hi + 1)); };
    ReadyTimeoutMs = 30000;
    ProgressTimeoutMs = 60000;
    EndGraceMs = 5000;
    BuildStep = nullptr;
}

namespace {

// A count below zero is no count: never "total : -5 errors !".
bool ReadCount(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoi(text);
    return true;
}

} // namespace

TViqResult ParseViqResult(const std::string& value)
{
    TViqResult result;
    const auto a = value.find(';');
    if (a != std::string::npos)
        result.Token = value.substr(0, a);
    const auto b = a == std::string::npos ? a : value.find(';', a + 1);
    const auto c = b == std::string::npos ? b : value.find(';', b + 1);
    if (c == std::string::npos)
        return result;
    if (!ReadCount(value.substr(a + 1, b - a - 1), result.Error) ||
        !ReadCount(value.substr(b + 1, c - b - 1), result.ErrorCount))
        return result;
    result.Message = value.substr(c + 1);
    result.Valid = true;
    return result;
}

TViqResult ReadPlainViqResult(std::string* what)
{
    TWaitViqSeams& s = WaitViqSeams();
    // Missing values read as 0, as the mailbox is read everywhere.
    auto count = [&s](const char* name) {
        const std::string text = s.ReadText(name);
        return text.empty() ? std::string("0") : text;
    };
    // Each value on its own: a ';' in one must not shift the next.
    TViqResult result;
    for (const auto& [name, out] : {std::pair<const char*, int*>{"Error", &result.Error}, {"ErrorCnt", &result.ErrorCount}}) {
        const std::string text = count(name);
        if (!ReadCount(text, *out)) {
            if (what)
                *what = "\"" + std::string(name) + "\" = \"" + text + "\"";
            return result;
        }
    }
    result.Message = s.ReadText("Message");
    result.Valid = true;
    return result;
}

TWaitViqSeams& WaitViqSeams()
{
    static TWaitViqSeams seams = [] {
        TWaitViqSeams s;
        s.Reset();
        return s;
    }();
    return seams;
}

TWaitViqForm::TWaitViqForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("WaitViqForm");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    txMsg = new QLabel(this);
    txMsg->setObjectName("txMsg");
    txMsg->setAlignment(Qt::AlignCenter);
    txMsg->setWordWrap(true);
    layout->addWidget(txMsg, 1);
    ProgressBar = new TSlProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->SetMax(100);
    ProgressBar->SetShowText(true);
    ProgressBar->SetStep(10);
    ProgressBar->SetBeginColor(16714507);
    ProgressBar->SetEndColor(7798784);
    ProgressBar->SetFontColor(5987327);
    QFont font("Tahoma");
    font.setPixelSize(16);
    font.setBold(true);
    ProgressBar->setFont(font);
    ProgressBar->setFixedHeight(24);
    ProgressBar->SetPosition(0);
    ProgressBar->Loaded();
    layout->addWidget(ProgressBar);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(50);
    connect(Timer, &QTimer::timeout, this, &TWaitViqForm::Tick);
    FormCreate();
}

void TWaitViqForm::FormCreate()
{
    setWindowTitle(QString::fromStdString(MsgMap.Texts["ui.build.caption"]));
    txMsg->setText(QString::fromStdString(MsgMap.Texts["ui.build.msg"]));
    ProgressBar->SetBeginColor(ParseHtmlColor(MsgMap.Texts["color.ui.build.progress.begin"]));
    ProgressBar->SetEndColor(ParseHtmlColor(MsgMap.Texts["color.ui.build.progress.end"]));
    ProgressBar->SetFontColor(ParseHtmlColor(MsgMap.Texts["color.ui.build.progress.font"]));
    // An absent or unreadable size keeps the design size rather than
    // collapsing the dialog.
    const int height = PositiveInt(MsgMap.Texts["ui.build.height"]);
    const int width = PositiveInt(MsgMap.Texts["ui.build.width"]);
    resize(width > 0 ? width : DesignWidth, height > 0 ? height : DesignHeight);
}

void TWaitViqForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TWaitViqForm::FormShow()
{
    // Centred on the main window.
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    closing_ = false;
    outcome_ = TOutcome::None;
    failureText_.clear();
    shownAt_ = WaitViqSeams().NowMs();
    highestPercent_ = 0;
    highestPercentAt_ = shownAt_;
    shape_ = TShape::Unknown;
    handler_ = THandler::WaitViqTimer;
    ProgressBar->SetPosition(0);
    Timer->start();
}

void TWaitViqForm::FormClose()
{
    Timer->stop();
    handler_ = THandler::Idle;
}

void TWaitViqForm::Tick()
{
    if (handler_ == THandler::WaitViqTimer)
        WaitViqTimer();
    else if (handler_ == THandler::FollowProgress)
        FollowProgress();
}

bool TWaitViqForm::ToolchainEnded() const
{
    return ToolchainRuns && !ToolchainRuns();
}

bool TWaitViqForm::ForeignRun() const
{
    if (ExpectedRun.empty())
        return false;
    const std::string run = WaitViqSeams().ReadText("Run");
    return !run.empty() && run != ExpectedRun;
}

bool TWaitViqForm::ForeignResult() const
{
    if (ExpectedRun.empty())
        return false;
    const std::string value = WaitViqSeams().ReadText("Result");
    return !value.empty() && ParseViqResult(value).Token != ExpectedRun;
}

void TWaitViqForm::WaitViqTimer()
{
    TWaitViqSeams& s = WaitViqSeams();
    // Looked at before the mailbox, so what it shows is all it will show.
    const bool ended = ToolchainEnded();
    // Another run's "Ready" is no answer to this build: a run of ours says
    // its token first, and one that shows none is answered only while
    // nothing of another run stands in the mailbox.
    const bool ours = !ExpectedRun.empty() && s.ReadText("Run") == ExpectedRun;
    if (s.ReadInt("Ready") == 0 || (!ours && (ForeignRun() || ForeignResult()))) {
        // A toolchain that ended without saying it was ready says nothing
        // more: what it left in the mailbox decides at once. One that said
        // so is answered as any other, and then followed to its end.
        if (ended) {
            handler_ = THandler::FollowProgress;
            FollowProgress();
            return;
        }
        if (s.NowMs() - shownAt_ > s.ReadyTimeoutMs)
            Finish(TOutcome::ReadyTimeout, "the toolchain did not start : no answer within " + Seconds(s.ReadyTimeoutMs));
        return;
    }
    s.Sleep(300);
    BringToFront();
    try {
        s.WriteInt("Ready", 2);
    } catch (const std::exception& e) {
        Finish(TOutcome::MailboxError, e.what());
        return;
    }
    highestPercent_ = std::clamp(s.ReadInt("Percent"), 0, 100);
    highestPercentAt_ = s.NowMs();
    handler_ = THandler::FollowProgress;
}

void TWaitViqForm::FollowProgress()
{
    TWaitViqSeams& s = WaitViqSeams();
    if (ProgressBar->Position() >= 100) {
        Timer->stop();
        s.Sleep(300);
        Finish(TOutcome::Finished);
        return;
    }
    // Looked at before the mailbox: a final state written just before the
    // end is then read below.
    const bool ended = ToolchainEnded();
    // Any number may stand in the mailbox: only 0 to 100 mean something, and
    // the arithmetic below must not run over.
    int percent = 0;
    bool final = false;
    if (ExpectedRun.empty()) {
        if (s.ReadInt("Error") != 0) {
            Finish(TOutcome::Failed);
            return;
        }
        percent = std::clamp(s.ReadInt("Percent"), 0, 100);
        final = percent == 100;
    } else {
        const std::string run = s.ReadText("Run");
        const std::string value = s.ReadText("Result");
        const TViqResult result = ParseViqResult(value);
        const bool ownResult = !value.empty() && result.Token == ExpectedRun;
        if (run == ExpectedRun || ownResult)
            shape_ = TShape::Tokened;
        // Once the toolchain has ended, only its final state counts.
        if (!ended && !run.empty() && run != ExpectedRun) {
            Finish(TOutcome::ForeignRun, "another toolchain run took over the mailbox");
            return;
        }
        if (shape_ == TShape::Tokened) {
            // A toolchain an earlier build left running writes "Percent" and
            // "Error" into the same mailbox: only the final state that
            // carries this run's token ends the wait.
            if (ownResult && !result.Valid) {
                constexpr size_t kShown = 200;
                Finish(TOutcome::BadResult, "the toolchain gave a result that cannot be read : \"" +
                                                (value.size() > kShown ? value.substr(0, kShown) + "..." : value) + "\"");
                return;
            }
            if (ownResult) {
                if (result.Error != 0) {
                    Finish(TOutcome::Failed);
                    return;
                }
                percent = 100;
                final = true;
            } else {
                percent = std::clamp(s.ReadInt("Percent"), 0, 99);
            }
        } else if (!value.empty() || !run.empty()) {
            // A run that shows no token of its own, while another run's
            // final state stands in the mailbox: the plain values are no
            // longer this build's alone.
            Finish(ended ? TOutcome::Ended : TOutcome::ForeignRun,
                   ended ? "the toolchain ended without a result" : "another toolchain run took over the mailbox");
            return;
        } else {
            // A toolchain that knows only the plain values: the build lock
            // keeps every other build of this folder and store away, so
            // they are this run's.
            shape_ = TShape::Plain;
            std::string what;
            const TViqResult plain = ReadPlainViqResult(&what);
            if (!plain.Valid) {
                Finish(TOutcome::BadResult, "the toolchain gave a result that cannot be read : " + what);
                return;
            }
            if (plain.Error != 0) {
                Finish(TOutcome::Failed);
                return;
            }
            percent = std::clamp(s.ReadInt("Percent"), 0, 100);
            final = percent == 100;
        }
    }
    if (ended && !final) {
        Finish(TOutcome::Ended, "the toolchain ended without a result");
        return;
    }
    // Progress is a new highest value: a "Percent" that goes back and forth
    // moves nothing forward.
    const int64_t now = s.NowMs();
    if (percent > highestPercent_) {
        highestPercent_ = percent;
        highestPercentAt_ = now;
    } else if (now - highestPercentAt_ > s.ProgressTimeoutMs) {
        Finish(TOutcome::ProgressTimeout, "the toolchain stopped : no progress within " + Seconds(s.ProgressTimeoutMs));
        return;
    }
    // The bar stays a little behind the toolchain until it is done, so it
    // shows 100 only when the toolchain wrote 100.
    if (percent < 100)
        percent -= s.Random(1, 4);
    else
        percent = 100;
    if (percent > ProgressBar->Position())
        ProgressBar->SetPosition(percent);
}

void TWaitViqForm::Finish(TOutcome outcome, const std::string& text)
{
    outcome_ = outcome;
    failureText_ = text;
    FormClose();
    closing_ = true;
    if (isVisible())
        done(outcome == TOutcome::Finished ? QDialog::Accepted : QDialog::Rejected);
}

void TWaitViqForm::BringToFront()
{
    raise();
    activateWindow();
}

void TWaitViqForm::reject()
{
    if (closing_)
        QDialog::reject();
}

void TWaitViqForm::closeEvent(QCloseEvent* event)
{
    if (!closing_) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}
