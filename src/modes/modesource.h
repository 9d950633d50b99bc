#pragma once
// A mode source: what the chip's IO pins can do in one play mode for one IO
// variant (4 or 8 pins). It owns the pin records, the grid's column list and
// the grid's cells. The sixteen concrete sources are process-wide singletons
// held in ModeSrcTable; CurrentModeSrc is the one of the current mode and body.
#include <functional>
#include <vector>

#include "base/ansistr.h"
#include "modes/iocfgcell.h"
#include "modes/pincfg.h"
#include "project/modeview.h"

class TTreeStream;

class TModeSrc : public TModeView {
public:
    // Fired with the pin after a direction or function change; the user
    // interface installs its handlers, and an empty one is not called.
    using TPinEvent = std::function<void(TPinCfg* pin)>;

    TModeSrc();
    virtual ~TModeSrc();
    TModeSrc(const TModeSrc&) = delete;
    TModeSrc& operator=(const TModeSrc&) = delete;

    int IoCount = 0;       // 4 or 8, set by the subclass
    int CodeSize = 0;      // bytes counted for the chip program; 8000 once built
    bool Loading = false;  // set by the matrix sources while they reapply a load
    AnsiString Name;       // "Key(4i/o)" .. "SBT(8i/o)", set by the subclass
    // Cells and SelectedPin point into Pins: only CreatePins may replace the
    // records, and it drops those pointers.
    std::vector<TPinCfg> Pins;
    std::vector<TColCfg> Columns;
    std::vector<TIoCfgCell> Cells; // row by row, Columns.size() per row
    TPinEvent OnIoDirChanged;
    TPinEvent OnFnChanged;

    int GetPinCount() const override;
    virtual int GetSKeyCfg() const;
    virtual void SetSKeyCfg(int cfg);
    int GetSKeyCnt() const override;
    virtual int GetMKeyCfg() const;
    virtual void SetMKeyCfg(int cfg);
    int GetMKeyCnt() const override;
    // Fresh records "P00".. for IoCount pins, default options, no handlers.
    virtual void CreatePins();
    // Reads the "ModeSrc" node below the project body node; false when there
    // is none (nothing changes then). Throws when a pin item is refused.
    virtual bool Load(TTreeStream* body);
    virtual bool Save(TTreeStream* body);
    virtual bool CanEditGroups() const;
    virtual int FillKeyCountChoices(TStrings& list);
    // The base part: code-size estimate and cells from Pins and Columns.
    // Subclasses recreate the pins and fill Columns first.
    virtual void BuildIoCfgGrid();

    // Number of option columns: column items minus one (-1 without any).
    int GetRowCount() const;
    // Cell r * n + c (n column items); null for negative indices or past the
    // last cell. A column of n or more lands in a later row.
    TIoCfgCell* GetCell(int column, int row);
    // First pin whose name equals the text without regard to case.
    TPinCfg* FindPin(const AnsiString& name) override;
    // Pin record at a position; null out of range.
    TPinCfg* GetPinView(int index) override;
    // First input pin, or null.
    TPinCfg* GetFirstTriggerPin();
};

// The sixteen sources: row 0 for 4-IO bodies, row 1 for 8-IO bodies, indexed
// by play mode 0 to 7. Empty entries are skipped.
extern TModeSrc* ModeSrcTable[2][8];
// The source of the current play mode and body; null at start.
extern TModeSrc* CurrentModeSrc;
// The pin whose trigger the group list shows: null or a pin of CurrentModeSrc.
extern TPinCfg* SelectedPin;

// The source of the mode for the current body's IO count; null outside 0..7.
TModeSrc* GetModeSrc(int playMode);
// Builds the grid of every source (4-IO row, then 8-IO row) and installs the
// user interface's two pin events on each.
void InitModeSources(const TModeSrc::TPinEvent& onIoDirChanged = {},
                     const TModeSrc::TPinEvent& onFnChanged = {});
