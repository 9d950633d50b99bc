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
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "base/cfgprofile.h"
#include "base/logfile.h"
#include "base/textutil.h"
#include "base/utilities.h"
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

// The project file is where the user chose to keep it, a link included
// (the window asks first); a container likewise.
TEST(Saves, ASaveThroughALinkReplacesTheLinksTargetAndKeepsTheLink) {
    for (const Saver& s : Savers()) {
        if (std::string(s.what) == "UI profile") continue; // the program's own file: see below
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
        // Pipes are made by a watchdog, which frees a writer that waits on one.
        {"pipe", false, false, nullptr, S_IFIFO, "a pipe"},
        {"pipe behind a link", true, false, nullptr, S_IFIFO, "a pipe"},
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
            // The profile replaces a link at its name, whatever it leads to
            // (see EveryWriterOfOurFilesMeetsWhatStandsAtItsName).
            if (t.throughLink && std::string(s.what) == "UI profile") continue;
            if (t.needsRoot && ::geteuid() != 0) {
                std::printf("skipped without root: %s\n", t.what);
                continue;
            }
            testutil::TempDir dir;
            const fs::path target = dir / (t.throughLink ? "real" : "p.dat");
            std::optional<testutil::FifoWatchdog> watchdog;
            if (t.make)
                ASSERT_TRUE(t.make(target));
            else
                ASSERT_TRUE(watchdog.emplace(target).Made());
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
            if (watchdog) {
                EXPECT_FALSE(watchdog->Rescued()) << "the save waited on the pipe";
            }
        }
    }
    // The reason, as each saver gives it.
    testutil::TempDir dir;
    testutil::FifoWatchdog watchdog(dir / "fifo");
    ASSERT_TRUE(watchdog.Made());
    fs::create_symlink(dir / "fifo", dir / "p.dat");
    const std::string path = (dir / "p.dat").string(), fifo = (dir / "fifo").string();
    const std::string why = "the link \"" + path + "\" leads to \"" + fifo + "\", which is a pipe, not a regular file";
    TTreeStream root;
    root.SetString("Text", "x");
    EXPECT_FALSE(root.SaveToFile(path));
    EXPECT_EQ(root.LastError, "cannot save " + path + " : " + why);
    TCfgProfile profile;
    profile.Items["text"] = TVarItem("x");
    EXPECT_FALSE(profile.Save(fifo));
    EXPECT_EQ(profile.LastError, "Cannot write file \"" + fifo + "\". It is a pipe, not a regular file");
    testutil::TempDir scratch;
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open((scratch / "s.qfdsk").string(), "wc"));
    ASSERT_NE(disk.AddFile("a/text"), nullptr);
    EXPECT_FALSE(disk.SaveToFile(path));
    EXPECT_EQ(disk.LastError, "Cannot create file : " + path + " (" + why + ")");
    EXPECT_FALSE(watchdog.Rescued()) << "a save waited on the pipe";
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

// ---- the one writer of the program's files ----------------------------------------

