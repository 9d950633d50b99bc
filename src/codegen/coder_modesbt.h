#pragma once
// The SBT coder: every input pin is a trigger of its own with its own edge,
// hold, retrigger and on/off options and its own groups; an input may also be
// a volume key or the reset input. No template: the coder writes "$option",
// "$input" and the whole "$Path" part itself.
#include <vector>

#include "modes/pincfg.h"
#include "project/coder.h"

class TTrigger;

class TCoder_SBT : public TCoder {
public:
    TCoder_SBT();

    // Entry 0 the power-on trigger, entry n the trigger of the n-th trigger
    // pin ("TG<n>" in the generated text). Rebuilt by PrepareForQxCode; the
    // trigger table owns the triggers.
    std::vector<TTrigger*> TgTriggers;

    bool LoadModeTemplate() override;
    bool WriteOptions() override;
    bool WriteInput() override;
    bool WritePath() override;
    bool WriteExtraSection() override;
    // The n-th input pin (n from 1) that is not the reset input: the pin of
    // TgTriggers[n]. Null past the last.
    TPinCfg* GetInputPin(int n) override;
    // Throws Exception naming the pin when a trigger pin has no trigger in
    // the play logic (a project file from elsewhere).
    bool PrepareForQxCode() override;

    bool WriteEnTG();
    bool WriteDisTG();
    bool WriteHR();
    bool WriteHI();
    bool WriteVariables();
    bool WritePowerOn();
    bool WriteSleep();
    bool WriteTgHandlers();
    bool WriteTgHandler(TTrigger* trigger, int n, const TPinCfg& pin);
    bool WriteKeyEntry(int n, const TPinCfg& pin);
    bool WriteKeyExit(int n, const TPinCfg& pin);
    bool WriteOnOffEntry(int n, const TPinCfg& pin);
    bool WriteOnOffExit(const TPinCfg& pin);
    bool WriteVolUpBody();
    bool WriteVolDnBody();
    bool WriteRlsH();

    // The value the group counter of a trigger with several groups wraps
    // at: its highest group number, so every group is reachable even when
    // the numbers have gaps.
    static int GroupCountOf(const TTrigger& trigger);

private:
    // The pin of trigger pin n; throws Exception when the pins changed
    // since the last preparation.
    TPinCfg& TgPin(int n);
    // The number of trigger pins: entries 1 .. n of TgTriggers.
    int TgCount() const { return TgTriggers.empty() ? 0 : static_cast<int>(TgTriggers.size()) - 1; }
};

extern TCoder_SBT CoderSBT;
