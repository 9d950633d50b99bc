// The section table: adding with its duplicate checks, replacing, ordering,
// totals, the voice-file list, the tree node, the refresh before a build and
// the flash image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "audio/encoder.h"
#include "base/appnames.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "base/msgmap.h"
#include "base/treestream.h"
#include "common/testutil.h"
#include "project/awproject.h"
#include "project/secttab.h"

namespace fs = std::filesystem;
using testutil::Hex;

namespace {

using testutil::MonoWav;
using testutil::PutLe;

std::vector<std::string> Names(const TSectTab& tab) {
    std::vector<std::string> names;
    for (const auto& s : tab.Sections) names.push_back(s->GetName());
    return names;
}

std::vector<std::string> Lines(const SList& list) {
    std::vector<std::string> lines;
    list.AssignTo(lines);
    return lines;
}

} // namespace

class SectTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedTmp_ = TmpFolder;
        TmpFolder = (app_.path() / "SYS" / "TMP.unit").string() + "/";
        AppDir = app_.str() + "/";
        fs::create_directories(app_.path() / "VIQA");
        fs::create_directories(src_.path() / "prj" / "snd");
        MsgMap.Texts["n.mute"] = "Silence";
        const char* codecs[][2] = {{"codec.ad4", "ADPCM4"},   {"codec.ad5", "ADPCM5"},   {"codec.ad6", "ADPCM6"},
                                   {"codec.ad8", "ADPCM8"},   {"codec.pcm8", "PCM8"},    {"codec.pcm10", "PCM10"},
                                   {"codec.pcm12", "PCM12"},  {"codec.wave", "WAVE"},    {"codec.mute", "Mute"}};
        for (auto& c : codecs) MsgMap.Texts[c[0]] = c[1];
        InitCodecNames();
        Project.MemorySize = 0x10000;
        Project.FlashSize = 0;
        Project.FilePath = (src_.path() / "prj" / "demo.prj").string();
        EncoderGain = 1.0f;
    }
    void TearDown() override {
        tab.Clear();
        TmpFolder = savedTmp_;
        AppDir.clear();
        EncoderGain = 1.2f;
        Project.FlashSize = 0;
        Project.FilePath.clear();
        IsBriskBuild = false;
    }

    void UseRealResampler() {
        fs::create_symlink(testutil::AppDir() / "VIQA" / "vresm", app_.path() / "VIQA" / "vresm");
    }
    void UseFakeResampler(const std::string& body) {
        const fs::path script = app_.path() / "VIQA" / "vresm";
        testutil::WriteText(script, "#!/bin/sh\nREG='" + (testutil::AppDir() / "kl63reg").string() +
                                        "'\nKEY='Software\\Corvex\\SRC'\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
    }

    std::string Wav(const std::string& name, uint32_t rate, const std::vector<int16_t>& s) {
        const auto p = (src_.path() / name).string();
        testutil::WriteBytes(p, MonoWav(rate, s));
        return p;
    }
    TSect* Add(TSectType codec, const std::string& name, TSectLocation loc, uint32_t rate = 7813,
               std::vector<int16_t> samples = {1, 2, 3}) {
        TSect* s = tab.AddSection(codec, Wav(name, rate, samples), loc, 0, 0);
        EXPECT_NE(s, nullptr) << name << ": " << tab.LastError;
        return s;
    }

    testutil::PrivateRegistry reg_;
    testutil::TempDir app_;
    testutil::TempDir src_;
    AnsiString savedTmp_;
    TSectTab tab;
};

// ---- adding and replacing -----------------------------------------------------

TEST_F(SectTabTest, AddSectionRefusesDuplicates) {
    fs::create_directories(src_.path() / "other");
    TSect* a = Add(stAD5, "a.wav", slOTP);
    ASSERT_NE(tab.AddSection(stMute, "", slOTP, 0, 500), nullptr);
    ASSERT_NE(tab.AddSection(stMute, "", slOTP, 0, 600), nullptr);
    EXPECT_EQ(a->Number, 0);
    EXPECT_EQ(a->PlayRate, 7813);

    struct Case { TSectType codec; std::string path; int ms; const char* error; } cases[] = {
        {stAD5, (src_.path() / "a.wav").string(), 0, "Section( a.wav ) already exists !"},
        {stPCM12, Wav("other/A.WAV", 8000, {1}), 0, "Section( a.wav ) already exists !"},
        {stMute, "", 500, "Section( Silence : 500 ms ) already exists !"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tab.AddSection(c.codec, c.path, slOTP, 0, c.ms), nullptr) << c.path;
        EXPECT_EQ(tab.LastError, c.error);
    }
    EXPECT_EQ(tab.GetCount(), 3);
    EXPECT_EQ(tab.Log.GetCount(), 0);
    EXPECT_EQ(tab.GetSection(2)->Number, 2);
    EXPECT_EQ(tab.GetSection(3), nullptr);
    EXPECT_EQ(tab.GetSection(-1), nullptr);
}

