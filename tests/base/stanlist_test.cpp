#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/exception.h"
#include "base/stanlist.h"
#include "base/stanstr.h"
#include "base/trace.h"
#include "common/testutil.h"

using StanStr::Str;

namespace {
std::string ThrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

SList ListOf(std::initializer_list<const char*> texts) {
    SList l;
    for (auto t : texts) l.Add(t);
    return l;
}

std::vector<std::string> Texts(const SList& l) {
    std::vector<std::string> out;
    l.AssignTo(out);
    return out;
}
} // namespace

TEST(Str, ColumnAlignedAppend) {
    struct Case {
        Str left, right;
        std::string text;
        int endColumn;
    } cases[] = {
        {Str("ab"), Str("cd"), "abcd", -1},                                   // default positions
        {Str("abc", 3, 1, 3), Str("xy", 3, 6, 7), "abc  xy", 7},              // same line: pad to column
        {Str("abc", 3, 1, 3), Str("xy", 4, 6, 7), "abcxy", 3},                // other line: plain join
        {Str("abc", 3, 0, 3), Str("xy", 3, 6, 7), "abcxy", 3},                // column 0: plain join
        {Str("abcdef", 3, 1, 6), Str("xy", 3, 4, 5), "abcdefxy", 5},          // overlap: no padding
    };
    for (auto& c : cases) {
        Str sum = c.left + c.right;
        EXPECT_EQ(sum.ToAnsiString(), c.text);
        EXPECT_EQ(sum.EndColumn(), c.endColumn) << c.text;
        EXPECT_EQ(sum.Line(), c.left.Line());
        EXPECT_EQ(sum.Column(), c.left.Column());
    }
    Str fromC = "pre" + Str("fix");
    EXPECT_EQ(fromC.ToAnsiString(), "prefix");
    EXPECT_EQ(fromC.Line(), -1);
}

TEST(Str, ComparisonIndexingAndHelpers) {
    EXPECT_TRUE(Str("$body") == "$BODY");
    EXPECT_TRUE(Str("$body", 1, 2, 3) == Str("$Body"));
    EXPECT_FALSE(Str("$body") == std::string("$bod"));
    EXPECT_EQ(Str("$x")[1], '$');
    EXPECT_EQ(Str("ab")[2], 'B');
    EXPECT_EQ(ThrownText([] { (void)Str("ab")[3]; }), "Str[] out of range ");
    EXPECT_EQ(ThrownText([] { (void)Str("ab")[0]; }), "Str[] out of range ");
    EXPECT_EQ(Str("Hello World").Pos("world"), 7);
    EXPECT_EQ(Str("Hello").Pos(""), 0);
    EXPECT_EQ(Str("Hello").Pos("xyz"), 0);
    Str t = Str(" \t x \r", 2, 3, 4).Trim();
    EXPECT_EQ(t.ToAnsiString(), "x");
    EXPECT_EQ(t.Column(), 3);
    EXPECT_EQ(Str("ab", 1, 1, 2).UpperCase().ToAnsiString(), "AB");
    EXPECT_EQ(Str::StringOfChar('-', 3).ToAnsiString(), "---");
    EXPECT_EQ(Str::StringOfChar('-', -2).Length(), 0);
    EXPECT_STREQ(Str().c_str(), "");
}

