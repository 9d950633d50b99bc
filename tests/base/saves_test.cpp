// What the three savers of whole files (tree file, FDV5 container, UI
// profile) do with what they replace: a symbolic link at the name, the
// file's mode, a save cut short, and a container saved in place many times.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/cfgprofile.h"
#include "base/qmemdisk.h"
#include "base/treestream.h"
#include "common/testutil.h"

namespace fs = std::filesystem;

namespace {

// One saver: writes a file holding `text` at path, reads back what a file holds.
struct Saver {
    const char* what;
    std::function<bool(const std::string& path, const std::string& text)> save;
    std::function<std::string(const std::string& path)> load;
};

std::vector<Saver> Savers() {
    return {
        {"tree file",
         [](const std::string& path, const std::string& text) {
             TTreeStream root;
             root.SetString("Text", text);
             return root.SaveToFile(path);
         },
         [](const std::string& path) {
             TTreeStream root;
             return root.LoadFromFile(path) ? root.GetString("Text") : AnsiString("(unreadable)");
         }},
        {"container",
         [](const std::string& path, const std::string& text) {
             // A new container written over the file (saving in place is
             // another path, tested below).
             testutil::TempDir scratch;
             TQMemDisk disk;
             if (!disk.Open((scratch / "s.qfdsk").string(), "wc")) return false;
             TQMemFile* f = disk.AddFile("a/text");
             return f && f->SetContent(std::vector<uint8_t>(text.begin(), text.end())) && disk.SaveToFile(path);
         },
         [](const std::string& path) {
             TQMemDisk disk;
             if (!disk.Open(path, "r") || disk.GetFileCount() != 1 || !disk.PrepareRead(disk.GetFile(0)))
                 return std::string("(unreadable)");
             const auto& c = disk.GetFile(0)->GetContent();
             return std::string(c.begin(), c.end());
         }},
        {"UI profile",
         [](const std::string& path, const std::string& text) {
             TCfgProfile p;
             p.Items["text"] = TVarItem(text);
             return p.Save(path);
         },
         [](const std::string& path) {
             TCfgProfile p;
             return p.Load(path) ? p.Items["text"].text : UnicodeString("(unreadable)");
         }},
    };
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(Saves, ASaveThroughALinkReplacesTheLinksTargetAndKeepsTheLink) {
    for (const Saver& s : Savers()) {
        testutil::TempDir dir;
        fs::create_directories(dir / "real");
        const std::string real = (dir / "real" / "p.dat").string();
        const std::string link = (dir / "p.dat").string();
        ASSERT_TRUE(s.save(real, "first")) << s.what;
        fs::create_symlink("real/p.dat", link);

        ASSERT_TRUE(s.save(link, "second")) << s.what;
        EXPECT_TRUE(fs::is_symlink(link)) << s.what;
        EXPECT_EQ(s.load(real), "second") << s.what;
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"p.dat", "real"})) << s.what;
        EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"p.dat"})) << s.what;
    }
}

