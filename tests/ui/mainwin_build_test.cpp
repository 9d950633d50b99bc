// The build command: the ROM checksum, the checks before the toolchain runs,
// the save path and the save itself, and whole builds of small projects
// through the real generator and the real toolchain program, run as a process
// from a private program folder with a private settings store, under the
// real modal wait dialog.
#include <QLineEdit>
#include <QToolButton>
#include <QTest>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "base/msgmap.h"
#include "base/regsettings.h"
#include "codegen/coder.h"
#include "codegen/confirm.h"
#include "platform/processmark.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
#include "platform/folderlock.h"
#include "platform/process.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/waitviqwin.h"
#include "uitestkit.h"

namespace fs = std::filesystem;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

// ---- checksum ------------------------------------------------------------

TEST(RomChecksum, ByteSumOfTheWholeFileModulo65536)
{
    testutil::TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int expected;
    };
    const Case cases[] = {
        {"empty", {}, 0x0000},
        {"one byte", {0xA5}, 0x00A5},
        // 514 x 0xFF = 0x1FFFE: the sum wraps, the low 16 bits stay.
        {"wraps", std::vector<uint8_t>(514, 0xFF), 0xFFFE},
        // Two whole blocks of 4096 and a part block: 8292 x 0x80 = 0x103200.
        {"several blocks", std::vector<uint8_t>(8292, 0x80), 0x3200},
        // One byte past a whole block.
        {"block and one", std::vector<uint8_t>(4097, 0x01), 0x1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / (std::string(c.name) + ".rom");
        testutil::WriteBytes(p, c.bytes);
        EXPECT_EQ(TMainForm::RomFileChecksum(p.string()), c.expected);
    }
    EXPECT_EQ(TMainForm::RomFileChecksum((dir / "missing.rom").string()), 0xFFFF);
    EXPECT_EQ(TMainForm::RomFileChecksum(dir.str()), 0xFFFF) << "a folder is no ROM image";
    EXPECT_EQ(TMainForm::RomFileChecksum(""), 0xFFFF);
}

// ---- window fixture ----------------------------------------------------------

// A save dialog that answers with the queued paths (empty: cancelled) and
// records what it was shown.
class TScriptedChooser : public IFileChooser {
public:
    std::vector<UnicodeString> answers;
    std::vector<TFileDialogSpec> asked;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec&) override { return {}; }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec& spec) override
    {
        asked.push_back(spec);
        if (answers.empty())
            return UnicodeString();
        UnicodeString a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

class BuildTest : public uitest::WindowTest {
protected:
    std::shared_ptr<TScriptedChooser> chooser = std::make_shared<TScriptedChooser>();
    testutil::TempDir work;

    TMainForm* OpenBuild(const std::string& exe)
    {
        TMainForm* f = OpenShown(exe);
        UiSeams().Files = chooser;
        MsgMap.Texts["msg.2087"] = "No step to build.";
        InitModeCoders();
        fs::create_directories(Folder() / "VIQA");
        return f;
    }

    void TearDown() override
    {
        WaitViqSeams().Reset();
        ConfirmEnv.Now = nullptr;
        SectTab.Clear();
        TriggerTab.Clear();
        PlayMode = pmNone;
        CurrentModeSrc = nullptr;
        CurrentCoder = nullptr;
        WindowTest::TearDown();
    }

    // The toolchain stand-in of the build under test, copied into the
    // private program folder.
    void InstallToolchain()
    {
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", Folder() / "VIQA" / "VIQA",
                      fs::copy_options::overwrite_existing);
    }
    // A toolchain of our own, as a script. Like ours it first answers with
    // the build's run token from its environment; $TOKEN holds it for the
    // final "Result".
    // With plain, a toolchain that knows no token: it writes no "Run".
    void InstallScript(const std::string& body, bool plain = false)
    {
        const fs::path p = dir / "VIQA" / "VIQA";
        testutil::WriteText(p, "#!/bin/sh\nREG='" + (testutil::AppDir() / "kl63reg").string() + "'\n" +
                                   "TOKEN=\"$KL63_VIQA_TOKEN\"\n" +
                                   (plain ? "" : "$REG set 'Software\\Corvex\\VIQ' Run \"$TOKEN\"\n") + body);
        fs::permissions(p, fs::perms::owner_all);
    }

    fs::path Folder() const { return programFolder.empty() ? dir.path() : programFolder; }

    // Builds as a user who is told that another build runs does: again, a
    // little later, until the project is built (bounded by two minutes,
    // against a hang). The texts of every message box, one a line.
    std::string BuildUntilSaved(TMainForm* f, const std::string& project)
    {
        std::string texts;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < until) {
            sink->boxes.clear();
            chooser->answers = {project};
            f->act_Copmpile->trigger();
            for (const auto& b : sink->boxes)
                texts += b.text + "\n";
            if (!Boxes(TMessageKind::Info).empty())
                break;
            QTest::qWait(250);
        }
        return texts;
    }

    // In place of MakeKeyProject's sections: one section of the fixed clip
    // (tests/audio/golden) in each codec, played in order by the group.
    std::vector<TSect*> UseGoldenSections(const std::vector<TSectType>& codecs, const std::string& prefix = "clip")
    {
        SectTab.Clear();
        std::vector<TSect*> sections;
        for (TSectType codec : codecs) {
            const fs::path wav = work / (prefix + "_" + std::to_string(sections.size()) + ".wav");
            fs::copy_file(testutil::GoldenClip(), wav, fs::copy_options::overwrite_existing);
            TSect* s = SectTab.AddSection(codec, wav.string(), slOTP, 0, 0);
            EXPECT_NE(s, nullptr) << SectTab.LastError;
            EXPECT_EQ(s ? s->PlayRate : 0, 4688) << "a table rate: the clip is encoded as it is";
            sections.push_back(s);
        }
        TGroupQ7* group = TriggerTab.GetTrigger(1)->GetGroup(0);
        group->ClearSteps();
        for (TSect* s : sections) {
            TStep* step = group->AddStep();
            step->Section = s;
            step->OE = 0xFFFF;
        }
        return sections;
    }

    // The voices of a ROM image, in directory order.
    static std::vector<std::vector<uint8_t>> RomVoices(const std::vector<uint8_t>& rom)
    {
        auto le = [&rom](size_t at, int n) {
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = v << 8 | rom.at(at + i);
            return v;
        };
        std::vector<std::vector<uint8_t>> voices;
        if (rom.size() < 0x20)
            return voices;
        for (uint32_t k = 0; k < le(6, 2); ++k) {
            const size_t offset = le(0x20 + 16 * k, 4), size = le(0x24 + 16 * k, 4);
            if (offset + size > rom.size())
                break;
            voices.emplace_back(rom.begin() + offset, rom.begin() + offset + size);
        }
        return voices;
    }

    std::string Wav(const std::string& name, uint32_t rate, size_t count)
    {
        std::vector<int16_t> samples(count);
        for (size_t i = 0; i < count; ++i)
            samples[i] = static_cast<int16_t>((static_cast<int>(i % 32) - 16) * 900);
        const fs::path p = work / name;
        testutil::WriteBytes(p, testutil::MonoWav(rate, samples));
        return p.string();
    }

    // A Key project of 4 IO: two sections at table rates (one in flash when
    // the body has flash), and one group with steps.
    void MakeKeyProject(const std::string& body, bool flashSection)
    {
        Project.SetPartNo("Q7TR41K");
        Project.SetBody(body);
        PlayMode = 0;
        CurrentModeSrc = GetModeSrc(0);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(0);
        ASSERT_NE(CurrentCoder, nullptr);
        TriggerTab.Clear();
        TriggerTab.SetMode(0);
        TriggerTab.InitGroups(0);
        TSect* a = SectTab.AddSection(stAD5, Wav("hello.wav", 9375, 1200), slOTP, 0, 0);
        ASSERT_NE(a, nullptr) << SectTab.LastError;
        TSect* b = SectTab.AddSection(stPCM8, Wav("bye.wav", 7813, 900), flashSection ? slFlash : slOTP, 0, 0);
        ASSERT_NE(b, nullptr) << SectTab.LastError;
        ASSERT_GE(TriggerTab.GetCount(), 2);
        TTrigger* trigger = TriggerTab.GetTrigger(1);
        if (trigger->GetGroupCount() == 0)
            trigger->AddGroup()->SwIdx = 1;
        TGroupQ7* group = trigger->GetGroup(0);
        for (TSect* s : {a, b, a}) {
            TStep* step = group->AddStep();
            step->Section = s;
            step->OE = 0xFFFF;
        }
    }

    std::vector<uitest::TBox> Boxes(TMessageKind kind) const
    {
        std::vector<uitest::TBox> out;
        for (const auto& b : sink->boxes)
            if (b.kind == kind)
                out.push_back(b);
        return out;
    }
    static int SumOf(const std::vector<uint8_t>& bytes)
    {
        unsigned sum = 0;
        for (uint8_t b : bytes)
            sum += b;
        return static_cast<int>(sum & 0xFFFF);
    }
    static std::string Hex4(int v)
    {
        char t[8];
        std::snprintf(t, sizeof t, "%04X", v);
        return t;
    }
};

