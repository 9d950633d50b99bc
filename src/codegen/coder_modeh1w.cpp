#include "codegen/coder_modeh1w.h"

#include "codegen/templatewin.h"

TCoder_H1W CoderH1W;

TCoder_H1W::TCoder_H1W()
{
    TemplateName = "cdr.H1W";
}

bool TCoder_H1W::LoadModeTemplate()
{
    return LoadTemplate(JoinTemplate(ModeTemplateForm.edH1W_Header, ModeTemplateForm.edH1W));
}

bool TCoder_H1W::WriteOptions()
{
    TCoder_Protocol::WriteOptions();
    WritePinOptions();
    return true;
}
