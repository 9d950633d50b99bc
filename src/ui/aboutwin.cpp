#include "ui/aboutwin.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "base/appnames.h"
#include "base/fileversion.h"
#include "base/msgmap.h"
#include "base/qmemdisk.h"
#include "base/textutil.h"
#include "platform/process.h"
#include "project/global.h"

TAboutForm* AboutForm = nullptr;

const char* const kLibPathPrefix = "C:\\Corvex\\VIQ\\Lib";

namespace {

// The toolchain's library description file, open only while the window is
// being shown.
TQMemDisk LibDisk("lib", false);

QString Q(const UnicodeString& s) { return QString::fromStdString(s); }

// A label on a left-to-right gradient whose text stands out with a light
// edge above and left of it.
class TFillLabel : public QLabel {
public:
    TFillLabel(const QColor& begin, const QColor& end, QWidget* parent) : QLabel(parent), begin_(begin), end_(end) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, begin_);
        gradient.setColorAt(1, end_);
        p.fillRect(rect(), gradient);
        const QRect box = contentsRect().adjusted(8, 0, -8, 0);
        p.setFont(font());
        p.setPen(QColor(255, 255, 255, 160));
        p.drawText(box.translated(-1, -1), static_cast<int>(alignment()), text());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(box, static_cast<int>(alignment()), text());
    }

private:
    QColor begin_, end_;
};

// The face the version lines are set in: the named one where it exists, the
// system's fixed-pitch face otherwise.
QString FixedFamily()
{
    static const QString family = QFontDatabase::hasFamily("Courier New")
                                      ? QString("Courier New")
                                      : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return family;
}

UnicodeString ToolchainFile(const UnicodeString& relative)
{
    return Global.AppDir + platform::MapProgramName(ToolchainDir + "\\" + relative);
}

} // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AboutForm");
    setWindowTitle("About");
    setFixedSize(576, 270);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName("Panel_Top");
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 12, 0);
    txApName = new TFillLabel(QColor(24, 52, 112), QColor(150, 182, 226), top);
    txApName->setObjectName("txApName");
    txApName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txApName->setMinimumHeight(52);
    QFont title = txApName->font();
    title.setPixelSize(24);
    title.setBold(true);
    title.setItalic(true);
    txApName->setFont(title);
    QPalette white = txApName->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    txApName->setPalette(white);
    topRow->addWidget(txApName, 1);
    txVersion = new QLabel(top);
    txVersion->setObjectName("txVersion");
    topRow->addWidget(txVersion);
    column->addWidget(top);

    auto* middle = new QWidget(this);
    middle->setObjectName("Panel_Middle");
    auto* middleRow = new QHBoxLayout(middle);
    middleRow->setContentsMargins(12, 8, 12, 8);
    RE = new QTextEdit(middle);
    RE->setObjectName("RE");
    RE->setReadOnly(true);
    RE->setFrameShape(QFrame::NoFrame);
    QPalette paper = RE->palette();
    paper.setColor(QPalette::Base, Qt::white);
    RE->setPalette(paper);
    middleRow->addWidget(RE, 1);
    Image1 = new QLabel(middle);
    Image1->setObjectName("Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    middleRow->addWidget(Image1, 0, Qt::AlignRight | Qt::AlignBottom);
    column->addWidget(middle, 1);

    auto* bottom = new QWidget(this);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 0, 12, 8);
    txCopyright = new TFillLabel(QColor(210, 222, 240), QColor(248, 250, 255), bottom);
    txCopyright->setObjectName("txCopyright");
    txCopyright->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txCopyright->setMinimumHeight(28);
    bottomRow->addWidget(txCopyright, 1);
    btnOK = new QPushButton("Close", bottom);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    bottomRow->addWidget(btnOK);
    column->addWidget(bottom);
}

void TAboutForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TAboutForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutForm::FormShow()
{
    setWindowTitle(Q("About " + AppTitle));
    txApName->setText(Q(AppTitle));
    const auto notice = MsgMap.Texts.find("about.copyright");
    txCopyright->setText(notice == MsgMap.Texts.end() ? QString() : Q(notice->second));
    txVersion->setText(Q("Ver " + Global.Version));

    RE->clear();
    QTextCursor cursor(RE->document());
    const QTextCharFormat plain;
    auto addLine = [&](const UnicodeString& line) {
        if (!RE->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(Q(line), plain);
    };
    addLine("VIQ   : ver " + GetFileVersionString(ToolchainFile(ToolchainExe + ".exe")));
    addLine("VIQC  : ver " + GetFileVersionString(ToolchainFile(ToolchainCExe + ".exe")));
    addLine("VEXAM : ver " + GetFileVersionString(ToolchainFile("bin\\vexam.exe")));

    if (!LibDisk.Open(ToolchainFile("SYS\\R7ID.qfdsk"), "r"))
        return;
    UnicodeString name;
    GetLibVersions(name);
    LibDisk.Close();
    addLine("F/W   : " + name);

    QTextCharFormat fixed;
    fixed.setFontFamilies({FixedFamily()});
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(fixed);
}

void TAboutForm::GetLibVersions(UnicodeString& name)
{
    name.clear();
    UnicodeString prefix = kLibPathPrefix;
    std::replace(prefix.begin(), prefix.end(), '\\', '/');
    std::vector<UnicodeString> folders;
    LibDisk.GetFileList(prefix, folders, TQMemDisk::FolderAttribute);
    std::vector<UnicodeString> names;
    for (UnicodeString entry : folders) {
        if (!entry.empty() && entry.back() == '/')
            entry.pop_back();
        const size_t slash = entry.rfind('/');
        names.push_back(slash == UnicodeString::npos ? entry : entry.substr(slash + 1));
    }
    // Text order ignores letter case: library folders are named by hand,
    // and "r7id_V1.2" must not sort apart from "R7ID_V1.1".
    std::sort(names.begin(), names.end(), [](const UnicodeString& a, const UnicodeString& b) {
        const std::string la = textutil::LowerCase(a), lb = textutil::LowerCase(b);
        return la != lb ? la < lb : a < b;
    });
    // From the last name back; without a match the walk ends on the first.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        name = *it;
        if (name.find("R7ID") != UnicodeString::npos)
            break;
    }
}
