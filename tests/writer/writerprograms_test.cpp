// Our two stand-in writer programs as processes: the switches they accept,
// what they refuse, and the version they carry.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fileversion.h"
#include "base/regsettings.h"
#include "common/testutil.h"
#include "kl63_version.h"
#include "writer/writerlock.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int RunWaited(const fs::path& program, const std::string& args) {
    int code = -1;
    EXPECT_TRUE(RunProgramEx(QuotePath(program.string()), args, code, true, true));
    return code;
}

} // namespace

TEST(WriterPrograms, CarryTheBuildVersion) {
    for (const char* name : {"Ferrow", "CorvexWriterV5"})
        EXPECT_EQ(GetFileVersionString((testutil::AppDir() / "Writer" / name).string()), KL63_VERSION_STRING) << name;
}

TEST(CorvexWriterV5, ChecksItsSwitchesAndRecordsItsArguments) {
    testutil::TempDir dir;
    testutil::WriteBytes(dir / "a.rom", {1, 2, 3});
    testutil::ScopedEnv record("KL63_CORVEXWRITER_ARGS_FILE", (dir / "args.txt").c_str());
    const fs::path program = testutil::AppDir() / "Writer" / "CorvexWriterV5";
    const std::string rom = (dir / "a.rom").string(), flash = (dir / "a.flash").string();
    struct Case {
        std::string args;
        int code;
        std::string recorded; // the arguments after the program, one a line
    } cases[] = {
        {"/mode:otp /target:Q7TR41K /rom:\"" + rom + "\" /eraseflash ", 0,
         "/mode:otp\n/target:Q7TR41K\n/rom:" + rom + "\n/eraseflash\n"},
        {"/mode:advanced /target:Q7TR41F  /rom:\"" + rom + "\" /flash:\"" + flash + "\" /eraseflash ", 0,
         "/mode:advanced\n/target:Q7TR41F\n/rom:" + rom + "\n/flash:" + flash + "\n/eraseflash\n"},
        {"", 0, ""},
        {"/mode:otp /target:Q7TR41K /rom:\"" + rom + "\" /turbo", 2, ""},
        {"/mode:otp /target:Q7TR41K /rom:\"" + (dir / "none.rom").string() + "\"", 2, ""},
        {"/mode:fast /target:Q7TR41K /rom:\"" + rom + "\"", 2, ""},
        {"/mode:otp /rom:\"" + rom + "\"", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(RunWaited(program, c.args), c.code);
        if (c.code == 0) {
            EXPECT_EQ(testutil::ReadText(dir / "args.txt"), program.string() + "\n" + c.recorded);
        }
    }
}

TEST(Ferrow, RefusesBadCommandLinesThroughItsMailbox) {
    testutil::TempDir dir;
    testutil::PrivateRegistry registry;
    testutil::WriteBytes(dir / "a.rom", {1, 2, 3});
    const fs::path program = testutil::AppDir() / "Writer" / "Ferrow";
    const std::string rom = (dir / "a.rom").string();
    struct Case {
        std::string args;
        std::string error;
    } cases[] = {
        {"/auto /mode:advanced /target:Q7TR41K /rom:\"" + rom + "\" /turbo", "unknown switch : /turbo"},
        {"/auto /mode:otp /target:Q7TR41K /rom:\"" + rom + "\"", "unknown mode : otp"},
        {"/auto /mode:advanced /rom:\"" + rom + "\"", "no target part (/target:)"},
        {"/auto /mode:advanced /target:Q7TR41K /rom:\"" + (dir / "none.rom").string() + "\"",
         "ROM file not found : " + (dir / "none.rom").string()},
        {"/mode:advanced /target:Q7TR41K /rom:\"" + rom + "\"", "only the automatic mode (/auto) is supported"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Its download is open, as a dialog leaves the values at the start.
        const std::string token = "feed-" + std::to_string(++run);
        RegWriteMakerString("ferrow", "LockToken", token);
        RegWriteMakerInt("ferrow", "ErrorCount", 0);
        RegWriteMakerString("ferrow", "sErrMsg", "");
        RegWriteMakerInt("ferrow", "Ready", 0);
        testutil::ScopedEnv started("KL63_FERROW_TOKEN", token.c_str());
        EXPECT_EQ(RunWaited(program, c.args), 1);
        // Started afresh for that download, it named its process under the
        // token; the failure goes under its token and into the plain values.
        EXPECT_FALSE(RegReadMakerString("ferrow", "Worker." + token, "").empty());
        EXPECT_EQ(RegReadMakerString("ferrow", "LockToken", ""), token);
        EXPECT_EQ(RegReadMakerString("ferrow", "Outcome." + token, ""), "1;" + c.error);
        EXPECT_EQ(RegReadMakerString("ferrow", "sErrMsg", ""), c.error);
        EXPECT_EQ(RegReadMakerInt("ferrow", "ErrorCount", 0), 1);
        EXPECT_EQ(RegReadMakerInt("ferrow", "Ready", -1), 0) << "ready with a command line it refuses";
    }
}

// While another writer holds the writer lock the mailbox is that writer's:
// a second one ends at once and writes nothing into it. Started for a
// download that is not open (its token is not the one holding the values),
// it says so under its token alone; started by hand, without a token, it
// waits a little for the lock and has nowhere of its own to say it.
TEST(Ferrow, LeavesTheMailboxToAWriterAtWork) {
    testutil::TempDir dir;
    testutil::PrivateRegistry registry;
    testutil::WriteBytes(dir / "a.rom", {1, 2, 3});
    int lock = -1;
    std::string error;
    ASSERT_EQ(TakeWriterLock(&lock, &error), TWriterLock::Taken) << error;
    EXPECT_TRUE(WriterAtWork());
    const fs::path program = testutil::AppDir() / "Writer" / "Ferrow";
    const std::string args = "/auto /mode:advanced /target:Q7TR41K /rom:\"" + (dir / "a.rom").string() + "\"";
    for (const char* token : {"beef-1", ""}) {
        SCOPED_TRACE(token);
        testutil::ScopedEnv started("KL63_FERROW_TOKEN", token);
        EXPECT_EQ(RunWaited(program, args), 1);
        if (*token) {
            EXPECT_EQ(RegReadMakerString("ferrow", std::string("Outcome.") + token, ""),
                      "1;the download has ended before its writer started");
        }
        EXPECT_EQ(RegReadMakerInt("ferrow", "ErrorCount", -1), -1);
        EXPECT_EQ(RegReadMakerString("ferrow", "sErrMsg", "none"), "none");
        EXPECT_EQ(RegReadMakerString("ferrow", "LockToken", "none"), "none");
        EXPECT_EQ(RegReadMakerString("ferrow", "Caption", "none"), "none");
        EXPECT_EQ(RegReadMakerInt("ferrow", "Ready", -1), -1);
    }
    ::close(lock);
    EXPECT_FALSE(WriterAtWork());
}
