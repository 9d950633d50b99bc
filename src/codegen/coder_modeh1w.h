#pragma once
// The host mode H1W: the shared host coder with the H1W template.
#include "codegen/coder_protocol.h"

class TCoder_H1W : public TCoder_Protocol {
public:
    TCoder_H1W();
    bool LoadModeTemplate() override;
    bool WriteOptions() override;
};

extern TCoder_H1W CoderH1W;
