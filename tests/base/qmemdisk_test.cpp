#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/qmemdisk.h"
#include "common/testutil.h"

using Bytes = std::vector<uint8_t>;

namespace {

// ---- a container built independently, straight from the format ----------

uint32_t Get32(const Bytes& b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}
void Put32(Bytes& b, size_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

Bytes FixtureKeyBlock() {
    Bytes key(4096);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
    return key;
}

// Word i XOR key word i mod 1024, the 1-3 byte tail left plain.
void Scramble(Bytes& data, const Bytes& key) {
    for (size_t w = 0; w + 4 <= data.size(); w += 4) Put32(data, w, Get32(data, w) ^ Get32(key, w % 4096));
}

Bytes Record(uint32_t mask, uint32_t pos, uint32_t size, const std::string& name, bool masked) {
    Bytes r(524, 0);
    std::copy(name.begin(), name.end(), r.begin() + 12);
    const uint32_t m = masked ? mask : 0;
    Put32(r, 0, mask);
    Put32(r, 4, pos ^ m);
    Put32(r, 8, size ^ m);
    for (size_t w = 12; w < 524; w += 4) Put32(r, w, Get32(r, w) ^ m);
    return r;
}

struct FixtureFile {
    std::string storedPath; // with "\"
    std::string content;
};

struct Fixture {
    Bytes bytes;
    Bytes key = FixtureKeyBlock();
    uint32_t keyIndex = 5;
    std::vector<uint32_t> positions;
    uint32_t dirOffset = 0, listOffset = 0;
    uint32_t Key() const { return Get32(key, 4 * keyIndex); }
    // Re-masks one header field (4140 count, 4144 directory, 4148 file list).
    void SetHeaderField(size_t off, uint32_t plain) { Put32(bytes, off, plain ^ Key()); }
};

Fixture BuildFixture(const std::vector<FixtureFile>& files, const std::string& listText) {
    Fixture fx;
    fx.bytes.assign(4152, 0);
    const std::string sig = "FDV5 ";
    std::copy(sig.begin(), sig.end(), fx.bytes.begin());
    std::copy(fx.key.begin(), fx.key.end(), fx.bytes.begin() + 32);
    Put32(fx.bytes, 4132, fx.keyIndex);
    Put32(fx.bytes, 4136, 6);
    Bytes dir;
    uint32_t mask = 0x1234567;
    for (const auto& f : files) {
        const auto pos = static_cast<uint32_t>(fx.bytes.size());
        fx.positions.push_back(pos);
        const auto size = static_cast<uint32_t>(f.content.size());
        Bytes rec = Record(mask, pos, size, f.storedPath, true);
        Bytes plain = Record(mask, pos, size, f.storedPath, false);
        dir.insert(dir.end(), plain.begin(), plain.end());
        Bytes content(f.content.begin(), f.content.end());
        Scramble(content, fx.key);
        fx.bytes.insert(fx.bytes.end(), rec.begin(), rec.end());
        fx.bytes.insert(fx.bytes.end(), content.begin(), content.end());
        mask += 0x1010101;
    }
    Scramble(dir, fx.key);
    fx.dirOffset = static_cast<uint32_t>(fx.bytes.size());
    fx.bytes.insert(fx.bytes.end(), dir.begin(), dir.end());
    fx.listOffset = static_cast<uint32_t>(fx.bytes.size());
    Bytes list(listText.begin(), listText.end());
    Scramble(list, fx.key);
    Bytes rec = Record(0x7654321, fx.listOffset, static_cast<uint32_t>(list.size()), "list", true);
    fx.bytes.insert(fx.bytes.end(), rec.begin(), rec.end());
    fx.bytes.insert(fx.bytes.end(), list.begin(), list.end());
    fx.SetHeaderField(4140, static_cast<uint32_t>(files.size()));
    fx.SetHeaderField(4144, fx.dirOffset);
    fx.SetHeaderField(4148, fx.listOffset);
    return fx;
}

const std::vector<FixtureFile> kLibFiles = {
    {"lib\\x\\1.bin", "ABCDEFGHIJ"},
    {"lib\\y.bin", "xyz"},
    {"lib\\x\\2.bin", ""},
};
const std::string kLibList = "lib\\x\\1.bin\r\nlib\\y.bin\r\nlib\\x\\2.bin\r\n";

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes Data(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string ReadFileText(TQMemDisk& disk, int index) {
    TQMemFile* f = disk.GetFile(index);
    if (!f || !disk.PrepareRead(f)) return "<unreadable>";
    return Text(f->GetContent());
}

} // namespace

TEST(MatchWildcard, Table) {
    struct Case { const char* pattern; const char* name; bool match; } cases[] = {
        {"*.BIN", "lib\\a.bin", true},
        {"*.bin", "lib/a.bin", true},
        {"a?c", "ac", false},
        {"a?c", "abc", true},
        {"a?c", "aBC", true},
        {"a*", "a", true},
        {"a**", "a", false},
        {"a**", "ab", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"a*c", "abbbc", true},
        {"a*c", "abbbd", false},
        {"*x*", "ax", true},
        {"*x*y", "axxay", true},
        {"lib/*/", "lib/x/", true},
        {"?", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(MatchWildcard, ManyStarsStayFast) {
    const std::string pattern = std::string(40, '*') + "a" + std::string(40, '*') + "b";
    EXPECT_FALSE(MatchWildcard(pattern, std::string(400, 'a')));
}

TEST(QMemDisk, ReadsAHandBuiltContainer) {
    testutil::TempDir dir;
    const auto path = dir / "R7ID.qfdsk";
    testutil::WriteBytes(path, BuildFixture(kLibFiles, kLibList).bytes);
    TQMemDisk disk("lib", false);
    ASSERT_TRUE(disk.Open(path.string(), "R")) << disk.LastError;
    ASSERT_EQ(disk.GetFileCount(), 3);
    EXPECT_EQ(disk.GetFile(0)->GetPath(), "lib/x/1.bin");
    EXPECT_EQ(disk.GetFile(0)->GetShortName(), "1.bin");
    EXPECT_EQ(disk.GetFile(0)->GetRecordName(), "lib\\x\\1.bin");
    EXPECT_EQ(disk.GetFile(1)->GetSize(), 3u);
    EXPECT_EQ(disk.GetFile(3), nullptr);
    EXPECT_EQ(disk.GetFile(-1), nullptr);
    EXPECT_EQ(ReadFileText(disk, 0), "ABCDEFGHIJ");
    EXPECT_EQ(ReadFileText(disk, 1), "xyz");
    EXPECT_EQ(ReadFileText(disk, 2), "");

    std::vector<std::string> list;
    EXPECT_EQ(disk.GetFileList("*.BIN", list, 0), 3);
    EXPECT_EQ(disk.GetFileList("lib/x/*", list, 0), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"lib/x/1.bin", "lib/x/2.bin"}));
    EXPECT_EQ(disk.GetFileList("lib", list, 16), 1);
    EXPECT_EQ(list, (std::vector<std::string>{"lib/x/"}));
    EXPECT_TRUE(disk.Close());
    EXPECT_EQ(disk.GetFileCount(), 0);
    EXPECT_EQ(disk.GetName(), "");
}

TEST(QMemDisk, FolderListingTakesFoldersDirectlyUnderThePrefix) {
    testutil::TempDir dir;
    const auto path = dir / "f.qfdsk";
    const std::vector<FixtureFile> files = {
        {"D:\\dev\\lib\\R7ID_V1.0\\a.bin", "1"}, {"D:\\dev\\lib\\R7ID_V1.0\\b.bin", "2"},
        {"D:\\dev\\lib\\r7id_v1.0\\c.bin", "3"}, {"D:\\dev\\lib\\R7ID_V1.2\\sub\\d.bin", "4"},
        {"D:\\dev\\lib\\top.bin", "5"},          {"D:\\dev\\xlib\\Other\\e.bin", "6"},
        {"E:\\D:\\dev\\lib\\Z\\f.bin", "7"},
    };
    std::string listText;
    for (const auto& f : files) listText += f.storedPath + "\r\n";
    testutil::WriteBytes(path, BuildFixture(files, listText).bytes);
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open(path.string(), "r")) << disk.LastError;
    std::vector<std::string> list = {"stale"};
    struct Case { const char* prefix; std::vector<std::string> folders; } cases[] = {
        {"D:/dev/lib", {"D:/dev/lib/R7ID_V1.0/", "D:/dev/lib/R7ID_V1.2/"}},
        {"d:/DEV/lib/", {"D:/dev/lib/R7ID_V1.0/", "D:/dev/lib/R7ID_V1.2/"}},
        {"D:/dev/lib/R7ID_V1.2", {"D:/dev/lib/R7ID_V1.2/sub/"}},
        {"", {"D:/", "E:/"}},
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disk.GetFileList(c.prefix, list, 16), static_cast<int>(c.folders.size())) << c.prefix;
        EXPECT_EQ(list, c.folders) << c.prefix;
    }
}

TEST(QMemDisk, WrittenContainerHasTheFormatsLayoutAndReadsBack) {
    testutil::TempDir dir;
    const auto path = dir / "w.qfdsk";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a/empty", ""}, {"a/three", "abc"}, {"four", "wxyz"}, {"b/c/ten", "0123456789"},
        {"big", std::string(4100, '\0')},
    };
    {
        TQMemDisk disk;
        ASSERT_TRUE(disk.Open(path.string(), "wc")) << disk.LastError;
        for (const auto& [name, content] : files) {
            TQMemFile* f = disk.AddFile(name);
            ASSERT_NE(f, nullptr) << disk.LastError;
            ASSERT_TRUE(f->SetContent(Data(content)));
        }
        EXPECT_TRUE(disk.Close()) << disk.LastError;
    }
    const Bytes raw = testutil::ReadBytes(path);
    ASSERT_GE(raw.size(), 4152u);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 6), std::string("FDV5 \0", 6));
    EXPECT_EQ(Bytes(raw.begin() + 6, raw.begin() + 32), Bytes(26, 0));
    EXPECT_EQ(Get32(raw, 4128), 0u);
    EXPECT_EQ(Get32(raw, 4136), 6u);
    const uint32_t keyIndex = Get32(raw, 4132);
    ASSERT_LT(keyIndex, 1024u);
    const Bytes key(raw.begin() + 32, raw.begin() + 4128);
    const uint32_t k = Get32(key, 4 * keyIndex);
    EXPECT_EQ(Get32(raw, 4140) ^ k, 5u);

    // Entries follow the header in order, each record masked with its own word.
    size_t pos = 4152;
    for (const auto& [name, content] : files) {
        const uint32_t mask = Get32(raw, pos);
        EXPECT_GT(mask, 0u);
        EXPECT_LT(mask, 0x80000000u);
        EXPECT_EQ(Get32(raw, pos + 4) ^ mask, pos) << name;
        ASSERT_EQ(Get32(raw, pos + 8) ^ mask, content.size()) << name;
        Bytes stored(raw.begin() + pos + 524, raw.begin() + pos + 524 + content.size());
        if (name == "b/c/ten") {
            // Two whole words scrambled, the last two bytes plain.
            EXPECT_EQ(std::string(stored.end() - 2, stored.end()), "89");
            EXPECT_NE(std::string(stored.begin(), stored.begin() + 8), "01234567");
        }
        Scramble(stored, key);
        EXPECT_EQ(Text(stored), content) << name;
        pos += 524 + content.size();
    }
    // Then the directory, scrambled as one block, with plain fields.
    const uint32_t dirOffset = Get32(raw, 4144) ^ k;
    EXPECT_EQ(dirOffset, pos);
    Bytes dirBlock(raw.begin() + dirOffset, raw.begin() + dirOffset + 5 * 524);
    Scramble(dirBlock, key);
    EXPECT_EQ(Get32(dirBlock, 3 * 524 + 8), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dirBlock[3 * 524 + 12])), "b\\c\\ten");
    // And the file list: an ordinary entry holding the paths with "\".
    const uint32_t listOffset = Get32(raw, 4148) ^ k;
    EXPECT_EQ(listOffset, dirOffset + 5 * 524);
    const uint32_t listMask = Get32(raw, listOffset);
    const uint32_t listSize = Get32(raw, listOffset + 8) ^ listMask;
    ASSERT_EQ(listOffset + 524 + listSize, raw.size());
    Bytes listBytes(raw.begin() + listOffset + 524, raw.end());
    Scramble(listBytes, key);
    EXPECT_EQ(Text(listBytes), "a\\empty\r\na\\three\r\nfour\r\nb\\c\\ten\r\nbig\r\n");

    TQMemDisk reader;
    ASSERT_TRUE(reader.Open(path.string(), "r")) << reader.LastError;
    ASSERT_EQ(reader.GetFileCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(reader.GetFile(i)->GetPath(), files[i].first);
        EXPECT_EQ(ReadFileText(reader, i), files[i].second) << files[i].first;
    }
}