TEST_F(SectTabTest, AddSectionRefusesMissingAndInvalidFiles) {
    const auto missing = (src_.path() / "missing.wav").string();
    const auto noData = (src_.path() / "nodata.wav").string();
    testutil::WriteBytes(noData, Hex("52494646 1C000000 57415645 666D7420 10000000 0100 0100 401F0000 803E0000 0200 1000"));
    // A header and a data chunk without a single sample: of nothing, and of
    // half a 16-bit sample.
    const auto empty = (src_.path() / "empty.wav").string();
    testutil::WriteBytes(empty, Hex("52494646 24000000 57415645 666D7420 10000000 0100 0100 401F0000 803E0000 0200 1000"
                                    "64617461 00000000"));
    const auto half = (src_.path() / "half.wav").string();
    testutil::WriteBytes(half, Hex("52494646 26000000 57415645 666D7420 10000000 0100 0100 401F0000 803E0000 0200 1000"
                                   "64617461 01000000 7F00"));
    // The same empty data chunk behind more chunks than the quick look at
    // the header walks (64 "fact" chunks of 4 bytes): found by the reader
    // only.
    std::string chunks;
    for (int i = 0; i < 64; ++i) chunks += "66616374 04000000 00000000";
    const auto late = (src_.path() / "late.wav").string();
    testutil::WriteBytes(late, Hex("52494646 24030000 57415645 666D7420 10000000 0100 0100 401F0000 803E0000 0200 1000" +
                                   chunks + "64617461 00000000"));
    // A missing file has its own text; a refused one names the file and
    // carries the reader's reason after it.
    struct Case { std::string path; std::string text; bool exact; } cases[] = {
        {missing, "file not found : " + missing, true},
        {noData, "nodata.wav : ", false},
        {empty, "empty.wav : the clip holds no samples", true},
        {half, "half.wav : the clip holds no samples", true},
        {late, "late.wav : the clip holds no samples", true},
    };
    for (const auto& c : cases) {
        tab.LastError = "stale";
        tab.Log.Clear();
        EXPECT_EQ(tab.AddSection(stAD5, c.path, slOTP, 0, 0), nullptr);
        if (c.exact) {
            EXPECT_EQ(tab.LastError, c.text);
        } else {
            EXPECT_EQ(tab.LastError.rfind(c.text, 0), 0u) << tab.LastError;
            EXPECT_GT(tab.LastError.size(), c.text.size());
        }
        ASSERT_EQ(tab.Log.GetCount(), 1);
        EXPECT_EQ(Lines(tab.Log)[0], tab.LastError);
        EXPECT_EQ(tab.GetCount(), 0);
    }
}

// The table takes as many sections as a project file may hold, and not
// one more: a clip or a silence past the limit is refused with its name.
TEST_F(SectTabTest, AddSectionStopsAtTheMostAProjectFileHolds) {
    const std::string wav = Wav("last.wav", 4688, {1, 2, 3});
    for (int ms = 1; ms < TSectTab::MaxSections; ++ms) ASSERT_NE(tab.AddSection(stMute, "", slOTP, 0, ms), nullptr);
    ASSERT_NE(tab.AddSection(stAD5, wav, slOTP, 0, 0), nullptr) << tab.LastError;
    ASSERT_EQ(tab.GetCount(), 4096);
    EXPECT_EQ(tab.AddSection(stAD5, Wav("more.wav", 4688, {1, 2}), slOTP, 0, 0), nullptr);
    EXPECT_EQ(tab.LastError, "more.wav : the project already holds 4096 sections, the most it can hold");
    EXPECT_EQ(tab.AddSection(stMute, "", slOTP, 0, 5000), nullptr);
    EXPECT_EQ(tab.LastError, "the silence : the project already holds 4096 sections, the most it can hold");
    EXPECT_EQ(tab.GetCount(), 4096);
}

// Clips whose names have the longest lengths the file system takes are
// resampled and encoded like any other: the work and voice files derived
// from their names stay legal.
TEST_F(SectTabTest, ClipsWithTheLongestNamesResampleAndEncode) {
    UseRealResampler();
    for (size_t length : {248u, 251u, 255u}) {
        for (uint32_t rate : {8000u, 7813u}) {
            SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(rate) + " Hz");
            const std::string name = std::string(length - 4, rate == 8000 ? 'r' : 't') + ".wav";
            TSect* s = tab.AddSection(stPCM10, Wav(name, rate, std::vector<int16_t>(400, 7)), slOTP, 0, 0);
            ASSERT_NE(s, nullptr) << tab.LastError;
            EXPECT_EQ(tab.Log.GetCount(), 0) << Lines(tab.Log)[0];
            EXPECT_EQ(s->CurrentWave, rate == 8000 ? &s->ResampledWave : &s->SourceWave);
            ASSERT_TRUE(s->Encode()) << s->LastError;
            EXPECT_TRUE(fs::exists(s->OutputPath));
            tab.DeleteSection(s);
            tab.Log.Clear();
        }
    }
}

