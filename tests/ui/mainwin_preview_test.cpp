// The preview player of the main window against the recording wave-out
// backend (and once through ALSA's null device): what is opened, what each
// buffer holds, how the play list goes on, skips and stops.
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstring>

#include "audio/lib_playwave16.h"
#include "codegen/coder.h"
#include "modes/modesource.h"
#include "ui/cfgwin.h"
#include "platform/waveout_test.h"
#include "project/group.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"
#include "sectiontestkit.h"

using secttest::SectionTest;
using uitest::kBrisk;
using uitest::kCustomer;

namespace {

class PreviewTest : public SectionTest {
protected:
    // The application installs its own beep when it is made; the backend's
    // counting beep must come after it.
    bool appMade = (uitest::App(), true);
    std::unique_ptr<TWaveOutTestBackend> backend = std::make_unique<TWaveOutTestBackend>();

    TMainForm* OpenPreview(const char* exe = kBrisk)
    {
        InitModeCoders();
        TMainForm* f = OpenSections(exe);
        EXPECT_EQ(f->PlayerTimer->interval(), 50);
        EXPECT_TRUE(f->PlayerTimer->isSingleShot());
        // The test steps the timer itself.
        f->PlayerTimer->setInterval(24 * 3600 * 1000);
        return f;
    }

    void TearDown() override
    {
        // Nothing of this test may reach the next one's device.
        PlayWave16Stop();
        Pump();
        SectionTest::TearDown();
        backend.reset();
    }

    // Runs what the device and the window have posted.
    static void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // One tick of the player's timer, which must be pending.
    static void Tick(TMainForm* f)
    {
        ASSERT_TRUE(f->PlayerTimer->isActive());
        f->PlayerTimer->stop();
        f->PlayerTimerTimer();
        Pump();
    }

    // Lets the device finish buffers until the output has closed.
    void PlayToEnd()
    {
        for (int i = 0; i < 64 && PlayWave16IsPlaying(); ++i) {
            backend->FinishBuffer();
            Pump();
        }
        ASSERT_FALSE(PlayWave16IsPlaying());
    }

    static std::vector<std::string> Only(const std::vector<std::string>& log, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    // The bytes of the samples as the WAV fixture writes them.
    static std::vector<uint8_t> SampleBytes(size_t samples)
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < samples; ++i) {
            const int16_t v = static_cast<int16_t>((i * 37) % 2000 - 1000);
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
        return out;
    }

    // What a mode change leaves behind, without the mode list.
    static void SetMode(TMainForm* f, int mode)
    {
        PlayMode = mode;
        CurrentModeSrc = GetModeSrc(mode);
        ASSERT_NE(CurrentModeSrc, nullptr);
        CurrentModeSrc->BuildIoCfgGrid();
        CurrentCoder = GetModeCoder(mode);
        TriggerTab.SetMode(mode);
        TriggerTab.InitGroups(mode);
        CurrentTrigger = TriggerTab.GetTrigger(1);
        CurrentGroup = CurrentTrigger ? CurrentTrigger->GetGroup(0) : nullptr;
        f->RefreshGroupList();
        f->RefreshStepList();
    }

    static QTreeWidgetItem* ListRow(QTreeWidget* tree, const void* object)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (ItemPointerOf(tree->topLevelItem(i)) == object)
                return tree->topLevelItem(i);
        return nullptr;
    }

    static void ClickRow(QTreeWidget* tree, QTreeWidgetItem* row, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, mods, tree->visualItemRect(row).center());
    }

    // A right click on the row, then a click on the popup's item; false when
    // the item is not there or disabled (the click then did nothing).
    static bool ChooseFromPopup(QTreeWidget* tree, QTreeWidgetItem* row, const QString& text)
    {
        return ChooseFromPopupAt(tree, tree->visualItemRect(row).center(), text);
    }

    // The same with the right click at a point of the list's viewport.
    static bool ChooseFromPopupAt(QTreeWidget* tree, const QPoint& at, const QString& text)
    {
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        QAction* item = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text && a->isVisible())
                item = a;
        const bool usable = item && item->isEnabled();
        if (usable)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        if (menu->isVisible())
            menu->close();
        Pump();
        return usable;
    }

    void Play(TMainForm* f, const std::vector<int>& rows)
    {
        f->RefreshSectionList();
        SelectRows(f, rows);
        f->btnSectPlayClick();
    }
};

