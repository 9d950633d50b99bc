#pragma once
// The Key coder: keys coded on one to four S inputs of port 0, one key
// procedure per group of trigger 1. Its pin scan, option lines and "Sleep( )"
// procedure are shared, with their differences, by the Matrix, MP3 and SBT
// coders: the static members below are those shared pieces.
#include <vector>

#include "base/ansistr.h"
#include "project/coder.h"

class TPinCfg;

class TCoder_SKey : public TCoder {
public:
    TCoder_SKey();

    bool LoadModeTemplate() override;
    bool WriteOptions() override;
    bool WriteInput() override;
    bool WritePath() override;
    bool PrepareForQxCode() override;
    virtual bool WritePowerOn();
    virtual bool WriteSleep();

    bool WriteEnTG();
    bool WriteDoKey();
    bool WriteNoneKey();
    bool WriteKeyProcs();

    // NoKey and KeyMask of a key configuration (0x0F for an unknown one).
    static int KeyMaskOf(int skeyCfg);

    // ---- shared with the Matrix, MP3, SBT and host-mode coders ----

    // An output pin: counts it, names it "O<n>", notes its ForcedPin entry
    // "O<n>:<pin>" and sets its bit in the OE mask.
    static void AddOutputPin(TCoder& coder, TPinCfg& pin, std::vector<AnsiString>& entries);
    // A direct trigger input: counts it, names it "TG<n>" and notes its
    // ForcedPin entry.
    static void AddTriggerPin(TCoder& coder, TPinCfg& pin, std::vector<AnsiString>& entries);
    // The entries joined by "," into the ForcedPin option.
    static AnsiString JoinEntries(const std::vector<AnsiString>& entries);
    // "$option", the common option lines, DirectTG, OutputPin, Debounce,
    // ForcedPin, Loudness and an empty line.
    static void WriteKeyOptions(TCoder& coder);
    // "    Loudness   = %.2f", in the C locale.
    static AnsiString LoudnessLine(const TCoder& coder);
    // "Sleep( )": the default outputs again when there are output pins.
    static void WriteSleepProc(TCoder& coder);
    // "Sleep( )" of the players (MP3 and host modes): as above, but a paused
    // player keeps its outputs as they are.
    static void WritePlayerSleepProc(TCoder& coder);
};

extern TCoder_SKey CoderSKey;
