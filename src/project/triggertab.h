#pragma once
// The one trigger table of the project: trigger 0 is the power-on playback,
// the others are what the play mode makes of the chip's inputs. It builds the
// trigger and group sets of a play mode, finds a pin's trigger, collects the
// output states of all steps and stores itself under "TgTab".
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ansistr.h"
#include "project/trigger.h"

class TGroupQ7;
class TSect;
class TStep;
class TTreeStream;

class TTriggerTab {
public:
    TTriggerTab();
    ~TTriggerTab();
    TTriggerTab(const TTriggerTab&) = delete;
    TTriggerTab& operator=(const TTriggerTab&) = delete;

    // The most triggers any body and play mode has: power-on and 8 IO pins.
    static constexpr int MaxTriggers = 9;

    std::vector<std::unique_ptr<TTrigger>> Triggers;
    // Set around bulk changes; the window holds its refresh while it is set.
    bool Updating = false;
    // Copied into every trigger created afterwards.
    TTrigger::TNotifyEvent OnChange;
    UnicodeString LastError;

    int GetCount() const { return static_cast<int>(Triggers.size()); }
    int GetLastIndex() const { return GetCount() - 1; }
    // Null out of range.
    TTrigger* GetTrigger(int index) const;
    int IndexOf(const TTrigger* trigger) const;
    TTrigger* AddTrigger();
    // Adds a trigger and makes it PowerOnTrigger.
    TTrigger* AddPowerOn();
    // Out of range: nothing happens.
    void DeleteTrigger(int index);
    // Deletes every trigger; the current pointers become null.
    void Clear();
    // Keeps n + 1 triggers; PowerOnTrigger = trigger 0 afterwards.
    void SetTriggerCount(int n);
    // Keeps n triggers.
    void Resize(int n);
    // The trigger set of a play mode with its names and group limits. The
    // power-on trigger is created first when the table is empty.
    void SetMode(int mode);
    // The trigger set and every trigger's fixed group set of a play mode.
    void InitGroups(int mode);
    // Matrix, SBT and modes above MP3: trigger (third character of the pin
    // name, a digit) + 1, null when the name has no such digit or there is no
    // such trigger; the other modes: trigger 1.
    TTrigger* FindTriggerByPin(int mode, const AnsiString& pinName) const;
    int GetTotalStepCount() const;
    // Deletes every step that plays the section; call it before the section
    // is deleted.
    void RemoveSection(const TSect* sect);
    // Empties the list, then collects every step's masked output word once,
    // in order of first use.
    bool CollectOEs(std::vector<uint32_t>& list);
    // The node "TgTab" below the given node. Load replaces the whole table;
    // it fails with LastError on a missing node or an unreadable value, and
    // leaves at least the power-on trigger.
    bool Load(TTreeStream* node);
    bool Save(TTreeStream* node);

private:
    void NamePinTriggers();
};

// The one trigger table.
extern TTriggerTab TriggerTab;
// Trigger 0.
extern TTrigger* PowerOnTrigger;
// The trigger whose groups the window shows, and the group whose steps it
// shows; both become null when their object is deleted.
extern TTrigger* CurrentTrigger;
extern TGroupQ7* CurrentGroup;
// The step most recently created by the window.
extern TStep* CurrentStep;
