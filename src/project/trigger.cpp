#include "project/trigger.h"

#include <algorithm>
#include <string>

#include "base/stanlist.h"
#include "base/treestream.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/modeview.h"
#include "project/projectfile.h"
#include "project/step.h"
#include "project/triggertab.h"

namespace {

constexpr int kHostGroupLimit = 223;
constexpr int kGroupLimit = TTrigger::MaxGroups;

bool IsHostMode(int mode) { return mode >= pmH1W && mode <= pmHPC; }

} // namespace

TTrigger::TTrigger(TTriggerTab* owner) : Owner(owner) {}

TTrigger::~TTrigger()
{
    ClearGroups();
    if (CurrentTrigger == this)
        CurrentTrigger = nullptr;
    if (PowerOnTrigger == this)
        PowerOnTrigger = nullptr;
}

TGroupQ7* TTrigger::GetGroup(int index) const
{
    if (index < 0 || index >= GetGroupCount())
        return nullptr;
    return Groups[static_cast<size_t>(index)].get();
}

TGroupQ7* TTrigger::AddGroup()
{
    Groups.push_back(std::make_unique<TGroupQ7>());
    Groups.back()->Trigger = this;
    return Groups.back().get();
}

void TTrigger::DeleteGroup(int index)
{
    if (index < 0 || index >= GetGroupCount())
        return;
    std::unique_ptr<TGroupQ7> group = std::move(Groups[static_cast<size_t>(index)]);
    Groups.erase(Groups.begin() + index);
}

void TTrigger::ClearGroups()
{
    while (!Groups.empty())
        DeleteGroup(0);
}

void TTrigger::MoveGroup(int from, int to)
{
    const int count = GetGroupCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    std::unique_ptr<TGroupQ7> group = std::move(Groups[static_cast<size_t>(from)]);
    Groups.erase(Groups.begin() + from);
    Groups.insert(Groups.begin() + to, std::move(group));
}

int TTrigger::IndexOfGroup(const TGroupQ7* group) const
{
    for (size_t i = 0; i < Groups.size(); ++i)
        if (Groups[i].get() == group)
            return static_cast<int>(i);
    return -1;
}

int TTrigger::FindGroup(int number) const
{
    for (size_t i = 0; i < Groups.size(); ++i)
        if (Groups[i]->SwIdx == number)
            return static_cast<int>(i);
    return -1;
}

void TTrigger::SortGroups()
{
    std::stable_sort(Groups.begin(), Groups.end(),
                     [](const auto& a, const auto& b) { return a->SwIdx < b->SwIdx; });
}

bool TTrigger::CanAddGroup() const
{
    if (TModeView* mode = GetCurrentModeView())
        if (const TPinView* pin = mode->FindPin(PinName))
            if (pin->GetFn() != fnTG)
                return false;
    switch (PlayMode) {
    case pmKey:
    case pmMatrix:
    case pmSBT:
    case pmMP3:
        return GetGroupCount() < kGroupLimit;
    case pmH1W:
    case pmH2W:
    case pmH3W:
    case pmHPC:
        return GetGroupCount() == 0;
    default:
        return false;
    }
}

TGroupQ7* TTrigger::GetOrAddGroup(int number)
{
    const int index = FindGroup(number);
    if (index >= 0)
        return GetGroup(index);
    if (!CanAddGroup())
        return nullptr;
    TGroupQ7* group = AddGroup();
    group->SwIdx = number;
    SortGroups();
    if (OnChange)
        OnChange(nullptr);
    return group;
}

int TTrigger::NextGroupNumber() const
{
    if (Groups.empty())
        return 1;
    return std::min(GroupLimit, Groups.back()->SwIdx + 1);
}

void TTrigger::SetGroupCount(int n)
{
    const int oldCount = GetGroupCount();
    n = std::max(n, 0);
    while (GetGroupCount() > n)
        DeleteGroup(GetGroupCount() - 1);
    int number = oldCount + 1;
    while (GetGroupCount() < n)
        AddGroup()->SwIdx = number++;
    SortGroups();
    if (OnChange)
        OnChange(nullptr);
}

int TTrigger::Renumber()
{
    int number = 0;
    for (auto& group : Groups)
        group->SwIdx = ++number;
    return number;
}

