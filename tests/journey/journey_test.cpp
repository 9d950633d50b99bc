// The program as its user meets it: the built program, started from a copy
// of its program folder on a virtual X server of its own (the X11 platform,
// not the offscreen one), driven through its widgets by the journey hook
// with real mouse and key events, in both editions. Each step checks what it
// did on disk or in the program's model and leaves a picture of the screen
// in the build folder (journey/<edition>/), from which
// tools/screenshots/journey_shots.sh takes the README's pictures.
#include "journey/journeykit.h"

#include "base/cfgprofile.h"
#include "base/treestream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace {

using namespace journey;

// Half a second of a tone, as 16-bit samples at `rate`.
std::vector<int16_t> Tone(uint32_t rate, double hz)
{
    std::vector<int16_t> out(rate / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    return out;
}

// A stereo WAV with 24-bit samples (the two channels differ).
std::vector<uint8_t> Stereo24Wav(uint32_t rate, const std::vector<int16_t>& left)
{
    std::vector<uint8_t> w;
    const uint32_t n = static_cast<uint32_t>(left.size() * 6);
    for (char c : std::string("RIFF"))
        w.push_back(static_cast<uint8_t>(c));
    testutil::PutLe(w, 36 + n, 4);
    for (char c : std::string("WAVEfmt "))
        w.push_back(static_cast<uint8_t>(c));
    testutil::PutLe(w, 16, 4);
    testutil::PutLe(w, 1, 2);
    testutil::PutLe(w, 2, 2);
    testutil::PutLe(w, rate, 4);
    testutil::PutLe(w, rate * 6, 4);
    testutil::PutLe(w, 6, 2);
    testutil::PutLe(w, 24, 2);
    for (char c : std::string("data"))
        w.push_back(static_cast<uint8_t>(c));
    testutil::PutLe(w, n, 4);
    for (int16_t s : left) {
        const int32_t l = static_cast<int32_t>(s) * 256;
        testutil::PutLe(w, static_cast<uint32_t>(l) & 0xFFFFFF, 3);
        testutil::PutLe(w, static_cast<uint32_t>(-l / 2) & 0xFFFFFF, 3);
    }
    return w;
}

// One "section" line of the model: its fields by name.
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> out;
    for (const std::string& f : Split(line, '\t')) {
        const size_t eq = f.find('=');
        if (eq != std::string::npos)
            out[f.substr(0, eq)] = f.substr(eq + 1);
    }
    return out;
}

// The build folder's journey pictures and the hook's command files.
fs::path JourneyFolder(const std::string& edition)
{
    return testutil::AppDir().parent_path() / "journey" / edition;
}

// A strict reading of an HTML report: every element that is not a void one
// is closed in order (only html, head and body may stay open at the end, as
// HTML allows), tags and attributes are well formed, quotes closed and
// character references well formed. Returns the first problem, or an empty
// text.
std::string StrictHtmlProblem(const std::string& html)
{
    static const std::set<std::string> kVoid = {"br", "hr", "img", "meta", "link", "input", "col", "area", "base", "wbr"};
    std::vector<std::string> open;
    size_t i = 0;
    auto line = [&](size_t at) { return std::to_string(1 + std::count(html.begin(), html.begin() + at, '\n')); };
    while (i < html.size()) {
        const char c = html[i];
        if (c == '&') {
            const size_t semi = html.find(';', i);
            if (semi == std::string::npos || semi - i > 10)
                return "a bare & at line " + line(i);
            // A named reference, or a decimal or hexadecimal one.
            const std::string name = html.substr(i + 1, semi - i - 1);
            const bool numeric = name.size() > 1 && name[0] == '#';
            const std::string digits = numeric ? name.substr(name[1] == 'x' || name[1] == 'X' ? 2 : 1) : name;
            bool good = !digits.empty() && (numeric || std::isalpha(static_cast<unsigned char>(name[0])));
            for (char ch : digits)
                good = good && (numeric && digits.size() != name.size() - 1 ? std::isxdigit(static_cast<unsigned char>(ch))
                                : numeric ? std::isdigit(static_cast<unsigned char>(ch))
                                          : std::isalnum(static_cast<unsigned char>(ch)));
            if (!good)
                return "a bad reference &" + name + "; at line " + line(i);
            i = semi + 1;
            continue;
        }
        if (c != '<') {
            if (c == '>')
                return "a stray > at line " + line(i);
            ++i;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            const size_t end = html.find("-->", i);
            if (end == std::string::npos)
                return "an unclosed comment at line " + line(i);
            i = end + 3;
            continue;
        }
        if (html.compare(i, 2, "<!") == 0) {
            const size_t end = html.find('>', i);
            if (end == std::string::npos)
                return "an unclosed declaration";
            i = end + 1;
            continue;
        }
        // A tag: name, attributes with quoted values, end.
        size_t j = i + 1;
        const bool closing = j < html.size() && html[j] == '/';
        if (closing)
            ++j;
        size_t k = j;
        while (k < html.size() && (std::isalnum(static_cast<unsigned char>(html[k]))))
            ++k;
        std::string name = html.substr(j, k - j);
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name.empty())
            return "a stray < at line " + line(i);
        bool selfClosed = false;
        while (true) {
            while (k < html.size() && std::isspace(static_cast<unsigned char>(html[k])))
                ++k;
            if (k >= html.size())
                return "an unclosed tag <" + name + " at line " + line(i);
            if (html[k] == '>')
                break;
            if (html[k] == '/' && k + 1 < html.size() && html[k + 1] == '>') {
                selfClosed = true;
                ++k;
                break;
            }
            if (closing)
                return "attributes in </" + name + "> at line " + line(i);
            size_t a = k;
            while (k < html.size() && (std::isalnum(static_cast<unsigned char>(html[k])) || html[k] == '-' || html[k] == ':'))
                ++k;
            if (a == k)
                return "a bad attribute in <" + name + "> at line " + line(i);
            if (k < html.size() && html[k] == '=') {
                ++k;
                if (k < html.size() && (html[k] == '"' || html[k] == '\'')) {
                    const size_t q = html.find(html[k], k + 1);
                    if (q == std::string::npos)
                        return "an unclosed attribute value in <" + name + "> at line " + line(i);
                    k = q + 1;
                } else {
                    // An unquoted value: no blank, quote, equals sign, angle
                    // bracket or grave accent, and not empty.
                    const size_t v = k;
                    while (k < html.size() && !std::isspace(static_cast<unsigned char>(html[k])) &&
                           std::string("\"'=<>`").find(html[k]) == std::string::npos)
                        ++k;
                    if (v == k || (k < html.size() && std::string("\"'=<`").find(html[k]) != std::string::npos))
                        return "a bad unquoted attribute value in <" + name + "> at line " + line(i);
                }
            }
        }
        i = k + 1;
        if (closing) {
            if (open.empty() || open.back() != name)
                return "</" + name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">") +
                       " at line " + line(k);
            open.pop_back();
        } else if (!selfClosed && !kVoid.count(name)) {
            open.push_back(name);
            // Their text is not markup.
            if (name == "script" || name == "style") {
                const size_t end = html.find("</" + name, i);
                if (end == std::string::npos)
                    return "an unclosed <" + name + ">";
                i = end;
            }
        }
    }
    // HTML lets the document end without closing these.
    while (!open.empty() && (open.back() == "html" || open.back() == "body" || open.back() == "head"))
        open.pop_back();
    if (!open.empty())
        return "<" + open.back() + "> is never closed";
    if (html.find("<html") == std::string::npos && html.find("<HTML") == std::string::npos)
        return "no <html> element";
    return "";
}

// The 16-bit sum of a file's bytes, as the window shows it.
std::string Checksum(const fs::path& file)
{
    unsigned sum = 0;
    for (uint8_t b : testutil::ReadBytes(file))
        sum = (sum + b) & 0xFFFF;
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum);
    return text;
}

// The first node below `node` (itself included) named `name`, holding the
// text `text` when one is given; null when there is none.
TTreeStream* FindNode(TTreeStream* node, const std::string& name, const std::string& text = std::string())
{
    const auto* value = std::get_if<AnsiString>(&node->GetValue());
    if (node->GetName() == name && (text.empty() || (value && *value == text)))
        return node;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (TTreeStream* found = FindNode(node->GetChild(i), name, text))
            return found;
    return nullptr;
}