TEST(QMemDisk, SavingInPlaceAppendsOnlyChangedFiles) {
    testutil::TempDir dir;
    const auto path = dir / "p.qfdsk";
    testutil::WriteBytes(path, BuildFixture(kLibFiles, kLibList).bytes);
    const auto oldSize = testutil::ReadBytes(path).size();
    {
        TQMemDisk disk;
        ASSERT_TRUE(disk.Open(path.string(), "rw")) << disk.LastError;
        disk.GetFile(1)->SetContent(Data("changed!!"));
        disk.AddFile("new/n.txt")->SetContent(Data("n"));
        EXPECT_TRUE(disk.SaveToFile("")) << disk.LastError;
        EXPECT_EQ(disk.GetFile(0)->GetPosition(), 4152u); // unchanged files keep their place
        EXPECT_GE(disk.GetFile(1)->GetPosition(), oldSize); // nothing the old header uses is overwritten
        EXPECT_FALSE(disk.GetFile(1)->IsModified());
        EXPECT_TRUE(disk.Close());
    }
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open(path.string(), "r")) << disk.LastError;
    ASSERT_EQ(disk.GetFileCount(), 4);
    EXPECT_EQ(ReadFileText(disk, 0), "ABCDEFGHIJ");
    EXPECT_EQ(ReadFileText(disk, 1), "changed!!");
    EXPECT_EQ(ReadFileText(disk, 2), "");
    EXPECT_EQ(disk.GetFile(3)->GetPath(), "new/n.txt");
    EXPECT_EQ(ReadFileText(disk, 3), "n");
}

