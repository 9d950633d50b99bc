#pragma once
// The Matrix coder: keys in a matrix scanned on "Scan In" and "Scan Out"
// pins, one handler per key of trigger 1, volume keys as direct triggers.
// Its volume procedures, mode texts and handler entry lines are shared with
// the MP3 and SBT coders: the static members below are those shared pieces.
#include <vector>

#include "base/ansistr.h"
#include "project/coder.h"

class TGroupQ7;

class TCoder_Matrix : public TCoder {
public:
    TCoder_Matrix();

    // Pin-order indices of the inputs that became direct triggers.
    std::vector<int> TrigPins;
    // Matrix keys of the mode source at the last preparation.
    int MKeyCount = 0;
    // A blank, then "KeyVOL_UP " or "KeyVOL_DN " per direct trigger.
    AnsiString VolKeyNames;

    bool LoadModeTemplate() override;
    bool WriteOptions() override;
    bool WriteInput() override;
    bool WritePath() override;
    // Throws Exception for an output with a function the matrix cannot
    // drive and for a direct trigger that is no volume key.
    bool PrepareForQxCode() override;
    virtual bool WritePowerOn();
    virtual bool WriteSleep();

    bool WriteEnTG();
    bool WriteDisTG();
    bool WriteHR();
    bool WriteHI();
    bool WriteVariables();
    bool WriteKeyHandlers();
    bool WriteKeyHandler(TGroupQ7* group);
    bool WriteKeyEntry(TGroupQ7* group);
    bool WriteKeyExit(TGroupQ7* group);
    bool WriteKeyVolUp();
    bool WriteKeyVolDn();
    bool WriteRlsH();

    // The group of matrix key k (from 1): group k - 1 of trigger 1. Throws
    // Exception naming the key when there is none (a project file whose key
    // count and groups disagree).
    TGroupQ7* GetKeyGroup(int k) const;

    // ---- shared with the MP3 and SBT coders ----

    // "E" or "L", "H" or "U", "R" or "I" from the three trigger options.
    static AnsiString MakeModeText(int edge, int hold, int reTg);
    // The entry line of a handler by its mode text: "    EnTG ;",
    // "    disTG ; // iReTG", "    HR<n> ;" or "    HI<n> ;".
    static void WriteEntryLine(TCoder& coder, const AnsiString& modeText, int number);
    // The volume steps from "    if( iVol == 16 )" (or "== 0") to
    // "        Vol(iVol);", with the wrap line when Vol.Warp is set.
    static void WriteVolUpBody(TCoder& coder);
    static void WriteVolDnBody(TCoder& coder);
};

extern TCoder_Matrix CoderMatrix;
