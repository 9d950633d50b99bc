#include "codegen/coder_modeskey.h"

#include <cstdio>

#include "codegen/templatewin.h"
#include "modes/modesource.h"
#include "modes/pincfg.h"
#include "project/group.h"
#include "project/trigger.h"
#include "project/triggertab.h"

TCoder_SKey CoderSKey;

TCoder_SKey::TCoder_SKey()
{
    TemplateName = "cdr.SKey";
}

// ---- shared pieces ------------------------------------------------------------

void TCoder_SKey::AddOutputPin(TCoder& coder, TPinCfg& pin, std::vector<AnsiString>& entries)
{
    ++coder.OutputPinCount;
    pin.CodeName = "O" + std::to_string(coder.OutputPinCount);
    entries.push_back(pin.CodeName + ":" + pin.Name);
    int port = 0;
    int bit = 0;
    pin.GetPortBit(port, bit);
    const int index = port * 8 + bit;
    if (index >= 0 && index < 32)
        coder.OutputMask |= 1u << index;
}

void TCoder_SKey::AddTriggerPin(TCoder& coder, TPinCfg& pin, std::vector<AnsiString>& entries)
{
    ++coder.DirectTgCount;
    pin.CodeName = "TG" + std::to_string(coder.DirectTgCount);
    entries.push_back(pin.CodeName + ":" + pin.Name);
}

AnsiString TCoder_SKey::JoinEntries(const std::vector<AnsiString>& entries)
{
    AnsiString text;
    for (const AnsiString& e : entries) {
        if (!text.empty())
            text += ",";
        text += e;
    }
    return text;
}

AnsiString TCoder_SKey::LoudnessLine(const TCoder& coder)
{
    return "    Loudness   = " + FormatFixed(coder.Options.Loudness, 2);
}

void TCoder_SKey::WriteKeyOptions(TCoder& coder)
{
    coder.Lines.Add("$option");
    coder.TCoder::WriteOptions();
    coder.Lines.AddFormat("    DirectTG   = %d", coder.DirectTgCount);
    coder.Lines.AddFormat("    OutputPin  = %d", coder.OutputPinCount);
    coder.Lines.AddFormat("    Debounce   = %d ms", coder.Options.DebounceTime);
    coder.Lines.Add("    ForcedPin  = " + coder.Options.ForcedPin);
    coder.Lines.Add(LoudnessLine(coder));
    coder.Lines.Add("");
}

void TCoder_SKey::WriteSleepProc(TCoder& coder)
{
    coder.Lines.Add("Sleep( )");
    coder.Lines.Add("{");
    if (coder.OutputPinCount > 0)
        coder.Lines.Add("    DOV ;");
    coder.Lines.Add("}");
}

void TCoder_SKey::WritePlayerSleepProc(TCoder& coder)
{
    coder.Lines.Add("Sleep( )");
    coder.Lines.Add("{");
    if (coder.OutputPinCount > 0) {
        coder.Lines.Add("    if(PauseV)");
        coder.Lines.Add("            ;");
        coder.Lines.Add("    else");
        coder.Lines.Add("        DOV ;");
    }
    coder.Lines.Add("}");
}

int TCoder_SKey::KeyMaskOf(int skeyCfg)
{
    switch (skeyCfg) {
    case 0: return 0x01;
    case 1: return 0x03;
    case 2: return 0x07;
    default: return 0x0F;
    }
}

// ---- the Key coder ------------------------------------------------------------

bool TCoder_SKey::LoadModeTemplate()
{
    return LoadTemplate(JoinTemplate(ModeTemplateForm.edSKey_Header, ModeTemplateForm.edSKey));
}

bool TCoder_SKey::PrepareForQxCode()
{
    TCoder::PrepareForQxCode();
    std::vector<AnsiString> entries;
    if (CurrentModeSrc)
        for (TPinCfg& pin : CurrentModeSrc->Pins) {
            if (pin.GetIoDir() != 1)
                AddOutputPin(*this, pin, entries);
            else if (pin.GetFn() != fnRst)
                AddTriggerPin(*this, pin, entries);
        }
    Options.ForcedPin = JoinEntries(entries);
    TriggerTab.CollectOEs(OutputStates);
    return true;
}

bool TCoder_SKey::WriteOptions()
{
    WriteKeyOptions(*this);
    return true;
}