TEST_F(SectTabTest, AddSectionTakesTheNearestRateOrTheGivenOne) {
    UseRealResampler();
    TSect* at = Add(stAD8, "at.wav", slOTP, 15625, std::vector<int16_t>(100, 5));
    EXPECT_EQ(at->PlayRate, 15625);
    EXPECT_EQ(at->CurrentWave, &at->SourceWave);
    EXPECT_EQ(at->Size, 100);

    TSect* near = Add(stAD8, "near.wav", slOTP, 8000, std::vector<int16_t>(800, 5));
    EXPECT_EQ(near->PlayRate, 7813);
    EXPECT_EQ(near->CurrentWave, &near->ResampledWave);
    EXPECT_NEAR(near->Size, 781, 2);

    // A stored rate is used as it is, even off the table.
    TSect* given = tab.AddSection(stAD8, Wav("given.wav", 8000, std::vector<int16_t>(800, 5)), slFlash, 6000, 0);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->PlayRate, 6000);
    EXPECT_EQ(given->Location, slFlash);
    EXPECT_NEAR(given->Size, 600, 2);
    EXPECT_EQ(tab.Log.GetCount(), 0);
}

TEST_F(SectTabTest, FailedResamplingKeepsTheSectionAndFailsTheRefresh) {
    UseFakeResampler("exit 0");
    TSect* ok = Add(stAD5, "ok.wav", slOTP);
    TSect* bad = tab.AddSection(stAD5, Wav("bad.wav", 8000, {1, 2}), slOTP, 0, 0);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->PlayRate, 7813);
    ASSERT_EQ(tab.Log.GetCount(), 1);
    EXPECT_EQ(Lines(tab.Log)[0], "vresm failure(2)");

    EXPECT_FALSE(tab.RefreshForFolder(Project.FilePath));
    EXPECT_EQ(tab.LastError, "bad.wav : vresm failure(2)");
    EXPECT_FALSE(ForceResample);
    EXPECT_EQ(ok->CurrentWave, &ok->SourceWave);

    fs::remove(app_.path() / "VIQA" / "vresm");
    UseRealResampler();
    EXPECT_TRUE(tab.RefreshForFolder(Project.FilePath)) << tab.LastError;
    EXPECT_EQ(bad->CurrentWave, &bad->ResampledWave);
    EXPECT_EQ(fs::path(bad->ResampledPath).parent_path(), app_.path() / "TEMP");
}

TEST_F(SectTabTest, ReplaceFile) {
    UseRealResampler();
    TSect* a = Add(stAD8, "a.wav", slFlash, 8000, std::vector<int16_t>(800, 9));
    Add(stAD8, "b.wav", slOTP);
    ASSERT_EQ(a->CurrentWave, &a->ResampledWave);
    const std::string oldPath = a->SourcePath;

    EXPECT_TRUE(tab.ReplaceFile(a, (src_.path() / "A.wav").string()));
    EXPECT_EQ(a->SourcePath, oldPath);

    EXPECT_FALSE(tab.ReplaceFile(a, Wav("b.wav", 7813, {1})));
    EXPECT_EQ(tab.LastError, "file already exists : " + (src_.path() / "b.wav").string());

    const auto text = (src_.path() / "text.wav").string();
    testutil::WriteText(text, "no wave");
    EXPECT_FALSE(tab.ReplaceFile(a, text));
    EXPECT_EQ(tab.LastError.rfind("text.wav : ", 0), 0u) << tab.LastError;
    EXPECT_EQ(a->SourcePath, oldPath);
    EXPECT_EQ(a->CurrentWave, &a->ResampledWave);

    EXPECT_FALSE(tab.ReplaceFile(a, Wav("silent.wav", 8000, {})));
    EXPECT_EQ(tab.LastError, "silent.wav : the clip holds no samples");
    EXPECT_EQ(a->SourcePath, oldPath);
    EXPECT_EQ(a->CurrentWave, &a->ResampledWave);

    // The new file plays at its own rate: the old resampled audio is gone.
    ASSERT_TRUE(tab.ReplaceFile(a, Wav("c.wav", 15625, std::vector<int16_t>(50, 3)))) << tab.LastError;
    EXPECT_EQ(a->PlayRate, 15625);
    EXPECT_EQ(a->CurrentWave, &a->SourceWave);
    EXPECT_EQ(a->Size, 50);
    EXPECT_EQ(a->Codec, stAD8);
    EXPECT_EQ(a->Location, slFlash);
}

// ---- ordering and totals -----------------------------------------------------

