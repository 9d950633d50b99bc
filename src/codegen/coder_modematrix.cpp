#include "codegen/coder_modematrix.h"

#include "base/exception.h"
#include "codegen/coder_modeskey.h"
#include "codegen/templatewin.h"
#include "modes/modesource.h"
#include "modes/pincfg.h"
#include "project/group.h"
#include "project/trigger.h"
#include "project/triggertab.h"

TCoder_Matrix CoderMatrix;

namespace {

bool Has(const AnsiString& text, const char* part)
{
    return text.find(part) != AnsiString::npos;
}

} // namespace

TCoder_Matrix::TCoder_Matrix()
{
    TemplateName = "cdr.Matrix";
}

// ---- shared pieces ------------------------------------------------------------

AnsiString TCoder_Matrix::MakeModeText(int edge, int hold, int reTg)
{
    AnsiString text;
    text += edge == 1 ? 'E' : 'L';
    text += hold == 1 ? 'H' : 'U';
    text += reTg == 0 ? 'I' : 'R';
    return text;
}

void TCoder_Matrix::WriteEntryLine(TCoder& coder, const AnsiString& modeText, int number)
{
    if (modeText == "EUR" || modeText == "LUR")
        coder.Lines.Add("    EnTG ;");
    else if (modeText == "EUI" || modeText == "LUI")
        coder.Lines.Add("    disTG ; // iReTG");
    else if (modeText == "EHR" || modeText == "LHR")
        coder.Lines.AddFormat("    HR%d ;", number);
    else if (modeText == "EHI" || modeText == "LHI")
        coder.Lines.AddFormat("    HI%d ;", number);
}

void TCoder_Matrix::WriteVolUpBody(TCoder& coder)
{
    SList& l = coder.Lines;
    l.Add("    if( iVol == 16 )");
    l.Add("    {              ");
    if (coder.Options.VolWarp != 0)
        l.Add(" \t\tiVol = 0 ;");
    l.Add("    }              ");
    l.Add("    else           ");
    l.Add("    {              ");
    l.AddFormat("    \tiVol += %d ;", coder.Options.GetVolStep());
    l.Add("    }");
    l.Add("    if( iVol == 0)");
    l.Add("        Vol(1);");
    l.Add("    else");
    l.Add("        Vol(iVol);");
}

void TCoder_Matrix::WriteVolDnBody(TCoder& coder)
{
    SList& l = coder.Lines;
    l.Add("    if( iVol == 0 )");
    l.Add("    {              ");
    if (coder.Options.VolWarp != 0)
        l.Add(" \t\tiVol = 16 ;");
    l.Add("    }              ");
    l.Add("    else           ");
    l.Add("    {              ");
    l.AddFormat("    \tiVol -= %d ;", coder.Options.GetVolStep());
    l.Add("    }");
    l.Add("    if( iVol == 0)");
    l.Add("        Vol(1);");
    l.Add("    else");
    l.Add("        Vol(iVol);");
}

// ---- the Matrix coder ---------------------------------------------------------

bool TCoder_Matrix::LoadModeTemplate()
{
    return LoadTemplate(JoinTemplate(ModeTemplateForm.edMatrix_Header, ModeTemplateForm.edMatrix));
}

TGroupQ7* TCoder_Matrix::GetKeyGroup(int k) const
{
    TTrigger* keys = TriggerTab.GetTrigger(1);
    TGroupQ7* group = keys ? keys->GetGroup(k - 1) : nullptr;
    if (!group)
        throw Exception("matrix key " + std::to_string(k) + " has no group in the play logic !");
    return group;
}

