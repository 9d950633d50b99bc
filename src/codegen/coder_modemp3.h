#pragma once
// The MP3 coder: a player on P00 (play), P01 (backward) and P02 (forward),
// with volume keys on further inputs. The groups of trigger 1 form the play
// list, dispatched through a table of group addresses by their position.
#include <vector>

#include "base/ansistr.h"
#include "modes/pincfg.h"
#include "project/coder.h"

class TCoder_MP3 : public TCoder {
public:
    TCoder_MP3();

    // Entries of the group table: the position (from 1) of the last group
    // with steps, 0 when no group has steps. Computed by WriteMacros.
    int GroupTabSize = 0;

    bool LoadModeTemplate() override;
    bool WriteOptions() override;
    bool WriteInput() override;
    bool WritePath() override;
    bool WriteMacros() override;
    // The n-th input pin (n from 1) that is not the reset input; null past
    // the last.
    TPinCfg* GetInputPin(int n) override;
    bool PrepareForQxCode() override;
    virtual bool WritePowerOn();
    virtual bool WriteSleep();
    virtual bool WriteDoPlayGroupByIdx();
    virtual bool WriteDoPlay();

    bool WriteEnTG();
    bool WriteDoIncVol();
    bool WriteDoDecVol();

    // ---- shared with the SBT coder ----

    // The n-th input pin (n from 1) of the current mode source that is not
    // the reset input; null past the last.
    static TPinCfg* FindInputPin(int n);
    // Whether an input pin of the current mode source has the function.
    static bool HasInputFn(int fn);

    // ---- shared with the host-mode coders ----

    // "DoPlayGroupByIdx()": the dispatch through the group table to the
    // code of trigger 1's groups, whose end jumps land on endLabel.
    static void WriteDispatchProc(TCoder& coder, const char* endLabel);
    // One "    DB " row of the group table: the high or low address bytes of
    // the entries first to last, where "GE" stands for the default command.
    static AnsiString GroupTabRow(const std::vector<AnsiString>& entries, int first, int last, bool high);
};

extern TCoder_MP3 CoderMP3;
