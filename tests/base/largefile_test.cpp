#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>

#include "base/exception.h"
#include "base/largefile.h"
#include "common/testutil.h"

namespace fs = std::filesystem;

namespace {

// Points the temporary folder into a private folder for one test.
class LargeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = TmpFolder;
        TmpFolder = (dir_ / "SYS" / "TMP.unit").string() + "/";
    }
    void TearDown() override { TmpFolder = saved_; }

    std::string MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        auto p = dir_ / name;
        testutil::WriteBytes(p, bytes);
        return p.string();
    }
    size_t TmpFileCount() const {
        if (!fs::exists(TmpFolder)) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(TmpFolder), fs::directory_iterator()));
    }

    testutil::TempDir dir_;
    std::string saved_;
};

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// A destination that records the size of every write it receives.
class RecordingStream : public TMemoryStream {
public:
    int32_t Write(const void* b, int32_t n) override {
        writes.push_back(n);
        return TMemoryStream::Write(b, n);
    }
    int32_t Read(void* b, int32_t n) override {
        reads.push_back(n);
        return TMemoryStream::Read(b, n);
    }
    std::vector<int32_t> writes, reads;
};

} // namespace

TEST_F(LargeFileTest, EveryGuardedOperationOnAClosedStoreNamesItsCode) {
    TLargeFile fresh;
    EXPECT_EQ(ErrorOf([&] { fresh.GetSize(); }), "[E0145] file off : ");
    fresh.EnsureStream();
    EXPECT_EQ(fresh.GetSize(), 0);

    std::string path = MakeFile("a.wav", {1, 2, 3});
    TLargeFile f;
    f.Open(path);
    f.Close();
    uint8_t buf[4];
    TMemoryStream src;
    struct Case { const char* code; std::function<void()> op; } cases[] = {
        {"E0145", [&] { f.GetSize(); }},
        {"E0219", [&] { f.SetSize(1); }},
        {"E0227", [&] { f.SetSize64(1); }},
        {"E0153", [&] { f.Read(buf, 4); }},
        {"E0161", [&] { f.ReadFill(buf, 4); }},
        {"E0183", [&] { f.Write(buf, 4); }},
        {"E0183", [&] { f.CopyFrom(&src); }},
        {"E0191", [&] { f.Seek(0, soBeginning); }},
        {"E0200", [&] { f.Seek64(0, soBeginning); }},
        {"E0236", [&] { f.SetLength(0); }},
        {"E0252", [&] { f.SetPosition(0); }},
        {"E0153", [&] { f.SaveToStream(&src); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.op), std::string("[") + c.code + "] file off : " + path) << c.code;
}

TEST_F(LargeFileTest, ReadStopsAtTheEndWhileReadFillPadsWithZeros) {
    std::vector<uint8_t> bytes(20);
    std::iota(bytes.begin(), bytes.end(), 1);
    TLargeFile f;
    ASSERT_TRUE(f.Open(MakeFile("s.bin", bytes)));
    EXPECT_EQ(f.GetSize(), 20);

    uint8_t buf[10];
    std::memset(buf, 0xEE, sizeof buf);
    f.SetPosition(16);
    EXPECT_EQ(f.ReadFill(buf, 10), 10);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), (std::vector<uint8_t>{17, 18, 19, 20, 0, 0, 0, 0, 0, 0}));

    std::memset(buf, 0xEE, sizeof buf);
    f.SetPosition(16);
    EXPECT_EQ(f.Read(buf, 10), 4);
    EXPECT_EQ(buf[4], 0xEE); // nothing written past what was read
    EXPECT_EQ(f.Read(buf, 10), 0);
}

TEST_F(LargeFileTest, OpenWorksOnAPrivateCopyThatCloseRemoves) {
    std::string path = MakeFile("v.wav", {9, 8, 7});
    TLargeFile a, b;
    a.Open(path);
    b.Open(path);
    ASSERT_FALSE(a.GetTmpPath().empty());
    EXPECT_NE(a.GetTmpPath(), b.GetTmpPath());
    EXPECT_EQ(a.GetTmpPath().rfind(TmpFolder, 0), 0u);
    EXPECT_EQ(testutil::ReadBytes(a.GetTmpPath()), (std::vector<uint8_t>{9, 8, 7}));

    // Changing the store never touches the source file.
    uint8_t x = 0x55;
    a.SetPosition(0);
    a.Write(&x, 1);
    EXPECT_EQ(testutil::ReadBytes(path), (std::vector<uint8_t>{9, 8, 7}));

    std::string copy = a.GetTmpPath();
    a.Close();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(TmpFileCount(), 1u); // b's copy
}

