#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/exception.h"
#include "base/treestream.h"
#include "common/testutil.h"

using testutil::Hex;

namespace {

// Building blocks of the tree file, written out byte by byte.
const std::string kHeader = "54 50 46 30  0B 54 54 72 65 65 53 74 72 65 61 6D"; // "TPF0", "TTreeStream"
const std::string kDefaultRoot = "01 2F  06 05 76 20 31 2E 32";                  // "/", text "v 1.2"
const std::string kItems = "0D 49 74 65 6D 73 2E 53 74 72 69 6E 67 73";          // "Items.Strings"
const std::string kBlock = "07 0F 49 74 65 6D 73 2E 42 79 74 65 42 6C 6F 63 6B"; // 07, "Items.ByteBlock"

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> SaveBytes(TTreeStream& root, const testutil::TempDir& dir) {
    auto path = (dir / "t.prj").string();
    EXPECT_TRUE(root.SaveToFile(path)) << root.LastError;
    return testutil::ReadBytes(path);
}

void LoadBytes(TTreeStream& root, const testutil::TempDir& dir, const std::vector<uint8_t>& bytes) {
    auto path = (dir / "in.prj").string();
    testutil::WriteBytes(path, bytes);
    ASSERT_TRUE(root.LoadFromFile(path));
}

std::string LoadError(const std::vector<uint8_t>& bytes) {
    std::string s(bytes.begin(), bytes.end());
    std::istringstream in(s);
    TTreeStream root;
    try {
        TTreeStream::LoadFromStream(&root, in);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

} // namespace

TEST(TreeStream, WorkedExampleIsWrittenAndReadByteForByte) {
    const auto expected = Hex(kHeader + kDefaultRoot + kItems + "01  06 01 61  04 05 00 00 00  02  00");
    testutil::TempDir dir;
    TTreeStream root;
    root.SetInt("a", 5);
    EXPECT_EQ(SaveBytes(root, dir), expected);

    TTreeStream back;
    back.SetName("other");
    LoadBytes(back, dir, expected);
    EXPECT_EQ(back.GetName(), "/");
    EXPECT_EQ(std::get<AnsiString>(back.GetValue()), "v 1.2");
    ASSERT_EQ(back.GetChildCount(), 1);
    EXPECT_EQ(back.GetChild(0)->GetName(), "a");
    EXPECT_EQ(back.GetInt("a", 0), 5);
}

TEST(TreeStream, ChildlessRootHasNoItemList) {
    testutil::TempDir dir;
    TTreeStream root;
    EXPECT_EQ(SaveBytes(root, dir), Hex(kHeader + kDefaultRoot + "00"));
}

// A hand-made file with what our own writer never produces on its own: a byte
// block, duplicate names in different case, nesting, an unset root value.
TEST(TreeStream, HandMadeFileReadsAndResavesIdentically) {
    const auto file = Hex(kHeader + "04 50 72 6F 6A  04 00 00 00 80" + kItems + "01" +
                          "06 03 4F 70 74  06 02 6F 6E" + kBlock + "11 03 00 00 00 AA BB CC 12" + kItems + "01" +
                          "06 01 78  04 FF FF FF FF" + "06 01 58  04 02 00 00 00" + "02" +
                          "06 01 6E  04 2A 00 00 00" + "02 00");
    testutil::TempDir dir;
    TTreeStream root;
    root.SetInt("stale/child", 1); // replaced by the file's children
    LoadBytes(root, dir, file);

    EXPECT_EQ(root.GetName(), "Proj");
    EXPECT_EQ(std::get<int32_t>(root.GetValue()), INT32_MIN);
    ASSERT_EQ(root.GetChildCount(), 2);
    TTreeStream* opt = root.Find("opt");
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(root.GetString("OPT"), "on");
    EXPECT_EQ(opt->GetByteBlock(), Hex("AA BB CC"));
    EXPECT_EQ(root.GetInt("Opt/X", 0), -1); // first of the two names that match wins
    EXPECT_EQ(opt->GetChild(1)->GetName(), "X");
    EXPECT_EQ(root.GetInt("/n", 0), 42);
    EXPECT_EQ(root.Find("Opt/x")->GetPath(), "Proj/Opt/x");

    EXPECT_EQ(SaveBytes(root, dir), file);
}

TEST(TreeStream, TextLengthPicksShortOrLongForm) {
    const std::string t255(255, 'q'), t256(256, 'q');
    const auto expected = Cat({Hex(kHeader + kDefaultRoot + kItems + "01  06 01 61  06 FF"), Bytes(t255),
                               Hex("06 01 62  0C 00 01 00 00"), Bytes(t256), Hex("02 00")});
    testutil::TempDir dir;
    TTreeStream root;
    root.SetString("a", t255);
    root.SetString("b", t256);
    EXPECT_EQ(SaveBytes(root, dir), expected);

    TTreeStream back;
    LoadBytes(back, dir, expected);
    EXPECT_EQ(back.GetString("a"), t255);
    EXPECT_EQ(back.GetString("b"), t256);
}

TEST(TreeStream, LongFormOfShortTextIsReadAndResavedShort) {
    const auto file = Hex(kHeader + kDefaultRoot + kItems + "01  0C 01 00 00 00 61  0C 02 00 00 00 68 69  02 00");
    testutil::TempDir dir;
    TTreeStream root;
    LoadBytes(root, dir, file);
    EXPECT_EQ(root.GetString("a"), "hi");
    EXPECT_EQ(SaveBytes(root, dir), Hex(kHeader + kDefaultRoot + kItems + "01  06 01 61  06 02 68 69  02 00"));
}

TEST(TreeStream, ReaderRefusesMalformedFiles) {
    const std::string ok = kHeader + kDefaultRoot; // a valid start up to the root's value
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {Hex("54 50 46 31 0B"), "TTreeStream::ReadHeader() invalid format(1) !"},
        {Hex(""), "TTreeStream::ReadHeader() invalid format(1) !"},
        {Hex("54 50 46 30  0B 54 54 72 65 65 53 74 72 65 61 6E  01 2F 04 00 00 00 00 00"),
         "TTreeStream::ReadHeader() invalid format(2) !"},
        {Hex(kHeader + "01 2F  05 00"), "TTreeStream::ReadValue() : invalid format !"},
        {Hex(ok + "0D 49 74 65 6D 73 2E 53 74 72 69 6E 47 73  01 02 00"),
         "TTreeStream::ReadProperty_Items() : invalid format(1) !"},
        {Hex(ok + kItems + "03 02 00"), "TTreeStream::ReadProperty_Items() : invalid format(2) !"},
        {Hex(ok + kItems + "01 05 01 61"), "TTreeStream::ReadProperty_Items() : invalid format(3) !"},
        {Hex(ok + "07 0F 49 74 65 6D 73 2E 42 79 74 65 42 6C 6F 63 4B  11 00 00 00 00 12 00"),
         "TTreeStream::ReadProperty_Items() : invalid format(11) !"},
        {Hex(ok + kBlock + "10 01 00 00 00 AA 12 00"), "TTreeStream::ReadProperty_Items() : invalid format(12) !"},
        {Hex(ok + kBlock + "11 01 00 00 00 AA 13 00"), "TTreeStream::ReadProperty_Items() : invalid format(13) !"},
        {Hex(ok + "01"), "TTreeStream::ReadTailer() : invalid format !"},
        // Files that end early, and sizes no real file has.
        {Hex(ok), "TTreeStream : unexpected end of file !"},
        {Hex(kHeader + "01 2F  04 05 00"), "TTreeStream : unexpected end of file !"},
        {Hex(ok + kItems + "01 06 01 61 04 01 00 00 00"), "TTreeStream : unexpected end of file !"},
        {Hex(ok + kBlock + "11 FF FF FF 7F AA"), "TTreeStream : unexpected end of file !"},
        {Hex(ok + kBlock + "11 FF FF FF FF 12 00"), "TTreeStream : invalid byte block size !"},
        {Hex(ok + kItems + "01 0C 00 02 00 00 61"), "TTreeStream : unexpected end of file !"},
        {Hex(kHeader + "01 2F  0C 00 04 00 00"), "TTreeStream : text longer than 1023 bytes !"},
        {Hex(kHeader + "01 2F  0C FF FF FF FF"), "TTreeStream : text longer than 1023 bytes !"},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadError(c.bytes), c.message) << c.message;
}

TEST(TreeStream, NestingLimitHoldsForReaderAndWriter) {
    auto nested = [](int levels) {
        std::vector<uint8_t> b = Hex(kHeader + "01 2F  04 00 00 00 00");
        for (int i = 0; i < levels; ++i) {
            auto step = Hex(kItems + "01  06 01 6B  04 00 00 00 00");
            b.insert(b.end(), step.begin(), step.end());
        }
        for (int i = 0; i < levels; ++i) b.push_back(0x02);
        b.push_back(0x00);
        return b;
    };
    EXPECT_EQ(LoadError(nested(TTreeStream::MaxDepth)), "(no error)");
    EXPECT_EQ(LoadError(nested(TTreeStream::MaxDepth + 1)), "TTreeStream : nodes nested too deep !");

    testutil::TempDir dir;
    TTreeStream root;
    std::string path = "k";
    for (int i = 1; i <= TTreeStream::MaxDepth; ++i) path += "/k";
    root.SetInt(path, 1);
    EXPECT_FALSE(root.SaveToFile((dir / "deep.prj").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "deep.prj"));
}

TEST(TreeStream, WriterRefusesWhatTheReaderWouldRefuse) {
    testutil::TempDir dir;
    auto path = (dir / "p.prj").string();
    testutil::WriteText(path, "previous");

    struct Case {
        const char* what;
        void (*build)(TTreeStream&);
        bool saves;
    } cases[] = {
        {"text of 1023 bytes", [](TTreeStream& r) { r.SetString("a", std::string(1023, 'x')); }, true},
        {"text of 1024 bytes", [](TTreeStream& r) { r.SetString("a", std::string(1024, 'x')); }, false},
        {"name of 1024 bytes", [](TTreeStream& r) { r.SetInt(std::string(1024, 'n'), 1); }, false},
        {"root name of 255 bytes", [](TTreeStream& r) { r.SetName(std::string(255, 'r')); }, true},
        {"root name of 256 bytes", [](TTreeStream& r) { r.SetName(std::string(256, 'r')); }, false},
    };
    for (const auto& c : cases) {
        TTreeStream root;
        c.build(root);
        testutil::WriteText(path, "previous");
        EXPECT_EQ(root.SaveToFile(path), c.saves) << c.what;
        if (c.saves) {
            TTreeStream back;
            EXPECT_TRUE(back.LoadFromFile(path)) << c.what;
        } else {
            EXPECT_FALSE(root.LastError.empty()) << c.what;
            EXPECT_EQ(testutil::ReadText(path), "previous") << c.what;
        }
    }
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(TreeStream, SaveAndLoadFileFailures) {
    testutil::TempDir dir;
    TTreeStream root;
    EXPECT_FALSE(root.SaveToFile((dir / "missing" / "p.prj").string()));
    EXPECT_NE(root.LastError.find("missing/p.prj"), std::string::npos) << root.LastError;

    EXPECT_FALSE(root.LoadFromFile((dir / "none.prj").string()));
    EXPECT_THROW(root.LoadFromFile(dir.str()), Exception); // a folder, not a tree file

    // A pipe named like a project file is refused without waiting for a
    // writer; the watchdog frees a reader that waits and fails the test.
    const std::string pipe = (dir / "pipe.prj").string();
    testutil::FifoWatchdog watchdog(pipe);
    ASSERT_TRUE(watchdog.Made());
    try {
        root.LoadFromFile(pipe);
        ADD_FAILURE() << "a pipe was read as a tree file";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + pipe + "\". Not a regular file");
    }
    EXPECT_FALSE(watchdog.Rescued()) << "the open waited on the pipe";
}

TEST(TreeStream, PathResolution) {
    TTreeStream root;
    root.SetInt("options/debounce", 3);
    TTreeStream* options = root.Find("options");
    ASSERT_NE(options, nullptr);

    EXPECT_EQ(root.Find("/Options"), options);
    EXPECT_EQ(root.Find("OPTIONS/"), options);
    EXPECT_EQ(root.Find("/options/DEBOUNCE"), options->GetChild(0));
    EXPECT_EQ(root.Find("options/none"), nullptr);
    EXPECT_EQ(root.Find(""), nullptr);
    EXPECT_EQ(root.GetChildCount(), 1); // Find never creates

    // FindOrCreate keeps a leading "/" as a level with an empty name.
    TTreeStream* made = root.FindOrCreate("/Options");
    EXPECT_NE(made, options);
    EXPECT_EQ(made->GetName(), "Options");
    EXPECT_EQ(made->GetParent()->GetName(), "");
    EXPECT_EQ(made->GetPath(), "//Options");
    EXPECT_EQ(root.FindOrCreate("options/debounce/"), options->GetChild(0));
    EXPECT_EQ(root.Find("/"), made->GetParent()); // "/" alone is not dropped
    EXPECT_EQ(root.FindOrCreate(""), made->GetParent());
    EXPECT_EQ(root.GetChildCount(), 2);

    EXPECT_EQ(options->GetPath(), "/options");
    root.SetName("Proj");
    EXPECT_EQ(options->GetPath(), "Proj/options");
    EXPECT_EQ(root.GetPath(), "Proj");
    EXPECT_EQ(root.GetChild(5), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
}

TEST(TreeStream, ValueReads) {
    TTreeStream root;
    root.SetInt("a/b", 7);
    root.SetInt("unset", INT_MIN);
    root.SetString("t", "12");
    root.SetString("neg", "-3");
    EXPECT_EQ(root.GetInt("missing", 9), 9);
    EXPECT_EQ(root.GetInt("a", 9), 9); // created only as part of a longer path
    EXPECT_EQ(root.GetInt("unset", 9), 9);
    EXPECT_EQ(root.GetInt("a/b", 9), 7);
    EXPECT_EQ(root.GetString("a/b"), "");
    EXPECT_EQ(root.GetString("missing"), "");
    EXPECT_EQ(root.GetInt("t", 0), 12);
    EXPECT_EQ(root.GetInt("neg", 0), -3);
    for (const char* bad : {"", "abc", "1x", "2147483648", "-"}) {
        root.SetString("bad", bad);
        EXPECT_THROW(root.GetInt("bad", 0), Exception) << bad;
    }
    root.SetString("a/b", "now text");
    EXPECT_EQ(root.GetString("a/b"), "now text");
}

// A long child list answers lookups through its index: the same answers as a
// scan (case folded, the first of equal names), also after the list grows and
// after a child is renamed.
TEST(TreeStream, LookupInLongChildListsKeepsScanAnswers) {
    TTreeStream root;
    std::vector<TTreeStream*> made;
    for (int i = 0; i < 40; ++i) made.push_back(root.AddChild("Item" + std::to_string(i + 1)));
    TTreeStream* twin = root.AddChild("ITEM7"); // same name, other case: never the one found

    EXPECT_EQ(root.FindChild("item7"), made[6]);
    EXPECT_EQ(root.FindChild("Item40"), made[39]);
    EXPECT_EQ(root.FindChild("Item41"), nullptr);

    TTreeStream* late = root.AddChild("Item41");
    root.AddChild("item41");
    EXPECT_EQ(root.FindChild("ITEM41"), late);
    EXPECT_EQ(root.Find("/item41"), late);

    made[6]->SetName("Renamed");
    EXPECT_EQ(root.FindChild("Item7"), twin);
    EXPECT_EQ(root.FindChild("renamed"), made[6]);
}

// The reader refuses a file larger than any project before reading it: a
// valid tree with a long tail after it (which the format would ignore).
TEST(TreeStream, ReaderRefusesFilesAboveTheSizeCap) {
    testutil::TempDir dir;
    TTreeStream tree;
    tree.SetInt("a", 1);
    const std::string path = (dir / "big.prj").string();
    ASSERT_TRUE(tree.SaveToFile(path)) << tree.LastError;

    std::filesystem::resize_file(path, TTreeStream::MaxFileSize); // sparse: no disk used
    TTreeStream atCap;
    EXPECT_TRUE(atCap.LoadFromFile(path));
    EXPECT_EQ(atCap.GetInt("a", 0), 1);

    std::filesystem::resize_file(path, TTreeStream::MaxFileSize + 1);
    for (int viaStream = 0; viaStream < 2; ++viaStream) {
        TTreeStream root;
        std::string error = "(no error)";
        try {
            if (viaStream) {
                std::ifstream in(path, std::ios::binary);
                TTreeStream::LoadFromStream(&root, in);
            } else {
                root.LoadFromFile(path);
            }
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, "TTreeStream : the file is larger than 64 MiB !") << viaStream;
        EXPECT_EQ(root.GetChildCount(), 0);
    }
}
