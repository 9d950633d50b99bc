#include "codegen/coder_modesbt.h"

#include <algorithm>

#include "base/exception.h"
#include "codegen/coder_modematrix.h"
#include "codegen/coder_modemp3.h"
#include "codegen/coder_modeskey.h"
#include "modes/modesource.h"
#include "project/group.h"
#include "project/trigger.h"
#include "project/triggertab.h"

TCoder_SBT CoderSBT;

namespace {

bool Has(const AnsiString& text, const char* part)
{
    return text.find(part) != AnsiString::npos;
}

AnsiString Num(const char* head, int n)
{
    return head + std::to_string(n);
}

} // namespace

TCoder_SBT::TCoder_SBT()
{
    TemplateName = "cdr.SBT";
}

int TCoder_SBT::GroupCountOf(const TTrigger& trigger)
{
    int highest = 0;
    for (int i = 0; i < trigger.GetGroupCount(); ++i)
        highest = std::max(highest, trigger.GetGroup(i)->SwIdx);
    return highest;
}

TPinCfg& TCoder_SBT::TgPin(int n)
{
    TPinCfg* pin = GetInputPin(n);
    if (!pin)
        throw Exception(Num("trigger TG", n) + " has no input pin: prepare the build again !");
    return *pin;
}

bool TCoder_SBT::LoadModeTemplate()
{
    // No template in this mode: all seven sections stay empty.
    return TCoder::LoadModeTemplate();
}

TPinCfg* TCoder_SBT::GetInputPin(int n)
{
    return TCoder_MP3::FindInputPin(n);
}

bool TCoder_SBT::PrepareForQxCode()
{
    TCoder::PrepareForQxCode();
    TgTriggers.clear();
    TgTriggers.push_back(TriggerTab.GetTrigger(0));
    std::vector<AnsiString> entries;
    if (CurrentModeSrc)
        for (size_t i = 0; i < CurrentModeSrc->Pins.size(); ++i) {
            TPinCfg& pin = CurrentModeSrc->Pins[i];
            if (pin.GetIoDir() != 1) {
                TCoder_SKey::AddOutputPin(*this, pin, entries);
                continue;
            }
            const int fn = pin.GetFn();
            if (fn == fnRst)
                continue;
            if (fn == fnVolUp || fn == fnVolDown)
                Options.VolCtrl = 1;
            // Trigger i + 1 belongs to pin i; a file from elsewhere may lack it.
            TTrigger* trigger = TriggerTab.GetTrigger(static_cast<int>(i) + 1);
            if (!trigger)
                throw Exception("pin " + pin.Name + " has no trigger in the play logic !");
            TCoder_SKey::AddTriggerPin(*this, pin, entries);
            trigger->TgNumber = DirectTgCount;
            trigger->TgListPos = static_cast<int32_t>(i);
            TgTriggers.push_back(trigger);
        }
    Options.ForcedPin = TCoder_SKey::JoinEntries(entries);
    TriggerTab.CollectOEs(OutputStates);
    return true;
}

bool TCoder_SBT::WriteOptions()
{
    TCoder_SKey::WriteKeyOptions(*this);
    return true;
}