TEST_F(SectTabTest, ApplyOrderMovesTheMarkedSections) {
    for (const char* n : {"A.wav", "B.wav", "C.wav", "D.wav", "E.wav"}) Add(stAD5, n, slOTP);
    TSect* b = tab.GetSection(1);
    TSect* d = tab.GetSection(3);
    TSect* e = tab.GetSection(4);
    tab.ResetOrderMarks();
    b->OrderMark = 0;
    d->OrderMark = 1;
    e->OrderMark = 2;

    EXPECT_FALSE(tab.ApplyOrder({e, b}));
    EXPECT_FALSE(tab.ApplyOrder({e, b, b}));
    EXPECT_FALSE(tab.ApplyOrder({e, b, tab.GetSection(0)}));
    EXPECT_EQ(Names(tab), (std::vector<std::string>{"A.wav", "B.wav", "C.wav", "D.wav", "E.wav"}));

    EXPECT_TRUE(tab.ApplyOrder({e, b, d}));
    EXPECT_EQ(Names(tab), (std::vector<std::string>{"A.wav", "E.wav", "C.wav", "B.wav", "D.wav"}));

    tab.MoveSection(4, 0);
    tab.MoveSection(0, 9); // out of range: nothing
    EXPECT_EQ(Names(tab), (std::vector<std::string>{"D.wav", "A.wav", "E.wav", "C.wav", "B.wav"}));
}

TEST_F(SectTabTest, OtpAndFlashTotals) {
    EXPECT_EQ(tab.GetFlashSize(), 8);
    EXPECT_EQ(tab.GetOtpSize(), 0);
    TSect* f1 = Add(stAD5, "f1.wav", slFlash);
    TSect* o = Add(stAD5, "o.wav", slOTP);
    TSect* f2 = Add(stAD5, "f2.wav", slFlash);
    f1->Size = 100;
    f2->Size = 50;
    o->Size = 30;
    EXPECT_EQ(tab.GetFlashSize(), 8 + 108 + 58);
    EXPECT_EQ(tab.GetOtpSize(), 30);
}

// ---- generated source ---------------------------------------------------------

TEST_F(SectTabTest, VoiceFileListAndLabels) {
    TSect* a = Add(stAD5, "a.wav", slOTP);
    TSect* b = Add(stPCM8, "b.wav", slFlash);
    TSect* m = tab.AddSection(stMute, "", slOTP, 0, 200);
    TSect* c = Add(stWave, "c.wav", slOTP);
    TSect* d = Add(stAD5, "d.wav", slFlash);
    tab.NumberFlashSections();
    EXPECT_EQ(tab.FlashSections, (std::vector<TSect*>{b, d}));

    SList lines;
    lines.Add("before");
    ASSERT_TRUE(tab.ExportQxCode(&lines));
    EXPECT_EQ(Lines(lines), (std::vector<std::string>{
                                "before",
                                "    \"" + (src_.path() / "a.wav").string() + "\",AD5",
                                "    \"" + (src_.path() / "c.wav").string() + "\",WAVE",
                            }));
    EXPECT_EQ(a->Label, "V1");
    EXPECT_EQ(b->Label, "V1");
    EXPECT_EQ(c->Label, "V2");
    EXPECT_EQ(d->Label, "V2");
    EXPECT_EQ(m->Label, "");

    SList codecs;
    codecs.Add("stale");
    EXPECT_EQ(tab.GetCodecList(&codecs), 3);
    EXPECT_EQ(Lines(codecs), (std::vector<std::string>{"ad5", "pcm8", "wave"}));
    EXPECT_EQ(tab.GetFlashCodecList(&codecs), 2);
    EXPECT_EQ(Lines(codecs), (std::vector<std::string>{"pcm8", "ad5"}));

    c->Codec = stNone;
    try {
        tab.ExportQxCode(&lines);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), " TSectTab::ExportQxCode(411) not ready !");
    }
}

TEST_F(SectTabTest, VoiceFileLineKeepsLongPaths) {
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
    fs::create_directories(src_.path() / deep);
    Add(stAD4, deep + "/long.wav", slOTP);
    SList lines;
    tab.ExportQxCode(&lines);
    EXPECT_EQ(Lines(lines), std::vector<std::string>{"    \"" + (src_.path() / deep / "long.wav").string() + "\",AD4"});
}

TEST_F(SectTabTest, DeletedSectionsLeaveTheFlashList) {
    TSect* f = Add(stPCM8, "f.wav", slFlash);
    tab.NumberFlashSections();
    ASSERT_EQ(tab.FlashSections.size(), 1u);
    tab.DeleteSection(f);
    EXPECT_TRUE(tab.FlashSections.empty());
    TSect outsider;
    tab.DeleteSection(&outsider);
    EXPECT_EQ(tab.GetCount(), 0);
}

// ---- tree node ----------------------------------------------------------------

