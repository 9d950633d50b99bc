#include "codegen/coder_modemp3.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "codegen/coder_modematrix.h"
#include "codegen/coder_modeskey.h"
#include "codegen/templatewin.h"
#include "modes/modesource.h"
#include "project/group.h"
#include "project/trigger.h"
#include "project/triggertab.h"

TCoder_MP3 CoderMP3;

TCoder_MP3::TCoder_MP3()
{
    TemplateName = "cdr.MP3";
}

// ---- shared pieces ------------------------------------------------------------

TPinCfg* TCoder_MP3::FindInputPin(int n)
{
    if (!CurrentModeSrc || n < 1)
        return nullptr;
    for (TPinCfg& pin : CurrentModeSrc->Pins)
        if (pin.GetIoDir() == 1 && pin.GetFn() != fnRst && --n == 0)
            return &pin;
    return nullptr;
}

bool TCoder_MP3::HasInputFn(int fn)
{
    if (CurrentModeSrc)
        for (const TPinCfg& pin : CurrentModeSrc->Pins)
            if (pin.GetIoDir() == 1 && pin.GetFn() == fn)
                return true;
    return false;
}

void TCoder_MP3::WriteDispatchProc(TCoder& coder, const char* endLabel)
{
    coder.Lines.Add("DoPlayGroupByIdx()");
    coder.Lines.Add("{");
    coder.Lines.Add("        DoDispatch(idx);");
    if (TTrigger* groups = TriggerTab.GetTrigger(1))
        groups->ExportCode(coder.Lines);
    coder.Lines.Add("    DefCmd:");
    if (coder.OutputPinCount > 0)
        coder.Lines.Add("        DOV ;");
    coder.Lines.Add("    " + AnsiString(endLabel) + ":");
    coder.Lines.Add("        CheckRepeat ;");
    coder.Lines.Add("        GroupTab() ; // insert group table ");
    coder.Lines.Add("}");
}

AnsiString TCoder_MP3::GroupTabRow(const std::vector<AnsiString>& entries, int first, int last, bool high)
{
    AnsiString row = "    DB ";
    for (int k = first; k <= last; ++k) {
        const AnsiString& e = entries[static_cast<size_t>(k)];
        if (k > first)
            row += ", ";
        if (e == "GE")
            row += high ? "GEH" : "GEL";
        else
            row += "QX_FG_" + e + (high ? ">>8" : "&0xff");
    }
    return row;
}

// ---- the MP3 coder ------------------------------------------------------------

bool TCoder_MP3::LoadModeTemplate()
{
    return LoadTemplate(JoinTemplate(ModeTemplateForm.edMP3_Header, ModeTemplateForm.edMP3));
}

TPinCfg* TCoder_MP3::GetInputPin(int n)
{
    return FindInputPin(n);
}

bool TCoder_MP3::PrepareForQxCode()
{
    TCoder::PrepareForQxCode();
    std::vector<AnsiString> entries;
    if (CurrentModeSrc)
        for (TPinCfg& pin : CurrentModeSrc->Pins) {
            if (pin.GetIoDir() != 1) {
                TCoder_SKey::AddOutputPin(*this, pin, entries);
                continue;
            }
            const int fn = pin.GetFn();
            if (fn == fnRst)
                continue;
            if (fn == fnVolUp || fn == fnVolDown)
                Options.VolCtrl = 1;
            // The player keys keep their fixed handler names: no code name
            // and no ForcedPin entry.
            ++DirectTgCount;
        }
    Options.ForcedPin = TCoder_SKey::JoinEntries(entries);
    TriggerTab.CollectOEs(OutputStates);
    return true;
}

bool TCoder_MP3::WriteOptions()
{
    // The template's "$option" section brings the marker line.
    TCoder::WriteOptions();
    Lines.AddFormat("    DirectTG   = %d", DirectTgCount);
    Lines.AddFormat("    OutputPin  = %d", OutputPinCount);
    Lines.AddFormat("    Debounce   = %d ms", Options.DebounceTime);
    Lines.Add("    ForcedPin  = " + Options.ForcedPin);
    Lines.Add(TCoder_SKey::LoudnessLine(*this));
    Lines.Add("    SleepOnPause = 1");
    Lines.Add("");
    return true;
}

