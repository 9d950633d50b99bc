// Speed of the whole build command: a Key project on a Q7TR42K body with 100
// OTP sections of one second each at 4688 Hz in AD4 (a table rate, so no
// resampling runs), every trigger's groups holding steps. One run goes from
// the command to the report written: the save dialog answered at once, the
// project file, the generated source, the toolchain stand-in VIQA/VIQA run
// as a process under the modal wait dialog (with its two pauses of 300 ms),
// the ROM copied and summed and the report written. The program folder and
// the settings store are private temporary folders; the toolchain comes from
// the build's program folder.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "codegen/coder.h"
#include "codegen/confirmtablewin.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/global.h"
#include "project/group.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "ui/appforms.h"
#include "ui/mainwin.h"
#include "ui/uiseams.h"
#include "benchfixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSections = 100;
constexpr int kRate = 4688;

class TQuietSink : public IMessageSink {
public:
    std::vector<std::string> texts;
    int Show(QWidget*, TMessageKind, const UnicodeString&, const UnicodeString& text) override
    {
        texts.push_back(text);
        return kAnswerOk;
    }
};

class TFixedChooser : public IFileChooser {
public:
    std::string path;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec&) override { return {}; }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec&) override { return path; }
};

// One second of a tone.
void WriteWav(const fs::path& p, int seed)
{
    std::vector<int16_t> samples(kRate);
    for (int i = 0; i < kRate; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(9000 * std::sin(0.01 * (seed + 1) * i));
    benchfixture::WriteFile(p.string(), benchfixture::MonoWav(kRate, samples));
}

struct TSetup {
    fs::path root;
    std::shared_ptr<TQuietSink> sink = std::make_shared<TQuietSink>();
    std::shared_ptr<TFixedChooser> chooser = std::make_shared<TFixedChooser>();

    bool Make(std::string& error)
    {
        root = fs::temp_directory_path() / ("kl63build." + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path app = root / "app";
        fs::create_directories(app / "SYS");
        fs::create_directories(app / "VIQA");
        fs::create_directories(root / "registry");
        fs::create_directories(root / "proj");
        const fs::path built = KL63_BENCH_APP_DIR;
        std::error_code ec;
        fs::copy_file(built / "SYS" / "MsgMap.bin", app / "SYS" / "MsgMap.bin", ec);
        if (!ec)
            fs::copy_file(built / "VIQA" / "VIQA", app / "VIQA" / "VIQA", ec);
        if (ec) {
            error = "the program folder " + built.string() + " lacks its message map or toolchain";
            return false;
        }
        setenv("KL63_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        if (!StartApplication((app / "kL63WCompiler").string())) {
            error = "start-up failed";
            return false;
        }
        InitModeCoders();
        ConfirmTableForm.LoadHeader();
        CreateForms();
        UiSeams().Messages = sink;
        UiSeams().Files = chooser;
        chooser->path = (root / "proj" / "big.kl63").string();

        Project.SetPartNo("Q7TR42K");
        Project.SetBody("kL63M2 - 8 Pin");
        PlayMode = 0;
        CurrentModeSrc = GetModeSrc(0);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(0);
        TriggerTab.Clear();
        TriggerTab.SetMode(0);
        TriggerTab.InitGroups(0);
        std::vector<TSect*> sections;
        for (int i = 0; i < kSections; ++i) {
            const fs::path wav = root / "proj" / ("v" + std::to_string(i) + ".wav");
            WriteWav(wav, i);
            TSect* s = SectTab.AddSection(stAD4, wav.string(), slOTP, 0, 0);
            if (!s) {
                error = SectTab.LastError;
                return false;
            }
            sections.push_back(s);
        }
        // Every trigger's groups play sections, together all of them.
        int next = 0;
        for (int t = 0; t < TriggerTab.GetCount(); ++t) {
            TTrigger* trigger = TriggerTab.GetTrigger(t);
            if (trigger->GetGroupCount() == 0)
                trigger->AddGroup()->SwIdx = 1;
            for (int g = 0; g < trigger->GetGroupCount(); ++g)
                for (int k = 0; k < 8; ++k) {
                    TStep* step = trigger->GetGroup(g)->AddStep();
                    step->Section = sections[next++ % kSections];
                    step->OE = 0xFFFF;
                }
        }
        while (next < kSections) {
            TStep* step = TriggerTab.GetTrigger(1)->GetGroup(0)->AddStep();
            step->Section = sections[next++];
            step->OE = 0xFFFF;
        }
        return true;
    }

    ~TSetup()
    {
        DestroyForms();
        if (!root.empty())
            fs::remove_all(root);
    }
};

void BM_BuildCommand(benchmark::State& state)
{
    TSetup setup;
    std::string error;
    if (!setup.Make(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string rom = (setup.root / "proj" / "big.rom").string();
    for (auto _ : state) {
        setup.sink->texts.clear();
        MainForm->act_CopmpileExecute();
        if (setup.sink->texts.size() != 1 || setup.sink->texts[0] != rom + " has been saved !") {
            state.SkipWithError(setup.sink->texts.empty() ? "no message" : setup.sink->texts[0].c_str());
            return;
        }
    }
}
BENCHMARK(BM_BuildCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