TEST(QMemDisk, SaveToAnotherPathWritesACopyAndKeepsTheOriginal) {
    testutil::TempDir dir;
    const auto path = dir / "o.qfdsk";
    const Bytes original = BuildFixture(kLibFiles, kLibList).bytes;
    testutil::WriteBytes(path, original);
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open(path.string(), "rw"));
    ASSERT_TRUE(disk.SaveToFile((dir / "copy.qfdsk").string())) << disk.LastError;
    EXPECT_EQ(testutil::ReadBytes(path), original);
    EXPECT_EQ(ReadFileText(disk, 0), "ABCDEFGHIJ"); // still readable after the copy
    TQMemDisk copy;
    ASSERT_TRUE(copy.Open((dir / "copy.qfdsk").string(), "r"));
    EXPECT_EQ(ReadFileText(copy, 0), "ABCDEFGHIJ");
    EXPECT_EQ(ReadFileText(copy, 1), "xyz");
}

TEST(QMemDisk, OpenModes) {
    testutil::TempDir dir;
    const auto fdv4 = dir / "old.qfdsk";
    Bytes foreign = BuildFixture(kLibFiles, kLibList).bytes;
    foreign[3] = '4';
    testutil::WriteBytes(fdv4, foreign);

    TQMemDisk disk;
    EXPECT_FALSE(disk.Open(fdv4.string(), "r"));
    EXPECT_EQ(disk.LastError, "Unknown File Format !");
    EXPECT_FALSE(disk.IsOpened());
    ASSERT_TRUE(disk.Open(fdv4.string(), "rw"));
    EXPECT_EQ(disk.GetFileCount(), 0);
    EXPECT_TRUE(disk.Close()); // the foreign file is replaced by an empty container
    ASSERT_TRUE(disk.Open(fdv4.string(), "r")) << disk.LastError;
    EXPECT_EQ(disk.GetFileCount(), 0);
    disk.Close();

    const auto missing = dir / "missing.qfdsk";
    EXPECT_FALSE(disk.Open(missing.string(), "r"));
    EXPECT_FALSE(disk.LastError.empty());
    EXPECT_FALSE(disk.Open(missing.string(), "w"));
    ASSERT_TRUE(disk.Open(missing.string(), "c"));
    EXPECT_TRUE(disk.IsOpened());
    EXPECT_EQ(disk.GetFileCount(), 0);
    EXPECT_TRUE(disk.Close());
    EXPECT_FALSE(std::filesystem::exists(missing)); // create alone does not write

    EXPECT_FALSE(disk.Open(dir.str(), "r")); // a folder is no container
    testutil::WriteBytes(dir / "tiny", Data("FD"));
    EXPECT_FALSE(disk.Open((dir / "tiny").string(), "r"));
    EXPECT_EQ(disk.LastError, "Unknown File Format !");
}