bool TCoder_Matrix::PrepareForQxCode()
{
    TCoder::PrepareForQxCode();
    TrigPins.clear();
    std::vector<AnsiString> entries;
    if (CurrentModeSrc)
        for (size_t i = 0; i < CurrentModeSrc->Pins.size(); ++i) {
            TPinCfg& pin = CurrentModeSrc->Pins[i];
            const int fn = pin.GetFn();
            if (pin.GetIoDir() != 1) {
                if (fn >= fn3Hz && fn <= fnStopL)
                    TCoder_SKey::AddOutputPin(*this, pin, entries);
                else if (fn != fnScanOut)
                    throw Exception(" TCoder_Matrix::PrepareForQxCode(159) not ready !");
                continue;
            }
            if (fn == fnRst || fn == fnScanIn)
                continue;
            if (fn == fnVolUp || fn == fnVolDown)
                Options.VolCtrl = 1;
            TCoder_SKey::AddTriggerPin(*this, pin, entries);
            TrigPins.push_back(static_cast<int>(i));
        }
    Options.ForcedPin = TCoder_SKey::JoinEntries(entries);
    MKeyCount = CurrentModeSrc ? CurrentModeSrc->GetMKeyCnt() : 0;
    DirectTgCount += MKeyCount;
    TriggerTab.CollectOEs(OutputStates);
    if (TTrigger* keys = TriggerTab.GetTrigger(1))
        for (int k = 0; k < keys->GetGroupCount(); ++k)
            keys->GetGroup(k)->MatrixKeyIndex = k + 1;
    VolKeyNames = " ";
    for (const int i : TrigPins) {
        const int fn = CurrentModeSrc->Pins[static_cast<size_t>(i)].GetFn();
        if (fn == fnVolUp)
            VolKeyNames += "KeyVOL_UP ";
        else if (fn == fnVolDown)
            VolKeyNames += "KeyVOL_DN ";
        else
            throw Exception("[E0296] system error !");
    }
    return true;
}

bool TCoder_Matrix::WriteOptions()
{
    static const char* const kMatrix[] = {
        "    MatrixTG   = 2i x 2o, Vss", "    MatrixTG   = 3i x 2o, Vss", "    MatrixTG   = 3i x 3o, Vss",
        "    MatrixTG   = 3i x 4o, Vss", "    MatrixTG   = 4i x 4o, Vss", "    MatrixTG   = 4i x 5o, Vss",
    };
    Lines.Add("$option");
    TCoder::WriteOptions();
    const int cfg = CurrentModeSrc ? CurrentModeSrc->GetMKeyCfg() : -1;
    if (cfg >= 0 && cfg < 6)
        Lines.Add(kMatrix[cfg]);
    Lines.AddFormat("    DirectTG   = %d", DirectTgCount - MKeyCount);
    Lines.AddFormat("    OutputPin  = %d", OutputPinCount);
    Lines.Add("    ForcedPin  = " + Options.ForcedPin);
    Lines.AddFormat("    Debounce   = %d ms", Options.DebounceTime);
    Lines.Add(TCoder_SKey::LoudnessLine(*this));
    Lines.Add("");
    return true;
}

