#include "project/projectfile.h"

#include <gtest/gtest.h>

#include "base/msgmap.h"

namespace {

// The message map is process-wide: each test restores the texts it found.
class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = MsgMap.Texts; }
    void TearDown() override { MsgMap.Texts = saved_; }

private:
    std::map<AnsiString, AnsiString> saved_;
};

TEST_F(ProjectFileTest, NewObjectIsEmptyAndNotLoading)
{
    TProjectFile file;
    EXPECT_TRUE(file.RootName.empty());
    EXPECT_TRUE(file.Errors.empty());
    EXPECT_TRUE(file.LastError.empty());
    EXPECT_TRUE(file.FilePath.empty());
    EXPECT_FALSE(file.Loading);
}

TEST_F(ProjectFileTest, RootNameComesFromTheMessageMap)
{
    struct Case {
        bool present;
        const char* text;
        const char* root;
        const char* body;
    };
    const Case cases[] = {
        {false, "", ".V1", ".V1/"},
        {true, "", ".V1", ".V1/"},
        {true, "kL63Prj", "kL63Prj.V1", "kL63Prj.V1/"},
    };
    for (const Case& c : cases) {
        MsgMap.Texts.erase("prj.root");
        if (c.present)
            MsgMap.Texts["prj.root"] = c.text;
        TProjectFile file;
        file.LoadRootName();
        EXPECT_EQ(c.root, file.RootName);
        EXPECT_EQ(c.body, file.BodyNodePath());
        EXPECT_EQ(c.present, MsgMap.Texts.count("prj.root") == 1); // reading adds no key
    }
}

TEST_F(ProjectFileTest, ClearErrorsEmptiesTheList)
{
    ProjectFile.Errors = {"cannot read : /x/TgTab", "second"};
    ProjectFile.ClearErrors();
    EXPECT_TRUE(ProjectFile.Errors.empty());
}

} // namespace
