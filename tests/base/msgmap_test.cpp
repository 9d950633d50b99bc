#include <gtest/gtest.h>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "common/testutil.h"

namespace {

using testutil::TempDir;

// Every test starts and ends in the normal edition.
class MsgMapTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAppNames(); }
    void TearDown() override { ResetAppNames(); }

    std::string Plain(const std::string& name, const std::string& text) {
        auto p = dir / name;
        testutil::WriteText(p, text);
        return p.string();
    }
    std::string Bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        auto p = dir / name;
        testutil::WriteBytes(p, bytes);
        return p.string();
    }

    TempDir dir;
};

// A key block of 99 bytes: 01 02 and then zeros, so only the payload's first
// two bytes (and those at 99 and 100) are changed by the scrambling.
std::vector<uint8_t> KeyBlock0102() {
    std::vector<uint8_t> k(99, 0);
    k[0] = 0x01;
    k[1] = 0x02;
    return k;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MsgMapTest, ScrambledFileGivesEachEditionItsColumn) {
    // "id,..." scrambled: 'i' ^ 01 = 'h', 'd' ^ 02 = 'f'.
    auto path = Bytes("MsgMap.bin", KeyBlock0102() + "hf,ostrelinc,corvex\r\napname,kL63WCompiler,Q7Brisk\r\n");
    struct Case { bool brisk; std::string apname, id; } cases[] = {
        {false, "kL63WCompiler", "ostrelinc"},
        {true, "Q7Brisk", "corvex"},
    };
    for (const auto& c : cases) {
        IsBriskBuild = c.brisk;
        TMsgMap m;
        ASSERT_TRUE(m.Load(path)) << m.LastError;
        EXPECT_EQ(m.Texts["apname"], c.apname);
        EXPECT_EQ(m.Texts["id"], c.id); // the header row maps "id" to the chosen column's name
        EXPECT_EQ(m.Texts.size(), 2u);
    }
}

TEST_F(MsgMapTest, KeyBlockWrapsAfter99PayloadBytes) {
    // Payload bytes 0..19: the header (first byte scrambled with 01).
    // Bytes 20..98: "k," 76 × 'a' ",";  byte 99 is 'b' ^ 01 = 'c' (key byte 0 again).
    std::vector<uint8_t> key(99, 0);
    key[0] = 0x01;
    auto bytes = key + ("hd,ostrelinc,corvex\n" "k," + std::string(76, 'a') + "," "c") + "\n";
    ASSERT_EQ(bytes.size(), 99u + 101u);
    auto path = Bytes("wrap.bin", bytes);
    IsBriskBuild = true;
    TMsgMap m;
    ASSERT_TRUE(m.Load(path)) << m.LastError;
    EXPECT_EQ(m.Texts["k"], "b");
    IsBriskBuild = false;
    ASSERT_TRUE(m.Load(path)) << m.LastError;
    EXPECT_EQ(m.Texts["k"], std::string(76, 'a'));
}

TEST_F(MsgMapTest, OnlyDotBinIsUnscrambled) {
    const std::string csv = "id,ostrelinc,corvex\nk,plain,x\n";
    struct Case { std::string name; std::vector<uint8_t> bytes; bool ok; } cases[] = {
        {"map.csv", std::vector<uint8_t>(csv.begin(), csv.end()), true},
        {"map", std::vector<uint8_t>(csv.begin(), csv.end()), true},
        {"map.bin.txt", std::vector<uint8_t>(csv.begin(), csv.end()), true},
        {"MAP.BIN", std::vector<uint8_t>(99, 0) + csv, true}, // extension compared lower-cased
        {"map.bin", std::vector<uint8_t>(csv.begin(), csv.end()), false}, // plain text in a ".bin" is garbage
    };
    for (const auto& c : cases) {
        TMsgMap m;
        EXPECT_EQ(m.Load(Bytes(c.name, c.bytes)), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(m.Texts["k"], "plain") << c.name;
        }
    }
}