void TTrigger::SetMode(int mode)
{
    GroupLimit = 1;
    const bool powerOn = GetIndex() == 0;
    TModeView* source = GetCurrentModeView();
    if (mode == pmKey || mode == pmMatrix) {
        // Without a mode source there is no key count to follow.
        if (!powerOn && source) {
            const int n = mode == pmKey ? source->GetSKeyCnt() : source->GetMKeyCnt();
            GroupLimit = n;
            SetGroupCount(n);
        }
    } else if (IsHostMode(mode)) {
        GroupLimit = kHostGroupLimit;
    } else if (mode == pmSBT || mode == pmMP3) {
        GroupLimit = kGroupLimit;
    }
    if (!ProjectFile.Loading)
        for (auto& group : Groups)
            group->bRepeat = false;
}

void TTrigger::InitGroups(int mode)
{
    GroupLimit = 1;
    const bool powerOn = GetIndex() == 0;
    TModeView* source = GetCurrentModeView();
    if (mode == pmKey || mode == pmMatrix) {
        if (!powerOn && source) {
            const int n = mode == pmKey ? source->GetSKeyCnt() : source->GetMKeyCnt();
            GroupLimit = n;
            SetGroupCount(n);
        }
    } else if (IsHostMode(mode)) {
        GroupLimit = kHostGroupLimit;
        SetGroupCount(kHostGroupLimit);
    } else if (mode == pmSBT || mode == pmMP3) {
        GroupLimit = kGroupLimit;
        SetGroupCount(1);
    }
}

int TTrigger::GetIndex() const { return Owner ? Owner->IndexOf(this) : -1; }

int TTrigger::GetTotalStepCount() const
{
    int total = 0;
    for (const auto& group : Groups)
        total += group->GetStepCount();
    return total;
}

void TTrigger::RemoveSection(const TSect* sect)
{
    for (auto& group : Groups)
        group->RemoveSection(sect);
}

bool TTrigger::CollectOEs(std::vector<uint32_t>& list)
{
    for (auto& group : Groups)
        group->CollectOEs(list);
    return true;
}

bool TTrigger::ExportPowerOn(SList& list)
{
    const TQxOptions* options = CurrentCoder ? &CurrentCoder->Options : nullptr;
    if (Groups.empty() || !options || options->Pop == 0)
        return true;
    if (options->PopLoop != 0)
        list.Add("    POP_Begin:");
    Groups.front()->ExportCode(list);
    list.Add("    PowerOnEnd:");
    if (options->PopLoop != 0)
        list.Add("    goto POP_Begin");
    return true;
}

bool TTrigger::ExportCode(SList& list)
{
    for (auto& group : Groups)
        if (group->GetStepCount() > 0)
            group->ExportCode(list);
    return true;
}

void TTrigger::ListPowerOn(SList& list)
{
    const TQxOptions* options = CurrentCoder ? &CurrentCoder->Options : nullptr;
    list.Add("PowerOn( )");
    list.Add("{");
    if (options && options->Pop != 0) {
        list.Add(options->PopLoop != 0 ? "\t Play : Loop ;" : "\t Play : Once ;");
        if (!Groups.empty() && Groups.front()->GetStepCount() > 0)
            Groups.front()->ListGroup(list);
    }
    list.Add("}");
}

void TTrigger::ListGroups(SList& list)
{
    for (auto& group : Groups)
        group->ListGroup(list);
}

bool TTrigger::Load(TTreeStream* tgTabNode)
{
    const AnsiString name = "TG" + std::to_string(GetIndex() + 1);
    TTreeStream* node = tgTabNode->FindChild(name);
    if (!node) {
        LastError = "cannot read : " + tgTabNode->GetPath() + "/" + name;
        return false;
    }
    const int count = node->GetChildCount();
    if (count > MaxGroups) {
        LastError = "cannot read : " + node->GetPath() + " (" + std::to_string(count) + " groups, at most " +
                    std::to_string(MaxGroups) + ")";
        return false;
    }
    SetGroupCount(count);
    for (auto& group : Groups)
        if (!group->Load(node)) {
            LastError = group->LastError;
            return false;
        }
    return true;
}

bool TTrigger::Save(TTreeStream* tgTabNode)
{
    const AnsiString name = "TG" + std::to_string(GetIndex() + 1);
    TTreeStream* node = tgTabNode->FindChild(name);
    if (!node)
        node = tgTabNode->AddChild(name);
    for (auto& group : Groups)
        group->Save(node);
    return true;
}
