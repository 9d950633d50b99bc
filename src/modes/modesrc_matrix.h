#pragma once
// The key-matrix mode: keys sit where a scan-in input meets a scan-out output
// or ground, so scan-in times (scan-out + 1) keys. The source holds the matrix
// configuration, lays out scan-in, scan-out and free pins for it, keeps the
// key trigger at one group per key and stores the key count in the project.
#include "modes/modesource.h"

class TModeSrc_Matrix : public TModeSrc {
public:
    TModeSrc_Matrix();

    // 0 (2 x 2) or 1 (3 x 2) on a 4-IO body, 0 to 5 on an 8-IO body; 99 only
    // while the grid is rebuilt, so that the layout that follows always takes
    // effect.
    int MKeyCfg = 0;

    int GetMKeyCfg() const override;
    // Stores the configuration, resizes the key trigger, rebuilds the cells
    // and, unless a load is running, lays the existing pins out again. A
    // configuration whose key count this body cannot give throws, and the
    // previous configuration stays. Fires no event.
    void SetMKeyCfg(int cfg) override;
    // 4 or 6; any other configuration throws.
    int GetMKeyCnt() const override;
    // The pins' options as stored, then the configuration of the stored key
    // count without laying the pins out again.
    bool Load(TTreeStream* body) override;
    // Adds "KeyCnt" to the node the base writes.
    bool Save(TTreeStream* body) override;
    int FillKeyCountChoices(TStrings& list) override;
    void BuildIoCfgGrid() override;

    // Binds the handlers into pin `index` and applies its role in the current
    // configuration.
    virtual void Init_IoPin(int index);

    int GetFnChoices(TPinCfg& pin, TStrings& list);
    void OnSetFn(TPinCfg& pin, const AnsiString& text);
    void OnSetIoDir(TPinCfg& pin, const AnsiString& text);

protected:
    TModeSrc_Matrix(const AnsiString& name, int ioCount);

    // Binds the three pin handlers and locks the resting level.
    void BindPin(TPinCfg& pin);
    void ApplyScanIn(TPinCfg& pin);
    void ApplyScanOut(TPinCfg& pin);
    // P03 when it is free: the reset input, whose direction the user may
    // change. `unlockFn` also frees its function.
    void ApplyFreeP03(TPinCfg& pin, bool unlockFn);
};

extern TModeSrc_Matrix ModeSrcMatrix;