bool TCoder_SBT::WriteInput()
{
    Lines.Add("$input");
    WriteEnTG();
    WriteDisTG();
    WriteHR();
    WriteHI();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_SBT::WriteExtraSection()
{
    return true;
}

bool TCoder_SBT::WriteEnTG()
{
    Options.AnyHold = 0;
    AnsiString line = "EnTG:";
    for (int n = 1; n <= TgCount(); ++n) {
        TPinCfg& pin = TgPin(n);
        pin.ModeText = TCoder_Matrix::MakeModeText(pin.GetEdge(), pin.GetHold(), pin.GetReTg());
        if (pin.GetHold() == 1)
            Options.AnyHold = 1;
        line += pin.CodeName + " ";
    }
    Lines.Add(line);
    Lines.Add("");
    return true;
}

bool TCoder_SBT::WriteDisTG()
{
    AnsiString line = "disTG:";
    for (int n = 1; n <= TgCount(); ++n)
        line += "X   ";
    Lines.Add(line);
    Lines.Add("");
    return true;
}

bool TCoder_SBT::WriteHR()
{
    for (int n = 1; n <= TgCount(); ++n) {
        if (!Has(TgPin(n).ModeText, "HR"))
            continue;
        AnsiString line = Num("HR", n) + ": ";
        for (int j = 1; j <= TgCount(); ++j)
            line += (j == n ? AnsiString("/Rls_H") : TgPin(j).CodeName) + " ";
        Lines.Add(line);
        Lines.Add("");
    }
    return true;
}

bool TCoder_SBT::WriteHI()
{
    for (int n = 1; n <= TgCount(); ++n) {
        if (!Has(TgPin(n).ModeText, "HI"))
            continue;
        AnsiString line = Num("HI", n) + ": ";
        for (int j = 1; j <= TgCount(); ++j)
            line += j == n ? "/Rls_H " : "X ";
        Lines.Add(line);
        Lines.Add("");
    }
    return true;
}

bool TCoder_SBT::WritePath()
{
    Lines.Add("$Path");
    WriteVariables();
    WritePowerOn();
    WriteSleep();
    WriteTgHandlers();
    WriteRlsH();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_SBT::WriteVariables()
{
    // Filled here, not added to: a second file of the same build (the copy
    // beside the project) must not set each variable twice.
    PowerOnVars.clear();
    AnsiString list;
    auto add = [&list](const AnsiString& name) {
        if (!list.empty())
            list += ",";
        list += name;
    };
    for (int n = 1; n <= TgCount(); ++n)
        if (TgTriggers[static_cast<size_t>(n)]->GetGroupCount() > 1) {
            add(Num("gIdx", n));
            PowerOnVars.push_back(Num("gIdx", n));
        }
    if (Options.AnyOnOff != 0) {
        add("OnOff");
        PowerOnVars.push_back("OnOff");
    }
    if (Options.VolCtrl != 0)
        add("iVol");
    if (!list.empty())
        Lines.Add("    int " + list + " ;");
    for (int n = 1; n <= TgCount(); ++n) {
        const TTrigger* trigger = TgTriggers[static_cast<size_t>(n)];
        if (trigger->GetGroupCount() > 1)
            Lines.AddFormat("    const TG%dgCnt = %d ;", n, GroupCountOf(*trigger));
    }
    Lines.Add("");
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_SBT::WritePowerOn()
{
    Lines.Add("PowerOn( )");
    Lines.Add("{");
    WritePowerOnVolume();
    Lines.Add("    EnTG ;");
    WritePowerOnTrigger();
    Lines.Add("}");
    return true;
}

bool TCoder_SBT::WriteSleep()
{
    TCoder_SKey::WriteSleepProc(*this);
    return true;
}

bool TCoder_SBT::WriteTgHandlers()
{
    for (int n = 1; n <= TgCount(); ++n) {
        TTrigger* trigger = TgTriggers[static_cast<size_t>(n)];
        const TPinCfg& pin = TgPin(n);
        Lines.Add(QxSeparator);
        Lines.AddFormat("TG%d( ){ ", n);
        // The groups' labels and end jumps are built from this name.
        trigger->Label = Num("TG", n);
        Lines.Add("");
        if (pin.GetFn() == fnVolUp)
            WriteVolUpBody();
        else if (pin.GetFn() == fnVolDown)
            WriteVolDnBody();
        else
            WriteTgHandler(trigger, n, pin);
        Lines.Add("}");
    }
    return true;
}

bool TCoder_SBT::WriteTgHandler(TTrigger* trigger, int n, const TPinCfg& pin)
{
    WriteKeyEntry(n, pin);
    WriteOnOffEntry(n, pin);
    Lines.Add("");
    if (trigger->GetGroupCount() > 1) {
        Lines.Add("    //-------------------------");
        Lines.Add("    // multiple groups");
        Lines.Add("    //-------------------------");
        Lines.AddFormat("    gIdx%d++ ;", n);
        Lines.AddFormat("    if(gIdx%d>TG%dgCnt)  gIdx%d = 1 ;", n, n, n);
        Lines.Add("");
        Lines.AddFormat("    Repeat%d:", n);
        Lines.Add("");
        Lines.AddFormat("        switch(gIdx%d){", n);
        for (int i = 0; i < trigger->GetGroupCount(); ++i) {
            TGroupQ7* group = trigger->GetGroup(i);
            if (group->GetStepCount() > 0)
                Lines.AddFormat("        case %3d: \tgoto %s ;", group->SwIdx, group->GetLabel().c_str());
        }
        Lines.Add("        default: ");
        Lines.Add("                    Stop ;");
        Lines.AddFormat("                    goto TG%dEnd ;", n);
        Lines.Add("        }");
    } else {
        Lines.AddFormat("    Repeat%d:", n);
        Lines.Add("");
    }
    Lines.Add("    //-------------------------");
    trigger->ExportCode(Lines);
    Lines.AddFormat("    TG%dEnd:", n);
    WriteKeyExit(n, pin);
    if (Options.SbtLoop != 0) {
        Lines.Add("    \t  delay(4ms) ;      // prevent from WDT-RST");
        Lines.AddFormat("        goto Repeat%d ; \t// SBT.loop ", n);
    }
    Lines.AddFormat("    TG%dExit:", n);
    WriteOnOffExit(pin);
    return true;
}

bool TCoder_SBT::WriteKeyEntry(int n, const TPinCfg& pin)
{
    TCoder_Matrix::WriteEntryLine(*this, pin.ModeText, n);
    return true;
}

bool TCoder_SBT::WriteOnOffEntry(int n, const TPinCfg& pin)
{
    if (Options.AnyOnOff == 0)
        return true;
    if (pin.GetOnOff() != 1) {
        Lines.Add("    OnOff = 0 ;");
        return true;
    }
    Lines.Add("    //--------------");
    Lines.Add("    // on/off");
    Lines.Add("    //--------------");
    Lines.AddFormat("    if(OnOff==%d) // if onoff = tg then stop", n);
    Lines.Add("    {");
    Lines.Add("        Stop ;");
    Lines.AddFormat("        goto TG%dExit ;", n);
    Lines.Add("    }");
    Lines.AddFormat("    OnOff = %d ;", n);
    return true;
}

bool TCoder_SBT::WriteKeyExit(int n, const TPinCfg& pin)
{
    const AnsiString& mode = pin.ModeText;
    // With the SBT loop the handler starts again by itself: no re-enable.
    const bool reEnable = Options.SbtLoop == 0;
    Lines.Add("    // " + mode);
    if (mode == "EUI" && reEnable)
        Lines.Add("    enTG ;");
    if (!mode.empty() && mode[0] == 'L') {
        Lines.Add("    delay(4ms) ; // prevent from WDT-RST");
        Lines.AddFormat("    if(TG%d==0) goto Repeat%d ; // 0: pressed", n, n);
        if (mode == "LUI" && reEnable)
            Lines.Add("    enTG ;");
    }
    return true;
}

bool TCoder_SBT::WriteOnOffExit(const TPinCfg& pin)
{
    if (Options.AnyOnOff != 0 && pin.GetOnOff() == 1)
        Lines.Add("        OnOff = 0 ;");
    return true;
}

bool TCoder_SBT::WriteVolUpBody()
{
    TCoder_Matrix::WriteVolUpBody(*this);
    return true;
}

bool TCoder_SBT::WriteVolDnBody()
{
    TCoder_Matrix::WriteVolDnBody(*this);
    return true;
}

bool TCoder_SBT::WriteRlsH()
{
    if (Options.AnyHold == 0)
        return true;
    Lines.Add("Rls_H(){// released from  HI & HR");
    Lines.Add("    Stop ;");
    Lines.Add("    enTG ;");
    Lines.Add("}");
    return true;
}
