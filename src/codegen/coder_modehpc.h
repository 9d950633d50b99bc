#pragma once
// The host mode HPC: the shared host coder with the HPC template.
#include "codegen/coder_protocol.h"

class TCoder_HPC : public TCoder_Protocol {
public:
    TCoder_HPC();
    bool LoadModeTemplate() override;
    bool WriteOptions() override;
};

extern TCoder_HPC CoderHPC;