TEST_F(PreviewTest, AShortSilenceStillOutputsOneWholeZeroBuffer)
{
    TMainForm* f = OpenPreview();
    TSect* m = AddMute(4);
    Play(f, {0});
    EXPECT_TRUE(backend->Log().empty()) << "nothing opens before the timer";
    Tick(f);
    EXPECT_EQ(PlayingSection, m);
    EXPECT_EQ(backend->OpenRates(), std::vector<uint32_t>{10000});
    EXPECT_EQ(Only(backend->Log(), "write"), (std::vector<std::string>{"write 0 2048", "write 1 2048"}));
    // Forty samples fit in the first buffer, which carries the stop flag.
    EXPECT_EQ(f->RemainingSamples, 0);
    EXPECT_TRUE(f->btnSectStop->isEnabled());
    PlayToEnd();
    const std::vector<uint8_t> played = backend->Played();
    ASSERT_GE(played.size(), 2048u);
    EXPECT_EQ(played.size() % 2048, 0u);
    EXPECT_EQ(std::count(played.begin(), played.end(), 0), static_cast<long>(played.size()));
    // The close starts the timer for the next entry; there is none.
    Tick(f);
    EXPECT_EQ(PlayingSection, nullptr);
    EXPECT_FALSE(f->btnSectStop->isEnabled());
    EXPECT_FALSE(f->PlayerTimer->isActive());
}

TEST_F(PreviewTest, AClipPlaysAtItsOwnRateInWholeBuffersWithAZeroTail)
{
    struct Case {
        uint32_t rate;
        size_t bufferSamples;
    };
    const Case cases[] = {{8000, 1024}, {22050, 1024}, {44100, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TMainForm* f = OpenPreview();
        TSect* s = AddWav("clip.wav", c.rate, 3000);
        // The preview plays the source, not the play rate.
        EXPECT_NE(s->PlayRate, static_cast<int>(c.rate));
        backend->ClearLog();
        Play(f, {0});
        Tick(f);
        EXPECT_EQ(backend->OpenRates().back(), c.rate);
        const std::string write0 = "write 0 " + std::to_string(2 * c.bufferSamples);
        EXPECT_EQ(Only(backend->Log(), "write").front(), write0);
        PlayToEnd();
        // 1024 + 1024 + 952 samples and zero padding (2048 + 952 at 44.1 kHz).
        const std::vector<uint8_t> played = backend->Played();
        const size_t buffers = (3000 + c.bufferSamples - 1) / c.bufferSamples;
        ASSERT_GE(played.size(), buffers * 2 * c.bufferSamples);
        EXPECT_EQ(played.size() % (2 * c.bufferSamples), 0u);
        const std::vector<uint8_t> clip = SampleBytes(3000);
        EXPECT_TRUE(std::equal(clip.begin(), clip.end(), played.begin()));
        EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(clip.size()), played.end(),
                                [](uint8_t b) { return b == 0; }));
        TearDown();
        backend = std::make_unique<TWaveOutTestBackend>();
    }
}

TEST_F(PreviewTest, ThePlayListGoesOnSkipsWhatLeftTheTableAndEnds)
{
    TMainForm* f = OpenPreview();
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    TSect* c = AddMute(30);
    Play(f, {0, 1, 2});
    Tick(f);
    EXPECT_EQ(PlayingSection, a);
    // The playing section cannot go; a later entry can, and is skipped.
    f->RefreshSectionList();
    SelectRows(f, {0, 1});
    f->miDelSectClick();
    EXPECT_EQ(TableOrder(), (std::vector<TSect*>{a, c}));
    ASSERT_EQ(sink->boxes.size(), 1u);
    EXPECT_EQ(sink->boxes[0].text, "cannot remove the playing section : Mute : 10 ms");
    PlayToEnd();
    Tick(f);
    EXPECT_EQ(PlayingSection, c);
    EXPECT_EQ(backend->OpenRates().size(), 2u);
    PlayToEnd();
    Tick(f);
    EXPECT_EQ(PlayingSection, nullptr);
    EXPECT_FALSE(f->btnSectStop->isEnabled());
    (void)b;
}