// ---- checks before the toolchain ----------------------------------------------

TEST_F(BuildTest, FreeSpaceCheckBoundsAndTheEmptyPlayLogic)
{
    TMainForm* f = OpenBuild(kCustomer);
    TriggerTab.Clear();
    TriggerTab.AddPowerOn();
    TTrigger* t = TriggerTab.AddTrigger();
    TGroupQ7* g = t->AddGroup();
    struct Case {
        float percent;
        bool withStep;
        const char* expected;
    };
    const Case cases[] = {
        {0.0f, true, ""},
        {100.0f, true, ""},
        {100.01f, true, "[E2080] free space not enougth !"},
        {250.0f, false, "[E2080] free space not enougth !"},
        {100.0f, false, "No step to build."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + (c.withStep ? " with a step" : " without steps"));
        g->ClearSteps();
        if (c.withStep)
            g->AddStep();
        f->RomUsagePercent = c.percent;
        EXPECT_EQ(f->CheckFreeSpace(), c.expected);
    }
}

TEST_F(BuildTest, SavePathStartsInTheRememberedFolderAndRemembersTheChosenOne)
{
    TMainForm* f = OpenBuild(kCustomer);
    // No project file yet and nothing remembered: the program folder.
    EXPECT_EQ(f->AskProjectSavePath(), "");
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].InitialDir, AppDir);
    EXPECT_EQ(chooser->asked[0].Title, "Save C");
    EXPECT_EQ(chooser->asked[0].Filter, "C|*.cbp");
    EXPECT_EQ(RegReadAppString(AppTitle, "PrjPath", "<none>"), "<none>") << "a cancel remembers nothing";

    const std::string chosen = (work / "sub" / "p.cbp").string();
    chooser->answers = {chosen};
    EXPECT_EQ(f->AskProjectSavePath(), chosen);
    EXPECT_EQ(RegReadAppString(AppTitle, "PrjPath", ""), (work / "sub").string() + "/");
    // Still no project file: the remembered folder.
    f->AskProjectSavePath();
    EXPECT_EQ(chooser->asked.back().InitialDir, (work / "sub").string() + "/");

    // An existing project file: its folder and its path.
    const fs::path existing = work / "old.cbp";
    testutil::WriteText(existing, "x");
    Project.FilePath = existing.string();
    f->AskProjectSavePath();
    EXPECT_EQ(chooser->asked.back().InitialDir, work.str() + "/");
    EXPECT_EQ(chooser->asked.back().FileName, existing.string());
}

TEST_F(BuildTest, CancelledOrFailedSaveStopsTheCommandWithoutStartingAnything)
{
    TMainForm* f = OpenBuild(kCustomer);
    MakeKeyProject("kL63M1 - 8 Pin", false);
    InstallScript("touch \"$(dirname \"$0\")/started\"\n");
    const fs::path qs = dir / "VIQA" / "QxCode.qs";

    // Cancelled: nothing saved, generated or started.
    f->act_Copmpile->trigger();
    EXPECT_TRUE(sink->boxes.empty());
    EXPECT_FALSE(fs::exists(qs));

    // A project file that cannot be written: its error and nothing else.
    chooser->answers = {(work / "no" / "such" / "folder" / "p.cbp").string()};
    UnicodeString path;
    EXPECT_FALSE(f->SaveProjectAndSource(path));
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
    EXPECT_FALSE(sink->boxes[0].text.empty());
    EXPECT_FALSE(fs::exists(qs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(dir / "VIQA" / "started"));
}

// The project file takes the project extension in place of the one the
// user typed; when that names another existing project the user is asked,
// and only a yes replaces it, as when the name itself is another project's.
// A project file that is new is not asked about.
TEST_F(BuildTest, ASaveThatWouldReplaceAnotherProjectAsksFirst)
{
    struct Case {
        const char* typed;
        bool otherExists;
        int answer;
        bool asked;
        bool saved;
    };
    const Case cases[] = {
        {"door.v2", true, kAnswerNo, true, false},     {"door.v2", true, kAnswerCancel, true, false},
        {"door.v2", true, kAnswerYes, true, true},     {"door.v2", false, kAnswerNo, false, true},
        {"door.cbp", true, kAnswerNo, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.otherExists ? ", other exists" : "") + ", answer " + std::to_string(c.answer));
        TMainForm* f = OpenBuild(kCustomer);
        MakeKeyProject("kL63M1 - 8 Pin", false);
        InstallScript("touch \"$(dirname \"$0\")/started\"\n");
        fs::remove_all(work / "p");
        fs::create_directories(work / "p");
        const fs::path other = work / "p" / "door.cbp";
        if (c.otherExists)
            testutil::WriteText(other, "another project");
        sink->answer = c.answer;
        chooser->answers = {(work / "p" / c.typed).string()};
        // The toolchain never answers: the wait gives up at its first look
        // after the toolchain has run its first line, however long a busy
        // machine takes to start it (the real clock stays the bound of a hang).
        const fs::path started = dir / "VIQA" / "started";
        WaitViqSeams().NowMs = [started, late = int64_t(0)]() mutable {
            if (fs::exists(started))
                late += 3600000;
            return late + std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        };
        f->act_Copmpile->trigger();

        const auto asks = Boxes(TMessageKind::Question);
        ASSERT_EQ(asks.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asks[0].text, "\"" + other.string() + "\" already exists.\nDo you want to replace it?");
        }
        EXPECT_EQ(testutil::ReadText(other) != "another project", c.saved);
        EXPECT_EQ(fs::exists(dir / "VIQA" / "started"), c.saved);
        fs::remove(dir / "VIQA" / "started");
        TearDown();
        sink->boxes.clear();
        sink->answer = kAnswerYes;
    }
}