TEST_F(LargeFileTest, AFailedOpenNeverLeavesEarlierOrStaleBytes) {
    TLargeFile f;
    f.Open(MakeFile("good.wav", {1, 2, 3, 4}));
    // Copies left behind by a crashed run sit in the folder.
    testutil::WriteBytes(fs::path(TmpFolder) / "LF_000000.tmp", {0xAA, 0xBB});
    testutil::WriteBytes(fs::path(TmpFolder) / "LF_12345678.tmp", {0xAA, 0xBB});

    std::string missing = (dir_ / "missing.wav").string();
    std::string msg = ErrorOf([&] { f.Open(missing); });
    EXPECT_NE(msg.find("\"" + missing + "\""), std::string::npos) << msg;
    EXPECT_FALSE(f.LastError.empty());
    EXPECT_EQ(f.GetFileName(), missing);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(TmpFileCount(), 2u); // only the planted files: no copy of ours is left
}

TEST_F(LargeFileTest, OpenRefusesWhatIsNotARegularFile) {
    std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {dir_.str(), fifo}) {
        TLargeFile f;
        EXPECT_NE(ErrorOf([&] { f.Open(p); }).find("Cannot open file"), std::string::npos) << p;
        EXPECT_EQ(f.GetSize(), 0);
    }
}

TEST_F(LargeFileTest, OpenReportsATemporaryFolderThatCannotBeCreated) {
    std::string blocker = MakeFile("blocker", {0});
    TmpFolder = blocker + "/TMP.x/";
    TLargeFile f;
    std::string msg = ErrorOf([&] { f.Open(MakeFile("v.wav", {1})); });
    EXPECT_NE(msg.find("temporary folder"), std::string::npos) << msg;
}

TEST_F(LargeFileTest, SaveToStreamCopiesInPiecesOf65536AndEndsAtTheEnd) {
    std::vector<uint8_t> bytes(150000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    TLargeFile f;
    f.Open(MakeFile("big.wav", bytes));
    f.SetPosition(1234);
    RecordingStream dst;
    EXPECT_TRUE(f.SaveToStream(&dst));
    EXPECT_EQ(dst.writes, (std::vector<int32_t>{65536, 65536, 18928}));
    EXPECT_EQ(dst.Bytes(), bytes);
    EXPECT_EQ(f.Seek64(0, soCurrent), 150000);
}

TEST_F(LargeFileTest, CopyFromReadsTheWholeSourceAndRestoresItsPosition) {
    RecordingStream src;
    std::vector<uint8_t> bytes(10000, 0x11);
    src.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    src.SetPosition(77);
    src.reads.clear();

    TLargeFile f;
    f.EnsureStream();
    uint8_t head[2] = {1, 2};
    f.Write(head, 2);
    EXPECT_EQ(f.CopyFrom(&src), 10000);
    EXPECT_EQ(src.GetPosition(), 77);
    for (int32_t n : src.reads) EXPECT_LE(n, 4096);
    EXPECT_EQ(f.GetSize(), 10002);
    uint8_t last = 0;
    f.Seek(-1, soEnd);
    f.Read(&last, 1);
    EXPECT_EQ(last, 0x11);
}

TEST_F(LargeFileTest, GrowingSeekingAndSizing) {
    TLargeFile f;
    f.EnsureStream();
    uint8_t x = 0x7F;
    EXPECT_EQ(f.Seek(4, soBeginning), 4);
    EXPECT_EQ(f.Write(&x, 1), 1);
    std::vector<uint8_t> out(5);
    f.SetPosition(0);
    EXPECT_EQ(f.Read(out.data(), 5), 5);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0x7F}));

    EXPECT_EQ(f.Seek(-2, soEnd), 3);
    EXPECT_EQ(f.Seek(1, soCurrent), 4);
    f.SetSize(2);
    EXPECT_EQ(f.GetSize(), 2);
    EXPECT_EQ(f.Seek64(0, soCurrent), 2); // the position follows a shrink

    EXPECT_THROW(f.SetSize(-1), Exception);
    EXPECT_THROW(f.SetLength(int64_t(1) << 40), Exception);
    f.Seek64(int64_t(1) << 40, soBeginning);
    EXPECT_THROW(f.Write(&x, 1), Exception); // no huge allocation
    f.Seek64(INT64_MAX, soBeginning);
    EXPECT_THROW(f.Write(&x, 1), Exception);
    EXPECT_EQ(f.GetSize(), 2);

    f.FreeStream();
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(LargeFileTest, CleanerRemovesTheFolderButOnlyATmpOne) {
    TLargeFile f;
    f.Open(MakeFile("v.wav", {1}));
    fs::create_directories(fs::path(TmpFolder) / "sub");
    testutil::WriteBytes(fs::path(TmpFolder) / "sub" / "extra", {1});
    { TAutoTmpFolderCleaner cleaner; }
    EXPECT_FALSE(fs::exists(TmpFolder));

    fs::path other = dir_ / "Keep";
    fs::create_directories(other);
    testutil::WriteBytes(other / "x", {1});
    TmpFolder = other.string() + "/";
    { TAutoTmpFolderCleaner cleaner; }
    EXPECT_TRUE(fs::exists(other / "x"));
}