TEST_F(PreviewTest, AGroupPlaysItsStepsInOrderAndTheSameSectionTwice)
{
    TMainForm* f = OpenPreview();
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    TGroupQ7* group = PowerOnTrigger->AddGroup();
    group->AddStep()->Section = a;
    group->AddStep(); // a step without a section is skipped
    group->AddStep()->Section = b;
    group->AddStep()->Section = a;
    CurrentTrigger = PowerOnTrigger;
    auto* row = new QTreeWidgetItem(f->VtGroup);
    SetItemPointer(row, group);
    row->setSelected(true);

    f->miPlayGroupClick();
    EXPECT_EQ(f->PlayList, (std::vector<TSect*>{a, nullptr, b, a}));
    std::vector<TSect*> played;
    for (int i = 0; i < 3; ++i) {
        Tick(f);
        played.push_back(PlayingSection);
        PlayToEnd();
    }
    EXPECT_EQ(played, (std::vector<TSect*>{a, b, a}));
    Tick(f);
    EXPECT_EQ(PlayingSection, nullptr);

    // Without exactly one selected group nothing is scheduled.
    row->setSelected(false);
    f->miPlayGroupClick();
    EXPECT_FALSE(f->PlayerTimer->isActive());
}

TEST_F(PreviewTest, ANewCommandCutsTheEntryOffAtOnceAndStopEmptiesTheList)
{
    TMainForm* f = OpenPreview();
    AddWav("long.wav", 8000, 20000);
    TSect* m = AddMute(50);
    Play(f, {0});
    Tick(f);
    ASSERT_TRUE(PlayWave16IsPlaying());
    backend->ClearLog();
    // A new list: the output is reset and closed before any tick.
    Play(f, {1});
    EXPECT_EQ(Only(backend->Log(), "reset"), std::vector<std::string>{"reset"});
    Pump();
    EXPECT_FALSE(PlayWave16IsPlaying());
    Tick(f);
    EXPECT_EQ(PlayingSection, m);
    EXPECT_EQ(backend->OpenRates().back(), 10000u);

    // Stop: the list empties, the output closes and the next tick ends it all.
    f->miStopClick();
    EXPECT_TRUE(f->PlayList.empty());
    Pump();
    EXPECT_FALSE(PlayWave16IsPlaying());
    Tick(f);
    EXPECT_EQ(PlayingSection, nullptr);
    EXPECT_FALSE(f->btnSectStop->isEnabled());
    // Stopping from outside the player (a project load, a mode change)
    // leaves nothing to play either.
    Play(f, {0, 1});
    ASSERT_EQ(f->PlayList.size(), 2u);
    f->StopPlayback();
    EXPECT_TRUE(f->PlayList.empty());
    Tick(f);
    EXPECT_EQ(PlayingSection, nullptr);
    EXPECT_FALSE(PlayWave16IsPlaying());
    // Stop while idle changes nothing.
    f->miStopClick();
    EXPECT_FALSE(f->PlayerTimer->isActive());
}

TEST_F(PreviewTest, AFailedOpenBeepsOrReportsAndFreesThePlayingSection)
{
    struct Case {
        bool mute;
        int beeps;
        const char* error;
    };
    const Case cases[] = {{false, 1, nullptr}, {true, 1, "[X] play mute error #1024 ! "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mute);
        TMainForm* f = OpenPreview();
        TSect* s = c.mute ? AddMute(10) : AddWav("clip.wav", 8000, 100);
        backend->SetFailOpen(true);
        sink->boxes.clear();
        Play(f, {0});
        Tick(f);
        EXPECT_EQ(backend->Beeps(), c.beeps);
        EXPECT_EQ(PlayingSection, nullptr);
        EXPECT_FALSE(f->PlayerTimer->isActive()) << "the list does not go on by itself";
        if (c.error) {
            ASSERT_EQ(sink->boxes.size(), 1u);
            EXPECT_EQ(sink->boxes[0].text, c.error);
        } else {
            EXPECT_TRUE(sink->boxes.empty());
        }
        // Nothing plays, so the section can be removed.
        SelectRows(f, {0});
        f->miDelSectClick();
        EXPECT_EQ(SectTab.IndexOf(s), -1);
        TearDown();
        backend = std::make_unique<TWaveOutTestBackend>();
    }
}

TEST_F(PreviewTest, StepsPlayTheirSectionsInListOrder)
{
    TMainForm* f = OpenPreview();
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    TGroupQ7* group = PowerOnTrigger->AddGroup();
    TStep* first = group->AddStep();
    first->Section = b;
    TStep* second = group->AddStep();
    second->Section = a;
    CurrentGroup = group;
    for (TStep* step : {first, second}) {
        auto* row = new QTreeWidgetItem(f->VtStep);
        SetItemPointer(row, step);
        row->setSelected(true);
    }
    f->miPlayStepClick();
    EXPECT_EQ(f->PlayList, (std::vector<TSect*>{b, a}));
    // Steps of a group that is not on show play nothing.
    CurrentGroup = nullptr;
    f->miPlayStepClick();
    EXPECT_EQ(f->PlayList, (std::vector<TSect*>{nullptr, nullptr}));
}