bool TCoder_SKey::WriteInput()
{
    Lines.Add("$input");
    WriteEnTG();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_SKey::WriteEnTG()
{
    AnsiString line = "EnTG:";
    if (CurrentModeSrc)
        for (size_t i = 0; i < CurrentModeSrc->Pins.size() && i < 4; ++i) {
            const TPinCfg& pin = CurrentModeSrc->Pins[i];
            if (pin.GetIoDir() != 1 || pin.GetFn() != fnS)
                break;
            line += "KeyChanged/KeyChanged ";
        }
    Lines.Add(line);
    Lines.Add("");
    return true;
}

bool TCoder_SKey::WritePath()
{
    const int cfg = CurrentModeSrc ? CurrentModeSrc->GetSKeyCfg() : -1;
    const int mask = KeyMaskOf(cfg);
    // Each goes in right after the head line, so they end up in reverse.
    char text[64];
    for (const char* line : {"    int Edge = 1 ;", "    int Hold = 0 ;", "    int ReTG = 1 ;", "    int RlsKey = 1 ;",
                             "    int CurKey = NoKey ;"})
        TplPath.Insert(1, line);
    std::snprintf(text, sizeof text, "    const NoKey   = 0x%02X ;", mask);
    TplPath.Insert(1, AnsiString(text));
    std::snprintf(text, sizeof text, "    const KeyMask = 0x%02X ;", mask);
    TplPath.Insert(1, AnsiString(text));
    Lines.AddList(TplPath);
    WritePowerOn();
    WriteSleep();
    WriteDoKey();
    WriteNoneKey();
    WriteKeyProcs();
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder_SKey::WritePowerOn()
{
    Lines.Add("PowerOn( )");
    Lines.Add("{");
    WritePowerOnVolume();
    Lines.Add("    // EUR");
    Lines.Add("    Edge   = 1 ;      Hold   = 0 ;     ReTG   = 1 ;");
    Lines.Add("    ");
    Lines.Add("    RlsKey = 1 ;");
    Lines.Add("    CurKey = NoKey ;");
    Lines.Add("    ");
    WritePowerOnTrigger();
    Lines.Add("}");
    return true;
}

bool TCoder_SKey::WriteSleep()
{
    WriteSleepProc(*this);
    return true;
}

bool TCoder_SKey::WriteDoKey()
{
    // The key each code stands for: a fixed table of the key pads, not a
    // formula.
    static const char* const kCases[4][16] = {
        {"    case 0: Key1 ;", "    case 1: NoneKey ;"},
        {"    case 2: Key1 ;", "    case 1: Key2 ;", "    case 0: Key3 ;", "    case 3: NoneKey ;"},
        {"    case 0: Key7 ;", "    case 1: Key5 ;", "    case 2: Key6 ;", "    case 3: Key3 ;", "    case 4: Key4 ;",
         "    case 5: Key2 ;", "    case 6: Key1 ;", "    case 7: NoneKey ;"},
        {"    case 0x0: Key15 ;", "    case 0x1: Key14 ;", "    case 0x2: Key13 ;", "    case 0x3: Key7 ;",
         "    case 0x4: Key12 ;", "    case 0x5: Key10 ;", "    case 0x6: Key8 ;", "    case 0x7: Key4 ;",
         "    case 0x8: Key11 ;", "    case 0x9: Key6 ;", "    case 0xa: Key9 ;", "    case 0xb: Key3 ;",
         "    case 0xc: Key5 ;", "    case 0xd: Key2 ;", "    case 0xe: Key1 ;", "    case 0xf: NoneKey ;"},
    };
    Lines.Add("DoKey( )");
    Lines.Add("{");
    Lines.Add("    RlsKey = 0 ;");
    Lines.Add("    switch(CurKey){");
    const int cfg = CurrentModeSrc ? CurrentModeSrc->GetSKeyCfg() : -1;
    if (cfg >= 0 && cfg < 4)
        for (const char* line : kCases[cfg])
            if (line)
                Lines.Add(line);
    Lines.Add("    }");
    Lines.Add("}");
    return true;
}

bool TCoder_SKey::WriteNoneKey()
{
    for (const char* line : {"NoneKey()", "{", "\tif(Hold==1)", "\t{", "\t\tStop ;", "\t\tReTG = 1 ;", "\t\tHold = 0 ;",
                             "\t\tCurKey = NoKey ;", "\t}", "\tRlsKey = 1 ;", "}"})
        Lines.Add(line);
    return true;
}

bool TCoder_SKey::WriteKeyProcs()
{
    if (TTrigger* keys = TriggerTab.GetTrigger(1))
        for (int i = 0; i < keys->GetGroupCount(); ++i)
            keys->GetGroup(i)->ExportKeyCode(Lines);
    return true;
}