TEST_F(SectTabTest, SaveWritesTheItemsInOrder) {
    Add(stAD6, "prj/snd/a.wav", slFlash);
    tab.AddSection(stMute, "", slOTP, 0, 1500);
    tab.GetSection(0)->Number = 7;
    TTreeStream root;
    ASSERT_TRUE(tab.Save(&root));
    EXPECT_EQ(tab.GetSection(0)->Number, 0);

    TTreeStream* files = root.Find("SectTab/Files");
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->GetChildCount(), 2);
    TTreeStream* item = files->GetChild(0);
    EXPECT_EQ(item->GetName(), "Item1");
    std::vector<std::string> keys;
    for (int i = 0; i < item->GetChildCount(); ++i) keys.push_back(item->GetChild(i)->GetName());
    EXPECT_EQ(keys, (std::vector<std::string>{"Path", "Type", "ms", "PlayRate", "Location"}));
    EXPECT_EQ(item->GetString("Path"), ".\\snd\\a.wav");
    EXPECT_EQ(item->GetString("Type"), "ADPCM6");
    EXPECT_EQ(item->GetInt("ms", -1), 0);
    EXPECT_EQ(item->GetInt("PlayRate", -1), 7813);
    EXPECT_EQ(item->GetString("Location"), "Flash");

    TTreeStream* mute = files->GetChild(1);
    EXPECT_EQ(mute->GetName(), "Item2");
    EXPECT_EQ(mute->GetString("Path"), "");
    EXPECT_EQ(mute->GetString("Type"), "Mute");
    EXPECT_EQ(mute->GetInt("ms", -1), 1500);
    EXPECT_EQ(mute->GetInt("PlayRate", -1), 0);
    EXPECT_EQ(mute->GetString("Location"), "OTP");
}

namespace {

void AddItem(TTreeStream& root, int i, const std::string& path, const std::string& type, int ms, int rate,
             const std::string& location) {
    TTreeStream* item = root.FindOrCreate("SectTab/Files")->AddChild("Item" + std::to_string(i));
    item->SetString("Path", path);
    item->SetString("Type", type);
    item->SetInt("ms", ms);
    item->SetInt("PlayRate", rate);
    item->SetString("Location", location);
}

} // namespace

TEST_F(SectTabTest, LoadReadsItemsAndConvertsOldCodecs) {
    Wav("prj/snd/a.wav", 7813, {1, 2});
    Wav("prj/snd/b.wav", 7813, {1, 2});
    Wav("prj/snd/c.wav", 7813, {1, 2});
    Wav("prj/moved.wav", 15625, {1, 2});
    struct Case { bool brisk; TSectType pcm8As; } cases[] = {{false, stPCM10}, {true, stPCM8}};
    for (const auto& c : cases) {
        IsBriskBuild = c.brisk;
        TTreeStream root;
        AddItem(root, 1, ".\\snd\\a.wav", "ADPCM4", 0, 7813, "OTP");
        AddItem(root, 2, "snd\\b.wav", "pcm8", 0, 7813, "Flash");
        AddItem(root, 3, "", "Mute", 250, 0, "OTP");
        AddItem(root, 4, "..\\elsewhere\\moved.wav", "ADPCM6", 0, 15625, "flash");
        AddItem(root, 5, "", "no such codec", 300, 0, "OTP");
        AddItem(root, 6, ".\\snd\\c.wav", "WAVE", 0, 0, "");
        ASSERT_TRUE(tab.Load(&root)) << c.brisk;
        ASSERT_EQ(tab.GetCount(), 6);
        const TSect* s[6];
        for (int i = 0; i < 6; ++i) s[i] = tab.GetSection(i);
        EXPECT_EQ(s[0]->Codec, stAD5);
        EXPECT_EQ(s[0]->SourcePath, (src_.path() / "prj/snd/a.wav").string());
        EXPECT_EQ(s[1]->Codec, c.pcm8As);
        EXPECT_EQ(s[1]->Location, slFlash);
        EXPECT_EQ(s[2]->Codec, stMute);
        EXPECT_EQ(s[2]->MuteMs, 250);
        EXPECT_EQ(s[3]->SourcePath, (src_.path() / "prj/moved.wav").string());
        EXPECT_EQ(s[3]->PlayRate, 15625);
        EXPECT_EQ(s[3]->Location, slFlash);
        EXPECT_EQ(s[4]->Codec, stMute);
        EXPECT_EQ(s[4]->MuteMs, 300);
        EXPECT_EQ(s[5]->Codec, stWave);
        EXPECT_EQ(s[5]->PlayRate, 7813);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i]->Number, i);
    }
}

TEST_F(SectTabTest, SaveThenLoadGivesTheSameTable) {
    Add(stAD5, "prj/snd/a.wav", slFlash);
    tab.AddSection(stMute, "", slOTP, 0, 999);
    Add(stPCM12, "b.wav", slOTP, 15625);
    TTreeStream root;
    ASSERT_TRUE(tab.Save(&root));
    TSectTab other;
    ASSERT_TRUE(other.Load(&root)) << other.LastError;
    ASSERT_EQ(other.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(other.GetSection(i)->SourcePath, tab.GetSection(i)->SourcePath);
        EXPECT_EQ(other.GetSection(i)->Codec, tab.GetSection(i)->Codec);
        EXPECT_EQ(other.GetSection(i)->PlayRate, tab.GetSection(i)->PlayRate);
        EXPECT_EQ(other.GetSection(i)->Location, tab.GetSection(i)->Location);
        EXPECT_EQ(other.GetSection(i)->MuteMs, tab.GetSection(i)->MuteMs);
        EXPECT_EQ(other.GetSection(i)->Size, tab.GetSection(i)->Size);
    }
}