bool TCoder_MP3::WriteInput()
{
    Lines.Add("$input");
    WriteEnTG();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_MP3::WriteEnTG()
{
    // P00 to P02 are always the play, backward and forward keys.
    AnsiString line = "EnTG: DoPlay DoBackward DoForward ";
    for (int n = 4; n <= DirectTgCount; ++n) {
        const TPinCfg* pin = GetInputPin(n);
        if (!pin)
            break;
        if (pin->GetFn() == fnVolUp)
            line += "DoIncVol ";
        else if (pin->GetFn() == fnVolDown)
            line += "DoDecVol ";
    }
    Lines.Add(line);
    Lines.Add("");
    return true;
}

bool TCoder_MP3::WriteMacros()
{
    TCoder::WriteMacros();

    // By position: the player steps through the list, whatever the numbers.
    std::vector<AnsiString> entries;
    GroupTabSize = 0;
    if (TTrigger* list = TriggerTab.GetTrigger(1))
        for (int i = 0; i < list->GetGroupCount(); ++i) {
            TGroupQ7* group = list->GetGroup(i);
            if (group->GetStepCount() == 0) {
                entries.push_back("GE");
            } else {
                entries.push_back(group->GetLabel());
                GroupTabSize = i + 1;
            }
        }

    Lines.Add("GroupTab macro");
    Lines.Add("{");
    Lines.Add("    GEH EQU (QX_FG_DefCmd>>8)");
    Lines.Add("    GEL EQU (QX_FG_DefCmd&0xff)");
    Lines.Add("");
    for (const bool high : {true, false}) {
        Lines.Add(high ? "    GROUP_HI:" : "    GROUP_LO:");
        for (int first = 0; first < GroupTabSize; first += 4) {
            Lines.Add(GroupTabRow(entries, first, std::min(first + 3, GroupTabSize - 1), high));
        }
        Lines.Add("");
    }
    Lines.Add("}");
    return true;
}

bool TCoder_MP3::WritePath()
{
    // Every group's code ends with a jump to GrpEnd.
    if (TTrigger* list = TriggerTab.GetTrigger(1))
        list->Label = "Grp";
    // Each goes in right after the head line, so they end up in reverse.
    if (Options.VolCtrl != 0)
        TplPath.Insert(1, AnsiString("    int iVol ;"));
    for (const char* line : {"    int idx = 0 ;", "    int bRepeat = 0 ;", "    int bPause = 0 ;", "    int bPlay = 0 ;"})
        TplPath.Insert(1, AnsiString(line));
    char text[64];
    std::snprintf(text, sizeof text, "    const LastGroupIdx = %d ;", GroupTabSize > 0 ? GroupTabSize - 1 : 0);
    TplPath.Insert(1, AnsiString(text));
    std::snprintf(text, sizeof text, "    const GroupTabSize = %d ;", GroupTabSize);
    TplPath.Insert(1, AnsiString(text));
    Lines.AddList(TplPath);
    WritePowerOn();
    WriteSleep();
    WriteDoPlay();
    WriteDoPlayGroupByIdx();
    if (HasInputFn(fnVolUp))
        WriteDoIncVol();
    if (HasInputFn(fnVolDown))
        WriteDoDecVol();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_MP3::WritePowerOn()
{
    Lines.Add("PowerOn( )");
    Lines.Add("{");
    WritePowerOnVolume();
    Lines.Add("    idx = 0 ;");
    Lines.AddFormat("    bRepeat = %d ;", Options.SbtLoop != 0 ? 1 : 0);
    Lines.Add("    bPause = 0 ;");
    Lines.Add("    bPlay = 0 ;");
    WritePowerOnTrigger();
    Lines.Add("}");
    return true;
}

bool TCoder_MP3::WriteSleep()
{
    TCoder_SKey::WritePlayerSleepProc(*this);
    return true;
}

bool TCoder_MP3::WriteDoPlay()
{
    int playFn = fnPlayStop;
    if (CurrentModeSrc)
        if (const TPinCfg* p00 = CurrentModeSrc->FindPin("P00")) {
            // The play key's input function: pause or stop on a second press.
            const auto option = p00->Options.find("Fn.I");
            playFn = option != p00->Options.end() ? option->second.value : fnPlayStop;
        }
    for (const char* line : {"DoPlay()", "{", "", "\tif(bPlay == 0)", "\t{", "\t\tbPlay = 1 ;", "\t\tDoPlayGroupByIdx ;",
                             "\t}", "\telse", "\t{"})
        Lines.Add(line);
    if (playFn == fnPlayPause) {
        for (const char* line : {"\t\tif(PauseV)", "\t\t\tResumeV ;", "\t\telse", "\t\t\tPauseV ;"})
            Lines.Add(line);
    } else {
        Lines.Add("\t\tStop ;");
        Lines.Add("\t\tbPlay = 0 ;");
    }
    Lines.Add("\t}");
    Lines.Add("");
    Lines.Add("}");
    return true;
}

bool TCoder_MP3::WriteDoPlayGroupByIdx()
{
    WriteDispatchProc(*this, "GrpEnd");
    return true;
}

bool TCoder_MP3::WriteDoIncVol()
{
    Lines.Add("DoIncVol()");
    Lines.Add("{");
    TCoder_Matrix::WriteVolUpBody(*this);
    Lines.Add("}");
    return true;
}

bool TCoder_MP3::WriteDoDecVol()
{
    Lines.Add("DoDecVol()");
    Lines.Add("{");
    TCoder_Matrix::WriteVolDnBody(*this);
    Lines.Add("}");
    return true;
}
