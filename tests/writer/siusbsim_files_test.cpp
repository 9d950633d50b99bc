// The simulated writer's files: the device list and each writer's flash file
// are taken only when they are regular files, and nothing at their names, a
// pipe above all, can hold up the program that loads the library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "common/testutil.h"
#include "simcore.h"

namespace fs = std::filesystem;

namespace {

struct TLoad {
    bool finished = false; // within the bound
    bool ok = false;
    std::string error;
    int devices = 0;
};

// Loads the list on another thread; a load still waiting after the bound is
// freed by opening the pipes' other ends, and counts as not finished.
TLoad LoadWithin(const fs::path& list, const std::vector<fs::path>& pipes)
{
    auto sim = std::make_shared<siusbsim::TSimBridge>();
    auto error = std::make_shared<std::string>();
    auto load = std::async(std::launch::async, [sim, error, list] { return sim->LoadDeviceFile(list.string(), error.get()); });
    TLoad out;
    out.finished = load.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!out.finished) {
        for (const fs::path& p : pipes) {
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    out.ok = load.get();
    out.error = *error;
    out.devices = sim->DeviceCount();
    return out;
}

} // namespace

TEST(SimWriterFiles, OnlyRegularFilesAreReadAndNothingWaits)
{
    testutil::TempDir dir;
    const fs::path pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const std::string line = "ab_v2_01 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13";
    testutil::WriteText(dir / "flash-pipe.txt", line + " | " + pipe.string() + "\n");
    testutil::WriteText(dir / "flash-folder.txt", line + " | " + (dir / "folder").string() + "\n");
    testutil::WriteText(dir / "flash-new.txt", line + " | " + (dir / "new.bin").string() + "\n");
    testutil::WriteBytes(dir / "old.bin", {0x12, 0x34});
    testutil::WriteText(dir / "flash-old.txt", line + " | " + (dir / "old.bin").string() + "\n");

    struct Case {
        const char* what;
        fs::path list;
        bool ok;
        std::string error;
    } cases[] = {
        {"list is a pipe", pipe, false, "cannot read the device list " + pipe.string() + " : not a regular file"},
        {"list is a folder", dir / "folder", false,
         "cannot read the device list " + (dir / "folder").string() + " : not a regular file"},
        {"flash file is a pipe", dir / "flash-pipe.txt", false,
         (dir / "flash-pipe.txt").string() + ":1: cannot read the flash file " + pipe.string() + " : not a regular file"},
        {"flash file is a folder", dir / "flash-folder.txt", false,
         (dir / "flash-folder.txt").string() + ":1: cannot read the flash file " + (dir / "folder").string() +
             " : not a regular file"},
        {"flash file not there yet", dir / "flash-new.txt", true, ""},
        {"flash file of an earlier run", dir / "flash-old.txt", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TLoad load = LoadWithin(c.list, {pipe});
        EXPECT_TRUE(load.finished) << "the load waited";
        EXPECT_EQ(load.ok, c.ok);
        EXPECT_EQ(load.error, c.error);
        EXPECT_EQ(load.devices, c.ok ? 1 : 0) << load.error;
    }
    // What the earlier run left is in the flash again; a new one reads blank.
    siusbsim::TSimBridge sim;
    ASSERT_TRUE(sim.LoadDeviceFile((dir / "flash-old.txt").string(), nullptr));
    EXPECT_EQ(sim.FlashByte(0, 0), 0x12);
    EXPECT_EQ(sim.FlashByte(0, 1), 0x34);
    EXPECT_EQ(sim.FlashByte(0, 2), 0xFF);
}

// A flash file longer than the writer's 16 MiB flash (addresses of 24 bits)
// gives only its first 16 MiB: its tail does not wrap round over the start.
TEST(SimWriterFiles, AFlashFileLongerThanTheFlashGivesItsBeginningOnly)
{
    testutil::TempDir dir;
    const fs::path flash = dir / "long.bin";
    testutil::WriteBytes(flash, {0x12, 0x34});
    fs::resize_file(flash, (std::uintmax_t(16) << 20) + 2);
    {
        std::fstream tail(flash, std::ios::in | std::ios::out | std::ios::binary);
        tail.seekp(16 << 20);
        tail.write("\x56\x78", 2);
        ASSERT_TRUE(tail.good());
    }
    const fs::path list = dir / "list.txt";
    testutil::WriteText(list, "ab_v2_01 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13 | " + flash.string() + "\n");
    siusbsim::TSimBridge sim;
    ASSERT_TRUE(sim.LoadDeviceFile(list.string(), nullptr));
    EXPECT_EQ(sim.FlashByte(0, 0), 0x12);
    EXPECT_EQ(sim.FlashByte(0, 1), 0x34);
    EXPECT_EQ(sim.FlashByte(0, 0xFFFFFF), 0x00);
}