TEST(QMemDisk, ClosingAReadOnlyContainerWritesNothing) {
    testutil::TempDir dir;
    const auto path = dir / "r.qfdsk";
    const Bytes original = BuildFixture(kLibFiles, kLibList).bytes;
    testutil::WriteBytes(path, original);
    struct stat before {}, after {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open(path.string(), "r"));
    disk.GetFile(0)->SetContent(Data("ignored"));
    EXPECT_FALSE(disk.SaveToFile("")); // not opened for writing
    EXPECT_TRUE(disk.Close());
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(testutil::ReadBytes(path), original);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(QMemDisk, DamagedContainersAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(Fixture&);
    } cases[] = {
        {"cut inside the header", [](Fixture& f) { f.bytes.resize(4000); }},
        {"header only", [](Fixture& f) { f.bytes.resize(4152); }},
        {"cut inside the file list", [](Fixture& f) { f.bytes.resize(f.bytes.size() - 3); }},
        {"cut inside the directory", [](Fixture& f) { f.bytes.resize(f.dirOffset + 600); }},
        {"key index above 1023", [](Fixture& f) { Put32(f.bytes, 4132, 1024); }},
        {"huge key index", [](Fixture& f) { Put32(f.bytes, 4132, 0xFFFFFFFF); }},
        {"huge count", [](Fixture& f) { f.SetHeaderField(4140, 0xFFFFFFFF); }},
        {"count beyond the file list", [](Fixture& f) { f.SetHeaderField(4140, 4); }},
        {"directory past the end", [](Fixture& f) { f.SetHeaderField(4144, 0xFFFFFF00); }},
        {"directory inside the header", [](Fixture& f) { f.SetHeaderField(4144, 100); }},
        {"file list past the end", [](Fixture& f) { f.SetHeaderField(4148, 0x7FFFFFF0); }},
        {"file list at the directory", [](Fixture& f) { f.SetHeaderField(4148, f.dirOffset); }},
        {"file list size past the end",
         [](Fixture& f) { Put32(f.bytes, f.listOffset + 8, Get32(f.bytes, f.listOffset) ^ 0xFFFFFFF0); }},
        {"entry size past the end",
         [](Fixture& f) {
             const uint32_t p = f.positions[1];
             Put32(f.bytes, p + 8, Get32(f.bytes, p) ^ 0x10000);
         }},
        {"entry record not where the directory says",
         [](Fixture& f) {
             const uint32_t p = f.positions[1];
             Put32(f.bytes, p + 4, Get32(f.bytes, p) ^ (p + 4));
         }},
    };
    testutil::TempDir dir;
    const auto path = dir / "bad.qfdsk";
    for (const auto& c : cases) {
        Fixture fx = BuildFixture(kLibFiles, kLibList);
        c.damage(fx);
        testutil::WriteBytes(path, fx.bytes);
        TQMemDisk disk;
        EXPECT_FALSE(disk.Open(path.string(), "r")) << c.what;
        EXPECT_FALSE(disk.LastError.empty()) << c.what;
        EXPECT_FALSE(disk.IsOpened()) << c.what;
        EXPECT_EQ(disk.GetFileCount(), 0) << c.what;
    }
    // A file list with fewer lines than the directory has records.
    testutil::WriteBytes(path, BuildFixture(kLibFiles, "lib\\x\\1.bin\r\nlib\\y.bin\r\n").bytes);
    TQMemDisk disk;
    EXPECT_FALSE(disk.Open(path.string(), "r"));
}

