// The program as its user meets it: the built program, started from a copy
// of its program folder on a virtual X server of its own (the X11 platform,
// not the offscreen one), driven through its widgets by the journey hook
// with real mouse and key events, in both editions. Each step checks what it
// did on disk or in the program's model and leaves a picture of the screen
// in the build folder (journey/<edition>/), from which
// tools/screenshots/journey_shots.sh takes the README's pictures.
#include "journey/journeykit.h"

#include "base/cfgprofile.h"

namespace {

using namespace journey;

// The build folder's journey pictures and the hook's command files.
fs::path JourneyFolder(const std::string& edition)
{
    return testutil::AppDir().parent_path() / "journey" / edition;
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
protected:
    void SetUp() override
    {
        const TEdition& e = GetParam();
        commands_ = JourneyFolder(e.program);
        std::error_code ec;
        fs::remove_all(commands_, ec);
        fs::create_directories(commands_);
        std::string why;
        ASSERT_TRUE(xvfb_.Start(commands_ / "Xvfb.log", why)) << why;
        program_ = std::make_unique<TProgram>(work_.path(), commands_, e.program);
        program_->LayOut();
        ASSERT_TRUE(program_->Start(xvfb_.Display(), {})) << "the program could not be started";
    }

    void TearDown() override
    {
        if (program_)
            program_->Kill();
    }

    TProgram& P() { return *program_; }

    // Runs one command and insists that the hook carried it out.
    TReply Do(const std::vector<std::string>& fields)
    {
        TReply r = P().Ask(fields);
        EXPECT_TRUE(r.ok) << fields.front() << ": " << r.Text() << P().Diagnosis();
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
        ASSERT_TRUE(P().WaitUntil([&] { return P().Property("@main", "visible") == "1"; }))
            << "the main window did not show\n"
            << P().Diagnosis();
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

    testutil::TempDir work_;
    fs::path commands_;
    TXvfb xvfb_;
    std::unique_ptr<TProgram> program_;
};

TEST_P(Journey, FromStartToWriter)
{
    StepStart();
    if (HasFatalFailure())
        return;
    StepModeAndBody();
    if (HasFatalFailure())
        return;
    StepClose();
}

INSTANTIATE_TEST_SUITE_P(Editions, Journey,
                         ::testing::Values(TEdition{"kL63WCompiler", "kL63Cfg.pro", false},
                                           TEdition{"Q7_Brisk", "Q7_Brisk.pro", true}),
                         [](const ::testing::TestParamInfo<TEdition>& info) {
                             return std::string(info.param.brisk ? "Brisk" : "Customer");
                         });

} // namespace
