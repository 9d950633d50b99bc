#pragma once
// The mode templates: a header and a body text per play mode (none for SBT),
// the fixed parts of the chip program that do not depend on the project. The
// coders read them anew at every generation; they never change.
#include <vector>

#include "base/ansistr.h"
#include "base/stanlist.h"

// One template text, line by line.
using TTemplateMemo = std::vector<AnsiString>;

struct TModeTemplateForm {
    TTemplateMemo edH1W_Header, edH1W;
    TTemplateMemo edH2W_Header, edH2W;
    TTemplateMemo edH3W_Header, edH3W;
    TTemplateMemo edHPC_Header, edHPC;
    TTemplateMemo edSKey_Header, edSKey;
    TTemplateMemo edMatrix_Header, edMatrix;
    TTemplateMemo edMP3_Header, edMP3;
};

// The one set of templates.
extern const TModeTemplateForm ModeTemplateForm;

// The header's lines and then the body's, as one list: what a coder hands to
// TCoder::LoadTemplate.
SList JoinTemplate(const TTemplateMemo& header, const TTemplateMemo& body);