TEST(SList, IndexBoundariesRaiseTheListErrorsAndLeaveTheListAlone) {
    struct Case {
        const char* op;
        int index;
        std::string error; // empty = succeeds
    } cases[] = {
        {"get", -1, "[E0085] SList error"},    {"get", 0, ""},
        {"get", 2, "[E0085] SList error"},     {"insert", -1, "SList::Insert() out of range !"},
        {"insert", 2, ""},                     {"insert", 3, "SList::Insert() out of range !"},
        {"delete", -1, "SList::Delete() out of range "}, {"delete", 1, ""},
        {"delete", 2, "SList::Delete() out of range "},
    };
    for (const auto& c : cases) {
        SList l = ListOf({"a", "b"});
        std::string op = c.op;
        std::string got = ThrownText([&] {
            if (op == "get") (void)l.GetStr(c.index);
            else if (op == "insert") l.Insert(c.index, Str("n"));
            else l.Delete(c.index);
        });
        SCOPED_TRACE(op + " " + std::to_string(c.index));
        if (c.error.empty()) {
            EXPECT_EQ(got, "<no exception>");
        } else {
            EXPECT_EQ(got, c.error);
            EXPECT_EQ(Texts(l), (std::vector<std::string>{"a", "b"}));
        }
    }
    SList l = ListOf({"a", "b"});
    l.Insert(2, Str("c"));
    l.Insert(0, Str("z"));
    EXPECT_EQ(Texts(l), (std::vector<std::string>{"z", "a", "b", "c"}));
}

TEST(SList, AddingAndSearching) {
    SList l;
    EXPECT_EQ(l.IndexOf("$BODY"), -1);
    EXPECT_EQ(l.Add("x"), 1);
    EXPECT_EQ(l.AddStr(Str("$body", 5, 6, 7)), 2);
    EXPECT_EQ(l.IndexOf("$BODY"), 1);
    EXPECT_EQ(l.GetStr(1)->Line(), 5); // a copy with its positions
    EXPECT_EQ(l.AddFormat("V%d = \"%s\"", 3, "a.wav"), 2);
    EXPECT_EQ(l.GetStr(2)->ToAnsiString(), "V3 = \"a.wav\"");
    EXPECT_EQ(l.AddFormat("%s", std::string(600, 'q').c_str()), 3);
    EXPECT_EQ(l.GetStr(3)->Length(), 511);

    SList other = ListOf({"p", "q"});
    other.AddList(other);
    EXPECT_EQ(Texts(other), (std::vector<std::string>{"p", "q", "p", "q"}));
    other.Assign(l);
    EXPECT_EQ(other.GetCount(), 4);
    other.AddStrings({"from", "ui"});
    EXPECT_EQ(other.GetStr(5)->ToAnsiString(), "ui");
    other.Clear();
    EXPECT_EQ(other.GetCount(), 0);
}

TEST(SList, SaveWritesCrLfAfterEveryLineWithoutBom) {
    testutil::TempDir dir;
    struct Case {
        std::vector<const char*> lines;
        std::string bytes;
    } cases[] = {
        {{"a", "b"}, "61 0D 0A 62 0D 0A"},
        {{}, ""},
        {{"", "x"}, "0D 0A 78 0D 0A"},
    };
    for (const auto& c : cases) {
        SList l;
        for (auto t : c.lines) l.Add(t);
        auto p = (dir / "out.qs").string();
        testutil::WriteText(p, "old content that must go");
        EXPECT_TRUE(l.SaveToFile(p));
        EXPECT_EQ(testutil::ReadBytes(p), testutil::Hex(c.bytes));
    }
    EXPECT_THROW(ListOf({"a"}).SaveToFile((dir / "missing/dir/x").string()), Exception);
}

TEST(Trace, CallsCompileAndDoNothing) {
    TraceLog.Clear();
    TraceLog.Send(2, "step");
    TraceLog.SendFmt(3, "%d", 1);
    TraceLog.EnterMethod(2, "%s(%s)", "A::B", "obj");
    TraceLog.ExitMethod(2, "%s(%s)", "A::B", "obj");
    DbgMon.Printf("%s", "x");
    DbgMon.PrintfMsg(5, "%d", 1);
    DbgMon.PrintfMsg(-1, "%d", 1);
    DbgMon.PrintfMsg(1000, "%d", 1);
    DbgMon.Print("x");
    DbgMon.Disconnect();
    EXPECT_FALSE(DbgMon.Connected());
}
