// The download dialog end to end: the Qt dialog (offscreen) starts our
// writer program from a private program folder; it writes into the simulated
// writer, whose flash lands in a file. The test drives the dialog's tick
// itself instead of running the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/appnames.h"
#include "base/regsettings.h"
#include "common/testutil.h"
#include "writer/progressdialog.h"
#include "writer/writerlock.h"

namespace fs = std::filesystem;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "progressdialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// A writer that, once started, stays at work and never reports; the
// dialog takes the real writer lock and hands it to nobody.
class SilentLauncher : public TProcessLauncher {
public:
    bool started = false;
    bool Start(const UnicodeString&, const std::vector<std::string>&, const UnicodeString&, UnicodeString*) override {
        return started = true;
    }
    bool Running() override { return started; }
    void Stop() override {}
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app.path() / "Writer");
        fs::create_directories(app.path() / "p");
        for (const char* name : {"Ferrow", "SiUSBXp_v3500.so", "SiUSBXp_v31200_x86.so"})
            fs::copy_file(testutil::AppDir() / "Writer" / name, app.path() / "Writer" / name);
        AppDir = app.str() + "/";
        testutil::WriteText(app.path() / "devices.txt",
                            "corvex_v2_0001 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13 | " + (app.path() / "flash.bin").string() + "\n");
        rom.resize(0x20000);
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
        testutil::WriteBytes(app.path() / "p" / "a.rom", rom);
        dlg.RomFile = (app.path() / "p" / "a.rom").string();
    }
    void TearDown() override { AppDir.clear(); }

    // Ticks until the dialog closes (or, as a safety net, a minute passes).
    void TickUntilClosed() {
        auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (dlg.isVisible() && std::chrono::steady_clock::now() < end) {
            dlg.TimerTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(dlg.isVisible());
    }
    // Ticks until the writer has reported progress.
    void TickUntilProgress() {
        auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (dlg.ProgressBar->value() == 0 && dlg.isVisible() && std::chrono::steady_clock::now() < end) {
            dlg.TimerTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(dlg.ProgressBar->value(), 0);
    }
    int Mailbox(const char* name) { return RegReadMakerInt("ferrow", name, -1); }

    QApplication& qapp = App(); // before any widget
    testutil::TempDir app;
    testutil::PrivateRegistry registry;
    testutil::ScopedEnv devices{"KL63_SIUSB_DEVICES", (app.path() / "devices.txt").c_str()};
    testutil::ScopedEnv args{"KL63_FERROW_ARGS_FILE", (app.path() / "args.txt").c_str()};
    std::vector<uint8_t> rom;
    TProgressDlg dlg;
};

} // namespace

TEST_F(DownloadTest, TheDialogItsWidgetsAndTexts) {
    EXPECT_EQ(dlg.windowTitle(), "Processing");
    EXPECT_EQ(dlg.size(), QSize(425, 99));
    EXPECT_EQ(dlg.ProgressBar->maximum(), 1000);
    EXPECT_FALSE(dlg.ProgressBar->isTextVisible());
    EXPECT_EQ(dlg.btnAbort->text(), "Abort");
    dlg.layout()->activate();
    EXPECT_EQ(dlg.ProgressBar->geometry(), QRect(10, 10, 405, 31));
    EXPECT_EQ(dlg.btnAbort->geometry(), QRect(10, 51, 405, 38));
}

TEST_F(DownloadTest, DownloadWritesTheRomIntoTheWriter) {
    testutil::ScopedEnv knobs("KL63_FERROW_TEST", nullptr);
    dlg.show();
    TickUntilClosed();
    EXPECT_TRUE(dlg.Success) << dlg.ErrorText;
    EXPECT_EQ(dlg.result(), TProgressLogic::kResultCancel);
    EXPECT_EQ(dlg.ModalResult, TProgressLogic::kResultCancel);
    EXPECT_EQ(dlg.ResultText, "download completed");
    EXPECT_EQ(dlg.ProgressBar->value(), 1000);
    EXPECT_EQ(dlg.windowTitle(), "Writing a.rom");
    // Its own outcome went with the close.
    ASSERT_FALSE(dlg.RunToken().empty());
    EXPECT_EQ(RegReadMakerString("ferrow", "Outcome." + dlg.RunToken(), "gone"), "gone");
    EXPECT_EQ(testutil::ReadBytes(app.path() / "flash.bin"), rom);
    EXPECT_EQ(testutil::ReadText(app.path() / "args.txt"),
              (app.path() / "Writer" / "Ferrow").string() + "\n/auto\n/mode:advanced\n/target:Q7TR41K\n/rom:" + dlg.RomFile +
                  "\n/freqtest:2.0~-2.0\n");
}