// A copy of a saved project with one value changed, as another edition or
// another program may have written it.
void CopyProjectChanging(const fs::path& from, const fs::path& to, const std::string& name, const std::string& oldText,
                         const std::string& newText)
{
    TTreeStream root;
    ASSERT_TRUE(root.LoadFromFile(from.string())) << from;
    TTreeStream* node = FindNode(&root, name, oldText);
    ASSERT_NE(node, nullptr) << "no " << name << " " << oldText << " in " << from;
    node->GetParent()->SetString(name, newText);
    ASSERT_TRUE(root.SaveToFile(to.string())) << root.LastError;
}

// The integer options of a saved project, by key.
std::map<std::string, int> SavedOptions(const fs::path& file)
{
    std::map<std::string, int> out;
    TTreeStream root;
    if (!root.LoadFromFile(file.string()))
        return out;
    TTreeStream* options = FindNode(&root, "Options");
    if (!options)
        return out;
    for (const char* key : {"Vol.Levels", "Vol.Default", "Vol.Warp", "POP", "POP.Loop", "DebounceTime"})
        out[key] = options->GetInt(key, -1);
    return out;
}

struct TEdition {
    const char* program;
    const char* profile;
    bool brisk;
};

void PrintTo(const TEdition& e, std::ostream* out)
{
    *out << e.program;
}

