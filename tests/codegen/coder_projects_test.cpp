// Every registered coder on a project the program itself builds, saves and
// opens again: the real mode sources with their default pins, the trigger
// table of the mode, sections at a table play rate and the coder chosen by
// the play mode. The file must come out whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/appnames.h"
#include "codegen/coder.h"
#include "common/testutil.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/global.h"
#include "project/group.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace fs = std::filesystem;

namespace {

class SavedProjects : public ::testing::Test {
protected:
    testutil::PrivateRegistry reg;
    testutil::TempDir app;
    testutil::TempDir work;

    void SetUp() override
    {
        fs::create_directories(app / "SYS");
        fs::create_directories(app / "VIQA");
        fs::copy_file(testutil::AppDir() / "SYS" / "MsgMap.bin", app / "SYS" / "MsgMap.bin");
        StartupErrorHandler = [](const UnicodeString& text, const UnicodeString&) { FAIL() << text; };
        ASSERT_TRUE(StartApplication((app / "kL63WCompiler").string()));
        LoadIoOptionTexts();
        InitModeCoders();
        Reset();
        fs::create_directories(work / "proj");
    }
    void TearDown() override
    {
        Reset();
        StartupErrorHandler = nullptr;
        ResetAppNames();
    }
    static void Reset()
    {
        SectTab.Clear();
        TriggerTab.Clear();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        ProjectFile.Loading = false;
        Project.ResetDefaults();
    }

    // The window's mode change, a section, and steps on the power-on group
    // and on the first and last group of every other trigger.
    void Build(int mode, int io)
    {
        Project.SetPartNo("Q7TR41K");
        Project.SetBody(io == 8 ? "kL63M1 - 16 Pin" : "kL63M1 - 8 Pin");
        PlayMode = mode;
        CurrentModeSrc = GetModeSrc(mode);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(mode);
        TriggerTab.SetMode(mode);
        TriggerTab.InitGroups(mode);
        const fs::path wav = work / "proj" / "tone.wav";
        std::vector<int16_t> samples(800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((static_cast<int>(i % 40) - 20) * 700);
        testutil::WriteBytes(wav, testutil::MonoWav(9375, samples));
        TSect* sect = SectTab.AddSection(stAD5, wav.string(), slOTP, 0, 0);
        ASSERT_NE(sect, nullptr) << SectTab.LastError;
        for (int t = 0; t < TriggerTab.GetCount(); ++t) {
            TTrigger* trigger = TriggerTab.GetTrigger(t);
            if (trigger->GetGroupCount() == 0)
                trigger->AddGroup()->SwIdx = 1;
            for (int g : {0, trigger->GetGroupCount() - 1}) {
                TStep* step = trigger->GetGroup(g)->AddStep();
                step->Section = sect;
                step->OE = 0xFFFF;
            }
        }
        CurrentCoder->Options.Pop = 1;
    }
};

TEST_F(SavedProjects, EveryCoderWritesItsFileAfterASaveAndOpen)
{
    int generated = 0;
    for (int io : {4, 8})
        for (int mode = 0; mode < 8; ++mode) {
            Project.IoCount = io;
            ASSERT_NE(GetModeCoder(mode), nullptr) << "mode " << mode << " io " << io;
            SCOPED_TRACE("mode " + std::to_string(mode) + " io " + std::to_string(io));
            Reset();
            Build(mode, io);
            if (HasFatalFailure())
                return;
            const fs::path file = work / "proj" / ("p" + std::to_string(mode) + "_" + std::to_string(io) + ".kl63");
            ASSERT_TRUE(ProjectFile.Save(file.string())) << ProjectFile.LastError;

            SectTab.Clear();
            TriggerTab.Clear();
            ProjectFile.Loading = true;
            const bool loaded = ProjectFile.Load(file.string());
            ProjectFile.Loading = false;
            ASSERT_TRUE(loaded);
            ASSERT_EQ(PlayMode, mode);
            ASSERT_NE(CurrentCoder, nullptr);

            const fs::path qs = app / "VIQA" / "QxCode.qs";
            ASSERT_NO_THROW({
                CurrentCoder->PrepareForQxCode();
                CurrentCoder->GenerateQxCode(qs.string());
            });
            const std::string text = testutil::ReadText(qs);
            EXPECT_EQ(text.rfind("$Body\r\n    Q7TR41K\r\n", 0), 0u);
            EXPECT_NE(text.find("\r\n$File\r\n    \"" + (work / "proj" / "tone.wav").string() + "\",AD5\r\n"),
                      std::string::npos);
            // A separator closes the program body.
            EXPECT_EQ(text.substr(text.size() - 57), "//-----------------------------------------------------\r\n");
            EXPECT_NE(text.find("PlayW(V1,9375);"), std::string::npos);
            ++generated;
        }
    // Every play mode on both bodies.
    EXPECT_EQ(generated, 16);
}

} // namespace