TEST(QMemDisk, ContainerShrunkAfterOpenFailsToReadNotCrash) {
    testutil::TempDir dir;
    const auto path = dir / "s.qfdsk";
    Fixture fx = BuildFixture(kLibFiles, kLibList);
    testutil::WriteBytes(path, fx.bytes);
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open(path.string(), "r"));
    std::filesystem::resize_file(path, fx.positions[0] + 530);
    EXPECT_FALSE(disk.PrepareRead(disk.GetFile(0)));
    EXPECT_FALSE(disk.LastError.empty());
}

TEST(QMemDisk, AddFileRefusesNamesAContainerCannotHold) {
    TQMemDisk disk;
    ASSERT_NE(disk.AddFile("a/b.bin"), nullptr);
    const std::string cases[] = {"", "a\r\nb", std::string("a\0b", 3), "a/b.bin", std::string(512, 'n')};
    for (const auto& name : cases) {
        EXPECT_EQ(disk.AddFile(name), nullptr) << name;
        EXPECT_FALSE(disk.LastError.empty());
    }
    EXPECT_NE(disk.AddFile(std::string(511, 'n')), nullptr);
    EXPECT_EQ(disk.GetFileCount(), 2);
}

TEST(QMemDisk, FailedSaveIsReported) {
    testutil::TempDir dir;
    TQMemDisk disk;
    ASSERT_TRUE(disk.Open((dir / "no/such/folder/x.qfdsk").string(), "wc"));
    disk.AddFile("a")->SetContent(Data("abc"));
    EXPECT_FALSE(disk.SaveToFile(""));
    EXPECT_FALSE(disk.LastError.empty());
    EXPECT_FALSE(disk.Close());
}