class Journey : public ::testing::TestWithParam<TEdition> {
public:
    void SetUp() override
    {
        const TEdition& e = GetParam();
        // Each road its own folder: roads of one edition run side by side.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        commands_ = JourneyFolder(std::string(e.program) + (StartsWith(test, "FromTheKeyboardAlone") ? "-keys" : ""));
        std::error_code ec;
        fs::remove_all(commands_, ec);
        fs::create_directories(commands_);
        // The program takes commands only from a folder nobody else may write.
        fs::permissions(commands_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        std::string why;
        ASSERT_TRUE(xvfb_.Start(commands_ / "Xvfb.log", why)) << why;
        program_ = std::make_unique<TProgram>(work_.path(), commands_, e.program);
        program_->LayOut();
        played_ = work_ / "played.raw";
        project_ = work_ / "projects" / "door.kl63";
        writerFlash_ = work_ / "writer0.flash";
        handOffArgs_ = work_ / "handoff.args";
        devices_ = work_ / "writers.txt";
        testutil::WriteText(devices_, "corvex_v2_0001 | Corvex Device | FR6.0 v3.2 | 0x13 | 0x13 | " +
                                          writerFlash_.string() + "\n");
        StartProgram();
    }

    // Starts (or starts again) the program with the test's sound device,
    // writer list and hand-off record.
    void StartProgram()
    {
        // The sound device: ALSA's tee into a file, which the test reads.
        const std::string sound = "KL63_WAVEOUT_DEVICE=tee:SLAVE=null,FILE='" + played_.string() + "'";
        ASSERT_TRUE(program_->Start(xvfb_.Display(), {sound, "KL63_SIUSB_DEVICES=" + devices_.string(),
                                                      "KL63_CORVEXWRITER_ARGS_FILE=" + handOffArgs_.string()}))
            << "the program could not be started";
        ASSERT_TRUE(P().WaitUntil([&] { return P().Property("@main", "visible") == "1"; }))
            << "the main window did not show\n"
            << P().Diagnosis();
    }

    void TearDown() override
    {
        if (program_)
            program_->Kill();
    }

    TProgram& P() { return *program_; }

    // Runs one command and insists that the hook carried it out. A refused
    // command ends the journey there: every later step would only wait for
    // what it could not do.
    TReply Do(const std::vector<std::string>& fields)
    {
        TReply r = P().Ask(fields);
        if (!r.ok) {
            ADD_FAILURE() << fields.front() << ": " << r.Text() << P().Diagnosis();
            throw std::runtime_error("the journey stopped at a refused command");
        }
        return r;
    }

    // The model as the program holds it, one "kind<TAB>..." line each.
    std::vector<std::string> Model(const std::string& kind)
    {
        std::vector<std::string> out;
        for (const std::string& l : Do({"model"}).lines)
            if (StartsWith(l, kind + "\t"))
                out.push_back(l.substr(kind.size() + 1));
        return out;
    }

    std::string ModelValue(const std::string& kind)
    {
        const std::vector<std::string> v = Model(kind);
        return v.empty() ? std::string() : v.front();
    }

    void Shot(const std::string& name) { Do({"shot", name + ".png"}); }

    // The window shows, empty, as the program starts.
    void StepStart()
    {
        EXPECT_TRUE(Model("section").empty());
        EXPECT_EQ(P().Property("VtSection", "visible"), "1");
        EXPECT_EQ(P().Property("cbBody", "visible"), "1");
        EXPECT_EQ(P().Property("@main", "class"), "TMainForm");
        Shot("01-start");
        EXPECT_TRUE(fs::exists(commands_ / "01-start.png"));
    }

    // A new project: the chip body, the play mode and, in Key mode, the key
    // pattern, each chosen from its list.
    void StepModeAndBody()
    {
        const TEdition& e = GetParam();
        const std::string body = e.brisk ? "kL63M1 - 8 Pin + 16M Flash" : "kL63M1 - 8 Pin";
        Do({"combo", "cbBody", body});
        Do({"combo", "cbMode", e.brisk ? "Direct TG Mode" : "Key Mode"});
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(ModelValue("part"), "Q7TR41K");
        EXPECT_EQ(ModelValue("io"), "4");
        EXPECT_EQ(ModelValue("flash"), e.brisk ? "16" : "0");
        EXPECT_EQ(Trim(P().Property("cbBody", "text")), body);
        if (e.brisk) {
            EXPECT_EQ(ModelValue("playmode"), "6");
            // SBT: power-on and one trigger for each of the four IO pins.
            EXPECT_EQ(Model("trigger").size(), 5u);
            EXPECT_EQ(P().Property("cbKeyPattern", "visible"), "0");
        } else {
            EXPECT_EQ(ModelValue("playmode"), "0");
            const std::vector<std::string> items = Split(P().Property("cbKeyPattern", "items"), '|');
            ASSERT_GE(items.size(), 2u) << "key patterns: " << P().Property("cbKeyPattern", "items");
            // The pattern with the most keys; the key trigger gets one group per key.
            Do({"combo", "cbKeyPattern", Trim(items.back())});
            EXPECT_EQ(P().Property("cbKeyPattern", "text"), items.back());
            const std::vector<std::string> triggers = Model("trigger");
            ASSERT_GE(triggers.size(), 2u);
            EXPECT_NE(triggers[1].find("groups=15"), std::string::npos) << triggers[1];
        }
        Shot("02-mode");
    }

    // True once a window of class `cls` is the modal one.
    bool WaitModal(const std::string& cls)
    {
        return P().WaitUntil([&] {
            for (const std::string& l : P().Ask({"windows"}).lines)
                if (StartsWith(l, "modal\t" + cls + "\t"))
                    return true;
            return false;
        });
    }

    // True once the file dialog's list shows every one of names.
    bool DialogLists(const std::vector<std::string>& names)
    {
        return P().WaitUntil([&] {
            const std::vector<std::string> rows = P().Ask({"tree", "@modal/listView"}).lines;
            for (const std::string& name : names) {
                bool found = false;
                for (const std::string& row : rows)
                    found = found || row.find(name) != std::string::npos;
                if (!found)
                    return false;
            }
            return true;
        });
    }

    // The model's section whose source (or, for a silence, whose length)
    // matches; empty fields when there is none.
    std::map<std::string, std::string> Section(const std::string& source, int* index = nullptr)
    {
        for (const std::string& line : Model("section")) {
            std::map<std::string, std::string> f = Fields(line);
            const bool match = source.empty() ? f["codec"] == "Mute"
                                              : fs::path(f["source"]).filename() == source;
            if (match) {
                if (index)
                    *index = std::stoi(Split(line, '\t').front());
                return f;
            }
        }
        return {};
    }

    // The rows a list shows.
    std::vector<std::string> ListRows(const std::string& list)
    {
        std::vector<std::string> rows;
        for (const std::string& l : P().Ask({"tree", list}).lines)
            if (!l.empty())
                rows.push_back(l);
        return rows;
    }

    // The list row that shows `name` in its first column, or -1.
    int Row(const std::string& list, const std::string& name)
    {
        const std::vector<std::string> rows = P().Ask({"tree", list}).lines;
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string first = Split(rows[i], '\t').front();
            if (!first.empty() && first[0] == '*')
                first.erase(0, 1);
            if (Trim(first) == name)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Picks `item` in the in-place editor of a section's cell.
    void EditCell(const std::string& name, int column, const std::string& item)
    {
        const int row = Row("VtSection", name);
        ASSERT_GE(row, 0) << name << " is not listed:\n" << P().Ask({"tree", "VtSection"}).Text();
        Do({"clickitem", "VtSection", std::to_string(row), std::to_string(column)});
        ASSERT_TRUE(P().WaitUntil([&] { return P().Property("cbType", "visible") == "1"; }))
            << "no editor on the cell\n" << P().Diagnosis();
        Do({"combo", "cbType", item});
    }

    // The sound clips: three WAV files through the open dialog (one that must
    // be resampled, one at a rate of the chip's table, one stereo 24-bit), a
    // silence, a codec and a play rate chosen in the list's cells, and one
    // section played through the test's sound device.
    void StepSections()
    {
        const TEdition& e = GetParam();
        const fs::path wavs = work_ / "wavs";
        fs::create_directories(wavs);
        testutil::WriteBytes(wavs / "hello44k.wav", testutil::MonoWav(44100, Tone(44100, 440)));
        testutil::WriteBytes(wavs / "beep9375.wav", testutil::MonoWav(9375, Tone(9375, 880)));
        testutil::WriteBytes(wavs / "stereo24.wav", Stereo24Wav(16000, Tone(16000, 660)));

        const int add = P().Send({"click", e.brisk ? "btnAddWave2" : "btnAddWave"});
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no open dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        Do({"key", "@modal/fileNameEdit", "Ctrl+A"});
        Do({"type", "@modal/fileNameEdit", wavs.string() + "/"});
        Do({"key", "@modal/fileNameEdit", "Return"});
        // The dialog lists a folder as it reads it: names typed before the
        // list holds them meet a completer that is still changing.
        ASSERT_TRUE(DialogLists({"hello44k.wav", "beep9375.wav", "stereo24.wav"})) << P().Diagnosis();
        Do({"type", "@modal/fileNameEdit", "\"hello44k.wav\" \"beep9375.wav\" \"stereo24.wav\""});
        Shot("03-addwave");
        Do({"key", "@modal/fileNameEdit", "Return"});
        const TReply added = P().Await(add);
        ASSERT_TRUE(added.ok) << added.Text() << P().Diagnosis();

        ASSERT_EQ(Model("section").size(), 3u) << P().Diagnosis();
        // Each at the table rate nearest its own, in the default codec.
        EXPECT_EQ(Section("hello44k.wav")["rate"], "23438");
        EXPECT_EQ(Section("beep9375.wav")["rate"], "9375");
        EXPECT_EQ(Section("stereo24.wav")["rate"], "15625");
        for (const char* name : {"hello44k.wav", "beep9375.wav", "stereo24.wav"}) {
            EXPECT_EQ(Section(name)["codec"], "AD5") << name;
            EXPECT_NE(Section(name)["size"], "0") << name;
        }
        // The resampler made its work file beside the program.
        bool resampled = false;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(P().AppDir() / "TEMP", ec))
            resampled = resampled || f.path().filename().string().find("hello44k") != std::string::npos;
        EXPECT_TRUE(resampled) << "no resampled work file in TEMP";

        // A silence.
        if (e.brisk) {
            const int mute = P().Send({"click", "btnAddMute"});
            ASSERT_TRUE(WaitModal("TAddMuteStepForm")) << P().Diagnosis();
            Do({"combo", "@modal/cbScope", "1 sec"});
            Do({"key", "@modal/TrackBar", "End"});
            Do({"click", "@modal/btnOK"});
            ASSERT_TRUE(P().Await(mute).ok);
        } else {
            Do({"click", "btnAddSilence"});
            ASSERT_TRUE(P().WaitUntil([&] { return P().Property("edMS", "visible") == "1"; })) << P().Diagnosis();
            Do({"key", "edMS", "Ctrl+A"});
            Do({"type", "edMS", "500"});
            Do({"click", "Panel_Silence/btnOK"});
        }
        const std::string muteMs = e.brisk ? "1000" : "500";
        ASSERT_TRUE(P().WaitUntil([&] { return Section("")["mute"] == muteMs; }))
            << "no silence of " << muteMs << " ms\n" << P().Diagnosis();

        // Codec and play rate in the list's cells.
        EditCell("beep9375.wav", 4, "AD6");
        EXPECT_TRUE(P().WaitUntil([&] { return Section("beep9375.wav")["codec"] == "AD6"; }))
            << Section("beep9375.wav")["codec"];
        EditCell("stereo24.wav", 3, "11719");
        EXPECT_TRUE(P().WaitUntil([&] { return Section("stereo24.wav")["rate"] == "11719"; }))
            << Section("stereo24.wav")["rate"];
        if (e.brisk) {
            // The flash body's external flash takes one clip.
            EditCell("stereo24.wav", 6, "Flash");
            EXPECT_TRUE(P().WaitUntil([&] { return Section("stereo24.wav")["location"] == "1"; }))
                << Section("stereo24.wav")["location"];
        }
        Shot("04-sections");

        // One section played: its samples reach the sound device.
        const int row = Row("VtSection", "beep9375.wav");
        ASSERT_GE(row, 0);
        if (e.brisk) {
            Do({"clickitem", "VtSection", std::to_string(row), "0"});
            Do({"click", "btnSectPlay"});
        } else {
            const int menu = P().Send({"context", "VtSection", std::to_string(row), "0"});
            Do({"popupitem", "Play"});
            ASSERT_TRUE(P().Await(menu).ok);
        }
        // 0.5 s at 9375 Hz, 16-bit mono.
        EXPECT_TRUE(P().WaitUntil([&] {
            std::error_code err;
            return fs::file_size(played_, err) >= 9000u && !err;
        })) << "the section's samples did not reach the sound device\n"
            << P().Diagnosis();
    }


    // Modify Path to a file the section cannot take, an empty WAV: the
    // refusal shows, and the list's row and the model's section stay as they
    // were (the build still takes the old file).
    void StepRefusedReplace()
    {
        const TEdition& e = GetParam();
        const fs::path empty = work_ / "wavs" / "empty.wav";
        testutil::WriteBytes(empty, testutil::MonoWav(9375, {}));
        const std::string name = "beep9375.wav";
        const int row = Row("VtSection", name);
        ASSERT_GE(row, 0) << P().Ask({"tree", "VtSection"}).Text();
        Do({"clickitem", "VtSection", std::to_string(row), "0"});
        // The rows' texts; which rows are selected is the list's own affair
        // (a refresh selects the section last edited in a cell as well).
        const auto texts = [&] {
            std::vector<std::string> out = ListRows("VtSection");
            for (std::string& r : out)
                if (StartsWith(r, "*"))
                    r.erase(0, 1);
            return out;
        };
        const std::vector<std::string> rows = texts();
        const std::map<std::string, std::string> before = Section(name);
        ASSERT_NE(before.count("size"), 0u) << P().Diagnosis();
        ASSERT_NE(before.at("size"), "0");

        int menu = 0;
        int replace = 0;
        if (e.brisk) {
            replace = P().Send({"click", "btnReplaceVoice"});
        } else {
            menu = P().Send({"context", "VtSection", std::to_string(row), "0"});
            replace = P().Send({"popupitem", "Modify Path"});
        }
        ASSERT_TRUE(WaitModal("TChangeSectForm")) << "no replace dialog\n" << P().Diagnosis();
        Do({"type", "@modal/edNew", empty.string()});
        Do({"click", "@modal/btnOK"});
        const std::string box = WaitBox();
        EXPECT_EQ(box.rfind("empty.wav : ", 0), 0u) << box << "\n" << P().Diagnosis();
        Shot("04b-refused-replace");
        Do({"button", "@modal", "OK"});
        ASSERT_TRUE(P().Await(replace).ok);
        if (menu) {
            ASSERT_TRUE(P().Await(menu).ok);
        }

        EXPECT_EQ(texts(), rows);
        EXPECT_EQ(Section(name), before);
    }

    // The text of the message box that shows, waiting for it; empty when
    // none came.
    std::string WaitBox()
    {
        std::string text;
        P().WaitUntil([&] {
            for (const std::string& l : P().Ask({"windows"}).lines)
                if (StartsWith(l, "message\t")) {
                    text = l.substr(8);
                    return true;
                }
            return false;
        });
        return text;
    }

    // Answers the save dialog with `file`, and its question whether to
    // replace a file that exists with yes.
    void SaveAs(const fs::path& file)
    {
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no save dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        Do({"key", "@modal/fileNameEdit", "Ctrl+A"});
        Do({"type", "@modal/fileNameEdit", file.string()});
        const bool replacing = fs::exists(file);
        Do({"key", "@modal/fileNameEdit", "Return"});
        if (!replacing)
            return;
        // The dialog asks before it replaces the file.
        std::string modal;
        ASSERT_TRUE(P().WaitUntil([&] {
            modal.clear();
            for (const std::string& l : P().Ask({"windows"}).lines)
                if (StartsWith(l, "modal\t"))
                    modal = Split(l, '\t')[1];
            return modal != "QFileDialog";
        })) << P().Diagnosis();
        if (modal == "QMessageBox")
            Do({"button", "@modal", "Yes"});
    }

    // The play logic: groups and their steps, added by double clicks on the
    // sections, a group option set in the group list, and the project
    // options in their popups.
    void StepGroupsAndOptions()
    {
        const TEdition& e = GetParam();
        const std::string trigger = e.brisk ? "P01" : "SKey";
        int t = -1;
        const std::vector<std::string> triggers = Model("trigger");
        for (size_t i = 0; i < triggers.size(); ++i)
            if (Split(triggers[i], '\t').size() > 1 && Split(triggers[i], '\t')[1] == trigger)
                t = static_cast<int>(i);
        ASSERT_GE(t, 0) << "no trigger " << trigger;
        auto groups = [&] { return Fields(Model("trigger")[t])["groups"]; };
        if (e.brisk) {
            // SBT: the pin row of the IO grid chooses the trigger; the
            // toolbar adds its groups.
            const int before = std::stoi(groups());
            Do({"clickitem", "IoCfgFrame/Grid", "1", "0"});
            Do({"click", "btnGroupAdd"});
            Do({"click", "btnGroupAdd"});
            ASSERT_TRUE(P().WaitUntil([&] { return groups() == std::to_string(before + 2); }))
                << Model("trigger")[t] << "\n" << P().Diagnosis();
        }

        const std::string first = e.brisk ? "Group 1" : "S-Key 1";
        const int groupRow = Row("VtGroup", first);
        ASSERT_GE(groupRow, 0) << P().Ask({"tree", "VtGroup"}).Text();
        Do({"clickitem", "VtGroup", std::to_string(groupRow), "0"});
        for (const char* name : {"beep9375.wav", "hello44k.wav", "Silence : 500 ms"}) {
            const std::string section = (std::string(name) == "Silence : 500 ms" && e.brisk) ? "Silence : 1.000 sec" : name;
            const int row = Row("VtSection", section);
            ASSERT_GE(row, 0) << section << "\n" << P().Ask({"tree", "VtSection"}).Text();
            Do({"dblclickitem", "VtSection", std::to_string(row), "0"});
        }
        const std::string group = std::to_string(t) + ".0";
        auto groupLine = [&] {
            for (const std::string& l : Model("group"))
                if (StartsWith(l, group + "\t"))
                    return l;
            return std::string();
        };
        ASSERT_TRUE(P().WaitUntil([&] { return Fields(groupLine())["steps"] == "3"; }))
            << groupLine() << "\n" << P().Diagnosis();
        EXPECT_EQ(P().Ask({"tree", "VtStep"}).lines.size(), 3u);

        // The customer edition has no step toolbar: a step is previewed
        // from its popup, and its samples reach the sound device.
        if (!e.brisk) {
            // The sound device writes its file anew for each output.
            std::error_code err;
            fs::remove(played_, err);
            const int menu = P().Send({"context", "VtStep", "0", "0"});
            Do({"popupitem", "Play Step"});
            ASSERT_TRUE(P().Await(menu).ok);
            // The first step: 0.5 s at 9375 Hz, 16-bit mono.
            EXPECT_TRUE(P().WaitUntil([&] {
                std::error_code e2;
                return fs::file_size(played_, e2) >= 9000u && !e2;
            })) << "the step's samples did not reach the sound device\n"
                << P().Diagnosis();
        }

        // A group option.
        if (e.brisk) {
            // SBT: a double click on the loop column repeats the group.
            Do({"dblclickitem", "VtGroup", std::to_string(Row("VtGroup", first)), "4"});
            EXPECT_TRUE(P().WaitUntil([&] { return Fields(groupLine())["repeat"] == "1"; })) << groupLine();
        } else {
            Do({"clickitem", "VtGroup", std::to_string(groupRow), "1"});
            ASSERT_TRUE(P().WaitUntil([&] { return P().Property("cbEUR", "visible") == "1"; })) << P().Diagnosis();
            Do({"combo", "cbEUR", "level"});
            EXPECT_TRUE(P().WaitUntil([&] { return Fields(groupLine())["edge"] == "0"; })) << groupLine();
        }
        Shot("05-groups");

        // Project options: power-on play (with its loop in the customer
        // edition) and the debounce time.
        if (e.brisk) {
            Do({"click", "btnOptions"});
            ASSERT_TRUE(P().WaitUntil([&] { return P().Property("OptionFrame", "visible") == "1"; })) << P().Diagnosis();
            Do({"click", "OptionFrame/cxPowerOnPlay"});
            Do({"key", "OptionFrame/spinDebounce", "Ctrl+A"});
            Do({"type", "OptionFrame/spinDebounce", "30"});
            Shot("06-options");
            Do({"click", "OptionFrame/btnCloseOptionFrm"});
        } else {
            Do({"key", "spinDebounce", "Ctrl+A"});
            Do({"type", "spinDebounce", "30"});
            const int config = P().Send({"click", "btnConfig"});
            ASSERT_TRUE(WaitModal("TCfgForm")) << P().Diagnosis();
            Do({"click", "CfgForm/cxPowerOnPlay"});
            ASSERT_TRUE(P().WaitUntil([&] { return P().Property("PowerOnForm", "visible") == "1"; })) << P().Diagnosis();
            Do({"click", "PowerOnForm/cxLoop"});
            Shot("06-options");
            Do({"click", "PowerOnForm/btnClose"});
            Do({"click", "CfgForm/btnClose"});
            ASSERT_TRUE(P().Await(config).ok);
        }
        ASSERT_TRUE(P().WaitUntil([&] {
            std::map<std::string, std::string> o = Fields(ModelValue("options"));
            return o["pop"] == "1" && (e.brisk || o["poploop"] == "1");
        })) << ModelValue("options") << "\n" << P().Diagnosis();
        // Power-on play gives the power-on trigger its group 0.
        bool powerOnGroup = false;
        for (const std::string& l : Model("group"))
            powerOnGroup = powerOnGroup || (StartsWith(l, "0.") && Fields(l)["number"] == "0");
        EXPECT_TRUE(powerOnGroup) << "no power-on group";
        EXPECT_GE(Row("VtGroup", "PowerOn"), 0) << P().Ask({"tree", "VtGroup"}).Text();
    }

    // The window at its least size and at its design size: pictures for
    // people to look at (the layout test checks the geometry).
    void StepSizes()
    {
        struct Size {
            const char* shot;
            int width, height;
        };
        for (const Size& s : {Size{"11-minimum", 0, 0}, Size{"12-default", 1025, 677}}) {
            const TReply r = Do({"resize", "@main", std::to_string(s.width), std::to_string(s.height)});
            ASSERT_FALSE(r.lines.empty());
            Shot(s.shot);
            EXPECT_TRUE(fs::exists(commands_ / (std::string(s.shot) + ".png")));
        }
    }

    // The build: saved under a name of the user's choice, the toolchain run
    // under the wait dialog, the results beside the project.
    // The build command of the edition, saving under `file`, until its
    // success box is closed; `shot` names the picture of that box.
    void BuildAs(const fs::path& file, const std::string& shot)
    {
        fs::create_directories(file.parent_path());
        const int build = GetParam().brisk ? P().Send({"menu", "Project", "Build"}) : P().Send({"click", "btnCompiler"});
        SaveAs(file);
        if (HasFatalFailure())
            return;
        const std::string box = WaitBox();
        Shot(shot);
        ASSERT_NE(box.find("has been saved !"), std::string::npos) << box << "\n" << P().Diagnosis();
        Do({"button", "@modal", "OK"});
        ASSERT_TRUE(P().Await(build).ok);
    }

    void StepBuild()
    {
        const TEdition& e = GetParam();
        BuildAs(project_, "07-built");
        if (HasFatalFailure())
            return;

        const fs::path rom = fs::path(project_).replace_extension(".rom");
        const fs::path report = fs::path(project_).replace_extension(".htm");
        const fs::path flash = fs::path(project_).replace_extension(".flash");
        ASSERT_TRUE(fs::exists(project_));
        ASSERT_TRUE(fs::exists(rom));
        const std::vector<uint8_t> image = testutil::ReadBytes(rom);
        ASSERT_GT(image.size(), 0x20u);
        EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "QXRM");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 8)), "Q7TR41K");
        // A voice for each clip in the chip's memory; the silence is the
        // program's own pause, and the Brisk journey put one clip in flash.
        EXPECT_EQ(image[6] | image[7] << 8, e.brisk ? 2 : 3) << "voices in the image";
        // The first voice is the first clip in the chip's memory, whole: its
        // voice file's 10-byte header and the body the section's size counts.
        for (const std::string& line : Model("section")) {
            std::map<std::string, std::string> f = Fields(line);
            if (f["codec"] == "Mute" || f["location"] == "1")
                continue;
            const uint32_t length = image[0x24] | image[0x25] << 8 | image[0x26] << 16 | uint32_t(image[0x27]) << 24;
            EXPECT_EQ(length, std::stoul(f["size"]) + 10) << "the ROM's first voice is not " << f["source"] << " whole";
            break;
        }
        EXPECT_EQ(P().Property("edChkSum", "text"), "ChkSum : " + Checksum(rom));
        EXPECT_EQ(std::stoi(ModelValue("checksum")), std::stoi(Checksum(rom), nullptr, 16));
        ASSERT_TRUE(fs::exists(report));
        // Kept beside the pictures for people to look at.
        fs::copy_file(report, commands_ / "door.htm", fs::copy_options::overwrite_existing);
        EXPECT_EQ(StrictHtmlProblem(testutil::ReadText(report)), "");
        // The build took the options shown in the window.
        EXPECT_EQ(Fields(ModelValue("options"))["debounce"], "30") << ModelValue("options");
        EXPECT_EQ(fs::exists(flash), e.brisk);
        if (e.brisk) {
            // The flash image holds the clip placed there.
            const std::string image = testutil::ReadText(flash);
            EXPECT_EQ(image.substr(0, 4), "QXDL");
            EXPECT_GT(image.size(), 3000u);
        }
    }

    // The writer page: the simulated writer found, the ROM downloaded into
    // it.
    void StepWriter()
    {
        const fs::path rom = fs::path(project_).replace_extension(".rom");
        Do({"tab", "PageControl", "Writer"});
        ASSERT_TRUE(P().WaitUntil([&] { return P().Property("btnDownload", "enabled") == "1"; }))
            << "no writer found or no ROM\n" << P().Property("edRomPath", "text") << "\n" << P().Diagnosis();
        EXPECT_EQ(P().Property("edRomPath", "text"), rom.string());
        EXPECT_EQ(P().Property("txChkSum", "text"), Checksum(rom));
        Shot("08-writer");
        const int download = P().Send({"click", "btnDownload"});
        const std::string box = WaitBox();
        Shot("09-downloaded");
        ASSERT_NE(box.find("download completed"), std::string::npos) << box << "\n" << P().Diagnosis();
        Do({"button", "@modal", "OK"});
        ASSERT_TRUE(P().Await(download).ok);
        const std::vector<uint8_t> image = testutil::ReadBytes(rom);
        const std::vector<uint8_t> written = testutil::ReadBytes(writerFlash_);
        ASSERT_GE(written.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin())) << "the writer's flash does not hold the ROM";
        Do({"tab", "PageControl", "Compiler"});
    }

    // Brisk: the ROM and flash images handed to the writer program.
    void StepHandOff()
    {
        Do({"menu", "Tools", "OTP Writer"});
        ASSERT_TRUE(P().WaitUntil([&] { return fs::exists(handOffArgs_) && fs::file_size(handOffArgs_) > 0; }, kStepLimit))
            << "the writer program was not started\n" << P().Diagnosis();
        const std::string args = testutil::ReadText(handOffArgs_);
        const fs::path rom = fs::path(project_).replace_extension(".rom");
        const fs::path flash = fs::path(project_).replace_extension(".flash");
        for (const std::string& expected : {std::string("/mode:advanced"), std::string("/target:Q7TR41F"),
                                            "/rom:" + rom.string(), "/flash:" + flash.string(), std::string("/eraseflash")})
            EXPECT_NE(args.find(expected), std::string::npos) << expected << " not in:\n" << args;
    }


    // Brisk: the project saved from the toolbar under a name of the user's
    // choice.
    void StepSave()
    {
        fs::create_directories(project_.parent_path());
        const int save = P().Send({"click", "btnSavePrj"});
        SaveAs(project_);
        if (HasFatalFailure())
            return;
        const std::string box = WaitBox();
        ASSERT_NE(box.find("has been saved !"), std::string::npos) << box << "\n" << P().Diagnosis();
        Do({"button", "@modal", "OK"});
        ASSERT_TRUE(P().Await(save).ok);
        ASSERT_TRUE(fs::exists(project_));
    }

    // What a reopened project must show again: the model without the
    // checksum (a fresh start shows the ROM's checksum only once it is read).
    std::vector<std::string> Snapshot()
    {
        std::vector<std::string> out;
        for (const std::string& l : Do({"model"}).lines)
            if (!StartsWith(l, "checksum\t"))
                out.push_back(l);
        return out;
    }

    // The program closed and started again; the project opened from the
    // recent-files menu (Brisk) or the open command (customer) shows the
    // same project in the model and the window.
    void StepReopen()
    {
        const TEdition& e = GetParam();
        const std::vector<std::string> before = Snapshot();
        const std::string body = P().Property("cbBody", "text");
        const std::string mode = P().Property("cbMode", "text");
        const size_t sections = P().Ask({"tree", "VtSection"}).lines.size();
        StepClose();
        if (HasFatalFailure())
            return;
        StartProgram();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(Model("section").empty());
        if (e.brisk) {
            Do({"menu", "Project", "Reopen ...", "1 " + project_.string()});
        } else {
            const int open = P().Send({"click", "btnLoadJt4"});
            ASSERT_TRUE(WaitModal("QFileDialog")) << "no open dialog\n" << P().Diagnosis();
            ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
            Do({"key", "@modal/fileNameEdit", "Ctrl+A"});
            Do({"type", "@modal/fileNameEdit", project_.string()});
            Do({"key", "@modal/fileNameEdit", "Return"});
            ASSERT_TRUE(P().AwaitUnlessBox(open).ok) << P().Diagnosis();
        }
        ASSERT_TRUE(P().WaitUntil([&] { return ModelValue("file") == project_.string(); }))
            << "the project was not opened\n" << P().Diagnosis();
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(P().Property("cbBody", "text"), body);
        EXPECT_EQ(P().Property("cbMode", "text"), mode);
        EXPECT_EQ(P().Ask({"tree", "VtSection"}).lines.size(), sections);
        EXPECT_NE(P().Property("@main", "text").find(project_.string()), std::string::npos)
            << P().Property("@main", "text");
        Shot("10-reopened");
    }

    // Brisk: the body the list shows at start is the one a build makes, in
    // the ROM's part number and in the report.
    // (A build needs one step: a clip, a group of the first pin, the step.)
    void StepStartBody()
    {
        EXPECT_EQ(Trim(P().Property("cbBody", "text")), "kL63MH - 8 Pin");
        EXPECT_EQ(ModelValue("part"), "Q7TR4HK");
        const fs::path wav = work_ / "start" / "chime.wav";
        fs::create_directories(wav.parent_path());
        testutil::WriteBytes(wav, testutil::MonoWav(9375, Tone(9375, 660)));
        const int add = P().Send({"click", "btnAddWave2"});
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no open dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        Do({"key", "@modal/fileNameEdit", "Ctrl+A"});
        Do({"type", "@modal/fileNameEdit", wav.string()});
        Do({"key", "@modal/fileNameEdit", "Return"});
        ASSERT_TRUE(P().Await(add).ok) << P().Diagnosis();
        Do({"clickitem", "IoCfgFrame/Grid", "1", "0"});
        Do({"click", "btnGroupAdd"});
        const int groupRow = Row("VtGroup", "Group 1");
        ASSERT_GE(groupRow, 0) << P().Ask({"tree", "VtGroup"}).Text();
        Do({"clickitem", "VtGroup", std::to_string(groupRow), "0"});
        Do({"dblclickitem", "VtSection", std::to_string(Row("VtSection", "chime.wav")), "0"});
        ASSERT_TRUE(P().WaitUntil([&] { return Model("step").size() == 1u; })) << P().Diagnosis();

        const fs::path start = work_ / "start" / "start.kl63";
        BuildAs(start, "02-start-built");
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> image = testutil::ReadBytes(fs::path(start).replace_extension(".rom"));
        ASSERT_GT(image.size(), 0x20u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 8)), "Q7TR4HK");
        const std::string report = testutil::ReadText(fs::path(start).replace_extension(".htm"));
        EXPECT_NE(report.find("kL63MH - 8 Pin"), std::string::npos) << "the report names another body";

        // The road goes on in a new window.
        StepClose();
        if (HasFatalFailure())
            return;
        StartProgram();
    }

    // A project this edition cannot show, opened over one with steps: the
    // error is shown and the window is an empty project that the model
    // agrees with; the user then makes a project in it and builds it, with
    // the customer edition's options set in its popups.
    void StepFailedOpen()
    {
        const TEdition& e = GetParam();
        // The customer's project on a body its list lacks; the Brisk one in
        // the Key mode its list lacks.
        const fs::path foreign = work_ / "projects" / "foreign.kl63";
        if (e.brisk)
            CopyProjectChanging(project_, foreign, "Name", "Direct TG Mode", "Key");
        else
            CopyProjectChanging(project_, foreign, "Body", "Q7TR41K", "Q7TR4HK");
        if (HasFatalFailure())
            return;
        // A step of the open project is selected.
        if (e.brisk)
            Do({"clickitem", "IoCfgFrame/Grid", "1", "0"});
        const int withSteps = Row("VtGroup", e.brisk ? "Group 1" : "S-Key 1");
        ASSERT_GE(withSteps, 0) << P().Ask({"tree", "VtGroup"}).Text();
        Do({"clickitem", "VtGroup", std::to_string(withSteps), "0"});
        ASSERT_FALSE(ListRows("VtStep").empty());
        Do({"clickitem", "VtStep", "0", "0"});

        const int open = e.brisk ? P().Send({"click", "btnOpen"}) : P().Send({"click", "btnLoadJt4"});
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no open dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        Do({"key", "@modal/fileNameEdit", "Ctrl+A"});
        Do({"type", "@modal/fileNameEdit", foreign.string()});
        Do({"key", "@modal/fileNameEdit", "Return"});
        // The load's error list, or the box of a project it read but this
        // window cannot show.
        std::string modal;
        ASSERT_TRUE(P().WaitUntil([&] {
            for (const std::string& l : P().Ask({"windows"}).lines)
                if (StartsWith(l, "modal\t"))
                    modal = Split(l, '\t')[1];
            return modal == "QMessageBox" || modal == "TErrorForm";
        })) << P().Diagnosis();
        Shot("11-failed-open");
        Do({"button", "@modal", modal == "QMessageBox" ? "OK" : "Close"});
        ASSERT_TRUE(P().Await(open).ok);

        // Nothing of either project is left, in the model or on screen.
        EXPECT_TRUE(Model("section").empty());
        EXPECT_TRUE(Model("step").empty());
        EXPECT_TRUE(ListRows("VtSection").empty()) << P().Ask({"tree", "VtSection"}).Text();
        EXPECT_TRUE(ListRows("VtStep").empty()) << P().Ask({"tree", "VtStep"}).Text();
        EXPECT_EQ(P().Property("@main", "text").find(" >> "), std::string::npos) << P().Property("@main", "text");
        EXPECT_EQ(Trim(P().Property(e.brisk ? "StatusPanel0" : "edChkSum", "text")), "ChkSum :");
        const std::string body = Trim(P().Property("cbBody", "text"));
        EXPECT_EQ(ModelValue("part"), body.find("kL63M1") == 0 ? "Q7TR41K" : "?") << body;

        // The user makes a project in the window: a mode with volume
        // control, one clip, one step.
        if (!e.brisk)
            Do({"combo", "cbMode", "Matrix Mode"});
        const int add = P().Send({"click", e.brisk ? "btnAddWave2" : "btnAddWave"});
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no open dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        Do({"key", "@modal/fileNameEdit", "Ctrl+A"});
        Do({"type", "@modal/fileNameEdit", (work_ / "wavs" / "beep9375.wav").string()});
        Do({"key", "@modal/fileNameEdit", "Return"});
        ASSERT_TRUE(P().Await(add).ok) << P().Diagnosis();
        ASSERT_EQ(Model("section").size(), 1u) << P().Diagnosis();
        if (e.brisk) {
            Do({"clickitem", "IoCfgFrame/Grid", "1", "0"});
            Do({"click", "btnGroupAdd"});
        }
        const int groupRow = Row("VtGroup", e.brisk ? "Group 1" : "M-Key 1");
        ASSERT_GE(groupRow, 0) << P().Ask({"tree", "VtGroup"}).Text();
        Do({"clickitem", "VtGroup", std::to_string(groupRow), "0"});
        Do({"dblclickitem", "VtSection", std::to_string(Row("VtSection", "beep9375.wav")), "0"});
        ASSERT_TRUE(P().WaitUntil([&] { return Model("step").size() == 1u; })) << P().Diagnosis();

        if (!e.brisk) {
            // Every option of the configuration popup and the two popups it
            // opens, set with the mouse and the keys.
            const int config = P().Send({"click", "btnConfig"});
            ASSERT_TRUE(WaitModal("TCfgForm")) << P().Diagnosis();
            Do({"click", "CfgForm/cxPowerOnPlay"});
            ASSERT_TRUE(P().WaitUntil([&] { return P().Property("PowerOnForm", "visible") == "1"; })) << P().Diagnosis();
            Do({"click", "PowerOnForm/cxLoop"});
            Do({"click", "CfgForm/cxSetVolume"});
            ASSERT_TRUE(P().WaitUntil([&] { return P().Property("VolumeForm", "visible") == "1"; })) << P().Diagnosis();
            Do({"combo", "VolumeForm/cbLevels", "8"});
            Do({"combo", "VolumeForm/cbDefault", "5"});
            Do({"click", "VolumeForm/cxVolWarp"});
            Shot("12-volume");
            Do({"click", "VolumeForm/btnClose"});
            Do({"click", "CfgForm/btnClose"});
            ASSERT_TRUE(P().Await(config).ok);
        }

        // The save (Brisk) or the build (customer) proposes the file that
        // failed to open; Enter on it asks first, and Enter again (the
        // question's default is No) brings the dialog back on that name.
        // Escape there leaves the file and the ROM image beside it as they
        // were, and a line says that nothing was saved.
        const fs::path foreignRom = fs::path(foreign).replace_extension(".rom");
        testutil::WriteBytes(foreignRom, {0x5A, 0xA5, 0x01});
        const std::vector<uint8_t> foreignBytes = testutil::ReadBytes(foreign);
        const int save = e.brisk ? P().Send({"click", "btnSavePrj"}) : P().Send({"click", "btnCompiler"});
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no save dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        const std::string proposed = P().Property("@modal/fileNameEdit", "text");
        EXPECT_TRUE(proposed == foreign.string() || proposed == foreign.filename().string()) << proposed;
        Do({"key", "@modal/fileNameEdit", "Return"});
        const std::string question = WaitBox();
        EXPECT_EQ(question, "\"" + foreign.string() + "\" already exists.") << P().Diagnosis();
        Shot("11b-replace-question");
        Do({"key", "@keys", "Return"});
        ASSERT_TRUE(P().WaitUntil([&] {
            for (const std::string& l : P().Ask({"windows"}).lines)
                if (StartsWith(l, "message\t"))
                    return false;
            return P().Ask({"get", "@modal/fileNameEdit"}).ok;
        })) << "the save dialog did not come back\n" << P().Diagnosis();
        const std::string backOn = P().Property("@modal/fileNameEdit", "text");
        EXPECT_TRUE(backOn == foreign.string() || backOn == foreign.filename().string()) << backOn;
        Shot("11c-dialog-again");
        Do({"key", "@keys", "Escape"});
        ASSERT_TRUE(P().Await(save).ok);
        EXPECT_EQ(testutil::ReadBytes(foreign), foreignBytes) << "the file that failed to open was replaced";
        EXPECT_EQ(testutil::ReadBytes(foreignRom), (std::vector<uint8_t>{0x5A, 0xA5, 0x01}));
        for (const std::string& l : P().Ask({"windows"}).lines)
            EXPECT_FALSE(StartsWith(l, "message\t") || StartsWith(l, "modal\t")) << l;
        EXPECT_EQ(P().Property(e.brisk ? "StatusPanel0" : "StatusBar", "text"),
                  e.brisk ? "nothing saved : the save dialog was cancelled"
                          : "nothing built or saved : the save dialog was cancelled");
        EXPECT_EQ(P().Property("StatusBar", "visible"), "1");

        const fs::path again = work_ / "projects" / "again.kl63";
        BuildAs(again, "13-built-again");
        if (HasFatalFailure())
            return;
        // The file and the image hold the one clip the user added, and
        // nothing of the projects opened before.
        const std::vector<uint8_t> image = testutil::ReadBytes(fs::path(again).replace_extension(".rom"));
        ASSERT_GT(image.size(), 0x20u);
        EXPECT_EQ(image[6] | image[7] << 8, 1) << "voices in the image";
        if (!e.brisk) {
            const std::map<std::string, int> o = SavedOptions(again);
            const std::map<std::string, int> expected = {{"Vol.Levels", 8}, {"Vol.Default", 5}, {"Vol.Warp", 1},
                                                         {"POP", 1},        {"POP.Loop", 1},    {"DebounceTime", 16}};
            EXPECT_EQ(o, expected);
        }
    }

    // Closed by the user, the program ends cleanly and keeps its layout.
    void StepClose()
    {
        Do({"close"});
        ASSERT_TRUE(P().WaitEnd(kStepLimit)) << "the program did not end after its window closed\n"
                                             << Tail(P().Log());
        EXPECT_EQ(P().ExitCode(), 0) << Tail(P().Log());
        TCfgProfile profile;
        ASSERT_TRUE(profile.Load((P().AppDir() / GetParam().profile).string())) << "the profile was not written";
        EXPECT_GT(profile.GetInt("window.width", 0), 0);
        EXPECT_FALSE(fs::exists(P().AppDir() / "TEMP"));
    }

    // ---- the keyboard alone -------------------------------------------------

    // The focused widget's name and class.
    std::string Focused() { return P().Property("@focus", "name"); }
    std::string FocusedClass() { return P().Property("@focus", "class"); }

    // One key, where the user's key arrives (an open popup, else the focus).
    void Key(const std::string& key) { Do({"key", "@keys", key}); }

    // Tab until the focus is on `name` (or on a widget of class `cls`); the
    // window's Tab order is a cycle, so the bound only stops a walk that
    // never gets there.
    void TabTo(const std::string& name, const std::string& cls = std::string())
    {
        const auto there = [&] { return cls.empty() ? Focused() == name : FocusedClass() == cls; };
        for (int i = 0; i < 80 && !there(); ++i)
            Key("Tab");
        ASSERT_TRUE(there()) << "Tab never reaches " << (cls.empty() ? name : cls) << "\n" << P().Diagnosis();
    }

    // A key that opens a modal dialog, which runs its own loop: handed over
    // without waiting for the command's end; returns the command's number.
    int SendKey(const std::string& key) { return P().Send({"key", "@keys", key}); }

    // The end of a command that ran modal windows. Once they have closed a
    // window manager makes the main window active again; the test's display
    // has none, so the hook does it.
    void AwaitClosed(int command)
    {
        const TReply r = P().Await(command);
        ASSERT_TRUE(r.ok) << r.Text() << P().Diagnosis();
        Do({"activate"});
    }

    // True once the file dialog that shows has its name field focused (its
    // window becomes active a moment after it shows). Names are typed only
    // then, as a user types them: a name field without the focus is
    // rewritten from the list each time the names typed select files there.
    bool NameFieldFocused()
    {
        return P().WaitUntil([&] { return Focused() == "fileNameEdit"; });
    }

    // In an open file dialog (its name field has the focus): the folder,
    // then the names (quoted, several at once), each taken with Enter.
    void TypeInFileDialog(const fs::path& folder, const std::vector<std::string>& names)
    {
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no file dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        Key("Ctrl+A");
        Do({"type", "@keys", folder.string() + "/"});
        Key("Return");
        ASSERT_TRUE(DialogLists(names)) << P().Diagnosis();
        std::string typed;
        for (const std::string& n : names)
            typed += (names.size() > 1 ? "\"" + n + "\" " : n);
        Do({"type", "@keys", typed});
        Key("Return");
    }

    // The group line of the model whose steps are the ones made here.
    std::map<std::string, std::string> GroupWithSteps(int steps)
    {
        for (const std::string& l : Model("group")) {
            std::map<std::string, std::string> f = Fields(l);
            if (f["steps"] == std::to_string(steps))
                return f;
        }
        return {};
    }

    // A project made, built and downloaded with the keyboard alone: two clips
    // added through the open dialog, pin P03 made an output in the IO grid, a
    // group of P00's trigger, the two clips appended as its steps from the
    // section list, a codec chosen in its cell, the first step's P03 switched
    // off, the build through the save dialog, and the download (the Writer
    // page, or in Brisk the hand-off from the Tools menu).
    void KeyboardRoad()
    {
        const TEdition& e = GetParam();
        ASSERT_EQ(ModelValue("playmode"), "6") << "the road starts in the SBT mode";
        // The display has no window manager to give the window the focus.
        Do({"activate"});
        const fs::path wavs = work_ / "keys";
        fs::create_directories(wavs);
        testutil::WriteBytes(wavs / "one.wav", testutil::MonoWav(9375, Tone(9375, 880)));
        testutil::WriteBytes(wavs / "two.wav", testutil::MonoWav(9375, Tone(9375, 440)));

        // The clips.
        TabTo(e.brisk ? "btnAddWave2" : "btnAddWave");
        const int add = SendKey("Space");
        TypeInFileDialog(wavs, {"one.wav", "two.wav"});
        if (HasFatalFailure())
            return;
        AwaitClosed(add);
        ASSERT_EQ(Model("section").size(), 2u) << P().Diagnosis();
        Shot("k1-clips");

        // The IO grid: P03 an output (its step function then gives the
        // steps a P03 column), and P00's row chooses P00's trigger.
        TabTo("Grid");
        Key("Ctrl+Home");
        for (int i = 0; i < 3; ++i)
            Key("Down");
        Key("Right");
        Key("Return");
        ASSERT_TRUE(P().WaitUntil([&] { return P().Property("cbValue", "visible") == "1"; })) << P().Diagnosis();
        Key("Home");
        Key("Return");
        ASSERT_TRUE(P().WaitUntil([&] {
            const std::vector<std::string> rows = ListRows("IoCfgFrame/Grid");
            return rows.size() == 4 && Split(rows[3], '\t').size() > 1 && Trim(Split(rows[3], '\t')[1]) == "output";
        })) << P().Ask({"tree", "IoCfgFrame/Grid"}).Text() << P().Diagnosis();
        ASSERT_TRUE(P().WaitUntil([&] { return Focused() == "Grid"; })) << "the editor did not give the focus back" << "\n" << P().Diagnosis();
        Key("Ctrl+Home");
        Key("Return");
        Shot("k2-pins");

        // A group of P00's trigger (trigger 1 in the SBT mode): the
        // customer's Enter in the group list opens the group number, Brisk's
        // toolbar button adds one.
        const auto groupsOfP00 = [&] { return Fields(Model("trigger")[1])["groups"]; };
        const std::string before = groupsOfP00();
        if (e.brisk) {
            TabTo("btnGroupAdd");
            Key("Space");
        } else {
            TabTo("VtGroup");
            Key("Return");
            ASSERT_TRUE(P().WaitUntil([&] { return Focused() == "edSwIdx"; })) << P().Diagnosis() << "\n" << P().Diagnosis();
            Key("Return");
        }
        ASSERT_TRUE(P().WaitUntil([&] { return groupsOfP00() == std::to_string(std::stoi(before) + 1); }))
            << Model("trigger")[1] << "\n" << P().Diagnosis();

        // The steps: Enter on the first clip, Space on the second.
        TabTo("VtSection");
        Key("Home");
        Key("Return");
        Key("Down");
        Key("Space");
        ASSERT_TRUE(P().WaitUntil([&] { return !GroupWithSteps(2).empty(); })) << P().Diagnosis();
        // A codec in the first clip's cell: F2 drops its list down.
        Key("Home");
        for (int i = 0; i < 4; ++i)
            Key("Right");
        Key("F2");
        ASSERT_TRUE(P().WaitUntil([&] { return P().Property("cbType", "visible") == "1"; })) << P().Diagnosis();
        Key("Down");
        Key("Return");
        ASSERT_TRUE(P().WaitUntil([&] { return Section("one.wav")["codec"] != "AD5"; })) << Section("one.wav")["codec"];
        ASSERT_TRUE(P().WaitUntil([&] { return Focused() == "VtSection"; })) << "the editor did not give the focus back" << "\n" << P().Diagnosis();
        if (!e.brisk) {
            // The popup from the menu key: its last two items, "Change Cell"
            // and "Add as Step", reached from its end.
            const int menu = SendKey("Menu");
            ASSERT_TRUE(P().WaitUntil([&] {
                for (const std::string& l : P().Ask({"windows"}).lines)
                    if (StartsWith(l, "popup\tQMenu"))
                        return true;
                return false;
            })) << P().Diagnosis();
            Shot("k2b-popup");
            Key("Up");
            Key("Up");
            Key("Return");
            ASSERT_TRUE(P().Await(menu).ok) << P().Diagnosis();
            ASSERT_TRUE(P().WaitUntil([&] { return !GroupWithSteps(3).empty(); })) << P().Diagnosis();
            EXPECT_TRUE(P().WaitUntil([&] { return Focused() == "VtSection"; })) << "the popup did not give the focus back";
        }

        // The first step's P03 switched off.
        TabTo("VtStep");
        Key("Home");
        Key("Right");
        Key("Space");
        ASSERT_TRUE(P().WaitUntil([&] {
            for (const std::string& l : Model("step"))
                if (StartsWith(l, "1.") && Split(l, '\t').size() > 2 && Split(l, '\t')[2] == "oe=fff7")
                    return true;
            return false;
        })) << P().Ask({"model"}).Text();
        Shot("k3-steps");

        // The build, saved under a name typed into the save dialog.
        const fs::path project = work_ / "keys" / "keys.kl63";
        TabTo(e.brisk ? "ToolButton3" : "btnCompiler");
        const int build = SendKey("Space");
        ASSERT_TRUE(WaitModal("QFileDialog")) << "no save dialog\n" << P().Diagnosis();
        ASSERT_TRUE(NameFieldFocused()) << P().Diagnosis();
        Key("Ctrl+A");
        Do({"type", "@keys", project.string()});
        Key("Return");
        const std::string box = WaitBox();
        Shot("k4-built");
        ASSERT_NE(box.find("has been saved !"), std::string::npos) << box << "\n" << P().Diagnosis();
        Key("Return");
        AwaitClosed(build);
        const fs::path rom = fs::path(project).replace_extension(".rom");
        ASSERT_TRUE(fs::exists(project));
        ASSERT_TRUE(fs::exists(rom));
        const std::vector<uint8_t> image = testutil::ReadBytes(rom);
        ASSERT_GT(image.size(), 0x20u);
        EXPECT_EQ(image[6] | image[7] << 8, 2) << "voices in the image";

        // The download.
        if (e.brisk) {
            Key("Alt+T");
            const int handOff = SendKey("Return");
            ASSERT_TRUE(P().Await(handOff).ok) << P().Diagnosis();
            ASSERT_TRUE(P().WaitUntil([&] { return fs::exists(handOffArgs_) && fs::file_size(handOffArgs_) > 0; }))
                << "the writer program was not started\n" << P().Diagnosis();
            EXPECT_NE(testutil::ReadText(handOffArgs_).find("/rom:" + rom.string()), std::string::npos)
                << testutil::ReadText(handOffArgs_);
        } else {
            TabTo("", "QTabBar");
            Key("Right");
            ASSERT_TRUE(P().WaitUntil([&] { return P().Property("btnDownload", "enabled") == "1"; }))
                << "no writer found or no ROM\n" << P().Diagnosis();
            EXPECT_EQ(P().Property("edRomPath", "text"), rom.string());
            TabTo("btnDownload");
            const int download = SendKey("Space");
            const std::string done = WaitBox();
            Shot("k5-downloaded");
            ASSERT_NE(done.find("download completed"), std::string::npos) << done << "\n" << P().Diagnosis();
            Key("Return");
            AwaitClosed(download);
            const std::vector<uint8_t> written = testutil::ReadBytes(writerFlash_);
            ASSERT_GE(written.size(), image.size());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()))
                << "the writer's flash does not hold the ROM";
        }
    }

    testutil::TempDir work_;
    fs::path commands_;
    fs::path played_;
    fs::path project_;
    fs::path writerFlash_;
    fs::path handOffArgs_;
    fs::path devices_;
    TXvfb xvfb_;
    std::unique_ptr<TProgram> program_;
};

