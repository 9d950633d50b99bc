#pragma once
// The host mode H2W: the shared host coder with the H2W template.
#include "codegen/coder_protocol.h"

class TCoder_H2W : public TCoder_Protocol {
public:
    TCoder_H2W();
    bool LoadModeTemplate() override;
    bool WriteOptions() override;
};

extern TCoder_H2W CoderH2W;