TEST_F(BuildTest, ShowRomChecksumOfTheOpenProject)
{
    TMainForm* f = OpenBuild(kCustomer);
    const fs::path prj = work / "p.cbp";
    testutil::WriteText(prj, "x");
    Project.FilePath = prj.string();
    f->ShowRomChecksum();
    EXPECT_EQ(f->edChkSum->text(), "ChkSum : ");
    EXPECT_EQ(f->StatusText(0), "ChkSum : ");
    testutil::WriteBytes(work / "p.rom", {0x12, 0x34, 0xFF});
    f->ShowRomChecksum();
    EXPECT_EQ(f->edChkSum->text(), "ChkSum : 0145");
    EXPECT_EQ(f->StatusText(0), "ChkSum : 0145");
    // The ROM alone is not enough: the project file must exist too.
    fs::remove(prj);
    f->ShowRomChecksum();
    EXPECT_EQ(f->edChkSum->text(), "ChkSum : ");
}

// ---- whole builds -------------------------------------------------------------

TEST_F(BuildTest, KeyProjectBuildsToRomChecksumAndReport)
{
    TMainForm* f = OpenBuild(kCustomer);
    MakeKeyProject("kL63M1 - 8 Pin", false);
    InstallToolchain();
    const fs::path base = work / "proj" / "demo";
    fs::create_directories(base.parent_path());
    chooser->answers = {base.string() + ".cbp"};
    f->act_Copmpile->trigger();

    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_TRUE(errors.empty()) << errors[0].text;
    const auto infos = Boxes(TMessageKind::Info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].text, base.string() + ".rom has been saved !");

    EXPECT_TRUE(fs::exists(base.string() + ".cbp"));
    const auto rom = testutil::ReadBytes(base.string() + ".rom");
    ASSERT_GE(rom.size(), 0x20u);
    EXPECT_EQ(std::string(rom.begin(), rom.begin() + 4), "QXRM");
    EXPECT_EQ(rom.size(), 0x20000u);
    const std::string text = "ChkSum : " + Hex4(SumOf(rom));
    EXPECT_EQ(f->edChkSum->text().toStdString(), text);
    EXPECT_EQ(f->StatusText(0), text);
    EXPECT_EQ(Project.RomChecksum, SumOf(rom));
    EXPECT_EQ(f->windowTitle().toStdString(), "CustTool >> " + base.string() + ".cbp");

    const std::string report = testutil::ReadText(base.string() + ".htm");
    EXPECT_NE(report.find("V1.2"), std::string::npos) << "firmware name";
    EXPECT_NE(report.find(Hex4(SumOf(rom))), std::string::npos);
    // The toolchain's files are gone; the customer edition keeps no source.
    EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.rom"));
    EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs"));
    EXPECT_FALSE(fs::exists(base.string() + ".qs"));
    EXPECT_FALSE(fs::exists(base.string() + ".err"));
    EXPECT_FALSE(fs::exists(base.string() + ".flash")) << "no flash on this body";
    EXPECT_FALSE(WaitViqForm->isVisible());
    EXPECT_EQ(RegReadMakerInt("VIQ", "Ready", -1), 2) << "the dialog answered the toolchain";
}

// One section in every codec, each a copy of the fixed clip whose voice
// files a reference of the formats made (tests/audio/golden): every voice of
// the built ROM is exactly that file, header and body; the WAVE voice is the
// clip's WAV.
TEST_F(BuildTest, EveryCodecsVoiceReachesTheRomWhole)
{
    TMainForm* f = OpenBuild(kBrisk);
    MakeKeyProject("partno.Q7TR41K_4IO_16M", false);
    struct Voice {
        TSectType codec;
        const char* golden; // empty: the clip's WAV itself
    };
    const Voice voices[] = {{stAD4, "ad4"},   {stAD5, "ad5"},     {stAD6, "ad6"},     {stAD8, "ad8"},
                            {stPCM8, "pcm8"}, {stPCM10, "pcm10"}, {stPCM12, "pcm12"}, {stWave, ""}};
    std::vector<TSectType> codecs;
    for (const Voice& v : voices)
        codecs.push_back(v.codec);
    UseGoldenSections(codecs);
    ASSERT_FALSE(HasFailure());
    InstallToolchain();
    const fs::path base = work / "codecs";
    chooser->answers = {base.string() + ".bbp"};
    f->act_Copmpile->trigger();
    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_TRUE(errors.empty()) << errors[0].text;

    const auto rom = testutil::ReadBytes(base.string() + ".rom");
    auto le32 = [&rom](size_t at) {
        return uint32_t(rom.at(at)) | uint32_t(rom.at(at + 1)) << 8 | uint32_t(rom.at(at + 2)) << 16 |
               uint32_t(rom.at(at + 3)) << 24;
    };
    ASSERT_EQ(rom.at(6) | rom.at(7) << 8, static_cast<int>(std::size(voices)));
    for (size_t k = 0; k < std::size(voices); ++k) {
        SCOPED_TRACE(voices[k].golden);
        const std::vector<uint8_t> expected = *voices[k].golden ? testutil::GoldenVoice(voices[k].golden)
                                                                : testutil::ReadBytes(testutil::GoldenClip());
        const size_t entry = 0x20 + 16 * k;
        const size_t offset = le32(entry), size = le32(entry + 4);
        ASSERT_EQ(size, expected.size());
        ASSERT_LE(offset + size, rom.size());
        EXPECT_EQ(std::vector<uint8_t>(rom.begin() + offset, rom.begin() + offset + size), expected);
    }
}