TEST_F(SectTabTest, LoadReportsEveryItemItCannotAdd) {
    Wav("prj/snd/a.wav", 7813, {1, 2});
    TTreeStream root;
    AddItem(root, 1, ".\\snd\\a.wav", "ADPCM5", 0, 7813, "OTP");
    AddItem(root, 2, ".\\snd\\gone.wav", "ADPCM5", 0, 7813, "OTP");
    AddItem(root, 3, ".\\snd\\a.wav", "ADPCM8", 0, 7813, "OTP");
    AddItem(root, 4, "", "Mute", 100, 0, "OTP");
    AddItem(root, 5, "", "unknown", 100, 0, "OTP");
    root.Find("SectTab/Files/Item4")->SetString("ms", "lots");
    tab.LastError = "stale";
    EXPECT_FALSE(tab.Load(&root));
    const auto log = Lines(tab.Log);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "file not found : " + (src_.path() / "prj/gone.wav").string());
    EXPECT_EQ(log[1], "Section( a.wav ) already exists !");
    EXPECT_EQ(log[2].rfind("cannot read : ", 0), 0u) << log[2];
    EXPECT_EQ(tab.GetCount(), 2);
}

TEST_F(SectTabTest, LoadOfIncompleteNodes) {
    TTreeStream empty;
    EXPECT_TRUE(tab.Load(&empty));
    EXPECT_NE(empty.FindChild("SectTab"), nullptr);

    Wav("prj/snd/a.wav", 7813, {1, 2});
    TTreeStream gaps;
    AddItem(gaps, 2, ".\\snd\\a.wav", "ADPCM5", 0, 7813, "OTP");
    gaps.Find("SectTab/Files")->AddChild("Other");
    EXPECT_TRUE(tab.Load(&gaps));
    EXPECT_EQ(tab.GetCount(), 1);
}

TEST_F(SectTabTest, LoadFindsStoredPathsOfEitherSystemAndInnerFolders) {
    Wav("prj/intro.wav", 7813, {1, 2});
    Wav("prj/snd/b.wav", 7813, {1, 2});
    struct Case { const char* stored; std::string found; } cases[] = {
        // Written on the other system: the file of that name beside the project.
        {"D:\\samples\\intro.wav", (src_.path() / "prj/intro.wav").string()},
        {"\\\\server\\share\\intro.wav", (src_.path() / "prj/intro.wav").string()},
        // A drive without a folder.
        {"d:intro.wav", (src_.path() / "prj/intro.wav").string()},
        // An inner ".." cancels the folder before it.
        {"voices\\..\\intro.wav", (src_.path() / "prj/intro.wav").string()},
        {".\\snd\\x\\..\\b.wav", (src_.path() / "prj/snd/b.wav").string()},
    };
    for (const auto& c : cases) {
        TTreeStream root;
        AddItem(root, 1, c.stored, "ADPCM5", 0, 7813, "OTP");
        ASSERT_TRUE(tab.Load(&root)) << c.stored << ": " << Lines(tab.Log).front();
        ASSERT_EQ(tab.GetCount(), 1) << c.stored;
        EXPECT_EQ(tab.GetSection(0)->SourcePath, c.found) << c.stored;
    }
}

TEST_F(SectTabTest, LoadRefusesPlayRatesOutsideTheTable) {
    UseFakeResampler("echo run >> '" + (app_.path() / "runs").string() + "'");
    Wav("prj/snd/a.wav", 8000, {1, 2});
    for (int rate : {1, 8000, 192000, -7813}) {
        TTreeStream root;
        AddItem(root, 1, ".\\snd\\a.wav", "ADPCM5", 0, rate, "OTP");
        EXPECT_FALSE(tab.Load(&root)) << rate;
        EXPECT_EQ(Lines(tab.Log), std::vector<std::string>{"a.wav : invalid play rate " + std::to_string(rate)});
        EXPECT_EQ(tab.GetCount(), 0) << rate;
    }
    EXPECT_FALSE(fs::exists(app_.path() / "runs"));
    // A mute section has no play rate to check.
    TTreeStream root;
    AddItem(root, 1, "", "Mute", 100, 12345, "OTP");
    EXPECT_TRUE(tab.Load(&root));
}

TEST_F(SectTabTest, AddSectionRefusesANameWithABackslash) {
    const auto path = Wav("prj/a\\b.wav", 7813, {1, 2});
    EXPECT_EQ(tab.AddSection(stAD5, path, slOTP, 0, 0), nullptr);
    EXPECT_EQ(tab.LastError, "a\\b.wav : the file name holds a backslash (\\) : " + path);
    EXPECT_EQ(tab.GetCount(), 0);
}

// ---- flash image --------------------------------------------------------------

