#include "codegen/coder_modeh3w.h"

#include "codegen/templatewin.h"

TCoder_H3W CoderH3W;

TCoder_H3W::TCoder_H3W()
{
    TemplateName = "cdr.H3W";
}

bool TCoder_H3W::LoadModeTemplate()
{
    return LoadTemplate(JoinTemplate(ModeTemplateForm.edH3W_Header, ModeTemplateForm.edH3W));
}

bool TCoder_H3W::WriteOptions()
{
    TCoder_Protocol::WriteOptions();
    WritePinOptions();
    return true;
}