// The customer edition has no group or step toolbar: the lists' popups play
// and stop, and their items are enabled as the toolbar buttons would be.
TEST_F(PreviewTest, GroupAndStepPopupsPlayAndStopInTheCustomerEdition)
{
    TMainForm* f = OpenPreview(kCustomer);
    TSect* a = AddMute(10);
    TSect* b = AddMute(20);
    TSect* c = AddMute(30);
    SetMode(f, pmKey);
    TGroupQ7* key1 = CurrentTrigger->GetGroup(0);
    CurrentTrigger->SetGroupCount(2);
    TGroupQ7* key2 = CurrentTrigger->GetGroup(1);
    ASSERT_NE(key2, nullptr);
    for (TSect* s : {a, b, c})
        key1->AddStep()->Section = s;
    key2->AddStep()->Section = c;
    // Power-on play: its group leads the list and plays like the others.
    CfgForm->cxPowerOnPlay->blockSignals(true);
    CfgForm->cxPowerOnPlay->setChecked(true);
    CfgForm->cxPowerOnPlay->blockSignals(false);
    TGroupQ7* powerOn = PowerOnTrigger->GetOrAddGroup(0);
    ASSERT_NE(powerOn, nullptr);
    powerOn->AddStep()->Section = b;
    f->RefreshGroupList();

    struct Case {
        const char* name;
        TGroupQ7* group;
        std::vector<TSect*> played;
    };
    const Case groups[] = {{"S-Key 1", key1, {a, b, c}}, {"S-Key 2", key2, {c}}, {"PowerOn", powerOn, {b}}};
    for (const Case& g : groups) {
        SCOPED_TRACE(g.name);
        f->StopPlayback();
        QTreeWidgetItem* row = ListRow(f->VtGroup, g.group);
        ASSERT_NE(row, nullptr);
        ClickRow(f->VtGroup, row);
        ASSERT_TRUE(ChooseFromPopup(f->VtGroup, ListRow(f->VtGroup, g.group), "Play Group"));
        EXPECT_EQ(f->PlayList, g.played);
        EXPECT_TRUE(f->PlayerTimer->isActive());
    }

    // Steps: the selected rows of the focused group, in list order.
    ClickRow(f->VtGroup, ListRow(f->VtGroup, key1));
    ASSERT_EQ(f->VtStep->topLevelItemCount(), 3);
    ClickRow(f->VtStep, f->VtStep->topLevelItem(2));
    ClickRow(f->VtStep, f->VtStep->topLevelItem(0), Qt::ControlModifier);
    ASSERT_TRUE(ChooseFromPopup(f->VtStep, f->VtStep->topLevelItem(0), "Play Step"));
    EXPECT_EQ(f->PlayList, (std::vector<TSect*>{a, c}));

    // Stop is offered while sound plays, from either list, and ends it all.
    for (QTreeWidget* list : {f->VtGroup, f->VtStep}) {
        SCOPED_TRACE(list->objectName().toStdString());
        EXPECT_FALSE(ChooseFromPopup(list, list->topLevelItem(0), "Stop Play")) << "nothing plays yet";
        ChooseFromPopup(f->VtGroup, ListRow(f->VtGroup, key1), "Play Group");
        Tick(f);
        ASSERT_TRUE(PlayWave16IsPlaying());
        ASSERT_TRUE(ChooseFromPopup(list, list->topLevelItem(0), "Stop Play"));
        EXPECT_TRUE(f->PlayList.empty());
        EXPECT_FALSE(PlayWave16IsPlaying());
        Tick(f);
        EXPECT_EQ(PlayingSection, nullptr);
    }

    // In the host modes a group is not previewed: the item is disabled, as
    // the toolbar button is.
    f->StopPlayback();
    SetMode(f, pmH1W);
    CurrentTrigger->GetGroup(0)->AddStep()->Section = a;
    f->RefreshGroupList();
    QTreeWidgetItem* hostRow = ListRow(f->VtGroup, CurrentTrigger->GetGroup(0));
    ASSERT_NE(hostRow, nullptr);
    ClickRow(f->VtGroup, hostRow);
    EXPECT_FALSE(ChooseFromPopup(f->VtGroup, hostRow, "Play Group"));
    EXPECT_TRUE(f->PlayList.empty());
}

