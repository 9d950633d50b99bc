// What a build leaves on disk belongs together: a project file never sits
// beside the results (ROM image, flash image, report, error list) of another
// project, whether the build is refused, fails, or its copy of the program is
// killed at any step; the Writer page offers only what lies beside the
// project; a toolchain an earlier build left running never hands over its
// results; and ending such a toolchain ends nothing else. Copies of the
// program are real processes of this test program; toolchains are the real
// toolchain program.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <chrono>
#include <thread>

#include "base/msgmap.h"
#include "base/regsettings.h"
#include "codegen/coder.h"
#include "modes/modesource.h"
#include "platform/process.h"
#include "platform/processmark.h"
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
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kFlashBody = "partno.Q7TR41K_4IO_16M";
constexpr const char* kPlainBody = "kL63M1 - 8 Pin";

class TChooser : public IFileChooser {
public:
    std::vector<UnicodeString> answers;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec&) override { return {}; }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec&) override
    {
        if (answers.empty())
            return UnicodeString();
        UnicodeString a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

// Field 22 of the process's stat line: its start time in clock ticks.
unsigned long long StartTicks(pid_t pid)
{
    const std::string stat = testutil::ReadText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return std::stoull(field);
}

// A named pipe, held open for reading and writing so that neither side's
// open waits: a line written is what the other side waits for.
class TPipe {
public:
    explicit TPipe(const fs::path& path) : path_(path)
    {
        EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0) << std::strerror(errno);
        ::chmod(path.c_str(), 0666);
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
    }
    ~TPipe()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    const fs::path& path() const { return path_; }
    void Send() { EXPECT_EQ(::write(fd_, "go\n", 3), 3); }
    // Waits for a line, bounded only against a hang.
    bool Receive(int timeoutMs = 120000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        char c = 0;
        while (::read(fd_, &c, 1) == 1 && c != '\n') {
        }
        return true;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// Opens the named pipe for writing once a process has opened it for
// reading: that process has reached the point where it waits there. -1 when
// none does (bounded only against a hang).
int OpenWhenRead(const fs::path& path)
{
    auto opening = std::async(std::launch::async, [path] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); });
    if (opening.wait_for(std::chrono::seconds(120)) == std::future_status::ready)
        return opening.get();
    const int unblock = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int fd = opening.get();
    ::close(unblock);
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Starts program with exactly the given environment, in a process group of
// its own or in group `join`, as user `uid` unless it is -1; returns once the
// program runs (its exec closed the pipe), -1 when it could not be run.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            pid_t join = 0, uid_t uid = static_cast<uid_t>(-1))
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        ::setpgid(0, join);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (uid != static_cast<uid_t>(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        const char failed = 1;
        (void)!::write(p[1], &failed, 1);
        ::_exit(127);
    }
    ::close(p[1]);
    char c = 0;
    const ssize_t n = pid > 0 ? ::read(p[0], &c, 1) : 1;
    ::close(p[0]);
    return n == 0 ? pid : -1;
}

class BuildResultsTest : public uitest::WindowTest {
protected:
    std::shared_ptr<TChooser> chooser = std::make_shared<TChooser>();
    testutil::TempDir work;
    TMainForm* f = nullptr;

    TMainForm* OpenBuild(const std::string& exe)
    {
        f = OpenShown(exe);
        UiSeams().Files = chooser;
        MsgMap.Texts["msg.2087"] = "No step to build.";
        InitModeCoders();
        fs::create_directories(Folder() / "VIQA");
        return f;
    }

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

    fs::path Folder() const { return programFolder.empty() ? dir.path() : programFolder; }

    // The toolchain of the build under test, put in place as a new file (a
    // run of the file that was there goes on undisturbed).
    void InstallToolchain()
    {
        const fs::path target = Folder() / "VIQA" / "VIQA";
        fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", target.string() + ".new", fs::copy_options::overwrite_existing);
        fs::rename(target.string() + ".new", target);
    }

    // A Key project whose one OTP section is the fixed clip in the codec,
    // with a second section of it, in the same codec, in flash on a body with
    // flash; one group plays them.
    void MakeProject(const std::string& body, TSectType codec, const std::string& prefix)
    {
        SectTab.Clear();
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
        std::vector<TSect*> sections;
        const fs::path otp = work / (prefix + ".wav");
        fs::copy_file(testutil::GoldenClip(), otp, fs::copy_options::overwrite_existing);
        sections.push_back(SectTab.AddSection(codec, otp.string(), slOTP, 0, 0));
        if (Project.FlashSize != 0) {
            const fs::path flash = work / (prefix + "_flash.wav");
            fs::copy_file(testutil::GoldenClip(), flash, fs::copy_options::overwrite_existing);
            sections.push_back(SectTab.AddSection(codec, flash.string(), slFlash, 0, 0));
        }
        for (TSect* s : sections)
            ASSERT_NE(s, nullptr) << SectTab.LastError;
        ASSERT_GE(TriggerTab.GetCount(), 2);
        TTrigger* trigger = TriggerTab.GetTrigger(1);
        if (trigger->GetGroupCount() == 0)
            trigger->AddGroup()->SwIdx = 1;
        TGroupQ7* group = trigger->GetGroup(0);
        group->ClearSteps();
        for (TSect* s : sections) {
            TStep* step = group->AddStep();
            step->Section = s;
            step->OE = 0xFFFF;
        }
    }

    void Build(const fs::path& project)
    {
        sink->boxes.clear();
        chooser->answers = {project.string()};
        f->act_Copmpile->trigger();
    }

    std::vector<uitest::TBox> Boxes(TMessageKind kind) const
    {
        std::vector<uitest::TBox> out;
        for (const auto& b : sink->boxes)
            if (b.kind == kind)
                out.push_back(b);
        return out;
    }

    std::string BoxTexts() const
    {
        std::string all;
        for (const auto& b : sink->boxes)
            all += b.text + "\n";
        return all;
    }

    // The voices of a ROM image, in directory order.
    static std::vector<Bytes> RomVoices(const Bytes& rom)
    {
        auto le = [&rom](size_t at, int n) {
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = v << 8 | rom.at(at + i);
            return v;
        };
        std::vector<Bytes> voices;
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

    static std::string Hex4(const Bytes& bytes)
    {
        unsigned sum = 0;
        for (uint8_t b : bytes)
            sum += b;
        char t[8];
        std::snprintf(t, sizeof t, "%04X", sum & 0xFFFF);
        return t;
    }

    // What the Writer page offers for the project file: the checksum it
    // shows and whether Download is enabled, with a writer present.
    std::pair<std::string, bool> WriterOffer(const fs::path& project)
    {
        Project.FilePath = project.string();
        Global.WriterFound = true;
        f->Tab_WriterShow();
        return {f->txChkSum->text().toStdString(), f->btnDownload->isEnabled()};
    }
};

const char* const kResultExts[] = {".rom", ".flash", ".htm", ".err", ".qs"};

// ---- a copy killed at each step of its build ------------------------------------

// The copy in AKilledBuildNeverLeavesAProjectBesideAnotherProjectsResults: a
// process of this test program that builds a project of one PCM12 voice in
// the shared program folder and is killed at the named step.
TEST_F(BuildResultsTest, DISABLED_CopyKilledAtAStepOfItsBuild)
{
    const char* folder = std::getenv("KL63_KILLED_FOLDER");
    const char* project = std::getenv("KL63_KILLED_PROJECT");
    const char* step = std::getenv("KL63_KILLED_STEP");
    const char* store = std::getenv("KL63_KILLED_STORE");
    if (!folder || !project || !step || !store)
        GTEST_SKIP() << "run by AKilledBuildNeverLeavesAProjectBesideAnotherProjectsResults";
    setenv("KL63_REGISTRY_ROOT", store, 1);
    programFolder = folder;
    OpenBuild(kBrisk);
    MakeProject(kFlashBody, stPCM12, "y");
    const std::string at = step;
    WaitViqSeams().BuildStep = [at](const char* s) {
        if (at == s)
            ::raise(SIGKILL);
    };
    // Killed while the success box is up.
    class TKillingSink : public IMessageSink {
    public:
        std::string step;
        int Show(QWidget*, TMessageKind kind, const UnicodeString&, const UnicodeString&) override
        {
            if (kind == TMessageKind::Info && step == "success box")
                ::raise(SIGKILL);
            return kAnswerYes;
        }
    };
    auto killing = std::make_shared<TKillingSink>();
    killing->step = at;
    UiSeams().Messages = killing;
    Build(project);
}

// Project X was built as p.bbp (ROM, flash image, report, source copy, and
// an error list planted beside them). Another copy of the program builds
// project Y as p.bbp and is killed at one step of that build. Whatever step:
// every result beside p.bbp is of the project p.bbp holds, a ROM beside Y is
// Y's whole image, and the Writer page shows no checksum of X's ROM for Y.
TEST_F(BuildResultsTest, AKilledBuildNeverLeavesAProjectBesideAnotherProjectsResults)
{
    OpenBuild(kBrisk);
    MakeProject(kFlashBody, stAD4, "x");
    ASSERT_FALSE(HasFailure());
    InstallToolchain();
    const fs::path xFolder = work / "x";
    fs::create_directories(xFolder);
    Build(xFolder / "p.bbp");
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
    testutil::WriteText(xFolder / "p.err", "p.qs(3) : error : X's error\r\n");
    std::map<std::string, Bytes> x;
    for (const char* ext : {".bbp", ".rom", ".flash", ".htm", ".err", ".qs"}) {
        ASSERT_TRUE(fs::exists(xFolder / (std::string("p") + ext))) << ext;
        x[ext] = testutil::ReadBytes(xFolder / (std::string("p") + ext));
    }
    const Bytes yVoice = testutil::GoldenVoice("pcm12");

    // Each step, and the results of Y that are on disk when it is reached:
    // the report is there before the success box.
    const std::pair<const char*, std::vector<std::string>> steps[] = {
        {"results removed", {}},
        {"project saved", {}},
        {"source written", {".qs"}},
        {"toolchain started", {".qs"}},
        {"toolchain ended", {".qs"}},
        {"ROM saved", {".qs", ".rom"}},
        {"flash image saved", {".flash", ".qs", ".rom"}},
        {"report saved", {".flash", ".htm", ".qs", ".rom"}},
        {"success box", {".flash", ".htm", ".qs", ".rom"}},
    };
    int number = 0;
    for (const auto& [step, present] : steps) {
        SCOPED_TRACE(step);
        const fs::path folder = work / ("case" + std::to_string(++number));
        fs::create_directories(folder);
        for (const auto& [ext, bytes] : x)
            testutil::WriteBytes(folder / ("p" + ext), bytes);
        const fs::path project = folder / "p.bbp";
        const std::string store = registry.path().string();
        testutil::ScopedEnv a("KL63_KILLED_FOLDER", dir.str().c_str());
        testutil::ScopedEnv b("KL63_KILLED_PROJECT", project.c_str());
        testutil::ScopedEnv c("KL63_KILLED_STEP", step);
        testutil::ScopedEnv d("KL63_KILLED_STORE", store.c_str());
        std::string error;
        const pid_t copy = platform::StartProcess(
            "/proc/self/exe",
            {"--gtest_filter=BuildResultsTest.DISABLED_CopyKilledAtAStepOfItsBuild", "--gtest_also_run_disabled_tests"},
            &error);
        ASSERT_GT(copy, 0) << error;
        int code = 0;
        ASSERT_TRUE(platform::WaitProcessFor(copy, 120000, code)) << "the copy did not end";
        ASSERT_EQ(code, -1) << "the copy was not killed: its build never reached the step";

        const bool xProject = testutil::ReadBytes(project) == x[".bbp"];
        EXPECT_EQ(xProject, std::string(step) == "results removed") << "the project file lands after the removal";
        std::vector<std::string> left;
        for (const char* ext : kResultExts) {
            const fs::path result = folder / (std::string("p") + ext);
            if (fs::exists(result)) {
                left.push_back(ext);
                EXPECT_EQ(testutil::ReadBytes(result) == x[ext], xProject)
                    << ext << (xProject ? ": another project's result beside X" : ": X's result beside another project");
            }
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, present);
        if (!xProject && fs::exists(folder / "p.rom")) {
            const auto voices = RomVoices(testutil::ReadBytes(folder / "p.rom"));
            EXPECT_EQ(voices, std::vector<Bytes>{yVoice}) << "Y's image, whole";
        }
        const auto [shown, download] = WriterOffer(project);
        f->ShowRomChecksum();
        if (!xProject) {
            EXPECT_NE(shown, Hex4(x[".rom"])) << "the Writer page offers X's ROM for Y";
            EXPECT_NE(f->edChkSum->text().toStdString(), "ChkSum : " + Hex4(x[".rom"]));
            EXPECT_EQ(download, fs::exists(folder / "p.rom"));
        }
    }
}

// ---- two copies, one program folder -----------------------------------------------

// The other copy in ABuildRefusedForAnotherCopysBuildLeavesTheFolderAsItWas: builds
// its own project once in the shared program folder and writes the texts of
// its message boxes where it is told.
TEST_F(BuildResultsTest, DISABLED_OtherCopyBuildsOnce)
{
    const char* folder = std::getenv("KL63_OTHER_FOLDER");
    const char* project = std::getenv("KL63_OTHER_PROJECT");
    const char* result = std::getenv("KL63_OTHER_RESULT");
    const char* store = std::getenv("KL63_OTHER_STORE");
    if (!folder || !project || !result || !store)
        GTEST_SKIP() << "run by ABuildRefusedForAnotherCopysBuildLeavesTheFolderAsItWas";
    setenv("KL63_REGISTRY_ROOT", store, 1);
    programFolder = folder;
    OpenBuild(kCustomer);
    MakeProject(kPlainBody, stAD6, "other");
    Build(project);
    testutil::WriteText(result, BoxTexts());
}

// This copy built X as p.cbp. While another copy builds in the same program
// folder, this one builds Y as p.cbp: the build is refused, and p.cbp, its
// ROM and its report are X's as they were. Once the other build has ended,
// Y builds, and the Writer page shows Y's ROM.
TEST_F(BuildResultsTest, ABuildRefusedForAnotherCopysBuildLeavesTheFolderAsItWas)
{
    OpenBuild(kCustomer);
    MakeProject(kPlainBody, stAD4, "x");
    ASSERT_FALSE(HasFailure());
    InstallToolchain();
    const fs::path project = work / "p.cbp";
    Build(project);
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
    std::map<std::string, Bytes> x;
    for (const char* ext : {".cbp", ".rom", ".htm"})
        x[ext] = testutil::ReadBytes(work / (std::string("p") + ext));
    const auto [before, enabled] = WriterOffer(project);
    EXPECT_EQ(before, Hex4(x[".rom"]));

    // The other copy's toolchain says when it runs, then waits for the test.
    TPipe up(work / "up"), gate(work / "gate");
    fs::copy_file(testutil::AppDir() / "VIQA" / "VIQA", dir / "VIQA" / "VIQA.real");
    testutil::WriteText(dir / "VIQA" / "VIQA.new", "#!/bin/sh\necho up > '" + up.path().string() + "'\nread line < '" +
                                                       gate.path().string() + "'\nexec \"$(dirname \"$0\")/VIQA.real\" \"$@\"\n");
    fs::permissions(dir / "VIQA" / "VIQA.new", fs::perms::owner_all);
    fs::rename(dir / "VIQA" / "VIQA.new", dir / "VIQA" / "VIQA");
    const fs::path theirs = work / "other.cbp", result = work / "other.txt";
    const std::string store = registry.path().string();
    testutil::ScopedEnv a("KL63_OTHER_FOLDER", dir.str().c_str());
    testutil::ScopedEnv b("KL63_OTHER_PROJECT", theirs.c_str());
    testutil::ScopedEnv c("KL63_OTHER_RESULT", result.c_str());
    testutil::ScopedEnv d("KL63_OTHER_STORE", store.c_str());
    std::string error;
    const pid_t other = platform::StartProcess(
        "/proc/self/exe", {"--gtest_filter=BuildResultsTest.DISABLED_OtherCopyBuildsOnce", "--gtest_also_run_disabled_tests"},
        &error);
    ASSERT_GT(other, 0) << error;
    ASSERT_TRUE(up.Receive()) << "the other copy's toolchain did not start";

    MakeProject(kPlainBody, stPCM12, "y");
    Build(project);
    EXPECT_EQ(Boxes(TMessageKind::Error).size(), 1u) << BoxTexts();
    EXPECT_TRUE(Boxes(TMessageKind::Info).empty()) << BoxTexts();
    for (const auto& [ext, bytes] : x)
        EXPECT_EQ(testutil::ReadBytes(work / ("p" + ext)), bytes) << ext;
    EXPECT_FALSE(fs::exists(work / "p.err"));

    gate.Send();
    int code = -1;
    ASSERT_TRUE(platform::WaitProcessFor(other, 120000, code)) << "the other copy did not end";
    EXPECT_EQ(testutil::ReadText(result), theirs.parent_path().string() + "/other.rom has been saved !\n");

    InstallToolchain();
    Build(project);
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
    const Bytes rom = testutil::ReadBytes(work / "p.rom");
    EXPECT_EQ(RomVoices(rom), std::vector<Bytes>{testutil::GoldenVoice("pcm12")});
    // The page shown before the build follows what the build left.
    EXPECT_EQ(f->txChkSum->text().toStdString(), Hex4(rom));
    EXPECT_TRUE(f->btnDownload->isEnabled());
}

// ---- every outcome of a build replaces what was beside the project -------------

// X was built as p.bbp and the Writer page shows its ROM. Y is built as
// p.bbp: whatever the outcome, nothing of X's results is left, the report
// goes only with a whole ROM or with the toolchain's errors, and the Writer
// page shows what is on disk now.
TEST_F(BuildResultsTest, EveryOutcomeLeavesOnlyTheNewProjectsResultsAndTheWriterPageFollows)
{
    enum class TChange { None, MissingVoice, WaveInFlash, NoStep };
    struct Case {
        const char* name;
        TChange change;
        std::vector<std::string> results; // the results beside p.bbp afterwards
    };
    const Case cases[] = {
        {"built", TChange::None, {".flash", ".htm", ".qs", ".rom"}},
        {"toolchain errors", TChange::MissingVoice, {".err", ".htm", ".qs"}},
        {"refused: WAVE in flash", TChange::WaveInFlash, {".qs"}},
        {"refused: no step", TChange::NoStep, {".qs"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBuild(kBrisk);
        MakeProject(kFlashBody, stAD4, "x");
        InstallToolchain();
        // Beside the voice files, so that the build reads them where they are.
        const std::string name = "p" + std::to_string(++number);
        auto at = [&](const std::string& ext) { return work / (name + ext); };
        const fs::path project = at(".bbp");
        Build(project);
        ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
        testutil::WriteText(at(".err"), name + ".qs(3) : error : X's error\r\n");
        std::map<std::string, Bytes> x;
        for (const char* ext : kResultExts)
            x[ext] = testutil::ReadBytes(at(ext));
        EXPECT_EQ(WriterOffer(project).first, Hex4(x[".rom"]));

        MakeProject(kFlashBody, stPCM12, "y");
        switch (c.change) {
        case TChange::None:
            break;
        case TChange::MissingVoice:
            fs::remove(work / "y.wav");
            break;
        case TChange::WaveInFlash:
            MsgMap.Texts["codec.wave"] = "WAVE";
            InitCodecNames();
            SectTab.GetSection(1)->SetCodec(stWave);
            break;
        case TChange::NoStep:
            TriggerTab.GetTrigger(1)->GetGroup(0)->ClearSteps();
            break;
        }
        Build(project);
        EXPECT_EQ(Boxes(TMessageKind::Info).size(), c.change == TChange::None ? 1u : 0u) << BoxTexts();

        std::vector<std::string> left;
        for (const char* ext : kResultExts) {
            if (!fs::exists(at(ext)))
                continue;
            left.push_back(ext);
            EXPECT_NE(testutil::ReadBytes(at(ext)), x[ext]) << ext << " is X's";
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.results);
        const bool rom = fs::exists(at(".rom"));
        EXPECT_EQ(f->txChkSum->text().toStdString(), rom ? Hex4(testutil::ReadBytes(at(".rom"))) : " ");
        EXPECT_EQ(f->btnDownload->isEnabled(), rom);
        TearDown();
        sink->boxes.clear();
    }
}

// ---- a toolchain an earlier build left running ------------------------------------

// A copy was killed while its toolchain ran on project "old"; the program
// folder's toolchain was then replaced (an update), so the next build does
// not recognise that run as its folder's and cannot end it. It finishes
// during the next build, after that build's own run has started: the build
// takes neither its final state nor its ROM image, but its own run's.
TEST_F(BuildResultsTest, AToolchainOfAnEarlierBuildFinishingDuringTheNextNeverHandsOverItsResult)
{
    OpenBuild(kCustomer);
    MakeProject(kPlainBody, stAD4, "old");
    ASSERT_FALSE(HasFailure());
    InstallToolchain();
    // The source of a build of "old", with its build's token.
    const fs::path staleSource = dir / "VIQA" / "stale.qs";
    WaitViqSeams().BuildStep = [&](const char* step) {
        if (std::string(step) == "toolchain started")
            fs::copy_file(dir / "VIQA" / "QxCode.qs", staleSource);
    };
    Build(work / "old.cbp");
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
    WaitViqSeams().BuildStep = nullptr;
    const auto oldVoices = RomVoices(testutil::ReadBytes(work / "old.rom"));
    ASSERT_EQ(oldVoices, std::vector<Bytes>{testutil::GoldenVoice("ad4")});

    // That run, left running: it has announced itself and waits at a gate.
    const fs::path staleGate = work / "stale.gate";
    ASSERT_EQ(::mkfifo(staleGate.c_str(), 0600), 0);
    pid_t stale = -1;
    {
        testutil::ScopedEnv knob("KL63_VIQA_TEST", ("gate=" + staleGate.string()).c_str());
        std::string error;
        stale = platform::StartProcess((dir / "VIQA" / "VIQA").string(), {staleSource.string()}, &error);
        ASSERT_GT(stale, 0) << error;
    }
    // Opening the gate for writing returns once the run waits there, so its
    // first words are in the mailbox before the next build begins.
    const int staleGateFd = OpenWhenRead(staleGate);
    ASSERT_GE(staleGateFd, 0) << "the earlier run did not reach its gate";
    testutil::WriteText(dir / "VIQA" / "QxCode.pid", std::to_string(stale) + " " + std::to_string(StartTicks(stale)) + "\n");
    InstallToolchain();

    // The next build's run waits at a gate of its own. When the wait dialog
    // has answered it, the earlier run is let go and finishes; this run is
    // let go only after the dialog has looked at the mailbox twice more.
    TPipe gate(work / "new.gate");
    testutil::ScopedEnv knob("KL63_VIQA_TEST", ("gate=" + gate.path().string()).c_str());
    TWaitViqSeams& seams = WaitViqSeams();
    const auto write = seams.WriteInt;
    const auto readText = seams.ReadText;
    bool staleEnded = false;
    int looks = 0;
    seams.WriteInt = [&](const char* name, int value) {
        if (std::string(name) == "Ready" && value == 2 && !staleEnded) {
            EXPECT_EQ(::write(staleGateFd, "go\n", 3), 3);
            int code = -1;
            EXPECT_TRUE(platform::WaitProcessFor(stale, 60000, code)) << "the earlier run did not end";
            EXPECT_EQ(code, 0) << "the earlier run failed";
            staleEnded = true;
        }
        write(name, value);
    };
    seams.ReadText = [&](const char* name) {
        if (staleEnded && std::string(name) == "Run" && ++looks == 2)
            gate.Send();
        return readText(name);
    };
    MakeProject(kPlainBody, stPCM12, "new");
    Build(work / "new.cbp");
    ::close(staleGateFd);
    EXPECT_TRUE(staleEnded);
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
    EXPECT_EQ(Boxes(TMessageKind::Info)[0].text, (work / "new.rom").string() + " has been saved !");
    EXPECT_EQ(RomVoices(testutil::ReadBytes(work / "new.rom")), std::vector<Bytes>{testutil::GoldenVoice("pcm12")});
}

// ---- a toolchain that hands its work on ------------------------------------------------

// Waits for a condition a process brings about; the bound only ends a hang.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A toolchain that hands its work to a child it forks and ends at once (ours
// with its "fork" knob, with the token and without): the build follows the
// child, which keeps the descriptor the build handed on, to its result. The
// program the build started has ended before the wait looks first, and the
// child works only after the wait has looked a few times more.
TEST_F(BuildResultsTest, AToolchainThatHandsItsWorkToAForkedChildIsFollowed)
{
    for (const std::string shape : {"", "untokened,"}) {
        SCOPED_TRACE(shape.empty() ? "ours" : "a toolchain that knows no token");
        OpenBuild(kCustomer);
        MakeProject(kPlainBody, stAD4, "forked");
        InstallToolchain();
        TPipe gate(work / "fork.gate");
        testutil::ScopedEnv knob("KL63_VIQA_TEST", (shape + "fork,gate=" + gate.path().string()).c_str());
        WaitViqSeams().BuildStep = [&](const char* step) {
            if (std::string(step) != "toolchain started")
                return;
            const pid_t pid = std::stoi(testutil::ReadText(Folder() / "VIQA" / "QxCode.pid"));
            EXPECT_TRUE(WaitUntil([pid] { return !platform::ProcessRuns(pid); })) << "the started program runs on";
        };
        const auto readText = WaitViqSeams().ReadText;
        int looks = 0;
        WaitViqSeams().ReadText = [&](const char* name) {
            if (std::string(name) == "Run" && ++looks == 4)
                gate.Send();
            return readText(name);
        };
        Build(work / "forked.cbp");
        ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
        EXPECT_EQ(RomVoices(testutil::ReadBytes(work / "forked.rom")), std::vector<Bytes>{testutil::GoldenVoice("ad4")});
        EXPECT_TRUE(fs::exists(work / "forked.htm"));
        TearDown();
        sink->boxes.clear();
        fs::remove(work / "fork.gate");
    }
}

// A process the toolchain left at work after its result, holding the
// descriptor the build handed on, is ended with the toolchain's process
// group, so nothing of the run writes on after the build. One that left the
// group cannot be ended by the build: the build says so and uses nothing of
// the run.
TEST_F(BuildResultsTest, AProcessTheToolchainLeftAtWorkIsEndedOrTheBuildSaysSo)
{
    struct Case {
        const char* name;
        const char* start; // starts the process, which notes its id in child.pid
        const char* error; // empty: the build succeeds
    } cases[] = {
        {"in the toolchain's group", "sleep 1000 &\necho $! > \"$HERE/child.pid\"\n", ""},
        // Programs that close what they inherit (daemons do) no longer hold
        // the pipe: their group still tells them.
        {"in the toolchain's group, the pipe closed", "sleep 1000 3>&- &\necho $! > \"$HERE/child.pid\"\n", ""},
        {"in a session of its own", "setsid sh -c 'echo $$ > \"$0/child.pid\"; exec sleep 1000' \"$HERE\" &\n"
                                    "while [ ! -s \"$HERE/child.pid\" ]; do sleep 0.01; done\n",
         "the toolchain left a process at work that could not be ended; its results are not used, build again when it "
         "has ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBuild(kCustomer);
        MakeProject(kPlainBody, stAD4, "left");
        const fs::path program = Folder() / "VIQA" / "VIQA";
        fs::remove(Folder() / "VIQA" / "child.pid");
        testutil::WriteText(program, "#!/bin/sh\nREG='" + (testutil::AppDir() / "kl63reg").string() + "'\n" +
                                         "HERE=\"$(dirname \"$0\")\"\n" + c.start +
                                         "$REG setint 'Software\\Corvex\\VIQ' Ready 1\n"
                                         "printf 'QXRM image' > \"$HERE/QxCode.rom\"\n"
                                         "$REG setint 'Software\\Corvex\\VIQ' Percent 100\n");
        fs::permissions(program, fs::perms::owner_all);
        WaitViqSeams().EndGraceMs = 100;
        Build(work / "left.cbp");
        const pid_t child = std::stoi(testutil::ReadText(Folder() / "VIQA" / "child.pid"));
        const std::string mark = platform::ProcessMark(child);
        if (*c.error) {
            ASSERT_EQ(Boxes(TMessageKind::Error).size(), 1u) << BoxTexts();
            EXPECT_EQ(Boxes(TMessageKind::Error)[0].text, c.error);
            EXPECT_FALSE(fs::exists(work / "left.rom"));
            ::kill(child, SIGKILL);
        } else {
            ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
            EXPECT_TRUE(WaitUntil([&] { return !platform::MarkedProcessRuns(mark); })) << "it still runs";
        }
        TearDown();
        sink->boxes.clear();
    }
}

// Another program changes the project file while the toolchain runs (a
// program outside this copy's build lock: an editor, a copy installed
// elsewhere). The build that ends does not take that change for its own:
// the next build asks first, and No keeps the other's bytes.
TEST_F(BuildResultsTest, AProjectFileChangedWhileTheToolchainRunsIsNotTakenForTheBuildsOwn)
{
    OpenBuild(kCustomer);
    MakeProject(kPlainBody, stAD4, "own");
    ASSERT_FALSE(HasFailure());
    InstallToolchain();
    const fs::path project = work / "own.cbp";
    Build(project);
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();

    WaitViqSeams().BuildStep = [&](const char* step) {
        if (std::string(step) == "toolchain started")
            testutil::WriteText(project, testutil::ReadText(project) + "\n");
    };
    Build(project);
    ASSERT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
    EXPECT_TRUE(Boxes(TMessageKind::Question).empty()) << BoxTexts();
    WaitViqSeams().BuildStep = nullptr;
    const Bytes theirs = testutil::ReadBytes(project);

    sink->answer = kAnswerNo;
    Build(project);
    const auto asks = Boxes(TMessageKind::Question);
    ASSERT_EQ(asks.size(), 1u) << BoxTexts();
    EXPECT_EQ(asks[0].text.rfind("\"" + project.string() + "\" was changed on disk since it was saved.\n", 0), 0u)
        << asks[0].text;
    EXPECT_TRUE(Boxes(TMessageKind::Info).empty()) << BoxTexts();
    EXPECT_EQ(testutil::ReadBytes(project), theirs);
    sink->answer = kAnswerYes;
}

// ---- ending a toolchain an earlier build left running -------------------------------

// The build ends the process its folder's pid file names only when it is
// the toolchain this folder started: the same program file, the same user,
// and the start time noted with the id. Only that process is ended, never
// its process group.
TEST_F(BuildResultsTest, OnlyTheToolchainThisFolderStartedIsEndedAndNothingElse)
{
    // A program folder that another user may enter, for a run of its
    // toolchain by that user.
    std::string shared = "/tmp/kl63pid.XXXXXX";
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    struct TRemove {
        std::string path;
        ~TRemove()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removeShared{shared};
    ::chmod(shared.c_str(), 0755);
    programFolder = shared;
    for (const char* mailbox : {"mailbox", "mailbox.other"})
        fs::create_directories(fs::path(shared) / mailbox);
    ASSERT_EQ(::chown((fs::path(shared) / "mailbox.other").c_str(), 65534, 65534) == 0, ::geteuid() == 0);
    const bool root = ::geteuid() == 0;

    enum class TPlant { Marked, OtherStart, OtherProgram, GroupLeader, OtherUser, NoStartTime };
    struct Case {
        const char* name;
        TPlant plant;
        bool ended;
    };
    const Case cases[] = {
        {"the toolchain this folder started", TPlant::Marked, true},
        {"the same program started otherwise", TPlant::OtherStart, false},
        {"another program of the same user", TPlant::OtherProgram, false},
        {"a group leader with a child in its group", TPlant::GroupLeader, true},
        {"another user's run of the toolchain", TPlant::OtherUser, false},
        {"a pid file without a start time", TPlant::NoStartTime, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant == TPlant::OtherUser && !root) {
            std::cout << "[ SKIPPED  ] " << c.name << ": the test runs as a user who cannot start another's process\n";
            continue;
        }
        OpenBuild(kCustomer);
        ::chmod((fs::path(shared) / "VIQA").c_str(), 0755);
        MakeProject(kPlainBody, stAD4, "p");
        InstallToolchain();
        const std::string program = (fs::path(shared) / "VIQA" / "VIQA").string();
        // Toolchain runs that wait at a gate until the case ends, with a
        // mailbox of their own; an empty token (their source does not exist).
        const fs::path gatePath = fs::path(shared) / "gate";
        fs::remove(gatePath);
        ASSERT_EQ(::mkfifo(gatePath.c_str(), 0666), 0);
        ::chmod(gatePath.c_str(), 0666);
        const std::vector<std::string> env = {"KL63_REGISTRY_ROOT=" + shared + "/mailbox", "TMPDIR=/tmp",
                                              "KL63_VIQA_TEST=gate=" + gatePath.string()};
        const std::string source = shared + "/none.qs";
        std::vector<pid_t> started;
        pid_t planted = -1, child = -1;
        std::string mark;
        switch (c.plant) {
        case TPlant::Marked:
        case TPlant::OtherStart:
        case TPlant::NoStartTime:
            planted = Spawn(program, {source}, env);
            break;
        case TPlant::OtherProgram:
            planted = Spawn("/bin/sleep", {"1000"}, {});
            break;
        case TPlant::GroupLeader:
            planted = Spawn(program, {source}, env);
            if (planted > 0)
                child = Spawn("/bin/sleep", {"1000"}, {}, planted);
            ASSERT_GT(child, 0);
            ASSERT_EQ(::getpgid(child), planted) << "the sleep is in the toolchain's process group";
            break;
        case TPlant::OtherUser: {
            std::vector<std::string> theirs = env;
            theirs[0] = "KL63_REGISTRY_ROOT=" + shared + "/mailbox.other";
            planted = Spawn(program, {source}, theirs, 0, 65534);
            break;
        }
        }
        ASSERT_GT(planted, 0);
        const int gateFd = c.plant == TPlant::OtherProgram ? -1 : OpenWhenRead(gatePath);
        if (c.plant != TPlant::OtherProgram) {
            ASSERT_GE(gateFd, 0) << "the planted toolchain did not reach its gate";
        }
        const unsigned long long ticks = StartTicks(planted);
        mark = std::to_string(planted);
        if (c.plant == TPlant::OtherStart)
            mark += " " + std::to_string(ticks - 1);
        else if (c.plant != TPlant::NoStartTime)
            mark += " " + std::to_string(ticks);
        testutil::WriteText(fs::path(shared) / "VIQA" / "QxCode.pid", mark + "\n");

        Build(work / "p.cbp");
        EXPECT_EQ(Boxes(TMessageKind::Info).size(), 1u) << BoxTexts();
        int code = 0;
        if (c.ended) {
            EXPECT_TRUE(platform::WaitProcessFor(planted, 30000, code)) << "the toolchain was not ended";
            EXPECT_EQ(code, -1);
        } else {
            EXPECT_FALSE(platform::ProcessEnded(planted)) << "a process that is not this folder's toolchain was ended";
        }
        if (child > 0) {
            EXPECT_FALSE(platform::ProcessEnded(child)) << "the toolchain's process group was ended";
        }
        for (pid_t p : {planted, child}) {
            if (p > 0) {
                ::kill(p, SIGKILL);
                platform::WaitProcess(p);
            }
        }
        if (gateFd >= 0)
            ::close(gateFd);
        TearDown();
        sink->boxes.clear();
    }
}

// ---- what the window shows is what is on disk ------------------------------------------

class OwnResultsTest : public BuildResultsTest {
protected:
    std::shared_ptr<uitest::TAnsweringSink> answers = std::make_shared<uitest::TAnsweringSink>();

    TMainForm* OpenOwn(const std::string& exe)
    {
        OpenBuild(exe);
        UiSeams().Reset();
        answers->real = UiSeams().Messages;
        UiSeams().Messages = answers;
        UiSeams().Files = chooser;
        UiSeams().Urls = opener;
        return f;
    }

    void BuildAs(const fs::path& project)
    {
        answers->boxes.clear();
        chooser->answers = {project.string()};
        f->act_Copmpile->trigger();
    }

    void SaveAs(const fs::path& project)
    {
        answers->boxes.clear();
        chooser->answers = {project.string()};
        ASSERT_TRUE(f->btnSavePrj->isVisible() && f->btnSavePrj->isEnabled());
        f->btnSavePrj->click();
    }

    std::string Texts() const
    {
        std::string all;
        for (const auto& b : answers->boxes)
            all += b.text + "\n";
        return all;
    }

    // A flash section of a clip of that many samples at the lowest play
    // rate, played by one more step; the samples sound from `from` to `to`
    // and are silence elsewhere.
    void AddFlashClip(const std::string& name, size_t samples, TSectType codec = stPCM12, size_t from = 0,
                      size_t to = SIZE_MAX)
    {
        std::vector<int16_t> data(samples, 0);
        for (size_t i = from; i < samples && i < to; ++i)
            data[i] = static_cast<int16_t>((i * 97) % 4000 - 2000);
        const fs::path wav = work / name;
        testutil::WriteBytes(wav, testutil::MonoWav(4688, data));
        TSect* s = SectTab.AddSection(codec, wav.string(), slFlash, 0, 0);
        ASSERT_NE(s, nullptr) << SectTab.LastError;
        TStep* step = TriggerTab.GetTrigger(1)->GetGroup(0)->AddStep();
        step->Section = s;
        step->OE = 0xFFFF;
    }

    // The checksum box, the status bar and the Writer page (with a writer
    // present): "ChkSum : <sum>" twice and the page's sum, or the empty
    // forms when no ROM is shown.
    void ExpectShown(const fs::path& project, const std::string& sum, const std::string& page)
    {
        EXPECT_EQ(f->edChkSum->text().toStdString(), "ChkSum : " + sum);
        EXPECT_EQ(f->StatusText(0), "ChkSum : " + sum);
        const auto [shown, enabled] = WriterOffer(project);
        EXPECT_EQ(shown, page);
        EXPECT_EQ(enabled, page != " ");
    }

    // Tools > OTP Writer: the arguments the writer program was started
    // with, after its own name, one a line.
    std::string HandOff()
    {
        answers->boxes.clear();
        const fs::path file = work / "corvex-args.txt";
        fs::remove(file);
        testutil::ScopedEnv record("KL63_CORVEXWRITER_ARGS_FILE", file.c_str());
        f->miWriterTools->trigger();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            const std::string text = fs::exists(file) ? testutil::ReadText(file) : std::string();
            if (!text.empty() && text.back() == '\n')
                return text.substr(text.find('\n') + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "(the writer program was not started)";
    }

    std::map<std::string, Bytes> Files(const fs::path& project, std::initializer_list<const char*> exts)
    {
        std::map<std::string, Bytes> bytes;
        for (const char* ext : exts)
            if (fs::exists(fs::path(project).replace_extension(ext)))
                bytes[ext] = testutil::ReadBytes(fs::path(project).replace_extension(ext));
        return bytes;
    }
};

// Brisk: the open project saved again unchanged right after its build keeps
// its ROM, flash image and report, and the window their checksum; a save
// that changes the project removes them, the window shows no checksum, and
// Tools > OTP Writer starts the writer program with nothing to write.
TEST_F(OwnResultsTest, SavingTheOpenProjectUnchangedKeepsItsResults)
{
    OpenOwn(kBrisk);
    MakeProject(kFlashBody, stAD4, "x");
    InstallToolchain();
    const fs::path project = work / "p.bbp";
    BuildAs(project);
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    // (A file put beside it since, by anyone, is no longer the window's
    // own: see FilesChangedOnDiskSinceOpenedOrSavedAreAskedAbout.)
    const auto built = Files(project, {".bbp", ".rom", ".flash", ".htm", ".err", ".qs"});
    ASSERT_EQ(built.size(), 5u);
    const std::string sum = Hex4(built.at(".rom"));

    SaveAs(project);
    EXPECT_TRUE(answers->Of(TMessageKind::Question).empty()) << Texts();
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    EXPECT_EQ(answers->Of(TMessageKind::Info)[0].text, project.string() + " has been saved !");
    EXPECT_EQ(Files(project, {".bbp", ".rom", ".flash", ".htm", ".err", ".qs"}), built);
    ExpectShown(project, sum, sum);

    // Changed: what was built no longer belongs to it.
    ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 500), nullptr) << SectTab.LastError;
    SaveAs(project);
    EXPECT_TRUE(answers->Of(TMessageKind::Question).empty()) << Texts();
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    EXPECT_NE(testutil::ReadBytes(project), built.at(".bbp"));
    for (const char* ext : {".rom", ".flash", ".htm", ".err"})
        EXPECT_FALSE(fs::exists(fs::path(project).replace_extension(ext))) << ext;
    ExpectShown(project, "", " ");

    EXPECT_EQ(HandOff(), "") << "the writer program was handed a ROM that is gone";
    EXPECT_TRUE(answers->boxes.empty()) << Texts();
}

// A build refused by its checks removes the results as before, and the
// window then shows no checksum: not the removed ROM's.
TEST_F(OwnResultsTest, ARefusedBuildShowsNoChecksumOfTheRemovedRom)
{
    enum class TRefusal { Memory, NoStep };
    for (const TRefusal refusal : {TRefusal::Memory, TRefusal::NoStep}) {
        SCOPED_TRACE(refusal == TRefusal::Memory ? "the memory check" : "no step");
        OpenOwn(kCustomer);
        MakeProject(kPlainBody, stAD4, "x");
        InstallToolchain();
        const std::string name = refusal == TRefusal::Memory ? "memory" : "nostep";
        const fs::path project = work / (name + ".cbp"), rom = work / (name + ".rom");
        BuildAs(project);
        ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
        const std::string sum = Hex4(testutil::ReadBytes(rom));
        ExpectShown(project, sum, sum);

        if (refusal == TRefusal::Memory) {
            // 100,000 samples in PCM12 take 150,000 bytes of the body's 131,072.
            std::vector<int16_t> data(100000, 1200);
            testutil::WriteBytes(work / "long.wav", testutil::MonoWav(4688, data));
            ASSERT_NE(SectTab.AddSection(stPCM12, (work / "long.wav").string(), slOTP, 0, 0), nullptr)
                << SectTab.LastError;
            f->UpdateUsage();
        } else {
            TriggerTab.GetTrigger(1)->GetGroup(0)->ClearSteps();
        }
        BuildAs(project);
        const auto errors = answers->Of(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u) << Texts();
        EXPECT_EQ(errors[0].text, refusal == TRefusal::Memory ? "[E2080] free space not enougth !" : "No step to build.");
        EXPECT_FALSE(fs::exists(rom));
        ExpectShown(project, "", " ");
        TearDown();
        fs::remove(work / "long.wav");
    }
}

// Brisk, a body with flash: more audio in flash than the flash holds is
// refused before anything is asked, saved, removed or built, with what it
// needs (the size of the flash image the same sections make on a larger
// flash) and what the flash holds.
TEST_F(OwnResultsTest, MoreInFlashThanTheFlashHoldsIsRefusedBeforeAnythingIsSaved)
{
    OpenOwn(kBrisk);
    MakeProject(kFlashBody, stAD4, "x");
    // 360,000 samples in PCM12: 540,000 bytes, more than 4 Mbit.
    AddFlashClip("big.wav", 360000);
    InstallToolchain();
    const fs::path project = work / "big.bbp";
    BuildAs(project);
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    const auto built = Files(project, {".bbp", ".rom", ".flash", ".htm", ".qs"});
    ASSERT_EQ(built.size(), 5u);
    const size_t need = built.at(".flash").size();
    ASSERT_GT(need, 524288u);

    Project.SetBody("partno.Q7TR41K_4IO_4M");
    ASSERT_EQ(Project.FlashSize, 4);
    BuildAs(project);
    ASSERT_EQ(answers->boxes.size(), 1u) << Texts();
    EXPECT_EQ(answers->boxes[0].kind, TMessageKind::Error);
    EXPECT_EQ(answers->boxes[0].text, "flash space not enough : the sections placed in flash need " +
                                          std::to_string(need) + " bytes, the flash holds 524288");
    EXPECT_EQ(chooser->answers.size(), 1u) << "the save dialog was shown";
    EXPECT_EQ(Files(project, {".bbp", ".rom", ".flash", ".htm", ".qs"}), built);

}

// Brisk, a body with flash: when the flash image cannot be written (here a
// folder is put in its place once the ROM has landed, as a full disk would
// refuse it), the ROM and the report go too; the window shows the failed
// build's checksum and the Writer page none, and Tools > OTP Writer hands no
// image over.
TEST_F(OwnResultsTest, AFlashImageThatCannotBeWrittenTakesTheRomAndReportWithIt)
{
    OpenOwn(kBrisk);
    MakeProject(kFlashBody, stAD4, "x");
    InstallToolchain();
    const fs::path project = work / "p.bbp";
    BuildAs(project);
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    WaitViqSeams().BuildStep = [this](const char* step) {
        if (std::string(step) != "ROM saved")
            return;
        fs::remove(work / "p.flash");
        fs::create_directories(work / "p.flash");
        testutil::WriteText(work / "p.flash" / "keep", "the user's");
    };

    BuildAs(project);
    WaitViqSeams().BuildStep = nullptr;
    const auto errors = answers->Of(TMessageKind::Error);
    ASSERT_EQ(errors.size(), 1u) << Texts();
    EXPECT_EQ(errors[0].text,
              "Cannot write file \"" + (work / "p.flash").string() + "\". It is a folder, not a regular file");
    EXPECT_TRUE(answers->Of(TMessageKind::Info).empty()) << Texts();
    for (const char* ext : {".rom", ".htm"})
        EXPECT_FALSE(fs::exists(fs::path(project).replace_extension(ext))) << ext;
    EXPECT_EQ(testutil::ReadText(work / "p.flash" / "keep"), "the user's");
    ExpectShown(project, "FFFF", " ");

    EXPECT_EQ(HandOff(), "") << "the writer program was handed a ROM that is gone";
    EXPECT_TRUE(answers->boxes.empty()) << Texts();
}

// L.cbp is a link to the built project Y.cbp. Building another project as
// L.cbp asks a question that names the file really written (Y.cbp) and the
// results beside it; Enter and No keep everything byte for byte. On a yes
// the new project lands in Y.cbp through the link, Y's old results go, and
// opening Y.cbp shows no ROM: never the old project's.
TEST_F(OwnResultsTest, ALinkToAnotherProjectIsNamedWithItsTargetAndItsResults)
{
    using uitest::TAnswerWay;
    OpenOwn(kCustomer);
    MakeProject(kPlainBody, stAD4, "y");
    InstallToolchain();
    const fs::path y = work / "Y.cbp", link = work / "L.cbp";
    BuildAs(y);
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    fs::create_symlink("Y.cbp", link);
    const auto before = Files(y, {".cbp", ".rom", ".htm"});
    ASSERT_EQ(before.size(), 3u);
    const std::string question = "\"" + link.string() + "\" already exists.\n\"" + link.string() +
                                 "\" is a link: the project is written into \"" + y.string() +
                                 "\".\nThese files beside it will be removed:\n\"" + (work / "Y.rom").string() + "\"\n\"" +
                                 (work / "Y.htm").string() + "\"\nDo you want to replace it?";

    // The window's project is another one, built as its own file.
    MakeProject(kPlainBody, stPCM12, "n");
    BuildAs(work / "n.cbp");
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    for (const TAnswerWay way : {TAnswerWay::Enter, TAnswerWay::No, TAnswerWay::Escape, TAnswerWay::Yes}) {
        SCOPED_TRACE(uitest::AnswerName(way));
        answers->way = way;
        BuildAs(link);
        const auto asks = answers->Of(TMessageKind::Question);
        ASSERT_EQ(asks.size(), 1u) << Texts();
        EXPECT_EQ(asks[0].text, question);
        EXPECT_TRUE(fs::is_symlink(link));
        if (way != TAnswerWay::Yes) {
            EXPECT_EQ(answers->boxes.size(), 1u) << Texts();
            EXPECT_EQ(Files(y, {".cbp", ".rom", ".htm"}), before);
            EXPECT_FALSE(fs::exists(work / "L.rom"));
        }
    }
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    EXPECT_NE(testutil::ReadBytes(y), before.at(".cbp"));
    EXPECT_FALSE(fs::exists(work / "Y.rom"));
    EXPECT_FALSE(fs::exists(work / "Y.htm"));
    EXPECT_EQ(RomVoices(testutil::ReadBytes(work / "L.rom")), std::vector<Bytes>{testutil::GoldenVoice("pcm12")});

    answers->way = TAnswerWay::No;
    f->OpenProjectShowingErrors(y.string());
    EXPECT_EQ(f->edChkSum->text().toStdString(), "ChkSum : ");
    EXPECT_EQ(WriterOffer(y).first, " ");
}

} // namespace

namespace {

// Brisk, a body of 4 Mbit of flash: 524,288 bytes.
constexpr int64_t kFourMbit = 524288;

} // namespace

// The flash check measures the flash image the build will write, to the
// byte: an image of exactly the flash size, or a byte less, builds and
// lands whole; a byte more is refused before anything is saved, with the
// true sizes, and the same project on a larger flash writes an image of
// just that size. A mostly silent PCM10 clip, whose voice file is far
// smaller than its samples, builds although an estimate from its samples is
// larger than the flash.
TEST_F(OwnResultsTest, AFlashImageOfExactlyTheFlashSizeBuildsAndOneByteMoreIsRefusedWithTheTrueSizes)
{
    OpenOwn(kBrisk);
    InstallToolchain();
    // The image, from its format: "QXDL" and the count; for each flash
    // section its offset, the marker and its voice file. Here the fixed
    // clip in PCM8 (its golden voice file) and a clip of n samples in PCM8:
    // a 10-byte header and a byte for every sample after the first.
    const int64_t golden = static_cast<int64_t>(testutil::GoldenVoice("pcm8").size());
    const int64_t fixed = 8 + (4 + 4 + golden) + (4 + 4 + 10 - 1);
    for (const int64_t over : {int64_t(-1), int64_t(0), int64_t(1)}) {
        SCOPED_TRACE("a byte over: " + std::to_string(over));
        MakeProject(kFlashBody, stPCM8, "x");
        const int64_t image = kFourMbit + over;
        AddFlashClip("big.wav", static_cast<size_t>(image - fixed), stPCM8);
        Project.SetBody("partno.Q7TR41K_4IO_4M");
        ASSERT_EQ(Project.FlashSize, 4);
        const fs::path project = work / ("e" + std::to_string(over + 1) + ".bbp");
        BuildAs(project);
        if (over <= 0) {
            ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
            const Bytes flash = testutil::ReadBytes(fs::path(project).replace_extension(".flash"));
            ASSERT_EQ(static_cast<int64_t>(flash.size()), image);
            // Laid out as the format says: the header, two offsets each just
            // past its "@@@@", the fixed clip's golden voice first.
            auto word = [&](size_t at) {
                return uint32_t(flash[at]) | uint32_t(flash[at + 1]) << 8 | uint32_t(flash[at + 2]) << 16 |
                       uint32_t(flash[at + 3]) << 24;
            };
            const size_t second = 16 + 4 + static_cast<size_t>(golden) + 4;
            EXPECT_EQ(std::string(flash.begin(), flash.begin() + 4), "QXDL");
            EXPECT_EQ(word(4), 2u);
            EXPECT_EQ(word(8), 20u);
            EXPECT_EQ(word(12), second);
            EXPECT_EQ(std::string(flash.begin() + 16, flash.begin() + 20), "@@@@");
            EXPECT_EQ(Bytes(flash.begin() + 20, flash.begin() + 20 + golden), testutil::GoldenVoice("pcm8"));
            EXPECT_EQ(std::string(flash.begin() + second - 4, flash.begin() + second), "@@@@");
            continue;
        }
        ASSERT_EQ(answers->boxes.size(), 1u) << Texts();
        EXPECT_EQ(answers->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(answers->boxes[0].text, "flash space not enough : the sections placed in flash need " +
                                              std::to_string(image) + " bytes, the flash holds " +
                                              std::to_string(kFourMbit));
        EXPECT_EQ(chooser->answers.size(), 1u) << "the save dialog was shown";
        EXPECT_FALSE(fs::exists(project));
        // The flash writer's own image of the same sections.
        Project.SetBody(kFlashBody);
        BuildAs(project);
        ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(fs::path(project).replace_extension(".flash"))), image);
    }

    // 600,000 samples, of which 2,000 sound.
    MakeProject(kFlashBody, stPCM8, "x");
    AddFlashClip("quiet.wav", 600000, stPCM10, 300000, 302000);
    Project.SetBody("partno.Q7TR41K_4IO_4M");
    ASSERT_GT(SectTab.GetFlashSize(), kFourMbit) << "the estimate would refuse it";
    const fs::path quiet = work / "quiet.bbp";
    BuildAs(quiet);
    ASSERT_EQ(answers->Of(TMessageKind::Info).size(), 1u) << Texts();
    EXPECT_LT(static_cast<int64_t>(fs::file_size(fs::path(quiet).replace_extension(".flash"))), kFourMbit / 8);
}

// Something put at a name while the build runs (a link to a file of the
// user's, a pipe): the toolchain's source in the program folder, the source
// copy beside the project, the ROM image, the flash image, the report. Each
// is met when its file is written: named, never written through, never
// waited on; the user's file keeps what it held.
TEST_F(OwnResultsTest, WhatIsPutAtANameWhileTheBuildRunsIsNamedAndNeverWrittenThrough)
{
    enum class TKind { Link, Pipe, EmptyFolder };
    struct Case {
        const char* exe;
        const char* step;  // the build's step after which it is put there
        const char* name;  // "VIQA/..." in the program folder, else the project's extension
        TKind kind;
    };
    const Case cases[] = {
        {kCustomer, "sections ready", "VIQA/QxCode.qs", TKind::Link},
        {kBrisk, "sections ready", "VIQA/QxCode.qs", TKind::Pipe},
        {kBrisk, "sections ready", ".qs", TKind::Link},
        {kCustomer, "toolchain ended", ".rom", TKind::Link},
        {kBrisk, "ROM saved", ".flash", TKind::Pipe},
        {kBrisk, "ROM saved", ".flash", TKind::EmptyFolder},
        {kCustomer, "flash image saved", ".htm", TKind::Pipe},
        {kBrisk, "flash image saved", ".htm", TKind::Link},
    };
    int row = 0;
    for (const Case& c : cases) {
        const bool inProgram = std::string(c.name).rfind("VIQA/", 0) == 0;
        SCOPED_TRACE(std::string(c.exe) + ", " +
                     (c.kind == TKind::Link ? "a link" : c.kind == TKind::Pipe ? "a pipe" : "an empty folder") + " at " +
                     c.name +
                     " after \"" + c.step + "\"");
        OpenOwn(c.exe);
        MakeProject(IsBriskBuild ? kFlashBody : kPlainBody, stAD4, "x");
        InstallToolchain();
        const fs::path project = work / ("p" + std::to_string(++row) + (IsBriskBuild ? ".bbp" : ".cbp"));
        const fs::path at = inProgram ? Folder() / c.name : fs::path(project).replace_extension(c.name);
        const fs::path theirs = work / "theirs.txt";
        testutil::WriteText(theirs, "the user's own");
        std::unique_ptr<testutil::FifoWatchdog> watchdog;
        WaitViqSeams().BuildStep = [&](const char* step) {
            if (std::string(step) != c.step)
                return;
            std::error_code ec;
            fs::remove(at, ec);
            if (c.kind == TKind::Link)
                fs::create_symlink(theirs, at);
            else if (c.kind == TKind::Pipe)
                watchdog = std::make_unique<testutil::FifoWatchdog>(at);
            else
                fs::create_directory(at);
        };
        BuildAs(project);
        WaitViqSeams().BuildStep = nullptr;

        if (watchdog) {
            EXPECT_FALSE(watchdog->Rescued()) << "the build waited on the pipe";
        }
        EXPECT_EQ(testutil::ReadText(theirs), "the user's own");
        const std::string what = c.kind == TKind::Link ? "It is a link, not a file"
                                 : c.kind == TKind::Pipe ? "It is a pipe, not a regular file"
                                                         : "It is a folder, not a regular file";
        const auto errors = answers->Of(TMessageKind::Error);
        ASSERT_EQ(errors.size(), 1u) << Texts();
        EXPECT_TRUE(answers->Of(TMessageKind::Info).empty()) << Texts();
        const std::string cannot = "Cannot write file \"" + at.string() + "\". " + what;
        const std::string& told = errors[0].text;
        if (std::string(c.step) == "sections ready") {
            EXPECT_EQ(told, cannot + "\nthe source is not written; build again");
        } else if (std::string(c.name) == ".rom") {
            EXPECT_EQ(told.rfind("Cannot copy file \"", 0), 0u) << told;
            EXPECT_EQ(told.substr(told.find("\" to \"")), "\" to \"" + at.string() + "\". " + what);
        } else if (std::string(c.name) == ".flash") {
            EXPECT_EQ(told, cannot);
            EXPECT_FALSE(fs::exists(fs::path(project).replace_extension(".rom")));
        } else {
            EXPECT_EQ(told, fs::path(project).replace_extension(".rom").string() + " has been saved !\n" + cannot);
        }
        std::error_code ec;
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(at, ec))) << "what was put there was replaced";
        if (c.kind == TKind::EmptyFolder) {
            EXPECT_TRUE(fs::is_directory(at)) << "the folder was removed";
        }
        fs::remove(at, ec);
        fs::remove(theirs, ec);
        TearDown();
    }
}
