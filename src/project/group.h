#pragma once
// A group: what one key, one host command, one matrix key or one pin event
// plays, as an ordered list of steps, with its trigger options and the lines
// it contributes to the generated source and to the confirmation report.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/ansistr.h"
#include "project/modeview.h"

class SList;
class TSect;
class TStep;
class TTreeStream;
class TTrigger;

class TGroupQ7 {
public:
    // No steps, no repeat, options Edge 1, Hold 0, ReTG 1. SwIdx is left
    // to whoever creates the group.
    TGroupQ7();
    // Deletes the steps; forgets CurrentGroup when it is this group.
    ~TGroupQ7();
    TGroupQ7(const TGroupQ7&) = delete;
    TGroupQ7& operator=(const TGroupQ7&) = delete;

    // The most steps a group may hold; the window adds no more and a load
    // refuses more.
    static constexpr int MaxSteps = 256;

    std::vector<std::unique_ptr<TStep>> Steps;
    int32_t SwIdx = 0;            // key number, command code or group number
    TTrigger* Trigger = nullptr;  // owner
    bool bRepeat = false;         // repeats instead of ending (Brisk edition)
    AnsiString LastError;
    // "Edge", "Hold" and "ReTG".
    std::map<AnsiString, TPinOption> Options;
    // The trigger's Label as of the last GetLabel; the end label of the
    // group's code is built from it.
    AnsiString TriggerLabel;
    int32_t MatrixKeyIndex = 0;   // left by the matrix source generator
    AnsiString ModeText;          // three-letter mode text, left there by the coders
    AnsiString EditOption;        // option the window's in-place editor changes

    int GetStepCount() const { return static_cast<int>(Steps.size()); }
    // Null out of range.
    TStep* GetStep(int index) const;
    TStep* GetLastStep() const;
    // A new step (OE 0xFFFF, no section) at the end. No limit is checked.
    TStep* AddStep();
    // Out of range: nothing happens.
    void DeleteStep(int index);
    void ClearSteps();
    // Throws Exception ("List index out of bounds (%d)") for an index
    // outside the list.
    void MoveStep(int from, int to);
    int IndexOfStep(const TStep* step) const;
    // Appends steps until there are at least n; never removes any.
    int SetStepCount(int n);
    // Fewer than 256 steps.
    bool CanAddStep() const;
    // Deletes every step that plays the section.
    void RemoveSection(const TSect* sect);
    TTrigger* GetTrigger() const { return Trigger; }
    // Position in the trigger; -1 without one.
    int GetIndex() const;
    bool CollectOEs(std::vector<uint32_t>& list);

    // Exact keys; any other throws Exception (612 / 625).
    int GetOptionValue(const AnsiString& key) const;
    void SetOptionValue(const AnsiString& key, int value);
    int GetEdge() const { return GetOptionValue("Edge"); }
    void SetEdge(int v) { SetOptionValue("Edge", v); }
    int GetHold() const { return GetOptionValue("Hold"); }
    void SetHold(int v) { SetOptionValue("Hold", v); }
    int GetReTG() const { return GetOptionValue("ReTG"); }
    void SetReTG(int v) { SetOptionValue("ReTG", v); }
    // E/L, H/U, R/I.
    AnsiString GetTgModeText() const;

    // The group's caption in the window's lists, by edition and play mode.
    AnsiString GetCaption() const;
    // The label of the group's code; refreshes TriggerLabel first.
    AnsiString GetLabel();
    bool ExportCode(SList& list);
    bool ExportMatrixCode(SList& list);
    bool ExportKeyCode(SList& list);
    void ListGroup(SList& list);
    void ListGroupBody(SList& list);
    void ListSKey(SList& list);
    void ListMKey(SList& list);
    void ListCmd(SList& list);

    // The child "Group" + (position + 1) of the trigger's node. Load fails
    // with LastError when the node, a step node or a step's section is
    // missing; it reads no more steps than the node has children.
    bool Load(TTreeStream* triggerNode);
    bool Save(TTreeStream* triggerNode);

private:
    void ExportSteps(SList& list);
    void ListSteps(SList& list);
    AnsiString OptionLine() const;
};