// ---- a toolchain that knows only the plain values -----------------------------

// Our toolchain with its "untokened" knob writes only "Ready", "Percent",
// "Error", "ErrorCnt", "Message", "FW" and "QxCode.rom", as a toolchain that
// knows the mailbox's plain values alone. It builds a project as ours does,
// in both editions: the same ROM and the same report. The source it is
// given holds exactly the generated lines (the Brisk edition's copy beside
// the project is the same text), so the lines its errors name are lines of
// that source.
TEST_F(BuildTest, AToolchainThatKnowsOnlyThePlainValuesBuildsAsOursDoes)
{
    struct Edition {
        const char* exe;
        const char* body;
        const char* ext;
    } editions[] = {{kCustomer, "kL63M1 - 8 Pin", ".cbp"}, {kBrisk, "partno.Q7TR41K_4IO_16M", ".bbp"}};
    for (const Edition& e : editions) {
        SCOPED_TRACE(e.exe);
        TMainForm* f = OpenBuild(e.exe);
        MakeKeyProject(e.body, false);
        InstallToolchain();
        ConfirmEnv.Now = [] {
            TConfirmTime t;
            t.Year = 2024;
            t.Month = 5;
            t.Day = 17;
            t.Hour = 9;
            t.Minute = 30;
            return t;
        };
        std::string source;
        WaitViqSeams().BuildStep = [&](const char* step) {
            if (std::string(step) == "toolchain started")
                source = testutil::ReadText(dir / "VIQA" / "QxCode.qs");
        };
        const fs::path base = work / (std::string("plain") + e.ext);
        std::vector<uint8_t> rom[2];
        std::string report[2];
        for (int shape = 0; shape < 2; ++shape) {
            SCOPED_TRACE(shape == 0 ? "ours" : "plain");
            testutil::ScopedEnv knobs("KL63_VIQA_TEST", shape == 0 ? nullptr : "untokened");
            sink->boxes.clear();
            chooser->answers = {base.string()};
            f->act_Copmpile->trigger();
            const auto infos = Boxes(TMessageKind::Info);
            ASSERT_EQ(infos.size(), 1u) << (sink->boxes.empty() ? std::string() : sink->boxes[0].text);
            EXPECT_EQ(infos[0].text, fs::path(base).replace_extension(".rom").string() + " has been saved !");
            rom[shape] = testutil::ReadBytes(fs::path(base).replace_extension(".rom"));
            report[shape] = testutil::ReadText(fs::path(base).replace_extension(".htm"));
            EXPECT_EQ(f->edChkSum->text().toStdString(), "ChkSum : " + Hex4(SumOf(rom[shape])));
            EXPECT_EQ(source.rfind("$Body", 0), 0u) << "the source holds a line of its own above the program";
            if (std::string(e.exe) == kBrisk) {
                EXPECT_EQ(testutil::ReadText(fs::path(base).replace_extension(".qs")), source);
            }
            EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.rom")) << "the toolchain's image is left";
        }
        ASSERT_EQ(rom[0].size(), 0x20000u);
        EXPECT_EQ(rom[1], rom[0]);
        EXPECT_EQ(report[1], report[0]);

        // A voice file that went away: the error names its line of the source.
        fs::remove(work / "bye.wav");
        testutil::ScopedEnv knobs("KL63_VIQA_TEST", "untokened");
        sink->boxes.clear();
        chooser->answers = {base.string()};
        f->act_Copmpile->trigger();
        const auto errors = Boxes(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text.rfind("total : 1 error !", 0), 0u) << errors[0].text;
        int line = 0;
        {
            std::istringstream in(source);
            std::string text;
            for (int number = 1; std::getline(in, text); ++number)
                if (text.find((work / "bye.wav").string()) != std::string::npos) {
                    line = number;
                    break;
                }
        }
        ASSERT_GT(line, 0);
        const std::string listed = testutil::ReadText(fs::path(base).replace_extension(".err"));
        EXPECT_EQ(listed.rfind("QxCode.qs(" + std::to_string(line) + ") : error : voice file V2 ", 0), 0u) << listed;
        TearDown();
    }
}

// A toolchain that knows no token is followed by the plain values only while
// nothing of another run shows in the mailbox: a run of an earlier build
// that says its own token meanwhile (and writes its counts and "Percent"
// 100) ends the wait with a reason, never with its counts as this build's.
TEST_F(BuildTest, AnotherRunsTokenEndsTheWaitForAToolchainThatKnowsNone)
{
    TMainForm* f = OpenBuild(kCustomer);
    MakeKeyProject("kL63M1 - 8 Pin", false);
    InstallScript("$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                  "$REG setint 'Software\\Corvex\\VIQ' Percent 20\n"
                  "sleep 60\n",
                  true);
    const auto write = WaitViqSeams().WriteInt;
    WaitViqSeams().WriteInt = [&](const char* name, int value) {
        write(name, value);
        if (std::string(name) == "Ready" && value == 2) {
            // What an earlier build's run writes as it finishes.
            RegWriteMakerString("VIQ", "Run", "beefbeefbeefbeef");
            RegWriteMakerInt("VIQ", "ErrorCnt", 2);
            RegWriteMakerString("VIQ", "Result", "beefbeefbeefbeef;0;2;");
            RegWriteMakerInt("VIQ", "Percent", 100);
        }
    };
    const fs::path base = work / "mixed";
    chooser->answers = {base.string() + ".cbp"};
    f->act_Copmpile->trigger();
    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "another toolchain run took over the mailbox");
    EXPECT_EQ(f->edChkSum->text(), "ChkSum : FFFF");
    EXPECT_FALSE(fs::exists(base.string() + ".htm"));
    EXPECT_FALSE(fs::exists(base.string() + ".err"));
}

// ---- copies of the program that share a program folder -------------------------

// The other copy in TwoCopiesBuildingAtOnceEachGetTheirOwnRom: a process of
// this test program of its own, which builds a project of one PCM12 voice in
// the program folder the first copy names, until a build succeeds, and
// writes the texts of its message boxes where it is told.
TEST_F(BuildTest, DISABLED_SecondCopyBuildsInTheSharedFolder)
{
    const char* folder = std::getenv("KL63_SECOND_COPY_FOLDER");
    const char* project = std::getenv("KL63_SECOND_COPY_PROJECT");
    const char* result = std::getenv("KL63_SECOND_COPY_RESULT");
    if (!folder || !project || !result)
        GTEST_SKIP() << "run by TwoCopiesBuildingAtOnceEachGetTheirOwnRom";
    if (const char* store = std::getenv("KL63_SECOND_COPY_STORE"))
        setenv("KL63_REGISTRY_ROOT", store, 1);
    programFolder = folder;
    TMainForm* f = OpenBuild(kCustomer);
    MakeKeyProject("kL63M1 - 8 Pin", false);
    UseGoldenSections({stPCM12}, "second");
    testutil::WriteText(result, BuildUntilSaved(f, project));
}