// The exit tests use the program's own temporary folder, which every process
// of this test program shares; ctest runs tests side by side, so each holds a
// lock beside the program while it uses the folder.
class LargeFileExit : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        exe_ = fs::read_symlink("/proc/self/exe", ec);
        ASSERT_FALSE(ec);
        lock_ = ::open((exe_.string() + ".tmpfolder.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
    }
    void TearDown() override {
        if (lock_ >= 0) ::close(lock_);
    }
    fs::path Folder() const { return exe_.parent_path() / "SYS" / ("TMP." + exe_.stem().string()); }

    // Runs body as a process of its own that starts without a temporary
    // folder and exits normally, so the exit clean-up runs; true when body
    // answered true.
    static bool ChildSucceeds(const std::function<bool()>& body) {
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            TmpFolder.clear();
            bool ok = false;
            try {
                ok = body();
            } catch (...) {
            }
            std::exit(ok ? 0 : 3);
        }
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    fs::path exe_;
    int lock_ = -1;
};

TEST_F(LargeFileExit, TheProgramsTmpFolderIsGoneAfterExit) {
    const fs::path folder = Folder();
    testutil::TempDir dir;
    testutil::WriteBytes(dir / "v.wav", {1, 2});
    EXPECT_TRUE(ChildSucceeds([&] {
        static TLargeFile f; // still open when the program ends
        return f.Open((dir / "v.wav").string()) && fs::exists(folder) && TmpFolder == folder.string() + "/";
    }));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LargeFileExit, AFolderAnotherRunningCopyUsesStaysAfterExit) {
    const fs::path folder = Folder();
    testutil::TempDir dir;
    testutil::WriteBytes(dir / "v.wav", {1, 2});
    EXPECT_TRUE(ChildSucceeds([&] {
        TLargeFile f;
        const bool ok = f.Open((dir / "v.wav").string()) && fs::exists(folder);
        testutil::WriteBytes(folder / "other-copy.tmp", {1});
        KeepTmpFolderAtExit();
        return ok;
    }));
    EXPECT_TRUE(fs::exists(folder / "other-copy.tmp"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST_F(LargeFileTest, ALinkAtTheTemporaryFolderIsNeitherUsedNorEmptied) {
    // Someone put a link where the program's temporary folder goes.
    fs::path other = dir_ / "Victim";
    fs::create_directories(other);
    testutil::WriteBytes(other / "x", {1});
    fs::create_directories(fs::path(TmpFolder).parent_path().parent_path());
    fs::create_symlink(other, fs::path(TmpFolder).parent_path());
    TLargeFile f;
    ASSERT_TRUE(f.Open(MakeFile("v.wav", {1, 2})));
    EXPECT_FALSE(fs::is_symlink(fs::path(TmpFolder).parent_path()));
    EXPECT_EQ(f.GetTmpPath().rfind(TmpFolder, 0), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);

    // And a link put there later is not emptied at exit.
    f.Close();
    fs::remove_all(fs::path(TmpFolder).parent_path());
    fs::create_symlink(other, fs::path(TmpFolder).parent_path());
    { TAutoTmpFolderCleaner cleaner; }
    EXPECT_TRUE(fs::exists(other / "x"));
}

// Bytes taken over from another store behave as the store's whole data:
// reading, writing over them and past them, resizing and the byte view all
// see the range and nothing of what lay before it.
TEST_F(LargeFileTest, ARangeTakenFromAnotherStoreIsTheWholeData) {
    std::vector<uint8_t> file(200);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i + 1);
    const auto range = [&](size_t from, size_t to) { return std::vector<uint8_t>(file.begin() + from, file.begin() + to); };
    struct Case {
        const char* name;
        int64_t offset, count;
        std::vector<uint8_t> taken;
    } cases[] = {
        {"a range in the middle", 44, 150, range(44, 194)},
        {"to the end", 44, 1000, range(44, 200)},
        {"a small part of a large block", 10, 4, range(10, 14)},
        {"nothing", 300, 10, {}},
        {"from before the start", -5, 3, range(0, 3)},
    };
    // A file on the temporary folder's own file system is copied by the
    // system and its copy mapped; one on another file system (when there is
    // one at hand) is read and its copy written.
    std::vector<std::string> sources = {MakeFile("src.bin", file)};
    testutil::TempDir elsewhere;
    if (fs::is_directory("/dev/shm")) {
        sources.push_back("/dev/shm/" + elsewhere.path().filename().string() + ".bin");
        testutil::WriteBytes(sources.back(), file);
    }
    for (const std::string& source : sources)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" from ") + source);
        TLargeFile to;
        {
            TLargeFile from;
            from.Open(source);
            EXPECT_EQ(testutil::ReadBytes(from.GetTmpPath()), file);
            to.TakeRange(from, c.offset, c.count);
            EXPECT_EQ(from.GetSize(), 0);
        }
        // The store and its copy are gone; the range lives on.
        ASSERT_EQ(to.GetSize(), static_cast<int64_t>(c.taken.size()));
        EXPECT_EQ(to.Seek64(0, soCurrent), 0);
        std::vector<uint8_t> got(c.taken.size());
        if (!got.empty()) to.Read(got.data(), static_cast<int32_t>(got.size()));
        EXPECT_EQ(got, c.taken);

        // Over the last byte and one past it; then two bytes of gap and one more.
        std::vector<uint8_t> expected = c.taken;
        const uint8_t two[2] = {0xA1, 0xA2};
        const int64_t at = std::max<int64_t>(0, to.GetSize() - 1);
        to.SetPosition(at);
        EXPECT_EQ(to.Write(two, 2), 2);
        expected.resize(static_cast<size_t>(at));
        expected.insert(expected.end(), two, two + 2);
        to.Seek64(2, soEnd);
        EXPECT_EQ(to.Write(two, 1), 1);
        expected.insert(expected.end(), {0, 0, 0xA1});
        to.SetSize64(to.GetSize() + 3);
        expected.insert(expected.end(), {0, 0, 0});
        ASSERT_EQ(to.GetSize(), static_cast<int64_t>(expected.size()));
        got.assign(expected.size(), 0xEE);
        to.SetPosition(0);
        EXPECT_EQ(to.Read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
        EXPECT_EQ(got, expected);

        RecordingStream image;
        to.SaveToStream(&image);
        EXPECT_EQ(image.Bytes(), expected);
    }
    if (sources.size() > 1) fs::remove(sources.back());
    // Nothing written to a store reaches its file or its private copy.
    TLargeFile store;
    store.Open(sources.front());
    const uint8_t zap[3] = {0, 0, 0};
    store.SetPosition(10);
    store.Write(zap, 3);
    EXPECT_EQ(testutil::ReadBytes(sources.front()), file);
    EXPECT_EQ(testutil::ReadBytes(store.GetTmpPath()), file);

    TMemoryStream whole, part;
    whole.Write(file.data(), static_cast<int32_t>(file.size()));
    part.TakeRange(whole, 44, 1000);
    EXPECT_EQ(part.Bytes(), range(44, 200));
    EXPECT_EQ(whole.GetSize(), 0);

    TLargeFile closed, to;
    EXPECT_EQ(ErrorOf([&] { to.TakeRange(closed, 0, 1); }), "[E0153] file off : ");
}

