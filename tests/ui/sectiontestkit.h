#pragma once
// What the section-list and preview tests share: a window whose message map
// also names the codecs and the silence, and small ways to fill the section
// table and select rows.
#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "modes/modesource.h"
#include "project/secttab.h"
#include "uitestkit.h"

namespace secttest {

// Codec and silence names, the same in both editions.
inline const char* kSectionKeys =
    "n.mute,Mute,Mute\r\n"
    "codec.ad4,AD4,AD4\r\n"
    "codec.ad5,AD5,AD5\r\n"
    "codec.ad6,AD6,AD6\r\n"
    "codec.ad8,AD8,AD8\r\n"
    "codec.pcm8,PCM8,PCM8\r\n"
    "codec.pcm10,PCM10,PCM10\r\n"
    "codec.pcm12,PCM12,PCM12\r\n"
    "codec.wave,WAVE,WAVE\r\n"
    "codec.mute,MUTE,MUTE\r\n";

// Answers each open dialog with the next prepared list and notes what it was
// asked with.
class TScriptedFiles : public IFileChooser {
public:
    std::vector<std::vector<UnicodeString>> answers;
    std::vector<TFileDialogSpec> asked;
    std::vector<UnicodeString> OpenFiles(QWidget*, const TFileDialogSpec& spec) override
    {
        asked.push_back(spec);
        if (answers.empty())
            return {};
        std::vector<UnicodeString> next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
    UnicodeString SaveFile(QWidget*, const TFileDialogSpec&) override { return UnicodeString(); }
};

class SectionTest : public uitest::WindowTest {
protected:
    std::shared_ptr<TScriptedFiles> files = std::make_shared<TScriptedFiles>();

    TMainForm* OpenSections(const std::string& exe)
    {
        uitest::App();
        uitest::WriteMap(dir.path(), std::string(uitest::kFixtureMap) + kSectionKeys);
        // The writer's library beside the program, as in an installed folder.
        std::error_code noWriterFolder;
        std::filesystem::create_directory_symlink(testutil::AppDir() / "Writer", dir / "Writer", noWriterFolder);
        // And its toolchain folder, which holds the resampling lock.
        std::filesystem::create_directories(dir / "VIQA");
        EXPECT_TRUE(StartApplication((dir.path() / exe).string()));
        UiSeams().Messages = sink;
        UiSeams().Urls = opener;
        UiSeams().Files = files;
        BusyDepth = 0;
        CreateForms();
        MainForm->WriterSettleMs = 0;
        MainForm->show();
        QCoreApplication::processEvents();
        // Each test counts only the boxes of what it does.
        sink->boxes.clear();
        return MainForm;
    }

    void TearDown() override
    {
        uitest::WindowTest::TearDown();
        CurrentSection = nullptr;
        PlayingSection = nullptr;
    }

    // A WAV file in the test folder.
    std::string Wav(const std::string& name, uint32_t rate, size_t samples)
    {
        std::vector<int16_t> data(samples);
        for (size_t i = 0; i < samples; ++i)
            data[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
        const std::filesystem::path p = dir / name;
        std::filesystem::create_directories(p.parent_path());
        testutil::WriteBytes(p, testutil::MonoWav(rate, data));
        return p.string();
    }

    TSect* AddWav(const std::string& name, uint32_t rate = 4688, size_t samples = 400)
    {
        TSect* s = SectTab.AddSection(stAD5, Wav(name, rate, samples), slOTP, 0, 0);
        EXPECT_NE(s, nullptr) << SectTab.LastError;
        return s;
    }

    TSect* AddMute(int ms)
    {
        TSect* s = SectTab.AddSection(stMute, UnicodeString(), slOTP, 0, ms);
        EXPECT_NE(s, nullptr) << SectTab.LastError;
        return s;
    }

    static QTreeWidgetItem* Row(TMainForm* f, int row) { return f->VtSection->topLevelItem(row); }

    static void SelectRows(TMainForm* f, const std::vector<int>& rows)
    {
        f->VtSection->clearSelection();
        for (int r : rows)
            Row(f, r)->setSelected(true);
    }

    static std::vector<TSect*> TableOrder()
    {
        std::vector<TSect*> order;
        for (const auto& s : SectTab.Sections)
            order.push_back(s.get());
        return order;
    }

    static std::vector<TSect*> SelectedSections(TMainForm* f)
    {
        std::vector<TSect*> out;
        for (int i = 0; i < f->VtSection->topLevelItemCount(); ++i)
            if (Row(f, i)->isSelected())
                out.push_back(static_cast<TSect*>(ItemPointerOf(Row(f, i))));
        return out;
    }
};

} // namespace secttest