TEST_F(MsgMapTest, LoadFailures) {
    const std::string key(99, '\0');
    struct Case { std::string name, bytes; bool brisk; std::string error; } cases[] = {
        {"short.bin", std::string(98, '\0'), false, "fail to load cvs file !"},
        {"keyonly.bin", key, false, "fail to load cvs file !"},
        {"empty.csv", "", false, "fail to load cvs file !"},
        {"count.csv", "id,ostrelinc,corvex\nk,a,b,c\n", false, "fail to load cvs file !"},
        {"count.bin", key + "id,ostrelinc,corvex\nk,a\n", false, "fail to load cvs file !"},
        {"noid.csv", "key,ostrelinc,corvex\nk,a,b\n", false, "fail to load cvs file !"},
        {"nocorvex.csv", "id,ostrelinc\nk,a\n", true, "Column[\"corvex\"] not found !"},
        {"noostrelinc.csv", "id,corvex\nk,a\n", false, "Column[\"ostrelinc\"] not found !"},
    };
    for (const auto& c : cases) {
        IsBriskBuild = c.brisk;
        TMsgMap m;
        m.Texts["before"] = "kept";
        EXPECT_FALSE(m.Load(Bytes(c.name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())))) << c.name;
        EXPECT_EQ(m.LastError, c.error) << c.name;
        // A failed load leaves the texts that were there.
        EXPECT_EQ(m.Texts.size(), 1u) << c.name;
        EXPECT_EQ(m.Texts["before"], "kept") << c.name;
    }
    IsBriskBuild = false;
    const std::string missing = (dir / "nothere.bin").string();
    TMsgMap m;
    EXPECT_FALSE(m.Load(missing));
    EXPECT_EQ(m.LastError, "file not found : " + missing);
    EXPECT_FALSE(m.Load(dir.str())); // a folder is no file to read
    EXPECT_EQ(m.LastError, "fail to load cvs file !");
}

TEST_F(MsgMapTest, MapKeysAndTexts) {
    auto path = Plain("m.csv",
                      "id,ostrelinc,corvex\n"
                      "n.hold,first,x\n"
                      "  spaced\t,  text kept ,x\n"
                      "n.hold,second,x\n"
                      "quoted,\"a, \"\"b\"\"\",x\n");
    TMsgMap m;
    m.Texts["stale"] = "gone";
    ASSERT_TRUE(m.Load(path)) << m.LastError;
    EXPECT_EQ(m.Texts.count("stale"), 0u); // a successful load starts a fresh map
    EXPECT_EQ(m.Texts["n.hold"], "second"); // a later duplicate wins
    EXPECT_EQ(m.Texts["spaced"], "  text kept ");
    EXPECT_EQ(m.Texts["quoted"], "a, \"b\"");
    EXPECT_EQ(m.Texts["id"], "ostrelinc");
    EXPECT_EQ(m.Texts.count("N.HOLD"), 0u); // keys are compared exactly
    // Reading a missing key gives the empty text and adds the key.
    EXPECT_EQ(m.Texts["missing"], "");
    EXPECT_EQ(m.Texts.count("missing"), 1u);
}

TEST_F(MsgMapTest, GetIdFindsTheSmallestKeyOrThrows) {
    auto path = Plain("m.csv",
                      "id,ostrelinc,corvex\n"
                      "partno.b,kL63M1 - 8 Pin,x\n"
                      "partno.a,kL63M1 - 8 Pin,y\n"
                      "partno.c,kL63M2 - 8 Pin,z\n");
    TMsgMap m;
    ASSERT_TRUE(m.Load(path));
    EXPECT_EQ(m.GetID("kL63M1 - 8 Pin"), "partno.a");
    EXPECT_EQ(m.GetID("kL63M2 - 8 Pin"), "partno.c");
    EXPECT_EQ(m.GetID("ostrelinc"), "id");
    try {
        m.GetID("kL63M1 - 8 pin");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), " TMsgMap::GetID(140) not found( kL63M1 - 8 pin )");
    }
}

} // namespace