// Play Step needs a selected step of the focused group, in each edition's
// control for it: a click on the list's empty part leaves none selected.
TEST_F(PreviewTest, PlayStepIsOfferedOnlyWithAStepSelected)
{
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenPreview(exe);
        TSect* a = AddMute(10);
        TSect* b = AddMute(20);
        SetMode(f, pmKey);
        TGroupQ7* key1 = CurrentTrigger->GetGroup(0);
        key1->AddStep()->Section = a;
        key1->AddStep()->Section = b;
        f->RefreshGroupList();
        ClickRow(f->VtGroup, ListRow(f->VtGroup, key1));
        ASSERT_EQ(f->VtStep->topLevelItemCount(), 2);
        const QPoint empty(8, f->VtStep->viewport()->height() - 4);
        ASSERT_EQ(f->VtStep->itemAt(empty), nullptr);
        QTest::mouseClick(f->VtStep->viewport(), Qt::LeftButton, {}, empty);
        Pump();
        ASSERT_TRUE(f->VtStep->selectedItems().isEmpty());
        // What the edition offers for playing the steps; true when it played.
        const auto playSteps = [&](QTreeWidgetItem* row) {
            if (exe == kCustomer)
                return row ? ChooseFromPopup(f->VtStep, row, "Play Step")
                           : ChooseFromPopupAt(f->VtStep, empty, "Play Step");
            if (!f->btnStepPlay->isEnabled())
                return false;
            QTest::mouseClick(f->btnStepPlay, Qt::LeftButton);
            Pump();
            return true;
        };
        EXPECT_FALSE(playSteps(nullptr));
        EXPECT_TRUE(f->PlayList.empty());
        ClickRow(f->VtStep, f->VtStep->topLevelItem(1));
        EXPECT_TRUE(playSteps(f->VtStep->topLevelItem(1)));
        EXPECT_EQ(f->PlayList, (std::vector<TSect*>{b}));
        TearDown();
        backend = std::make_unique<TWaveOutTestBackend>();
    }
}

// The stop buttons of the group and step toolbars follow the sound itself:
// an update in the gap between two entries disables them.
TEST_F(PreviewTest, GroupAndStepStopButtonsAreEnabledExactlyWhileSoundPlays)
{
    TMainForm* f = OpenPreview(kBrisk);
    AddMute(10);
    AddMute(20);
    SetMode(f, pmSBT);
    TGroupQ7* g1 = CurrentTrigger->GetGroup(0);
    TGroupQ7* g2 = CurrentTrigger->AddGroup();
    CurrentTrigger->Renumber();
    f->RefreshGroupList();
    f->RefreshSectionList();
    SelectRows(f, {0, 1});
    QTest::mouseClick(f->btnSectPlay, Qt::LeftButton);
    Tick(f);
    ASSERT_TRUE(PlayWave16IsPlaying());
    struct Case {
        const char* when;
        bool playing;
        TGroupQ7* click;
    };
    const Case cases[] = {{"first entry playing", true, g2}, {"gap before the second", false, g1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        if (!c.playing)
            PlayToEnd();
        ASSERT_EQ(PlayWave16IsPlaying(), c.playing);
        // A focus change in the group list updates both toolbars.
        ClickRow(f->VtGroup, ListRow(f->VtGroup, c.click));
        ASSERT_EQ(CurrentGroup, c.click);
        EXPECT_EQ(f->btnGroupStop->isEnabled(), c.playing);
        EXPECT_EQ(f->btnStepStop->isEnabled(), c.playing);
    }
    // The next entry starts and enables them again.
    Tick(f);
    EXPECT_TRUE(PlayWave16IsPlaying());
    EXPECT_TRUE(f->btnGroupStop->isEnabled());
    EXPECT_TRUE(f->btnStepStop->isEnabled());
}

// Once the whole way through ALSA, into its null device.
TEST_F(PreviewTest, ASilencePlaysThroughAlsa)
{
    backend.reset();
    testutil::ScopedEnv pcm("KL63_WAVEOUT_DEVICE", "null");
    TMainForm* f = OpenPreview();
    TSect* m = AddMute(30);
    Play(f, {0});
    f->PlayerTimer->stop();
    f->PlayerTimerTimer();
    // A failed open would have freed the playing section.
    ASSERT_EQ(PlayingSection, m);
    ASSERT_TRUE(PlayWave16IsPlaying());
    // The device reports from its own thread into the window's loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->PlayerTimer->isActive(); }, 20000));
    EXPECT_FALSE(PlayWave16IsPlaying());
    Tick(f);
    EXPECT_EQ(PlayingSection, nullptr);
}

} // namespace
