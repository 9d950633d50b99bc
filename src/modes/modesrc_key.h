#pragma once
// The coded-key mode: one to four S inputs (P00 upwards) tell 1, 3, 7 or 15
// keys apart. The source keeps the key trigger at one group per key and lays
// out the pins for the chosen key pattern.
#include "modes/modesource.h"

class TModeSrc_Key : public TModeSrc {
public:
    TModeSrc_Key();

    // 0 to 3 for one to four S pins; 99 only while the grid is rebuilt, so
    // that the pattern laid out afterwards always takes effect.
    int SKeyCfg = 0;

    int GetSKeyCfg() const override;
    // Lays the existing pins out for the pattern, resizes the key trigger and
    // rebuilds the cells; nothing when the pattern is unchanged. Fires no
    // event.
    void SetSKeyCfg(int cfg) override;
    // 1, 3, 7 or 15; 1 for any other pattern.
    int GetSKeyCnt() const override;
    // The pins' options as stored; the pattern follows from the leading S
    // inputs. Neither the pins' layout nor the trigger table change.
    bool Load(TTreeStream* body) override;
    bool Save(TTreeStream* body) override;
    int FillKeyCountChoices(TStrings& list) override;
    void BuildIoCfgGrid() override;

    virtual int GetFnChoices(TPinCfg& pin, TStrings& list);
    virtual void OnSetFn(TPinCfg& pin, const AnsiString& text);

    void InitPin(int index);
    // Fires no event.
    void OnSetIoDir(TPinCfg& pin, const AnsiString& text);

protected:
    TModeSrc_Key(const AnsiString& name, int ioCount);
};

extern TModeSrc_Key ModeSrcKey;