// A save replaces only a regular file: a pipe, a device or a folder at the
// name, or where a link at the name leads, stays what it is, and the save
// says why it did not happen.
TEST(Saves, ASaveNeverReplacesWhatIsNoRegularFile) {
    struct Target {
        const char* what;
        bool throughLink;
        bool needsRoot;
        std::function<bool(const fs::path& at)> make;
        mode_t type;
        const char* kind;
    };
    const std::vector<Target> targets = {
        {"pipe", false, false, [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, S_IFIFO, "a pipe"},
        {"pipe behind a link", true, false, [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
         S_IFIFO, "a pipe"},
        {"folder behind a link", true, false, [](const fs::path& at) { return fs::create_directory(at); }, S_IFDIR,
         "a folder"},
        // As /dev/zero, made where the test may make it.
        {"device behind a link", true, true,
         [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }, S_IFCHR,
         "a device"},
    };
    for (const Saver& s : Savers()) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(s.what) + ", " + t.what);
            if (t.needsRoot && ::geteuid() != 0) {
                std::printf("skipped without root: %s\n", t.what);
                continue;
            }
            testutil::TempDir dir;
            const fs::path target = dir / (t.throughLink ? "real" : "p.dat");
            ASSERT_TRUE(t.make(target));
            const fs::path name = dir / "p.dat";
            if (t.throughLink) fs::create_symlink(target, name);

            EXPECT_FALSE(s.save(name.string(), "text"));
            struct stat st {};
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, t.type);
            if (t.throughLink) {
                EXPECT_TRUE(fs::is_symlink(name));
            }
            std::vector<std::string> expected = {"p.dat"};
            if (t.throughLink) expected.push_back("real");
            EXPECT_EQ(Names(dir.path()), expected);
        }
    }
    // The reason, as each saver gives it.
    testutil::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "p.dat");
    const std::string path = (dir / "p.dat").string(), fifo = (dir / "fifo").string();
    const std::string why = "the link \"" + path + "\" leads to \"" + fifo + "\", which is a pipe, not a regular file";
    TTreeStream root;
    root.SetString("Text", "x");
    EXPECT_FALSE(root.SaveToFile(path));
    EXPECT_EQ(root.LastError, "cannot save " + path + " : " + why);
    TCfgProfile profile;
    profile.Items["text"] = TVarItem("x");
    EXPECT_FALSE(profile.Save(path));
    EXPECT_EQ(profile.LastError, "Cannot write file \"" + path + "\". " + why);
    testutil::TempDir scratch;
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open((scratch / "s.qfdsk").string(), "wc"));
    ASSERT_NE(disk.AddFile("a/text"), nullptr);
    EXPECT_FALSE(disk.SaveToFile(path));
    EXPECT_EQ(disk.LastError, "Cannot create file : " + path + " (" + why + ")");
}

TEST(Saves, ASaveKeepsTheFilesMode) {
    const mode_t oldMask = ::umask(022);
    for (const Saver& s : Savers()) {
        for (mode_t mode : {0600, 0640, 0664}) {
            testutil::TempDir dir;
            const std::string path = (dir / "p.dat").string();
            ASSERT_TRUE(s.save(path, "first")) << s.what;
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            ASSERT_TRUE(s.save(path, "second")) << s.what;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode) << s.what;
            EXPECT_EQ(s.load(path), "second") << s.what;
        }
    }
    ::umask(oldMask);
}

TEST(Saves, ASaveCutShortLeavesThePreviousFile) {
    // The child may write only a few bytes: every save it tries fails
    // half-way, as on a full disk.
    for (const Saver& s : Savers()) {
        testutil::TempDir dir;
        const std::string path = (dir / "p.dat").string();
        const std::string before(200, 'a');
        ASSERT_TRUE(s.save(path, before)) << s.what;
        const std::vector<uint8_t> bytes = testutil::ReadBytes(path);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100, 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const bool saved = s.save(path, std::string(240, 'b'));
            ::_exit(saved ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.what << ": the save reported success";
        EXPECT_EQ(testutil::ReadBytes(path), bytes) << s.what;
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"p.dat"})) << s.what;
    }
}

TEST(Saves, AContainerSavedInPlaceAgainAndAgainStaysCompact) {
    testutil::TempDir dir;
    const std::string path = (dir / "lib.qfdsk").string();
    std::vector<uint8_t> content(100 * 1024);
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open(path, "rwc"));
    TQMemFile* big = disk.AddFile("lib/big.bin");
    disk.AddFile("lib/small.txt")->SetContent({'s'});
    ASSERT_TRUE(big->SetContent(content));
    ASSERT_TRUE(disk.SaveToFile("")) << disk.LastError;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    for (int save = 0; save < 50; ++save) {
        content[static_cast<size_t>(save)] = static_cast<uint8_t>(save + 1);
        big = disk.GetFile(0);
        ASSERT_TRUE(big->SetContent(content));
        ASSERT_TRUE(disk.SaveToFile("")) << save << ": " << disk.LastError;
        EXPECT_LT(fs::file_size(path), 2 * content.size() + 16 * 1024) << save;
    }
    ASSERT_TRUE(disk.Close());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    TQMemDisk reader;
    ASSERT_TRUE(reader.Open(path, "r")) << reader.LastError;
    ASSERT_EQ(reader.GetFileCount(), 2);
    ASSERT_TRUE(reader.PrepareRead(reader.GetFile(0)));
    EXPECT_EQ(reader.GetFile(0)->GetContent(), content);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"lib.qfdsk"}));
}
