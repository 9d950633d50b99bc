#include "codegen/coder_modehpc.h"

#include "codegen/templatewin.h"

TCoder_HPC CoderHPC;

TCoder_HPC::TCoder_HPC()
{
    TemplateName = "cdr.HPC";
}

bool TCoder_HPC::LoadModeTemplate()
{
    return LoadTemplate(JoinTemplate(ModeTemplateForm.edHPC_Header, ModeTemplateForm.edHPC));
}

bool TCoder_HPC::WriteOptions()
{
    TCoder_Protocol::WriteOptions();
    WritePinOptions();
    return true;
}