namespace {

// One writer of the program's files: what it writes at path (the text in
// its own form), and the error text of a refused save ("" when it saved).
struct OurWriter {
    const char* what;
    TLinkAtName links; // what it does with a link at the name
    std::function<std::string(const std::string& path)> save;
    std::function<bool(const std::string& path)> holdsOurs; // the file at path is what it wrote
};

// The text of what `save` throws; empty when it throws nothing.
std::string ThrownText(const std::function<void()>& save) {
    try {
        save();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

std::vector<OurWriter> OurWriters() {
    const auto fileIs = [](const std::string& expected) {
        return [expected](const std::string& path) {
            std::error_code ec;
            return fs::is_regular_file(path, ec) && testutil::ReadText(path) == expected;
        };
    };
    return {
        {"a whole file", TLinkAtName::Refuse,
         [](const std::string& path) {
             UnicodeString why;
             const int err = WriteFileAtomically(path, "ours", &why);
             return err == 0 ? std::string() : WriteFailureText(path, err, why);
         },
         fileIs("ours")},
        {"a copy (ROM image, error list)", TLinkAtName::Refuse,
         [](const std::string& path) {
             const std::string from = path + ".from";
             testutil::WriteText(from, "ours");
             UnicodeString why;
             const int err = CopyFileAtomically(from, path, &why);
             fs::remove(from);
             return err == 0 ? std::string() : WriteFailureText(path, err, why);
         },
         fileIs("ours")},
        {"generated source", TLinkAtName::Refuse,
         [](const std::string& path) { return ThrownText([&] { textutil::WriteTextFileLines(path, {"ours"}); }); },
         fileIs("ours\r\n")},
        {"report", TLinkAtName::Refuse,
         [](const std::string& path) {
             TLogFile report;
             report.Lines = {"ours"};
             return ThrownText([&] { report.SaveToFile(path, TEncoding::Ansi); });
         },
         fileIs("ours\r\n")},
        {"UI profile", TLinkAtName::Replace,
         [](const std::string& path) {
             TCfgProfile p;
             p.Items["text"] = TVarItem("ours");
             return p.Save(path) ? std::string() : p.LastError;
         },
         fileIs("text=ours\r\n")},
        {"project file", TLinkAtName::WriteTarget,
         [](const std::string& path) {
             TTreeStream root;
             root.SetString("Text", "ours");
             return root.SaveToFile(path) ? std::string() : root.LastError;
         },
         [](const std::string& path) {
             TTreeStream root;
             std::error_code ec;
             return fs::is_regular_file(path, ec) && root.LoadFromFile(path) && root.GetString("Text") == "ours";
         }},
    };
}

} // namespace

// Every writer of the program's files meets what someone put at the name it
// writes the same way: never through a link (except the project file the
// user chose, which the window asks about first) and never into a hard
// link's other name, never waiting on a pipe, and a pipe or a folder there
// stays and is named. Nothing another file held is lost.
TEST(Saves, EveryWriterOfOurFilesMeetsWhatStandsAtItsName) {
    enum class TPlant { Nothing, Link, HardLink, Pipe, Folder, LinkToPipe };
    struct Case {
        const char* what;
        TPlant plant;
    };
    const Case cases[] = {
        {"nothing", TPlant::Nothing},         {"a link to another file", TPlant::Link},
        {"a hard link of another file", TPlant::HardLink}, {"a pipe", TPlant::Pipe},
        {"a folder", TPlant::Folder},         {"a link to a pipe", TPlant::LinkToPipe},
    };
    for (const OurWriter& w : OurWriters()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.what) + ", " + c.what);
            testutil::TempDir dir;
            const std::string name = (dir / "p.out").string();
            const fs::path theirs = dir / "theirs.txt";
            testutil::WriteText(theirs, "theirs");
            std::unique_ptr<testutil::FifoWatchdog> watchdog;
            switch (c.plant) {
            case TPlant::Nothing: break;
            case TPlant::Link: fs::create_symlink(theirs, name); break;
            case TPlant::HardLink: fs::create_hard_link(theirs, name); break;
            case TPlant::Pipe: watchdog = std::make_unique<testutil::FifoWatchdog>(name); break;
            case TPlant::Folder:
                fs::create_directory(name);
                testutil::WriteText(fs::path(name) / "inside", "theirs");
                break;
            case TPlant::LinkToPipe:
                watchdog = std::make_unique<testutil::FifoWatchdog>(dir / "pipe");
                fs::create_symlink(dir / "pipe", name);
                break;
            }
            if (watchdog) {
                ASSERT_TRUE(watchdog->Made());
            }

            const std::string error = w.save(name);

            if (watchdog) {
                EXPECT_FALSE(watchdog->Rescued()) << "the writer waited on the pipe";
            }
            // What the other file held, it still holds, but where the user
            // chose to save through the link.
            const bool intoTheirs = c.plant == TPlant::Link && w.links == TLinkAtName::WriteTarget;
            if (!intoTheirs) {
                EXPECT_EQ(testutil::ReadText(theirs), "theirs");
            }
            switch (c.plant) {
            case TPlant::Nothing:
            case TPlant::HardLink:
                EXPECT_EQ(error, "");
                EXPECT_TRUE(w.holdsOurs(name));
                break;
            case TPlant::Link:
                if (w.links == TLinkAtName::Refuse) {
                    EXPECT_NE(error.find("t is a link, not a file"), std::string::npos) << error;
                    EXPECT_NE(error.find(name), std::string::npos) << error;
                    EXPECT_TRUE(fs::is_symlink(name));
                } else if (w.links == TLinkAtName::Replace) {
                    EXPECT_EQ(error, "");
                    EXPECT_FALSE(fs::is_symlink(name));
                    EXPECT_TRUE(w.holdsOurs(name));
                } else {
                    EXPECT_EQ(error, "");
                    EXPECT_TRUE(fs::is_symlink(name));
                    EXPECT_TRUE(w.holdsOurs(theirs.string()));
                }
                break;
            case TPlant::Pipe:
            case TPlant::Folder: {
                const std::string kind = c.plant == TPlant::Pipe ? "a pipe" : "a folder";
                EXPECT_NE(error.find("t is " + kind + ", not a regular file"), std::string::npos) << error;
                EXPECT_NE(error.find(name), std::string::npos) << error;
                std::error_code ec;
                EXPECT_EQ(fs::is_fifo(name, ec), c.plant == TPlant::Pipe);
                if (c.plant == TPlant::Folder) {
                    EXPECT_EQ(testutil::ReadText(fs::path(name) / "inside"), "theirs");
                }
                break;
            }
            case TPlant::LinkToPipe:
                if (w.links == TLinkAtName::Replace) {
                    EXPECT_EQ(error, "");
                    EXPECT_TRUE(w.holdsOurs(name));
                } else {
                    EXPECT_NE(error, "");
                    EXPECT_TRUE(fs::is_symlink(name));
                }
                EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
                break;
            }
            // No temporary file is left behind.
            for (const auto& e : fs::directory_iterator(dir.path()))
                EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
        }
    }
}

// What is put at the name while a save writes (a pipe, a link, a folder) is
// met when the file would take its place: named, and left as it is.
TEST(Saves, WhatIsPutAtTheNameWhileASaveWritesIsNotRunOver) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "it is a pipe, not a regular file"},
        {"a link", [](const fs::path& at) { fs::create_symlink("elsewhere", at); }, "it is a link, not a file"},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, "it is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        const fs::path name = dir / "p.out";
        TFileSave save;
        ASSERT_EQ(save.Begin(name.string(), TLinkAtName::Refuse), 0);
        ASSERT_EQ(save.Write("ours", 4), 0);
        c.plant(name);
        UnicodeString why;
        EXPECT_NE(save.Commit(&why), 0);
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"p.out"}) << "the temporary file was left";
        std::error_code ec;
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(name, ec)));
    }
}