TEST_F(SectTabTest, FlashImageOfTwoSections) {
    Project.FlashSize = 1;
    Add(stPCM8, "one.wav", slFlash, 7813, {256, -256, 0, 0x1234});
    Add(stAD5, "otp.wav", slOTP, 7813, {5, 5, 5});
    tab.AddSection(stMute, "", slFlash, 0, 100);
    Add(stPCM12, "two.wav", slFlash, 15625, {0x1000, 0x0010, -16});
    tab.NumberFlashSections();
    const auto image = src_.path() / "prj" / "demo.flash";
    ASSERT_TRUE(tab.WriteFlashImage(image.string())) << tab.LastError;
    EXPECT_EQ(testutil::ReadBytes(image), Hex("5158444C 02000000 14000000 25000000"
                                              "40404040 00 08 04000000 420F 0081 7F 80 92"
                                              "40404040 00 0C 03000000 841E 0090 1F 80 7F"));
    // The voice files were copied and removed; the user's folder holds none.
    EXPECT_FALSE(fs::exists(app_.path() / "TEMP" / "one.pcm8"));
    EXPECT_FALSE(fs::exists(app_.path() / "TEMP" / "two.pcm12"));
    EXPECT_FALSE(fs::exists(src_.path() / "one.pcm8"));
}

// One flash section in every codec the flash takes, each the fixed clip of
// the golden voice files: the image is the head, one offset per section
// just past its "@@@@", and each golden voice file whole.
TEST_F(SectTabTest, FlashImageHoldsEveryCodecsWholeVoiceFile) {
    Project.FlashSize = 1;
    EncoderGain = 1.2f; // the gain the golden files were made with
    const std::pair<TSectType, const char*> voices[] = {{stAD4, "ad4"},   {stAD5, "ad5"},     {stAD6, "ad6"},
                                                        {stAD8, "ad8"},   {stPCM8, "pcm8"},   {stPCM10, "pcm10"},
                                                        {stPCM12, "pcm12"}};
    for (const auto& [codec, extension] : voices) {
        const fs::path wav = src_.path() / (std::string("clip_") + extension + ".wav");
        fs::copy_file(testutil::GoldenClip(), wav);
        ASSERT_NE(tab.AddSection(codec, wav.string(), slFlash, 0, 0), nullptr) << tab.LastError;
    }
    tab.NumberFlashSections();
    const auto image = src_.path() / "prj" / "codecs.flash";
    ASSERT_TRUE(tab.WriteFlashImage(image.string())) << tab.LastError;

    std::vector<uint8_t> expected = Hex("5158444C 07000000");
    std::vector<uint8_t> body;
    uint32_t at = 8 + 4 * 7;
    for (const auto& [codec, extension] : voices) {
        const std::vector<uint8_t> voice = testutil::GoldenVoice(extension);
        at += 4;
        PutLe(expected, at, 4);
        body.insert(body.end(), {'@', '@', '@', '@'});
        body.insert(body.end(), voice.begin(), voice.end());
        at += static_cast<uint32_t>(voice.size());
    }
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(testutil::ReadBytes(image), expected);
}

// The size the build checks against the flash is the image's own, to the
// byte and before anything is written: for the golden voices of every codec
// it is the head, an offset and a marker per section and each golden voice
// file; for a mostly silent PCM10 clip, whose voice file is far smaller than
// its samples, it is what the flash writer then writes. Measuring leaves no
// file behind.
TEST_F(SectTabTest, FlashImageSizeIsTheImagesOwnBeforeItIsWritten) {
    Project.FlashSize = 4;
    EncoderGain = 1.2f; // the gain the golden files were made with
    const std::pair<TSectType, const char*> voices[] = {{stAD4, "ad4"},   {stAD5, "ad5"},     {stAD6, "ad6"},
                                                        {stAD8, "ad8"},   {stPCM8, "pcm8"},   {stPCM10, "pcm10"},
                                                        {stPCM12, "pcm12"}};
    int64_t expected = 8;
    for (const auto& [codec, extension] : voices) {
        const fs::path wav = src_.path() / (std::string("clip_") + extension + ".wav");
        fs::copy_file(testutil::GoldenClip(), wav);
        ASSERT_NE(tab.AddSection(codec, wav.string(), slFlash, 0, 0), nullptr) << tab.LastError;
        expected += 4 + 4 + static_cast<int64_t>(testutil::GoldenVoice(extension).size());
    }
    // OTP sections and silences take no room in the flash image.
    Add(stAD5, "otp.wav", slOTP);
    ASSERT_NE(tab.AddSection(stMute, "", slOTP, 0, 100), nullptr);
    int64_t size = 0;
    ASSERT_TRUE(tab.FlashImageSize(size)) << tab.LastError;
    EXPECT_EQ(size, expected);
    for (const fs::path& folder : {app_.path() / "TEMP", src_.path()}) {
        std::error_code ec;
        for (fs::directory_iterator e(folder, ec), end; !ec && e != end; e.increment(ec)) {
            const std::string ext = e->path().extension().string();
            EXPECT_TRUE(ext.rfind(".ad", 0) == std::string::npos && ext.rfind(".pcm", 0) == std::string::npos)
                << e->path();
        }
    }

    // 60,000 samples of which a few hundred are sound.
    tab.Clear();
    std::vector<int16_t> quiet(60000, 0);
    for (size_t i = 30000; i < 30300; ++i) quiet[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    ASSERT_NE(tab.AddSection(stPCM10, Wav("quiet.wav", 4688, quiet), slFlash, 0, 0), nullptr) << tab.LastError;
    ASSERT_TRUE(tab.FlashImageSize(size)) << tab.LastError;
    tab.NumberFlashSections();
    const auto image = src_.path() / "quiet.flash";
    ASSERT_TRUE(tab.WriteFlashImage(image.string())) << tab.LastError;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(image)), size);
    // The estimate from the samples' count is ten times as large.
    EXPECT_GT(tab.GetFlashSize(), 10 * size);
}

