#include "codegen/coder_protocol.h"

#include <cstdio>
#include <vector>

#include "codegen/coder_modemp3.h"
#include "codegen/coder_modeskey.h"
#include "modes/modesource.h"
#include "modes/pincfg.h"
#include "project/group.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace {

// Command numbers the table can hold: 0x00 is no command, 0xE0 and above
// are control commands.
constexpr int kLastCommand = 223;

} // namespace

TCoder_Protocol::TCoder_Protocol()
{
    TemplateName = "cdr.protocol";
}

bool TCoder_Protocol::PrepareForQxCode()
{
    TCoder::PrepareForQxCode();
    std::vector<AnsiString> entries;
    if (CurrentModeSrc)
        for (TPinCfg& pin : CurrentModeSrc->Pins)
            if (pin.GetIoDir() != 1)
                TCoder_SKey::AddOutputPin(*this, pin, entries);
    Options.ForcedPin = TCoder_SKey::JoinEntries(entries);
    // A host sets the volume by command at any time.
    Options.VolCtrl = 1;
    TriggerTab.CollectOEs(OutputStates);
    return true;
}

bool TCoder_Protocol::WriteOptions()
{
    TCoder::WriteOptions();
    Lines.Add(TCoder_SKey::LoudnessLine(*this));
    Lines.Add("    SleepOnPause = 1");
    Lines.Add("");
    return true;
}

void TCoder_Protocol::WritePinOptions()
{
    Lines.AddFormat("    OutputPin  = %d", OutputPinCount);
    Lines.Add("    ForcedPin  = " + Options.ForcedPin);
    Lines.Add("");
}

bool TCoder_Protocol::WriteSeparator()
{
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_Protocol::WriteMacros()
{
    TCoder::WriteMacros();
    Lines.Add("GroupTab macro");
    Lines.Add("{");

    // Each group lands at the entry of its own number, so the table stays
    // within the command range whatever numbers a project file holds; for
    // the groups 1 to 223 in order that the host modes keep, that is the
    // group's place in the list.
    std::vector<AnsiString> entries(kLastCommand + 1, "GE");
    GroupTabSize = 0;
    if (TTrigger* commands = TriggerTab.GetTrigger(1))
        for (int i = 0; i < commands->GetGroupCount(); ++i) {
            TGroupQ7* group = commands->GetGroup(i);
            const int number = group->SwIdx;
            if (group->GetStepCount() == 0 || number < 1 || number > kLastCommand)
                continue;
            entries[static_cast<size_t>(number)] = group->GetLabel();
            if (number + 1 > GroupTabSize)
                GroupTabSize = number + 1;
        }

    Lines.Add("    GEH EQU (QX_FG_DefCmd>>8)");
    Lines.Add("    GEL EQU (QX_FG_DefCmd&0xff)");
    Lines.Add("");
    for (const bool high : {true, false}) {
        Lines.Add(high ? "    GROUP_HI:" : "    GROUP_LO:");
        for (int first = 0; first < GroupTabSize; first += 4) {
            const int last = first + 4 <= GroupTabSize ? first + 3 : GroupTabSize - 1;
            Lines.AddFormat("    ; cmd(%02X) ~ cmd(%02X)", first, last);
            Lines.Add(TCoder_MP3::GroupTabRow(entries, first, last, high));
            if (last - first == 3)
                Lines.Add(" ");
        }
        Lines.Add("");
    }
    Lines.Add("}");
    return true;
}

bool TCoder_Protocol::WritePath()
{
    if (TTrigger* commands = TriggerTab.GetTrigger(1))
        commands->Label = "Cmd";
    char text[64];
    std::snprintf(text, sizeof text, "    const LastGroupIdx = %d ;", GroupTabSize > 0 ? GroupTabSize - 1 : 0);
    TplPath.Insert(1, AnsiString(text));
    std::snprintf(text, sizeof text, "    const GroupTabSize = %d ;", GroupTabSize);
    TplPath.Insert(1, AnsiString(text));
    for (const char* line : {"    int idx  = 1 ;", "    int iVol = 0 ;", "    int bRepeat = 0 ;", "    int bPause = 0 ;",
                             "    int bPlay = 0 ;"})
        TplPath.Insert(1, line);
    Lines.AddList(TplPath);
    WritePowerOn();
    WriteSleep();
    WriteDoPlayGroupByIdx();
    WriteProtocolHandler();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_Protocol::WritePowerOn()
{
    Lines.Add("PowerOn( )");
    Lines.Add("{");
    WritePowerOnVolume();
    Lines.Add("    idx = 1 ;");
    Lines.Add("    bRepeat = 0 ;");
    Lines.Add("    bPause = 0 ;");
    Lines.Add("    bPlay = 0 ;");
    WritePowerOnTrigger();
    Lines.Add("}");
    return true;
}

bool TCoder_Protocol::WriteSleep()
{
    TCoder_SKey::WritePlayerSleepProc(*this);
    return true;
}

bool TCoder_Protocol::WriteDoPlayGroupByIdx()
{
    TCoder_MP3::WriteDispatchProc(*this, "CmdEnd");
    return true;
}

bool TCoder_Protocol::WriteProtocolHandler()
{
    for (const char* line : {
             "ProtocolHandler()",
             "{",
             "    xi = RxData ;",
             "     ",
             "    if(xi !=0)",
             "\t  {",
             "        if(xi<0xe0)  // 1 ~ df",
             "\t\t      DoPlay ;",
             "            ",
             "        if(xi<0xf0) // e0 ~ ef",
             "            DoSetVol ;",
             "            ",
             "        switch(xi){",
             "        case 0xf8: DoRepeatOff ;    break ;",
             "        case 0xf9: DoRepeatOn ;     break ;",
             "        case 0xfa: DoVolMinus ;     break ;",
             "        case 0xfb: DoVolPlus ;      break ;",
             "        case 0xfc: DoPlayNext ;     break ;",
             "        case 0xfd: DoPlayPrevious ; break ;",
             "        case 0xfe: DoPauseResume ;  break ;",
             "        case 0xff: Stop; bPlay = 0; break ;",
             "        }",
             "    }",
             "}",
         })
        Lines.Add(line);
    return true;
}
