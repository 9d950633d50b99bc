#include "codegen/coder_modeh2w.h"

#include "codegen/templatewin.h"

TCoder_H2W CoderH2W;

TCoder_H2W::TCoder_H2W()
{
    TemplateName = "cdr.H2W";
}

bool TCoder_H2W::LoadModeTemplate()
{
    return LoadTemplate(JoinTemplate(ModeTemplateForm.edH2W_Header, ModeTemplateForm.edH2W));
}

bool TCoder_H2W::WriteOptions()
{
    TCoder_Protocol::WriteOptions();
    WritePinOptions();
    return true;
}
