// A build whose program the toolchain rejects: the line numbers in the
// project's error list and in the report's error dump are those of the
// program as the user has it, the copy the Brisk edition keeps beside the
// project, although the toolchain's own copy opens with the run token.
#include <QTest>

#include <filesystem>
#include <sstream>

#include "base/msgmap.h"
#include "codegen/coder.h"
#include "modes/modesource.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/waitviqwin.h"
#include "uitestkit.h"

namespace fs = std::filesystem;

namespace {

class TOneAnswerChooser : public IFileChooser {
public:
    UnicodeString answer;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec&) override { return {}; }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec&) override { return answer; }
};

class BuildLinesTest : public uitest::WindowTest {
protected:
    void TearDown() override
    {
        WaitViqSeams().Reset();
        SectTab.Clear();
        TriggerTab.Clear();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        WindowTest::TearDown();
    }
};

// The 1-based number of the first line of text that holds what; 0 if none.
int LineHolding(const std::string& text, const std::string& what)
{
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(what) != std::string::npos)
            return number;
    return 0;
}

TEST_F(BuildLinesTest, ErrorLinesAreThoseOfTheSourceBesideTheProject)
{
    TMainForm* f = OpenShown(uitest::kBrisk);
    auto chooser = std::make_shared<TOneAnswerChooser>();
    UiSeams().Files = chooser;
    MsgMap.Texts["msg.2087"] = "No step to build.";
    InitModeCoders();
    fs::create_directories(dir / "VIQA");
    fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", dir / "VIQA" / "VIQA");

    // A Key project of two sections played by one group.
    testutil::TempDir work;
    Project.SetPartNo("Q7TR41K");
    Project.SetBody("partno.Q7TR41K_4IO_16M");
    PlayMode = 0;
    CurrentModeSrc = GetModeSrc(0);
    ASSERT_NE(CurrentModeSrc, nullptr);
    CurrentModeSrc->BuildIoCfgGrid();
    CurrentCoder = GetModeCoder(0);
    ASSERT_NE(CurrentCoder, nullptr);
    TriggerTab.Clear();
    TriggerTab.SetMode(0);
    TriggerTab.InitGroups(0);
    const fs::path hello = work / "hello.wav", bye = work / "bye.wav";
    fs::copy_file(testutil::GoldenClip(), hello);
    fs::copy_file(testutil::GoldenClip(), bye);
    TSect* a = SectTab.AddSection(stAD4, hello.string(), slOTP, 0, 0);
    TSect* b = SectTab.AddSection(stPCM8, bye.string(), slOTP, 0, 0);
    ASSERT_TRUE(a && b) << SectTab.LastError;
    TTrigger* trigger = TriggerTab.GetTrigger(1);
    if (trigger->GetGroupCount() == 0)
        trigger->AddGroup()->SwIdx = 1;
    for (TSect* s : {a, b}) {
        TStep* step = trigger->GetGroup(0)->AddStep();
        step->Section = s;
        step->OE = 0xFFFF;
    }

    // A voice file that went away after it was added: the toolchain's error
    // is about its line of the voice list.
    fs::remove(bye);
    const fs::path base = work / "lines";
    chooser->answer = base.string() + ".bbp";
    f->act_Copmpile->trigger();

    const std::string qs = testutil::ReadText(base.string() + ".qs");
    ASSERT_EQ(qs.rfind("$Body", 0), 0u) << "the user's copy has no run token";
    const int line = LineHolding(qs, bye.string());
    ASSERT_GT(line, 0) << qs;
    const std::string where = "QxCode.qs(" + std::to_string(line) + ") : error : voice file V2 ";
    std::string dumped = std::to_string(line) + " | ";
    dumped.insert(0, 6 + 3 - dumped.size(), ' ');

    const std::string err = testutil::ReadText(base.string() + ".err");
    EXPECT_EQ(err.rfind(where, 0), 0u) << err;
    const std::string report = testutil::ReadText(base.string() + ".htm");
    EXPECT_NE(report.find(where), std::string::npos) << report;
    EXPECT_NE(report.find(dumped), std::string::npos) << "the dump's line, numbered as in the user's copy";
}

} // namespace