// Two copies of the program build at once in one program folder, with one
// settings store and with two: they take turns (the later one is told that
// another build runs, and builds when it has ended), and each ROM holds the
// voice of its own project. The toolchain is made slow so that the builds
// overlap.
TEST_F(BuildTest, TwoCopiesBuildingAtOnceEachGetTheirOwnRom)
{
    const std::string busy = "another build is running with this program folder or these settings; the project is "
                             "not saved, build again when that build has ended";
    for (bool sameStore : {false, true}) {
        SCOPED_TRACE(sameStore ? "one settings store" : "two settings stores");
        TMainForm* f = OpenBuild(kCustomer);
        MakeKeyProject("kL63M1 - 8 Pin", false);
        UseGoldenSections({stAD4}, "first");
        InstallToolchain();
        const fs::path mine = work / (sameStore ? "same" : "two") / "a.cbp";
        const fs::path theirs = work / (sameStore ? "same" : "two") / "b.cbp";
        const fs::path result = work / (sameStore ? "same.txt" : "two.txt");
        fs::create_directories(mine.parent_path());
        testutil::ScopedEnv slow("KL63_VIQA_TEST", "delay=1500");
        testutil::ScopedEnv shared("KL63_SECOND_COPY_FOLDER", dir.str().c_str());
        testutil::ScopedEnv project("KL63_SECOND_COPY_PROJECT", theirs.c_str());
        testutil::ScopedEnv out("KL63_SECOND_COPY_RESULT", result.c_str());
        const std::string store = registry.path().string();
        testutil::ScopedEnv sharedStore("KL63_SECOND_COPY_STORE", sameStore ? store.c_str() : nullptr);
        std::string error;
        const pid_t other = platform::StartProcess(
            "/proc/self/exe", {"--gtest_filter=BuildTest.DISABLED_SecondCopyBuildsInTheSharedFolder",
                               "--gtest_also_run_disabled_tests"},
            &error);
        ASSERT_GT(other, 0) << error;

        const std::string texts = BuildUntilSaved(f, mine.string());
        int code = -1;
        ASSERT_TRUE(platform::WaitProcessFor(other, 120000, code)) << "the other copy did not end";
        const std::string theirTexts = testutil::ReadText(result);

        // Each copy saw only its turn being refused and its own success.
        for (const auto& [who, all, path] : {std::tuple{"this copy", texts, mine}, std::tuple{"the other copy", theirTexts, theirs}}) {
            std::istringstream lines(all);
            std::string line;
            int built = 0;
            while (std::getline(lines, line)) {
                if (line == fs::path(path).replace_extension(".rom").string() + " has been saved !")
                    ++built;
                else
                    EXPECT_EQ(line, busy) << who;
            }
            EXPECT_EQ(built, 1) << who << ":\n" << all;
        }
        const auto myVoices = RomVoices(testutil::ReadBytes(fs::path(mine).replace_extension(".rom")));
        const auto theirVoices = RomVoices(testutil::ReadBytes(fs::path(theirs).replace_extension(".rom")));
        EXPECT_EQ(myVoices, std::vector<std::vector<uint8_t>>{testutil::GoldenVoice("ad4")});
        EXPECT_EQ(theirVoices, std::vector<std::vector<uint8_t>>{testutil::GoldenVoice("pcm12")});
        TearDown();
        sink->boxes.clear();
    }
}

// Field 22 of the process's stat line: its start time, which the build
// notes with the id of the toolchain it starts.
std::string StartTicks(pid_t pid)
{
    const std::string stat = testutil::ReadText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return field;
}

// A copy killed during its build leaves its toolchain running on its own;
// the next build ends it before it starts its own, so the stray run's
// results never land in this build.
TEST_F(BuildTest, AToolchainLeftRunningByAKilledCopyIsEndedFirst)
{
    TMainForm* f = OpenBuild(kCustomer);
    MakeKeyProject("kL63M1 - 8 Pin", false);
    UseGoldenSections({stAD4});
    InstallToolchain();
    std::string error;
    pid_t stray = -1;
    {
        testutil::ScopedEnv slow("KL63_VIQA_TEST", "delay=20000");
        stray = platform::StartProcess((dir / "VIQA" / "VIQA").string(), {(work / "stray.qs").string()}, &error);
    }
    ASSERT_GT(stray, 0) << error;
    testutil::WriteText(dir / "VIQA" / "QxCode.pid", std::to_string(stray) + " " + StartTicks(stray) + "\n");
    // Another process of that number that is not our toolchain is left alone.
    const pid_t bystander = platform::StartProcess("/bin/sleep", {"20"}, &error);
    ASSERT_GT(bystander, 0) << error;

    const fs::path base = work / "after";
    chooser->answers = {base.string() + ".cbp"};
    f->act_Copmpile->trigger();
    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_TRUE(errors.empty()) << errors[0].text;
    int code = 0;
    EXPECT_TRUE(platform::WaitProcessFor(stray, 0, code)) << "the stray toolchain still runs";
    EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.pid"));
    EXPECT_EQ(RomVoices(testutil::ReadBytes(base.string() + ".rom")),
              std::vector<std::vector<uint8_t>>{testutil::GoldenVoice("ad4")});

    testutil::WriteText(dir / "VIQA" / "QxCode.pid", std::to_string(bystander) + " " + StartTicks(bystander) + "\n");
    chooser->answers = {base.string() + ".cbp"};
    f->act_Copmpile->trigger();
    EXPECT_FALSE(platform::WaitProcessFor(bystander, 0, code)) << "a process that is no toolchain was ended";
}