bool TCoder_Matrix::WriteInput()
{
    Lines.Add("$input");
    WriteEnTG();
    WriteDisTG();
    WriteHR();
    WriteHI();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_Matrix::WriteEnTG()
{
    Options.AnyHold = 0;
    AnsiString line = "EnTG:";
    for (int k = 1; k <= MKeyCount; ++k) {
        TGroupQ7* group = GetKeyGroup(k);
        group->ModeText = MakeModeText(group->GetEdge(), group->GetHold(), group->GetReTG());
        if (group->GetHold() == 1)
            Options.AnyHold = 1;
        line += "MKey" + std::to_string(k) + " ";
    }
    Lines.Add(line + VolKeyNames);
    Lines.Add("");
    return true;
}

bool TCoder_Matrix::WriteDisTG()
{
    AnsiString line = "disTG:";
    for (int k = 1; k <= MKeyCount; ++k)
        line += "X   ";
    Lines.Add(line + VolKeyNames);
    Lines.Add("");
    return true;
}

bool TCoder_Matrix::WriteHR()
{
    for (int k = 1; k <= MKeyCount; ++k) {
        if (!Has(GetKeyGroup(k)->ModeText, "HR"))
            continue;
        AnsiString line = "HR" + std::to_string(k) + ": ";
        for (int j = 1; j <= MKeyCount; ++j)
            line += (j == k ? AnsiString("/Rls_H") : "MKey" + std::to_string(j)) + " ";
        Lines.Add(line + VolKeyNames);
        Lines.Add("");
    }
    return true;
}

bool TCoder_Matrix::WriteHI()
{
    for (int k = 1; k <= MKeyCount; ++k) {
        if (!Has(GetKeyGroup(k)->ModeText, "HI"))
            continue;
        AnsiString line = "HI" + std::to_string(k) + ": ";
        for (int j = 1; j <= MKeyCount; ++j)
            line += j == k ? "/Rls_H " : "X ";
        Lines.Add(line + VolKeyNames);
        Lines.Add("");
    }
    return true;
}

bool TCoder_Matrix::WritePath()
{
    Lines.Add("$Path");
    WriteVariables();
    WritePowerOn();
    WriteSleep();
    WriteKeyHandlers();
    WriteRlsH();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_Matrix::WriteVariables()
{
    if (Options.VolCtrl != 0)
        Lines.Add("    int iVol ;");
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_Matrix::WritePowerOn()
{
    Lines.Add("PowerOn( )");
    Lines.Add("{");
    WritePowerOnVolume();
    Lines.Add("    EnTG ;");
    Lines.Add("    ");
    WritePowerOnTrigger();
    Lines.Add("}");
    return true;
}

bool TCoder_Matrix::WriteSleep()
{
    TCoder_SKey::WriteSleepProc(*this);
    return true;
}

bool TCoder_Matrix::WriteKeyHandlers()
{
    for (int k = 1; k <= MKeyCount; ++k) {
        TGroupQ7* group = GetKeyGroup(k);
        Lines.Add(QxSeparator);
        Lines.AddFormat("MKey%d( ){ ", k);
        Lines.Add("");
        WriteKeyHandler(group);
        Lines.Add("}");
    }
    bool up = false;
    bool down = false;
    for (const int i : TrigPins) {
        const int fn = CurrentModeSrc->Pins[static_cast<size_t>(i)].GetFn();
        up = up || fn == fnVolUp;
        down = down || fn == fnVolDown;
    }
    if (up)
        WriteKeyVolUp();
    if (down)
        WriteKeyVolDn();
    return true;
}

bool TCoder_Matrix::WriteKeyHandler(TGroupQ7* group)
{
    const int n = group->SwIdx;
    WriteKeyEntry(group);
    Lines.Add("");
    Lines.AddFormat("    Repeat%d:", n);
    Lines.Add("");
    group->ExportMatrixCode(Lines);
    Lines.AddFormat("    MKey%dEnd:", n);
    WriteKeyExit(group);
    return true;
}

bool TCoder_Matrix::WriteKeyEntry(TGroupQ7* group)
{
    WriteEntryLine(*this, group->ModeText, group->MatrixKeyIndex);
    return true;
}

bool TCoder_Matrix::WriteKeyExit(TGroupQ7* group)
{
    const AnsiString& mode = group->ModeText;
    const int n = group->SwIdx;
    Lines.Add("    // " + mode);
    if (mode == "EUI")
        Lines.Add("    enTG ;");
    if (!mode.empty() && mode[0] == 'L') {
        Lines.Add("    delay(4ms); // prevent from WDT-RST ");
        Lines.AddFormat("    if(TG%d==0) goto Repeat%d ; // 0: pressed", n, n);
        if (mode == "LUI")
            Lines.Add("    EnTG ;");
    }
    return true;
}

bool TCoder_Matrix::WriteKeyVolUp()
{
    Lines.Add(QxSeparator);
    Lines.Add("KeyVOL_UP()");
    Lines.Add("{// VOL++");
    WriteVolUpBody(*this);
    Lines.Add("}");
    return true;
}

bool TCoder_Matrix::WriteKeyVolDn()
{
    Lines.Add(QxSeparator);
    Lines.Add("KeyVOL_DN()");
    Lines.Add("{// VOL--");
    WriteVolDnBody(*this);
    Lines.Add("}");
    return true;
}

bool TCoder_Matrix::WriteRlsH()
{
    if (Options.AnyHold == 0)
        return true;
    Lines.Add(QxSeparator);
    Lines.Add("Rls_H(){// released from  HI & HR");
    Lines.Add("    Stop ;");
    Lines.Add("    enTG ;");
    Lines.Add("}");
    return true;
}
