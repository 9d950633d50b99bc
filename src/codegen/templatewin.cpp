#include "codegen/templatewin.h"

// The texts are part of every generated file and of the golden files the
// tests compare with: change them only together. Statements are indented by
// four blanks per level; blanks at a line's end and tabs inside lines are
// deliberate where they stand.

namespace {

// The command map of the host modes: read with the template, never written.
TTemplateMemo HostCmdMap(bool firstByTab)
{
    return {
        firstByTab ? "\t0x00~0xdf:  DoPlay" : "    0x00~0xdf:  DoPlay",
        "    0xe0~0xef:  DoSetVol ",
        "    0xf8:       DoRepeatOff",
        "    0xf9:       DoRepeatOn",
        "    0xfa:       DoVolMinus",
        "    0xfb:       DoVolPlus",
        "    0xfc:       DoPlayNext",
        "    0xfd:       DoPlayPrevious",
        "    0xfe:       DoPauseResume",
    };
}

TTemplateMemo HostHeader(const TTemplateMemo& body, const char* protocol, const char* forcedPin, bool firstByTab)
{
    TTemplateMemo lines = body;
    lines.push_back("$option");
    lines.push_back(protocol);
    lines.push_back(forcedPin);
    lines.push_back("$ProtocolCmdMap");
    for (const AnsiString& line : HostCmdMap(firstByTab))
        lines.push_back(line);
    return lines;
}

// The dispatch through the group tables, shared by the host and MP3 modes;
// only the label it jumps to past the table differs.
TTemplateMemo DispatchMacro(const char* endLabel)
{
    return {
        "DoDispatch macro idx",
        "{",
        "    move    a,[idx] ; base0",
        "    cmp     a,_CONST_GroupTabSize",
        "    jc      @JmpGrp",
        AnsiString("    jump    ") + endLabel,
        "@JmpGrp:",
        "    move    x,a",
        "    move    a,[GROUP_LO+x]",
        "    move    [_temp0],a",
        "    move    a,[GROUP_HI+x]",
        "    move    [_temp0+1],a",
        "    jump    [_temp0]",
        "}",
    };
}

const TTemplateMemo kCheckRepeat = {
    "CheckRepeat()",
    "{",
    "    waitv ;",
    "    if(bRepeat!=0)",
    "    {",
    "        DoPlayGroupByIdx ;",
    "    }",
    "    bPlay = 0 ;",
    "}",
};

TTemplateMemo HostBody()
{
    TTemplateMemo lines = {
        "$path",
        "    int xi ;",
        "DoPlay()",
        "{",
        "    idx = RxData ;",
        "    idx &= 0xdf ;",
        "    bPlay = 1 ;",
        "    DoPlayGroupByIdx ;",
        "}",
        "DoPlayNext()",
        "{",
        "    bPlay = 1 ;",
        "    if(idx==LastGroupIdx)",
        "        idx=1 ;",
        "    else",
        "        idx++ ;",
        "    DoPlayGroupByIdx ;",
        "}",
        "DoPlayPrevious()",
        "{",
        "    bPlay = 1 ;",
        "    if(idx==1)",
        "        idx = LastGroupIdx ;",
        "    else",
        "        idx-- ;",
        "    DoPlayGroupByIdx ;",
        "}",
    };
    lines.insert(lines.end(), kCheckRepeat.begin(), kCheckRepeat.end());
    const TTemplateMemo rest = {
        "DoSetVol()",
        "{",
        "    xi  = RxData ;",
        "    Xi &= 0xf ;",
        "    if(Xi==0)",
        "        Xi = 1 ;",
        "    Vol(xi);",
        "}",
        "DoRepeatOn()",
        "{",
        "    bRepeat  = 1 ;",
        "}",
        "DoRepeatOff()",
        "{",
        "    bRepeat = 0 ;",
        "}",
        "DoVolMinus()",
        "{",
        "    Vol-- ;",
        "    GetVolValue(xi);",
        "    if(xi==0)",
        "        Vol(1);",
        "}",
        "DoVolPlus()",
        "{",
        "    Vol++ ;",
        "}",
        "DoPauseResume()",
        "{",
        "    if(bPlay != 0)",
        "    {",
        "        if(PauseV)",
        "            ResumeV ;",
        "        else",
        "            PauseV ;",
        "    }",
        "}",
        "$macro",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    const TTemplateMemo dispatch = DispatchMacro("QX_FG_CmdEnd");
    lines.insert(lines.end(), dispatch.begin(), dispatch.end());
    const TTemplateMemo volValue = {
        "GetVolValue macro xi",
        "{",
        "    move \ta,[speech_vol]",
        "    move \t[xi],a",
        "}",
    };
    lines.insert(lines.end(), volValue.begin(), volValue.end());
    return lines;
}

TTemplateMemo SKeyBody()
{
    return {
        "$Path",
        "   int NewKey ;",
        "//-----------------------------------------------------",
        "KeyChanged()",
        "{",
        "    NewKey = P0 ;",
        "    NewKey &= KeyMask ;",
        "    if(NewKey == NoKey)",
        "        RlsKey = 1 ;",
        "    else",
        "    {",
        "        if(NewKey != CurKey)",
        "            RlsKey = 1 ;",
        "    }",
        "    if(RlsKey == 1)",
        "    {",
        "        if(NewKey != CurKey)",
        "        {",
        "            if(Hold==1)",
        "            {",
        "                Stop ;",
        "                Hold = 0 ;",
        "                ReTG = 1 ;",
        "            }",
        "            if(ReTG==1)",
        "            {",
        "                CurKey = NewKey ;",
        "                DoKey ;",
        "            }",
        "        }",
        "    }",
        "}",
        "ChkGE()",
        "{",
        "    NewKey = P0 ;",
        "    NewKey &= KeyMask ;",
        "    if(NewKey == NoKey)",
        "    {",
        "        Edge = 1 ;",
        "        ReTG = 1 ;",
        "        CurKey = NoKey ;",
        "    }",
        "    else",
        "    {",
        "        if(Edge==0)",
        "        {",
        "            CurKey = NewKey ;",
        "            DoKey ;",
        "        }",
        "        else",
        "        {",
        "            if(NewKey != CurKey)",
        "                DoKey ;",
        "        }",
        "    }",
        "}",
    };
}

TTemplateMemo Mp3Body()
{
    TTemplateMemo lines = {
        // Stands before the first marker, so it closes the header's "$option".
        "//-----------------------------------------------------",
        "$macro",
    };
    const TTemplateMemo dispatch = DispatchMacro("QX_FG_GrpEnd");
    lines.insert(lines.end(), dispatch.begin(), dispatch.end());
    const TTemplateMemo path = {
        "$path",
        "    int xi ;",
        "DoForward()",
        "{",
        "    bPlay = 1 ;",
        "    if(idx==LastGroupIdx)",
        "        idx=0 ;",
        "    else",
        "        idx++ ;",
        "    DoPlayGroupByIdx ;",
        "}",
        "DoBackward()",
        "{",
        "    bPlay = 1 ;",
        "    if(idx==0)",
        "        idx = LastGroupIdx ;",
        "    else",
        "        idx-- ;",
        "    DoPlayGroupByIdx ;",
        "}",
    };
    lines.insert(lines.end(), path.begin(), path.end());
    lines.insert(lines.end(), kCheckRepeat.begin(), kCheckRepeat.end());
    lines.push_back("//-----------------------------------------------------");
    return lines;
}

TModeTemplateForm MakeForm()
{
    TModeTemplateForm f;
    f.edH1W_Header = HostHeader({"$body", " "}, "    Protocol   = H1W,MsbFirst,RisingEdge    ",
                                "    ForcedPin  = mcu.rx:p00,o1:p01,o2:p02 ", true);
    f.edH2W_Header = HostHeader({"$body"}, "    Protocol   = H2W,MsbFirst,RisingEdge    ",
                                "    ForcedPin  = mcu.rx:p00,mcu.clk:p01,o1:p02", false);
    f.edH3W_Header = HostHeader({"$body "}, "    Protocol   = H3W,MsbFirst,RisingEdge    ",
                                "    ForcedPin  = mcu.rx:p00,mcu.clk:p01,mcu.cs:p02", true);
    f.edHPC_Header = HostHeader({"$body "}, "    Protocol   = HPC   ", "    ForcedPin  = mcu.rx:p00,o1:p01,o2:p02", true);
    f.edH1W = f.edH2W = f.edH3W = f.edHPC = HostBody();
    f.edSKey_Header = {"$Body"};
    f.edSKey = SKeyBody();
    f.edMatrix_Header = {"$Body", ""};
    f.edMatrix = {""};
    f.edMP3_Header = {"$Body", "$option", ""};
    f.edMP3 = Mp3Body();
    return f;
}

} // namespace

const TModeTemplateForm ModeTemplateForm = MakeForm();

SList JoinTemplate(const TTemplateMemo& header, const TTemplateMemo& body)
{
    SList lines;
    lines.AddStrings(header);
    lines.AddStrings(body);
    return lines;
}