// The note of the toolchain a build started is only ever a small file of
// the build's own: a pipe, a link or a folder at its name stops the build at
// once with a text that names it, before any toolchain starts and before the
// project file or its results change, and what is there stays as it was. A watchdog frees a build that waits on a pipe, so
// such a case fails rather than hangs.
TEST_F(BuildTest, APipeALinkOrAFolderAtTheToolchainsNoteStopsTheBuildNamingIt)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& note)> plant;
        const char* reason;
    };
    std::unique_ptr<testutil::FifoWatchdog> watchdog;
    const std::vector<Case> cases = {
        {"a pipe",
         [&](const fs::path& note) {
             watchdog = std::make_unique<testutil::FifoWatchdog>(note);
             ASSERT_TRUE(watchdog->Made());
         },
         "it is a pipe, not a regular file"},
        {"a link to a pipe",
         [&](const fs::path& note) {
             watchdog = std::make_unique<testutil::FifoWatchdog>(work / "pipe");
             ASSERT_TRUE(watchdog->Made());
             fs::create_symlink(work / "pipe", note);
         },
         "it is a link, not a file"},
        {"a link to a note",
         [&](const fs::path& note) {
             testutil::WriteText(work / "note", "1 1\n");
             fs::create_symlink(work / "note", note);
         },
         "it is a link, not a file"},
        {"a folder", [](const fs::path& note) { fs::create_directory(note); }, "it is a folder, not a regular file"},
        {"a large file", [](const fs::path& note) { testutil::WriteText(note, std::string(5000, '7')); },
         "it is larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMainForm* f = OpenBuild(kCustomer);
        MakeKeyProject("kL63M1 - 8 Pin", false);
        InstallScript("touch \"$(dirname \"$0\")/started\"\n");
        const fs::path note = dir / "VIQA" / "QxCode.pid";
        c.plant(note);
        const fs::path base = work / "noted";
        // The user's earlier project and its results under the chosen name.
        testutil::WriteText(base.string() + ".cbp", "the user's project");
        testutil::WriteText(base.string() + ".rom", "the user's ROM");
        chooser->answers = {base.string() + ".cbp"};
        f->act_Copmpile->trigger();

        const auto errors = Boxes(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "cannot read the file \"" + note.string() + "\" : " + c.reason);
        EXPECT_TRUE(Boxes(TMessageKind::Question).empty()) << "asked about files the build cannot replace anyway";
        EXPECT_FALSE(fs::exists(dir / "VIQA" / "started")) << "the toolchain was started";
        EXPECT_EQ(testutil::ReadText(base.string() + ".cbp"), "the user's project");
        EXPECT_EQ(testutil::ReadText(base.string() + ".rom"), "the user's ROM");
        EXPECT_FALSE(fs::exists(base.string() + ".htm"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(note))) << "what was there is gone";
        if (watchdog) {
            EXPECT_FALSE(watchdog->Rescued()) << "the build waited on the pipe";
        }
        watchdog.reset();
        fs::remove_all(note);
        fs::remove(work / "pipe");
        for (const char* ext : {".cbp", ".rom"})
            fs::remove(base.string() + ext);
        TearDown();
        sink->boxes.clear();
    }
}

// The toolchain writes its ROM image as a file: a link in its place (to
// another project's image) is refused with a text naming it, and nothing is
// copied beside the project.
TEST_F(BuildTest, AToolchainsROMImageThatIsALinkIsNotCopied)
{
    TMainForm* f = OpenBuild(kCustomer);
    MakeKeyProject("kL63M1 - 8 Pin", false);
    testutil::WriteText(work / "other.rom", "QXRM another project's image");
    InstallScript("$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                  "ln -s '" + (work / "other.rom").string() + "' \"$(dirname \"$0\")/QxCode.$TOKEN.rom\"\n"
                  "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;0;0;\"\n"
                  "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n");
    const fs::path base = work / "linked";
    chooser->answers = {base.string() + ".cbp"};
    f->act_Copmpile->trigger();

    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    const std::string& text = errors[0].text;
    const std::string start = "Cannot copy file \"" + (dir / "VIQA" / "QxCode.").string();
    const std::string end = ".rom\" to \"" + base.string() + ".rom\". It is a link, not a file";
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) << text;
    EXPECT_TRUE(Boxes(TMessageKind::Info).empty());
    EXPECT_FALSE(fs::exists(base.string() + ".rom"));
    EXPECT_FALSE(fs::exists(base.string() + ".htm")) << "a report only beside a whole ROM";
    EXPECT_EQ(f->edChkSum->text(), "ChkSum : FFFF");
    EXPECT_EQ(testutil::ReadText(work / "other.rom"), "QXRM another project's image");
}

// While another copy holds the build's lock, a refused command tells the
// user to run that same command again: a Brisk Save to save again, a build
// to build again. The files at the chosen name, which the user agreed to
// replace, are as they were: the refusal comes before anything changes.
TEST_F(BuildTest, ARefusedSaveSaysSaveAgainAndARefusedBuildBuildAgain)
{
    struct Case {
        const char* exe;
        bool save;
        const char* again;
    };
    const Case cases[] = {{kBrisk, true, "save again"}, {kBrisk, false, "build again"}, {kCustomer, false, "build again"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + (c.save ? " save" : " build"));
        TMainForm* f = OpenBuild(c.exe);
        MakeKeyProject(c.exe == kBrisk ? "partno.Q7TR41K_4IO_16M" : "kL63M1 - 8 Pin", false);
        // Another copy's lock: a lock of its own open file.
        platform::TFolderLock other((dir / "VIQA").string(), "build");
        ASSERT_TRUE(other.TryAcquire()) << other.LastError();
        const fs::path base = work / "refused";
        const std::string projectExt = c.exe == kBrisk ? ".bbp" : ".cbp";
        std::map<std::string, std::string> planted;
        for (const std::string& ext : {projectExt, std::string(".rom"), std::string(".htm")}) {
            planted[base.string() + ext] = "the user's own " + ext;
            testutil::WriteText(base.string() + ext, planted[base.string() + ext]);
        }
        sink->answer = kAnswerYes;
        chooser->answers = {base.string() + projectExt};
        if (c.save)
            f->btnSavePrj->click();
        else
            f->act_Copmpile->trigger();
        EXPECT_EQ(Boxes(TMessageKind::Question).size(), 1u);
        const auto errors = Boxes(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, std::string("another build is running with this program folder or these settings; "
                                              "the project is not saved, ") +
                                      c.again + " when that build has ended");
        for (const auto& e : fs::directory_iterator(work.path())) {
            if (e.path().filename().string().rfind("refused", 0) != 0)
                continue;
            ASSERT_EQ(planted.count(e.path().string()), 1u) << "written: " << e.path();
            EXPECT_EQ(testutil::ReadText(e.path()), planted[e.path().string()]) << e.path();
        }
        for (const auto& [path, text] : planted) {
            EXPECT_TRUE(fs::exists(path)) << "removed: " << path;
            fs::remove(path);
        }
        TearDown();
        sink->boxes.clear();
    }
}

// A project file can hold a WAVE section in flash, which the window
// refuses: the build names it before the toolchain starts, and leaves no
// ROM, flash image or report behind.
TEST_F(BuildTest, AWaveSectionInFlashStopsTheBuildBeforeTheToolchain)
{
    TMainForm* f = OpenBuild(kBrisk);
    MakeKeyProject("partno.Q7TR41K_4IO_16M", true);
    MsgMap.Texts["codec.wave"] = "WAVE";
    InitCodecNames();
    SectTab.GetSection(1)->SetCodec(stWave);
    InstallScript("touch \"$(dirname \"$0\")/started\"\n");
    const fs::path base = work / "wave";
    chooser->answers = {base.string() + ".bbp"};
    f->act_Copmpile->trigger();

    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "bye.wav : WAVE cannot be placed in flash; choose another codec or OTP");
    EXPECT_FALSE(fs::exists(dir / "VIQA" / "started"));
    for (const char* ext : {".rom", ".flash", ".htm"})
        EXPECT_FALSE(fs::exists(base.string() + ext)) << ext;
    EXPECT_TRUE(Boxes(TMessageKind::Info).empty());
}

