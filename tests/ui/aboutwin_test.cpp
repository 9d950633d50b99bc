// The About window: its texts, the tool versions of the toolchain folder and
// the firmware library name from the library description file.
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <filesystem>

#include "base/qmemdisk.h"
#include "kl63_version.h"
#include "ui/aboutwin.h"
#include "uitestkit.h"

namespace fs = std::filesystem;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

std::vector<std::string> Lines(const QTextEdit* edit)
{
    std::vector<std::string> lines;
    for (const QString& l : edit->toPlainText().split('\n'))
        lines.push_back(l.toStdString());
    return lines;
}

class AboutTest : public uitest::WindowTest {
protected:
    // A library description file holding one file in each of the folders.
    void WriteLibrary(const std::vector<std::string>& folders)
    {
        fs::create_directories(dir / "VIQA" / "SYS");
        TQMemDisk disk("fixture", false);
        ASSERT_TRUE(disk.Open((dir / "VIQA" / "SYS" / "R7ID.qfdsk").string(), "wc")) << disk.LastError;
        for (const std::string& folder : folders) {
            TQMemFile* file = disk.AddFile(folder + "/readme.txt");
            ASSERT_NE(file, nullptr) << disk.LastError;
            ASSERT_TRUE(file->SetContent({'x'}));
        }
        ASSERT_TRUE(disk.Close()) << disk.LastError;
    }

    std::vector<std::string> ShowAbout()
    {
        AboutForm->show();
        QCoreApplication::processEvents();
        std::vector<std::string> lines = Lines(AboutForm->RE);
        AboutForm->hide();
        return lines;
    }
};

TEST_F(AboutTest, TheFirmwareLineNamesTheLastR7idLibraryElseTheFirst)
{
    struct Case {
        const char* name;
        std::vector<std::string> folders; // paths inside the container; none: no container
        const char* firmware;             // the F/W line, or null when there is none
    };
    const std::string lib = "C:/Corvex/VIQ/Lib/";
    const Case cases[] = {
        {"R7ID versions", {lib + "R7ID_V1.0", lib + "X", lib + "R7ID_V1.2"}, "F/W   : R7ID_V1.2"},
        {"no R7ID", {lib + "B2", lib + "A1"}, "F/W   : A1"},
        {"nothing under the prefix", {"C:/Other/R7ID_V9"}, "F/W   : "},
        {"a deeper folder counts as its top", {lib + "R7ID_V2.0/sub"}, "F/W   : R7ID_V2.0"},
        {"no container", {}, nullptr},
    };
    Open(kCustomer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "VIQA");
        if (!c.folders.empty())
            WriteLibrary(c.folders);
        const std::vector<std::string> lines = ShowAbout();
        std::vector<std::string> expected = {"VIQ   : ver 0.0.0.0", "VIQC  : ver 0.0.0.0", "VEXAM : ver 0.0.0.0"};
        if (c.firmware)
            expected.push_back(c.firmware);
        EXPECT_EQ(lines, expected);
        // The lines are set in a fixed-pitch face only with the library line.
        const QTextCharFormat first = AboutForm->RE->document()->begin().begin().fragment().charFormat();
        EXPECT_EQ(first.fontFamilies().isValid(), c.firmware != nullptr);
    }
}

TEST_F(AboutTest, CaptionVersionAndNoticeAndEscCloses)
{
    Open(kBrisk);
    AboutForm->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(AboutForm->windowTitle().toStdString(), "About " + AppTitle);
    EXPECT_EQ(AboutForm->txApName->text().toStdString(), AppTitle);
    EXPECT_EQ(AboutForm->txVersion->text().toStdString(), std::string("Ver ") + KL63_VERSION_STRING);
    EXPECT_TRUE(AboutForm->txCopyright->text().isEmpty()) << "the fixture map has no notice";
    EXPECT_EQ(AboutForm->size(), QSize(576, 270));
    QTest::keyClick(AboutForm, Qt::Key_Escape);
    EXPECT_FALSE(AboutForm->isVisible());
}

TEST_F(AboutTest, TheShippedProgramFolderShowsTheBuildVersionOfEachTool)
{
    Open(kCustomer);
    const UnicodeString own = Global.AppDir;
    Global.AppDir = testutil::AppDir().string() + "/";
    const std::vector<std::string> lines = ShowAbout();
    Global.AppDir = own;
    const std::string v = KL63_VERSION_STRING;
    EXPECT_EQ(lines, (std::vector<std::string>{"VIQ   : ver " + v, "VIQC  : ver " + v, "VEXAM : ver " + v,
                                                "F/W   : R7ID_V1.2"}));
}

} // namespace
