#include <gtest/gtest.h>

#include "base/appnames.h"

namespace {

class AppNamesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAppNames(); }
    void TearDown() override { ResetAppNames(); }
};

// Each test runs in its own process, so this sees the values as static
// initialisation left them.
TEST(AppNames, InitialValues) {
    EXPECT_EQ(AppTitle, "kL63WCompiler");
    EXPECT_EQ(CompanyKey, "ostrelinc");
    EXPECT_EQ(ProjectExt, "");
    EXPECT_EQ(AppDir, "");
    EXPECT_EQ(WriterName, "Ferrow");
    EXPECT_EQ(ToolchainDir, "VIQA");
    EXPECT_EQ(ToolchainExe, "VIQA");
    EXPECT_EQ(ToolchainCExe, "VIQAC");
    EXPECT_EQ(RightsNotice, "");
    EXPECT_FALSE(IsBriskBuild);
}

TEST_F(AppNamesTest, EditionRuleOverExecutablePaths) {
    struct Case { std::string path; bool brisk; } cases[] = {
        {"/opt/kl63/Q7_Brisk", true},
        {"/opt/kl63/Q7_BRISK", true},
        {"/opt/kl63/q7_brisk", true},
        {"/opt/kl63/Q7_BRISK.EXE", true},
        {"/opt/kl63/q7_brisk.exe", true},
        {"Q7_Brisk", true},                       // no folder at all
        {"/opt/Q7_Brisk/kL63WCompiler", false},   // only the file name counts, not the folder
        {"/opt/kl63/kL63WCompiler", false},
        {"/opt/kl63/xQ7_BRISK.EXE", false},
        {"/opt/kl63/Q7_BRISK.EXE.bak", false},
        {"/opt/kl63/Q7_BRISK2", false},
        {"/opt/kl63/Q7_BRISK.", false},
        {"/opt/kl63/Q7 BRISK", false},
        {"/opt/kl63/Q7Brisk", false},
        {"/opt/kl63/Q7_BRISK.exe.", false},
        {"", false},
    };
    for (const auto& c : cases) {
        ResetAppNames();
        ApplyEditionRule(c.path);
        EXPECT_EQ(IsBriskBuild, c.brisk) << c.path;
        EXPECT_EQ(AppTitle, c.brisk ? "Q7Brisk" : "kL63WCompiler") << c.path;
        EXPECT_EQ(CompanyKey, c.brisk ? "Corvex" : "ostrelinc") << c.path;
    }
}

TEST_F(AppNamesTest, NormalEditionRestoresItsNamesAfterBrisk) {
    ApplyEditionRule("/x/Q7_Brisk");
    ASSERT_TRUE(IsBriskBuild);
    ApplyEditionRule("/x/kL63WCompiler");
    EXPECT_FALSE(IsBriskBuild);
    EXPECT_EQ(AppTitle, "kL63WCompiler");
    EXPECT_EQ(CompanyKey, "ostrelinc");
}

TEST_F(AppNamesTest, ResetRestoresEveryName) {
    ApplyEditionRule("/x/Q7_Brisk");
    ProjectExt = ".qprj";
    AppDir = "/x/";
    RightsNotice = "r";
    WriterName = "w";
    ToolchainDir = ToolchainExe = ToolchainCExe = "t";
    ResetAppNames();
    EXPECT_FALSE(IsBriskBuild);
    EXPECT_EQ(AppTitle, "kL63WCompiler");
    EXPECT_EQ(CompanyKey, "ostrelinc");
    EXPECT_EQ(ProjectExt, "");
    EXPECT_EQ(AppDir, "");
    EXPECT_EQ(RightsNotice, "");
    EXPECT_EQ(WriterName, "Ferrow");
    EXPECT_EQ(ToolchainDir, "VIQA");
    EXPECT_EQ(ToolchainExe, "VIQA");
    EXPECT_EQ(ToolchainCExe, "VIQAC");
}

} // namespace