TEST_F(LargeFileTest, ReservedRoomIsFilledByWritesOnly) {
    TMemoryStream m;
    m.Reserve(1000);
    EXPECT_EQ(m.GetSize(), 0);
    std::vector<uint8_t> part(300, 0x5A);
    for (int i = 0; i < 3; ++i) m.Write(part.data(), static_cast<int32_t>(part.size()));
    EXPECT_EQ(m.Bytes(), std::vector<uint8_t>(900, 0x5A));
    EXPECT_THROW(m.Reserve(-1), Exception);
    EXPECT_THROW(m.Reserve(int64_t(1) << 40), Exception);
    TLargeFile closed;
    EXPECT_EQ(ErrorOf([&] { closed.Reserve(10); }), "[E0236] file off : ");
}

// The private copy can be given a second name, and only while it is still
// the very file the store made.
TEST_F(LargeFileTest, ThePrivateCopyGetsASecondNameOnlyWhileItIsItsOwn) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    const std::string second = (dir_ / "second.wav").string();
    const auto inode = [](const std::string& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    {
        TLargeFile f;
        f.Open(MakeFile("v.wav", bytes));
        ASSERT_TRUE(f.LinkTmpCopy(second));
        EXPECT_EQ(inode(second), inode(f.GetTmpPath()));
        EXPECT_EQ(testutil::ReadBytes(second), bytes);
        EXPECT_FALSE(f.LinkTmpCopy(second)); // something is there now
        fs::remove(second);
    }
    struct Case {
        const char* name;
        std::function<void(TLargeFile&)> spoil;
    } cases[] = {
        {"the copy was deleted", [](TLargeFile& f) { fs::remove(f.GetTmpPath()); }},
        {"another file took the copy's name",
         [&](TLargeFile& f) {
             fs::remove(f.GetTmpPath());
             testutil::WriteBytes(f.GetTmpPath(), {9, 9, 9});
         }},
        {"the copy was written to",
         [&](TLargeFile& f) { testutil::WriteBytes(f.GetTmpPath(), {1, 2, 3, 4, 5, 6}); }},
        {"a link took the copy's name",
         [&](TLargeFile& f) {
             fs::remove(f.GetTmpPath());
             fs::create_symlink(MakeFile("other.wav", bytes), f.GetTmpPath());
         }},
        {"the store was never opened on a file", [](TLargeFile& f) { f.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(second);
        TLargeFile f;
        f.Open(MakeFile("v.wav", bytes));
        c.spoil(f);
        EXPECT_FALSE(f.LinkTmpCopy(second));
        EXPECT_FALSE(fs::exists(fs::symlink_status(second))) << second;
    }
}

// A work file whose bytes the caller holds: the store takes the bytes, and
// its private copy is the file itself under a second name, or, when the file
// at the name is not what the caller wrote, a real copy of the bytes.
TEST_F(LargeFileTest, AWorkFileIsTakenWithoutReadingOrCopyingIt) {
    const std::vector<uint8_t> bytes = {10, 20, 30, 40};
    const auto inode = [](const std::string& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> onDisk;
        bool shared;
    } cases[] = {
        {"the file holds the bytes", bytes, true},
        {"the file is not the one written", {10, 20, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeFile("work.wav", c.onDisk);
        TLargeFile f;
        EXPECT_TRUE(f.OpenWorkFile(path, std::vector<uint8_t>(bytes)));
        EXPECT_EQ(f.GetFileName(), path);
        ASSERT_EQ(f.GetSize(), 4);
        std::vector<uint8_t> got(4);
        f.Read(got.data(), 4);
        EXPECT_EQ(got, bytes);
        ASSERT_TRUE(fs::exists(f.GetTmpPath()));
        EXPECT_EQ(inode(f.GetTmpPath()) == inode(path), c.shared);
        EXPECT_EQ(testutil::ReadBytes(f.GetTmpPath()), c.shared ? c.onDisk : bytes);
        // The copy is the store's: closing removes it and leaves the file.
        const std::string copy = f.GetTmpPath();
        f.Close();
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(testutil::ReadBytes(path), c.onDisk);
    }
}
