#include "project/triggertab.h"

#include <cstdio>

#include "base/exception.h"
#include "base/treestream.h"
#include "project/awproject.h"
#include "project/group.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"

TTriggerTab TriggerTab;
TTrigger* PowerOnTrigger = nullptr;
TTrigger* CurrentTrigger = nullptr;
TGroupQ7* CurrentGroup = nullptr;
TStep* CurrentStep = nullptr;

namespace {

bool IsHostMode(int mode) { return mode >= pmH1W && mode <= pmHPC; }

// Clears the flag however the bulk change ends.
class UpdatingScope {
public:
    explicit UpdatingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~UpdatingScope() { flag_ = false; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& flag_;
};

} // namespace

TTriggerTab::TTriggerTab() = default;

TTriggerTab::~TTriggerTab() { Clear(); }

TTrigger* TTriggerTab::GetTrigger(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return Triggers[static_cast<size_t>(index)].get();
}

int TTriggerTab::IndexOf(const TTrigger* trigger) const
{
    for (size_t i = 0; i < Triggers.size(); ++i)
        if (Triggers[i].get() == trigger)
            return static_cast<int>(i);
    return -1;
}

TTrigger* TTriggerTab::AddTrigger()
{
    Triggers.push_back(std::make_unique<TTrigger>(this));
    Triggers.back()->OnChange = OnChange;
    return Triggers.back().get();
}

TTrigger* TTriggerTab::AddPowerOn()
{
    PowerOnTrigger = AddTrigger();
    return PowerOnTrigger;
}

void TTriggerTab::DeleteTrigger(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    std::unique_ptr<TTrigger> trigger = std::move(Triggers[static_cast<size_t>(index)]);
    Triggers.erase(Triggers.begin() + index);
}

void TTriggerTab::Clear()
{
    PowerOnTrigger = nullptr;
    CurrentTrigger = nullptr;
    CurrentGroup = nullptr;
    while (!Triggers.empty())
        DeleteTrigger(0);
}

void TTriggerTab::SetTriggerCount(int n)
{
    Resize(n + 1);
    PowerOnTrigger = GetTrigger(0);
}

void TTriggerTab::Resize(int n)
{
    while (GetCount() > n && GetCount() > 0)
        DeleteTrigger(GetLastIndex());
    while (GetCount() < n)
        AddTrigger();
}

void TTriggerTab::NamePinTriggers()
{
    for (int i = 1; i <= GetLastIndex(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P0%d", i - 1);
        Triggers[static_cast<size_t>(i)]->DisplayName = name;
    }
}

void TTriggerTab::SetMode(int mode)
{
    if (mode == pmKey) {
        SetTriggerCount(1);
        Triggers[1]->DisplayName = "SKey";
    } else if (IsHostMode(mode)) {
        SetTriggerCount(1);
    } else if (mode == pmMatrix) {
        SetTriggerCount(1);
        Triggers[1]->DisplayName = "MKey";
    } else if (mode == pmSBT) {
        SetTriggerCount(Project.IoCount);
        NamePinTriggers();
    } else if (mode == pmMP3) {
        SetTriggerCount(1);
        Triggers[1]->DisplayName = "MP3";
    }
    // Trigger 0 is always the power-on trigger, also after a failed load
    // left the table empty and the mode was set to none.
    if (Triggers.empty())
        AddPowerOn();
    Triggers[0]->DisplayName = "PowerOn";
    for (int i = 1; i <= GetLastIndex(); ++i)
        Triggers[static_cast<size_t>(i)]->SetMode(mode);
}

void TTriggerTab::InitGroups(int mode)
{
    UpdatingScope updating(Updating);
    if (mode == pmKey || IsHostMode(mode) || mode == pmMatrix) {
        SetTriggerCount(1);
    } else if (mode == pmSBT) {
        SetTriggerCount(Project.IoCount);
        NamePinTriggers();
    } else if (mode == pmMP3) {
        SetTriggerCount(1);
        Triggers[1]->DisplayName = "MP3";
    }
    if (Triggers.empty())
        AddTrigger();
    PowerOnTrigger = Triggers[0].get();
    PowerOnTrigger->DisplayName = "PowerOn";
    for (auto& trigger : Triggers)
        trigger->InitGroups(mode);
}

TTrigger* TTriggerTab::FindTriggerByPin(int mode, const AnsiString& pinName) const
{
    if (mode == pmMatrix || mode == pmSBT || mode > pmMP3) {
        if (pinName.size() < 3 || pinName[2] < '0' || pinName[2] > '9')
            return nullptr;
        return GetTrigger(pinName[2] - '0' + 1);
    }
    return GetTrigger(1);
}

int TTriggerTab::GetTotalStepCount() const
{
    int total = 0;
    for (const auto& trigger : Triggers)
        total += trigger->GetTotalStepCount();
    return total;
}

void TTriggerTab::RemoveSection(const TSect* sect)
{
    for (auto& trigger : Triggers)
        trigger->RemoveSection(sect);
}

bool TTriggerTab::CollectOEs(std::vector<uint32_t>& list)
{
    list.clear();
    for (auto& trigger : Triggers)
        trigger->CollectOEs(list);
    return true;
}

bool TTriggerTab::Load(TTreeStream* node)
{
    // Steps of an earlier project would keep pointers to sections that the
    // section table's load has already freed.
    Clear();
    bool ok = true;
    TTreeStream* tgTab = node->FindChild("TgTab");
    if (!tgTab) {
        LastError = "cannot read : " + node->GetPath() + "/TgTab";
        ok = false;
    } else {
        try {
            // The power-on trigger and one per IO pin of the largest body:
            // a file with more trigger nodes was not written by a project.
            const int count = tgTab->GetChildCount();
            if (count > MaxTriggers)
                throw Exception(std::to_string(count) + " triggers, at most " + std::to_string(MaxTriggers));
            Resize(count);
            for (auto& trigger : Triggers)
                if (!trigger->Load(tgTab)) {
                    LastError = trigger->LastError;
                    ok = false;
                    break;
                }
        } catch (const Exception& e) {
            LastError = "cannot read : " + tgTab->GetPath() + " (" + e.Message() + ")";
            ok = false;
        }
    }
    if (Triggers.empty())
        AddTrigger();
    PowerOnTrigger = Triggers[0].get();
    return ok;
}

bool TTriggerTab::Save(TTreeStream* node)
{
    TTreeStream* tgTab = node->FindChild("TgTab");
    if (!tgTab)
        tgTab = node->AddChild("TgTab");
    for (auto& trigger : Triggers)
        trigger->Save(tgTab);
    return true;
}

void TSectTab::RemoveFlashSections()
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        TSect* sect = GetSection(i);
        if (sect && sect->Location == slFlash) {
            TriggerTab.RemoveSection(sect);
            DeleteSection(sect);
        }
    }
}