TEST_F(BuildTest, BriskFlashBodyAlsoWritesTheFlashImageAndKeepsTheSource)
{
    TMainForm* f = OpenBuild(kBrisk);
    MakeKeyProject("partno.Q7TR41K_4IO_16M", true);
    ASSERT_EQ(Project.FlashSize, 16);
    InstallToolchain();
    const fs::path base = work / "brisk";
    chooser->answers = {base.string() + ".bbp"};
    f->act_Copmpile->trigger();

    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_TRUE(errors.empty()) << errors[0].text;
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u);
    const auto rom = testutil::ReadBytes(base.string() + ".rom");
    EXPECT_EQ(Project.RomChecksum, SumOf(rom));
    EXPECT_EQ(f->StatusText(0), "ChkSum : " + Hex4(SumOf(rom)));
    EXPECT_EQ(f->windowTitle().toStdString(), "BriskTool :: " + base.string() + ".bbp");

    // The flash image: "QXDL", the section count, one offset per section
    // pointing just past its "@@@@" marker, the voices back to back.
    const auto flash = testutil::ReadBytes(base.string() + ".flash");
    ASSERT_GE(flash.size(), 12u);
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + 4), "QXDL");
    const uint32_t count = flash[4] | flash[5] << 8 | flash[6] << 16 | uint32_t(flash[7]) << 24;
    ASSERT_EQ(count, 1u);
    const uint32_t offset = flash[8] | flash[9] << 8 | flash[10] << 16 | uint32_t(flash[11]) << 24;
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(std::string(flash.begin() + 12, flash.begin() + 16), "@@@@");
    // 900 samples in PCM8: the 10-byte voice header holds the first, the
    // body one byte for each of the other 899.
    EXPECT_EQ(flash.size(), 16u + 10u + 899u);

    // The Brisk edition keeps the generated source beside the project.
    const std::string qs = testutil::ReadText(base.string() + ".qs");
    EXPECT_EQ(qs.rfind("$Body\r\n    Q7TR41K\r\n", 0), 0u);
    EXPECT_NE(qs.find("SpiFlash"), std::string::npos);
    EXPECT_TRUE(fs::exists(base.string() + ".htm"));
    EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs"));
}

