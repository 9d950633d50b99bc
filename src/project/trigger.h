#pragma once
// A trigger of the play logic: the power-on playback, the keys, the host
// commands, the matrix, the player keys or one IO pin. It owns numbered
// groups and writes the power-on code and its report blocks.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/ansistr.h"

class SList;
class TGroupQ7;
class TSect;
class TTreeStream;
class TTriggerTab;

class TTrigger {
public:
    // The change handler's type: called with a null sender.
    using TNotifyEvent = std::function<void(void* sender)>;

    explicit TTrigger(TTriggerTab* owner);
    // Deletes the groups; forgets CurrentTrigger and PowerOnTrigger when
    // they point here.
    ~TTrigger();
    TTrigger(const TTrigger&) = delete;
    TTrigger& operator=(const TTrigger&) = delete;

    // The most groups a trigger of any play mode may hold.
    static constexpr int MaxGroups = 254;

    std::vector<std::unique_ptr<TGroupQ7>> Groups; // normally sorted by SwIdx
    TTriggerTab* Owner = nullptr;
    AnsiString PinName;     // the IO pin of an SBT trigger, set by the window
    int32_t GroupLimit = 1; // highest group number the user may give
    // Called after SetGroupCount and after GetOrAddGroup created a group.
    TNotifyEvent OnChange;
    // Left by the SBT source generator while it generates.
    int32_t TgNumber = 0;
    int32_t TgListPos = 0;
    AnsiString Label;       // name in generated code ("PowerOn", "Cmd", "TG3" ...)
    AnsiString DisplayName; // name in the window ("PowerOn", "SKey", "P03" ...)
    AnsiString LastError;

    int GetGroupCount() const { return static_cast<int>(Groups.size()); }
    // Null out of range.
    TGroupQ7* GetGroup(int index) const;
    // A new group at the end; the caller gives its number.
    TGroupQ7* AddGroup();
    // Out of range: nothing happens.
    void DeleteGroup(int index);
    void ClearGroups();
    // Nothing happens unless both indices lie inside the list.
    void MoveGroup(int from, int to);
    int IndexOfGroup(const TGroupQ7* group) const;
    // Position of the first group with that number, -1 when none.
    int FindGroup(int number) const;
    void SortGroups();
    // Whether one more group may be added in the current play mode.
    bool CanAddGroup() const;
    // The group with that number, created when missing and allowed; null
    // otherwise.
    TGroupQ7* GetOrAddGroup(int number);
    int NextGroupNumber() const;
    // Keeps the first n groups, or appends groups numbered from the old
    // count + 1 on; sorts; fires OnChange.
    void SetGroupCount(int n);
    int Renumber();
    // Group limit and group set of a play mode.
    void SetMode(int mode);
    void InitGroups(int mode);
    // Position in the table; -1 without one.
    int GetIndex() const;
    int GetTotalStepCount() const;
    void RemoveSection(const TSect* sect);
    bool CollectOEs(std::vector<uint32_t>& list);

    // The power-on code of the first group, with the loop lines of the
    // current coder's options.
    bool ExportPowerOn(SList& list);
    // The code of every group that has steps.
    bool ExportCode(SList& list);
    void ListPowerOn(SList& list);
    void ListGroups(SList& list);

    // The child "TG" + (position + 1) of the "TgTab" node.
    bool Load(TTreeStream* tgTabNode);
    bool Save(TTreeStream* tgTabNode);
};
