// The shipped message map: every key the program reads is there in both
// editions, and the texts obey what their readers rely on (mode names that
// parse back, body texts found by substring, colours, option words, ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "base/textutil.h"
#include "common/testutil.h"

namespace {

// Every message-map key that the program reads.
const std::vector<std::string> kKeys = {
    // edition settings and plain keys
    "apname", "company", "project.ext", "prj.root", "tool_name", "id", "copyright", "apshort", "about.copyright",
    // play modes
    "ap.DirectTG", "ap.SKey", "ap.VssMatrixTG", "ap.MP3", "ap.H1W", "ap.H2W", "ap.H3W", "ap.HPC",
    // chip bodies
    "partno.Q7TR4HK_4IO", "partno.Q7TR4HK_8IO", "partno.Q7TR41K_4IO", "partno.Q7TR41K_8IO", "partno.Q7TR42K_4IO",
    "partno.Q7TR42K_8IO", "partno.Q7TR4HK_4IO_32M", "partno.Q7TR41K_4IO_4M", "partno.Q7TR41K_4IO_16M",
    // codecs
    "codec.ad4", "codec.ad5", "codec.ad6", "codec.ad8", "codec.pcm8", "codec.pcm10", "codec.pcm12", "codec.wave",
    "codec.mute",
    // option words
    "n.hold", "n.unhold", "n.edge", "n.level", "n.retrigger", "n.irretrigger", "n.input", "n.output", "n.onoff_on",
    "n.onoff_off", "n.enabled", "n.disabled", "n.RST", "n.CS", "n.mute",
    // IO grid columns
    "col.modesrc.IoPins", "col.modesrc.io", "col.modesrc.function", "col.modesrc.onoff", "col.modesrc.edge",
    "col.modesrc.hold", "col.modesrc.reTG", "col.modesrc.pullH", "col.modesrc.dov",
    // matrix key counts
    "4io.mkey4", "4io.mkey6", "8io.mkey4", "8io.mkey6", "8io.mkey9", "8io.mkey12", "8io.mkey16", "8io.mkey20",
    // list columns
    "col.section.FileName", "col.section.Size", "col.section.SampleRate", "col.section.PlayRate", "col.section.Codec",
    "col.section.Space", "col.group.name", "col.group.edge", "col.group.hold", "col.group.retrigger",
    "col.group.repeat", "col.step.name", "col.step.p00", "col.step.p01", "col.step.p02", "col.step.p03",
    "col.step.p04", "col.step.p05", "col.step.p06", "col.step.p07", "col.step.type",
    // captions and the compile wait dialog
    "ui.btn.compile", "ui.btn.loadprj", "ui.config", "ui.build.caption", "ui.build.msg", "ui.build.height",
    "ui.build.width",
    // colours
    "color.ui.mainbar.begin", "color.ui.mainbar.end", "color.ui.space.progress.begin", "color.ui.space.progress.end",
    "color.ui.build.progress.begin", "color.ui.build.progress.end", "color.ui.build.progress.font",
    // numbered messages
    "msg.2087", "msg.2852",
    // project dialogs
    "SaveDlg.Title", "SaveDlg.DefaultExt", "SaveDlg.Filter", "OpenDlg.Title", "OpenDlg.DefaultExt", "OpenDlg.Filter",
};

using Texts = std::map<AnsiString, AnsiString>;

std::filesystem::path SourceCsv() { return std::filesystem::path(KL63_TEST_SOURCE_DIR) / "data" / "msgmap.csv"; }
std::filesystem::path ShippedBin() { return testutil::AppDir() / "SYS" / "MsgMap.bin"; }

Texts LoadEdition(const std::filesystem::path& file, bool brisk) {
    ResetAppNames();
    IsBriskBuild = brisk;
    TMsgMap m;
    bool ok = m.Load(file.string());
    ResetAppNames();
    EXPECT_TRUE(ok) << file << ": " << m.LastError;
    return m.Texts;
}

struct Edition { const char* name; bool brisk; };
const Edition kEditions[] = {{"customer", false}, {"Brisk", true}};

std::string Text(const Texts& t, const std::string& key) {
    auto it = t.find(key);
    return it == t.end() ? std::string() : it->second;
}

// The mode word a mode-list text stands for: the text before "Mode", trimmed.
std::string ModeWord(const std::string& text) {
    auto p = text.find("Mode");
    return textutil::Trim(p == std::string::npos ? text : text.substr(0, p));
}

// Index of the first list item (a blank before each text) that contains `what`.
int FirstContaining(const std::vector<std::string>& items, const std::string& what) {
    for (size_t i = 0; i < items.size(); ++i)
        if ((" " + items[i]).find(what) != std::string::npos) return static_cast<int>(i);
    return -1;
}

TEST(ShippedMsgMap, EveryKeyHasATextInBothEditionsAndTheBinMatchesTheTable) {
    ASSERT_TRUE(std::filesystem::exists(ShippedBin())) << ShippedBin();
    for (const auto& e : kEditions) {
        Texts plain = LoadEdition(SourceCsv(), e.brisk);
        Texts shipped = LoadEdition(ShippedBin(), e.brisk);
        EXPECT_EQ(plain, shipped) << e.name;
        for (const auto& key : kKeys) {
            std::string t = Text(shipped, key);
            EXPECT_FALSE(t.empty()) << e.name << " lacks " << key;
            EXPECT_EQ(t, textutil::Trim(t)) << e.name << " " << key << " has surrounding blanks";
        }
    }
}

TEST(ShippedMsgMap, TableHasEachKeyOnce) {
    // A second row with the same key silently replaces the first one's texts.
    TCsvTable table;
    std::ifstream in(SourceCsv(), std::ios::binary);
    ASSERT_TRUE(table.LoadFromStream(&in, "id")) << table.LastError;
    std::set<std::string> seen;
    for (const auto& row : table.Rows) EXPECT_TRUE(seen.insert(textutil::Trim(row.Cells.front())).second) << row.Cells.front();
    EXPECT_EQ(table.ColNames, (std::vector<std::string>{"id", "ostrelinc", "corvex"}));
}

TEST(ShippedMsgMap, EditionSettings) {
    struct Case { bool brisk; std::string apname, company, id; } cases[] = {
        {false, "kL63WCompiler", "ostrelinc", "ostrelinc"},
        {true, "Q7Brisk", "Corvex", "corvex"},
    };
    Texts customer = LoadEdition(ShippedBin(), false);
    Texts brisk = LoadEdition(ShippedBin(), true);
    for (const auto& c : cases) {
        const Texts& t = c.brisk ? brisk : customer;
        EXPECT_EQ(Text(t, "apname"), c.apname);
        EXPECT_EQ(Text(t, "company"), c.company);
        EXPECT_EQ(Text(t, "id"), c.id); // names the report head template "<id>_confirm.htm"
        EXPECT_EQ(Text(t, "project.ext").front(), '.') << "an extension with its dot";
        EXPECT_EQ(Text(t, "project.ext"), Text(t, "SaveDlg.DefaultExt"));
        EXPECT_EQ(Text(t, "project.ext"), Text(t, "OpenDlg.DefaultExt"));
        for (const char* key : {"SaveDlg.Filter", "OpenDlg.Filter"}) {
            // "Description|pattern" pairs, and the project files among them.
            std::string f = Text(t, key);
            EXPECT_EQ(std::count(f.begin(), f.end(), '|') % 2, 1) << key << ": " << f;
            EXPECT_NE(f.find("*" + Text(t, "project.ext") + "|"), std::string::npos) << key << ": " << f;
        }
    }
    // Project files and sections move between the editions only when these agree.
    EXPECT_EQ(Text(customer, "prj.root"), Text(brisk, "prj.root"));
    EXPECT_EQ(Text(customer, "project.ext"), Text(brisk, "project.ext"));
    for (const char* key : {"codec.ad4", "codec.ad5", "codec.ad6", "codec.ad8", "codec.pcm8", "codec.pcm10",
                            "codec.pcm12", "codec.wave", "codec.mute"})
        EXPECT_EQ(Text(customer, key), Text(brisk, key)) << key;
}

TEST(ShippedMsgMap, ModeTextsParseBackAndAreFoundWhenAProjectLoads) {
    // The word before "Mode" that each mode text must give back.
    struct Case { std::string key; std::string customerWord, briskWord; } cases[] = {
        {"ap.DirectTG", "SBT", "Direct TG"},
        {"ap.SKey", "Key", "Key"},
        {"ap.VssMatrixTG", "Matrix", "Matrix"},
        {"ap.MP3", "MP3", "MP3"},
        {"ap.H1W", "1-Wire", "1-Wire"},
        {"ap.H2W", "2-Wire", "2-Wire"},
        {"ap.H3W", "3-Wire", "3-Wire"},
        {"ap.HPC", "Pulse Counting", "Pulse Counting"},
    };
    Texts customer = LoadEdition(ShippedBin(), false);
    Texts brisk = LoadEdition(ShippedBin(), true);
    for (const auto& c : cases) {
        EXPECT_EQ(ModeWord(Text(customer, c.key)), c.customerWord) << c.key;
        EXPECT_EQ(ModeWord(Text(brisk, c.key)), c.briskWord) << c.key;
    }

    // Customer edition: a loaded project's mode is found by its fixed name in
    // the customer mode list, first match wins.
    const std::vector<std::string> customerKeys = {"ap.DirectTG", "ap.SKey", "ap.VssMatrixTG", "ap.MP3",
                                                   "ap.H1W",      "ap.H2W",  "ap.H3W"};
    std::vector<std::string> items;
    for (const auto& k : customerKeys) items.push_back(Text(customer, k));
    struct Find { std::string name; int item; } finds[] = {
        {"SBT", 0}, {"Key", 1}, {"Matrix", 2}, {"MP3", 3}, {"1-Wire", 4}, {"2-Wire", 5}, {"3-Wire", 6},
    };
    for (const auto& f : finds) EXPECT_EQ(FirstContaining(items, f.name), f.item) << f.name;

    // Brisk edition: the stored name is the map text itself ("HPC" aside), and
    // it must find its own item in the Brisk mode list.
    const std::vector<std::string> briskKeys = {"ap.DirectTG", "ap.VssMatrixTG", "ap.H1W", "ap.H2W", "ap.H3W", "ap.HPC"};
    items.clear();
    for (const auto& k : briskKeys) items.push_back(Text(brisk, k));
    for (size_t i = 0; i < items.size(); ++i) {
        std::string name = items[i] == "HPC" ? "Pulse Counting" : items[i];
        EXPECT_EQ(FirstContaining(items, name), static_cast<int>(i)) << briskKeys[i];
    }
}

TEST(ShippedMsgMap, BodyTextsAreFoundAndMapBackToTheirKeys) {
    const std::vector<std::string> briskOrder = {
        "partno.Q7TR4HK_4IO",     "partno.Q7TR4HK_8IO",    "partno.Q7TR41K_4IO",
        "partno.Q7TR41K_8IO",     "partno.Q7TR42K_4IO",    "partno.Q7TR42K_8IO",
        "partno.Q7TR4HK_4IO_32M", "partno.Q7TR41K_4IO_4M", "partno.Q7TR41K_4IO_16M"};
    // Customer edition: the four bodies it offers, and the text a loaded
    // project's part and IO count are searched with.
    struct Case { std::string key, search; } customerCases[] = {
        {"partno.Q7TR41K_4IO", "kL63M1 - 8 Pin"},
        {"partno.Q7TR41K_8IO", "kL63M1 - 16 Pin"},
        {"partno.Q7TR42K_4IO", "kL63M2 - 8 Pin"},
        {"partno.Q7TR42K_8IO", "kL63M2 - 16 Pin"},
    };
    ResetAppNames();
    TMsgMap customer;
    ASSERT_TRUE(customer.Load(ShippedBin().string()));
    std::vector<std::string> items;
    for (const auto& c : customerCases) items.push_back(customer.Texts[c.key]);
    for (size_t i = 0; i < std::size(customerCases); ++i) {
        const auto& c = customerCases[i];
        EXPECT_EQ(FirstContaining(items, c.search), static_cast<int>(i)) << c.key;
        EXPECT_EQ(customer.GetID(customer.Texts[c.key]), c.key);
        // The body text itself is parsed for its pin count: the number between
        // the first "-" and "Pin".
        std::string t = customer.Texts[c.key];
        std::string pins = textutil::Trim(t.substr(t.find('-') + 1, t.find("Pin") - t.find('-') - 1));
        EXPECT_EQ(pins, c.key.substr(c.key.size() - 3) == "4IO" ? "8" : "16") << c.key;
    }

    IsBriskBuild = true;
    TMsgMap brisk;
    bool ok = brisk.Load(ShippedBin().string());
    ResetAppNames();
    ASSERT_TRUE(ok);
    items.clear();
    for (const auto& k : briskOrder) items.push_back(brisk.Texts[k]);
    for (size_t i = 0; i < briskOrder.size(); ++i) {
        EXPECT_EQ(FirstContaining(items, items[i]), static_cast<int>(i)) << briskOrder[i];
        EXPECT_EQ(brisk.GetID(items[i]), briskOrder[i]);
    }
}

TEST(ShippedMsgMap, OptionWordsCodecsColumnsAndValues) {
    const std::vector<std::pair<std::string, std::string>> optionPairs = {
        {"n.hold", "n.unhold"},   {"n.edge", "n.level"},       {"n.retrigger", "n.irretrigger"},
        {"n.input", "n.output"},  {"n.onoff_on", "n.onoff_off"}, {"n.enabled", "n.disabled"},
    };
    // Function words the pin vocabulary already knows; the reset and chip-select
    // texts must not be mistaken for one of them.
    const std::vector<std::string> fixedFunctionWords = {
        "out", "tg", "mkey", "vol++", "vol--", "3hz", "6hz", "dyna", "busyh", "busyl", "stoph", "stopl",
        "s", "rx", "sclk", "sdata", "play/pause", "play/stop", "forward", "backward", "skey", "scan in", "scan out"};
    const std::vector<std::string> codecKeys = {"codec.ad4",   "codec.ad5",   "codec.ad6",  "codec.ad8", "codec.pcm8",
                                                "codec.pcm10", "codec.pcm12", "codec.wave", "codec.mute"};
    for (const auto& e : kEditions) {
        Texts t = LoadEdition(ShippedBin(), e.brisk);
        for (const auto& [a, b] : optionPairs) {
            for (const auto& k : {a, b}) {
                const std::string w = Text(t, k);
                EXPECT_EQ(w, textutil::LowerCase(textutil::Trim(w))) << e.name << " " << k;
            }
            EXPECT_NE(Text(t, a), Text(t, b)) << e.name << " " << a;
        }
        const std::string rst = textutil::LowerCase(Text(t, "n.RST")), cs = textutil::LowerCase(Text(t, "n.CS"));
        EXPECT_NE(rst, cs);
        for (const auto& w : fixedFunctionWords) {
            EXPECT_NE(rst, w) << e.name;
            EXPECT_NE(cs, w) << e.name;
        }

        std::set<std::string> codecs;
        for (const auto& k : codecKeys) codecs.insert(textutil::LowerCase(Text(t, k)));
        EXPECT_EQ(codecs.size(), codecKeys.size()) << e.name << ": codec names must differ ignoring case";

        for (int pin = 0; pin < 8; ++pin) {
            // The step list reads the pin index back from the column title.
            std::string n = "P0" + std::to_string(pin);
            EXPECT_EQ(Text(t, "col.step.p0" + std::to_string(pin)), n) << e.name;
        }

        for (const auto& [key, value] : t) {
            if (key.rfind("color.", 0) != 0) continue;
            bool html = value.size() == 7 && value[0] == '#' &&
                        std::all_of(value.begin() + 1, value.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            EXPECT_TRUE(html) << e.name << " " << key << " = " << value;
        }
        for (const char* key : {"ui.build.height", "ui.build.width"}) {
            const std::string v = Text(t, key);
            bool digits = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
            EXPECT_TRUE(digits && std::stoi(v) >= 50 && std::stoi(v) <= 2000) << e.name << " " << key << " = " << v;
        }
        // Grid titles beginning with these markers would be drawn as locked or hidden cells.
        for (const auto& [key, value] : t)
            if (key.rfind("col.", 0) == 0) {
                EXPECT_NE(value.front(), '#') << key;
                EXPECT_NE(value.front(), '?') << key;
            }
    }
}

} // namespace
