// Modify Path / Replace with a file the section cannot take: the refusal is
// shown and the section stays exactly as it was, in the model (file,
// samples, play rate, size) and in the list and the usage the window shows,
// which are what the next build takes.
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "project/section.h"
#include "sectiontestkit.h"
#include "ui/changesectwin.h"

using secttest::SectionTest;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

class ReplaceSectionTest : public SectionTest {
protected:
    // What the user and a build see of a section.
    struct TSeen {
        std::string path;
        int size = 0;
        int rate = 0;
        int codec = 0;
        int location = 0;
        uint16_t samples = 0; // the byte sum of its source samples
        std::vector<std::string> row;
        std::string used;
        float percent = 0;
        bool operator==(const TSeen&) const = default;
    };

    static TSeen Seen(TMainForm* f, TSect* s)
    {
        TSeen seen{s->SourcePath, s->Size, s->PlayRate, s->Codec, s->Location, s->GetChecksum(), {},
                   f->UsageText[1], f->RomUsagePercent};
        for (int c = 0; c < 7; ++c)
            seen.row.push_back(f->VtSectionGetText(Row(f, 0), c));
        return seen;
    }

    // The user's Modify Path on the first row: the toolbar's button (Brisk)
    // or the list's popup item (customer); the new path typed into the
    // dialog, then OK.
    void ReplaceByUser(TMainForm* f, const std::string& path, bool& typed)
    {
        QTimer::singleShot(0, ChangeSectForm, [path, &typed] {
            if (!ChangeSectForm->isVisible())
                return;
            QTest::keyClicks(ChangeSectForm->edNew, QString::fromStdString(path));
            typed = ChangeSectForm->btnOK->isEnabled();
            if (typed)
                QTest::mouseClick(ChangeSectForm->btnOK, Qt::LeftButton);
            else
                ChangeSectForm->reject();
        });
        QTreeWidget* list = f->VtSection;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(Row(f, 0)).center());
        if (IsBriskBuild) {
            ASSERT_TRUE(f->btnReplaceVoice->isEnabled());
            QTest::mouseClick(f->btnReplaceVoice, Qt::LeftButton);
        } else {
            f->popSectionPopup();
            ASSERT_TRUE(f->miReplaceSect->isEnabled());
            f->miReplaceSect->trigger();
        }
        QCoreApplication::processEvents();
    }
};

TEST_F(ReplaceSectionTest, AFileTheSectionRefusesLeavesItAndTheListAsTheyWere)
{
    struct Case {
        const char* name;
        const char* exe;
        const char* file;
        // Its content; empty: a clip the window's program folder has no
        // resampler for, at a rate that needs one.
        std::vector<uint8_t> bytes;
        const char* errorHead; // how the error box begins
    };
    const std::string text = "RIFF? no, these are the notes for the voice actor";
    const Case cases[] = {
        {"an empty WAV, Brisk", kBrisk, "empty.wav", testutil::MonoWav(4688, {}), "empty.wav : "},
        {"a file that is not a WAV, Brisk", kBrisk, "notes.wav", std::vector<uint8_t>(text.begin(), text.end()),
         "notes.wav : "},
        {"an empty WAV, customer", kCustomer, "empty.wav", testutil::MonoWav(4688, {}), "empty.wav : "},
        {"a file that is not a WAV, customer", kCustomer, "notes.wav", std::vector<uint8_t>(text.begin(), text.end()),
         "notes.wav : "},
        {"a clip that cannot be resampled, Brisk", kBrisk, "fast.wav", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* f = OpenSections(c.exe);
        // The section as the user added it, 9,800 samples at a rate of the chip.
        files->answers = {{Wav("old.wav", 4688, 9800)}};
        QTest::mouseClick(IsBriskBuild ? static_cast<QWidget*>(f->btnAddWave2) : f->btnAddWave, Qt::LeftButton);
        ASSERT_EQ(SectTab.GetCount(), 1) << (sink->boxes.empty() ? "" : sink->boxes[0].text);
        TSect* s = SectTab.GetSection(0);
        const TSeen before = Seen(f, s);
        ASSERT_GT(before.size, 0);
        ASSERT_EQ(before.row[0], "old.wav");

        const std::string refused = c.bytes.empty() ? Wav(c.file, 44100, 2000) : (dir / c.file).string();
        if (!c.bytes.empty())
            testutil::WriteBytes(refused, c.bytes);
        sink->boxes.clear();
        bool typed = false;
        ReplaceByUser(f, refused, typed);
        ASSERT_TRUE(typed) << "the dialog did not take the file";

        ASSERT_EQ(sink->boxes.size(), 1u) << "the refusal was not shown";
        EXPECT_EQ(sink->boxes[0].kind, TMessageKind::Error);
        EXPECT_EQ(sink->boxes[0].text.rfind(c.errorHead, 0), 0u) << sink->boxes[0].text;
        ASSERT_EQ(SectTab.GetCount(), 1);
        EXPECT_EQ(SectTab.GetSection(0), s);
        const TSeen after = Seen(f, s);
        EXPECT_EQ(after.path, before.path);
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.rate, before.rate);
        EXPECT_EQ(after.samples, before.samples);
        EXPECT_EQ(after.row, before.row);
        EXPECT_EQ(after.used, before.used);
        EXPECT_TRUE(after == before);
        TearDown();
        sink->boxes.clear();
    }
}

} // namespace