TEST_P(Journey, FromStartToWriter)
{
    using TRoadStep = void (Journey::*)();
    // The road of each edition, in the user's order.
    const std::vector<std::pair<const char*, TRoadStep>> road =
        GetParam().brisk ? std::vector<std::pair<const char*, TRoadStep>>{
                               {"start", &Journey::StepStart},
                               {"start body", &Journey::StepStartBody},
                               {"body and mode", &Journey::StepModeAndBody},
                               {"sections", &Journey::StepSections},
                               {"refused replace", &Journey::StepRefusedReplace},
                               {"groups and options", &Journey::StepGroupsAndOptions},
                               {"window sizes", &Journey::StepSizes},
                               {"save", &Journey::StepSave},
                               {"reopen", &Journey::StepReopen},
                               {"build", &Journey::StepBuild},
                               {"hand-off", &Journey::StepHandOff},
                               {"failed open", &Journey::StepFailedOpen},
                               {"close", &Journey::StepClose},
                           }
                         : std::vector<std::pair<const char*, TRoadStep>>{
                               {"start", &Journey::StepStart},
                               {"body and mode", &Journey::StepModeAndBody},
                               {"sections", &Journey::StepSections},
                               {"refused replace", &Journey::StepRefusedReplace},
                               {"groups and options", &Journey::StepGroupsAndOptions},
                               {"window sizes", &Journey::StepSizes},
                               {"build", &Journey::StepBuild},
                               {"writer", &Journey::StepWriter},
                               {"reopen", &Journey::StepReopen},
                               {"failed open", &Journey::StepFailedOpen},
                               {"close", &Journey::StepClose},
                           };
    for (const auto& [name, step] : road) {
        SCOPED_TRACE(std::string("step: ") + name);
        (this->*step)();
        if (HasFatalFailure())
            return;
    }
}

// A project made, built and downloaded with the keyboard alone, in each
// edition: every key goes where the user's key would, to the focus.
TEST_P(Journey, FromTheKeyboardAlone)
{
    KeyboardRoad();
}

INSTANTIATE_TEST_SUITE_P(Editions, Journey,
                         ::testing::Values(TEdition{"kL63WCompiler", "kL63Cfg.pro", false},
                                           TEdition{"Q7_Brisk", "Q7_Brisk.pro", true}),
                         [](const ::testing::TestParamInfo<TEdition>& info) {
                             return std::string(info.param.brisk ? "Brisk" : "Customer");
                         });

} // namespace