TEST(QMemDisk, FolderModeWritesAndListsARealFolder) {
    testutil::TempDir dir;
    TQMemDisk disk("", true);
    ASSERT_TRUE(disk.Open((dir / "out").string(), "c"));
    disk.AddFile("sub/a.txt")->SetContent(Data("hello"));
    disk.AddFile("b.txt")->SetContent(Data("b"));
    ASSERT_TRUE(disk.SaveToFile("")) << disk.LastError;
    EXPECT_EQ(testutil::ReadText(dir / "out/sub/a.txt"), "hello");
    std::vector<std::string> list;
    EXPECT_EQ(disk.GetFileList("", list, 16), 1);
    EXPECT_EQ(list, (std::vector<std::string>{(dir / "out/sub").string()}));

    TQMemDisk escape("", true);
    ASSERT_TRUE(escape.Open((dir / "out").string(), "r"));
    escape.AddFile("../evil.txt")->SetContent(Data("x"));
    EXPECT_FALSE(escape.SaveToFile(""));
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt"));
    EXPECT_FALSE(TQMemDisk("", true).Open((dir / "absent").string(), "r"));
}

TEST(QMemDisk, AContainerOpenForReadingCannotBeOpenedForWriting) {
    testutil::TempDir dir;
    const auto path = dir / "l.qfdsk";
    testutil::WriteBytes(path, BuildFixture(kLibFiles, kLibList).bytes);
    TQMemDisk reader, second, writer;
    ASSERT_TRUE(reader.Open(path.string(), "r"));
    EXPECT_TRUE(second.Open(path.string(), "r")) << second.LastError; // readers share it
    EXPECT_FALSE(writer.Open(path.string(), "rw"));
    EXPECT_FALSE(writer.LastError.empty());
    reader.Close();
    second.Close();
    EXPECT_TRUE(writer.Open(path.string(), "rw")) << writer.LastError;
}
