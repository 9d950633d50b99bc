// What the three savers of whole files (tree file, FDV5 container, UI
// profile) do with what they replace: a symbolic link at the name, the
// file's mode, a save cut short, and a container saved in place many times.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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