TEST_F(DownloadTest, WriterFailuresReachTheErrorText) {
    struct Case {
        const char* knobs;
        const char* deviceList;
        const char* error;
    } cases[] = {
        {"fail-after-ready", nullptr, "simulated failure after ready"},
        {"fail-before-ready", nullptr, "simulated failure before ready"},
        {"", "", "no writer found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        if (c.deviceList) testutil::WriteText(app.path() / "devices.txt", c.deviceList);
        testutil::ScopedEnv knobs("KL63_FERROW_TEST", c.knobs);
        dlg.show();
        TickUntilClosed();
        EXPECT_FALSE(dlg.Success);
        EXPECT_EQ(dlg.ErrorText, c.error);
        EXPECT_EQ(dlg.result(), TProgressLogic::kResultCancel);
    }
}

TEST_F(DownloadTest, TheWriterProgramRefusesARomLargerThanTheWritersFlash) {
    testutil::ScopedEnv knobs("KL63_FERROW_TEST", nullptr);
    struct Case {
        const char* writer; // firmware name | id code | flash code
        size_t romBytes;
        const char* error; // empty: the download completes
    } cases[] = {
        {"FR6.0 v3.2 | 0x13 | 0x10", 0x20001, "the ROM file is larger than the writer's flash : 131073 bytes, the flash holds 131072 bytes (1M)"},
        {"FR6.0 v3.1 | 0x10 | 0x13", 0x20001, "the ROM file is larger than the writer's flash : 131073 bytes, the flash holds 131072 bytes (1M)"},
        {"FR6.0 v3.2 | 0x13 | 0x11", 0x40001, "the ROM file is larger than the writer's flash : 262145 bytes, the flash holds 262144 bytes (2M)"},
        {"FR6.0 v3.2 | 0x13 | 0x10", 0x20000, ""},
        {"FR6.0 v3.2 | 0x13 | 0x30", 0x20000, "the writer's flash is of no known size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " / " + std::to_string(c.romBytes));
        fs::remove(app.path() / "flash.bin");
        testutil::WriteText(app.path() / "devices.txt",
                            std::string("corvex_v2_0001 | Corvex Device | ") + c.writer + " | " + (app.path() / "flash.bin").string() + "\n");
        rom.assign(c.romBytes, 0);
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 11 + (i >> 8));
        testutil::WriteBytes(dlg.RomFile, rom);
        dlg.show();
        TickUntilClosed();
        EXPECT_EQ(dlg.Success, *c.error == 0) << dlg.ErrorText;
        if (*c.error) {
            EXPECT_EQ(dlg.ErrorText, c.error);
            EXPECT_FALSE(fs::exists(app.path() / "flash.bin"));
        } else {
            EXPECT_EQ(testutil::ReadBytes(app.path() / "flash.bin"), rom);
        }
    }
}

TEST_F(DownloadTest, AbortAcknowledgedByTheWriterStopsIt) {
    testutil::ScopedEnv knobs("KL63_FERROW_TEST", "step-delay=20");
    dlg.AbortWaitMs = 30000; // the writer's acknowledgement must end the wait
    dlg.show();
    TickUntilProgress();
    dlg.btnAbort->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), TProgressLogic::kResultAbort);
    EXPECT_EQ(dlg.ModalResult, TProgressLogic::kResultAbort);
    EXPECT_TRUE(dlg.Success);
    EXPECT_EQ(Mailbox("Cancel"), 0); // cleared by the writer
    EXPECT_FALSE(WriterAtWork());    // it stopped before the dialog closed
    EXPECT_LT(Mailbox("Progress"), static_cast<int>(rom.size()));
    EXPECT_EQ(RegReadMakerString("ferrow", "Result", "?"), "");
    EXPECT_LT(fs::file_size(app.path() / "flash.bin"), rom.size());
}

TEST_F(DownloadTest, AbortIgnoredEndsTheWriterAfterTheBoundAndAStaleResultDoesNotCompleteTheNextDownload) {
    // It sleeps a minute after its first block: only the bound ends it.
    testutil::ScopedEnv knobs("KL63_FERROW_TEST", "ignore-cancel,step-delay=60000");
    dlg.AbortWaitMs = 200;
    dlg.AbortPollMs = 0;
    dlg.WriterStopWaitMs = 300;
    dlg.show();
    TickUntilProgress();
    dlg.btnAbort->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), TProgressLogic::kResultAbort);
    EXPECT_FALSE(dlg.Success);
    EXPECT_EQ(dlg.ErrorText, "the writer program did not stop when asked and was ended");
    EXPECT_EQ(Mailbox("Cancel"), 1);

    // Ended before the dialog closed: it reports nothing more, and no result follows.
    EXPECT_FALSE(WriterAtWork());
    EXPECT_LT(Mailbox("Progress"), static_cast<int>(rom.size()));
    EXPECT_EQ(RegReadMakerString("ferrow", "Result", "?"), "");
    EXPECT_LT(fs::file_size(app.path() / "flash.bin"), rom.size());

    // A result some earlier writer left behind, or one under another
    // download's token, does not end the next download.
    RegWriteMakerString("ferrow", "Result", "download completed");
    RegWriteMakerInt("ferrow", "Ready", 2);
    SilentLauncher silent;
    dlg.UseLauncher(&silent);
    dlg.show();
    dlg.TimerTimer();
    RegWriteMakerString("ferrow", "Outcome.an-earlier-run", "0;download completed");
    RegWriteMakerInt("ferrow", "Ready", 2);
    dlg.TimerTimer();
    dlg.TimerTimer();
    EXPECT_TRUE(silent.started);
    EXPECT_TRUE(dlg.isVisible());
    dlg.done(TProgressLogic::kResultCancel);
    dlg.UseLauncher(nullptr);
}

TEST_F(DownloadTest, AMailboxThatCannotBeWrittenEndsTheDownloadWithItsReason) {
    testutil::WriteText(app.path() / "not-a-folder", "x");
    testutil::ScopedEnv root("KL63_REGISTRY_ROOT", (app.path() / "not-a-folder" / "registry").c_str());
    dlg.show(); // the reset of the mailbox fails inside the show
    EXPECT_TRUE(dlg.isVisible());
    dlg.TimerTimer();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Success);
    EXPECT_FALSE(dlg.ErrorText.empty());
    EXPECT_FALSE(fs::exists(app.path() / "args.txt")); // the writer was not started
}
