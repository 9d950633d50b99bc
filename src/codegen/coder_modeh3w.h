#pragma once
// The host mode H3W: the shared host coder with the H3W template.
#include "codegen/coder_protocol.h"

class TCoder_H3W : public TCoder_Protocol {
public:
    TCoder_H3W();
    bool LoadModeTemplate() override;
    bool WriteOptions() override;
};

extern TCoder_H3W CoderH3W;