TEST_F(SectTabTest, FlashImageWithoutFlashSectionsOrFlash) {
    const auto image = src_.path() / "x.flash";
    Add(stPCM8, "o.wav", slOTP);
    Project.FlashSize = 4;
    tab.NumberFlashSections();
    ASSERT_TRUE(tab.WriteFlashImage(image.string()));
    EXPECT_EQ(testutil::ReadBytes(image), Hex("5158444C 00000000"));

    Project.FlashSize = 0;
    Add(stPCM8, "f.wav", slFlash);
    tab.NumberFlashSections();
    EXPECT_TRUE(tab.WriteFlashImage(image.string()));
    EXPECT_FALSE(fs::exists(image));
}

TEST_F(SectTabTest, FlashImageSizeLimitIsInclusive) {
    Project.FlashSize = 1; // 131072 bytes
    const auto image = src_.path() / "big.flash";
    // 8 + 4 (offset) + 4 (marker) + 10 (header) + n - 1 bytes of PCM8 body
    struct Case { int samples; bool ok; } cases[] = {{131047, true}, {131048, false}};
    for (const auto& c : cases) {
        tab.Clear();
        Add(stPCM8, "big.wav", slFlash, 7813, std::vector<int16_t>(c.samples, 0));
        tab.NumberFlashSections();
        testutil::WriteText(image, "old");
        EXPECT_EQ(tab.WriteFlashImage(image.string()), c.ok) << c.samples;
        if (c.ok) {
            EXPECT_EQ(fs::file_size(image), 131072u);
        } else {
            EXPECT_FALSE(fs::exists(image));
            EXPECT_EQ(tab.LastError, "file size (131073) is larger than flash size (131072).");
        }
    }
}

TEST_F(SectTabTest, FlashImageFailsWhenASectionCannotBeEncoded) {
    Project.FlashSize = 1;
    Add(stPCM8, "a.wav", slFlash);
    Add(stWave, "w.wav", slFlash);
    tab.NumberFlashSections();
    const auto image = src_.path() / "bad.flash";
    EXPECT_FALSE(tab.WriteFlashImage(image.string()));
    EXPECT_EQ(tab.LastError, "system error : encoder not ready !");
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(app_.path() / "TEMP" / "a.pcm8"));
}

// Only the encoded codecs can be placed in flash; the check names every
// section that breaks the rule, and mute and OTP sections pass.
TEST_F(SectTabTest, FlashCodecCheckNamesEverySectionWithoutAnEncodedCodec) {
    Add(stPCM8, "a.wav", slFlash);
    Add(stWave, "w.wav", slOTP);
    ASSERT_NE(tab.AddSection(stMute, "", slFlash, 0, 500), nullptr);
    EXPECT_TRUE(tab.CheckFlashCodecs()) << tab.LastError;
    Add(stWave, "x.wav", slFlash);
    Add(stWave, "y.wav", slFlash);
    EXPECT_FALSE(tab.CheckFlashCodecs());
    EXPECT_EQ(tab.LastError, "x.wav : WAVE cannot be placed in flash; choose another codec or OTP\n"
                             "y.wav : WAVE cannot be placed in flash; choose another codec or OTP");
}

// The program's table still holds its sections when the process ends; they
// must be destroyed without touching anything already gone.
TEST(SectTabAtExit, SectionsLeftInTheGlobalTableEndCleanly) {
    testutil::TempDir dir;
    const AnsiString savedTmp = TmpFolder;
    TmpFolder = (dir.path() / "SYS" / "TMP.unit").string() + "/";
    testutil::WriteBytes(dir / "left.wav", MonoWav(7813, {1, 2, 3}));
    ASSERT_NE(SectTab.AddSection(stAD5, (dir / "left.wav").string(), slOTP, 0, 0), nullptr) << SectTab.LastError;
    TmpFolder = savedTmp;
    ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 123), nullptr);
    ASSERT_NE(SectTab.AddSection(stMute, "", slFlash, 0, 456), nullptr);
    SectTab.NumberFlashSections();
}
