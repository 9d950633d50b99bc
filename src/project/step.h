#pragma once
// One step of a group: plays one section and sets the output pins while it
// plays. It refers to its section without owning it.
#include <cstdint>
#include <vector>

#include "base/ansistr.h"

class SList;
class TGroupQ7;
class TSect;
class TTreeStream;

class TStep {
public:
    // OE 0xFFFF, no group, no section.
    TStep();
    // Forgets CurrentStep when it is this step.
    ~TStep();
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

    AnsiString LastError;
    // Output-enable word: bit (port * 8 + bit) set switches that output pin
    // on while the step plays.
    int32_t OE = 0xFFFF;
    TGroupQ7* Group = nullptr;
    TSect* Section = nullptr; // not owned
    // OE masked with the current coder's output mask; valid after the
    // trigger table's output-state collection.
    uint32_t MaskedOE = 0;

    // Computes MaskedOE and appends it to the list unless the list holds it.
    bool CollectOE(std::vector<uint32_t>& list);
    // The step's line of the generated source, given the previous step's
    // masked word (0xFFFFFFFF before the first step). A step without a
    // section has nothing to play: it writes nothing and answers false.
    bool ExportCode(SList& list, uint32_t previousOE);
    // The states of the listed output pins for the report: empty, or ", "
    // and the entries joined with ", ".
    AnsiString GetOEText() const;
    // The step's line in the confirmation report; nothing for a step
    // without a section.
    void ListLine(SList& list);
    // Position in the group; -1 without a group.
    int GetIndex() const;

    // Reads the child "Step" + (position + 1) of the group's node. False with
    // LastError when the node is missing or its section index lies outside
    // the section table.
    bool Load(TTreeStream* groupNode);
    // Appends the child "Step" + (position + 1) to the group's node with
    // "SectIdx" (-1 without a section) and "OE".
    bool Save(TTreeStream* groupNode);
};
