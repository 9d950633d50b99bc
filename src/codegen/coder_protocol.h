#pragma once
// What the four host modes share: a host sends command bytes, the generated
// program plays the group of that number through a table of group addresses
// or carries out a control command. The mode classes differ only in their
// template, which names the serial protocol and the fixed pins.
#include "project/coder.h"

class TCoder_Protocol : public TCoder {
public:
    // Entries of the group table: the number of the last group with steps
    // plus 1, or 0 when no group has steps. Computed by WriteMacros.
    int GroupTabSize = 0;

    bool WriteOptions() override;
    bool WriteSeparator() override;
    bool WritePath() override;
    bool WriteMacros() override;
    bool PrepareForQxCode() override;
    virtual bool WritePowerOn();
    virtual bool WriteSleep();
    virtual bool WriteDoPlayGroupByIdx();
    virtual bool WriteProtocolHandler();

protected:
    TCoder_Protocol();
    // The lines every mode class adds after the shared options: OutputPin,
    // the computed ForcedPin and an empty line.
    void WritePinOptions();
};