// A disk that fills while the results are written beside the project (a
// file-size limit on the window's process; the toolchain, which raises its
// own limit, is unaffected): the ROM or the flash image is whole or absent,
// never cut, no temporary file stays, and the message says what failed. A
// flash body's ROM and flash image go to the chip as a pair: when the flash
// image cannot be written the ROM goes too, and no report speaks of it.
TEST_F(BuildTest, AFullDiskLeavesNoCutRomOrFlashImage)
{
    struct Case {
        const char* name;
        rlim_t limit;
        const char* failed; // the file the message names
    };
    const Case cases[] = {
        {"ROM", 100000, ".rom"},
        {"flash image", 150000, ".flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenBuild(kBrisk);
        MakeKeyProject("partno.Q7TR41K_4IO_16M", true);
        // Three flash voices of 60 KB each: each one (and its WAV's 120 KB)
        // fits the limit, the image of all three does not.
        for (const char* name : {"long1.wav", "long2.wav", "long3.wav"})
            ASSERT_NE(SectTab.AddSection(stPCM8, Wav(name, 9375, 60000), slFlash, 0, 0), nullptr) << SectTab.LastError;
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", dir / "VIQA" / "VIQA.real", fs::copy_options::overwrite_existing);
        InstallScript("ulimit -f unlimited\nexec \"$(dirname \"$0\")/VIQA.real\" \"$@\"\n");
        const fs::path folder = work / c.name;
        fs::create_directories(folder);
        const fs::path base = folder / "p";
        testutil::WriteBytes(base.string() + ".rom", std::vector<uint8_t>(50, 1)); // an earlier build's
        chooser->answers = {base.string() + ".bbp"};

        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        limited.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        try {
            f->act_Copmpile->trigger();
        } catch (...) {
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        const auto errors = Boxes(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find(base.string() + c.failed + "\". File too large"), std::string::npos) << errors[0].text;
        EXPECT_TRUE(Boxes(TMessageKind::Info).empty());
        EXPECT_FALSE(fs::exists(base.string() + ".flash"));
        EXPECT_FALSE(fs::exists(base.string() + ".htm")) << "a report only beside a whole pair of images";
        EXPECT_FALSE(fs::exists(base.string() + ".rom"));
        EXPECT_EQ(f->edChkSum->text(), "ChkSum : FFFF");
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
        TearDown();
        sink->boxes.clear();
    }
}

TEST_F(BuildTest, RejectedProjectGivesTheCountErrorListAndDumpInTheReport)
{
    TMainForm* f = OpenBuild(kCustomer);
    MakeKeyProject("kL63M1 - 8 Pin", false);
    InstallToolchain();
    // A voice file that went away after it was added.
    fs::remove(work / "bye.wav");
    const fs::path base = work / "bad";
    chooser->answers = {base.string() + ".cbp"};
    // A ROM of an earlier build must not survive a failed one.
    testutil::WriteBytes(base.string() + ".rom", {1, 2, 3});
    f->act_Copmpile->trigger();

    const auto errors = Boxes(TMessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    const int count = RegReadMakerInt("VIQ", "ErrorCnt", 0);
    ASSERT_GE(count, 1);
    // The count, and on its own line where the list of errors is.
    EXPECT_EQ(errors[0].text, (count == 1 ? std::string("total : 1 error !")
                                          : "total : " + std::to_string(count) + " errors !") +
                                  "\nthe errors are listed in " + base.string() + ".err");
    EXPECT_TRUE(Boxes(TMessageKind::Info).empty());
    EXPECT_EQ(f->edChkSum->text(), "ChkSum : FFFF");
    EXPECT_EQ(Project.RomChecksum, 0xFFFF);
    EXPECT_FALSE(fs::exists(base.string() + ".rom"));
    const std::string err = testutil::ReadText(base.string() + ".err");
    EXPECT_NE(err.find("bye.wav"), std::string::npos) << err;
    const std::string report = testutil::ReadText(base.string() + ".htm");
    EXPECT_NE(report.find("bye.wav"), std::string::npos) << "the error dump is in the report";
}

TEST_F(BuildTest, ToolchainFailuresEndTheBuildWithTheirTextAndNoSuccess)
{
    struct Case {
        const char* name;
        const char* script; // empty: no toolchain program at all
        const char* expected;
        bool report;
        bool plain = false; // a toolchain that knows no token
    };
    const Case cases[] = {
        {"failure without message", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                    "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;1;0;\"\n"
                                    "$REG setint 'Software\\Corvex\\VIQ' Error 1\n",
         "total : 1 error !", true},
        {"failure with message", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                 "$REG set 'Software\\Corvex\\VIQ' Message 'no memory'\n"
                                 "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;2;0;no memory\"\n"
                                 "$REG setint 'Software\\Corvex\\VIQ' Error 2\n",
         "no memory", true},
        {"three errors", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                         "echo 'x(1) : error : e' > \"$(dirname \"$0\")/VIQA.err\"\n"
                         "$REG setint 'Software\\Corvex\\VIQ' ErrorCnt 3\n"
                         "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;0;3;\"\n"
                         "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n",
         "total : 3 errors !", true},
        // No image, no report: a report would speak of a ROM that is not there.
        {"no ROM after a clean run", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                     "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;0;0;\"\n"
                                     "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n",
         "ROM image not produced", false},
        // A message may quote a source line, ";" and all.
        {"failure quoting a source line", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                          "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;1;0;QxCode.qs(3) : a = b;\"\n"
                                          "$REG setint 'Software\\Corvex\\VIQ' Error 1\n",
         "QxCode.qs(3) : a = b;", true},
        {"never ready", "sleep 60\n", "the toolchain did not start : no answer within 300 ms", false},
        {"not startable", "", "the toolchain cannot be started : ", false},
        // A toolchain that ends without its final state is noticed at once,
        // not after the wait for progress runs out.
        {"ended before Ready", "exit 3\n", "the toolchain ended without a result", false},
        {"ended after Ready without a result", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                               "$REG setint 'Software\\Corvex\\VIQ' Percent 40\n"
                                               "exit 0\n",
         "the toolchain ended without a result", false},
        {"killed after Ready", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                               "kill -KILL $$\n",
         "the toolchain ended without a result", false},
        // Counts that are no counts are named, never shown as a total.
        {"a negative count", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                             "$REG setint 'Software\\Corvex\\VIQ' ErrorCnt -5\n"
                             "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;0;-5;\"\n"
                             "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n"
                             "sleep 60\n",
         "the toolchain gave a result that cannot be read : \"", false},
        {"a count that is no number", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                      "$REG set 'Software\\Corvex\\VIQ' Result \"$TOKEN;0;some;\"\n"
                                      "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n",
         "the toolchain gave a result that cannot be read : \"", false},
        // A toolchain that knows only the plain values is read as the
        // mailbox says: "Error" and "Message", or "ErrorCnt" once "Percent"
        // is 100.
        {"plain: failure without message", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                           "$REG setint 'Software\\Corvex\\VIQ' Error 1\n",
         "total : 1 error !", true, true},
        {"plain: failure with message", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                        "$REG set 'Software\\Corvex\\VIQ' Message 'no memory'\n"
                                        "$REG setint 'Software\\Corvex\\VIQ' Error 2\n",
         "no memory", true, true},
        {"plain: three errors", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                "echo 'x(1) : error : e' > \"$(dirname \"$0\")/VIQA.err\"\n"
                                "$REG setint 'Software\\Corvex\\VIQ' ErrorCnt 3\n"
                                "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n",
         "total : 3 errors !", true, true},
        {"plain: no ROM after a clean run", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                            "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n",
         "ROM image not produced", false, true},
        {"plain: ended after Ready without a result", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                                      "$REG setint 'Software\\Corvex\\VIQ' Percent 40\n",
         "the toolchain ended without a result", false, true},
        {"plain: a count that is no number", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                             "$REG set 'Software\\Corvex\\VIQ' ErrorCnt some\n"
                                             "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n",
         "the toolchain gave a result that cannot be read : \"ErrorCnt\" = \"some\"", false, true},
        // Each value is a count of its own: a ';' in one never shifts the next.
        {"plain: a count holding a ';'", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                         "$REG set 'Software\\Corvex\\VIQ' ErrorCnt '3;0'\n"
                                         "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n",
         "the toolchain gave a result that cannot be read : \"ErrorCnt\" = \"3;0\"", false, true},
        {"plain: an error below zero", "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                       "$REG setint 'Software\\Corvex\\VIQ' Error -4\n"
                                       "sleep 60\n",
         "the toolchain gave a result that cannot be read : \"Error\" = \"-4\"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenBuild(kCustomer);
        MakeKeyProject("kL63M1 - 8 Pin", false);
        if (*c.script)
            InstallScript(c.script, c.plain);
        else
            fs::remove(dir / "VIQA" / "VIQA");
        // Where the toolchain never answers, the wait's clock is the test's:
        // each look is 100 ms later, so the wait gives up after a few looks
        // without the test waiting. A loaded machine may take a while to
        // start the other scripts, so they run on the real clock.
        const bool neverReady = std::string(c.name) == "never ready";
        WaitViqSeams().ReadyTimeoutMs = neverReady ? 300 : 30000;
        if (neverReady)
            WaitViqSeams().NowMs = [now = int64_t(0)]() mutable { return now += 100; };
        // What an earlier run left: a success that must not be read as this run's.
        RegWriteMakerInt("VIQ", "Error", 0);
        RegWriteMakerInt("VIQ", "ErrorCnt", 0);
        RegWriteMakerString("VIQ", "FW", "R7ID_V1.2");
        testutil::WriteText(dir / "VIQA" / "error.dmp", "stale dump\r\n");
        const fs::path base = work / c.name;
        chooser->answers = {base.string() + ".cbp"};
        f->act_Copmpile->trigger();

        const auto errors = Boxes(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text.rfind(c.expected, 0), 0u) << errors[0].text;
        EXPECT_EQ(errors[0].text.find("-5 error"), std::string::npos) << errors[0].text;
        EXPECT_TRUE(Boxes(TMessageKind::Info).empty());
        EXPECT_EQ(f->edChkSum->text(), "ChkSum : FFFF");
        EXPECT_FALSE(fs::exists(base.string() + ".rom"));
        EXPECT_FALSE(fs::exists(dir / "VIQA" / "QxCode.qs"));
        EXPECT_EQ(fs::exists(base.string() + ".htm"), c.report);
        if (c.report) {
            EXPECT_EQ(testutil::ReadText(base.string() + ".htm").find("stale dump"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(base.string() + ".err"), std::string(c.name).find("three errors") != std::string::npos);

        TearDown();
        sink->boxes.clear();
    }
}

} // namespace
